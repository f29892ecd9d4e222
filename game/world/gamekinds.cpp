// The sprite kinds besides the role, and their installation.
#include "game/world/gamekinds.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "game/world/gamerole.h"
#include "game/world/gameworldex.h"
#include "game/base/objectex.h"
#include "image/MathUtils.h"
#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "render/graphic/graphic.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "kavro/map/GameMap.h"
#include "kavro/resource/animatecache.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/ua/uasegment.h"
#include "vm/uivm.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "lib/memory.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Sprite kinds are allocated under their own tag, set up by the shared moving-sprite layer and
// then given the draw, cycle and other methods in which they differ. gamesprites_install ties the
// tags to destructors and fills the action table, whose functions look sprites up by id and mostly
// leave the player's own role alone. NPCs and farm plots share one tail record, reached through
// gamenpc_tail. Carriers queue riders whose seat layer has not loaded and seat them from the
// resource callback. Tracks fly towards a target cycle by cycle, pulling three trailing points
// behind the head.
_sprite* S(_mvsprite* m) { return mvsprite_sprite(m); }

// Shared by the NPC and farm destructors, since both kinds embed the same tail. A counted field
// added to the tail has to be released here too, or both kinds leak it.
void release_tail(GameNpcTail& t) {
    release_field(t.animateName);
    release_field(t.reserved0);
    release_field(t.reserved1);
}

// The quest id -2 stands for no quest, and vm_game_get_npc_quest_id returns the same value for a
// sprite without a tail. The mark style goes into the sprite itself, not the tail.
void init_tail(_mvsprite* m, GameNpcTail& t) {
    t.questId = -2;
    t.needCollision = 0;
    t.secondByte = 0;
    m->markStyle = 5;
}

// The layer comes from the configuration when there is one, else it is 2. The sprite plays no
// part, so NPCs and farms share the setting.
int npc_layer(_sprite*) { return GAME_CONFIG ? GAME_CONFIG->farmNpcLayer : 2; }

// ---------------------------------------------------------------- destructors

void free_plain(_object* o) {
    mvsprite_destroy(reinterpret_cast<_mvsprite*>(o));
    Memory_Free(o);
}

// The block is freed last because the base and the tail both live inside it. The farm, carrier,
// gather and track destructors keep the same order: base, then the kind's own counted fields, then
// the memory.
void free_npc(_object* o) {
    auto* npc = reinterpret_cast<_gamenpc*>(o);
    mvsprite_destroy(&npc->base);
    release_tail(npc->tail);
    Memory_Free(o);
}

void free_farm(_object* o) {
    auto* farm = reinterpret_cast<_gamefarm*>(o);
    mvsprite_destroy(&farm->base);
    release_tail(farm->tail);
    Memory_Free(o);
}

void free_carrier(_object* o) {
    auto* c = reinterpret_cast<_gamecarrier*>(o);
    mvsprite_destroy(&c->base);
    release_field(c->pending);
    release_field(c->riders);
    Memory_Free(o);
}

void free_gather(_object* o) {
    auto* g = reinterpret_cast<_gamegather*>(o);
    mvsprite_destroy(&g->base);
    release_field(g->quests);
    Memory_Free(o);
}

// Releases the counted fields that gametrack_create fills: the shared animate set and the track's
// own arrays. The target is not among them; it was handed to the base by mvsprite_set_target.
void free_track(_object* o) {
    auto* t = reinterpret_cast<_gametrack*>(o);
    mvsprite_destroy(&t->base);
    release_field(t->animates);
    release_field(t->callbackArgument);
    release_field(t->points);
    release_field(t->spacings);
    Memory_Free(o);
}

// ---------------------------------------------------------------- the world's actions

_object* action_create_npc(const GameNpcRecord& r) {
    _mvsprite* npc = gamenpc_from_record(r);
    return npc ? mvsprite_object(npc) : nullptr;
}

_object* action_create_farm(const GameFarmEntry& e) {
    _mvsprite* farm = gamefarm_from_entry(e);
    return farm ? mvsprite_object(farm) : nullptr;
}

void action_command(_object* sprite, int code, _object* data) { mvsprite_command(mvsprite_of(sprite), code, data); }

// Adds a way point at the sprite's present speed instead of placing it. The role is left alone,
// and so is a sprite that has a leader.
void action_move(int id, int x, int y) {
    _mvsprite* m = mvsprite_find(id);
    _mvsprite* role = mvsprite_role();
    if (!m || m == role || m->base.leader)
        return;
    // A carrier the role rides in seat 0 ignores moves sent by id. A role in seat 1 does not stop
    // them, nor does a role on a different carrier.
    if (m->base.type == kSpriteTypeCarrier && role && role->base.hookIndex == 0) {
        Ref<_object> owner(reinterpret_cast<_object*>(gamesprite_get_onHookSpriteOwner(&role->base)));
        if (owner.get() == mvsprite_object(m))
            return;
    }
    gamesprite_add_way_point(&m->base, x, y, 0, 0, 0, gamesprite_get_speed(&m->base), -1);
}

void action_remove(int id) {
    _mvsprite* m = mvsprite_find(id);
    if (!m || m == mvsprite_role())
        return;
    // Holds the sprite through the commands and the removal request below, which may drop other
    // references to it.
    Ref<_object> pinned(object_addref(mvsprite_object(m)));
    // Both seats are emptied while the carrier still exists, so no rider in its list stays hooked
    // to a sprite that is about to go.
    if (_gamecarrier* c = gamecarrier_of(mvsprite_object(m))) {
        gameCarrier_make_down(c, 0);
        gameCarrier_make_down(c, 1);
    }
    mvsprite_command(m, kCommandRemoved, nullptr);
    if (SpriteManager* registry = SpriteManager::getInstance())
        registry->RequestDestorySprite(&m->base);
}

