// The game's world, its sprite messages and map loading.
#include "game/world/gameworldex.h"

#include "lib/log.h"

#include <cstdio>

#include "game/world/gamekinds.h"
#include "game/hud/gamepanel.h"
#include "game/world/gameviewex.h"
#include "game/base/objectex.h"
#include "config/gameconfig.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"
#include "kavro/resource/animatecache.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gameseparateanimate.h"
#include "kavro/sprite/sprite.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/ua/uasegment.h"
#include "kavro/world/GameView.h"
#include "kavro/world/spritemethods.h"
#include "kavro/world/worldservices.h"
#include "lib/hashtable.h"
#include "lib/memory.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"

// Extends the engine's world with the game's sprites, farms, HUD panel and map changes. A packet
// goes through the engine first; what it leaves unhandled is decoded into plain records and
// carried out through this function table, which is filled elsewhere, so this code need not know
// how a sprite is built. A map change has two halves: the load swaps the map and leaves a pending
// request, and the next cycle clears the old sprites and places the role from it.
GameSpriteActions GAME_SPRITE_ACTIONS = {};

void gamespriteactions_reset() { GAME_SPRITE_ACTIONS = GameSpriteActions{}; }

namespace {

void release(void* p) {
    if (p)
        object_free(static_cast<_object*>(p));
}

void command(_object* sprite, int code, _object* data) {
    if (sprite && GAME_SPRITE_ACTIONS.command)
        GAME_SPRITE_ACTIONS.command(sprite, code, data);
}

void refuse(int type, const char* what) {
    KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagEngine, "segment %d: %s", type, what);
}

// Signed counts; 0 or below reads nothing more.
int read_count(_UASegment* segment) {
    // An empty segment counts as zero records instead of being read past its end. A byte of 0xFF
    // is -1, so the callers' loops do not run and nothing is reported as cut off.
    if (UASegment_available(segment) < 1)
        return 0;
    return UASegment_readByte(segment);
}

}  // namespace

// ---------------------------------------------------------------- readers

int gameseg_read_npc_message(_UASegment* segment, std::vector<GameNpcRecord>* out) {
    if (!segment || UASegment_available(segment) < 4)
        return 0;
    UASegment_readShort(segment);
    const int n = UASegment_readShort(segment);
    int made = 0;
    // The bytes left are checked before each record, so a count larger than the data cannot read
    // past the end: a count of 3 with 54 bytes left gives two records of 27 and stops.
    for (int i = 0; i < n && UASegment_available(segment) >= kGameNpcRecordBytes; ++i) {
        GameNpcRecord r;
        r.instanceId = UASegment_readInt(segment);
        r.valueA = UASegment_readInt(segment);
        r.kind = UASegment_readByte(segment);
        r.valueB = UASegment_readInt(segment);
        r.image = static_cast<int16_t>(UASegment_readShort(segment));
        r.valueC = UASegment_readInt(segment);
        r.x = UASegment_readInt(segment);
        r.y = UASegment_readInt(segment);
        if (out)
            out->push_back(r);
        ++made;
    }
    return made;
}

int gameseg_read_moves(_UASegment* segment, int count, std::vector<GameSpriteMove>* out) {
    int made = 0;
    for (int i = 0; segment && i < count && UASegment_available(segment) >= kGameSpriteMoveBytes; ++i) {
        GameSpriteMove m;
        m.id = UASegment_readInt(segment);
        m.x = static_cast<int16_t>(UASegment_readShort(segment));
        m.y = static_cast<int16_t>(UASegment_readShort(segment));
        if (out)
            out->push_back(m);
        ++made;
    }
    return made;
}

int gameseg_read_ids(_UASegment* segment, int count, std::vector<int32_t>* out) {
    int made = 0;
    for (int i = 0; segment && i < count && UASegment_available(segment) >= 4; ++i) {
        const int32_t id = UASegment_readInt(segment);
        if (out)
            out->push_back(id);
        ++made;
    }
    return made;
}

