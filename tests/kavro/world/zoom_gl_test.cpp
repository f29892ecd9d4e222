// test-labels: gl
// The world zoomed out and in (scales 0.5, 1 and 2) on the headless GL
// context: map objects at every screen edge drawn, the followed role at the
// screen's centre, the map's edges on the screen's edges with nothing past
// them, and a touch on a sprite mapped back into that sprite.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/kavro/world/world_gl_fixture.h"
#include "tests/support/gl_harness.h"
#include "tools/rukwriter.h"

namespace {

using namespace world_test;
using kavro_test::rgba;

constexpr int kW = 128, kH = 48;
constexpr int kColumns = 16, kRows = 12, kTileW = 32, kTileH = 16;
constexpr int kMapW = kColumns * kTileW, kMapH = kRows * kTileH;  // 512 x 192
constexpr uint32_t kGrassArgb = 0xFF3060A0u;
constexpr uint32_t kGrass = rgba(0x30, 0x60, 0xA0), kOrange = rgba(255, 128, 0), kRed = rgba(255, 0, 0),
                   kBlue = rgba(0, 0, 255);
constexpr float kScales[] = {0.5f, 1.0f, 2.0f};

// A 512 x 192 map of one grass landform with the given map objects (the
// set's 4 x 4 orange square, top-left at the object's point) in layer 1.
Bytes grass_map(const std::vector<std::array<int, 2>>& objects) {
    fixtures::RukPlainDesc ruk;
    ruk.palettes = {{0, kGrassArgb}};
    fixtures::RukFrameDesc tile;
    tile.width = kTileW;
    tile.height = kTileH;
    tile.data.assign(static_cast<size_t>(kTileW * kTileH), 1);
    ruk.frames = {tile};
    std::vector<std::vector<fixtures::MapObjectDesc>> layers(7);
    for (const auto& o : objects)
        layers[1].push_back({0, o[0], o[1], {}});
    fixtures::MapPackageDesc d;
    d.stage.tileWidth = kTileW;
    d.stage.tileHeight = kTileH;
    d.stage.packageNumber = 3;
    d.npcImages = {fixtures::sample_npc_image()};
    d.npcCtn = fixtures::sample_npc_ctn(1);
    d.landforms = {fixtures::ldf_write(fixtures::ruk_write_plain(ruk), {{0, 1}})};
    d.maps = {{5, open_map(5, kColumns, kRows, std::move(layers))}};
    return fixtures::map_package_write(d);
}

// The map pixels the 128 x 48 screen shows at a scale.
int extent(int size, float scale) { return static_cast<int>(std::ceil(size / scale)); }

class ZoomGl : public WorldGlTest<kW, kH> {
protected:
    // A world over the grass map, zoomed to the scale, following a red role
    // at (x, y) in the layer given, with the extra sprites and a drag of
    // (drag, drag / 2) in progress; one frame drawn and read back.
    kavro_test::RgbaImage draw_following(const std::vector<std::array<int, 2>>& objects, float scale, int x, int y,
                                         int roleLayer = 2, int drag = 0) {
        release(fakes().world);
        release(fakes().sprites);
        FakeSprite& role = make_sprite("role", 0, 0, roleLayer, 0xFFFF0000u);
        fakes().role = &role;
        fakes().sprites = vector_create();
        vector_add(fakes().sprites, role.object());
        for (FakeSprite* s : extra)
            vector_add(fakes().sprites, s->object());
        world = world_showing(grass_map(objects));
        EXPECT_NE(world->view, nullptr);
        GameWorld_setMapScale(world, scale);
        EXPECT_EQ(GameWorld_getMapScale(world), scale) << "the map is large enough for the scale";
        role.x = x;
        role.y = y;
        GameWorld_moveMap(world);
        world->dragX = drag;
        world->dragY = drag / 2;
        GameWorld_cycle(world);
        GameWorld_draw(world, kW, kH);
        CGLTextureManager::update();
        return frame();
    }
    _GameWorld* world = nullptr;
    std::vector<FakeSprite*> extra;
};

// The role stands in the map's middle, so the camera is free on both axes:
// the screen shows the map from the role less half the extent.
TEST_F(ZoomGl, MapObjectsAtEveryScreenEdgeAreDrawnAndTheRoleKeepsTheCentre) {
    const int roleX = kMapW / 2, roleY = kMapH / 2;
    for (float s : kScales) {
        SCOPED_TRACE(s);
        const int ew = extent(kW, s), eh = extent(kH, s);
        const int cx = roleX - ew / 2, cy = roleY - eh / 2;
        struct Edge {
            int x, y;
            const char* what;
        };
        const Edge edges[] = {
            {cx, cy + eh / 2 - 8, "left edge"},
            {cx + ew - 4, cy + eh / 2 - 8, "right edge"},
            {cx + ew / 4, cy, "top edge"},
            {cx + ew / 4, cy + eh - 4, "bottom edge"},
            {cx + ew - 4, cy + eh - 4, "bottom-right corner"},
        };
        std::vector<std::array<int, 2>> objects;
        for (const Edge& e : edges)
            objects.push_back({e.x, e.y});
        kavro_test::RgbaImage img = draw_following(objects, s, roleX, roleY);
        EXPECT_EQ(world->cameraX, cx);
        EXPECT_EQ(world->cameraY, cy);
        for (const Edge& e : edges) {
            // The square's middle on screen, and the grass just outside it.
            const int px = static_cast<int>(std::floor(s * (e.x - cx + 2)));
            const int py = static_cast<int>(std::floor(s * (e.y - cy + 2)));
            EXPECT_EQ(img.at(px, py), kOrange) << e.what << " at " << px << "," << py;
            const int outside = static_cast<int>(std::floor(s * (e.x - cx + 4))) + 1;
            if (outside < kW) {
                EXPECT_EQ(img.at(outside, py), kGrass) << e.what << ": right of the square";
            }
        }
        EXPECT_EQ(img.at(kW / 2, kH / 2), kRed) << "the role at the screen's centre";
        EXPECT_EQ(img.at(kW / 2 - static_cast<int>(std::ceil(3 * s)) - 1, kH / 2), kGrass) << "left of the role";
    }
}

// With the role at each map corner the camera stops where the map's corner
// meets the screen's: the corner object fills the screen's corner pixel and
// every screen corner shows grass, never the cleared frame past the map.
TEST_F(ZoomGl, TheMapsEdgesStayOnTheScreenAtEveryScale) {
    const std::vector<std::array<int, 2>> corners = {
        {0, 0}, {kMapW - 4, 0}, {0, kMapH - 4}, {kMapW - 4, kMapH - 4}};
    struct Corner {
        int roleX, roleY, screenX, screenY;
    };
    const Corner cases[] = {
        {0, 0, 0, 0}, {kMapW - 1, 0, kW - 1, 0}, {0, kMapH - 1, 0, kH - 1}, {kMapW - 1, kMapH - 1, kW - 1, kH - 1}};
    for (float s : kScales) {
        for (const Corner& c : cases) {
            SCOPED_TRACE(testing::Message() << "scale " << s << ", role at " << c.roleX << "," << c.roleY);
            // The role lies under the map objects, so it never hides a corner.
            kavro_test::RgbaImage img = draw_following(corners, s, c.roleX, c.roleY, 0);
            EXPECT_EQ(img.at(c.screenX, c.screenY), kOrange) << "the map's corner on the screen's corner";
            for (int x : {0, kW - 1})
                for (int y : {0, kH - 1})
                    EXPECT_NE(img.at(x, y), 0u) << "screen corner " << x << "," << y << " shows the map";
            const int ew = extent(kW, s), eh = extent(kH, s);
            EXPECT_GE(world->cameraX, 0);
            EXPECT_LE(world->cameraX + ew, kMapW);
            EXPECT_GE(world->cameraY, 0);
            EXPECT_LE(world->cameraY + eh, kMapH);
        }
    }
}

// A touch where a sprite shows maps back to a point inside that sprite, at
// every scale and with a drag in progress.
TEST_F(ZoomGl, ATouchOnASpriteMapsIntoIt) {
    FakeSprite& blue = make_sprite("blue", 0, 0, 3, 0xFF0000FFu);
    extra = {&blue};
    for (float s : kScales) {
        for (int drag : {0, -6}) {
            SCOPED_TRACE(testing::Message() << "scale " << s << ", drag " << drag);
            const int roleX = kMapW / 2, roleY = kMapH / 2;
            const int ew = extent(kW, s), eh = extent(kH, s);
            // Up and left of the role, a quarter of the extent away.
            blue.x = roleX - ew / 4;
            blue.y = roleY - eh / 4;
            kavro_test::RgbaImage img = draw_following({}, s, roleX, roleY, 2, drag);
            // Where the frame shows the sprite's point: a quarter of the
            // screen left of and above its centre, moved by the drag.
            const int px = kW / 2 - kW / 4 + static_cast<int>(std::floor(drag * s));
            const int py = kH / 2 - kH / 4 + static_cast<int>(std::floor(drag / 2 * s));
            ASSERT_EQ(img.at(px, py), kBlue) << "the sprite shows at " << px << "," << py;
            int mx = 0, my = 0;
            GameWorld_screenToMap(world, px, py, &mx, &my);
            EXPECT_GE(mx, blue.x - 3);
            EXPECT_LT(mx, blue.x + 3);
            EXPECT_GE(my, blue.y - 3);
            EXPECT_LT(my, blue.y + 3);
        }
    }
    extra.clear();
}

}  // namespace
