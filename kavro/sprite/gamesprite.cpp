// The game sprite: construction and release, accessors, the script channel,
// actions, the per-tick walk, forced way points, chases and followers.
#include "kavro/sprite/gamesprite.h"

#include <initializer_list>

#include "render/graphic/graphic.h"
#include "cpci/threads/monitor.h"
#include "image/MathUtils.h"
#include "image/RukAnimateSet.h"
#include "image/RukAnimateSetExtension.h"
#include "image/tools.h"
#include "kavro/map/GameMap.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gamespriteops.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spritemove.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/sprite/waypointinfo.h"
#include "vm/uivm.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/hashtable.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Builds a game sprite on top of the plain sprite record and drives it tick by tick.
// gamesprite_init fills the fields, plugs the game versions into the method table and registers
// the sprite last. Each cycle lets forced points, or else a chase, hand the next target to the
// shared wayPoint, then walks by way point or by direction, runs the plain sprite's cycle and
// sends followers after a moving leader. Scripts are reached through gamesprite_send_command,
// which needs a VM and an instance id. Leader pointers are uncounted, so detach has to run before
// a sprite goes.
_sprite* S(_gamesprite* g) { return &g->base; }
// Valid only for a _sprite that is the base of a _gamesprite, and only while base stays the first
// member, since the pointer is reinterpreted without an offset.
_gamesprite* G(_sprite* s) { return reinterpret_cast<_gamesprite*>(s); }
_object* O(_gamesprite* g) { return &g->base.head; }

// Nulls the field after the release, so dropping the same field twice does nothing the second
// time.
template <typename T>
void drop(T*& field) {
    if (field)
        object_free(reinterpret_cast<_object*>(field));
    field = nullptr;
}

_GameWorld* world() { return WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr; }

_wstring* default_name() {
    static const uint16_t unknown[] = {0x672A, 0x77E5};
    return string_create2(unknown, 2);
}

// The sprite comes back counted: a caller adopts it in a Ref or passes the duty to release it on
// to its own caller.
_gamesprite* lookup(int instanceId) {
    SpriteManager* registry = SpriteManager::getInstance();
    return registry ? registry->GetSprite(instanceId) : nullptr;
}

// Returns a counted player, or null when the sprite has no layer named "body"; the callers adopt
// it in a Ref.
_animateplayer* body_layer(_gamesprite* g) {
    Ref<_wstring> name(string_create4("body"));
    return name ? sprite_get_animate_player(S(g), name.get()) : nullptr;
}

void hand_way_point(_gamesprite* g, int x, int y, int speed) {
    waypointinfo_add_way_point1(g->wayPoint, x, y, speed);
}

// Cuts both directions: the sprite leaves its leader's list, and its own followers lose their
// pointer to it.
void detach(_gamesprite* g) {
    if (g->leader)
        gamesprite_remove_follower(g->leader, g);
    gamesprite_remove_all_followers(g);
}

}  // namespace

// ---------------------------------------------------------------- construction

