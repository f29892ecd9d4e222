// Tile maps and their per-view map data: a map's size, key, terrain grid and
// per-layer placed objects (read from a package's "<n>.m" entry), and the
// map data a view works from (collision grid, palettised terrain buffer,
// tile and cell geometry, the view's size over the map). The world loads
// maps; the view, the world's collision and the path search use the data.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _vector;
struct _InputStream;
struct _GamePackage;
struct Refusal;

struct _GameMap {
    _object head;           // tag TAG_GAMEMAP
    _GamePackage* package;  // counted, or null
    int32_t key;            // key byte | package number << 4
    _wstring* name;
    int32_t width, height;  // pixels
    _object* spare;
    _objectarr* terrain;    // _bytearr rows of landform indexes, or null
    int32_t seed;
    int32_t landform;       // base landform set, -1 for none
    _objectarr* layers;     // per layer a _vector of map objects (and, during a tick, sprites)
    _vector* parts;         // per multi-part object an _objectarr of parts, in file order
};

// What the map data needs from the world, the view and the game layer,
// installed by them at start-up. A null slot gives the default noted.
struct MapServices {
    int (*mapLayerCount)(); // the engine configuration's map layer count; 7
    int (*viewWidth)();     // logical view size; 0
    int (*viewHeight)();
    // The map key the world asked for; mapKey (the map's own) without a world.
    int (*targetMapKey)(int mapKey);
    // The configured map limits (see kMapDefaultTileCap); the defaults.
    int64_t (*mapTileCap)();
    int64_t (*mapDataCap)();
    _object* (*createMiniMap)(struct _MapData* md);  // null
    void (*rebuildMiniMap)(struct _MapData* md);     // nothing
};
extern MapServices MAP_SERVICES;
// Clears every slot.
void MapServices_reset();

struct _MapData {
    _object head;                 // tag TAG_MAPDATA
    _GameMap* map;
    _object* miniMap;
    _intarr* palette;             // distinct cell words in order of first appearance
    _objectarr* bufferRows;       // per tile row palette indexes: _bytearr, then _shortarr
    uint8_t bufferReleased;
    _objectarr* collision;        // collision rows (_bytearr)
    _bytearr* collisionBytes;     // the compressed ".mc" entry
    int32_t tileWidth, tileHeight;
    int32_t columns, rows;        // terrain tiles
    int32_t cellWidth, cellHeight;
    int32_t collisionColumns, collisionRows;
    _objectarr* landforms;
    uint8_t geometryChanged, mapObjectsPending;
    _objectarr* npcAnimations;
    uint8_t bufferChanged;
    _object* spare[2];
    int32_t viewColumns, viewRows;
    int32_t bufferWidth, bufferHeight;
    _shortarr* scratch[2];
    int32_t scratchCapacity[2];
};

// Collision cell bits.
constexpr int kCollisionWalk = 2;
constexpr int kCollisionWalkAlt = 4;
// Map size limits: a tile (and so a collision cell) is at least 1 x 1 cell
// of 1 pixel, and every pixel coordinate fits in 16 bits.
constexpr int kMapMinTileSize = 2;
constexpr int kMapMaxSize = 32767;
// What one map may take because of its file: at most this many terrain
// tiles, and this many bytes of data made from the file (the inflated file,
// kMapBytesPerTile for each tile's terrain byte, four collision cells and a
// view buffer index of up to two bytes, and kMapBytesPerObject for each map
// object and part). A file of 16 bits per side could otherwise make some
// 400 times its size. The defaults fit a phone.
constexpr int64_t kMapDefaultTileCap = int64_t{1} << 22;
constexpr int64_t kMapDefaultDataCap = int64_t{64} << 20;
constexpr int64_t kMapBytesPerTile = 7;
constexpr int64_t kMapBytesPerObject = 64;
int64_t map_tile_cap();
int64_t map_data_cap();

// ---------------------------------------------------------------- tile maps
_GameMap* Create_GameMap(_GamePackage* package);
// 1 when the whole map read; 0 (a log line, the reason in *why when given)
// for a size outside 1..32767, a package tile size below 2, more tiles or
// derived bytes than the map limits allow, a file cut short, or one holding
// more or fewer layers than the configured map layer count (MapServices).
int GameMap_load(_GameMap* map, _InputStream* stream, Refusal* why = nullptr);
// One layer's objects sorted by y, then x; null when the list is cut short.
_vector* GameMap_loadNPCList(_GameMap* map, _InputStream* stream);
_vector* GameMap_getNpcsByLayer(_GameMap* map, int layer);
// Inserts a map object (or any _shortarr {a, x, y, ...}) after every entry
// that is not below it by y, then x.
void GameMap_orderInsert(_vector* list, _object* object);
void GameMap_free(_GameMap* map);

// ---------------------------------------------------------------- map data
// New map data over the map, or null when memory runs out for any part of
// it (its landform sets, terrain buffer, collision grid).
_MapData* MapData_create(_GameMap* map);
// 1 when every part was made, 0 when memory ran out for one.
int MapData_rebuildViewData(_MapData* md);
_objectarr* MapData_rebuildMapCollisionData(_MapData* md);
void MapData_rebuildImageBuffer(_MapData* md);
// 0 when memory ran out (no buffer then).
int MapData_makeMapDataBuffer(_MapData* md);
void releaseMapDataBuffer(_MapData* md);
void rebuildMapDataBuffer(_MapData* md);

int MapData_getTileX(_MapData* md, int x);
int MapData_getTileY(_MapData* md, int y);
int MapData_getCellX(_MapData* md, int x);
int MapData_getCellY(_MapData* md, int y);
int MapData_getMapWidth(_MapData* md);
int MapData_getMapHeight(_MapData* md);
// The collision cell's value, or 0 off the grid.
int MapData_cellValue(_MapData* md, int column, int row);

// Lowers limit to the distance to every cell of the box (x, y, width,
// height) that has no bit of mask, measured from (fromX, fromY) in the
// moving direction. step is not used.
int MapData_collisionMap(_MapData* md, int x, int y, int width, int height, int direction, int step, int fromX,
                         int fromY, int limit, int mask);
// Marks an area of cells walkable (bit 2), clamped to the grid.
void MapData_eraseCollision(_MapData* md, int column, int row, int columns, int rows);
// Bit 4 (flag set) or bit 2 of the cell at a pixel point; 0 off the grid.
int MapData_canMove(_MapData* md, int x, int y, int flag);
void MapData_free(_MapData* md);

// Registers how TAG_MAPDATA records are freed (also done on first create).
void mapdata_register_kind();

// Registers how TAG_GAMEMAP records are freed (also done on first create).
void gamemap_register_kind();
