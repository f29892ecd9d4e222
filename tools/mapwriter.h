// Map package writer for fixtures, fuzz seeds and benchmarks: the ".pkg"
// container (also the nested "npc.anp"), stage headers "0.stg", landform
// tile sets "lN.ldf", tile maps "N.m" and collision grids "N.mc", each gzip
// member made by zlib. Written from the file layouts, not from the readers;
// knobs write damaged files.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/gzipwriter.h"

namespace fixtures {

// One container entry: kind 1 writes a reference entry (value), any other
// kind a data entry (data, with lengthOverride written instead of its size
// when it is not INT_MIN).
struct PkgEntry {
    std::string name;
    int kind = 0;
    int32_t value = 0;
    Bytes data;
    int64_t lengthOverride = INT_MIN;
};

struct PkgDesc {
    std::string header = "pkg";
    int32_t word = 0;
    std::vector<PkgEntry> entries;
    int countOverride = INT_MIN;  // written instead of entries.size()
    bool truncateLast = false;    // cut the final entry's bytes in half
};
Bytes pkg_write(const PkgDesc& desc);
// A container of data entries under their names.
Bytes pkg_of(const std::vector<std::pair<std::string, Bytes>>& entries);

struct StageDesc {
    int a = 0, b = 0;
    int tileWidth = 32, tileHeight = 16;
    int packageNumber = 0;  // unsigned 16 bits
    std::string name = "stage";
    std::vector<std::array<int32_t, 4>> npcs;
    int npcCountOverride = INT_MIN;
};
Bytes stg_write(const StageDesc& desc);

// A landform tile set: palette-image bytes followed by one {type, weight}
// pair of big-endian 16-bit values per frame.
Bytes ldf_write(const Bytes& paletteImage, const std::vector<std::pair<int, int>>& typeWeights);
// A one-palette image of frames tiles of w x h, tile k filled with index
// k + 1 of a palette of colours: tile k's colour is ldf_tiles_colour(k).
Bytes ldf_tiles_image(int frames, int w, int h);
uint32_t ldf_tiles_colour(int k);

struct MapObjectDesc {
    int animation = 0, x = 0, y = 0;
    std::vector<std::array<int, 3>> parts;  // animation -1 only: {animation, x, y}
    int partCountOverride = INT_MIN;
};

struct MapDesc {
    int key = 0;  // signed byte
    std::string name = "map";
    int width = 0, height = 0;
    bool terrain = false;
    int terrainFlag = -1;  // >= 0: written instead of terrain ? 1 : 0
    int32_t seed = 0;
    int landform = -1;
    std::vector<Bytes> terrainRows;  // landform index per tile
    std::vector<std::vector<MapObjectDesc>> layers;  // as many as written
    size_t cutAt = SIZE_MAX;  // keep only this many bytes
};
Bytes map_write(const MapDesc& desc);
// The gzip member of a map file whose terrain is rows x columns tiles of
// fill (m's key, name, size, seed, landform and layers; its terrain rows
// are not used), streamed through zlib so that a huge map is never held.
Bytes map_write_gzip_flat(const MapDesc& m, int columns, int rows, uint8_t fill);
// Collision rows, row after row.
Bytes collision_write(const std::vector<Bytes>& rows);

// "npc.anp": images "0.ruk" to "k-1.ruk" and the gzip member "0.ctn".
Bytes anp_write(const std::vector<Bytes>& images, const Bytes& ctn);

struct MapPackageDesc {
    StageDesc stage;
    std::vector<Bytes> npcImages;
    Bytes npcCtn;
    std::vector<Bytes> landforms;                // "l0.ldf", "l1.ldf", ...
    std::vector<std::pair<int, MapDesc>> maps;   // number, map
    std::vector<std::pair<int, Bytes>> collisions;  // number, raw rows
    std::vector<std::pair<int, Bytes>> packedMaps;  // number, gzip member written as it is
    std::vector<PkgEntry> extra;                 // appended as they are
    bool withStage = true, withNpc = true;
};
// The package with every map and collision grid gzip-compressed.
Bytes map_package_write(const MapPackageDesc& desc);

// A small map-object set: one 4 x 4 palette image and a ".ctn" of
// `animates` animations over its frame 0, animation a lasting a + 1 ticks.
Bytes sample_npc_image();
Bytes sample_npc_ctn(int animates);

}  // namespace fixtures