void gamesprite_init(_gamesprite* g, uint8_t type, int instanceId) {
    if (!g)
        return;
    // Goes first because later steps, such as gamesprite_set_collision dropping cachedBox, read
    // base fields that must already be valid. The fields below are assigned without releasing old
    // contents, so this is for a fresh record only.
    sprite_init(S(g));
    g->vm = nullptr;
    g->skyWalker = 0;
    g->name = default_name();
    g->mapId = g->mapInstanceId = -1;
    g->level = g->hpMax = g->mpMax = g->hp = g->mp = 0;
    g->dead = 0;
    g->moving = 0;
    g->fourWay = 1;
    g->speedAddOn = 0;
    g->step = g->stepRemainder = 0;
    g->wayPoint = waypointinfo_create(g);
    g->base.gameData = hashtable_create(1);
    g->forcedPoints = vector_create();
    g->forced = 0;
    g->currentForcedPoint = nullptr;
    g->chasing = g->followTarget = 0;
    g->chaseRange = 0;
    g->chaseTarget = -1;
    g->chasePath = vector_create();
    g->currentChasePoint = nullptr;
    g->chaseData = nullptr;
    g->teamState = g->following = 0;
    g->leader = nullptr;
    g->followers = vector_create();
    g->followersHalted = 0;
    g->outOfView = 0;
    const int32_t animate[6] = {4, 0, 4, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        g->wayPointAnimate[i] = animate[i];
    // 255 means not hooked, the one value at which gamesprite_draw draws the sprite.
    g->hookIndex = 255;
    g->hookOwnerId = -1;
    g->canAttack = g->canSelect = 0;
    g->headOffsetX = g->headOffsetY = 0;
    g->collisionObject = nullptr;
    g->chaseMark = 0;
    gamesprite_set_speed(g, 45);
    // Both start at the walking speed and return to it when a forced route or a chase is cleared.
    g->forcedSpeed = g->chaseSpeed = g->speed;
    sprite_set_dir(S(g), 0);
    sprite_set_animate_dir(S(g), 0);
    g->working = 1;
    gamesprite_set_collision(g, 0);
    g->type = type;
    g->instanceId = instanceId;

    _spritemethods& m = g->base.methods;
    m.getx = sprite_getx;
    m.gety = sprite_gety;
    m.draw = gamesprite_draw;
    m.getLayerIndex = sprite_getLayerIndex;
    m.getInstanceId = gamesprite_get_instanceid;
    m.getType = gamesprite_get_type;
    m.resourceReady = [](_object* o, _wstring* name, _object* resource) {
        gamesprite_animate_ready(reinterpret_cast<_sprite*>(o), name, resource);
    };
    m.cycle = gamesprite_cycle;
    m.getQuestId = GameSprite_getIDForQuest;
    // The second draw slot uses the same function, so a hooked sprite stays hidden in both.
    m.secondDraw = gamesprite_draw;
    m.animateOk = sprite_animate_ok;
    m.setAnimateDirection = sprite_set_animate_dir;
    m.currentAnimatePlayer = sprite_get_current_animate_player;
    m.processAction = gamesprite_process_action;
    m.drawHeadIcon = gamesprite_draw_head_icon;
    m.setCanAttack = gamesprite_setCanAttack;

    // The sprite model reaches its game sprite only once game sprites
    // exist: a plain sprite has none of these fields.
    if (!SPRITE_GAME_OPS.sendCommand) {
        SPRITE_GAME_OPS.sendCommand = [](_sprite* s, int code, _object* value) {
            gamesprite_send_command(G(s), code, value);
        };
        SPRITE_GAME_OPS.animateChanged = gamesprite_animate_changed;
    }
    // Comes last, when the id and the fields are filled, so that a lookup by instance id finds a
    // finished sprite.
    if (SpriteManager* registry = SpriteManager::getInstance())
        registry->AddSprite(g);
}

void gamesprite_destroy(_gamesprite* g) {
    if (!g)
        return;
    // Must come before the drops: it walks g->followers, and the followers' uncounted leader
    // pointers would otherwise go on pointing here. The memory of the record itself is not
    // released in this function.
    detach(g);
    sprite_destroy(S(g));
    drop(g->name);
    drop(g->wayPoint);
    drop(g->forcedPoints);
    drop(g->currentForcedPoint);
    drop(g->chasePath);
    drop(g->currentChasePoint);
    drop(g->chaseData);
    drop(g->followers);
    drop(g->collisionObject);
    drop(g->vm);
}

void gamesprite_install_ops() {
    // Zeroed first, so an entry not assigned below is null. The lambdas capture nothing, which is
    // what lets them convert to plain function pointers.
    GameSpriteOps ops = {};
    ops.setPosition = [](_gamesprite* g, int x, int y) { sprite_set_position(S(g), x, y); };
    ops.direction = [](_gamesprite* g) { return sprite_get_dir(S(g)); };
    ops.setDirection = [](_gamesprite* g, int d) { sprite_set_dir(S(g), d); };
    ops.fourWay = [](_gamesprite* g) { return static_cast<int>(g->fourWay); };
    ops.speedAddOn = [](_gamesprite* g) { return static_cast<int>(g->speedAddOn); };
    ops.dead = [](_gamesprite* g) { return static_cast<int>(g->dead); };
    ops.canRemove = [](_gamesprite* g) { return static_cast<int>(sprite_can_removed(S(g))); };
    ops.detach = detach;
    ops.clearAnimates = gamesprite_clear_animates;
    ops.hasCollisionObject = [](_gamesprite* g) { return g->collisionObject ? 1 : 0; };
    gamesprite_ops_install(ops);
}

// ---------------------------------------------------------------- accessors

int gamesprite_get_type(_sprite* s) { return s ? G(s)->type : 0; }
void gamesprite_set_type(_gamesprite* g, uint8_t type) { g->type = type; }
uint8_t gamesprite_get_move(_gamesprite* g) { return g ? g->moving : 0; }
void gamesprite_set_move(_gamesprite* g, uint8_t moving) { g->moving = moving; }
void gamesprite_set_work(_gamesprite* g, uint8_t working) { g->working = working; }
int gamesprite_get_instanceid(_sprite* s) { return s ? G(s)->instanceId : -1; }
int gamesprite_get_speed(_gamesprite* g) { return g ? g->speed : 0; }
// Kept in 16 bits, so the range is -32768 to 32767. A forced route or chase under way keeps the
// speed it was started with.
void gamesprite_set_speed(_gamesprite* g, int speed) {
    if (g)
        g->speed = static_cast<int16_t>(speed);
}
int gamesprite_get_speed_addon(_gamesprite* g) { return g ? g->speedAddOn : 0; }
void gamesprite_set_speed_addon(_gamesprite* g, int addOn) {
    if (g)
        g->speedAddOn = static_cast<int16_t>(addOn);
}
int gamesprite_get_mapid(_gamesprite* g) { return g->mapId; }
void gamesprite_set_mapid(_gamesprite* g, int id) { g->mapId = id; }
int gamesprite_get_map_instance_id(_gamesprite* g) { return g->mapInstanceId; }
void gamesprite_set_map_instanceid(_gamesprite* g, int id) { g->mapInstanceId = id; }
int gamesprite_get_hookIndex(_gamesprite* g) { return g->hookIndex; }
// The narrowing turns -1 into 255, so either value unhooks the sprite.
void gamesprite_set_HookIndex(_gamesprite* g, int index) { g->hookIndex = static_cast<uint8_t>(index); }
// Stores the owner's id instead of a pointer, so no count is held on the owner and the getter
// resolves it anew at each call.
void gamesprite_set_onHookSpriteOwner(_gamesprite* g, _gamesprite* owner) {
    g->hookOwnerId = owner ? owner->instanceId : -1;
}
// The owner is returned counted, and the caller has to release it.
_gamesprite* gamesprite_get_onHookSpriteOwner(_gamesprite* g) {
    return g && g->hookOwnerId != -1 ? lookup(g->hookOwnerId) : nullptr;
}
void gamesprite_setCanAttack(_sprite* s, uint8_t flag) { G(s)->canAttack = flag; }
uint8_t gamesprite_getCanAttack(_gamesprite* g) { return g->canAttack; }
void gamesprite_setCanSelect(_gamesprite* g, uint8_t flag) { g->canSelect = flag; }
uint8_t gamesprite_getCanSelect(_gamesprite* g) { return g->canSelect; }

// Tests a screen point against the edge data of the body's current animate. It does not read the
// canSelect flag, which gamesprite_getCanSelect returns.
uint8_t gamesprite_get_canSelect(_gamesprite* g, int x, int y) {
    _GameWorld* w = world();
    Ref<_animateplayer> body(g && w ? body_layer(g) : nullptr);
    CEdgeExtension* edges = body && body->animateSet ? body->animateSet->edgeExtension : nullptr;
    // A missing sprite, world, body layer or animate set leaves edges null as well, so this one
    // test also covers the uses of w and body below.
    if (!edges)
        return 0;
    // Adding the camera turns the screen point into a world point; subtracting the sprite and
    // layer positions makes it local to the animate. With x 100, cameraX 500, sprite x 580 and
    // offsetX 5, px is 15.
    const int64_t px = static_cast<int64_t>(x) + w->cameraX - g->base.x - body->offsetX;
    const int64_t py = static_cast<int64_t>(y) + w->cameraY - g->base.y - body->offsetY;
    // The sum of four ints may leave the 32-bit range, hence the 64-bit arithmetic; a result that
    // isArea's int arguments cannot carry counts as a miss.
    if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX)
        return 0;
    return edges->isArea(static_cast<int>(px), static_cast<int>(py), body->animateIndex) ? 1 : 0;
}

