// Fuzzes the tile map and collision readers: the first byte picks the tile
// size; then a 16-bit length and that many bytes of a tile map file (as
// inflated), and the rest as the gzip-compressed collision grid of that map.
// The map data is built over both and its collision calls and a path search
// are run over the grid.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"
#include "kavro/map/pathsearch.h"
#include "lib/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20))
        return 0;
    const int knobs = data[0];
    const size_t mapLength = std::min<size_t>(size - 3, static_cast<size_t>(data[1] << 8 | data[2]));
    gamepackage_register_kind();
    auto* package = reinterpret_cast<_GamePackage*>(object_create(TAG_GAMEPACKAGE, sizeof(_GamePackage)));
    package->tileWidth = 1 + (knobs & 15);
    package->tileHeight = 1 + (knobs >> 4);
    // As every package read has: an (empty) list of map-object animations.
    package->npcAnimations = objectarr_create(0);
    _GameMap* map = Create_GameMap(package);
    _bytearr* raw = bytearr_create(static_cast<int>(mapLength));
    std::memcpy(raw->data, data + 3, mapLength);
    _InputStream* stream = InputStream_Create_FromByteArray(raw);
    const int ok = GameMap_load(map, stream);
    InputStream_Close(stream);
    object_free(&raw->head);
    if (ok) {
        if (package->tileWidth < 2 || package->tileHeight < 2 || map->width <= 0 || map->height <= 0)
            std::abort();
        _MapData* md = MapData_create(map);
        _bytearr* packed = bytearr_create(static_cast<int>(size - 3 - mapLength));
        std::memcpy(packed->data, data + 3 + mapLength, size - 3 - mapLength);
        _objectarr* grid = GamePackage_loadCollision(package, packed, md->collisionRows, md->collisionColumns);
        object_free(&packed->head);
        if (grid) {
            if (grid->length != md->collisionRows)
                std::abort();
            object_free(&md->collision->head);
            md->collision = grid;
        }
        MapData_eraseCollision(md, -3, -3, 5, 5);
        MapData_collisionMap(md, 0, 0, map->width, map->height, knobs & 3, 1, 0, 0, 1000, 2);
        MapData_canMove(md, map->width - 1, map->height - 1, knobs & 1);
        _objectarr* path = PathGrid_search(PathGrid_ofMapData(md), 0, 0, md->collisionColumns - 1,
                                           md->collisionRows - 1, knobs & 1 ? 4 : 2);
        if (path)
            object_free(&path->head);
        object_free(&md->head);
    }
    object_free(&map->head);
    object_free(&package->head);
    return 0;
}