int gameseg_read_farm(_UASegment* segment, GameFarmEntry* out) {
    if (!segment || !out || UASegment_available(segment) < 5)
        return 0;
    GameFarmEntry e;
    e.landPosition = UASegment_readInt(segment);
    e.kind = UASegment_readByte(segment);
    e.cropType = e.cropByte = e.growth = -1;
    if (e.kind == 1) {
        // Ten more bytes: one each for the crop type and crop byte, four for growth and four that
        // are skipped. If they are not all there, out stays as it was and createFarm ends its
        // loop.
        if (UASegment_available(segment) < 10)
            return 0;
        e.cropType = UASegment_readByte(segment);
        e.cropByte = UASegment_readByte(segment);
        e.growth = UASegment_readInt(segment);
        UASegment_readInt(segment);
    }
    *out = e;
    return 1;
}

// ---------------------------------------------------------------- construction

_GameWorldEx* GameWorldEx_of(_GameWorld* world) {
    // The tag is what proves that the larger struct is there. The cast then works because base is
    // the first member, so both pointers hold the same address.
    return world && world->head.tag == TAG_GAMEWORLDEX ? reinterpret_cast<_GameWorldEx*>(world) : nullptr;
}

GamePanel* gamepanel_of_world() {
    _GameWorldEx* world = GameWorldEx_of(WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr);
    return world ? world->panel : nullptr;
}

_GameWorld* GameWorldEx_create() {
    objectex_set_destructor(TAG_GAMEWORLDEX, [](_object* o) { GameWorldEx_free(reinterpret_cast<_GameWorld*>(o)); });
    auto* world = reinterpret_cast<_GameWorldEx*>(object_create(TAG_GAMEWORLDEX, sizeof(_GameWorldEx)));
    if (!world)
        return nullptr;
    GameWorld_init(&world->base);
    _GameWorld* base = &world->base;
    // Set after GameWorld_init, so that nothing it puts in these slots can replace the game's
    // versions.
    base->cycle = GameWorldEx_cycle;
    base->draw = GameWorldEx_draw;
    base->createView = GameWorldEx_createView;
    base->processPacket = GameWorldEx_processPacket;
    base->clearGameSprites = GameWorldEx_clearSprite;
    base->loadMap = GameWorldEx_loadMap;
    world->farm = static_cast<GameFarmState*>(Memory_Malloc(sizeof(GameFarmState)));
    world->lastFarmId = -1;
    world->particleFiles = hashtable_create(10);
    world->panel = new GamePanel();
    return base;
}

void GameWorldEx_free(_GameWorld* world) {
    _GameWorldEx* w = GameWorldEx_of(world);
    if (!w)
        return;
    // The base is torn down while the game's own fields are still valid. The struct's memory goes
    // last, since each release before it reads a pointer from it.
    GameWorld_destory(world);
    delete w->panel;
    Memory_Free(w->farm);
    release(w->role);
    release(w->samplePet);
    release(w->npcRecords);
    release(w->particleFiles);
    Memory_Free(w);
}

// ---------------------------------------------------------------- the world's slots

void GameWorldEx_cycle(_GameWorld* world) {
    // Comes first so that the sprites of the map that was left are cleared, and the role placed,
    // before the engine's cycle runs.
    GameWorldEx_finishLoad(world);
    GameWorld_cycle(world);
    gameseparateanimate_cycle();
}

void GameWorldEx_draw(_GameWorld* world, int viewWidth, int viewHeight) {
    GameWorld_draw(world, viewWidth, viewHeight);
    if (_GameWorldEx* w = GameWorldEx_of(world); w && w->panel) {
        w->panel->draw(nullptr, 0, 100);
        w->panel->draw(nullptr, 100, 200);
    }
    CGLGraphics* canvas = WORLD_SERVICES.frameCanvas ? WORLD_SERVICES.frameCanvas() : nullptr;
    if (canvas)
        gameseparateanimate_draw_animate(reinterpret_cast<_graphic*>(canvas->asObject()));
}

_GameView* GameWorldEx_createView(_GameWorld*, _GameMap* map) { return GameViewEx_create(map); }

_GameView* GameWorldEx_getView(_GameWorld*) { return nullptr; }

