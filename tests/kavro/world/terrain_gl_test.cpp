// test-labels: gl
// The map's terrain on the headless GL context: the base landform under
// every tile, a second landform's full tile and its border tiles in the
// frame and transform its corner codes choose, placed where the map and the
// scroll put them, with the map objects drawn over the terrain.
#include <gtest/gtest.h>

#include "tests/kavro/world/world_gl_fixture.h"
#include "tests/support/gl_harness.h"
#include "tools/rukwriter.h"

namespace {

using namespace world_test;
using kavro_test::rgba;

constexpr int kTileW = 32, kTileH = 16, kColumns = 6, kRows = 5;
constexpr int kW = kColumns * kTileW, kH = kRows * kTileH;

// Palette colours (0xAARRGGBB) and what the frame buffer reads back.
constexpr uint32_t kGrass = 0xFF3060A0u, kSand = 0xFFC0A040u;
constexpr uint32_t kQuarter[4] = {0xFFE01010u, 0xFF10E010u, 0xFF1010E0u, 0xFFE0E0E0u};
constexpr uint32_t read_back(uint32_t argb) { return rgba((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

// A landform set whose frames are tiles of the given palette indexes, one
// index per quarter (top-left, top-right, bottom-left, bottom-right).
Bytes landform(const std::vector<uint32_t>& palette, const std::vector<std::array<int, 4>>& frames,
               const std::vector<std::pair<int, int>>& typeWeights) {
    fixtures::RukPlainDesc d;
    d.palettes = {palette};
    for (const auto& q : frames) {
        fixtures::RukFrameDesc f;
        f.width = kTileW;
        f.height = kTileH;
        for (int y = 0; y < kTileH; ++y)
            for (int x = 0; x < kTileW; ++x)
                f.data.push_back(static_cast<uint8_t>(q[(y >= kTileH / 2 ? 2 : 0) + (x >= kTileW / 2 ? 1 : 0)]));
        d.frames.push_back(f);
    }
    return fixtures::ldf_write(fixtures::ruk_write_plain(d), typeWeights);
}

using TerrainGl = WorldGlTest<kW, kH>;

TEST_F(TerrainGl, TilesShowTheirLandformsFramesAndTransformsWhereTheMapPutsThem) {
    // Landform 0 (grass) everywhere but tile (row 2, column 3), which is
    // landform 1 (sand). Set 1 has a full sand frame and one border frame
    // (shape 5) of four coloured quarters: every other shape falls back to
    // the full frame.
    fixtures::MapPackageDesc d;
    d.stage.tileWidth = kTileW;
    d.stage.tileHeight = kTileH;
    d.stage.packageNumber = 3;
    d.npcImages = {fixtures::sample_npc_image()};
    d.npcCtn = fixtures::sample_npc_ctn(1);
    d.landforms = {landform({0, kGrass}, {{1, 1, 1, 1}}, {{0, 1}}),
                   landform({0, kSand, kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3]},
                            {{1, 1, 1, 1}, {2, 3, 4, 5}}, {{0, 1}, {5, 1}})};
    fixtures::MapDesc m = open_map(5, kColumns, kRows);
    m.seed = 7;
    m.terrainRows[2][3] = 1;
    // A map object (the 4 x 4 orange square) on the grass of tile (3, 0).
    m.layers[0].push_back({0, 8, 52, {}});
    d.maps = {{5, m}};
    _GameWorld* world = world_showing(fixtures::map_package_write(d));
    ASSERT_NE(world->view, nullptr);
    ASSERT_NE(world->view->batchTable, nullptr);
    world->scrollX = -6;
    world->scrollY = -3;
    GameWorld_cycle(world);
    GameWorld_draw(world, kW, kH);
    CGLTextureManager::update();
    kavro_test::RgbaImage img = frame();

    // Tile (row, column) lies at (column * 32 + scroll x, row * 16 + scroll
    // y); quarter q of it is probed 8 pixels across and 4 down inside that
    // quarter's corner.
    const int sx = world->scrollX, sy = world->scrollY;
    auto at = [&](int row, int column, int quarter) {
        const int x = column * kTileW + sx + (quarter & 1 ? kTileW - 9 : 8);
        const int y = row * kTileH + sy + (quarter & 2 ? kTileH - 5 : 4);
        return img.at(x, y);
    };
    const uint32_t grass = read_back(kGrass), sand = read_back(kSand);
    const uint32_t q[4] = {read_back(kQuarter[0]), read_back(kQuarter[1]), read_back(kQuarter[2]),
                           read_back(kQuarter[3])};
    struct Probe {
        const char* what;
        int row, column;
        uint32_t corners[4];  // top-left, top-right, bottom-left, bottom-right
    } probes[] = {
        {"grass far from the sand", 0, 0, {grass, grass, grass, grass}},
        {"grass at the far corner", 4, 5, {grass, grass, grass, grass}},
        {"the sand tile", 2, 3, {sand, sand, sand, sand}},
        {"above-left: code 1, the border frame as drawn", 1, 2, {q[0], q[1], q[2], q[3]}},
        {"above-right: code 2, mirrored", 1, 4, {q[1], q[0], q[3], q[2]}},
        {"below-left: code 4, its fallback flipped top to bottom", 3, 2, {q[2], q[3], q[0], q[1]}},
        {"below-right: code 8, its fallback turned half round", 3, 4, {q[3], q[2], q[1], q[0]}},
        {"above: code 3 has no frame of its shape, the full one", 1, 3, {sand, sand, sand, sand}},
        {"left: code 5, the full frame", 2, 2, {sand, sand, sand, sand}},
    };
    for (const Probe& p : probes)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(at(p.row, p.column, k), p.corners[k]) << p.what << ", corner " << k;

    const uint32_t orange = rgba(255, 128, 0);
    EXPECT_EQ(img.at(8 + sx + 1, 52 + sy + 1), orange) << "the map object over the terrain";
    EXPECT_EQ(img.at(8 + sx + 6, 52 + sy + 1), grass) << "beside it";
    EXPECT_EQ(img.at(kW - 3, kH - 2), 0u) << "right of and below the map: nothing";
}

}  // namespace