// The segment is not read; the sprite just receives the update command with the value 0.
void action_update(int id, _UASegment*) {
    _mvsprite* m = mvsprite_find(id);
    if (m && m != mvsprite_role())
        mvsprite_command_int(m, kCommandUpdate, 0);
}

void action_hp_mp(int id, int hp, int mp) {
    _mvsprite* m = mvsprite_find(id);
    if (!m || m == mvsprite_role())
        return;
    // The values are stored before the command goes out, so whatever handles it reads the new
    // ones.
    m->base.hp = hp;
    m->base.mp = mp;
    mvsprite_command(m, kCommandHpMp, nullptr);
}

_object* action_find(int id) {
    _mvsprite* m = mvsprite_find(id);
    return m ? mvsprite_object(m) : nullptr;
}

void action_destroy_now(_object* o) {
    _mvsprite* m = mvsprite_of(o);
    SpriteManager* registry = SpriteManager::getInstance();
    if (m && registry)
        registry->DoDestorySprite(&m->base);
}

void action_clear_role_target() { gamerole_clear_target(gamerole_of(mvsprite_object_or_null(mvsprite_role()))); }

// Moves the role to another map or instance. The chase and the target are dropped along with the
// old place, and the position is set last, once the map and instance are in force. Without a role
// nothing happens.
void action_place_role(int mapId, int instance, int x, int y) {
    _gamerole* role = gamerole_of(mvsprite_object_or_null(mvsprite_role()));
    if (!role)
        return;
    _gamesprite* g = &role->base.base;
    gamesprite_clear_chase(g);
    gamesprite_set_mapid(g, mapId);
    gamesprite_set_map_instanceid(g, instance);
    gamerole_clear_target(role);
    sprite_set_position(&g->base, x, y);
}

}  // namespace

// Kinds with no counted fields of their own share free_plain; the pet belongs there because its
// master pointer is not counted. Giving such a kind a counted field means giving it a destructor
// and registering it here, otherwise the field leaks.
void gamesprites_install() {
    objectex_set_destructor(TAG_GAMEROLE, gamerole_free);
    objectex_set_destructor(TAG_GAMENETPLAYER, free_plain);
    objectex_set_destructor(TAG_GAMEEXIT, free_plain);
    objectex_set_destructor(TAG_GAMEPET, free_plain);
    objectex_set_destructor(TAG_GAMENPC, free_npc);
    objectex_set_destructor(TAG_GAMEFARM, free_farm);
    objectex_set_destructor(TAG_GAMECARRIER, free_carrier);
    objectex_set_destructor(TAG_GAMEGATHER, free_gather);
    objectex_set_destructor(TAG_GAMETRACK, free_track);
    GameSpriteActions& a = GAME_SPRITE_ACTIONS;
    a.createNpc = action_create_npc;
    a.createFarm = action_create_farm;
    a.command = action_command;
    a.move = action_move;
    a.remove = action_remove;
    a.update = action_update;
    a.updateHpMp = action_hp_mp;
    a.find = action_find;
    a.destroyNow = action_destroy_now;
    a.clearRoleTarget = action_clear_role_target;
    a.placeRole = action_place_role;
}

// ---------------------------------------------------------------- net players

_gamenetplayer* gamenetplayer_create(int type, int instanceId) {
    auto* p = reinterpret_cast<_gamenetplayer*>(mvsprite_alloc(TAG_GAMENETPLAYER, sizeof(_gamenetplayer)));
    if (!p)
        return nullptr;
    mvsprite_init(&p->base, type, instanceId, instanceId);
    S(&p->base)->methods.cycle = mvsprite_cycle_common;
    p->base.markStyle = 2;
    p->base.markColour1 = 0x00FF00;
    p->base.markColour2 = 0xFFFFFF;
    p->base.base.headOffsetX = -12;
    p->base.base.headOffsetY = -55;
    return p;
}

// Adds what sets a real player apart from the plain creation above: collision is switched on and
// the player flag is set.
_gamenetplayer* gamenetplayer_create_netplayer(int instanceId) {
    _gamenetplayer* p = gamenetplayer_create(kSpriteTypeNetPlayer, instanceId);
    if (p) {
        gamesprite_set_collision(&p->base.base, 1);
        p->base.player = 1;
    }
    return p;
}

// ---------------------------------------------------------------- NPCs

_gamenpc* gamenpc_create(int type, int, int instanceId) {
    auto* npc = reinterpret_cast<_gamenpc*>(mvsprite_alloc(TAG_GAMENPC, sizeof(_gamenpc)));
    if (!npc)
        return nullptr;
    mvsprite_init(&npc->base, type, instanceId, instanceId);
    _spritemethods& m = S(&npc->base)->methods;
    m.draw = sprite_draw;
    m.cycle = mvsprite_cycle_common;
    m.setCanAttack = gamenpc_setCanAttack;
    init_tail(&npc->base, npc->tail);
    return npc;
}

_gamenpc* gamenpc_createGameNpc(int ignored, int instanceId) {
    return gamenpc_create(kSpriteTypeNpc, ignored, instanceId);
}

