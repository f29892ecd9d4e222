// The per-view map data: collision grid, palettised terrain buffer and the
// view geometry over one tile map. See GameMap.h.

#include <algorithm>
#include <string>

#include "image/GraphicUtils.h"
#include "image/MathUtils.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"
#include "kavro/map/Landform.h"
#include "lib/log.h"
#include "lib/ref.h"
#include "lib/string.h"

// Builds and holds what a view needs over one tile map: the terrain as palettised cell words, a
// walkability grid at half-tile resolution, and the pixel sizes derived from them. MapData_create
// references the map and runs MapData_rebuildViewData, whose later steps read sizes and tile sets
// stored by earlier ones. Movement queries then go from pixels to cells and read the grid through
// MapData_cellValue. The host supplies view size, mini map and key mapping through these hooks,
// each of which may be null and is tested before its call.
MapServices MAP_SERVICES = {};

void MapServices_reset() { MAP_SERVICES = MapServices{}; }

namespace {

void destroy_map_data(_object* o) { MapData_free(reinterpret_cast<_MapData*>(o)); }

int view_width() { return MAP_SERVICES.viewWidth ? MAP_SERVICES.viewWidth() : 0; }
int view_height() { return MAP_SERVICES.viewHeight ? MAP_SERVICES.viewHeight() : 0; }

_bytearr* collision_row(_MapData* md, int row) {
    return reinterpret_cast<_bytearr*>(md->collision->data[row]);
}

}  // namespace

_MapData* MapData_create(_GameMap* map) {
    mapdata_register_kind();
    auto* md = reinterpret_cast<_MapData*>(object_create(TAG_MAPDATA, sizeof(_MapData)));
    if (!md)
        return nullptr;
    if (map)
        md->map = reinterpret_cast<_GameMap*>(object_addref(&map->head));
    // The hook receives a record whose rows, columns and cell sizes are not computed yet; it can
    // keep the pointer but cannot rely on the geometry.
    if (MAP_SERVICES.createMiniMap)
        md->miniMap = MAP_SERVICES.createMiniMap(md);
    // These flags must be set before the rebuild: MapData_rebuildImageBuffer returns early without
    // geometryChanged, and the NPC animations load only while mapObjectsPending is set.
    md->geometryChanged = 1;
    md->mapObjectsPending = 1;
    md->bufferChanged = 1;
    if (!MapData_rebuildViewData(md)) {
        KAVRO_LOGE("map data: out of memory");
        object_free(&md->head);
        return nullptr;
    }
    return md;
}

// Returns 1 only when every required part was made. A failure does not stop the run at once, so a
// 0 can leave some fields new and others null or old.
int MapData_rebuildViewData(_MapData* md) {
    if (!md)
        return 0;
    bool made = true;
    _GameMap* map = md->map;
    _GamePackage* package = map ? map->package : nullptr;
    if (package) {
        md->tileWidth = package->tileWidth;
        md->tileHeight = package->tileHeight;
        release_field(md->landforms);
        md->landforms = GamePackage_loadAllLandformImage(package);
        made = md->landforms != nullptr;
    }
    // The call stands left of && so that the buffer is rebuilt even when the tile sets failed to
    // load.
    made = MapData_makeMapDataBuffer(md) && made;
    md->bufferReleased = 0;
    if (md->mapObjectsPending && package) {
        release_field(md->npcAnimations);
        md->npcAnimations = GamePackage_loadNPCAnimates(package);
        md->mapObjectsPending = 0;
        made = made && md->npcAnimations;
    }
    _objectarr* terrain = map ? map->terrain : nullptr;
    md->rows = terrain ? terrain->length : 0;
    // The first row sets the width for the whole map; an empty terrain or a null first row gives 0
    // columns.
    md->columns = terrain && terrain->length > 0 && terrain->data[0]
                      ? reinterpret_cast<_bytearr*>(terrain->data[0])->length
                      : 0;
    for (int i = 0; i < 2; ++i) {
        release_field(md->scratch[i]);
        md->scratch[i] = shortarr_create(400);
        md->scratchCapacity[i] = 400;
        made = made && md->scratch[i];
    }
    // Collision cells are half a tile each way: a 64 x 32 tile has 32 x 16 cells, and 20 tile
    // columns give 40 collision columns. The collision rebuild below reads these counts, so they
    // come first.
    md->cellWidth = md->tileWidth >> 1;
    md->cellHeight = md->tileHeight >> 1;
    md->collisionColumns = md->columns * 2;
    md->collisionRows = md->rows * 2;
    // After an earlier failure the short circuit skips this call and the previous grid stays in
    // place.
    made = made && MapData_rebuildMapCollisionData(md);
    MapData_rebuildImageBuffer(md);
    return made;
}

