// The player's role: keys, target, touching sprite, fire key and movement
// reports.
#include "game/world/gamerole.h"

#include <algorithm>
#include <cstdlib>

#include "game/base/gameconfigex.h"
#include "game/world/gamekinds.h"
#include "game/world/gameviewex.h"
#include "game/world/gameworldex.h"
#include "image/MathUtils.h"
#include "image/SystemUtils.h"
#include "framework/gamemain.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/waypointinfo.h"
#include "kavro/ua/uasegment.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/quest/quest.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "lib/memory.h"
#include "lib/ref.h"
#include "lib/vector.h"

namespace {

// The role embeds its _mvsprite, which embeds the game sprite and then the sprite, so casting back
// from a sprite holds only while each base stays the first member.
_gamerole* R(_sprite* s) { return reinterpret_cast<_gamerole*>(s); }
_sprite* S(_gamerole* r) { return &r->base.base.base; }
_gamesprite* G(_gamerole* r) { return &r->base.base; }

// Null when there is no configuration or it is of another class; callers then use built-in
// defaults or skip the setting.
GameConfigEx* config() { return dynamic_cast<GameConfigEx*>(GAME_CONFIG); }

// With consume set, the query also asks the game to use up the key press; without it the press
// stays for later queries.
bool key(int k, bool consume = false) {
    GameMain* game = GameMain::getInstance();
    return game && game->isKeyPressed(k, consume ? 1 : 0);
}

// The target searches are only run once this holds; without a world or a view the callers drop the
// target instead.
bool has_view() {
    _GameWorldEx* w = mvsprite_world();
    return w && w->base.view;
}

void drop_target(_gamerole* role) { gamerole_change_target(role, nullptr); }

// Takes over a new reference from the search.
void take_target(_gamerole* role, _mvsprite* found) {
    // The search's reference is given back only after the change, so the found sprite stays alive
    // while the selection commands run. A null result drops the current target.
    gamerole_change_target(role, found);
    if (found)
        object_free(mvsprite_object(found));
}

}  // namespace

_gamerole* gamerole_of(_object* o) {
    return o && o->tag == TAG_GAMEROLE ? reinterpret_cast<_gamerole*>(o) : nullptr;
}

// The instance id goes to mvsprite_init twice. Directions start at 0, so pointedDirection needs -1
// to mean that none is pointed.
_gamerole* gamerole_create(int type, int instanceId) {
    auto* role = reinterpret_cast<_gamerole*>(mvsprite_alloc(TAG_GAMEROLE, sizeof(_gamerole)));
    if (!role)
        return nullptr;
    mvsprite_init(&role->base, type, instanceId, instanceId);
    role->base.markStyle = 2;
    role->base.markColour1 = 0;
    role->base.markColour2 = 0xFFFFFF;
    _spritemethods& m = S(role)->methods;
    m.draw = gamerole_draw;
    m.cycle = gamerole_cycle;
    G(role)->headOffsetX = -12;
    G(role)->headOffsetY = -55;
    G(role)->canSelect = 0;
    role->repick = 1;
    role->stillReport = 0;
    role->autoSelect = 1;
    role->pointedDirection = -1;
    role->dirKeysValid = 1;
    role->fireKeyValid = 1;
    return role;
}

_gamerole* gamerole_create_role(int instanceId, _wstring* name) {
    _gamerole* role = gamerole_create(0, instanceId);
    if (!role)
        return nullptr;
    if (name)
        gamesprite_set_name(G(role), name);
    gamesprite_set_collision(G(role), 1);
    role->base.player = 1;
    if (GameConfigEx* c = config())
        role->battleValue = c->battleValueNormal;
    // The cursor comes from the eighth tick player, so the list needs at least 8 entries and that
    // entry must be an animate player. Without a cursor the role still works, but draws nothing in
    // seat 1.
    _objectarr* players = GAME_CONFIG ? GAME_CONFIG->tickPlayers : nullptr;
    if (players && players->length > 7 && players->data[7] && players->data[7]->tag == TAG_ANIMATEPLAYER)
        role->cursor = animateplayer_get_relate_copy(reinterpret_cast<_animateplayer*>(players->data[7]));
    return role;
}

// The tag check makes this ignore other objects. The base and the cursor must be released before
// the memory that holds them is freed.
void gamerole_free(_object* o) {
    _gamerole* role = gamerole_of(o);
    if (!role)
        return;
    mvsprite_destroy(&role->base);
    release_field(role->cursor);
    Memory_Free(role);
}