// The tail sits in a different struct for each kind, so the tag decides which cast is valid. Other
// kinds and null give null, which the callers take as a reason to do nothing.
GameNpcTail* gamenpc_tail(_object* o) {
    if (o && o->tag == TAG_GAMENPC)
        return &reinterpret_cast<_gamenpc*>(o)->tail;
    if (o && o->tag == TAG_GAMEFARM)
        return &reinterpret_cast<_gamefarm*>(o)->tail;
    return nullptr;
}

void gamenpc_setImageId(_mvsprite* m, int id) {
    GameNpcTail* t = m ? gamenpc_tail(mvsprite_object(m)) : nullptr;
    if (!t)
        return;
    // An id of 120 gives "120.ctn". The longest int takes 11 characters, so with the suffix and
    // the terminator 16 bytes are used at most and the name is never cut.
    char name[24];
    std::snprintf(name, sizeof name, "%d.ctn", id);
    release_field(t->animateName);
    t->animateName = string_create4(name);
    // Sent after the new name is stored, so the handler can read it. gamenpc_setAnimateName stores
    // a name without sending this command.
    mvsprite_command(m, kCommandImageSet, nullptr);
}

void gamenpc_setAnimateName(_mvsprite* m, _wstring* name) {
    GameNpcTail* t = m ? gamenpc_tail(mvsprite_object(m)) : nullptr;
    if (!t || !name)
        return;
    // The new reference is taken before the old name is released, because the caller may pass the
    // very string already stored and releasing first could free it. A name such as "oak" becomes
    // "oak.ctn", while "oak.ctn" is shared, not copied.
    _wstring* next = string_ends_with_char(name, "ctn")
                         ? reinterpret_cast<_wstring*>(object_addref(&name->head))
                         : string_concat1(name, ".ctn");
    release_field(t->animateName);
    t->animateName = next;
}

void gamenpc_setCanAttack(_sprite* s, uint8_t flag) { gamesprite_setCanAttack(s, flag); }

// State 1 picks 4 for type 1 and 5 otherwise; state 5 picks 2 or 3 in the same way. In other
// states types up to 1 give 0, type 2 gives 1 and higher ones give 2. A flag of 1 overrides the
// result with 5, so state 5 with type 3 gives 3, or 5 when flagged.
void gamenpc_setBuildingPlayerIndex(_gamenpc* npc, int, int type, int flag) {
    if (!npc)
        return;
    int index;
    const int state = npc->buildingState;
    if (state == 1 || state == 5)
        index = (state == 1 ? 4 : 2) + (type != 1 ? 1 : 0);
    else
        index = type <= 1 ? 0 : type == 2 ? 1 : 2;
    if (flag == 1)
        index = 5;
    npc->buildingAnimateIndex = index;
}

void gamenpc_recBuildInfo(_gamenpc* npc, _UASegment* segment) {
    // Both ints are checked for before either is read, so a short segment leaves the NPC and the
    // read position untouched.
    if (!npc || !segment || UASegment_available(segment) < 8)
        return;
    // This int is read just to step over it; the value that is kept comes second.
    UASegment_readInt(segment);
    npc->buildValue = UASegment_readInt(segment);
    if (npc->buildValue != 0)
        npc->buildFlag = 1;
}

// The record's instance id becomes the sprite's id, and the image value is narrowed to 16 bits.
// The pointer returned is lent, so the caller must not free it.
_mvsprite* gamenpc_from_record(const GameNpcRecord& r) {
    _gamenpc* npc = gamenpc_createGameNpc(r.instanceId, r.instanceId);
    if (!npc)
        return nullptr;
    npc->tail.imageValue = static_cast<int16_t>(r.image);
    npc->valueA = r.valueA;
    npc->valueC = r.valueC;
    npc->base.spawnWord = 0;
    sprite_set_position(S(&npc->base), r.x, r.y);
    sprite_set_head_string_show(S(&npc->base), 1);
    // The registry holds the NPC; the creation reference goes.
    _object* o = mvsprite_object(&npc->base);
    object_free(o);
    return mvsprite_of(o);
}

// ---------------------------------------------------------------- exits, pets, gather points

_gameexit* gameexit_create(int type, int, int instanceId) {
    auto* e = reinterpret_cast<_gameexit*>(mvsprite_alloc(TAG_GAMEEXIT, sizeof(_gameexit)));
    if (!e)
        return nullptr;
    mvsprite_init(&e->base, type, instanceId, instanceId);
    _spritemethods& m = S(&e->base)->methods;
    // The clip is set before the sprite is drawn, so an exit shows across the whole view even if a
    // narrower clip was in force. The lambda captures nothing, which lets it serve as a plain
    // method pointer.
    m.draw = [](_sprite* s, _graphic* g, int x, int y) {
        // The clip is in the map pass's units: the whole view is its extent
        // at the view's scale.
        if (g) {
            _GameWorldEx* world = mvsprite_world();
            // With no world or no view yet, the scale falls back to 1.
            const float scale = world && world->base.view ? world->base.view->scale : 1.0f;
            graphic_set_clip(g, 0, 0, GameView_mapExtent(GameMain::getViewWidth(), scale),
                             GameView_mapExtent(GameMain::getViewHeight(), scale));
        }
        sprite_draw(s, g, x, y);
    };
    m.cycle = mvsprite_cycle_common;
    e->base.markStyle = 4;
    return e;
}

_gameexit* create_gameexit(int instanceId) { return gameexit_create(kSpriteTypeExit, 0, instanceId); }

