// The player's own character: each tick it turns the direction keys into
// movement, keeps a current target (the nearest one, or cycled on request),
// notices the sprite it touches, forwards the fire key to the target and
// reports its moves to the server. Riding a carrier it follows the carrier;
// in seat 1 it steers a cursor. The world holds the one role in use.
#pragma once

#include <cstdint>

#include "game/mvsprite.h"
#include "game/tools.h"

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
