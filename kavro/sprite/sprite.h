// The sprite model: the engine's drawable record that every sprite kind
// begins with (the operation row, then a position, named animation layers,
// attached players, equipment requests, head strings, a countdown, an upgrade
// tip, flying texts and shakes) and the drawing of all of these. Game sprites
// extend it; the map view sorts and draws it through its row.
//
// Sections: construction; position and direction; layers; equipment and
// resources; boxes and anchors; head strings, countdown, tip, shakes;
// per-tick and state tests; drawing.
#pragma once

#include <cstdint>

#include "kavro/world/spritemethods.h"
#include "lib/object.h"

struct _vector;
struct _hashtable;
struct _imageset;
struct _graphic;
struct _animateplayer;
struct _GTL;
struct _GameView;
struct _flyingstringinfo;
class CRukAnimateSetExtension;

// What the last animate box was built from, so that a draw can reuse it
// while every input still reads the same (sprite_make_animate_box). The sets
// and hook painters are counted, so that none can be freed and another take
// its address while the key names it.
constexpr int kSpriteBoxLayers = 4;
struct SpriteBoxLayerKey {
    _animateplayer* player;  // held by the layer list
    _object* set;            // counted
    _object* painter;        // the set's hook painter, counted, or null
    uint32_t painterChanges;
    int32_t animateIndex, offsetX, offsetY;
    uint8_t shown, mirror;
};
struct SpriteBoxKey {
    uint8_t valid;  // the inputs had settled: no image still to arrive or bind, no hung sprite
    int32_t layerCount;
    uint32_t layerChanges;
    _wstring* currentLayer;  // compared by address only
    void (*hookGetBox)(_object*, int, int, _intarr*);
    int32_t box[4];
    int32_t headTop;
    SpriteBoxLayerKey layers[kSpriteBoxLayers];
};

struct _sprite {
    _object head;
    _spritemethods methods;
    int32_t layerIndex;         // 2 at creation; 5 = in the sky
    _vector* layerPlayers;      // _animateplayer in draw order
    _hashtable* layerTable;     // layer name -> _animateplayer
    _hashtable* attached;       // _integer key -> _animateplayer
    _hashtable* requests;       // key -> resource name
    _vector* pendingEquips;     // _objectarr {layer name, equip key, _equipmentset}
    int32_t x, y;
    uint8_t direction;
    int8_t animateSubDirection;
    int8_t animateDirection;
    uint8_t shown;
    _intarr* cachedBox;         // relative to the position; null = recompute
    _vector* headStrings;       // _objectarr of 6
    _intarr* headStringSettings;  // 6 words
    uint8_t headStringsShown;
    int32_t headStringHeight;
    _vector* flyingTexts;
    _vector* queuedFlyingTexts;  // _objectarr {record, _integer wait}
    _vector* shakes;            // _intarr {direction, duration, amplitude, step}
    uint8_t layerPlaying;
    _intarr* worldBox;
    _wstring* currentLayer;
    _hashtable* gameData;
    int32_t headTop;
    _wstring* countdownText;
    int32_t countdownEnd;
    int32_t countdownColour;
    int32_t countdownDx, countdownDy;
    _imageset* countdownImage;
    int32_t countdownFrame;
    uint8_t timedOut;
    _imageset* tipImage;
    int32_t tipFrame, tipDx, tipDy;
    uint32_t layerChanges;      // bumped whenever the layer list or table changes
    SpriteBoxKey boxKey;
};

// Head-string settings words.
enum SpriteHeadStringSetting {
    kHeadPositionMode = 0,
    kHeadLineGap = 1,
    kHeadTextStyle = 2,
    kHeadOffsetX = 3,
    kHeadOffsetY = 4,
    kHeadDrawMode = 5,
};

// What a sprite needs from the game sprite above it: its script command and
// the tests of its kind. The game sprite module fills these.
struct SpriteGameOps {
    void (*sendCommand)(_sprite* sprite, int code, _object* value);
    void (*animateChanged)(_sprite* sprite);
};
extern SpriteGameOps SPRITE_GAME_OPS;

// ---------------------------------------------------------------- construction
void sprite_init(_sprite* sprite);
void sprite_destroy(_sprite* sprite);
void sprite_free(_sprite* sprite);

// ---------------------------------------------------------------- position and direction
int sprite_getx(_sprite* sprite);
int sprite_gety(_sprite* sprite);
void sprite_set_position(_sprite* sprite, int x, int y);
int sprite_get_dir(_sprite* sprite);
int sprite_set_dir(_sprite* sprite, int direction);
int sprite_get_animate_dir(_sprite* sprite);
void sprite_set_animate_dir(_sprite* sprite, int direction);
int sprite_get_animate_sub_dir(_sprite* sprite);
void sprite_set_animate_sub_dir(_sprite* sprite, int direction);
void sprite_set_show(_sprite* sprite, uint8_t shown);
uint8_t sprite_get_show(_sprite* sprite);
void sprite_setLayerIndex(_sprite* sprite, int layer);
int sprite_getLayerIndex(_sprite* sprite);
_intarr* sprite_get_position(_sprite* sprite, int steps);  // new {direction, x, y}