_gamepet* gamepet_create(int, int instanceId) {
    auto* p = reinterpret_cast<_gamepet*>(mvsprite_alloc(TAG_GAMEPET, sizeof(_gamepet)));
    if (!p)
        return nullptr;
    mvsprite_init(&p->base, kSpriteTypePet, instanceId, instanceId);
    _spritemethods& m = S(&p->base)->methods;
    m.draw = sprite_draw;
    m.cycle = mvsprite_cycle_common;
    p->masterIsRole = 0;
    p->masterId = -1;
    return p;
}

// The pointer is stored without a reference, so it may outlive the master. The id is kept beside
// it, and -1 means the pet has no master.
void gamepet_set_master(_gamepet* pet, _mvsprite* master) {
    if (!pet)
        return;
    pet->masterSeen = master;
    pet->masterId = master ? master->base.instanceId : -1;
    if (master && master == mvsprite_role())
        pet->masterIsRole = 1;
}

// Hands both the id and the remembered pointer to mvsprite_checked instead of following the
// pointer directly. Code that needs the master should come through here.
_mvsprite* gamepet_get_master(_gamepet* pet) {
    return pet ? mvsprite_checked(pet->masterId, pet->masterSeen) : nullptr;
}

// No methods are replaced, so gather points run on the ones mvsprite_init installs. The quests
// field is not filled here, though free_gather releases it.
_gamegather* gamegather_create(int type, int, int instanceId) {
    auto* g = reinterpret_cast<_gamegather*>(mvsprite_alloc(TAG_GAMEGATHER, sizeof(_gamegather)));
    if (!g)
        return nullptr;
    mvsprite_init(&g->base, type, instanceId, instanceId);
    return g;
}

// ---------------------------------------------------------------- carriers

_gamecarrier* gamecarrier_of(_object* o) {
    return o && o->tag == TAG_GAMECARRIER ? reinterpret_cast<_gamecarrier*>(o) : nullptr;
}

_gamecarrier* gameCarrier_create(int type, int, int instanceId) {
    auto* c = reinterpret_cast<_gamecarrier*>(mvsprite_alloc(TAG_GAMECARRIER, sizeof(_gamecarrier)));
    if (!c)
        return nullptr;
    mvsprite_init(&c->base, type, instanceId, instanceId);
    _spritemethods& m = S(&c->base)->methods;
    m.cycle = mvsprite_cycle_common;
    m.resourceReady = [](_object* o, _wstring* name, _object* resource) {
        auto* s = reinterpret_cast<_sprite*>(o);
        // The base handling goes first, because seating a rider looks for the layer's player on
        // the carrier. Only an arriving animate set goes on to the queue.
        gamesprite_animate_ready(s, name, resource);
        auto* carrier = reinterpret_cast<_gamecarrier*>(s);
        if (!resource || resource->tag != TAG_RUKANIMATESET || !carrier->pending)
            return;
        while (vector_size(carrier->pending) >= 4) {
            // A queued rider takes four slots in the order carrier_equip_sprite adds them: seat,
            // seat name, equipment key, rider. Slot 2 is not read here because the seat name is
            // split again. Changing the layout means changing both places.
            Ref<_object> seat(vector_get(carrier->pending, 0));
            Ref<_object> seatName(vector_get(carrier->pending, 1));
            Ref<_object> rider(vector_get(carrier->pending, 3));
            // The three objects are held by the references above, so they survive being taken out
            // of the queue.
            vector_remove_range(carrier->pending, 0, 4);
            auto* seatValue = reinterpret_cast<_integer*>(seat.get());
            carrier_equip_sprite(carrier, reinterpret_cast<_wstring*>(seatName.get()), seatValue ? seatValue->value : 0,
                                 mvsprite_of(rider.get()));
        }
    };
    c->pending = vector_create();
    c->riders = vector_create();
    c->mode = 2;
    return c;
}

_gamecarrier* gameCarrier_createGameCarrier(int ignored, int instanceId) {
    return gameCarrier_create(kSpriteTypeCarrier, ignored, instanceId);
}

// The seat name is split into a layer and an equipment key, and nothing happens unless both come
// out. The rider is then attached as equipment to that layer's player, so it is drawn as part of
// the carrier.
void carrier_equip_sprite(_gamecarrier* carrier, _wstring* seatName, int seat, _mvsprite* rider) {
    if (!carrier || !seatName || !rider)
        return;
    _wstring* layer = nullptr;
    _wstring* equipKey = nullptr;
    sprite_split_key(seatName, &layer, &equipKey);
    Ref<_wstring> l(layer), e(equipKey);
    if (!l || !e)
        return;
    _sprite* cs = S(&carrier->base);
    Ref<_animateplayer> player(sprite_get_animate_player(cs, l.get()));
    // The layer has not loaded yet, so the request waits in the pending queue and the carrier's
    // resourceReady method takes it up.
    if (!player) {
        Ref<_integer> seatValue(integer_create(seat));
        vector_add(carrier->pending, reinterpret_cast<_object*>(seatValue.get()));
        // The whole seat name is kept, to be split again when the layer
        // arrives; the equipment beside it for whoever lists the queue.
        vector_add(carrier->pending, &seatName->head);
        vector_add(carrier->pending, &e->head);
        vector_add(carrier->pending, mvsprite_object(rider));
        return;
    }
    // The set that was in the seat before comes back to the caller, who has to free it.
    _equipmentset* replaced = animateplayer_equip_sprite(player.get(), e.get(), seat, mvsprite_object(rider));
    if (replaced)
        object_free(reinterpret_cast<_object*>(replaced));
    sprite_animate_changed(cs);
    // The cached box was measured without the new rider, so it is dropped.
    release_field(cs->cachedBox);
}

