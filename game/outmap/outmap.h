// The outside world map: the game's isometric overview of the land round
// the player's castle, a grid of terrain blocks generated from a seed with
// 3 x 3 features, building-point markers, the server's resource points and
// the castles the panel script draws. While shown it replaces the world's
// map view: the world routes drawing, the tick and touches here. The game
// system calls create, show and steer it.
//
// Sections: the record; the engine seams; construction and terrain;
// showing; drawing; touches and fling; scale; small queries.
#pragma once

#include <cstdint>

#include "lib/int64.h"
#include "lib/object.h"

struct _animateplayer;
struct _graphic;
struct _imageset;
struct _wstring;
struct _GTL;
struct _UASegment;
class CGLGraphics;

// Tiles are diamonds 160 x 80 pixels; blocks are 4 x 4 tiles.
constexpr int kOutMapBlockWidth = 640;
constexpr int kOutMapBlockHeight = 320;
constexpr int kOutMapTileSets = 3;
constexpr int kOutMapResourceSets = 3;
constexpr int kOutMapParameters = 7;
// Maps are refused outside these sizes (tiles across and down).
constexpr int kOutMapMinTiles = 12;
constexpr int kOutMapMaxTiles = 4096;
// Feature placement gives up on a feature after this many random points.
constexpr int kOutMapPlacementAttempts = 1000;
constexpr int kOutMapInitialPoints = 300;
constexpr int kOutMapInitialRequestSize = 20;
// Origins and map positions are held within this bound, so the sums of the
// view arithmetic (ox + 2 * oy and the like) stay inside an int whatever
// the scale, the touches or the scripts' tile numbers.
constexpr int kOutMapCoordinateLimit = 1 << 28;
int outmap_clamp(double value);

struct _OutMap {
    _object head;  // tag TAG_OUTMAP
    int32_t blocksAcross, blocksDown;
    int32_t tilesAcross, tilesDown;
    // Block (c, r) is byte c * blocksDown + r: bits 4-6 pick the tile set
    // (0x80 set 0, 0x90 set 1, 0xA0 set 2), bits 0-3 the frame; 0 not made.
    _bytearr* blockMap;
    _objectarr* tileSets;  // kOutMapTileSets animation sets, filled when shown
    int32_t groundVariants;
    _imageset* uiImageSet;      // markers, plates and the selection
    _objectarr* resourceSets;   // kOutMapResourceSets image sets, filled when shown
    int32_t lastOriginX, lastOriginY;  // tile origin of the last requests, -1 at start
    _objectarr* points;                // ResPoint records
    int32_t pointCount;                // valid records at the front
    int32_t ox, oy;                    // view origin
    int32_t firstBlockA, firstBlockB;
    int32_t visibleBlocksDown, visibleBlocksAcross;
    int32_t blockHeight, blockWidth;
    int32_t lastTouchX, lastTouchY;  // map units; -1 when none
    int32_t vx, vy;                  // fling speed
    uint8_t flingActive;
    int32_t vx0, vy0;  // fling start magnitudes
    uint8_t flingWasRunning;
    uint8_t shown;
    uint8_t showBuildingPoints;
    int32_t selectedX, selectedY;
    uint8_t selectionValid;
    _UASegment* castleRequest;  // the pending 827
    _UASegment* pointRequest;   // the pending 73
    uint8_t moved;
    _wstring* infoProgramName;    // "zelbar_outmapinfo"
    _objectarr* infoParameters;   // kOutMapParameters slots
    int32_t viewWidth, viewHeight;
    int32_t ownId;
    _animateplayer* smokePlayer;
    _animateplayer* indicatorPlayer;
    uint8_t exile;
    int32_t startX, startY;  // start tile x + 2 and y + 8
    _wstring* uiImageSetName;
    _wstring* friendListName;  // "friendIdList"
    _wstring* enemyListName;   // "enemyIdList"
    _intarr* friendIds;        // null unless set
    _intarr* enemyIds;
    int32_t requestSize;  // n
    uint8_t scalable;
    float scale;
    _GTL* panel;                  // counted, looked up when shown
    _intarr* bufferSizeArgument;  // {n * n / 4}
    _intarr* callbackArgument;    // two words
    _wstring* panelName;          // "zelbar_panel"
    _wstring* drawCastleName;
    _wstring* bufferSizeChangedName;
    _wstring* buildingPointBuiltName;
    _wstring* touchedCastleName;
};