void gamesprite_set_way_point_animate(_gamesprite* g, int a, int b, int c, int d, int e, int f) {
    const int32_t v[6] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i)
        g->wayPointAnimate[i] = v[i];
}

void gamesprite_set_head_string_config(_gamesprite* g, _intarr* settings) {
    sprite_set_head_string_config(S(g), settings);
}
void gamesprite_set_collision(_gamesprite* g, uint8_t collision) {
    g->collision = collision;
    // The box cached under the old setting must not outlive the change.
    drop(g->base.cachedBox);
}
uint8_t gamesprite_is_in_sky(_gamesprite* g) { return g->base.layerIndex == 5 ? 1 : 0; }
int GameSprite_getIDForQuest() { return -1; }

void gamesprite_set_name(_gamesprite* g, _wstring* name) {
    if (!g || !name)
        return;
    // Counted before the old name is dropped, so that setting the name the sprite already has does
    // not free it in between.
    object_addref(&name->head);
    drop(g->name);
    g->name = name;
}

// Returns a counted reference that the caller releases, or null.
_wstring* gamesprite_get_name(_gamesprite* g) {
    return g && g->name ? reinterpret_cast<_wstring*>(object_addref(&g->name->head)) : nullptr;
}

// A null vm is allowed and leaves the sprite without a script: gamesprite_send_command then
// returns at once. As with the name, the new reference is taken before the old one goes.
void gamesprite_set_vm(_gamesprite* g, _uivm* vm) {
    if (vm)
        object_addref(reinterpret_cast<_object*>(vm));
    drop(g->vm);
    g->vm = vm;
}

// The value found is a counted reference, which the caller releases.
_object* gamesprite_read_game_data(_gamesprite* g, _object* key) {
    return g->base.gameData ? hashtable_search(g->base.gameData, key) : nullptr;
}
void gamesprite_save_game_data(_gamesprite* g, _object* key, _object* value) {
    if (g->base.gameData)
        hashtable_insert(g->base.gameData, key, value);
}
void gamesprite_remove_game_data(_gamesprite* g, _object* key) {
    if (g->base.gameData)
        hashtable_remove(g->base.gameData, key);
}
void gamesprite_remove_all_attach_animates(_gamesprite* g) {
    if (g->base.attached)
        hashtable_clear(g->base.attached);
}
void gamesprite_clear_animates(_gamesprite* g) { sprite_clear_animates(S(g)); }