// The rider is listed, hooked and told of its new state even when its picture still waits for the
// layer. The command goes last, so its handler sees the finished state.
void gameCarrier_up(_gamecarrier* carrier, _mvsprite* rider, _wstring* seatName, int seat) {
    if (!carrier || !rider)
        return;
    carrier_equip_sprite(carrier, seatName, seat, rider);
    // A rider going up twice is listed once, so gameCarrier_make_down does not find a stale second
    // entry after removing the first.
    if (!vector_contain(carrier->riders, mvsprite_object(rider)))
        vector_add(carrier->riders, mvsprite_object(rider));
    gamesprite_set_HookIndex(&rider->base, seat);
    gamesprite_set_onHookSpriteOwner(&rider->base, &carrier->base.base);
    rider->state = 2;
    rider->carrierValue = carrier->base.carrierValue;
    if (_gamerole* role = gamerole_of(mvsprite_object(rider))) {
        // A role in seat 1 gets its cursor placed 20 units from the carrier on both axes: a
        // carrier at (100, 60) puts it at (120, 80).
        if (seat == 1) {
            role->cursorX = S(&carrier->base)->x + 20;
            role->cursorY = S(&carrier->base)->y + 20;
            if (role->cursor)
                animateplayer_set_shown(role->cursor, 1);
        }
    }
    mvsprite_command_int(rider, kCommandCarrier, 2);
}

namespace {

// Seat 1 gives the key "body_1". The picture comes off only if the rider went up under a seat name
// that matches this pattern.
void unequip_seat(_gamecarrier* carrier, int seat) {
    Ref<_wstring> key(string_concat3("body_", seat));
    if (key)
        sprite_unequip(S(&carrier->base), key.get());
}

}  // namespace

void gameCarrier_down(_mvsprite* rider) {
    if (!rider)
        return;
    Ref<_object> owner(reinterpret_cast<_object*>(gamesprite_get_onHookSpriteOwner(&rider->base)));
    // The seat number is read from the rider's hook index, so the picture has to come off before
    // the index is reset below.
    if (_gamecarrier* carrier = gamecarrier_of(owner.get()))
        unequip_seat(carrier, rider->base.hookIndex);
    gamesprite_set_HookIndex(&rider->base, -1);
    gamesprite_set_onHookSpriteOwner(&rider->base, nullptr);
    rider->state = 0;
    rider->carrierValue = -1;
}

// Takes down the first rider listed for the seat and stops there, so removing an entry does not
// upset the loop. A seat nobody occupies is left alone.
void gameCarrier_make_down(_gamecarrier* carrier, int seat) {
    if (!carrier || !carrier->riders)
        return;
    for (int i = 0; i < vector_size(carrier->riders); ++i) {
        _mvsprite* rider = mvsprite_of(vector_get_noref(carrier->riders, i));
        if (!rider || rider->base.hookIndex != static_cast<uint8_t>(seat))
            continue;
        // The list may hold the last reference to the rider, and the rider is still used after it
        // has been removed from the list.
        Ref<_object> pinned(object_addref(mvsprite_object(rider)));
        unequip_seat(carrier, seat);
        gamesprite_set_HookIndex(&rider->base, -1);
        gamesprite_set_onHookSpriteOwner(&rider->base, nullptr);
        vector_remove(carrier->riders, i);
        rider->state = 0;
        rider->carrierValue = 0;
        mvsprite_command_int(rider, kCommandCarrier, 1);
        return;
    }
}

// ---------------------------------------------------------------- farm plots

namespace {

// Cell offsets from the map's centre, counted in half tiles. The row index is the land position
// less one, so reordering rows moves plots on the map.
const int8_t kLandCells[49][2] = {
    {0, 0},   {-1, -1}, {-1, 1},  {1, -1},  {1, 1},   {-2, 0},  {0, -2},  {2, 0},   {0, 2},   {-2, 2},
    {-2, -2}, {2, -2},  {2, 2},   {-3, 3},  {-3, -3}, {3, -3},  {3, 3},   {-1, 3},  {-3, -1}, {1, -3},
    {3, 1},   {1, 3},   {-3, 1},  {-1, -3}, {3, -1},  {-4, 4},  {-4, -4}, {4, -4},  {4, 4},   {-2, 4},
    {-4, -2}, {2, -4},  {4, 2},   {0, 4},   {-4, 0},  {0, -4},  {4, 0},   {-1, 5},  {-5, -1}, {1, -5},
    {5, 1},   {-5, 5},  {-5, -5}, {5, -5},  {5, 5},   {-3, 5},  {-5, -3}, {3, -5},  {5, 3},
};

}  // namespace

_gamefarm* gamefarm_of(_object* o) {
    return o && o->tag == TAG_GAMEFARM ? reinterpret_cast<_gamefarm*>(o) : nullptr;
}

