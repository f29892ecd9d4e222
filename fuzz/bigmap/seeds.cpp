// Seed corpus for the large-map target: packages of 2 x 2 pixel tiles whose
// terrain maps hold 131,072 tiles, 2^20 tiles (the cap the target sets) and
// one tile more, with landform sets and a collision grid, and the same map
// files alone behind their tile-size byte.
#include <string>
#include <vector>

#include "tools/mapwriter.h"
#include "tools/seedfile.h"

using fixtures::Bytes;

namespace {

Bytes landform(int frames) {
    std::vector<std::pair<int, int>> tw;
    for (int k = 0; k < frames; ++k)
        tw.emplace_back(k % 10, 1 + k % 3);
    return fixtures::ldf_write(fixtures::ldf_tiles_image(frames, 2, 2), tw);
}

fixtures::MapDesc flat(int columns, int rows) {
    fixtures::MapDesc m;
    m.key = 1;
    m.width = columns * 2;
    m.height = rows * 2;
    m.terrain = true;
    m.seed = 3;
    m.landform = 0;
    m.layers.resize(7);
    m.layers[1] = {fixtures::MapObjectDesc{0, 5, 9, {}, INT_MIN}};
    return m;
}

Bytes with_byte(uint8_t first, const Bytes& rest) {
    Bytes out = {first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    bool ok = true;
    struct Size {
        const char* name;
        int columns, rows;
    };
    const Size sizes[] = {{"131072", 512, 256}, {"at_cap", 1024, 1024}, {"past_cap", 1025, 1024}};
    for (const Size& s : sizes) {
        const fixtures::MapDesc m = flat(s.columns, s.rows);
        const Bytes packed = fixtures::map_write_gzip_flat(m, s.columns, s.rows, 1);
        fixtures::MapPackageDesc d;
        d.stage.tileWidth = 2;
        d.stage.tileHeight = 2;
        d.stage.packageNumber = 1;
        d.npcImages = {fixtures::sample_npc_image()};
        d.npcCtn = fixtures::sample_npc_ctn(1);
        d.landforms = {landform(10)};
        d.packedMaps = {{1, packed}};
        if (s.columns == 512) {
            Bytes grid;
            for (int i = 0; i < s.columns * 2 * s.rows * 2; ++i)
                grid.push_back(i % 97 ? 2 : 0);
            d.collisions = {{1, grid}};
        }
        ok = fixtures::write_seed(dir, std::string("package_") + s.name, with_byte(0, fixtures::map_package_write(d))) && ok;
        // Map file alone: tiles of 2 x 2 (size byte 1 | 1 << 4).
        Bytes file = {1, 1 | 1 << 4};
        file.insert(file.end(), packed.begin(), packed.end());
        ok = fixtures::write_seed(dir, std::string("file_") + s.name, file) && ok;
    }
    return ok ? 0 : 1;
}
