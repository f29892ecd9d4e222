// Fuzzes map packages from outside bytes: the container and the nested
// "npc.anp", the stage header, the map-object images and set, the landform
// sets, and every map 0 to 15 with its map data (collision grid, auto-tiled
// terrain buffer). Maps of more than 64k tiles are read but not built, to
// keep each input within the run's time bound.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cpci/gl/GLTextureManager.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"
#include "kavro/map/pathsearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    std::memcpy(bytes->data, data, size);
    _GamePackage* p = GamePackage_create(bytes);
    object_free(&bytes->head);
    if (p) {
        if (p->landformCount < 0 || !p->npcAnimations)
            std::abort();
        // No array when a set's images cannot be bound (a frame without
        // pixels, or memory short); otherwise one slot per landform.
        _objectarr* sets = GamePackage_loadAllLandformImage(p);
        if (sets && sets->length != p->landformCount)
            std::abort();
        if (sets)
            object_free(&sets->head);
        for (int n = 0; n < 16; ++n) {
            _GameMap* map = GamePackage_loadMap(p, n);
            if (!map)
                continue;
            if (p->tileWidth < 2 || p->tileHeight < 2)
                std::abort();  // a map loads only with a usable tile size
            const int64_t tiles = static_cast<int64_t>(map->width / p->tileWidth) * (map->height / p->tileHeight);
            if (tiles <= 65536) {
                // No map data when a part of it cannot be made (the map's
                // limits, or memory short).
                _MapData* md = MapData_create(map);
                if (!md) {
                    object_free(&map->head);
                    continue;
                }
                if (md->collision->length != md->collisionRows)
                    std::abort();
                MapData_collisionMap(md, -5, -5, 3000, 3000, n & 3, 4, 0, 0, 100, 2);
                _objectarr* path = PathGrid_search(PathGrid_ofMapData(md), 0, 0, md->collisionColumns - 1,
                                                   md->collisionRows - 1, 2);
                if (path)
                    object_free(&path->head);
                object_free(&md->head);
            }
            object_free(&map->head);
        }
        object_free(&p->head);
    }
    CGLTextureManager::destroy();
    return 0;
}
