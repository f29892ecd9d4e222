// The sprite system calls' adapters.
#include "kavro/sprite/spritescript.h"

#include "image/tools.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/flyingstring.h"
#include "kavro/sprite/spritemanager.h"
#include "lib/hashtable.h"
#include "lib/ref.h"

// ---------------------------------------------------------------- game sprites

int vm_gamesprite_get_hp(_gamesprite* g) { return g->hp; }
int vm_gamesprite_get_hp_max(_gamesprite* g) { return g->hpMax; }
int vm_gamesprite_get_mp(_gamesprite* g) { return g->mp; }
int vm_gamesprite_get_mp_max(_gamesprite* g) { return g->mpMax; }
// Takes a null sprite and answers 0 for it, unlike the hp and mp getters above, which need a valid
// one.
int vm_gamesprite_get_level(_gamesprite* g) { return g ? g->level : 0; }
void vm_gamesprite_set_level(_gamesprite* g, int level) { g->level = level; }
void vm_gamesprite_set_following(_gamesprite* g, uint8_t flag) { g->following = flag; }
uint8_t vm_gamesprite_get_following(_gamesprite* g) { return g->following; }
void vm_gamesprite_set_team_state(_gamesprite* g, uint8_t flag) { g->teamState = flag; }
uint8_t vm_gamesprite_is_team_state(_gamesprite* g) { return g->teamState; }
uint8_t vm_gamesprite_is_out_view(_gamesprite* g) { return g->outOfView; }
void vm_gamesprite_set_waypoint_animate(_gamesprite* g, int a, int b, int c, int d, int e, int f) {
    gamesprite_set_way_point_animate(g, a, b, c, d, e, f);
}
int vm_gamesprite_get_speed(_gamesprite* g) { return gamesprite_get_speed(g); }
void vm_gamesprite_set_speed(_gamesprite* g, int speed) { gamesprite_set_speed(g, speed); }
int vm_gamesprite_get_speed_addon(_gamesprite* g) { return gamesprite_get_speed_addon(g); }
void vm_gamesprite_set_speed_addon(_gamesprite* g, int percent) { gamesprite_set_speed_addon(g, percent); }
int vm_gamesprite_get_map_id(_gamesprite* g) { return g->mapId; }
int vm_gamesprite_get_map_instance_id(_gamesprite* g) { return g->mapInstanceId; }
uint8_t vm_gamesprite_get_move(_gamesprite* g) { return gamesprite_get_move(g); }
void vm_gamesprite_set_collision(_gamesprite* g, uint8_t flag) { gamesprite_set_collision(g, flag); }
// Writes both fields so that they stay opposites: flag 5 stores dead 1 and working 0, flag 0
// stores dead 0 and working 1. Changing one without the other would leave a sprite both dead and
// at work, or neither.
void vm_gamesprite_set_die(_gamesprite* g, uint8_t flag) {
    g->dead = flag ? 1 : 0;
    g->working = flag ? 0 : 1;
}
void vm_gamesprite_request_animates(_gamesprite* g, _wstring* key, _wstring* resourceName) {
    sprite_request_animate(&g->base, key, resourceName);
}
void vm_gamesprite_set_name(_gamesprite* g, _wstring* name) { gamesprite_set_name(g, name); }
_wstring* vm_gamesprite_get_name(_gamesprite* g) { return gamesprite_get_name(g); }
int vm_gamesprite_get_instanceid(_gamesprite* g) { return g->instanceId; }
// The low eight bits are read as a signed number, so a stored 255 answers -1 and the result lies
// between -128 and 127.
int vm_gamesprite_get_type(_gamesprite* g) { return static_cast<int8_t>(g->type); }
void vm_gamesprite_send_command(_gamesprite* g, int code, _object* data) { gamesprite_send_command(g, code, data); }