// What the map needs of the engine, filled with the engine's own
// operations; tests replace slots and put the defaults back with
// outmap_host_reset.
struct OutMapHost {
    int (*viewWidth)();
    int (*viewHeight)();
    // The loaded program of that name (a new reference) or null.
    _GTL* (*findProgram)(_wstring* name);
    // Calls an exported function of the program's VM; 0 when it exports
    // none.
    int (*callback)(_GTL* program, _wstring* function, _intarr* arguments);
    void (*openUI)(_wstring* name, _object* parameters);
    void (*sendRequest)(_UASegment* segment);
    int (*serverTime)();
    void (*raiseEvent)(int type, int parameter);
    // Releases the world's map package, map and view and clears the sprites.
    void (*clearWorld)();
    // A shown animation player over the set of that name, or null.
    _animateplayer* (*loadPlayer)(_wstring* name);
    // The animation set (a new reference) or null.
    _object* (*loadAnimateSet)(_wstring* name);
    // An image set bound into the map's texture pool, or null.
    _imageset* (*loadImageSet)(_wstring* name);
    void (*stepPlayer)(_animateplayer* player);
    // The width of a text on the frame canvas.
    int (*stringWidth)(_wstring* text);
};

extern OutMapHost OUTMAP_HOST;
void outmap_host_reset();

// ---------------------------------------------------------------- construction and terrain
_OutMap* OutMap_create();
// Sets every field up and generates the terrain from the seeded random;
// 1, or 0 (and the map left uninitialised) for sizes outside
// kOutMapMinTiles..kOutMapMaxTiles.
int OutMap_initMap(_OutMap* map, int tilesAcross, int tilesDown, _RUKINT64* random, _object* unused1,
                   _object* unused2, _wstring* uiImageSetName, int startX, int startY, int ownId);
// The block byte of (c, r), or 0 outside the map.
int OutMap_getBlock(const _OutMap* map, int c, int r);
int OutMap_isInMapRect(const _OutMap* map, int c, int r);
int OutMap_isValidPoint(const _OutMap* map, int c, int r);
void OutMap_setSpecialMap(_OutMap* map, int c, int r, int kind);
// Block map and tile-set array present.
int OutMap_isInitialised(const _OutMap* map);
// Releases every object field and frees the record.
void OutMap_free(_OutMap* map);

// ---------------------------------------------------------------- showing
void OutMap_show(_OutMap* map, int on);
void OutMap_loadRes(_OutMap* map);
void OutMap_destroyRes(_OutMap* map);

// ---------------------------------------------------------------- drawing and the tick
void OutMap_draw(_OutMap* map, CGLGraphics* canvas);
void OutMap_drawRow(_OutMap* map, _graphic* g, int x, int y, int c, int r);
void OutMap_cycle(_OutMap* map);

// ---------------------------------------------------------------- touches (view pixels)
void OutMap_pointerPressed(_OutMap* map, int x, int y);
void OutMap_pointerDraged(_OutMap* map, int x, int y);
void OutMap_pointerReleased(_OutMap* map);
void OutMap_setBoundary(_OutMap* map);

// ---------------------------------------------------------------- scale
void OutMap_setScale(_OutMap* map, float scale, int resize);
float OutMap_getScale(const _OutMap* map);
void OutMap_setScalable(_OutMap* map, int flag);
int OutMap_getScalable(const _OutMap* map);
// 1 when the scale is acceptable; otherwise corrects it and returns 0.
int OutMap_testScale(const _OutMap* map, float* scale);
// The request size a scale gives, with the scale held at the smallest one
// OutMap_testScale allows so that the point buffer stays bounded.
int OutMap_requestSizeFor(const _OutMap* map, float scale);

// ---------------------------------------------------------------- small queries
void OutMap_GoToPosition(_OutMap* map, int tileX, int tileY);
// A new {x, y} of the tile at the view's centre.
_intarr* OutMap_getCenterPoint(const _OutMap* map);
void OutMap_ShowBuindPoint(_OutMap* map, int on);
void OutMap_setExile(_OutMap* map, int on);
// 1 friend, 3 enemy, 2 anyone else.
int OutMap_getRelationship(const _OutMap* map, int id);

// The world's outside map (borrowed), or null.
struct _GameWorld;
_OutMap* OutMap_of(_GameWorld* world);

// Fills the world's outside-map slots with the operations above.
struct WorldServices;
void OutMap_bindWorld(WorldServices* services);

// A panel callback with two words; 0 without a panel program.
int outmap_callback(_OutMap* map, _wstring* name, int a, int b);
