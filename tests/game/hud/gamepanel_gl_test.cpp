// test-labels: gl
// The HUD panel drawn by the game world on the headless GL context: items
// in layer order, items outside the bands never drawn, an item clipped from
// the screen's edge, and the cooldown sweep darkening what the hand has not
// yet passed.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/services_env.h"
#include "cpci/system/system.h"
#include "game/hud/gamepanel.h"
#include "game/world/gameworldex.h"
#include "game/base/objectex.h"
#include "kavro/world/worldservices.h"
#include "lib/services.h"
#include "tests/game/hud/hud_fixture.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_harness.h"

namespace {

using kavro_test::rgba;

constexpr int kW = 96, kH = 64;
constexpr uint32_t kRed = rgba(255, 0, 0), kGreen = rgba(0, 255, 0), kBlue = rgba(0, 0, 255),
                   kYellow = rgba(255, 255, 0), kWhite = rgba(255, 255, 255);
// 0x88000000 over white.
constexpr uint32_t kShaded = rgba(119, 119, 119);

_GameWorld* g_world = nullptr;
CGLGraphics* g_canvas = nullptr;

class GamePanelGl : public kavro_test::CanvasGlTest {
protected:
    int surfaceWidth() const override { return kW; }
    int surfaceHeight() const override { return kH; }
    void SetUp() override {
        CanvasGlTest::SetUp();
        SERVICES_ENV_CHANGE(lib, [](LibServices& s) { s.freeUnknown = objectex_free; });
        gamepanel_install();
        engineclock_set(7000000);
        g_world = GameWorldEx_create();
        g_canvas = canvas;
        WORLD_SERVICES.world = [] { return g_world; };
        WORLD_SERVICES.frameCanvas = [] { return g_canvas; };
        panel = GameWorldEx_of(g_world)->panel;
    }
    void TearDown() override {
        GameWorldEx_free(g_world);
        for (_intarr* a : arrays)
            object_free(&a->head);
        worldservices_reset();
        engineclock_use_real();
        CanvasGlTest::TearDown();
    }
    _intarr* ints(std::vector<int> values) {
        _intarr* a = intarr_create(static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            a->data[i] = values[i];
        arrays.push_back(a);
        return a;
    }
    // An item on the panel filling its box with one colour.
    GamePanelItem* filled(int id, int layer, int x, int y, int w, int h, uint32_t colour) {
        auto* it = new GamePanelItem(id, ints({layer, 0, 0, 0, 0}));
        it->setPanelItem(x, y, w, h, -1, -1);
        const int argb = static_cast<int>(0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF));
        it->addItemData(&ints({w + 40, h})->head, 0, 0, 6, argb);
        panel->addItem(it);
        object_free(it->asObject());
        return it;
    }
    void drawWorld() { GameWorldEx_draw(g_world, kW, kH); }

    GamePanel* panel = nullptr;
    std::vector<_intarr*> arrays;
};

TEST_F(GamePanelGl, ItemsDrawInLayerOrderAndOnlyInsideTheTwoBands) {
    // Added as layers 150, 20, 20, 90: drawn 20, 20, 90, 150, so where two
    // overlap the later one shows.
    filled(1, 150, 60, 0, 20, 20, kBlue);
    filled(2, 20, 0, 0, 20, 20, kRed);
    filled(3, 20, 10, 0, 20, 20, kGreen);
    filled(4, 90, 40, 0, 30, 20, kYellow);
    filled(5, 250, 0, 30, 40, 20, kWhite);
    filled(6, 200, 50, 30, 40, 20, kWhite);
    drawWorld();
    kavro_test::RgbaImage img = frame();
    struct {
        int x, y;
        uint32_t colour;
        const char* what;
    } probes[] = {
        {5, 10, kRed, "the first of layer 20"},
        {15, 10, kGreen, "the second of layer 20 over the first"},
        {25, 10, kGreen, "the second's clip ends its box"},
        {35, 10, 0, "between the boxes"},
        {55, 10, kYellow, "layer 90"},
        {65, 10, kBlue, "layer 150 over layer 90"},
        {10, 40, 0, "layer 250 is never drawn"},
        {60, 40, 0, "nor layer 200"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(img.at(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y;
}

TEST_F(GamePanelGl, AnItemLeftOfTheScreenIsClippedFromTheEdge) {
    // Box (-10, 5, 30, 20): the clip becomes (0, 5, 30, 20), so the fill
    // (which is wider than the box) shows from 0 to 29.
    filled(1, 10, -10, 5, 30, 20, kGreen);
    drawWorld();
    kavro_test::RgbaImage img = frame();
    EXPECT_EQ(img.at(0, 10), kGreen);
    EXPECT_EQ(img.at(29, 10), kGreen);
    EXPECT_EQ(img.at(30, 10), 0u);
    EXPECT_EQ(img.at(10, 4), 0u);
    EXPECT_EQ(img.at(10, 25), 0u);
}

TEST_F(GamePanelGl, ACooldownAt600Of1000DarkensTheTopLeftQuarterAndWhatTheHandHasNotReached) {
    // A 40 x 40 box at (8, 8): quarters of 20 x 20. At angle 216 the hand
    // sweeps the bottom-left quarter, 36 degrees past six o'clock: row r of
    // it is passed from 20 - r tan 36 on.
    GamePanelItem* it = filled(1, 10, 8, 8, 40, 40, kWhite);
    it->setCd(1000);
    engineclock_advance(600);
    drawWorld();
    kavro_test::RgbaImage img = frame();
    struct {
        int x, y;
        bool shaded;
        const char* what;
    } probes[] = {
        {8, 8, true, "top-left quarter"},
        {27, 27, true, "top-left quarter's far corner"},
        {28, 8, false, "top-right quarter"},
        {47, 47, false, "bottom-right quarter"},
        {8, 47, true, "bottom-left, left of the hand"},
        {27, 28, true, "bottom-left, top row: the hand has passed nothing of it"},
        {27, 47, false, "bottom-left, bottom row near the centre line: passed"},
        {8 + 10, 28 + 14, false, "row 14 is passed from 20 - 14 tan 36 = 10 on"},
        {8 + 9, 28 + 14, true, "and dark just before"},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(hud_test::rgb_near(img.at(p.x, p.y), p.shaded ? kShaded : kWhite))
            << p.what << " at " << p.x << "," << p.y << ": " << std::hex << img.at(p.x, p.y);

    engineclock_advance(400);
    drawWorld();
    img = frame();
    EXPECT_EQ(img.at(8, 8), kWhite) << "the cooldown has run out";
    EXPECT_EQ(it->cooldownDuration, 0);
}

}  // namespace