_gamesprite* getTouchedSprite(int x, int y) {
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    SpriteManager* registry = SpriteManager::getInstance();
    _vector* list = registry ? registry->spriteList() : nullptr;
    const double scale = world && world->view ? GameView_getScale(world->view) : 0.0;
    // The scale stays 0.0 without a world or view, so this test also guards the use of world
    // below. The negated comparison refuses a NaN scale as well.
    if (!list || !(scale > 0.0))
        return nullptr;
    // The map point the frame shows under the screen point.
    int px, py;
    GameWorld_screenToMap(world, x, y, &px, &py);
    for (int i = 0; i < list->size; ++i) {
        _object* o = list->items[i];
        if (!o)
            continue;
        Ref<_intarr> box(sprite_get_animate_box(reinterpret_cast<_sprite*>(o)));
        if (!box || box->length < 4)
            continue;
        const double bx = box->data[0], by = box->data[1];
        // The box is x, y, width, height with both edges included: {10, 20, 30, 40} holds x from
        // 10 to 40 and y from 20 to 60. The first match in list order wins, and the caller must
        // free the reference added here.
        if (bx <= px && px <= bx + box->data[2] && by <= py && py <= by + box->data[3])
            return reinterpret_cast<_gamesprite*>(object_addref(o));
    }
    return nullptr;
}

void GameWorldEx_loadPkg(_UASegment* segment) {
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    // Clearing does not wait for the key: a segment with a short or missing block still clears the
    // sprites but requests no package.
    if (world)
        GameWorldEx_clearSprite(world);
    Ref<_bytearr> block(segment ? UASegment_readBytes(segment) : nullptr);
    if (!block || block->length < 4)
        return;
    const int32_t key = static_cast<int32_t>(getNumber(reinterpret_cast<const uint8_t*>(block->data), 0, 4));
    char name[24];
    // The bits above the lowest four name the package, so a key of 291 (0x123) asks for 18.pkg.
    // Keys that differ only in those four bits share a package.
    snprintf(name, sizeof name, "%d.pkg", key >> 4);
    Ref<_wstring> resource(string_create4(name));
    if (resource && WORLD_SERVICES.requestResource)
        WORLD_SERVICES.requestResource(resource.get());
}

int GameWorldEx_processPacket(_GameWorld* world, _UASegment* segment) {
    GameWorld_processPacket(world, segment);
    _GameWorldEx* w = GameWorldEx_of(world);
    if (!segment || segment->handled || !w)
        return segment ? segment->handled : 0;
    const int type = static_cast<uint16_t>(segment->type);
    switch (type) {
    case 6:
    case 1643:
        GameWorldEx_createSpite(w, segment);
        break;
    case 1644: {
        // Each item is a whole NPC message with its own two leading shorts. createSpite replaces
        // the stored rows each time, so after three messages npcRecords holds the rows of the
        // third.
        const int n = read_count(segment);
        for (int i = 0; i < n; ++i)
            GameWorldEx_createSpite(w, segment);
        break;
    }
    case 1639:
    case 2732:
    case 1640: {
        // The moves are all decoded before the first is applied. A cut-off list is logged, but the
        // whole records that did arrive are still carried out.
        std::vector<GameSpriteMove> moves;
        const int n = type == 1640 ? read_count(segment) : 1;
        if (gameseg_read_moves(segment, n, &moves) < n)
            refuse(type, "cut off");
        for (const GameSpriteMove& m : moves)
            if (GAME_SPRITE_ACTIONS.move)
                GAME_SPRITE_ACTIONS.move(m.id, m.x, m.y);
        break;
    }
    case 1641:
    case 1642: {
        std::vector<int32_t> ids;
        const int n = type == 1642 ? read_count(segment) : 1;
        if (gameseg_read_ids(segment, n, &ids) < n)
            refuse(type, "cut off");
        for (int32_t id : ids)
            if (GAME_SPRITE_ACTIONS.remove)
                GAME_SPRITE_ACTIONS.remove(id);
        break;
    }
    case 1646:
        GameWorldEx_Spriteupdate(segment);
        break;
    case 1648: {
        if (UASegment_available(segment) < 6) {
            refuse(type, "cut off");
            break;
        }
        const int id = UASegment_readInt(segment);
        const int hp = UASegment_readUnsignedByte(segment);
        const int mp = UASegment_readUnsignedByte(segment);
        if (GAME_SPRITE_ACTIONS.updateHpMp)
            GAME_SPRITE_ACTIONS.updateHpMp(id, hp, mp);
        break;
    }
    // The fields are read and dropped, with the string's reference given back. The segment stays
    // unhandled, as for a type not listed here.
    case 0xFFFF: {
        UASegment_readInt(segment);
        UASegment_readShort(segment);
        release(UASegment_readString(segment));
        return 0;
    }
    default:
        return 0;
    }
    // Cut-off messages get here too: a type that belongs to this switch counts as handled even
    // when its data was refused.
    segment->handled = 1;
    return 1;
}

