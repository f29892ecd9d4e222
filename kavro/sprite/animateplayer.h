// The animation player's operations: plays one animate of a shared animation
// set tick by tick, calls back at its end, carries equipment and attached
// particle effects, and draws. The same calls show, place, test and draw the
// 2D effect player and the particle effect handle, which begin with the
// player record (image/animateplayer.h). Sprites, the separate-animation
// table, the game main object and scripts hold players. Loop thread only.
//
// Sections: creation and lifetime; accessors; switching; ticking and tests;
// boxes; drawing; equipment; attached effects; owners going away.
#pragma once

#include <cstdint>

#include "image/animateplayer.h"

struct _graphic;
struct _equipmentset;
struct _GTL;

// At most this many attached effects are placed in one draw; the others
// wait for a later frame (they stay attached).
constexpr int kAnimatePlayerEffectRoom = 5;

// ---------------------------------------------------------------- creation and lifetime
_animateplayer* animateplayer_create(_wstring* name);
void animateplayer_init(_animateplayer* player, _RukAnimateSet* set);
_animateplayer* animateplayer_get_copy(_animateplayer* player);
_animateplayer* animateplayer_get_relate_copy(_animateplayer* player);
// The destructor for TAG_ANIMATEPLAYER.
void animateplayer_free(_animateplayer* player);

// ---------------------------------------------------------------- accessors
void animateplayer_set_mirror(_animateplayer* player, uint8_t mirror);
uint8_t animateplayer_is_mirror(_animateplayer* player);
void animateplayer_set_anchor(_animateplayer* player, int anchor);
int animateplayer_get_anchor(_animateplayer* player);
void animateplayer_set_order(_animateplayer* player, int order);
int animateplayer_get_order(_animateplayer* player);
void animateplayer_set_layer(_animateplayer* player, int layer);
int animateplayer_get_layer(_animateplayer* player);
void animateplayer_set_offset(_animateplayer* player, int x, int y);
void animateplayer_set_play_type(_animateplayer* player, int playType);
int animateplayer_get_play_type(_animateplayer* player);
void animateplayer_set_filter_tick(_animateplayer* player, int filterTick);
void animateplayer_set_last_check(_animateplayer* player, uint8_t lastCheck);
int animateplayer_get_key(_animateplayer* player);
int animateplayer_get_animate_index(_animateplayer* player);
uint8_t animateplayer_is_shown(_animateplayer* player);
int animateplayer_get_animate_count(_animateplayer* player);
int animateplayer_get_animate_length(_animateplayer* player);
_RukAnimateSet* animateplayer_get_animate(_animateplayer* player);    // new reference
_wstring* animateplayer_get_animate_name(_animateplayer* player);     // new reference
// Showing stamps the frame counter: a player shown in a tick does not
// advance in that tick.
void animateplayer_set_shown(_animateplayer* player, uint8_t shown);
uint8_t animateplayer_equals(_animateplayer* player, _object* other);

// ---------------------------------------------------------------- switching
void animateplayer_set_animate_by_tick(_animateplayer* player, int index, int playType, int callbackId,
                                       void* callbackData, _object* callbackObject, int callbackTick);
void animateplayer_set_animate_ex(_animateplayer* player, int index, int playType, int callbackId,
                                  void* callbackData, _object* callbackObject);
void animateplayer_set_animate(_animateplayer* player, int index, int playType, int callbackId, void* callbackData);
void animateplayer_set_animate_by_index(_animateplayer* player, int index);

// ---------------------------------------------------------------- ticking and tests
void animateplayer_cycle(_animateplayer* player);
void animateplayer_call_back(_animateplayer* player, int callbackId, void* callbackData, _object* callbackObject);
uint8_t animateplayer_play_end(_animateplayer* player);
uint8_t animateplayer_playing(_animateplayer* player);

// ---------------------------------------------------------------- boxes
_intarr* animateplayer_get_animate_box(_animateplayer* player, int index);  // new {x, y, w, h}
void animateplayer_get_draw_area(_animateplayer* player, _intarr* box);

// ---------------------------------------------------------------- drawing
void animateplayer_draw(_animateplayer* player, _graphic* g, int x, int y, int dx, int dy);
void animateplayer_draw_separate(_animateplayer* player, _graphic* g);
void animateplayer_draw_single_frame(_animateplayer* player, _graphic* g, int frame, int x, int y);

// ---------------------------------------------------------------- equipment
// Each returns what the key held before (new reference) or null.
_equipmentset* animateplayer_equip(_animateplayer* player, _wstring* key, _equipmentset* set);
_equipmentset* animateplayer_equip_sprite(_animateplayer* player, _wstring* key, int hookId, _object* sprite);
_equipmentset* animateplayer_unequip(_animateplayer* player, _wstring* key);
uint8_t animateplayer_is_equiped(_animateplayer* player, _wstring* key);
_wstring* animateplayer_getPartName(_animateplayer* player, _wstring* setName);  // new reference or null
// Gives back to the animation cache what the player holds for the owner.
void animateplayer_release(_animateplayer* player, _object* owner);

// ---------------------------------------------------------------- attached effects
void animateplayer_attach_particle_effect(_animateplayer* player, _wstring* hookName, _animateplayer* effect);

// Registers how TAG_ANIMATEPLAYER records are freed (also done on first create).
void animateplayer_register_kind();