// A hook index of 255 means the role is not riding and draws itself. In seat 1 only the cursor is
// drawn, and in other seats nothing. The cursor is kept in map coordinates, so with cursorX 300
// and x 120 it lands at 180.
void gamerole_draw(_sprite* s, _graphic* g, int x, int y) {
    _gamerole* role = R(s);
    const int hook = G(role)->hookIndex;
    if (hook == 255)
        sprite_draw(s, g, x, y);
    else if (hook == 1 && role->cursor)
        animateplayer_draw(role->cursor, g, role->cursorX - x, role->cursorY - y, 0, 0);
}

// ---------------------------------------------------------------- target

void gamerole_change_target(_gamerole* role, _mvsprite* target) {
    if (!role)
        return;
    _mvsprite* old = mvsprite_get_target(&role->base);
    // Setting the same target again sends no commands, so a repeated search with the same result
    // does not deselect and reselect the sprite.
    if (old == target)
        return;
    if (old)
        mvsprite_command_int(old, kCommandSelected, 0);
    mvsprite_set_target(&role->base, target);
    if (target)
        mvsprite_command_int(target, kCommandSelected, 1);
}

void gamerole_clear_target(_gamerole* role) {
    if (!role)
        return;
    drop_target(role);
    role->autoSelect = 1;
}

// Keeps a chosen target while it is alive, is not the role itself and is within the keep distance;
// otherwise it turns auto select on and searches for the nearest. With auto select already on, the
// nearest is searched for on every call, even if the current target is still good.
void gamerole_process_target_select(_gamerole* role) {
    if (!role)
        return;
    _mvsprite* target = mvsprite_get_target(&role->base);
    if (!target || target == &role->base || target->base.dead) {
        role->autoSelect = 1;
    } else {
        GameConfigEx* c = config();
        const int keep = c ? c->targetKeepDistance : 128;
        // The limit itself still counts as near: with the default of 128, a target at 128 is kept
        // and one at 129 is dropped.
        if (gamerole_getTargetDistance(role) > keep) {
            drop_target(role);
            role->autoSelect = 1;
        } else if (!role->autoSelect) {
            return;
        }
    }
    if (has_view())
        take_target(role, findNearTarget());
    else
        drop_target(role);
}

void gemerole_changeNextTarget(_gamerole* role) {
    if (!role)
        return;
    // Turning auto select off makes gamerole_process_target_select keep this choice until the
    // target is lost or too far away.
    role->autoSelect = 0;
    if (!has_view()) {
        drop_target(role);
        return;
    }
    take_target(role, findNextTarget(mvsprite_get_target(&role->base)));
}

// The first press after moving by keys takes the nearest target, and later presses step on from
// the current one. With A nearest and B selected, the first press gives A and the next gives
// whatever findNextTarget finds after A.
void gamerole_vm_role_change_target(_gamerole* role) {
    if (!role)
        return;
    role->autoSelect = 0;
    if (!has_view()) {
        drop_target(role);
        role->repick = 0;
        return;
    }
    _mvsprite* current = mvsprite_get_target(&role->base);
    if (role->repick) {
        _mvsprite* nearest = findNearTarget();
        if (nearest && nearest != current) {
            role->repick = 0;
            take_target(role, nearest);
            return;
        }
        // The nearest is already the current target, so its reference is returned here and the
        // step to the next target follows.
        if (nearest)
            object_free(mvsprite_object(nearest));
    }
    take_target(role, findNextTarget(current));
    role->repick = 0;
}

void gamerole_vm_game_role_set_target(_gamerole* role, int instanceId) {
    if (!role)
        return;
    // An id that is not found, or that checkTarget refuses, ends as null and clears the target.
    // Auto select is left as it was, so while it is on, a later automatic search can replace this
    // choice.
    _mvsprite* found = has_view() ? mvsprite_find(instanceId) : nullptr;
    _mvsprite* ok = found ? checkTarget(found) : nullptr;
    take_target(role, ok);
}

_mvsprite* gamerole_vm_role_get_target(_gamerole* role) {
    _mvsprite* t = role ? mvsprite_get_target(&role->base) : nullptr;
    // The caller gets its own reference and must free it.
    return t ? reinterpret_cast<_mvsprite*>(object_addref(mvsprite_object(t))) : nullptr;
}