_gamefarm* gamefarm_create(int type, int, int instanceId) {
    auto* f = reinterpret_cast<_gamefarm*>(mvsprite_alloc(TAG_GAMEFARM, sizeof(_gamefarm)));
    if (!f)
        return nullptr;
    mvsprite_init(&f->base, type, instanceId, instanceId);
    _spritemethods& m = S(&f->base)->methods;
    m.draw = sprite_draw;
    m.cycle = mvsprite_cycle_common;
    m.setCanAttack = gamenpc_setCanAttack;
    m.getLayerIndex = npc_layer;
    init_tail(&f->base, f->tail);
    // The picture is loaded just to measure its first frame. Half of that size is the step between
    // cells in gamefarm_setLandPos.
    Ref<_wstring> picture(string_create4("farm.ruk"));
    Ref<_imageset> set(imageset_create2(picture.get()));
    if (set) {
        f->halfWidth = imageset_get_width(set.get(), 0) / 2;
        f->halfHeight = imageset_get_height(set.get(), 0) / 2;
    }
    // The centre is read from the map once, at creation, so the map has to be in place before its
    // plots are made.
    _GameWorldEx* w = mvsprite_world();
    if (w && w->base.map) {
        f->centreX = w->base.map->width / 2;
        f->centreY = w->base.map->height / 2;
    }
    return f;
}

// Farms carry the pet's sprite type, so the type cannot tell the two apart; the tag can, which is
// what gamefarm_of tests.
_gamefarm* gamefarm_createGameFarm(int ignored, int instanceId) {
    return gamefarm_create(kSpriteTypePet, ignored, instanceId);
}

// Positions run from 1 to 49. Outside that range the result is 0 and the outputs are not written,
// so callers must test it before using them.
int gamefarm_land_cell(int position, int* cellX, int* cellY) {
    if (position < 1 || position > 49)
        return 0;
    *cellX = kLandCells[position - 1][0];
    *cellY = kLandCells[position - 1][1];
    return 1;
}

void gamefarm_setLandPos(_gamefarm* farm, int position) {
    if (!farm)
        return;
    int x, y;
    if (!gamefarm_land_cell(position, &x, &y))
        return;
    farm->cellX = x;
    farm->cellY = y;
    // Position 2 is cell (-1, -1): with half sizes 60 and 30 and a centre of (800, 600) the plot
    // lands at (740, 570). A bad position has already returned, leaving the plot where it was.
    sprite_set_position(S(&farm->base), x * farm->halfWidth + farm->centreX, y * farm->halfHeight + farm->centreY);
}

int gamefarm_setLandPlayerIndex(_gamefarm* farm, int kind, int cropType, int growth) {
    if (!farm)
        return 0;
    if (kind == 0) {
        farm->animateIndex = 0;
    } else if (kind == 1 && cropType >= 0 && cropType <= 3) {
        // Crops have three consecutive animates: growth below 600 uses the base, 600 to 1200 the
        // next and 1201 upwards the last. Crop type 1 at growth 700 gives 4 + 1 = 5. Kind 0 uses
        // animate 0, and other kinds or crop types leave the index unchanged.
        static const int kBase[4] = {10, 4, 1, 7};
        int index = kBase[cropType];
        if (growth >= 1201)
            index += 2;
        else if (growth >= 600)
            index += 1;
        farm->animateIndex = index;
    }
    return farm->base.base.instanceId;
}

// Records the entry's values and nothing more; the picture and the place are set by the calls
// before it in gamefarm_from_entry.
void gamefarm_init(_gamefarm* farm, int position, int kind, int cropType, int cropByte, int growth) {
    if (!farm)
        return;
    farm->landPosition = position;
    farm->landKind = kind;
    farm->cropType = cropType;
    farm->cropByte = cropByte;
    farm->growth = growth;
}

_mvsprite* gamefarm_from_entry(const GameFarmEntry& e) {
    _gamefarm* farm = gamefarm_createGameFarm(e.landPosition, e.landPosition);
    if (!farm)
        return nullptr;
    Ref<_wstring> name(string_create4("farm.ctn"));
    Ref<_wstring> group(string_create4("map"));
    Ref<_object> set(animatecache_load_animate_with_group(name.get(), group.get()));
    // Has to come before the player is set up, which reads the animate index chosen here.
    gamefarm_setLandPlayerIndex(farm, e.kind, e.cropType, e.growth);
    Ref<_animateplayer> player(animateplayer_create(name.get()));
    if (player) {
        // The cache may return nothing or another kind of object, so the tag is tested before the
        // cast. The player is added to the plot either way.
        if (set && set->tag == TAG_RUKANIMATESET)
            animateplayer_init(player.get(), reinterpret_cast<_RukAnimateSet*>(set.get()));
        animateplayer_set_animate(player.get(), farm->animateIndex, 0, 0, nullptr);
        animateplayer_set_shown(player.get(), 1);
        sprite_add_animate(S(&farm->base), player.get(), 1);
    }
    gamefarm_setLandPos(farm, e.landPosition);
    gamefarm_init(farm, e.landPosition, e.kind, e.cropType, e.cropByte, e.growth);
    _object* o = mvsprite_object(&farm->base);
    // Drops the creation reference, as for NPCs, so the pointer returned is lent.
    object_free(o);
    return mvsprite_of(o);
}

// ---------------------------------------------------------------- tracks

