// The sample map packages of the run command, the sample world and the
// loopback game server's file folder: landform blobs on open ground, map
// objects on every layer, water and the map's edge blocked in the
// collision grid. Tests rebuild the description to find where things are.
#pragma once

#include <vector>

#include "tools/mapwriter.h"

namespace fixtures {

struct SampleMapOptions {
    int package = 1;
    int maps = 2;
    int columns = 40, rows = 30;
    int tileWidth = 32, tileHeight = 16;
    // The map-object set; empty: the small one of sample_npc_image/ctn.
    Bytes objectImage, objectCtn;
    // Map objects per layer, each at a place drawn from the map's seed.
    int objectsPerLayer = 3;
    // Map objects are placed on land only (another place is drawn for one
    // that would stand in water).
    bool objectsOnLand = false;
    // The four landforms' tile images (12 frames each, frame k of border
    // shape k % 10); empty: the one-colour tiles of ldf_tiles_image.
    std::vector<Bytes> landformImages;
};

// Landform 3 is water; the collision grid has two cells a tile each way.
constexpr int kSampleWater = 3;

MapPackageDesc sample_map_package_desc(const SampleMapOptions& options);
// The colours a tile of one landform all round (a full tile, landform
// type 0) may take: every landform set has the same frames.
std::vector<uint32_t> sample_full_tile_colours();
Bytes sample_map_package(const SampleMapOptions& options);

}  // namespace fixtures
