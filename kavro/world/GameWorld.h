// The world: holder of the current map area (the package bytes and the
// parsed package, the tile map and its view), the role's arrival point, the
// camera that follows the role, hand scrolling with inertia, a table scripts
// park objects in, and the four boxes round the map edges. The game main
// object creates it, runs its slots every tick and frame, hands it the
// segments no script took and empties it on a client reset; the game layer's
// larger world calls GameWorld_init and refills some slots.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _bytearr;
struct _hashtable;
struct _uivm;
struct _UASegment;
struct _GamePackage;
struct _GameMap;
struct _GameView;

struct _GameWorld;
typedef void (*GameWorldCycleFunc)(_GameWorld* world);
typedef void (*GameWorldDrawFunc)(_GameWorld* world, int viewWidth, int viewHeight);
typedef _GameView* (*GameWorldCreateViewFunc)(_GameWorld* world, _GameMap* map);
typedef int (*GameWorldProcessPacketFunc)(_GameWorld* world, _UASegment* segment);
typedef void (*GameWorldSaveDataFunc)(_GameWorld* world, _object* key, _object* value);
typedef _object* (*GameWorldReadDataFunc)(_GameWorld* world, _object* key);
typedef void (*GameWorldRemoveDataFunc)(_GameWorld* world, _object* key);

struct _GameWorld {
    _object head;  // tag TAG_GAMEWORLD
    _bytearr* packageBytes;
    uint8_t discardLoads;  // the background loader drops its pending loads while set
    uint8_t spareFlag;
    _hashtable* gameData;
    _uivm* worldVm;      // not counted
    _objectarr* edges;   // four _intarr {x, y, width, height}, built on first use
    _GamePackage* package;
    _GameMap* map;
    _GameView* view;
    _object* spareReference;
    int32_t stage;
    int32_t targetMapKey;  // package number << 4 | map number
    int32_t targetMapInstance;
    int32_t targetX, targetY;
    int32_t cameraX, cameraY;
    int32_t firstFrameX, firstFrameY;
    uint8_t recentre;
    int32_t scrollX, scrollY;
    int32_t dragX, dragY;
    int32_t spareWords[4];
    int32_t speedX, speedY;
    int32_t slowDownX, slowDownY;
    uint8_t freeRunX, freeRunY, inertia;
    int32_t pressX, pressY;
    int32_t lastX, lastY;
    _object* outMap;  // the game layer's outside map, or null
    GameWorldCycleFunc cycle;
    GameWorldDrawFunc draw;
    GameWorldCreateViewFunc createView;
    GameWorldProcessPacketFunc processPacket;
    GameWorldCycleFunc clearGameSprites;
    GameWorldSaveDataFunc saveGameData;
    GameWorldReadDataFunc readGameData;
    GameWorldRemoveDataFunc removeGameData;
    GameWorldCycleFunc loadMap;  // the game layer's; null here
};

// ---------------------------------------------------------------- construction
_GameWorld* GameWorld_create();
void GameWorld_init(_GameWorld* world);
// Empties the world in place (the record stays); null does nothing.
void GameWorld_destory(_GameWorld* world);
void GameWorld_free(_GameWorld* world);

// ---------------------------------------------------------------- the engine's slots
void GameWorld_cycle(_GameWorld* world);
void GameWorld_draw(_GameWorld* world, int viewWidth, int viewHeight);
_GameView* GameWorld_createView(_GameWorld* world, _GameMap* map);
int GameWorld_processPacket(_GameWorld* world, _UASegment* segment);
void Gameworld_clearGameSprites(_GameWorld* world);
void GameWorld_saveGameData(_GameWorld* world, _object* key, _object* value);
_object* GameWorld_readGameData(_GameWorld* world, _object* key);
void GameWorld_removeGameData(_GameWorld* world, _object* key);

// ---------------------------------------------------------------- maps and camera
// On the game main object's world: place the role when the map is shown,
// else ask for the package "<keytype >> 4>.pkg".
void GameWorld_recvGoMap(int keytype, int instance, int x, int y);
// Installs an arrived map package (null bytes only clear the game sprites).
void GameWorld_recvMap(_GameWorld* world, _bytearr* bytes);
void GameWorld_moveMap(_GameWorld* world);
// Where the map's origin lies on the screen, on one axis: the hand scroll
// and the drag move the map with the finger, the camera (the view's
// top-left in map pixels) moves it the other way. A screen point p shows
// the map point p - origin.
inline int GameWorld_drawOrigin(int scroll, int drag, int camera) { return scroll + drag - camera; }
// The map point under a screen point (a touch) as the frame shows it: the
// point divided by the view's scale, less the draw origin. The view's draw
// puts map point m at screen point scale x (m + origin), so this is its
// inverse; results outside the int range are held at its ends.
void GameWorld_screenToMap(_GameWorld* world, int x, int y, int* mapX, int* mapY);

// ---------------------------------------------------------------- hand scrolling (screen points)
void GameWorld_pointerPressed(_GameWorld* world, int x, int y);
void GameWorld_pointerDragged(_GameWorld* world, int x, int y);
void GameWorld_pointerReleased(_GameWorld* world, int x, int y);

// ---------------------------------------------------------------- scale
float GameWorld_getMapScale(_GameWorld* world);
void GameWorld_setMapScale(_GameWorld* world, float scale);
void GameWorld_setMapScalable(_GameWorld* world, uint8_t flag);

// ---------------------------------------------------------------- scripts and collision
void GameWorld_setGtl(_GameWorld* world, uint8_t flag);
// A new reference to edge box 0 to 3, or null.
_intarr* GameWorld_getWorldCollisionBox(_GameWorld* world, unsigned direction);
// The distance the mover may go (see the world's edge boxes and the view's
// collision grid).
int GameWorld_collisionWorld(_GameWorld* world, int x, int y, int width, int height, int direction, int step,
                             int fromX, int fromY);
_GameView* GameWorld_getView(_GameWorld* world);
_bytearr* GameWorld_getPkgData(_GameWorld* world);
// Makes the world's package from its package bytes (the stage word becomes
// the package number) and drops the bytes. Bytes that do not parse leave
// the package and the stage word as they were; 1 when a package was made.
int GameWorld_makePackage(_GameWorld* world);
int GameWorld_sendCommand(_GameWorld* world, int code, _object* value);

// Registers how TAG_GAMEWORLD records are freed (also done on first create).
void gameworld_register_kind();
