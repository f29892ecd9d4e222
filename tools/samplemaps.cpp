// Sample map packages (see samplemaps.h).
#include "tools/samplemaps.h"

#include <string>

namespace fixtures {

namespace {

// Steps a linear congruential generator held in the caller's variable; the arithmetic wraps modulo
// 2^32. The low bits of such a generator repeat after short cycles, so the lowest eight are
// dropped before callers take a remainder.
uint32_t next(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

// Every random choice comes from one sequence seeded by the map number, so equal options and
// number give the same map again. Adding, removing or reordering a draw changes everything drawn
// after it. Columns and rows must be positive, as they are used as divisors. Collision rows are
// appended to grid, which should arrive empty.
MapDesc sample_map(const SampleMapOptions& o, int number, std::vector<Bytes>* grid) {
    const int columns = o.columns, rows = o.rows;
    uint32_t s = 1000u + static_cast<uint32_t>(number);
    int cx[6], cy[6], kind[6];
    for (int i = 0; i < 6; ++i) {
        cx[i] = static_cast<int>(next(&s) % static_cast<uint32_t>(columns));
        cy[i] = static_cast<int>(next(&s) % static_cast<uint32_t>(rows));
        kind[i] = 1 + static_cast<int>(next(&s) % 3);
    }
    MapDesc m;
    m.key = number;
    m.name = "sample " + std::to_string(number);
    m.width = o.tileWidth * columns;
    m.height = o.tileHeight * rows;
    m.terrain = true;
    m.seed = static_cast<int32_t>(next(&s));
    m.landform = 0;
    for (int r = 0; r < rows; ++r) {
        Bytes row;
        for (int c = 0; c < columns; ++c) {
            int land = 0;
            // Row distance counts double, so a blob reaches 5 columns (25 < 30) but only 2 rows
            // (16 < 30, while 3 rows give 36). Where blobs overlap, the one with the highest index
            // wins.
            for (int i = 0; i < 6; ++i)
                if ((c - cx[i]) * (c - cx[i]) + 4 * (r - cy[i]) * (r - cy[i]) < 30)
                    land = kind[i];
            row.push_back(static_cast<uint8_t>(land));
        }
        m.terrainRows.push_back(row);
    }
    m.layers.resize(7);
    for (int layer = 0; layer < 7; ++layer)
        for (int i = 0; i < o.objectsPerLayer; ++i) {
            // Braces fix the evaluation order of the three draws: kind, x, then y.
            MapObjectDesc object{static_cast<int>(next(&s) % 3), static_cast<int>(next(&s) % static_cast<uint32_t>(m.width)),
                                 static_cast<int>(next(&s) % static_cast<uint32_t>(m.height)), {}, INT_MIN};
            // A redraw replaces the position but keeps the kind, and uses up two draws, so
            // switching objectsOnLand on can also move later objects.
            for (int tries = 0; o.objectsOnLand && tries < 20; ++tries) {
                const int c = object.x / o.tileWidth, r = object.y / o.tileHeight;
                bool wet = false;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -2; dc <= 2; ++dc) {
                        const int rr = r + dr, cc = c + dc;
                        // The bounds tests must come before the lookup; neighbours outside the map
                        // count as dry.
                        wet = wet || (rr >= 0 && cc >= 0 && rr < rows && cc < columns &&
                                      m.terrainRows[static_cast<size_t>(rr)][static_cast<size_t>(cc)] == kSampleWater);
                    }
                if (!wet)
                    break;
                object.x = static_cast<int>(next(&s) % static_cast<uint32_t>(m.width));
                object.y = static_cast<int>(next(&s) % static_cast<uint32_t>(m.height));
            }
            m.layers[static_cast<size_t>(layer)].push_back(object);
        }
    // Water and the map's edge block; everything else is walkable.
    for (int r = 0; r < 2 * rows; ++r) {
        Bytes row;
        for (int c = 0; c < 2 * columns; ++c) {
            const bool edge = r == 0 || c == 0 || r == 2 * rows - 1 || c == 2 * columns - 1;
            // Halving maps two cells to one tile each way: cell rows 10 and 11 both read terrain
            // row 5.
            const bool water = m.terrainRows[static_cast<size_t>(r / 2)][static_cast<size_t>(c / 2)] == kSampleWater;
            row.push_back(edge || water ? 0 : 6);
        }
        grid->push_back(row);
    }
    return m;
}

}  // namespace

namespace {

constexpr int kLandformFrames = 12;
// Frame k's landform type (0 the full tile, 1 to 9 borders) and weight.
int frame_type(int k) { return k % 10; }
// Weights cycle 1, 2, 3, so the two full tiles, frames 0 and 10, weigh 1 and 2.
int frame_weight(int k) { return 1 + k % 3; }

}  // namespace

std::vector<uint32_t> sample_full_tile_colours() {
    std::vector<uint32_t> out;
    for (int k = 0; k < kLandformFrames; ++k)
        if (frame_type(k) == 0)
            out.push_back(ldf_tiles_colour(k));
    return out;
}

MapPackageDesc sample_map_package_desc(const SampleMapOptions& o) {
    MapPackageDesc d;
    d.stage.tileWidth = o.tileWidth;
    d.stage.tileHeight = o.tileHeight;
    d.stage.packageNumber = o.package;
    d.stage.name = "sample area " + std::to_string(o.package);
    d.npcImages = {o.objectImage.empty() ? sample_npc_image() : o.objectImage};
    // Image and animation set fall back separately, so a caller replacing one should normally
    // supply both.
    d.npcCtn = o.objectCtn.empty() ? sample_npc_ctn(3) : o.objectCtn;
    std::vector<std::pair<int, int>> tw;
    for (int k = 0; k < kLandformFrames; ++k)
        tw.emplace_back(frame_type(k), frame_weight(k));
    for (int i = 0; i < 4; ++i)
        d.landforms.push_back(ldf_write(static_cast<size_t>(i) < o.landformImages.size()
                                            ? o.landformImages[static_cast<size_t>(i)]
                                            : ldf_tiles_image(kLandformFrames, o.tileWidth, o.tileHeight),
                                        tw));
    // Each map gets a fresh grid, filled by sample_map before collision_write reads it; both
    // results are stored under the same number n.
    for (int n = 0; n < o.maps; ++n) {
        std::vector<Bytes> grid;
        d.maps.emplace_back(n, sample_map(o, n, &grid));
        d.collisions.emplace_back(n, collision_write(grid));
    }
    return d;
}

Bytes sample_map_package(const SampleMapOptions& options) {
    return map_package_write(sample_map_package_desc(options));
}

}  // namespace fixtures
