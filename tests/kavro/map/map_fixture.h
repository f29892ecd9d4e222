// Shared pieces of the map tests: packages made by the map package writer
// (a stage of 32 x 16 tiles, one map-object image and set, landform sets of
// chosen shape types and weights), and helpers that read them back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"
#include "kavro/map/Landform.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "tools/mapwriter.h"
#include "tools/pngfixture.h"

namespace map_test {

using fixtures::Bytes;

inline void release(void* o) {
    if (o)
        object_free(static_cast<_object*>(o));
}

// A landform set whose frame k has shape type types[k] and weight weights[k].
inline Bytes landform(const std::vector<int>& types, const std::vector<int>& weights) {
    std::vector<std::pair<int, int>> tw;
    for (size_t k = 0; k < types.size(); ++k)
        tw.emplace_back(types[k], weights[k]);
    return fixtures::ldf_write(fixtures::ldf_tiles_image(static_cast<int>(types.size()), 4, 4), tw);
}

// A set with one frame of every shape type 0 to 9, weight 1 each.
inline Bytes landform_all_types() {
    return landform({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<int>(10, 1));
}

// The package 12 with a stage of 32 x 16 tiles, a two-animation map-object
// set and the given landform sets and maps.
inline fixtures::MapPackageDesc package_desc() {
    fixtures::MapPackageDesc d;
    d.stage.tileWidth = 32;
    d.stage.tileHeight = 16;
    d.stage.packageNumber = 12;
    d.npcImages = {fixtures::sample_npc_image()};
    d.npcCtn = fixtures::sample_npc_ctn(2);
    return d;
}

// Seven empty object layers.
inline std::vector<std::vector<fixtures::MapObjectDesc>> empty_layers(size_t n = 7) {
    return std::vector<std::vector<fixtures::MapObjectDesc>>(n);
}

// A 4 x 3 tile map of 128 x 48 pixels with terrain rows.
inline fixtures::MapDesc terrain_map(int key, std::vector<Bytes> rows, int base = -1, int32_t seed = 7) {
    fixtures::MapDesc m;
    m.key = key;
    m.width = 32 * static_cast<int>(rows.empty() ? 0 : rows[0].size());
    m.height = 16 * static_cast<int>(rows.size());
    m.terrain = true;
    m.seed = seed;
    m.landform = base;
    m.terrainRows = std::move(rows);
    m.layers = empty_layers();
    return m;
}

inline _GamePackage* load_package(const Bytes& bytes) {
    _bytearr* a = fixtures::to_bytearr(bytes);
    _GamePackage* p = GamePackage_create(a);
    release(a);
    return p;
}

// Reads a raw (not compressed) map file against a package.
inline _GameMap* read_map(_GamePackage* package, const Bytes& raw, int* ok) {
    _GameMap* map = Create_GameMap(package);
    _bytearr* a = fixtures::to_bytearr(raw);
    _InputStream* s = InputStream_Create_FromByteArray(a);
    *ok = GameMap_load(map, s);
    InputStream_Close(s);
    release(a);
    return map;
}

inline int16_t at(_object* o, int i) { return reinterpret_cast<_shortarr*>(o)->data[i]; }

// Releases the texture pools the packages bound their images into.
struct PoolsReset : testing::Test {
    void TearDown() override {
        MapServices_reset();
        CGLTextureManager::destroy();
    }
};

}  // namespace map_test