_gametrack* gametrack_create(_mvsprite* target, int x, int y, int aimOffset, int speed, _RukAnimateSet* animates,
                             int callbackId, _intarr* callbackArgument) {
    auto* t = reinterpret_cast<_gametrack*>(mvsprite_alloc(TAG_GAMETRACK, sizeof(_gametrack)));
    if (!t)
        return nullptr;
    mvsprite_init(&t->base, kSpriteTypeTrack, 0, 0);
    _spritemethods& m = S(&t->base)->methods;
    m.draw = gametrack_draw;
    m.cycle = gametrack_cycle;
    mvsprite_set_target(&t->base, target);
    sprite_set_position(S(&t->base), x, y);
    gamesprite_set_speed(&t->base.base, speed);
    // Any non-zero offset counts as 1; gametrack_cycle turns the flag into 20 units on both axes.
    t->aimOffset = aimOffset ? 1 : 0;
    t->alive = 1;
    t->callbackId = callbackId;
    if (animates)
        t->animates = reinterpret_cast<_RukAnimateSet*>(object_addref(&animates->head));
    if (callbackArgument) {
        // The argument array is copied, so the caller may change or release its own while the
        // track is in flight.
        t->callbackArgument = intarr_create(callbackArgument->length);
        for (int i = 0; t->callbackArgument && i < callbackArgument->length; ++i)
            t->callbackArgument->data[i] = callbackArgument->data[i];
    }
    // Four x, y pairs: the head at index 0, then three trailing points. They start together at the
    // launch point and spread out once the track moves.
    t->points = intarr_create(8);
    t->spacings = intarr_create(3);
    for (int i = 0; t->points && i < 4; ++i) {
        t->points->data[2 * i] = x;
        t->points->data[2 * i + 1] = y;
    }
    Ref<_intarr> box(intarr_create(4));
    for (int i = 1; i <= 3 && box && t->spacings; ++i) {
        RukAnimateSet_getAnimateSize(t->animates, t->firstAnimate + i - 1, box.get());
        // The box is reused by the next call, so the first size has to be saved here.
        const int a = box->data[2];
        RukAnimateSet_getAnimateSize(t->animates, t->firstAnimate + i, box.get());
        // Spacings add up from the head, a third of each neighbour's size at a time. Sizes 30, 24,
        // 18 and 12 give 18, then 32, then 42.
        t->spacingSum += a / 3 + box->data[2] / 3;
        t->spacings->data[i - 1] = t->spacingSum;
    }
    // The registry keeps the track.
    _object* o = mvsprite_object(&t->base);
    object_free(o);
    return reinterpret_cast<_gametrack*>(o);
}

void gametrack_cycle(_sprite* s) {
    auto* t = reinterpret_cast<_gametrack*>(s);
    if (!t->alive)
        return;
    _mvsprite* target = mvsprite_get_target(&t->base);
    SpriteManager* registry = SpriteManager::getInstance();
    if (!target) {
        // The target went away: nothing to fly to, and nobody to report.
        t->alive = 0;
        if (registry)
            registry->DoDestorySprite(&t->base.base);
        return;
    }
    const int aimX = S(target)->x + (t->aimOffset ? 20 : 0);
    const int aimY = S(target)->y + (t->aimOffset ? 20 : 0);
    const int d = MathUtils::distance(s->x, s->y, aimX, aimY);
    // Within 4 units counts as arrived. The callback runs first, then the track is marked dead and
    // destroyed, so a later cycle returns at once.
    if (d <= 4) {
        // The callback can run script that drops the track, and the fields below are still needed.
        // The script machine is held for the call for the same reason.
        Ref<_object> pinned(object_addref(&s->head));
        if (t->callbackId && t->base.base.vm) {
            Ref<_object> vm(object_addref(reinterpret_cast<_object*>(t->base.base.vm)));
            uivm_callback_by_id(t->base.base.vm, t->callbackId, t->callbackArgument);
        }
        t->alive = 0;
        if (registry)
            registry->DoDestorySprite(&t->base.base);
        return;
    }
    // A speed of 0 or below would never arrive: such a track jumps.
    const int speed = gamesprite_get_speed(&t->base.base) > 0 ? gamesprite_get_speed(&t->base.base) : d;
    // Taking the larger of the two keeps the step count at 1 or more. At 90 units straight along x
    // with speed 30 there are 3 steps of 30; at 10 units there is one step, which lands on the
    // aim. The count is worked out anew each cycle, so the track follows a moving target.
    const int steps = std::max(d, speed) / speed;
    const int stepX = (aimX - s->x) / steps;
    const int stepY = (aimY - s->y) / steps;
    const int nx = s->x + stepX, ny = s->y + stepY;
    if (t->points) {
        // Measures this cycle's move against the old head, so it must come before the head is
        // overwritten.
        const int g = MathUtils::distance(nx, ny, t->points->data[0], t->points->data[1]);
        t->points->data[0] = nx;
        t->points->data[1] = ny;
        for (int i = 1; i <= 3; ++i) {
            const int spacing = t->spacings ? t->spacings->data[i - 1] : 0;
            // Trailing points lie straight behind the head along the current step, not on the path
            // already flown. With a step of 30 along x, g of 30 and a spacing of 18, the point
            // sits 18 behind. When the head has not moved, g is 0 and the points fall on the head,
            // which also avoids dividing by zero.
            t->points->data[2 * i] = g ? nx - stepX * spacing / g : nx;
            t->points->data[2 * i + 1] = g ? ny - stepY * spacing / g : ny;
        }
    }
    sprite_set_position(s, nx, ny);
    const int count = t->animates ? RukAnimateSet_getAnimateCount(t->animates) : 0;
    // Wraps at the number of animates in the set; without a set the count is 0 and the frame stays
    // at 0.
    if (++t->frame >= count)
        t->frame = 0;
}

