// The game sprite base shared by every kind.
#include "game/world/mvsprite.h"

#include <cstdlib>
#include <cstring>

#include "cpci/system/system.h"
#include "game/base/gameconfigex.h"
#include "game/world/gameworldex.h"
#include "game/hud/minimap.h"
#include "image/MathUtils.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/spritemanager.h"
#include "vm/uivm.h"
#include "kavro/world/worldservices.h"
#include "lib/hashtable.h"
#include "lib/memory.h"
#include "lib/ref.h"
#include "lib/string.h"

// Holds what the game's sprite kinds have in common on top of the engine's sprite: setup and
// teardown, the tick, equipment that returns by itself, pets, targets and the values handed to
// scripts. A kind allocates with its own tag and size, then runs the shared init, which puts the
// equipment and animation slots in place. This tag list decides which objects may be treated as
// such a sprite. Owned fields are counted, while targets and sprites found by id are borrowed and
// must be looked up again.
const uint16_t kGameSpriteTags[kGameSpriteTagCount] = {TAG_GAMEROLE,    TAG_GAMENETPLAYER, TAG_GAMENPC,
                                                        TAG_GAMEEXIT,    TAG_GAMEPET,       TAG_GAMECARRIER,
                                                        TAG_GAMEGATHER,  TAG_GAMETRACK,     TAG_GAMEFARM};

namespace {

_mvsprite* M(_sprite* s) { return reinterpret_cast<_mvsprite*>(s); }

// The standing pair of a key (the first), or -1.
int standing_pair(_mvsprite* m, _wstring* key) {
    // The list is flat, key then equipment: in {k0, e0, k1, e1} the key k1 is found at 2 and its
    // equipment at 3. A last key without a partner is never reached, so callers may read i + 1.
    _objectarr* list = m->standing;
    for (int i = 0; list && key && i + 1 < list->length; i += 2)
        if (list->data[i] && object_equals(list->data[i], &key->head))
            return i;
    return -1;
}

_wstring* as_string(_object* o) { return o && o->tag == TAG_WSTRING ? reinterpret_cast<_wstring*>(o) : nullptr; }

}  // namespace

// ---------------------------------------------------------------- kinds

int mvsprite_is_game_sprite_tag(uint16_t tag) {
    // A kind missing from the list is refused by mvsprite_of, and with it by the id lookup, the
    // role lookup and the mini map mark.
    for (uint16_t t : kGameSpriteTags)
        if (t == tag)
            return 1;
    return 0;
}

_mvsprite* mvsprite_of(_object* o) {
    return o && mvsprite_is_game_sprite_tag(o->tag) ? reinterpret_cast<_mvsprite*>(o) : nullptr;
}

_mvsprite* mvsprite_of_sprite(_gamesprite* g) { return g ? mvsprite_of(&g->base.head) : nullptr; }

// ---------------------------------------------------------------- construction

_mvsprite* mvsprite_alloc(uint16_t tag, int size) {
    _object* o = object_create(tag, size);
    if (!o)
        return nullptr;
    // The header keeps what object_create wrote; all behind it becomes zero. mvsprite_init relies
    // on this, as it does not set standing, pet or markPicture, and the setters release the old
    // value of those fields.
    std::memset(reinterpret_cast<char*>(o) + sizeof(_object), 0, size - sizeof(_object));
    return reinterpret_cast<_mvsprite*>(o);
}