// Turns g towards another registered sprite. The direction is worked out from g's position to the
// target's; nothing changes when the registry is absent, the id is unknown or g already has that
// direction.
void vm_gamesprite_adjust_animate_dir(_gamesprite* g, int targetId, uint8_t notify, uint8_t fourWay) {
    SpriteManager* registry = SpriteManager::getInstance();
    // GetSprite answers a new reference, which the Ref takes over, so each return below releases
    // it. A missing registry ends up as the same null target as an unknown id.
    Ref<_object> target(registry ? reinterpret_cast<_object*>(registry->GetSprite(targetId)) : nullptr);
    if (!target)
        return;
    // The cast relies on the _sprite part standing at the start of a _gamesprite. The target is
    // only read for its position.
    _sprite* t = reinterpret_cast<_sprite*>(target.get());
    const int direction = tools_calulate_dir(g->base.x, g->base.y, t->x, t->y, fourWay ? 1 : 0);
    // The comparison is with the sprite's own direction, not its animation direction. When the two
    // differ and the first already matches, the animation is left as it is and no notification
    // goes out.
    if (direction == sprite_get_dir(&g->base))
        return;
    // A moving sprite keeps the direction it travels in and only its animation turns. Its own
    // direction then still differs, so a repeated call runs the steps below again, notification
    // included.
    if (!g->moving)
        sprite_set_dir(&g->base, direction);
    // The method slot is optional: without it the animation direction is skipped, but the
    // notification below still happens.
    if (g->base.methods.setAnimateDirection)
        g->base.methods.setAnimateDirection(&g->base, direction);
    // Comes last so that both directions are already updated when the change is announced.
    if (notify)
        gamesprite_animate_changed(&g->base);
}

// The link to the leader is weak, so a reference is added before the leader is handed out; the
// caller must release it. A null sprite or one without a leader gives null.
_gamesprite* vm_gamesprite_get_follow_owner(_gamesprite* g) {
    return g && g->leader ? reinterpret_cast<_gamesprite*>(object_addref(&g->leader->base.head)) : nullptr;
}
void vm_gamesprite_clear_chase(_gamesprite* g) { gamesprite_clear_chase(g); }
void vm_gamesprite_set_can_attack(_gamesprite*, uint8_t) {}

// ---------------------------------------------------------------- sprites