// ---------------------------------------------------------------- layers
void sprite_add_animate(_sprite* sprite, _animateplayer* player, uint8_t makeCurrent);
void sprite_remove_animate(_sprite* sprite, _wstring* layerName);
void sprite_clear_animates(_sprite* sprite);
_animateplayer* sprite_get_animate_player(_sprite* sprite, _wstring* layerName);  // new reference
uint8_t sprite_has_animate(_sprite* sprite, _wstring* layerName);
void sprite_show_animate(_sprite* sprite, _wstring* layerName);
void sprite_hide_animate(_sprite* sprite, _wstring* layerName);
_animateplayer* sprite_get_current_animate_player(_sprite* sprite);  // new reference
_wstring* sprite_get_current_animate_player_name(_sprite* sprite);   // new reference
void sprite_set_animate_index_ex(_sprite* sprite, _wstring* layerName, int index, int playType, int callbackId,
                                 void* callbackData, uint8_t allLayers, _object* callbackObject, _GTL* owner);
void sprite_set_animate_index(_sprite* sprite, _wstring* layerName, int index, int playType, int callbackId,
                              void* callbackData, uint8_t allLayers);
void sprite_set_animate_layer(_sprite* sprite, _wstring* layerName, int value);
void sprite_regroup_animate(_sprite* sprite);
// The layer's (or the current layer's) edge, head, action or hook-point
// extension with that type id, lent from its set; null without one.
CRukAnimateSetExtension* sprite_getAnimateSetExtension(_sprite* sprite, _wstring* layerName, _wstring* typeId);
CRukAnimateSetExtension* sprite_getExtension(_sprite* sprite, _wstring* typeId);
int sprite_get_hook_count(_sprite* sprite, _wstring* layerName);
void sprite_animate_changed(_sprite* sprite);
void sprite_animate_changed_common(_sprite* sprite);

// Attached players (the table is the sprite's; scripts add to it).
void sprite_attach_animate(_sprite* sprite, _animateplayer* player);

// ---------------------------------------------------------------- equipment and resources
// Splits an equipment key into layer and equip key (new references): a key
// without "_" is an equip key on layer "body".
void sprite_split_key(_wstring* key, _wstring** layer, _wstring** equipKey);
void sprite_equip(_sprite* sprite, _wstring* key, _wstring* resourceName);
void sprite_request_animate(_sprite* sprite, _wstring* key, _wstring* resourceName);
void sprite_animate_ready(_sprite* sprite, _wstring* name, _object* resource);
void sprite_unequip(_sprite* sprite, _wstring* key);
void sprite_equip_sprite(_sprite* sprite, _wstring* key, int hookId, _sprite* other);
uint8_t sprite_has_equip(_sprite* sprite, _wstring* equipKey);

// ---------------------------------------------------------------- boxes and anchors
void sprite_make_animate_box(_sprite* sprite);
_intarr* sprite_get_animate_box(_sprite* sprite);  // new reference to the world box
int sprite_get_animate_anchorX(_sprite* sprite, int anchor, _intarr* worldBox);
int sprite_get_animate_anchorY(_sprite* sprite, int anchor, _intarr* worldBox);

// ---------------------------------------------------------------- head strings, countdown, tip, shakes
void sprite_add_head_string(_sprite* sprite, _wstring* text, int colour, _imageset* rightImages,
                            _intarr* rightFrames);
void sprite_clear_head_string(_sprite* sprite);
void sprite_set_head_string_show(_sprite* sprite, uint8_t shown);
void sprite_set_head_string_config(_sprite* sprite, _intarr* settings);
int sprite_get_head_string_height(_sprite* sprite);
void sprite_set_timeTick(_sprite* sprite, _wstring* text, int colour, int endTime, int dx, int dy,
                         _imageset* image, int frame);
uint8_t sprite_is_Timeout(_sprite* sprite);
void sprite_addUpgradeTip(_sprite* sprite, _imageset* image, int frame, int dx, int dy);
void sprite_add_vibar(_sprite* sprite, int direction, int duration, int amplitude);

// ---------------------------------------------------------------- per-tick and state tests
void sprite_cycle(_sprite* sprite);
uint8_t sprite_is_playing_animate(_sprite* sprite);
uint8_t sprite_can_removed(_sprite* sprite);
void sprite_animate_ok(_sprite* sprite, _wstring* key);

// ---------------------------------------------------------------- drawing
// The view queued items go to (the world's), or null.
_GameView* sprite_view();
void sprite_draw(_sprite* sprite, _graphic* g, int cameraX, int cameraY);
void sprite_draw1(_sprite* sprite, _graphic* g, int x, int y, uint8_t attached);
void sprite_draw_animate(_sprite* sprite, _graphic* g, int cameraX, int cameraY, uint8_t behindPass);
void sprite_draw_head_string(_sprite* sprite, _graphic* g, int x, int y, uint8_t queued, uint8_t top);
void sprite_draw_time_string(_sprite* sprite, _graphic* g, int colour, int x, int y);