// Meant to run once on a fresh sprite: the table is created without releasing an earlier one. The
// unnamed third argument is ignored.
void mvsprite_init(_mvsprite* m, int type, int, int instanceId) {
    if (!m)
        return;
    _gamesprite* g = &m->base;
    gamesprite_init(g, static_cast<uint8_t>(type), instanceId);
    if (WORLD_SERVICES.worldProgramVm) {
        _uivm* vm = WORLD_SERVICES.worldProgramVm();
        if (vm) {
            gamesprite_set_vm(g, vm);
            object_free(reinterpret_cast<_object*>(vm));
        }
    }
    m->faction = 0;
    m->animateParam = 255;
    m->scriptWord = 0;
    m->table = hashtable_create(0);
    m->state = 0;
    m->carrierValue = 0;
    m->collisionMargin = 10;
    // The tick sends random commands only for an interval above 0, so -1 turns them off. A
    // lastRandom of 0 means the timer has not started.
    m->randomInterval = -1;
    m->lastRandom = 0;
    m->targetId = -1;
    m->targetSeen = nullptr;
    g->canAttack = 0;
    g->canSelect = 1;
    const int32_t head[6] = {3, 0, 0, 0, 0, 0};
    mvsprite_set_head_string_config(m, head);
    _spritemethods& s = g->base.methods;
    s.animateOk = mvsprite_animate_ok;
    s.currentAnimatePlayer = mvsprite_getCurrentAnimatePlayer;
    s.equip = mvsprite_equip;
    s.unequip = mvsprite_unequip;
}

void mvsprite_destroy(_mvsprite* m) {
    if (!m)
        return;
    gamesprite_destroy(&m->base);
    release_field(m->reserved0);
    release_field(m->reserved1);
    release_field(m->reserved2);
    release_field(m->reserved3);
    release_field(m->markPicture);
    release_field(m->table);
    release_field(m->standing);
    release_field(m->pet);
    m->targetId = -1;
    m->targetSeen = nullptr;
}

// ---------------------------------------------------------------- the tick

void mvsprite_cycle_common(_sprite* s) {
    _mvsprite* m = M(s);
    gamesprite_cycle(s);
    auto* config = dynamic_cast<GameConfigEx*>(GAME_CONFIG);
    _mvsprite* role = mvsprite_role();
    // With the head string test on, this decides the display anew each tick and overrides what
    // others set. The comparison is strict: with a distance setting of 200, a sprite at 199 shows
    // its strings and one at 200 does not.
    if (role && config && config->headStringTest) {
        const int d = MathUtils::distance(s->x, s->y, mvsprite_sprite(role)->x, mvsprite_sprite(role)->y);
        sprite_set_head_string_show(s, d < config->headStringDistance ? 1 : 0);
    }
    if (m->randomInterval > 0) {
        const int32_t now = static_cast<int32_t>(engineclock_now());
        // The first tick only starts the timer. With an interval of 500 and a start at 1000, the
        // command goes out at 1501 at the earliest, carrying a number from 0 to 99.
        if (m->lastRandom == 0) {
            m->lastRandom = now;
        } else if (static_cast<int64_t>(now) - m->lastRandom > m->randomInterval) {
            m->lastRandom = now;
            mvsprite_command_int(m, kCommandRandom, static_cast<int>(std::labs(lrand48()) % 100));
        }
    }
}

// ---------------------------------------------------------------- slots

void mvsprite_equip(_sprite* s, _wstring* key, _wstring* equipment) {
    _mvsprite* m = M(s);
    const int i = standing_pair(m, key);
    if (i >= 0 && m->standing->data[i + 1] && equipment &&
        object_equals(m->standing->data[i + 1], &equipment->head))
        return;
    sprite_equip(s, key, equipment);
}

void mvsprite_unequip(_sprite* s, _wstring* key) {
    _mvsprite* m = M(s);
    sprite_unequip(s, key);
    const int i = standing_pair(m, key);
    // The standing equipment goes back on through sprite_equip directly, because mvsprite_equip
    // returns early for exactly this pair.
    if (i >= 0)
        if (_wstring* worn = as_string(m->standing->data[i + 1]))
            sprite_equip(s, key, worn);
}