// ---------------------------------------------------------------- message handlers

void GameWorldEx_createSpite(_GameWorldEx* world, _UASegment* segment) {
    if (!world || !segment)
        return;
    // The records are read before any NPC is made, so the segment already stands behind the last
    // one when the command at the end hands it on.
    std::vector<GameNpcRecord> records;
    gameseg_read_npc_message(segment, &records);
    release(world->npcRecords);
    world->npcRecords = vector_create();
    _object* last = nullptr;
    for (const GameNpcRecord& r : records) {
        Ref<_intarr> row(intarr_create(8));
        if (row && world->npcRecords) {
            // Same order as on the wire: index 0 is the instance id, 4 the image, 6 and 7 the
            // position. The row does not depend on an NPC being made from the record.
            const int32_t values[8] = {r.instanceId, r.valueA, r.kind, r.valueB, r.image, r.valueC, r.x, r.y};
            for (int i = 0; i < 8; ++i)
                row->data[i] = values[i];
            vector_add(world->npcRecords, &row->head);
        }
        if (GAME_SPRITE_ACTIONS.createNpc)
            if (_object* npc = GAME_SPRITE_ACTIONS.createNpc(r))
                last = npc;
    }
    // The world script reads what follows the records from here.
    command(last, 10005, &segment->head);
}

void GameWorldEx_createFarm(_GameWorldEx* world, _UASegment* segment) {
    if (!world || !segment)
        return;
    // The announced count is stored as it stands, even when fewer entries follow; the loop below
    // ends at the first entry that cannot be read whole.
    const int32_t count = UASegment_available(segment) >= 4 ? UASegment_readInt(segment) : 0;
    if (world->farm)
        world->farm->farmCount = count;
    // Each farm's commands come before the next entry is read: the world
    // script reads the segment from where its farm's entry ends.
    GameFarmEntry e;
    for (int32_t i = 0; i < count && gameseg_read_farm(segment, &e); ++i) {
        _object* farm = GAME_SPRITE_ACTIONS.createFarm ? GAME_SPRITE_ACTIONS.createFarm(e) : nullptr;
        if (!farm)
            continue;
        command(farm, 20124, &segment->head);
        command(farm, 10006, &segment->head);
        // Set after the two commands, so a GameWorldEx_lastFarm call made while they run still
        // looks up the farm before this one.
        world->lastFarmId = e.landPosition;
    }
}

void GameWorldEx_Spriteupdate(_UASegment* segment) {
    if (!segment || UASegment_available(segment) < 4)
        return;
    const int id = UASegment_readInt(segment);
    if (GAME_SPRITE_ACTIONS.update)
        GAME_SPRITE_ACTIONS.update(id, segment);
}

_object* GameWorldEx_lastFarm(_GameWorldEx* world) {
    if (!world || world->lastFarmId == -1 || !GAME_SPRITE_ACTIONS.find)
        return nullptr;
    _object* farm = GAME_SPRITE_ACTIONS.find(world->lastFarmId);
    // The id may by now belong to another kind of sprite, so the tag is checked before the result
    // is handed out as a farm.
    return farm && farm->tag == TAG_GAMEFARM ? farm : nullptr;
}

void GameWorldEx_setFarmShow(_GameWorldEx* world, int flag) {
    if (world && world->farm)
        world->farm->showFarms = static_cast<uint8_t>(flag);
}

void GameWorldEx_isCreated(_GameWorldEx* world, int flag) {
    if (world)
        world->created = static_cast<uint8_t>(flag);
}

