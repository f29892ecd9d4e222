// The adapters between the sprite system calls and the sprite model: each
// forwards to one game-sprite or sprite operation, adding a default or a
// null test. The system-call handlers check handles and types first; an
// adapter that answers an object answers a new reference. Loop thread only.
#pragma once

#include <cstdint>

#include "kavro/sprite/gamesprite.h"

// ---------------------------------------------------------------- game sprites
int vm_gamesprite_get_hp(_gamesprite* g);
int vm_gamesprite_get_hp_max(_gamesprite* g);
int vm_gamesprite_get_mp(_gamesprite* g);
int vm_gamesprite_get_mp_max(_gamesprite* g);
// Null is accepted here and reads as level 0.
int vm_gamesprite_get_level(_gamesprite* g);
void vm_gamesprite_set_level(_gamesprite* g, int level);
void vm_gamesprite_set_following(_gamesprite* g, uint8_t flag);
uint8_t vm_gamesprite_get_following(_gamesprite* g);
void vm_gamesprite_set_team_state(_gamesprite* g, uint8_t flag);
uint8_t vm_gamesprite_is_team_state(_gamesprite* g);
uint8_t vm_gamesprite_is_out_view(_gamesprite* g);
void vm_gamesprite_set_waypoint_animate(_gamesprite* g, int a, int b, int c, int d, int e, int f);
int vm_gamesprite_get_speed(_gamesprite* g);
void vm_gamesprite_set_speed(_gamesprite* g, int speed);
int vm_gamesprite_get_speed_addon(_gamesprite* g);
void vm_gamesprite_set_speed_addon(_gamesprite* g, int percent);
int vm_gamesprite_get_map_id(_gamesprite* g);
int vm_gamesprite_get_map_instance_id(_gamesprite* g);
uint8_t vm_gamesprite_get_move(_gamesprite* g);
void vm_gamesprite_set_collision(_gamesprite* g, uint8_t flag);
// Any nonzero flag marks the sprite dead and not working; 0 reverses both, so the same call also
// revives.
void vm_gamesprite_set_die(_gamesprite* g, uint8_t flag);
void vm_gamesprite_request_animates(_gamesprite* g, _wstring* key, _wstring* resourceName);
void vm_gamesprite_set_name(_gamesprite* g, _wstring* name);
_wstring* vm_gamesprite_get_name(_gamesprite* g);
int vm_gamesprite_get_instanceid(_gamesprite* g);
// The answer is a signed byte value, so types of 128 and above come out negative.
int vm_gamesprite_get_type(_gamesprite* g);
void vm_gamesprite_send_command(_gamesprite* g, int code, _object* data);
// targetId is an instance id looked up in the sprite registry. A nonzero notify announces the turn
// only if the direction differed; a nonzero fourWay selects the other mode of the direction
// calculation. While g is moving, only its animation turns.
void vm_gamesprite_adjust_animate_dir(_gamesprite* g, int targetId, uint8_t notify, uint8_t fourWay);
// Null when the sprite follows nobody; otherwise the leader stays alive at least until the caller
// releases the answer.
_gamesprite* vm_gamesprite_get_follow_owner(_gamesprite* g);
void vm_gamesprite_clear_chase(_gamesprite* g);
void vm_gamesprite_set_can_attack(_gamesprite* g, uint8_t flag);

// ---------------------------------------------------------------- sprites
void vm_sprite_set_pos(_sprite* s, int x, int y);
// Two elements, x then y, copied at the time of the call; null for a null sprite.
_intarr* vm_sprite_get_pos(_sprite* s);
int vm_sprite_get_dir(_sprite* s);
int vm_sprite_get_animate_dir(_sprite* s);
// Sets the animation direction as well; use vm_sprite_set_animate_dir to turn the animation alone.
void vm_sprite_set_dir(_sprite* s, int direction);
// A negative direction brings the animation back in line with the sprite's own direction.
void vm_sprite_set_animate_dir(_sprite* s, int direction);
int vm_sprite_get_animate_sub_dir(_sprite* s);
void vm_sprite_set_animate_sub_dir(_sprite* s, int value);
void vm_sprite_set_show(_sprite* s, uint8_t shown);
_animateplayer* vm_sprite_get_animate_player(_sprite* s, _wstring* layerName);
uint8_t vm_sprite_has_animate(_sprite* s, _wstring* layerName);
// Answers 1 only if each entry is a string naming a layer that has an animation. An empty or null
// array also answers 1, so a caller that needs at least one layer must test for that itself.
uint8_t vm_sprite_test_animate_ok(_sprite* s, _objectarr* layerNames);
void vm_sprite_set_animate_show(_sprite* s, _wstring* layerName, uint8_t shown);
void vm_sprite_remove_animate(_sprite* s, _wstring* layerName);
void vm_sprite_set_animate_index(_sprite* s, _wstring* layerName, int index, int playType, int callbackId);
void vm_sprite_set_animate_layer(_sprite* s, _wstring* layerName, int value);
void vm_sprite_regroup_animate(_sprite* s);
uint8_t vm_sprite_has_equip(_sprite* s, _wstring* equipKey);
// Overwrites the anchor and order the player had and makes it shown. Keep the answered key: it is
// the handle for stopping this player later. The player must not be null when its settings are
// applied.
int vm_sprite_play_animate(_sprite* s, _animateplayer* player, int anchor, int order);
// Takes the key of an attached player, not a layer name; layers are removed through
// vm_sprite_remove_animate. Does nothing when the sprite has no attached table.
void vm_sprite_stop_animate(_sprite* s, int key);
_intarr* vm_sprite_get_animate_box(_sprite* s);
void vm_sprite_set_head_string_show(_sprite* s, uint8_t shown);
void vm_sprite_clear_head_string(_sprite* s);
// rightFrames counts only together with rightImages; without the images it is passed on as null.
void vm_sprite_add_head_string(_sprite* s, _wstring* text, int colour, _imageset* rightImages, _intarr* rightFrames);
// Hands over all six settings at once, so a caller changing one must supply the other five too.
void vm_sprite_set_head_string_config(_sprite* s, int mode, int gap, int style, int dx, int dy, int drawMode);
void vm_sprite_set_timeTick(_sprite* s, _wstring* text, int colour, int endTime, int dx, int dy, _imageset* image,
                            int frame);
void vm_sprite_addUpgradeTip(_sprite* s, _imageset* image, int frame, int dx, int dy);
// Takes no direction, since the sprite's current one is used; the sprite must therefore not be
// null.
void vm_sprite_add_vibar(_sprite* s, int duration, int amplitude);
// A null sprite is ignored, as in vm_sprite_add_across_fly_string.
void vm_sprite_add_fly_string(_sprite* s, int kind, _wstring* text, int number, int colour, int rise, int duration,
                              int drawMode, int delay);
void vm_sprite_add_across_fly_string(_sprite* s, int kind, _wstring* text, int number, int colour, int xFactor,
                                     int phase1Ticks, int risePerTick, int phase2Ticks, int phase3Ticks,
                                     int phase3RisePerTick, int drawMode, int delay, int callbackId);