void mvsprite_animate_ok(_sprite* s, _wstring* key) {
    _mvsprite* m = M(s);
    sprite_animate_ok(s, key);
    if (!m->standing)
        return;
    Ref<_animateplayer> player(s->methods.currentAnimatePlayer ? s->methods.currentAnimatePlayer(s) : nullptr);
    if (!player)
        return;
    // The list may be replaced by a script run from inside an equip: keep it.
    Ref<_objectarr> list(reinterpret_cast<_objectarr*>(object_addref(&m->standing->head)));
    for (int i = 0; i + 1 < list->length; i += 2) {
        _wstring* k = as_string(list->data[i]);
        _wstring* e = as_string(list->data[i + 1]);
        if (k && e && !animateplayer_is_equiped(player.get(), k))
            sprite_equip(s, k, e);
    }
}

_animateplayer* mvsprite_getCurrentAnimatePlayer(_sprite* s) {
    if (_animateplayer* p = sprite_get_current_animate_player(s))
        return p;
    Ref<_wstring> vehicle(string_create4("onVehicle"));
    _animateplayer* p = sprite_get_animate_player(s, vehicle.get());
    // The onVehicle player stands in only while it is shown. The lookup gives a counted reference,
    // so a hidden one is freed here, and a returned one is the caller's to free.
    if (p && !animateplayer_is_shown(p)) {
        object_free(reinterpret_cast<_object*>(p));
        return nullptr;
    }
    return p;
}

// ---------------------------------------------------------------- accessors

void mvsprite_setState(_mvsprite* m, int state) {
    if (m)
        m->state = state;
}
int mvsprite_getState(_mvsprite* m) { return m ? m->state : 0; }
void mvsprite_setFaction(_mvsprite* m, int faction) {
    if (m)
        m->faction = static_cast<int8_t>(faction);
}
int mvsprite_getFaction(_mvsprite* m) { return m ? m->faction : 0; }

_mvsprite* mvsprite_getPet(_mvsprite* m) {
    if (!m || !m->pet)
        return nullptr;
    // The caller gets its own reference and must free it, unlike with mvsprite_get_target, whose
    // result is borrowed.
    return reinterpret_cast<_mvsprite*>(object_addref(mvsprite_object(m->pet)));
}

void mvsprite_setPet(_mvsprite* m, _mvsprite* pet) {
    if (!m || m->pet == pet)
        return;
    // The old pet is unlinked as a follower while the field still holds it. The new one gets its
    // reference before the old is released, and is not linked as a follower here.
    if (m->pet)
        gamesprite_remove_follower(&m->base, &m->pet->base);
    if (pet)
        object_addref(mvsprite_object(pet));
    release_field(m->pet);
    m->pet = pet;
}

void mvsprite_set_standing(_mvsprite* m, _objectarr* list) {
    if (!m)
        return;
    // Taking the new reference first keeps the list alive when the same one is set again. Nothing
    // is equipped here; the list takes effect in the equipment and animation slots.
    if (list)
        object_addref(&list->head);
    release_field(m->standing);
    m->standing = list;
}

void mvsprite_set_mark_picture(_mvsprite* m, _object* picture, int frame) {
    if (!m)
        return;
    if (picture)
        object_addref(picture);
    release_field(m->markPicture);
    m->markPicture = picture;
    m->markFrame = frame;
}

void mvsprite_force_mini_map_show(_mvsprite* m, int value) {
    if (m)
        m->forceMiniMapMark = value == 1 ? 1 : 0;
}
int mvsprite_get_force_mini_map_show(_mvsprite* m) { return m ? m->forceMiniMapMark : 0; }

int vm_mvsprite_is_human_animate(_mvsprite* m) { return m && m->base.base.head.tag == TAG_GAMEROLE ? 1 : 0; }

_intarr* vm_mvsprite_get_animate_para(_mvsprite* m) {
    if (!m)
        return nullptr;
    _intarr* a = intarr_create(13);
    if (!a)
        return nullptr;
    _gamesprite* g = &m->base;
    // Readers find these values by position, so the order must stay. Flags are reduced to 0 or 1,
    // and the caller owns the new array.
    const int32_t v[13] = {g->base.direction,
                           g->base.animateDirection,
                           g->base.animateSubDirection,
                           g->moving ? 1 : 0,
                           m->actionFlag ? 1 : 0,
                           m->actionFlag2 ? 1 : 0,
                           0,  // the chase mark: nothing in the game sets it
                           g->dead ? 1 : 0,
                           vm_mvsprite_is_human_animate(m),
                           m->animateParam,
                           g->chasing ? 1 : 0,
                           m->reservedInts[0],
                           m->reservedInts[1]};
    for (int i = 0; i < 13; ++i)
        a->data[i] = v[i];
    return a;
}