// Also gives 0 when there is no target, so callers that must tell the two apart check for a target
// first.
int gamerole_getTargetDistance(_gamerole* role) {
    _mvsprite* t = role ? mvsprite_get_target(&role->base) : nullptr;
    if (!t)
        return 0;
    return MathUtils::distance(S(role)->x, S(role)->y, mvsprite_sprite(t)->x, mvsprite_sprite(t)->y);
}

// Sends the touched command once per contact: the touching sprite is remembered in the
// configuration, and while it stays the same only the search's reference is freed. Leaving it
// clears the memory, so coming back sends the command again.
void gamerole_process_ConllsionTarget(_gamerole* role) {
    if (!role || !GAME_CONFIG)
        return;
    _mvsprite* touching = GameViewEx_findConllsionTarget();
    if (touching && GAME_CONFIG->collisionTarget == mvsprite_object(touching)) {
        object_free(mvsprite_object(touching));
        return;
    }
    release_field(GAME_CONFIG->collisionTarget);
    if (!touching)
        return;
    GAME_CONFIG->collisionTarget = mvsprite_object(touching);  // the search's reference
    mvsprite_command_int(touching, kCommandTouched, 0);
}

// ---------------------------------------------------------------- movement report

void gamerole_process_notify_server(_gamerole* role, int moving, int, int direction) {
    if (!role)
        return;
    // The position array holds x at index 1 and y at index 2; a missing or short array falls back
    // to the sprite's own fields.
    Ref<_intarr> at(sprite_get_position(S(role), 0));
    const int x = at && at->length >= 3 ? at->data[1] : S(role)->x;
    const int y = at && at->length >= 3 ? at->data[2] : S(role)->y;
    // Bit 0 of the state is changed only when the new moving value differs from the sprite's flag,
    // which is why the tick calls this before gamesprite_process_action.
    if ((moving != 0) != (G(role)->moving != 0)) {
        if (moving)
            role->base.state |= 1;
        else
            role->base.state &= ~1;
    }
    GameConfigEx* c = config();
    const int interval = c ? c->reportInterval : 2000;
    const int distance = c ? c->reportDistance : 10;
    const int32_t now = SystemUtils::getTimeStamp();
    const bool farEnough = std::abs(x - role->report.lastX) > distance || std::abs(y - role->report.lastY) > distance;
    // Needs more than the interval since the last report, plus following or a move of more than
    // the distance on one axis. With the defaults 2000 and 10, after 2001 a step from x 100 to 111
    // is reported and one to 110 is not. The subtraction is done in 64 bits so that it cannot
    // overflow.
    const bool due = static_cast<int64_t>(now) - role->report.lastTime > interval && (G(role)->following || farEnough);
    // A stop is reported at once, whatever the time or distance, but only if the last report said
    // the role was moving; the report then clears that flag, so it is sent once.
    const bool stopped = !moving && role->movingAtReport;
    if (!due && !stopped)
        return;
    // The report record still holds the previous time and position during this call; they are
    // replaced afterwards.
    tools_sendPosition(&role->report, direction, x, y);
    role->movingAtReport = moving ? 1 : 0;
    role->report.lastTime = now;
    role->report.lastX = x;
    role->report.lastY = y;
    Quest_setEventMask(2);
}

// ---------------------------------------------------------------- the tick

