// Fuzzes maps of more than 65,536 tiles under the engine's map limits (set
// here to 2^20 tiles and 16 MiB of data made from a map, both settings of
// the configuration): the first byte picks a map package (the rest of the
// input) or a lone gzip-compressed map file (then a byte of tile size).
// Every map that loads gets its map data built, whatever its tile count,
// and collision queries and a path search corner to corner run over it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/gameconfig.h"
#include "cpci/gl/GLTextureManager.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"
#include "kavro/map/pathsearch.h"
#include "lib/gzip.h"
#include "lib/streams.h"

namespace {

constexpr int64_t kTileCap = int64_t{1} << 20;
constexpr int64_t kDataCap = int64_t{16} << 20;

void check(bool ok) {
    if (!ok)
        std::abort();
}

void exercise(_GameMap* map) {
    _GamePackage* p = map->package;
    check(p->tileWidth >= kMapMinTileSize && p->tileHeight >= kMapMinTileSize);
    const int64_t tiles =
        map->terrain ? static_cast<int64_t>(map->width / p->tileWidth) * (map->height / p->tileHeight) : 0;
    check(tiles <= kTileCap);
    _MapData* md = MapData_create(map);
    if (!md)
        return;
    check(md->collision && md->collision->length == md->collisionRows);
    check(static_cast<int64_t>(md->rows) * md->columns == tiles);
    MapData_eraseCollision(md, md->collisionColumns / 2, md->collisionRows / 2, 40, 40);
    MapData_collisionMap(md, map->width - 300, map->height - 300, 600, 600, map->key & 3, 4, 0, 0, 100, 2);
    MapData_canMove(md, map->width - 1, map->height - 1, map->key & 1);
    _objectarr* path = PathGrid_search(PathGrid_ofMapData(md), 0, 0, md->collisionColumns - 1,
                                       md->collisionRows - 1, 2);
    if (path)
        object_free(&path->head);
    object_free(&md->head);
}

void from_package(const uint8_t* data, size_t size) {
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    _GamePackage* p = GamePackage_create(bytes);
    object_free(&bytes->head);
    if (!p)
        return;
    for (int n = 0; n < 16; ++n)
        if (_GameMap* map = GamePackage_loadMap(p, n)) {
            exercise(map);
            object_free(&map->head);
        }
    object_free(&p->head);
}

void from_map_file(const uint8_t* data, size_t size) {
    if (size < 1)
        return;
    gamepackage_register_kind();
    auto* p = reinterpret_cast<_GamePackage*>(object_create(TAG_GAMEPACKAGE, sizeof(_GamePackage)));
    p->tileWidth = 1 + (data[0] & 15);
    p->tileHeight = 1 + (data[0] >> 4);
    // As every package read has: an (empty) list of map-object animations.
    p->npcAnimations = objectarr_create(0);
    _bytearr* packed = bytearr_create(static_cast<int>(size - 1));
    if (size > 1)
        std::memcpy(packed->data, data + 1, size - 1);
    _gzip* g = create_gzipforbytes(packed);
    _bytearr* raw = g ? gzip_inflate_at_most(g, map_data_cap()) : nullptr;
    gzip_free_with_zipbytes(g);
    object_free(&packed->head);
    if (raw) {
        _GameMap* map = Create_GameMap(p);
        _InputStream* stream = InputStream_Create_FromByteArray(raw);
        if (GameMap_load(map, stream))
            exercise(map);
        InputStream_Close(stream);
        object_free(&map->head);
        object_free(&raw->head);
    }
    object_free(&p->head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        GAME_CONFIG = new GameConfig();
        GAME_CONFIG->mapTileCap = kTileCap;
        GAME_CONFIG->mapDataCap = kDataCap;
        return true;
    }();
    (void)ready;
    if (size < 1 || size > (1u << 20))
        return 0;
    if (data[0] & 1)
        from_map_file(data + 1, size - 1);
    else
        from_package(data + 1, size - 1);
    CGLTextureManager::destroy();
    return 0;
}