void mvsprite_callback(_mvsprite* m, int a, int b) {
    Ref<_intarr> data(intarr_create(2));
    if (!m || !data)
        return;
    data->data[0] = a;
    data->data[1] = b;
    mvsprite_command(m, kCommandAnimateCallback, &data->head);
}

void mvsprite_set_head_string_config(_mvsprite* m, const int32_t settings[6]) {
    Ref<_intarr> a(intarr_create(6));
    if (!m || !a)
        return;
    for (int i = 0; i < 6; ++i)
        a->data[i] = settings[i];
    sprite_set_head_string_config(mvsprite_sprite(m), a.get());
}

_intarr* mvsprite_vm_sprite_get_animate_box(_mvsprite* m) {
    return m ? sprite_get_animate_box(mvsprite_sprite(m)) : nullptr;
}

// ---------------------------------------------------------------- links by checked id

_mvsprite* mvsprite_checked(int instanceId, const void* record) {
    if (!record)
        return nullptr;
    _mvsprite* found = mvsprite_find(instanceId);
    // The record is compared, never dereferenced, so it may point to a sprite that is long gone.
    // If the id now belongs to a different sprite, the addresses differ and the link counts as
    // broken.
    return found == record ? found : nullptr;
}

_mvsprite* mvsprite_get_target(_mvsprite* m) {
    if (!m || !m->targetSeen)
        return nullptr;
    _mvsprite* t = mvsprite_checked(m->targetId, m->targetSeen);
    if (!t) {
        // The broken link is forgotten at once, so a sprite created later at the same address with
        // the same id is not mistaken for the old target.
        m->targetId = -1;
        m->targetSeen = nullptr;
    }
    return t;
}

void mvsprite_set_target(_mvsprite* m, _mvsprite* target) {
    if (!m)
        return;
    m->targetSeen = target;
    m->targetId = target ? target->base.instanceId : -1;
}

// ---------------------------------------------------------------- what the kinds share

_GameWorldEx* mvsprite_world() { return GameWorldEx_of(WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr); }

_mvsprite* mvsprite_role() {
    _GameWorldEx* w = mvsprite_world();
    return w ? mvsprite_of(w->role) : nullptr;
}

_mvsprite* mvsprite_find(int instanceId) {
    SpriteManager* registry = SpriteManager::getInstance();
    if (!registry)
        return nullptr;
    _gamesprite* g = registry->GetSprite(instanceId);
    if (!g)
        return nullptr;
    // The registry keeps its own reference: lend the sprite.
    object_free(&g->base.head);
    // Borrowed: the pointer is good only while the registry holds the sprite, so callers must
    // neither free it nor keep it without a check such as mvsprite_checked.
    return mvsprite_of_sprite(g);
}

void mvsprite_command(_mvsprite* m, int code, _object* data) {
    if (m)
        gamesprite_send_command(&m->base, code, data);
}

void mvsprite_command_int(_mvsprite* m, int code, int value) {
    Ref<_integer> boxed(integer_create(value));
    mvsprite_command(m, code, reinterpret_cast<_object*>(boxed.get()));
}

bool mvsprite_mini_map_mark(_sprite* s, MiniMapMark* mark) {
    // The tag is checked because a plain sprite lacks these fields. On failure the mark stays
    // untouched; on success its picture is borrowed from the sprite, with no reference added.
    _mvsprite* m = s ? mvsprite_of(&s->head) : nullptr;
    if (!m)
        return false;
    *mark = {m->markStyle, m->markColour1, m->markColour2, m->markPicture, m->markFrame};
    return true;
}