void vm_sprite_set_pos(_sprite* s, int x, int y) { sprite_set_position(s, x, y); }
// The array is a snapshot with x at index 0 and y at index 1: changing it does not move the
// sprite. Null comes back for a null sprite or when the array can't be created.
_intarr* vm_sprite_get_pos(_sprite* s) {
    if (!s)
        return nullptr;
    _intarr* p = intarr_create(2);
    if (p) {
        p->data[0] = s->x;
        p->data[1] = s->y;
    }
    return p;
}
int vm_sprite_get_dir(_sprite* s) { return static_cast<int8_t>(s->direction); }
int vm_sprite_get_animate_dir(_sprite* s) { return s->animateDirection; }
// Changes the sprite's direction and its animation direction together. A negative value gets no
// special treatment here, unlike in vm_sprite_set_animate_dir.
void vm_sprite_set_dir(_sprite* s, int direction) {
    sprite_set_dir(s, direction);
    if (s->methods.setAnimateDirection)
        s->methods.setAnimateDirection(s, direction);
}
void vm_sprite_set_animate_dir(_sprite* s, int direction) {
    // A negative value means "face where the sprite faces": with a sprite direction of 2, passing
    // -1 hands 2 to the animation. The sprite's own direction is not changed.
    if (direction < 0)
        direction = sprite_get_dir(s);
    if (s->methods.setAnimateDirection)
        s->methods.setAnimateDirection(s, direction);
}
int vm_sprite_get_animate_sub_dir(_sprite* s) { return sprite_get_animate_sub_dir(s); }
void vm_sprite_set_animate_sub_dir(_sprite* s, int value) { sprite_set_animate_sub_dir(s, value); }
void vm_sprite_set_show(_sprite* s, uint8_t shown) { sprite_set_show(s, shown); }
_animateplayer* vm_sprite_get_animate_player(_sprite* s, _wstring* layerName) {
    return sprite_get_animate_player(s, layerName);
}
uint8_t vm_sprite_has_animate(_sprite* s, _wstring* layerName) { return sprite_has_animate(s, layerName); }
// Stops at the first layer that fails. With two names of which only the first has an animation,
// the loop answers 0 at i = 1. A null or empty array has nothing to fail and answers 1.
uint8_t vm_sprite_test_animate_ok(_sprite* s, _objectarr* layerNames) {
    for (int i = 0; layerNames && i < layerNames->length; ++i) {
        _object* name = layerNames->data[i];
        // The array can hold objects of other types, so the tag is tested before the cast; an
        // entry that isn't a string fails the whole test.
        if (!object_has_tag(name, TAG_WSTRING) || !sprite_has_animate(s, reinterpret_cast<_wstring*>(name)))
            return 0;
    }
    return 1;
}
void vm_sprite_set_animate_show(_sprite* s, _wstring* layerName, uint8_t shown) {
    if (shown)
        sprite_show_animate(s, layerName);
    else
        sprite_hide_animate(s, layerName);
}
void vm_sprite_remove_animate(_sprite* s, _wstring* layerName) { sprite_remove_animate(s, layerName); }
void vm_sprite_set_animate_index(_sprite* s, _wstring* layerName, int index, int playType, int callbackId) {
    // The sprite itself goes along after the callback id, so the script supplies only the id.
    sprite_set_animate_index(s, layerName, index, playType, callbackId, s, 0);
}
void vm_sprite_set_animate_layer(_sprite* s, _wstring* layerName, int value) {
    sprite_set_animate_layer(s, layerName, value);
}
void vm_sprite_regroup_animate(_sprite* s) { sprite_regroup_animate(s); }
uint8_t vm_sprite_has_equip(_sprite* s, _wstring* equipKey) { return sprite_has_equip(s, equipKey); }
// The anchor, order and shown flag are set before the player is attached, so the sprite never
// holds it half configured. The answered key is what vm_sprite_stop_animate takes.
int vm_sprite_play_animate(_sprite* s, _animateplayer* player, int anchor, int order) {
    animateplayer_set_anchor(player, anchor);
    animateplayer_set_order(player, order);
    animateplayer_set_shown(player, 1);
    sprite_attach_animate(s, player);
    return animateplayer_get_key(player);
}
void vm_sprite_stop_animate(_sprite* s, int key) {
    // The attached table is keyed by _integer objects, so the number is boxed for the lookup and
    // the box is released on return. Without a box or a table nothing is removed.
    Ref<_integer> k(integer_create(key));
    if (k && s->attached)
        hashtable_remove(s->attached, &k->head);
}
_intarr* vm_sprite_get_animate_box(_sprite* s) { return sprite_get_animate_box(s); }
void vm_sprite_set_head_string_show(_sprite* s, uint8_t shown) { sprite_set_head_string_show(s, shown); }
void vm_sprite_clear_head_string(_sprite* s) { sprite_clear_head_string(s); }
void vm_sprite_add_head_string(_sprite* s, _wstring* text, int colour, _imageset* rightImages, _intarr* rightFrames) {
    // Frames are meaningless without their image set, so they are dropped when rightImages is
    // null.
    sprite_add_head_string(s, text, colour, rightImages, rightImages ? rightFrames : nullptr);
}
void vm_sprite_set_head_string_config(_sprite* s, int mode, int gap, int style, int dx, int dy, int drawMode) {
    Ref<_intarr> settings(intarr_create(6));
    if (!settings)
        return;
    // The order is the layout of the settings array: mode at index 0, then gap, style, dx, dy and
    // drawMode at index 5. If the array can't be created, the earlier settings stay.
    const int v[6] = {mode, gap, style, dx, dy, drawMode};
    for (int i = 0; i < 6; ++i)
        settings->data[i] = v[i];
    sprite_set_head_string_config(s, settings.get());
}
void vm_sprite_set_timeTick(_sprite* s, _wstring* text, int colour, int endTime, int dx, int dy, _imageset* image,
                            int frame) {
    sprite_set_timeTick(s, text, colour, endTime, dx, dy, image, frame);
}
void vm_sprite_addUpgradeTip(_sprite* s, _imageset* image, int frame, int dx, int dy) {
    sprite_addUpgradeTip(s, image, frame, dx, dy);
}
void vm_sprite_add_vibar(_sprite* s, int duration, int amplitude) {
    // The direction isn't a script argument: it is the sprite's own direction at the moment of the
    // call.
    sprite_add_vibar(s, sprite_get_dir(s), duration, amplitude);
}
void vm_sprite_add_fly_string(_sprite* s, int kind, _wstring* text, int number, int colour, int rise, int duration,
                              int drawMode, int delay) {
    if (s)
        sprite_add_flying_string1(s, kind, text, number, colour, rise, duration, drawMode, delay);
}
void vm_sprite_add_across_fly_string(_sprite* s, int kind, _wstring* text, int number, int colour, int xFactor,
                                     int phase1Ticks, int risePerTick, int phase2Ticks, int phase3Ticks,
                                     int phase3RisePerTick, int drawMode, int delay, int callbackId) {
    // With a null sprite the call is dropped whole, so the callback id is not passed on either.
    if (s)
        sprite_add_flying_string2(s, kind, text, number, colour, xFactor, phase1Ticks, risePerTick, phase2Ticks,
                                  phase3Ticks, phase3RisePerTick, drawMode, delay, callbackId);
}