// The caller gets a new array, so later changes to the sprite's layers do not alter its length or
// slots. Without a sprite or players it is empty, not null.
_objectarr* gamesprite_vm_get_animate_list(_gamesprite* g) {
    _vector* players = g ? g->base.layerPlayers : nullptr;
    _objectarr* list = objectarr_create(players ? vector_size(players) : 0);
    if (list && players)
        vector_copyinto(players, list);
    return list;
}

// ---------------------------------------------------------------- script channel

void gamesprite_send_command(_gamesprite* g, int code, _object* data) {
    if (!g || g->instanceId == -1 || !g->vm)
        return;
    // The VM and the sprite stay alive through the script's call even when
    // it removes either.
    Ref<_object> vm(object_addref(reinterpret_cast<_object*>(g->vm)));
    Ref<_object> pinned(object_addref(O(g)));
    _uivm* v = reinterpret_cast<_uivm*>(vm.get());
    // Declared after the two references, so it is destroyed before them and the monitor is left
    // while the VM is still alive.
    MonitorGuard guard(v);
    Ref<_intarr> args(intarr_create(3));
    Ref<_wstring> function(string_create4("GameCommand"));
    if (!args || !function)
        return;
    // The script function receives three ints: a handle for the sprite, the command code and a
    // handle for the data.
    args->data[0] = uivm_makeTempObject(v, O(g));
    args->data[1] = code;
    args->data[2] = uivm_makeTempObject(v, data);
    uivm_callback(v, function.get(), args.get());
    // Slots 0 and 2 hold temporary handles, slot 1 the plain code. A zero handle needs no release,
    // and only the low 16 bits are passed on: 0x30012 releases 0x12.
    for (int i : {0, 2})
        if (args->data[i])
            uivm_heapFreeTemp(args->data[i] & 0xFFFF);
}

// Packs callback id, key and an object handle into an int array and sends that array as the data
// of one kCommandAnimateCallback command. The script thus finds the three values one level down,
// not as direct arguments.
void gamesprite_callback_by_data(_gamesprite* g, int callbackId, int key, _object* object) {
    if (!g || g->instanceId == -1 || !g->vm)
        return;
    Ref<_intarr> values(intarr_create(3));
    if (!values)
        return;
    const int handle = uivm_makeTempObject(g->vm, object);
    values->data[0] = callbackId;
    values->data[1] = key;
    values->data[2] = handle;
    // The handle is released only after this returns, so it stays valid for the whole script call.
    gamesprite_send_command(g, kCommandAnimateCallback, &values->head);
    if (handle)
        uivm_heapFreeTemp(handle & 0xFFFF);
}

void gamesprite_callback(_gamesprite* g, int callbackId, int key) { gamesprite_callback_by_data(g, callbackId, key, nullptr); }

// ---------------------------------------------------------------- actions and drawing

void gamesprite_process_action(_sprite* s, int direction, int moving, int force) {
    _gamesprite* g = G(s);
    // An unchanged state is left alone so that a repeated call does not set the animate direction
    // again; force skips this test.
    if (!force && g->moving == moving && sprite_get_dir(s) == direction)
        return;
    sprite_set_dir(s, direction);
    sprite_set_animate_dir(s, direction);
    g->moving = moving ? 1 : 0;
}

// Applies the present direction and movement again by force, because neither value has changed and
// the normal test would return before the new animate got its direction.
void gamesprite_animate_changed(_sprite* s) { gamesprite_process_action(s, sprite_get_dir(s), G(s)->moving, 1); }

// A sprite with any other hookIndex is not drawn from here, but its cycle runs on as usual.
void gamesprite_draw(_sprite* s, _graphic* g, int cameraX, int cameraY) {
    if (G(s)->hookIndex == 255)
        sprite_draw(s, g, cameraX, cameraY);
}

