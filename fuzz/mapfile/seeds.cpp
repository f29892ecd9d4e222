// Seed corpus for the tile map and collision fuzzer: maps made by our own
// writer behind the knob byte and length the target reads, each followed by
// its gzip-compressed collision grid.
#include <cstdio>
#include <string>

#include "tools/mapwriter.h"

using fixtures::Bytes;

namespace {

void save(const std::string& dir, const std::string& name, int knobs, const Bytes& map, const Bytes& grid) {
    if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        const Bytes packed = fixtures::gzip_compress(grid);
        std::fputc(knobs, f);
        std::fputc(static_cast<int>(map.size() >> 8), f);
        std::fputc(static_cast<int>(map.size() & 0xFF), f);
        std::fwrite(map.data(), 1, map.size(), f);
        std::fwrite(packed.data(), 1, packed.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    // Tiles of 8 x 4 (knobs 7 | 3 << 4).
    const int knobs = 7 | 3 << 4;
    fixtures::MapDesc m;
    m.key = 2;
    m.width = 40;
    m.height = 12;
    m.terrain = true;
    m.seed = -1;
    m.landform = 0;
    m.terrainRows = {{0, 0, 1, 1, 0}, {1, 0, 0, 1, 1}, {0, 0, 0, 0, 1}};
    m.layers.resize(7);
    m.layers[0] = {fixtures::MapObjectDesc{2, 30, 10, {}, INT_MIN}, fixtures::MapObjectDesc{0, 3, 1, {}, INT_MIN}};
    m.layers[4] = {fixtures::MapObjectDesc{-1, 8, 8, {{1, 2, 3}}, INT_MIN}};
    Bytes grid;
    for (int i = 0; i < 10 * 6; ++i)
        grid.push_back(i % 5 == 3 ? 0 : (i % 3 ? 2 : 6));
    save(dir, "terrain", knobs, fixtures::map_write(m), grid);
    fixtures::MapDesc plain;
    plain.width = 64;
    plain.height = 64;
    plain.layers.resize(7);
    save(dir, "plain", knobs, fixtures::map_write(plain), {});
    return 0;
}
