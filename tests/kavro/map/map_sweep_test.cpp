// test-labels: sweep
// Allocation failure sweeps of a whole map read, as the world and its view
// make it: the package, one tile map, and the map data over it (landform
// sets bound into the texture pool, the palettised terrain, the collision
// grid). Each allocation fails in turn; the read is refused or equal.
#include <gtest/gtest.h>

#include <string>

#include "lib/hashtable.h"
#include "lib/vector.h"
#include "tests/kavro/map/map_fixture.h"
#include "tests/support/sweep.h"
#include "cpci/threads/monitor.h"

namespace {

using namespace map_test;
using fixtures::MapObjectDesc;

std::string bytes_text(_object* o) {
    if (!o)
        return "-";
    if (o->tag == TAG_BYTEARR) {
        auto* a = reinterpret_cast<_bytearr*>(o);
        return std::string(reinterpret_cast<const char*>(a->data), static_cast<size_t>(a->length));
    }
    if (o->tag == TAG_SHORTARR) {
        auto* a = reinterpret_cast<_shortarr*>(o);
        std::string s;
        for (int i = 0; i < a->length; ++i)
            s += std::to_string(a->data[i]) + ",";
        return s;
    }
    return "tag" + std::to_string(o->tag);
}

std::string rows_text(_objectarr* rows) {
    if (!rows)
        return "none";
    std::string s = std::to_string(rows->length) + ":";
    for (int r = 0; r < rows->length; ++r)
        s += bytes_text(rows->data[r]) + "|";
    return s;
}

// Everything a view draws and walks from, and the pool entries the read made.
std::string describe(_MapData* md) {
    std::string s;
    _GameMap* map = md->map;
    _GamePackage* p = map ? map->package : nullptr;
    if (!p)
        return "no map";
    s += "package " + std::to_string(p->tileWidth) + "x" + std::to_string(p->tileHeight) + " #" +
         std::to_string(p->packageNumber) + " entries " + std::to_string(hashtable_count(p->entries)) +
         " landforms " + std::to_string(p->landformCount) + " npcs " + std::to_string(vector_size(p->npcs));
    s += "\nmap key " + std::to_string(map->key) + " " + std::to_string(map->width) + "x" +
         std::to_string(map->height) + " seed " + std::to_string(map->seed) + " terrain " + rows_text(map->terrain);
    for (int l = 0; map->layers && l < map->layers->length; ++l) {
        auto* list = reinterpret_cast<_vector*>(map->layers->data[l]);
        s += "\nlayer " + std::to_string(l) + ":";
        for (int i = 0; i < vector_size(list); ++i)
            s += bytes_text(vector_get_noref(list, i)) + " ";
    }
    s += "\nparts " + std::to_string(vector_size(map->parts));
    s += "\npalette ";
    for (int i = 0; md->palette && i < md->palette->length; ++i)
        s += std::to_string(md->palette->data[i]) + ",";
    s += "\nbuffer " + rows_text(md->bufferRows);
    s += "\ncollision " + std::to_string(md->collisionColumns) + "x" + std::to_string(md->collisionRows) + " " +
         rows_text(md->collision);
    s += "\nsets";
    for (int i = 0; md->landforms && i < md->landforms->length; ++i)
        s += md->landforms->data[i] ? " set" : " -";
    s += "\nanimations " + std::to_string(md->npcAnimations ? md->npcAnimations->length : -1);
    _vector* names = vector_create();
    CGLTextureManager::getAllRegisteredImages(names);
    s += "\nregistered images " + std::to_string(vector_size(names));
    release(names);
    return s;
}

// A package of two landform sets (the second with a border code), a map
// with terrain, objects and a multi-part object, and its collision grid.
fixtures::Bytes sample_package() {
    fixtures::MapPackageDesc d = package_desc();
    d.landforms = {landform_all_types(), landform({0, 1, 2}, {1, 2, 3})};
    fixtures::MapDesc m = terrain_map(2, {{0, 1, 1, 0}, {1, 1, 0, 0}, {0, 0, 1, 1}}, 0, 5);
    m.layers[1] = {MapObjectDesc{0, 9, 5, {}, INT_MIN}, MapObjectDesc{1, 2, 5, {}, INT_MIN},
                   MapObjectDesc{-1, 7, 1, {{0, 10, 11}, {1, 12, 13}}, INT_MIN}};
    d.maps = {{2, m}};
    d.collisions = {{2, fixtures::Bytes(8 * 6, 2)}};
    return fixtures::map_package_write(d);
}

_MapData* read_whole_map(_bytearr* bytes) {
    _GamePackage* p = GamePackage_create(bytes);
    _GameMap* map = p ? GamePackage_loadMap(p, 2) : nullptr;
    release(p);
    _MapData* md = map ? MapData_create(map) : nullptr;
    release(map);
    return md;
}

struct MapSweep : PoolsReset {};

TEST_F(MapSweep, EveryAllocationOfAWholeMapReadFailsInTurn) {
    _bytearr* bytes = fixtures::to_bytearr(sample_package());
    kavro_test::Sweep<_MapData> s;
    s.what = "map read";
    s.make = [&] { return read_whole_map(bytes); };
    s.describe = describe;
    // The pools go, and the idle monitor entries their locks made.
    s.settle = [] {
        CGLTextureManager::destroy();
        synchronized_purge(synchronized_global());
    };
    kavro_test::SweepTally t = kavro_test::run_sweep(s);
    EXPECT_GT(t.cleanAllocations, 100);
    release(bytes);
}

}  // namespace