void gamesprite_draw_head_icon(_sprite* s, _graphic* g, int x, int y, int mirror) {
    Ref<_animateplayer> body(s && g ? body_layer(G(s)) : nullptr);
    _RukAnimateSet* set = body ? body->animateSet : nullptr;
    if (!set)
        return;
    // A set with a head extension says where its portrait lies; any other
    // is cut 22 x 22 at the game layer's head offset from animate 0.
    int animate = 0, width = 22, height = 22, headX = G(s)->headOffsetX, headY = G(s)->headOffsetY;
    if (CHeadExtension* head = set->headExtension) {
        animate = head->animate;
        width = head->iconWidth;
        height = head->iconHeight;
        headX = head->headX;
        headY = head->headY;
    }
    // The length is that of the portrait's own animate, which may differ from the one the body is
    // playing.
    const int length = RukAnimateSet_getAnimateLength(set, animate);
    const int frame = SPRITE_SERVICES.frameCounter ? SPRITE_SERVICES.frameCounter() : 0;
    // The double modulo keeps the tick within 0 to length - 1 even for a negative counter: with
    // length 8 and frame -3 it gives -3, then 5, then 5. An empty animate uses tick 0 and avoids a
    // division by zero.
    const int tick = length > 0 ? (frame % length + length) % length : 0;
    // The clip is saved here and put back at the end, since the portrait narrows it to its own
    // rectangle.
    const int cx = graphic_get_clip_x(g), cy = graphic_get_clip_y(g);
    const int cw = graphic_get_clip_width(g), ch = graphic_get_clip_height(g);
    graphic_set_clip(g, x, y, width, height);
    RukAnimateSet_setHookPainter(set, body->equipments);
    RukAnimateSet_setMirror(set, static_cast<uint8_t>(mirror));
    // Subtracting the head position brings that point of the animate to the clip's top left
    // corner: with x 10 and headX -15 the animate is drawn at 25.
    RukAnimateSet_drawAnimateFrame(set, g, animate, tick, static_cast<float>(x - headX), static_cast<float>(y - headY));
    // The set belongs to the body layer too, so its mirror state goes back to what that layer
    // uses.
    RukAnimateSet_setMirror(set, body->mirror);
    graphic_set_clip(g, cx, cy, cw, ch);
}

// Leaves the box untouched when it has fewer than four entries. The width is 8 unless the caller
// asks for that of the animate box, and 8 again when there is no such box.
void gamesprite_get_collision_box(_gamesprite* g, _intarr* box, uint8_t useBoxWidth) {
    if (!box || box->length < 4)
        return;
    int w = 8;
    if (useBoxWidth) {
        Ref<_intarr> world(sprite_get_animate_box(S(g)));
        w = world ? world->data[2] : 8;
    }
    // Centred on the sprite's x and reaching 4 pixels up from its y: a sprite at (100, 200) with
    // width 8 gives (96, 196, 8, 4).
    box->data[0] = g->base.x - w / 2;
    box->data[1] = g->base.y - 4;
    box->data[2] = w;
    box->data[3] = 4;
}

void gamesprite_animate_ready(_sprite* s, _wstring* name, _object* resource) { sprite_animate_ready(s, name, resource); }

// ---------------------------------------------------------------- movement

void gamesprite_calculate_step(_gamesprite* g) { g->step = spritemove_calculate_step(g->speed, g->speedAddOn, &g->stepRemainder); }

// Shifts the position directly, axis 0 for x and axis 1 for y, without passing the world or the
// collision flag as the gamesprite_handle_move functions do.
void gamesprite_do_move(_gamesprite* g, int direction, int distance) {
    g->base.x += tools_calulate_step_with_move_matrix(0, direction, distance);
    g->base.y += tools_calulate_step_with_move_matrix(1, direction, distance);
}

// Uses the step left by gamesprite_calculate_step, so that has to run first in the tick. The
// position is changed through the two pointers, which is why a colliding sprite's cached box is
// dropped beforehand.
void gamesprite_handle_move(_gamesprite* g) {
    if (g->collision)
        drop(g->base.cachedBox);
    spritemove_handle_move(world(), &g->base.x, &g->base.y, sprite_get_dir(S(g)), g->step, g->collision != 0);
}

// Takes the direction from the caller and leaves the sprite's own direction as it is.
void gamesprite_handle_move1(_gamesprite* g, int direction) {
    if (g->collision)
        drop(g->base.cachedBox);
    spritemove_handle_move1(world(), &g->base.x, &g->base.y, direction, g->step, g->collision != 0);
}

void gamesprite_add_way_point(_gamesprite* g, int x, int y, uint8_t extrapolate, int angle, int serverTime, int speed,
                              int packedEnd) {
    _sprite* role = WORLD_SERVICES.role ? WORLD_SERVICES.role() : nullptr;
    // Only a sprite on the same map as the role walks to the point. Without a world or a role, or
    // on another map, it is placed there at once and the timing arguments go unused.
    if (world() && role && G(role)->mapId == g->mapId)
        waypointinfo_add_way_point2(g->wayPoint, x, y, extrapolate, angle, serverTime, speed, 1, packedEnd);
    else
        sprite_set_position(S(g), x, y);
}

// ---------------------------------------------------------------- forced way points

void vm_gamesprite_set_force_way_point(_gamesprite* g, uint8_t appendTarget, int speed, int x, int y, _intarr* points) {
    if (!g)
        return;
    // A new route replaces the old one. currentForcedPoint is kept, and as the new points are new
    // objects it cannot match any of them.
    vector_removeall(g->forcedPoints);
    auto add = [g](int px, int py) {
        Ref<_intarr> p(intarr_create(2));
        if (!p)
            return;
        p->data[0] = px;
        p->data[1] = py;
        vector_add(g->forcedPoints, &p->head);
    };
    // The numbers are read in pairs and a last odd one is ignored: {10, 20, 30} gives the single
    // point (10, 20).
    for (int i = 0; points && i + 1 < points->length; i += 2)
        add(points->data[i], points->data[i + 1]);
    if (appendTarget)
        add(x, y);
    // Set even when no point was added; the next tick then finds the list empty and clears the
    // flag again.
    g->forced = 1;
    g->forcedSpeed = speed;
}