// ---------------------------------------------------------------- map-load clearing

int GameWorldEx_clearsSprite(int type, int instanceId, int hasMap, int mapKey) {
    if (type == 1)
        return 1;
    // The bits of an instance id above the lowest 12 are its map key: id 20483 (0x5003) belongs to
    // map 5, so it stays when mapKey is 5 and goes when mapKey is 6.
    if (type == 2 || type == 7 || type == 8 || type == 33)
        return hasMap && (instanceId >> 12) != mapKey;
    return 0;
}

namespace {

void clear_sprites(_GameWorld* world, int hasMap, int mapKey) {
    _vector* list = WORLD_SERVICES.spriteList ? WORLD_SERVICES.spriteList() : nullptr;
    std::vector<_object*> doomed;
    for (int i = 0; list && i < vector_size(list); ++i) {
        _object* o = vector_get_noref(list, i);
        if (!o)
            continue;
        auto* sprite = reinterpret_cast<_sprite*>(o);
        _spritemethods* m = sprite_methods(sprite);
        const int type = m->getType ? static_cast<int8_t>(m->getType(sprite)) : 0;
        const int id = m->getInstanceId ? m->getInstanceId(sprite) : 0;
        // The added reference keeps each chosen sprite alive until its own turn, even if
        // destroying an earlier one lets go of it.
        if (GameWorldEx_clearsSprite(type, id, hasMap, mapKey))
            doomed.push_back(object_addref(o));
    }
    // Destroyed after the walk: destroying edits the list being walked.
    for (_object* o : doomed) {
        if (GAME_SPRITE_ACTIONS.destroyNow)
            GAME_SPRITE_ACTIONS.destroyNow(o);
        object_free(o);
    }
    _GameWorldEx* w = GameWorldEx_of(world);
    if (w && w->role && GAME_SPRITE_ACTIONS.clearRoleTarget)
        GAME_SPRITE_ACTIONS.clearRoleTarget();
}

}  // namespace

void GameWorldEx_clearSprite(_GameWorld* world) {
    if (world)
        clear_sprites(world, world->map != nullptr, world->map ? world->map->key : 0);
}

void GameWorldEx_finishLoad(_GameWorld* world) {
    _GameWorldEx* w = GameWorldEx_of(world);
    // The exchange takes the request and resets it in one step, so each published load is finished
    // once. Its acquire order pairs with the release store in loadMap, which makes the pending
    // fields written before that store visible here.
    if (!w || !__atomic_exchange_n(&w->pendingLoad, 0, __ATOMIC_ACQUIRE))
        return;
    clear_sprites(world, w->pendingHasMap, w->pendingMapKey);
    // A failed load leaves pendingPlace at 0 and so only clears. Without a role the placement is
    // dropped, not retried, because the flag has already been taken.
    if (w->pendingPlace && w->role && GAME_SPRITE_ACTIONS.placeRole)
        GAME_SPRITE_ACTIONS.placeRole(w->pendingMapId, w->pendingInstance, w->pendingX, w->pendingY);
}

void GameWorldEx_loadMap(_GameWorld* world) {
    _GameWorldEx* w = GameWorldEx_of(world);
    if (!w)
        return;
    // The clearing keeps what belongs to the map being left, as it would
    // have before the new map became current.
    w->pendingHasMap = world->map != nullptr;
    w->pendingMapKey = world->map ? world->map->key : 0;
    w->pendingPlace = 0;
    if (GAME_CONFIG && GAME_CONFIG->animateCacheMode == 1)
        animatecache_clear_pending_release_animate();
    // The low four bits choose the map inside the package: a target key of 291 (0x123) asks for
    // map 3.
    _GameMap* map = world->package ? GamePackage_loadMap(world->package, world->targetMapKey & 0xF) : nullptr;
    // On failure the old map and the package stay in place. The request is still published, so the
    // next cycle clears with the key recorded above.
    if (!map) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_ERROR, kLogTagEngine, "world: map %d cannot be built", world->targetMapKey);
        world->recentre = 0;
        __atomic_store_n(&w->pendingLoad, 1, __ATOMIC_RELEASE);
        return;
    }
    release(world->map);
    world->map = map;
    // Both the world's and the map's link to the package go, so neither keeps it in memory once
    // the map is built. getPveNpcImages and createPveNpc read world->package, so they find no list
    // until another package is set.
    release(world->package);
    world->package = nullptr;
    release(map->package);
    map->package = nullptr;
    w->pendingPlace = 1;
    w->pendingMapId = map->key;
    w->pendingInstance = world->targetMapInstance;
    w->pendingX = world->targetX;
    w->pendingY = world->targetY;
    __atomic_store_n(&w->pendingLoad, 1, __ATOMIC_RELEASE);
    release(world->packageBytes);
    world->packageBytes = nullptr;
}