namespace {

// Riding: follow the carrier, steer the cursor in seat 1.
void ride(_gamerole* role) {
    Ref<_object> carrierRef(reinterpret_cast<_object*>(gamesprite_get_onHookSpriteOwner(G(role))));
    _mvsprite* carrier = mvsprite_of(carrierRef.get());
    const int seat = G(role)->hookIndex;
    // The role's position follows only while the carrier moves or has an active way point. Seat 0
    // also refreshes its target then, since the walking part of the tick is never reached while
    // riding.
    if (carrier && (carrier->base.moving || (carrier->base.wayPoint && carrier->base.wayPoint->active))) {
        sprite_set_position(S(role), mvsprite_sprite(carrier)->x, mvsprite_sprite(carrier)->y);
        if (seat == 0)
            gamerole_process_target_select(role);
    }
    if (seat != 1)
        return;
    GameConfigEx* c = config();
    const int step = c ? c->cursorStep : 10;
    _GameWorldEx* w = mvsprite_world();
    // The cursor keeps to the map pixels the view shows at its scale.
    const float scale = w && w->base.view ? w->base.view->scale : 1.0f;
    const int left = w ? w->base.cameraX : 0;
    const int top = w ? w->base.cameraY : 0;
    const int right = left + GameView_mapExtent(GameMain::getViewWidth(), scale);
    const int bottom = top + GameView_mapExtent(GameMain::getViewHeight(), scale);
    // One direction is handled per tick, with down tested first, and the step stops at the view's
    // edge: cursorY 395 with step 10 and bottom 400 becomes 400.
    if (key(kKeyDown))
        role->cursorY = std::min(role->cursorY + step, bottom);
    else if (key(kKeyLeft))
        role->cursorX = std::max(role->cursorX - step, left);
    else if (key(kKeyRight))
        role->cursorX = std::min(role->cursorX + step, right);
    else if (key(kKeyUp))
        role->cursorY = std::max(role->cursorY - step, top);
}

// The direction the keys ask for, or -1.
int key_direction(_gamerole* role) {
    // The digit keys and the pointed direction count only in this mode, the arrow keys in both.
    // Results are 0 down, 1 right, 2 left and 3 up, and the first match in the order down, left,
    // right, up wins.
    const bool m = role->mode2468 != 0;
    const int pointed = role->pointedDirection;
    if (key(kKeyDown) || (m && (key(kKeyDigit8) || pointed == 0)))
        return 0;
    if (key(kKeyLeft) || (m && (key(kKeyDigit4) || pointed == 2)))
        return 2;
    if (key(kKeyRight) || (m && (key(kKeyDigit6) || pointed == 1)))
        return 1;
    if (key(kKeyUp) || (m && (key(kKeyDigit2) || pointed == 3)))
        return 3;
    return -1;
}

}  // namespace

void gamerole_cycle(_sprite* s) {
    _gamerole* role = R(s);
    _gamesprite* g = G(role);
    // The common cycle runs in every case, before the riding and forced branches can end the tick.
    mvsprite_cycle_common(s);
    if (g->hookIndex != 255) {
        ride(role);
        return;
    }
    _GTLManager* manager = GameMain::getGTLManagerNR();
    // While the role is forced or the GTL manager is busy, keys and targets are ignored, but
    // position reports go on with the current movement.
    if (g->forced || (manager && manager->state != kGtlmIdle)) {
        gamerole_process_notify_server(role, g->moving, role->base.actionFlag, s->direction);
        return;
    }
    int direction = s->direction;
    bool byKeys = false;
    if (role->dirKeysValid) {
        const int d = key_direction(role);
        if (d >= 0) {
            direction = d;
            byKeys = true;
        }
    }
    if (role->fireKeyValid && key(kKeyCentre)) {
        // The press is used up even when there is no target. The touched command carries 1 here
        // and 0 when it comes from mere contact.
        key(kKeyCentre, true);
        if (_mvsprite* t = mvsprite_get_target(&role->base))
            mvsprite_command_int(t, kCommandTouched, 1);
    }
    if (byKeys)
        role->repick = 1;
    const bool walking = g->wayPoint && g->wayPoint->active;
    // Standing still leaves the target alone; it is reconsidered only while the role moves by
    // keys, walks a way or chases.
    if (byKeys || walking || g->chasing)
        gamerole_process_target_select(role);
    if (!role->skipCollisionTarget)
        gamerole_process_ConllsionTarget(role);
    if (byKeys && g->chasing) {
        // The chase data is the chase target's record, looked up before the
        // chase forgets it.
        _mvsprite* chased = g->chaseTarget >= 0 ? mvsprite_find(g->chaseTarget) : nullptr;
        // The extra reference keeps the chased sprite alive until the command has been handled.
        Ref<_object> kept(chased ? object_addref(mvsprite_object(chased)) : nullptr);
        gamesprite_clear_chase(g);
        mvsprite_command(&role->base, kCommandChaseAbandoned, kept.get());
    }
    bool moving = byKeys || walking;
    // The role still takes the new direction, but is reported and processed as standing.
    if (role->stillReport)
        moving = false;
    gamerole_process_notify_server(role, moving, role->base.actionFlag, direction);
    gamesprite_process_action(s, direction, moving ? 1 : 0, 0);
}

// ---------------------------------------------------------------- script accessors

int gamerole_vm_role_get_target_instanceid(_gamerole* role) {
    _mvsprite* t = role ? mvsprite_get_target(&role->base) : nullptr;
    return t ? t->base.instanceId : -1;
}