void gamesprite_clear_force_way_point(_gamesprite* g) {
    vector_removeall(g->forcedPoints);
    drop(g->currentForcedPoint);
    g->forced = 0;
    g->forcedSpeed = g->speed;
}

// Ends the route by jumping to its last point instead of stopping midway. With no points left the
// sprite stays where it is.
void vm_gamesprite_clear_force_way_point(_gamesprite* g) {
    if (!g)
        return;
    const int n = vector_size(g->forcedPoints);
    if (n > 0) {
        auto* last = reinterpret_cast<_intarr*>(vector_get_noref(g->forcedPoints, n - 1));
        sprite_set_position(S(g), last->data[0], last->data[1]);
    }
    gamesprite_clear_force_way_point(g);
}

void gamesprite_process_force_way_point(_gamesprite* g) {
    while (vector_size(g->forcedPoints) > 0) {
        auto* first = reinterpret_cast<_intarr*>(vector_get_noref(g->forcedPoints, 0));
        // A point counts as reached only on an exact match of both coordinates. The loop goes on,
        // so several points at the same place are passed in one tick.
        if (g->base.x == first->data[0] && g->base.y == first->data[1]) {
            vector_remove(g->forcedPoints, 0);
            continue;
        }
        // Points are compared by identity, so each is handed over once and not on every tick. The
        // counted reference in currentForcedPoint keeps that comparison sound, since the address
        // of a held point cannot be reused by another.
        if (first != g->currentForcedPoint) {
            hand_way_point(g, first->data[0], first->data[1], g->forcedSpeed);
            drop(g->currentForcedPoint);
            g->currentForcedPoint = reinterpret_cast<_intarr*>(object_addref(&first->head));
        }
        break;
    }
    // Reaching the last point ends the route in the same tick, so a waiting chase can resume on
    // the next.
    if (vector_size(g->forcedPoints) == 0)
        gamesprite_clear_force_way_point(g);
}

// ---------------------------------------------------------------- chase

namespace {

// Chase points are stored as 16-bit pairs; gamesprite_process_chase casts them back to _shortarr.
void add_chase_point(_gamesprite* g, int x, int y) {
    Ref<_shortarr> p(shortarr_create(2));
    if (!p)
        return;
    p->data[0] = static_cast<int16_t>(x);
    p->data[1] = static_cast<int16_t>(y);
    vector_add(g->chasePath, &p->head);
}

}  // namespace

int gamesprite_start_chase(_gamesprite* g, int startX, int startY, int targetX, int targetY, int range,
                           int chaseSpeed, int targetId, _object* data, uint8_t follow) {
    // Clears the old chase along with chaseData, so a caller that passes the sprite's own data
    // must hold a reference to it.
    gamesprite_clear_chase(g);
    _GameWorld* w = world();
    _GameView* view = w ? w->view : nullptr;
    // The cell sizes are divisors below, so both must be positive before any search.
    if (!view || !view->mapData || view->mapData->cellWidth <= 0 || view->mapData->cellHeight <= 0)
        return 0;
    const int cw = view->mapData->cellWidth, ch = view->mapData->cellHeight;
    Ref<_objectarr> path(GameView_searchPathAStar(view, startX / cw, startY / ch, targetX / cw, targetY / ch,
                                                  g->skyWalker ? 4 : 2));
    // A follow chase without a path is cleared on the next tick.
    if (follow) {
        // chaseTarget is still -1 from the clearing above, which is how gamesprite_process_chase
        // recognises this case and ends it without a command.
        g->chasing = 1;
        g->followTarget = 1;
    }
    if (!path)
        return 0;
    g->chasing = 1;
    g->chaseRange = range;
    g->chaseSpeed = chaseSpeed;
    g->chaseTarget = targetId;
    drop(g->currentChasePoint);
    drop(g->chaseData);
    g->chaseData = data ? object_addref(data) : nullptr;
    // The exact start replaces the path's first cell. A sprite already standing there drops this
    // point on its first tick instead of walking back to a cell centre.
    add_chase_point(g, startX, startY);
    // Only the inner cells are taken, each turned into the pixel at its centre: cell 3 with width
    // 20 becomes 3 * 20 + 10 = 70. The first and last give way to the exact start and target.
    for (int i = 1; i + 1 < path->length; ++i) {
        auto* cell = reinterpret_cast<_shortarr*>(path->data[i]);
        add_chase_point(g, static_cast<int16_t>(cell->data[0] * cw + cw / 2),
                        static_cast<int16_t>(cell->data[1] * ch + ch / 2));
    }
    add_chase_point(g, targetX, targetY);
    return 1;
}

