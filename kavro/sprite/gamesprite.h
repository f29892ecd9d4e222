// The engine's game sprite: a sprite extended with what the server and the
// scripts drive (type, instance id, owning script VM, map, health values,
// speed and the per-tick walk with collision sliding, timed way points,
// forced way-point lists, path-finding chases, followers, hooking onto
// another sprite) and the "GameCommand" channel to the owning script. The
// game layer's sprite kinds begin with it; every game sprite is registered.
// Loop thread only.
//
// Sections: construction; accessors; script channel; actions and drawing;
// movement; forced way points; chase; followers; the tick.
#pragma once

#include <cstdint>

#include "kavro/sprite/sprite.h"

struct _uivm;
struct _bytearr;
struct _waypointinfo;

constexpr int kGameSpriteMaxFollowers = 25;
constexpr int kCommandLayerReady = 10020;
constexpr int kCommandAnimateCallback = 10050;
constexpr int kCommandChaseEnded = 10120;

struct _gamesprite {
    _sprite base;
    _uivm* vm;  // counted: a sprite never calls a freed VM
    uint8_t skyWalker;
    uint8_t type;
    _wstring* name;
    int32_t instanceId;
    int32_t mapId, mapInstanceId;
    int32_t level, hpMax, mpMax, hp, mp;
    uint8_t dead, working, moving, fourWay, collision;
    int16_t speed, speedAddOn;
    int32_t step, stepRemainder;
    _waypointinfo* wayPoint;
    _vector* forcedPoints;  // _intarr {x, y}
    uint8_t forced;
    _intarr* currentForcedPoint;
    int32_t forcedSpeed;
    uint8_t chasing, followTarget;
    int32_t chaseRange, chaseSpeed;
    int32_t chaseTarget;  // instance id, -1 for a position
    _vector* chasePath;   // _shortarr {x, y}
    _shortarr* currentChasePoint;
    _object* chaseData;
    uint8_t teamState, following;
    _gamesprite* leader;  // not counted: cleared when either side goes
    _vector* followers;
    uint8_t followersHalted;
    uint8_t outOfView;
    int32_t wayPointAnimate[6];
    uint8_t hookIndex;      // 255 = not hooked
    int32_t hookOwnerId;    // the sprite this one hangs on, by instance id (-1 none)
    uint8_t canAttack, canSelect;
    int16_t headOffsetX, headOffsetY;
    _bytearr* collisionObject;
    uint8_t chaseMark;  // the game layer's; 0 whenever a chase is cleared
};

// ---------------------------------------------------------------- construction
// Initialises the sprite part and the defaults, fills the row and registers
// the sprite.
void gamesprite_init(_gamesprite* sprite, uint8_t type, int instanceId);
// Releases what the game sprite holds and cuts its links to other sprites;
// the record itself is the game layer's.
void gamesprite_destroy(_gamesprite* sprite);
// The game sprite's table for the way points and the registry. The sprite
// model's game operations are filled by the first gamesprite_init.
void gamesprite_install_ops();

// ---------------------------------------------------------------- accessors
int gamesprite_get_type(_sprite* sprite);
void gamesprite_set_type(_gamesprite* sprite, uint8_t type);
uint8_t gamesprite_get_move(_gamesprite* sprite);
void gamesprite_set_move(_gamesprite* sprite, uint8_t moving);
void gamesprite_set_work(_gamesprite* sprite, uint8_t working);
int gamesprite_get_instanceid(_sprite* sprite);
int gamesprite_get_speed(_gamesprite* sprite);
void gamesprite_set_speed(_gamesprite* sprite, int speed);
int gamesprite_get_speed_addon(_gamesprite* sprite);
void gamesprite_set_speed_addon(_gamesprite* sprite, int addOn);
int gamesprite_get_mapid(_gamesprite* sprite);
void gamesprite_set_mapid(_gamesprite* sprite, int id);
int gamesprite_get_map_instance_id(_gamesprite* sprite);
void gamesprite_set_map_instanceid(_gamesprite* sprite, int id);
int gamesprite_get_hookIndex(_gamesprite* sprite);
void gamesprite_set_HookIndex(_gamesprite* sprite, int index);
void gamesprite_set_onHookSpriteOwner(_gamesprite* sprite, _gamesprite* owner);
_gamesprite* gamesprite_get_onHookSpriteOwner(_gamesprite* sprite);  // new reference or null
void gamesprite_setCanAttack(_sprite* sprite, uint8_t flag);
uint8_t gamesprite_getCanAttack(_gamesprite* sprite);
void gamesprite_setCanSelect(_gamesprite* sprite, uint8_t flag);
uint8_t gamesprite_getCanSelect(_gamesprite* sprite);
// Whether the screen point (x, y) lies on the "body" layer's outline (its
// set's edge extension) where the world's camera shows the sprite; 0
// without a world, a body layer or an outline.
uint8_t gamesprite_get_canSelect(_gamesprite* sprite, int x, int y);
void gamesprite_set_way_point_animate(_gamesprite* sprite, int a, int b, int c, int d, int e, int f);
// Installs the six head-string settings (a reference is taken).
void gamesprite_set_head_string_config(_gamesprite* sprite, _intarr* settings);
void gamesprite_set_collision(_gamesprite* sprite, uint8_t collision);
uint8_t gamesprite_is_in_sky(_gamesprite* sprite);
int GameSprite_getIDForQuest();
void gamesprite_set_name(_gamesprite* sprite, _wstring* name);
_wstring* gamesprite_get_name(_gamesprite* sprite);  // new reference or null
// The owning VM (reference taken; null clears it).
void gamesprite_set_vm(_gamesprite* sprite, _uivm* vm);
_object* gamesprite_read_game_data(_gamesprite* sprite, _object* key);  // new reference or null
void gamesprite_save_game_data(_gamesprite* sprite, _object* key, _object* value);
void gamesprite_remove_game_data(_gamesprite* sprite, _object* key);
void gamesprite_remove_all_attach_animates(_gamesprite* sprite);
void gamesprite_clear_animates(_gamesprite* sprite);
// A new array of the sprite's players in drawing order.
_objectarr* gamesprite_vm_get_animate_list(_gamesprite* sprite);

