// Seed corpus for the map package fuzzer: packages made by our own writer,
// with landform sets, maps with terrain and objects, and collision grids.
#include <cstdio>
#include <string>

#include "tools/mapwriter.h"

using fixtures::Bytes;

namespace {

void save(const std::string& dir, const std::string& name, const Bytes& file) {
    if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
}

// Pairs one entry with each frame, cycling both numbers: frame 4 gets (4, 2), frame 10 gets (0,
// 2).
Bytes landform(int frames) {
    std::vector<std::pair<int, int>> tw;
    for (int k = 0; k < frames; ++k)
        tw.emplace_back(k % 10, 1 + k % 3);
    return fixtures::ldf_write(fixtures::ldf_tiles_image(frames, 4, 2), tw);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    fixtures::MapPackageDesc d;
    d.stage.tileWidth = 8;
    d.stage.tileHeight = 4;
    d.stage.packageNumber = 2;
    d.stage.npcs = {{1, 2, 3, 4}};
    d.npcImages = {fixtures::sample_npc_image()};
    d.npcCtn = fixtures::sample_npc_ctn(2);
    // The same description grows from save to save, so this one must be written before landforms
    // and maps are added.
    save(dir, "bare", fixtures::map_package_write(d));
    d.landforms = {landform(10), landform(4)};
    fixtures::MapDesc m;
    m.key = 1;
    m.width = 48;
    m.height = 16;
    m.terrain = true;
    m.seed = 5;
    m.landform = 0;
    // One value per tile: 48 / 8 = 6 columns and 16 / 4 = 4 rows.
    m.terrainRows = {{0, 1, 1, 0, 0, 1}, {1, 1, 0, 0, 1, 0}, {0, 0, 0, 1, 1, 1}, {1, 0, 1, 0, 1, 0}};
    // The layers must exist before layer 1 is assigned below.
    m.layers.resize(7);
    m.layers[1] = {fixtures::MapObjectDesc{1, 5, 9, {}, INT_MIN},
                   fixtures::MapObjectDesc{-1, 2, 2, {{0, 1, 1}, {1, 3, 3}}, INT_MIN}};
    Bytes grid;
    // Twice the tile count each way, 12 x 8 = 96 cells; every seventh, from cell 0 on, is 0.
    for (int i = 0; i < 12 * 8; ++i)
        grid.push_back(i % 7 ? 2 : 0);
    d.maps = {{1, m}};
    d.collisions = {{1, grid}};
    save(dir, "map", fixtures::map_package_write(d));
    fixtures::MapDesc plain;
    plain.width = 100;
    plain.height = 40;
    plain.layers.resize(7);
    // Number 0 follows number 1 and has no collision entry. Its width of 100 is no multiple of the
    // tile width 8.
    d.maps.emplace_back(0, plain);
    save(dir, "two_maps", fixtures::map_package_write(d));
    return 0;
}
