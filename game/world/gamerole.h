// The player's own character: each tick it turns the direction keys into
// movement, keeps a current target (the nearest one, or cycled on request),
// notices the sprite it touches, forwards the fire key to the target and
// reports its moves to the server. Riding a carrier it follows the carrier;
// in seat 1 it steers a cursor. The world holds the one role in use.
#pragma once

#include <cstdint>

#include "game/world/mvsprite.h"
#include "game/world/tools.h"

struct _gamerole {
    _mvsprite base;  // tag TAG_GAMEROLE, type 0
    GameRoleReport report;  // time and position of the last movement report
    uint8_t autoSelect;
    uint8_t battleMode;
    uint8_t movingAtReport;
    uint8_t repick;
    int32_t battleValue;
    int32_t pointedDirection;  // 0-3 or -1
    uint8_t mode2468;
    uint8_t dirKeysValid;
    uint8_t fireKeyValid;
    uint8_t skipCollisionTarget;
    int32_t cursorX, cursorY;
    _animateplayer* cursor;  // counted
    int32_t spare;
    uint8_t stillReport;
};

// Engine key numbers.
enum GameRoleKey {
    kKeyUp = 0,
    kKeyDown = 1,
    kKeyLeft = 2,
    kKeyRight = 3,
    kKeyCentre = 4,
    kKeyDigit2 = 13,
    kKeyDigit4 = 15,
    kKeyDigit6 = 17,
    kKeyDigit8 = 19,
};

_gamerole* gamerole_of(_object* object);

_gamerole* gamerole_create(int type, int instanceId);
_gamerole* gamerole_create_role(int instanceId, _wstring* name);
void gamerole_free(_object* role);

void gamerole_draw(_sprite* role, _graphic* g, int x, int y);
void gamerole_cycle(_sprite* role);

// ---------------------------------------------------------------- target
void gamerole_change_target(_gamerole* role, _mvsprite* target);
void gamerole_clear_target(_gamerole* role);
void gamerole_process_target_select(_gamerole* role);
void gemerole_changeNextTarget(_gamerole* role);
void gamerole_vm_role_change_target(_gamerole* role);
void gamerole_vm_game_role_set_target(_gamerole* role, int instanceId);
_mvsprite* gamerole_vm_role_get_target(_gamerole* role);  // new reference or null
int gamerole_getTargetDistance(_gamerole* role);
void gamerole_process_ConllsionTarget(_gamerole* role);

// ---------------------------------------------------------------- movement report
void gamerole_process_notify_server(_gamerole* role, int moving, int actionFlag, int direction);

// ---------------------------------------------------------------- script accessors
// The target's instance id (both forms), name (new reference) and type;
// -1 or null without a target.
int gamerole_vm_role_get_target_instanceid(_gamerole* role);
int gamerole_vm_role_get_target_id(_gamerole* role);
_wstring* gamerole_vm_role_get_target_name(_gamerole* role);
int gamerole_vm_role_get_target_type(_gamerole* role);
void gamerole_vm_role_clear_target(_gamerole* role);
void gamerole_vm_role_set_auto_select(_gamerole* role, int value);
void gamerole_vm_set_game_role_change_2468_mode(_gamerole* role, int value);
int gamerole_vm_sprite_get_dir_key_valid(_gamerole* role);
void gamerole_vm_sprite_set_dir_key_valid(_gamerole* role, int value);
int gamerole_vm_sprite_get_fire_key_valid(_gamerole* role);
void gamerole_vm_sprite_set_fire_key_valid(_gamerole* role, int value);
// The direction (0-3, -1 none) that steers as its digit key does in the
// 2468 mode.
void gamerole_vm_game_role_point_move(_gamerole* role, int direction);
void gamerole_vm_role_test_and_change_target(_gamerole* role);
int gamerole_is_human_animate(_gamerole* role);
// Stores ten ints into the configuration's select constants.
void gamerole_vm_game_role_set_select_const(const int32_t values[10]);
// Sets the battle mode and takes the configuration's battle value of that
// mode (battle or normal).
void gamerole_vm_game_role_set_battle_mode(_gamerole* role, int mode);
// The first registered exit whose animate box strictly contains the role's
// position (new reference), or null.
_mvsprite* gamerole_get_touch_exit(_gamerole* role);
// Reads a boolean; the role reports itself as not moving and faces its
// current direction without walking.
void gamerole_change_horse(_gamerole* role, _UASegment* segment);