// Stops the chase silently: the end command is sent only by gamesprite_process_chase. The way
// point is finished too, or the sprite would walk on to the last point handed over.
void gamesprite_clear_chase(_gamesprite* g) {
    g->chasing = 0;
    g->followTarget = 0;
    g->chaseRange = 0;
    g->chaseTarget = -1;
    g->chaseSpeed = g->speed;
    g->chaseMark = 0;
    vector_removeall(g->chasePath);
    drop(g->currentChasePoint);
    drop(g->chaseData);
    waypointinfo_finish_way_point(g->wayPoint, g->dead ? 0 : 1);
}

void gamesprite_process_chase(_gamesprite* g) {
    while (vector_size(g->chasePath) > 0) {
        const int n = vector_size(g->chasePath);
        auto* last = reinterpret_cast<_shortarr*>(vector_get_noref(g->chasePath, n - 1));
        int gx = last->data[0], gy = last->data[1];
        // The range is measured to where the target sprite is now. If it is not found, or the
        // chase has a fixed goal, the last path point serves instead.
        if (g->chaseTarget != -1) {
            Ref<_object> target(reinterpret_cast<_object*>(lookup(g->chaseTarget)));
            if (target) {
                gx = reinterpret_cast<_sprite*>(target.get())->x;
                gy = reinterpret_cast<_sprite*>(target.get())->y;
            }
        }
        // A range of 0 or less means the path is walked to its end. Otherwise the walk goes on
        // only while the distance is greater than the range, so at range 50 a distance of exactly
        // 50 has arrived.
        if (g->chaseRange <= 0 || MathUtils::distance(g->base.x, g->base.y, gx, gy) > g->chaseRange) {
            auto* first = reinterpret_cast<_shortarr*>(vector_get_noref(g->chasePath, 0));
            if (g->base.x == first->data[0] && g->base.y == first->data[1]) {
                vector_remove(g->chasePath, 0);
                continue;
            }
            // As with forced points, identity decides whether the front point is new, so it is
            // handed over once.
            if (first != g->currentChasePoint) {
                drop(g->currentChasePoint);
                g->currentChasePoint = reinterpret_cast<_shortarr*>(object_addref(&first->head));
                hand_way_point(g, first->data[0], first->data[1], g->chaseSpeed);
            }
            return;
        }
        // Within range: the rest of the path is thrown away, which also ends the loop and leads on
        // to the checks below.
        waypointinfo_finish_way_point(g->wayPoint, 1);
        vector_removeall(g->chasePath);
    }
    if (g->followTarget) {
        // Without a target id there is nothing to keep up with, so following ends here and no end
        // command is sent.
        if (g->chaseTarget == -1) {
            gamesprite_clear_chase(g);
            return;
        }
        Ref<_object> target(reinterpret_cast<_object*>(lookup(g->chaseTarget)));
        if (!target) {
            gamesprite_clear_chase(g);
            return;
        }
        _sprite* t = reinterpret_cast<_sprite*>(target.get());
        if (MathUtils::distance(g->base.x, g->base.y, t->x, t->y) > g->chaseRange) {
            // gamesprite_start_chase clears chaseData before it stores the data again, so this
            // reference keeps the object alive in between. The range, speed and target id are
            // passed by value and survive the clearing.
            Ref<_object> data(g->chaseData ? object_addref(g->chaseData) : nullptr);
            gamesprite_start_chase(g, g->base.x, g->base.y, t->x, t->y, g->chaseRange, g->chaseSpeed, g->chaseTarget,
                                   data.get(), 1);
        }
        // Still within range: the chase stays active, and the distance is checked again each tick
        // until the target moves off.
        return;
    }
    Ref<_object> data(g->chaseData ? object_addref(g->chaseData) : nullptr);
    // Cleared before the command goes out, so a new chase started by the script in its answer is
    // not wiped afterwards. The reference taken above keeps the data alive, and a chase without
    // data ends without a command.
    gamesprite_clear_chase(g);
    if (data)
        gamesprite_send_command(g, kCommandChaseEnded, data.get());
}

int vm_gamesprite_start_chase_sprite(_gamesprite* g, int range, int speed, _gamesprite* target, _object* data,
                                     uint8_t follow) {
    if (!g)
        return 0;
    // Runs before the other checks, so a call without a target still stops the chase under way.
    gamesprite_clear_chase(g);
    _GameWorld* w = world();
    if (!w || !w->view || !target)
        return 0;
    // A negative speed asks for the sprite's own; 0 is taken as given.
    if (speed < 0)
        speed = g->speed;
    return gamesprite_start_chase(g, g->base.x, g->base.y, target->base.x, target->base.y, range, speed,
                                  target->instanceId, data, follow);
}

int vm_gamesprite_start_chase_position(_gamesprite* g, int range, int x, int y, int speed, _object* data,
                                       uint8_t follow) {
    if (!g)
        return 0;
    gamesprite_clear_chase(g);
    _GameWorld* w = world();
    if (!w || !w->view)
        return 0;
    if (speed < 0)
        speed = g->speed;
    // The id -1 marks a fixed goal, so the range is measured to the last path point.
    return gamesprite_start_chase(g, g->base.x, g->base.y, x, y, range, speed, -1, data, follow);
}

// ---------------------------------------------------------------- followers