// ---------------------------------------------------------------- script channel
void gamesprite_send_command(_gamesprite* sprite, int code, _object* data);
void gamesprite_callback_by_data(_gamesprite* sprite, int callbackId, int key, _object* object);
void gamesprite_callback(_gamesprite* sprite, int callbackId, int key);

// ---------------------------------------------------------------- actions and drawing
void gamesprite_process_action(_sprite* sprite, int direction, int moving, int force);
void gamesprite_animate_changed(_sprite* sprite);
void gamesprite_draw(_sprite* sprite, _graphic* g, int cameraX, int cameraY);
void gamesprite_draw_head_icon(_sprite* sprite, _graphic* g, int x, int y, int mirror);
void gamesprite_get_collision_box(_gamesprite* sprite, _intarr* box, uint8_t useBoxWidth);
void gamesprite_animate_ready(_sprite* sprite, _wstring* name, _object* resource);

// ---------------------------------------------------------------- movement
void gamesprite_calculate_step(_gamesprite* sprite);
void gamesprite_do_move(_gamesprite* sprite, int direction, int distance);
void gamesprite_handle_move(_gamesprite* sprite);
// The earlier walk in the given direction (spritemove_handle_move1).
void gamesprite_handle_move1(_gamesprite* sprite, int direction);
void gamesprite_add_way_point(_gamesprite* sprite, int x, int y, uint8_t extrapolate, int angle, int serverTime,
                              int speed, int packedEnd);

// ---------------------------------------------------------------- forced way points
void vm_gamesprite_set_force_way_point(_gamesprite* sprite, uint8_t appendTarget, int speed, int x, int y,
                                       _intarr* points);
void gamesprite_clear_force_way_point(_gamesprite* sprite);
void vm_gamesprite_clear_force_way_point(_gamesprite* sprite);
void gamesprite_process_force_way_point(_gamesprite* sprite);

// ---------------------------------------------------------------- chase
int gamesprite_start_chase(_gamesprite* sprite, int startX, int startY, int targetX, int targetY, int range,
                           int chaseSpeed, int targetId, _object* data, uint8_t follow);
void gamesprite_clear_chase(_gamesprite* sprite);
void gamesprite_process_chase(_gamesprite* sprite);
int vm_gamesprite_start_chase_sprite(_gamesprite* sprite, int range, int speed, _gamesprite* target, _object* data,
                                     uint8_t follow);
int vm_gamesprite_start_chase_position(_gamesprite* sprite, int range, int x, int y, int speed, _object* data,
                                       uint8_t follow);

// ---------------------------------------------------------------- followers
int gamesprite_add_follower(_gamesprite* leader, _gamesprite* follower);
void gamesprite_remove_follower(_gamesprite* leader, _gamesprite* follower);
void gamesprite_remove_all_followers(_gamesprite* leader);
void gamesprite_set_followers_position(_gamesprite* leader);
// Sends one follower towards (x, y) at its own speed unless it stands there.
void gamesprite_set_follow_position(_gamesprite* follower, int x, int y);

// ---------------------------------------------------------------- the tick
void gamesprite_cycle_common(_gamesprite* sprite);
void gamesprite_cycle(_sprite* sprite);