int gamerole_vm_role_get_target_id(_gamerole* role) { return gamerole_vm_role_get_target_instanceid(role); }

_wstring* gamerole_vm_role_get_target_name(_gamerole* role) {
    _mvsprite* t = role ? mvsprite_get_target(&role->base) : nullptr;
    return t ? gamesprite_get_name(&t->base) : nullptr;
}

int gamerole_vm_role_get_target_type(_gamerole* role) {
    _mvsprite* t = role ? mvsprite_get_target(&role->base) : nullptr;
    return t ? t->base.type : -1;
}

void gamerole_vm_role_clear_target(_gamerole* role) { gamerole_clear_target(role); }

void gamerole_vm_role_set_auto_select(_gamerole* role, int value) {
    if (role)
        role->autoSelect = static_cast<uint8_t>(value);
}

void gamerole_vm_set_game_role_change_2468_mode(_gamerole* role, int value) {
    if (role)
        role->mode2468 = static_cast<uint8_t>(value);
}

int gamerole_vm_sprite_get_dir_key_valid(_gamerole* role) { return role ? role->dirKeysValid : 0; }

void gamerole_vm_sprite_set_dir_key_valid(_gamerole* role, int value) {
    if (role)
        role->dirKeysValid = static_cast<uint8_t>(value);
}

int gamerole_vm_sprite_get_fire_key_valid(_gamerole* role) { return role ? role->fireKeyValid : 0; }

void gamerole_vm_sprite_set_fire_key_valid(_gamerole* role, int value) {
    if (role)
        role->fireKeyValid = static_cast<uint8_t>(value);
}

// Takes the codes of key_direction, with -1 for none. The value stays in force until it is set
// again and has no effect outside the 2468 mode.
void gamerole_vm_game_role_point_move(_gamerole* role, int direction) {
    if (role)
        role->pointedDirection = direction;
}

void gamerole_vm_role_test_and_change_target(_gamerole*) {}

int gamerole_is_human_animate(_gamerole*) { return 1; }

// Copies exactly ten values into the shared configuration, so the array must hold at least ten.
void gamerole_vm_game_role_set_select_const(const int32_t values[10]) {
    GameConfigEx* c = config();
    if (!c || !values)
        return;
    std::copy(values, values + 10, c->selectConst);
}

void gamerole_vm_game_role_set_battle_mode(_gamerole* role, int mode) {
    if (!role)
        return;
    role->battleMode = static_cast<uint8_t>(mode);
    // The value is picked from the stored byte, not from the argument, so battleMode and
    // battleValue agree.
    if (GameConfigEx* c = config())
        role->battleValue = role->battleMode ? c->battleValueBattle : c->battleValueNormal;
}

// Returns the first exit in registry order whose animate box contains the role's position, as a
// new reference the caller must free, or null.
_mvsprite* gamerole_get_touch_exit(_gamerole* role) {
    SpriteManager* registry = role ? SpriteManager::getInstance() : nullptr;
    _vector* list = registry ? registry->spriteList() : nullptr;
    if (!list)
        return nullptr;
    const int64_t x = S(role)->x, y = S(role)->y;
    for (int i = 0; i < list->size; ++i) {
        _mvsprite* m = mvsprite_of(list->items[i]);
        if (!m || m->base.type != kSpriteTypeExit)
            continue;
        Ref<_intarr> box(sprite_get_animate_box(mvsprite_sprite(m)));
        if (!box || box->length < 4)
            continue;
        const int64_t bx = box->data[0], by = box->data[1];
        // The edges do not count: a box at x 100 with width 40 matches 101 to 139. The 64-bit
        // values keep the sums from overflowing.
        if (bx < x && x < bx + box->data[2] && by < y && y < by + box->data[3])
            return reinterpret_cast<_mvsprite*>(object_addref(mvsprite_object(m)));
    }
    return nullptr;
}

void gamerole_change_horse(_gamerole* role, _UASegment* segment) {
    if (!role || !segment)
        return;
    // Reading moves the segment past this field; the value is not used.
    UASegment_readBoolean(segment);
    _sprite* s = S(role);
    // The stop is reported before the action is processed, in the same order as in the tick, and
    // the role keeps its direction.
    gamerole_process_notify_server(role, 0, role->base.actionFlag, s->direction);
    gamesprite_process_action(s, s->direction, 0, 0);
}
