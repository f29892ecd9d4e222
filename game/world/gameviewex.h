// The game's map view: the engine's view with a scripted camera path that
// moves the world's camera from point to point and calls the world script
// when it ends, and the depth-ordered drawing of sprites always on. Made by
// the game world for every map; the camera-path calls and the target search
// use it.
#pragma once

#include <cstdint>

#include "kavro/world/GameView.h"

struct _GameMap;
struct _mvsprite;

struct GameCameraPoint {
    int16_t x, y;
    int16_t duration;  // milliseconds to the next point; 0 at the last
};

struct _GameViewEx {
    _GameView base;  // tag TAG_GAMEVIEWEX
    uint8_t pathActive;
    int32_t pathStart;  // time stamp (ms) when the path started
    int32_t spare;
    int32_t pathCallback;  // function id in the world script's VM
    GameCameraPoint* pathPoints;
    int32_t pathCount;
    // The sum of the durations. Kept in 32 bits: with many points a 16-bit
    // sum wraps and the path would end at once or never.
    int32_t pathTotal;
};

_GameView* GameViewEx_create(_GameMap* map);
void GameViewEx_free(_GameView* view);

// The view's slots.
void GameViewEx_cycle(_GameView* view, int cameraX, int cameraY);
int GameViewEx_needYOrder();
void GameViewEx_draw(_GameView* view, CGLGraphics* canvas, int cameraX, int cameraY);
void GameViewEx_drawYOrder(_GameView* view, CGLGraphics* canvas, int x, int y);

// The camera path: count points {x, y, duration} (a path already playing
// is replaced); a count of 0 or less starts nothing, and so does a count
// the allocator cannot hold. Returns 1 when a path started.
int GameViewEx_startPath(_GameView* view, const GameCameraPoint* points, int count, int callbackId);
// Stops a playing path without calling back.
void GameViewEx_stopPath(_GameView* view);
// Where the camera is when `elapsed` ms of the path have passed: the walk
// stops at the last point, and a segment of duration 0 or less shows its
// first point (nothing is divided by it) and one that was passed counts as
// a jump. Exposed for tests.
void GameViewEx_pathPosition(const _GameViewEx* view, int32_t elapsed, int* x, int* y);

// Largest camera path accepted.
constexpr int kCameraPathMaxPoints = 1 << 20;

// ---------------------------------------------------------------- target search
// The sprite with a reference added when it may be targeted, else null.
_mvsprite* checkTarget(_mvsprite* sprite);
// The nearest sprite the role may target (new reference) or null.
_mvsprite* findNearTarget();
// The next target after current in the cycling order (new reference) or
// null; clears the role's re-pick flag.
_mvsprite* findNextTarget(_mvsprite* current);
// The first sprite whose feet box touches the role's (new reference) or
// null.
_mvsprite* GameViewEx_findConllsionTarget();
// Sorts count pairs {key, value} in place by key, ascending.
void shellSort(int32_t* pairs, int count);