// The returned grid stays owned by the map data; null means failure.
_objectarr* MapData_rebuildMapCollisionData(_MapData* md) {
    if (!md)
        return nullptr;
    _GamePackage* package = md->map ? md->map->package : nullptr;
    if (package) {
        const int key = MAP_SERVICES.targetMapKey ? MAP_SERVICES.targetMapKey(md->map->key) : md->map->key;
        release_field(md->collisionBytes);
        // Only the low four bits of the key pick the entry, so key 18 reads "2.mc", as key 2 does.
        const std::string name = std::to_string(key & 0xF) + ".mc";
        // Without the name's string the grid would read as missing, every
        // cell blocked.
        _wstring* entryName = string_create4(name.c_str());
        if (!entryName)
            return nullptr;
        _object* entry = getFileFromPackage(package->entries, entryName);
        object_free(&entryName->head);
        if (entry && entry->tag == TAG_BYTEARR)
            md->collisionBytes = reinterpret_cast<_bytearr*>(entry);
        else if (entry)
            object_free(entry);
    }
    release_field(md->collision);
    md->collision = GamePackage_loadCollision(package, package ? md->collisionBytes : nullptr, md->collisionRows,
                                              md->collisionColumns);
    // The product is taken in 64 bits because 70000 x 70000 cells would overflow an int.
    const bool overCap = md->collisionRows < 0 || md->collisionColumns < 0 ||
                         static_cast<int64_t>(md->collisionRows) * md->collisionColumns > kCollisionMaxCells;
    // A null grid within the cap stays null and fails the rebuild. The empty grid made here lets
    // it succeed: MapData_canMove then answers false everywhere, and MapData_collisionMap returns
    // its limit unchanged.
    if (!md->collision && overCap) {
        // A grid beyond the cap: the map is treated as having none.
        md->collisionRows = md->collisionColumns = 0;
        md->collision = objectarr_create(0);
    }
    return md->collision;
}

void MapData_rebuildImageBuffer(_MapData* md) {
    if (!md || !md->geometryChanged || md->tileWidth <= 0 || md->tileHeight <= 0)
        return;
    // A view that is not a whole number of tiles wide needs one more column to cover the partial
    // tile: with 64-pixel tiles, a width of 800 leaves 32 and adds one, while 640 adds none.
    md->viewColumns = md->columns + (view_width() % md->tileWidth != 0);
    md->viewRows = md->rows + (view_height() % md->tileHeight != 0);
    md->bufferChanged = 1;
    md->bufferWidth = md->tileWidth * md->viewColumns;
    md->bufferHeight = md->tileHeight * md->viewRows;
}

int MapData_makeMapDataBuffer(_MapData* md) {
    if (!md)
        return 0;
    release_field(md->palette);
    release_field(md->bufferRows);
    if (!md->map || !md->map->terrain)
        return 1;
    // A terrain of more words than 16 bits index is drawn without a buffer,
    // as the data says; any other failure is memory.
    bool tooManyWords = false;
    return GameMap_buildPaletteRows(md->map, md->landforms, &md->bufferRows, &md->palette, &tooManyWords) ||
           tooManyWords;
}

// Drops only the cell words and palette. The tile sets stay loaded, so rebuildMapDataBuffer can
// make them again without reading the package.
void releaseMapDataBuffer(_MapData* md) {
    if (!md)
        return;
    release_field(md->palette);
    release_field(md->bufferRows);
    md->bufferReleased = 1;
}

void rebuildMapDataBuffer(_MapData* md) {
    if (!md)
        return;
    MapData_makeMapDataBuffer(md);
    md->bufferReleased = 0;
    // Called after the new buffer is in place, so the hook does not see the released one.
    if (MAP_SERVICES.rebuildMiniMap)
        MAP_SERVICES.rebuildMiniMap(md);
}

// ---------------------------------------------------------------- geometry

int MapData_getTileX(_MapData* md, int x) { return md && md->tileWidth ? x / md->tileWidth : 0; }
int MapData_getTileY(_MapData* md, int y) { return md && md->tileHeight ? y / md->tileHeight : 0; }
// Division truncates toward zero: with 32-pixel cells, x = -5 gives cell 0, just as x = 5 does.
int MapData_getCellX(_MapData* md, int x) { return md && md->cellWidth ? x / md->cellWidth : 0; }
int MapData_getCellY(_MapData* md, int y) { return md && md->cellHeight ? y / md->cellHeight : 0; }