void gametrack_draw(_sprite* s, _graphic* g, int cameraX, int cameraY) {
    auto* t = reinterpret_cast<_gametrack*>(s);
    if (!t->animates || !t->points || !g)
        return;
    // Drawn from the tail forward, so the head ends up on top. Each point has its own animate,
    // counted from firstAnimate, and they share one frame number.
    for (int j = 3; j >= 0; --j)
        RukAnimateSet_drawAnimateFrame(t->animates, g, t->firstAnimate + j, t->frame,
                                       static_cast<float>(t->points->data[2 * j] - cameraX),
                                       static_cast<float>(t->points->data[2 * j + 1] - cameraY));
}

// ---------------------------------------------------------------- NPC and farm accessors

namespace {

GameNpcTail* tail_of(_mvsprite* m) { return m ? gamenpc_tail(mvsprite_object(m)) : nullptr; }

_wstring* animate_name(_mvsprite* m) {
    GameNpcTail* t = tail_of(m);
    // Adds a reference to the name, so the caller has to release the result.
    return t && t->animateName ? reinterpret_cast<_wstring*>(object_addref(&t->animateName->head)) : nullptr;
}

int animate_count(_mvsprite* m) {
    GameNpcTail* t = tail_of(m);
    if (!t || !t->animateName)
        return 0;
    // The animate name is also the key of the layer. The count is 0 until that layer has a player
    // with a loaded set.
    Ref<_animateplayer> player(sprite_get_animate_player(S(m), t->animateName));
    return player && player->animateSet ? RukAnimateSet_getAnimateCount(player->animateSet) : 0;
}

void set_need_collision(_mvsprite* m, int value) {
    if (GameNpcTail* t = tail_of(m))
        t->needCollision = static_cast<uint8_t>(value);
}

void draw_unless_hooked(_sprite* s, _graphic* g, int x, int y) {
    // 255 is the one-byte form of the -1 that marks a sprite as not hooked. A seated sprite is
    // skipped here.
    if (s && reinterpret_cast<_gamesprite*>(s)->hookIndex == 255 && sprite_methods(s)->draw)
        sprite_methods(s)->draw(s, g, x, y);
}

}  // namespace

void vm_game_set_npc_quest_id(_mvsprite* m, int questId) {
    if (GameNpcTail* t = tail_of(m))
        t->questId = questId;
}

int vm_game_get_npc_quest_id(_mvsprite* m) {
    GameNpcTail* t = tail_of(m);
    return t ? t->questId : -2;
}

// The NPC and farm versions of these calls share the same helpers, which go by the tag, so either
// name works on either kind.
void vm_game_npc_set_need_collision(_mvsprite* npc, int value) { set_need_collision(npc, value); }
void vm_game_farm_set_need_collision(_mvsprite* farm, int value) { set_need_collision(farm, value); }
void gamefarm_setImageId(_mvsprite* farm, int id) { gamenpc_setImageId(farm, id); }
void vm_game_set_npc_image_id(_mvsprite* npc, int id) { gamenpc_setImageId(npc, id); }
void vm_game_set_farm_image_id(_mvsprite* farm, int id) { gamefarm_setImageId(farm, id); }
void gamefarm_setAnimateName(_mvsprite* farm, _wstring* name) { gamenpc_setAnimateName(farm, name); }
_wstring* vm_game_npc_get_animate_name(_mvsprite* npc) { return animate_name(npc); }
_wstring* vm_game_farm_get_animate_name(_mvsprite* farm) { return animate_name(farm); }
int vm_game_npc_get_animate_count(_mvsprite* npc) { return animate_count(npc); }
int vm_game_farm_get_animate_count(_mvsprite* farm) { return animate_count(farm); }
void gamefarm_setCanAttack(_sprite* farm, uint8_t flag) { gamesprite_setCanAttack(farm, flag); }
// Null gives 0, which is also a real coordinate, so callers cannot use the result to tell whether
// the sprite exists.
int gamenpc_getX(_sprite* npc) { return npc ? npc->x : 0; }
int gamenpc_getY(_sprite* npc) { return npc ? npc->y : 0; }
int gamefarm_getX(_sprite* farm) { return farm ? farm->x : 0; }
int gamefarm_getY(_sprite* farm) { return farm ? farm->y : 0; }
int gamenpc_getLayerIndex(_sprite* npc) { return npc_layer(npc); }
int gamefarm_getLayerIndex(_sprite* farm) { return npc_layer(farm); }
_intarr* gamenpc_getDirtyBox(_sprite*) { return nullptr; }
_intarr* gamefarm_getDirtyBox(_sprite*) { return nullptr; }
void gamenpc_updateYorder(_sprite*) {}
void gamefarm_updateYorder(_sprite*) {}
void gamefarm_recBuildInfo(_gamefarm*, _UASegment*) {}
void gamepet_setImageId(_gamepet*, int) {}
void gamenpc_drawYorder(_sprite* npc, _graphic* g, int x, int y) { draw_unless_hooked(npc, g, x, y); }
void gamefarm_drawYorder(_sprite* farm, _graphic* g, int x, int y) { draw_unless_hooked(farm, g, x, y); }

// Unlike NPCs and farms, an exit is drawn without a look at its hook index. The call goes through
// the method table, so the clip set in gameexit_create applies.
void gameexit_drawYorder(_sprite* exit, _graphic* g, int x, int y) {
    if (exit && sprite_methods(exit)->draw)
        sprite_methods(exit)->draw(exit, g, x, y);
}
