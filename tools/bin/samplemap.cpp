// Writes a sample map package for the run command and the loopback game
// server's file folder: "<package>.pkg" with four landform sets, a
// map-object set and maps 0 to count - 1, each 40 x 30 tiles of 32 x 16
// pixels with blobs of landform, a few objects per layer and a collision
// grid walled round its edge.
//   samplemap DIR [--package N] [--maps COUNT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/mapwriter.h"
#include "tools/zipwriter.h"

namespace {

using fixtures::Bytes;

uint32_t next(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

fixtures::MapDesc sample_map(int number, std::vector<Bytes>* grid) {
    constexpr int kColumns = 40, kRows = 30;
    uint32_t s = 1000u + static_cast<uint32_t>(number);
    int cx[6], cy[6], kind[6];
    for (int i = 0; i < 6; ++i) {
        cx[i] = static_cast<int>(next(&s) % kColumns);
        cy[i] = static_cast<int>(next(&s) % kRows);
        kind[i] = 1 + static_cast<int>(next(&s) % 3);
    }
    fixtures::MapDesc m;
    m.key = number;
    m.name = "sample " + std::to_string(number);
    m.width = 32 * kColumns;
    m.height = 16 * kRows;
    m.terrain = true;
    m.seed = static_cast<int32_t>(next(&s));
    m.landform = 0;
    for (int r = 0; r < kRows; ++r) {
        Bytes row;
        for (int c = 0; c < kColumns; ++c) {
            int land = 0;
            for (int i = 0; i < 6; ++i)
                if ((c - cx[i]) * (c - cx[i]) + 4 * (r - cy[i]) * (r - cy[i]) < 30)
                    land = kind[i];
            row.push_back(static_cast<uint8_t>(land));
        }
        m.terrainRows.push_back(row);
    }
    m.layers.resize(7);
    for (int layer = 0; layer < 7; ++layer)
        for (int i = 0; i < 3; ++i)
            m.layers[static_cast<size_t>(layer)].push_back(fixtures::MapObjectDesc{
                static_cast<int>(next(&s) % 3), static_cast<int>(next(&s) % m.width),
                static_cast<int>(next(&s) % m.height), {}, INT_MIN});
    // Water (landform 3) and the map's edge block; everything else is walkable.
    for (int r = 0; r < 2 * kRows; ++r) {
        Bytes row;
        for (int c = 0; c < 2 * kColumns; ++c) {
            const bool edge = r == 0 || c == 0 || r == 2 * kRows - 1 || c == 2 * kColumns - 1;
            const bool water = m.terrainRows[static_cast<size_t>(r / 2)][static_cast<size_t>(c / 2)] == 3;
            row.push_back(edge || water ? 0 : 6);
        }
        grid->push_back(row);
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: samplemap DIR [--package N] [--maps COUNT]\n");
        return 2;
    }
    const std::string dir = argv[1];
    int package = 1, maps = 2;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--package"))
            package = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--maps"))
            maps = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "samplemap: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (package < 0 || package > 0xFFFF || maps < 1 || maps > 16) {
        std::fprintf(stderr, "samplemap: the package is 0 to 65535 and the map count 1 to 16\n");
        return 2;
    }
    fixtures::MapPackageDesc d;
    d.stage.tileWidth = 32;
    d.stage.tileHeight = 16;
    d.stage.packageNumber = package;
    d.stage.name = "sample area " + std::to_string(package);
    d.npcImages = {fixtures::sample_npc_image()};
    d.npcCtn = fixtures::sample_npc_ctn(3);
    std::vector<std::pair<int, int>> tw;
    for (int k = 0; k < 12; ++k)
        tw.emplace_back(k % 10, 1 + k % 3);
    for (int i = 0; i < 4; ++i)
        d.landforms.push_back(fixtures::ldf_write(fixtures::ldf_tiles_image(12, 32, 16), tw));
    for (int n = 0; n < maps; ++n) {
        std::vector<Bytes> grid;
        d.maps.emplace_back(n, sample_map(n, &grid));
        d.collisions.emplace_back(n, fixtures::collision_write(grid));
    }
    const std::string path = dir + "/" + std::to_string(package) + ".pkg";
    if (!fixtures::write_file(path, fixtures::map_package_write(d))) {
        std::fprintf(stderr, "samplemap: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