// ---------------------------------------------------------------- particle files and NPC images

void GameWorldEx_addParticle(_GameWorldEx* world, _wstring* name) {
    if (world && world->particleFiles && name)
        hashtable_insert(world->particleFiles, &name->head, &name->head);
}

int GameWorldEx_isExistParticle(_GameWorldEx* world, _wstring* name) {
    if (!world || !world->particleFiles || !name)
        return 0;
    return hashtable_containkey(world->particleFiles, &name->head) ? 1 : 0;
}

_vector* GameWorldEx_getPveNpcImages(_GameWorld* world) {
    _vector* names = vector_create();
    _GamePackage* package = world ? world->package : nullptr;
    if (!names || !package || !package->npcs)
        return names;
    for (int i = 0; i < vector_size(package->npcs); ++i) {
        _object* o = vector_get_noref(package->npcs, i);
        // Index 3 is the image id, so shorter rows are passed over. A row {7, 100, 200, 512} gives
        // 512.ctn.
        if (!o || o->tag != TAG_INTARR || reinterpret_cast<_intarr*>(o)->length < 4)
            continue;
        char name[24];
        std::snprintf(name, sizeof name, "%d.ctn", reinterpret_cast<_intarr*>(o)->data[3]);
        Ref<_wstring> s(string_create4(name));
        if (s)
            vector_add(names, &s->head);
    }
    return names;
}

namespace {

void create_pve_npc(const _intarr* r) {
    if (!r || r->length < 4)
        return;
    _gamenpc* npc = gamenpc_createGameNpc(r->data[0], r->data[0]);
    if (!npc)
        return;
    _sprite* s = mvsprite_sprite(&npc->base);
    s->x = r->data[1];
    s->y = r->data[2];
    char name[24];
    std::snprintf(name, sizeof name, "%d.ctn", r->data[3]);
    Ref<_wstring> setName(string_create4(name));
    Ref<_wstring> group(string_create4("map"));
    Ref<_object> set(animatecache_load_animate_with_group(setName.get(), group.get()));
    Ref<_animateplayer> player(animateplayer_create(setName.get()));
    // A missing or differently tagged set skips only the init; the player is still set to
    // animation 0, shown and added to the sprite.
    if (player) {
        if (set && set->tag == TAG_RUKANIMATESET)
            animateplayer_init(player.get(), reinterpret_cast<_RukAnimateSet*>(set.get()));
        animateplayer_set_animate(player.get(), 0, 0, 0, nullptr);
        animateplayer_set_shown(player.get(), 1);
        sprite_add_animate(s, player.get(), 0);
    }
    sprite_set_head_string_show(s, 1);
    // The registry keeps the NPC.
    object_free(mvsprite_object(&npc->base));
}

}  // namespace

void GameWorldEx_createPveNpc(_GameWorld* world, _object* record) {
    if (record) {
        // A given record settles the call: one with another tag does nothing and does not fall
        // back to the package's list.
        if (record->tag == TAG_INTARR)
            create_pve_npc(reinterpret_cast<_intarr*>(record));
        return;
    }
    _GamePackage* package = world ? world->package : nullptr;
    if (!package || !package->npcs)
        return;
    for (int i = 0; i < vector_size(package->npcs); ++i) {
        _object* o = vector_get_noref(package->npcs, i);
        if (o && o->tag == TAG_INTARR)
            create_pve_npc(reinterpret_cast<_intarr*>(o));
    }
}
