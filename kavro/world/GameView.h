// The map view: draws the world's current map (the terrain from canvases
// recorded once per square cell of the map, the map's layer lists in depth order with the live sprites sorted in among
// the map's placed animations, then the deferred draw items), keeps the
// view's size and zoom, and offers the path search over its collision grid.
// Made by the world for every map that arrives; the sprites queue deferred
// items on it and search paths on it.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _vector;
struct _hashtable;
struct _sprite;
struct _graphic;
struct _MapData;
struct _GameMap;
class CGLGraphics;

struct _GameView;
typedef void (*GameViewCycleFunc)(_GameView* view, int cameraX, int cameraY);
typedef void (*GameViewDrawFunc)(_GameView* view, CGLGraphics* canvas, int x, int y);
typedef int (*GameViewUpdateYOrderFunc)(_GameView* view);
typedef int (*GameViewNeedYOrderFunc)();

struct _GameView {
    _object head;  // tag TAG_GAMEVIEW
    _MapData* mapData;
    int32_t spare1[6];
    _vector* dirtyBoxes;
    uint8_t stillOnly;
    int32_t offsetX, offsetY;  // 0 unless the game layer sets them
    int32_t spare2;
    _vector* lists[2];
    int32_t spare3;
    int32_t height, width;  // the logical view size at creation
    _intarr* box;           // scratch {x, y, width, height}
    int32_t spare4;
    _vector* normalQueue;  // deferred draw items
    _vector* topQueue;
    _object* references[2];
    _hashtable* table;
    _vector* lastList;
    uint8_t collisionChanged;
    int32_t minimumX, minimumY;  // smallest scroll offsets
    int32_t directions[4];       // written by the world's scrolling
    float scale;
    uint8_t scalable;
    int32_t batchCellSize;
    // Rows of cells, each cell a canvas holding the terrain tiles that
    // overlap it, recorded at their map pixel positions (null for a cell
    // without tiles); null for a map without terrain.
    _objectarr* batchTable;
    // The trail images' track sets: the view holds their list so that they
    // live and die with the map they were made on.
    _vector* trackSets;
    // The terrain buffer rows the table was recorded from (counted, so a
    // rebuilt buffer never shares their address), and whether grey textures
    // were in use then.
    _objectarr* batchSource;
    uint8_t batchGray;
    GameViewCycleFunc cycle;
    GameViewDrawFunc draw;
    GameViewDrawFunc drawYOrder;
    GameViewUpdateYOrderFunc updateYOrder;
    GameViewNeedYOrderFunc needYOrder;
};

// ---------------------------------------------------------------- construction
_GameView* GameView_create(_GameMap* map);
void GameView_init(_GameView* view, _GameMap* map);
// Empties the view in place (the record stays); null does nothing.
void GameView_destory(_GameView* view);
void GameView_free(_GameView* view);

// ---------------------------------------------------------------- scale
// The map pixels a logical view size shows at a scale: the size divided by
// the scale, rounded up (the canvas draws the map that much smaller or
// larger about the screen's top-left). A scale that is not a positive
// number counts as 1. The camera, the culling of terrain, map objects and
// the recentring all take the view's extent from here.
int GameView_mapExtent(int size, float scale);
// The view's own extent at its scale, across and down.
void GameView_visibleExtent(_GameView* view, int* width, int* height);
float GameView_getScale(_GameView* view);
void GameView_setScale(_GameView* view, float scale);
void GameView_setScalable(_GameView* view, uint8_t flag);
uint8_t GameView_getScalable(_GameView* view);
// 1 when the scale is accepted as given, 0 when it was changed.
int GameView_testScale(_GameView* view, float* scale);

// ---------------------------------------------------------------- tick: depth order
void GameView_cycle(_GameView* view, int x, int y);
// The number of sprites sorted in.
int GameView_updateYOrder(_GameView* view);
void GameView_clearYOrder(_GameView* view);
// Inserts before the first entry below it by y, then x (equals stay first).
void GameView_insertYOrder(_vector* list, _object* sprite);
int GameView_needYOrder();

// ---------------------------------------------------------------- drawing
void GameView_draw(_GameView* view, CGLGraphics* canvas, int x, int y);
// The cells of the batch table a view whose top-left lies at map pixel
// (x, y) shows; without a table, the terrain tile by tile.
void GameView_drawMap(_GameView* view, CGLGraphics* canvas, int x, int y);
void GameView_drawYOrder(_GameView* view, CGLGraphics* canvas, int x, int y);
uint8_t GameView_checkMultiAnimNPCInView(_GameView* view, _objectarr* parts);
void GameView_drawMultiAnimNPC(_GameView* view, int layer, _objectarr* parts, _intarr* box, CGLGraphics* canvas,
                               int x, int y);
void GameView_drawSingleAnimNPC(_GameView* view, int layer, int spare, _shortarr* record, _intarr* box,
                                CGLGraphics* canvas, int x, int y);
void GameView_drawMapNpc(_GameView* view, CGLGraphics* canvas, int x, int y, _shortarr* record, uint8_t advance);

// ---------------------------------------------------------------- terrain
// The cell edge in pixels for a tile size: the smallest multiple of both
// tile sides that is at least 256, so that no tile crosses a cell edge; 256
// when that multiple would pass 1024 (tiles then overlap two cells and are
// recorded in both).
int GameView_batchCellSize(int tileWidth, int tileHeight);
// Records the batch table from the map data's terrain buffer (drops it for
// a map without terrain, or one of more than kBatchTableMaxTiles tiles,
// whose recorded vertices would not fit in memory). The view does it when
// it is made and, from its map draw, whenever the terrain buffer was
// rebuilt or grey drawing changed.
constexpr int kBatchTableMaxTiles = 1 << 20;
void GameView_rebuildBatchTable(_GameView* view);
// One cell word of the terrain buffer at (x, y): its top, middle and low
// layer codes in that order, each as a frame of its landform set at that
// point; a word below 0x400000 draws nothing.
void GameView_drawMapTile(_GameView* view, CGLGraphics* canvas, uint32_t word, int x, int y);
// Every terrain tile overlapping batch cell (row, column) at its map pixel
// position.
void GameView_drawCellMap(_GameView* view, CGLGraphics* canvas, int row, int column);
// The terrain tiles a view whose top-left lies at map pixel (x, y) shows,
// drawn one by one without the batch table.
void GameView_drawMapNoBuffer(_GameView* view, CGLGraphics* canvas, int x, int y);

// ---------------------------------------------------------------- collision
void GameView_refreshCollisionData(_GameView* view);
void GameView_registerAntiBlock(_GameView* view, _sprite* sprite);

// ---------------------------------------------------------------- path search (collision cells)
// A new optimised path (_objectarr of _shortarr {column, row}) or null.
_objectarr* GameView_searchPathAStar(_GameView* view, int startColumn, int startRow, int goalColumn, int goalRow,
                                     int mask);
_objectarr* GameView_optimizePath(_GameView* view, _objectarr* path, int mask);
int GameView_availablePath(_GameView* view, int column1, int row1, int column2, int row2, int mask);

// Registers how TAG_GAMEVIEW records are freed (also done on first create).
void gameview_register_kind();