int MapData_getMapWidth(_MapData* md) { return md && md->map ? md->map->width : view_width(); }
int MapData_getMapHeight(_MapData* md) { return md && md->map ? md->map->height : view_height(); }

// Anything outside the grid reads as 0, which has no walk bit and so counts as blocked. The
// unsigned cast keeps a byte with its top bit set from turning negative.
int MapData_cellValue(_MapData* md, int column, int row) {
    if (!md || !md->collision || row < 0 || row >= md->collision->length || column < 0)
        return 0;
    _bytearr* line = collision_row(md, row);
    return line && column < line->length ? static_cast<uint8_t>(line->data[column]) : 0;
}

// ---------------------------------------------------------------- collision

int MapData_collisionMap(_MapData* md, int x, int y, int width, int height, int direction, int, int fromX,
                         int fromY, int limit, int mask) {
    // Finds the nearest blocking cell under the rectangle at x, y, measured from fromX, fromY
    // along direction. The limit is the starting minimum and comes back unchanged when nothing
    // blocks.
    if (!md || !md->collision || md->cellWidth <= 0 || md->cellHeight <= 0)
        return limit;
    const int cw = md->cellWidth, ch = md->cellHeight;
    const int x1 = static_cast<int16_t>(x), y1 = static_cast<int16_t>(y);
    const int x2 = static_cast<int16_t>(x + width), y2 = static_cast<int16_t>(y + height);
    const int firstColumn = std::max(0, x1 / cw);
    // The far edge rounds up and the loop includes it: x2 = 70 with 32-pixel cells gives column 3,
    // which starts at 96. The range is therefore only a set of candidates, and the rectIntersect
    // test decides which ones count.
    const int lastColumn = std::min(md->collisionColumns - 1, x2 / cw + (x2 % cw != 0));
    const int firstRow = std::max(0, y1 / ch);
    const int lastRow = std::min(md->collisionRows - 1, y2 / ch + (y2 % ch != 0));
    if (lastRow < firstRow)
        return limit;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int cx = column * cw, cy = row * ch;
            if (!GraphicUtils::rectIntersect(cx, cy, cw, ch, x, y, width, height))
                continue;
            // One shared bit is enough to pass: mask 3 accepts a cell holding 1.
            if (MapData_cellValue(md, column, row) & mask)
                continue;
            const int d = MathUtils::calculateDistance(cx, cy, cw, ch, fromX, fromY, width, height, direction);
            if (d <= limit)
                limit = d;
        }
    return limit;
}

// Opens a block of cells by setting the walk bit and leaves their other bits alone, so movement
// tested with kCollisionWalkAlt is unaffected.
void MapData_eraseCollision(_MapData* md, int column, int row, int columns, int rows) {
    if (!md || !md->collision)
        return;
    // The sums are 64-bit so a large count cannot overflow. A negative start is clipped, not
    // shifted: column -2 with 5 columns opens columns 0 to 2.
    const int64_t endColumn = std::min<int64_t>(static_cast<int64_t>(column) + columns, md->collisionColumns);
    const int64_t endRow = std::min<int64_t>(static_cast<int64_t>(row) + rows, md->collisionRows);
    for (int64_t r = std::max(0, row); r < endRow && r < md->collision->length; ++r) {
        _bytearr* line = collision_row(md, static_cast<int>(r));
        for (int64_t c = std::max(0, column); c < endColumn && c < line->length; ++c)
            line->data[c] = static_cast<int8_t>(line->data[c] | kCollisionWalk);
    }
}

// Tests the single cell under a pixel, with flag choosing which walk bit counts; a point past the
// grid's right or bottom edge is not walkable.
int MapData_canMove(_MapData* md, int x, int y, int flag) {
    const int bit = flag ? kCollisionWalkAlt : kCollisionWalk;
    return (MapData_cellValue(md, MapData_getCellX(md, x), MapData_getCellY(md, y)) & bit) != 0;
}

// Runs as the destructor for TAG_MAPDATA. A new owning field needs its release here, before the
// record itself is freed.
void MapData_free(_MapData* md) {
    if (!md)
        return;
    release_field(md->map);
    release_field(md->miniMap);
    release_field(md->palette);
    release_field(md->bufferRows);
    release_field(md->collision);
    release_field(md->collisionBytes);
    release_field(md->landforms);
    release_field(md->npcAnimations);
    release_field(md->spare[0]);
    release_field(md->spare[1]);
    release_field(md->scratch[0]);
    release_field(md->scratch[1]);
    Memory_Free(md);
}

// MapData_create calls this before making a record, so none exists without its destructor. The
// static initialiser runs once, even if first calls race.
void mapdata_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_MAPDATA, destroy_map_data);
        return true;
    }();
    (void)done;
}