int gamesprite_add_follower(_gamesprite* leader, _gamesprite* follower) {
    // Refused are a sprite following itself, a full list, the leader's own leader, which would
    // make two sprites follow each other, and one already in the list.
    if (!leader || !follower || follower == leader || vector_size(leader->followers) > kGameSpriteMaxFollowers - 1 ||
        follower == leader->leader || vector_contain(leader->followers, O(follower)))
        return 0;
    // A follower has one leader at a time, so it leaves the old list before it joins the new one.
    if (follower->leader)
        gamesprite_remove_follower(follower->leader, follower);
    if (!vector_add(leader->followers, O(follower)))
        return 0;
    // The list counts the follower, but this pointer back is not counted, which avoids a cycle of
    // references. It has to be nulled whenever the two part.
    follower->leader = leader;
    return 1;
}

void gamesprite_remove_follower(_gamesprite* leader, _gamesprite* follower) {
    if (!leader || !follower)
        return;
    // Done before the removal, as the list may hold the last reference to the follower. A pointer
    // to some other leader is left alone.
    if (follower->leader == leader)
        follower->leader = nullptr;
    vector_remove_element(leader->followers, O(follower));
}

void gamesprite_remove_all_followers(_gamesprite* leader) {
    if (!leader || !leader->followers)
        return;
    // The back pointers are cleared while the list still keeps the followers alive; only then is
    // it emptied.
    for (int i = 0; i < vector_size(leader->followers); ++i) {
        auto* f = reinterpret_cast<_gamesprite*>(vector_get_noref(leader->followers, i));
        if (f->leader == leader)
            f->leader = nullptr;
    }
    vector_removeall(leader->followers);
}

void gamesprite_set_followers_position(_gamesprite* leader) {
    const int n = vector_size(leader->followers);
    const int dir = sprite_get_dir(S(leader));
    // The target lies 20 pixels from the leader on each axis. With exactly two followers one axis
    // shrinks to 10, x for directions 0 and 3, y for 1 and 2.
    int sx = 20, sy = 20;
    if (n == 2 && (dir == 1 || dir == 2))
        sy = 10;
    else if (n == 2 && (dir == 0 || dir == 3))
        sx = 10;
    static const int kFx[4] = {-1, -1, 1, 1}, kFy[4] = {-1, 1, -1, 1};
    // The signs come from the direction, masked to 0 to 3 to stay inside the tables. A leader at
    // (100, 100) with direction 0 and two followers gives (90, 80); the followers all share this
    // one target.
    const int tx = leader->base.x + sx * kFx[dir & 3];
    const int ty = leader->base.y + sy * kFy[dir & 3];
    _GameWorld* w = world();
    const bool mapShown = w && w->view && w->view->mapData;
    for (int i = 0; i < n; ++i) {
        auto* f = reinterpret_cast<_gamesprite*>(vector_get_noref(leader->followers, i));
        if (f->mapId != leader->mapId)
            continue;
        // Positions are compared in steps of 5 pixels, so x 102 and 104 match but 105 does not.
        // One follower this close lifts the halt and ends the pass, leaving those after it without
        // a new target this tick.
        if (f->base.x / 5 == leader->base.x / 5 && f->base.y / 5 == leader->base.y / 5) {
            leader->followersHalted = 0;
            return;
        }
        if (mapShown && !leader->followersHalted)
            gamesprite_set_follow_position(f, tx, ty);
    }
}

// Adds no way point when the follower already stands there. It walks at its own speed, not the
// leader's.
void gamesprite_set_follow_position(_gamesprite* f, int x, int y) {
    if (f && (f->base.x != x || f->base.y != y))
        hand_way_point(f, x, y, f->speed);
}

// ---------------------------------------------------------------- the tick

void gamesprite_cycle_common(_gamesprite* g) {
    // Forced points come before a chase, which waits untouched until they are used up. Both run
    // even when working is 0; that flag holds back only the walking below.
    if (g->forced)
        gamesprite_process_force_way_point(g);
    else if (g->chasing)
        gamesprite_process_chase(g);
    if (!g->working)
        return;
    // Read after the steps above, because they may have just handed over or finished a way point.
    const bool walking = g->wayPoint && g->wayPoint->active;
    // Free walking along the sprite's direction happens only without an active way point, so the
    // two never move it in the same tick.
    if (g->moving && !walking) {
        gamesprite_calculate_step(g);
        gamesprite_handle_move(g);
        return;
    }
    if (!walking)
        return;
    // The step is refreshed here only for type 0; other types walk their way points without this
    // call.
    if (g->type == 0)
        gamesprite_calculate_step(g);
    waypointinfo_process_way_point(g->wayPoint);
}

void gamesprite_cycle(_sprite* s) {
    if (!s)
        return;
    _gamesprite* g = G(s);
    // The sprite moves first, so the plain cycle and the followers' target both work from this
    // tick's position.
    gamesprite_cycle_common(g);
    sprite_cycle(s);
    if (g->moving)
        gamesprite_set_followers_position(g);
}
