// test-labels: gl
// A frame of a generated map drawn through the world on the headless GL
// context: map objects where the map and the scroll put them, a sprite
// drawn over the map object at its point, a higher layer over a lower one,
// and nothing where nothing lies.
#include <gtest/gtest.h>

#include "kavro/world/PendingDrawItem.h"
#include "tests/image/imageset_fixture.h"
#include "tests/kavro/world/world_gl_fixture.h"
#include "tests/support/gl_harness.h"

namespace {

using namespace world_test;
using kavro_test::rgba;

constexpr int kW = 128, kH = 48;
constexpr uint32_t kOrange = rgba(255, 128, 0), kRed = rgba(255, 0, 0), kGreen = rgba(0, 255, 0);

using WorldGl = WorldGlTest<kW, kH>;

TEST_F(WorldGl, MapObjectsAndSpritesLieWhereTheMapAndTheScrollPutThem) {
    // Every map object draws the set's 4 x 4 orange square at its point.
    const int objects[][2] = {{20, 10}, {60, 30}, {100, 12}};
    std::vector<std::vector<fixtures::MapObjectDesc>> layers(7);
    for (const auto& o : objects)
        layers[1].push_back({0, o[0], o[1], {}});
    _GameWorld* world = world_showing(package_bytes(layers));
    ASSERT_NE(world->view, nullptr);

    // Red over the object at (60, 30) in the same layer; green in layer 0
    // under the object at (20, 10).
    FakeSprite& red = make_sprite("red", 60, 30, 1, 0xFFFF0000u);
    FakeSprite& green = make_sprite("green", 22, 12, 0, 0xFF00FF00u);
    fakes().sprites = vector_create();
    vector_add(fakes().sprites, red.object());
    vector_add(fakes().sprites, green.object());
    world->scrollX = -8;
    world->scrollY = -4;
    GameWorld_cycle(world);
    GameWorld_draw(world, kW, kH);
    CGLTextureManager::update();
    kavro_test::RgbaImage img = frame();

    const int sx = world->scrollX, sy = world->scrollY;
    struct Probe {
        int x, y;
        uint32_t colour;
        const char* what;
    };
    const Probe probes[] = {
        {20 + sx + 1, 10 + sy + 1, kOrange, "object of layer 1 over the green sprite of layer 0"},
        {19 + sx, 9 + sy, kGreen, "the green sprite's corner outside the object"},
        {24 + sx, 14 + sy, kGreen, "the green sprite's far corner"},
        {61 + sx, 31 + sy, kRed, "the sprite is drawn after the object at its point"},
        {63 + sx, 33 + sy, kOrange, "the object's corner the sprite leaves"},
        {57 + sx, 27 + sy, kRed, "the sprite's corner"},
        {100 + sx + 2, 12 + sy + 2, kOrange, "the third object"},
        {100 + sx + 5, 12 + sy + 2, 0, "right of it"},
        {40, 40, 0, "empty map"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(img.at(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y;
}

// The camera follows the role: the role keeps the screen's centre and the
// map objects move the other way as it walks; a small map sits centred.
TEST_F(WorldGl, MapObjectsMoveAgainstTheCameraThatFollowsTheRole) {
    struct Case {
        int columns, rows, roleX, objectX, objectY;
        int screenX, screenY;  // where the object's square starts
        const char* what;
    };
    const Case cases[] = {
        {8, 6, 120, 150, 30, 94, 14, "camera at (56, 16)"},
        {8, 6, 140, 150, 30, 74, 14, "20 further: the object moved 20 left"},
        {2, 2, 30, 10, 5, 42, 13, "a 64 x 32 map centred: camera at (-32, -8)"},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<fixtures::MapObjectDesc>> layers(7);
        layers[1].push_back({0, c.objectX, c.objectY, {}});
        FakeSprite& role = make_sprite("role", 0, 0, 2, 0xFFFF0000u);
        fakes().role = &role;
        release(fakes().sprites);
        fakes().sprites = vector_create();
        vector_add(fakes().sprites, role.object());
        release(fakes().world);
        _GameWorld* world = world_showing(package_bytes(layers, c.columns, c.rows));
        ASSERT_NE(world->view, nullptr);
        role.x = c.roleX;
        role.y = 40;
        GameWorld_moveMap(world);
        GameWorld_cycle(world);
        GameWorld_draw(world, kW, kH);
        CGLTextureManager::update();
        kavro_test::RgbaImage img = frame();
        EXPECT_EQ(img.at(c.screenX + 1, c.screenY + 1), kOrange) << c.what;
        EXPECT_EQ(img.at(c.screenX + 5, c.screenY + 1), 0u) << c.what << ": right of it";
        EXPECT_EQ(img.at(c.screenX - 2, c.screenY + 1), 0u) << c.what << ": left of it";
        if (c.columns == 8) {
            EXPECT_EQ(img.at(kW / 2, kH / 2), kRed) << c.what << ": the role at the centre";
        }
    }
}

// A frame queued on the top queue lies over the sprites of every layer,
// at the canvas point it was queued at (anchor 0: its top-left corner).
TEST_F(WorldGl, QueuedImagesLieAboveEveryLayer) {
    _GameWorld* world = world_showing(package_bytes());
    FakeSprite& high = make_sprite("high", 40, 20, 6, 0xFFFF0000u);
    fakes().sprites = vector_create();
    vector_add(fakes().sprites, high.object());
    _imageset* blue = imageset_test::grid_from(imageset_test::png_of(8, 8, [](int, int) { return 0xFF0000FFu; }), 1, 1);
    ASSERT_NE(blue, nullptr);
    imageset_test::bind(blue, "world", "blue");
    GameWorld_cycle(world);
    PendingDrawItem_addPendingImage(world->view, &blue->head, 0, 38, 18, 0, 1);
    GameWorld_draw(world, kW, kH);
    CGLTextureManager::update();
    kavro_test::RgbaImage img = frame();
    const uint32_t kBlue = rgba(0, 0, 255);
    EXPECT_EQ(img.at(39, 19), kBlue) << "over the red sprite of the top layer";
    EXPECT_EQ(img.at(45, 25), kBlue);
    EXPECT_EQ(img.at(37, 17), kRed) << "the sprite's corner outside the image";
    EXPECT_EQ(img.at(46, 26), 0) << "outside both";
    EXPECT_EQ(vector_size(world->view->topQueue), 0);
    release(blue);
}

}  // namespace
