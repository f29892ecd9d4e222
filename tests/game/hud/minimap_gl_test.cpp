// test-labels: gl
// The mini map on the headless GL context: its picture asked for once and
// drawn as a texture inside the window, as decoded at alpha 255 and
// translucent at 175, the black frame round the window, and dots at the
// window's edge drawn, dropped or moved inside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "render/graphic/graphic.h"
#include "cpci/system/system.h"
#include "game/hud/minimap.h"
#include "game/world/gameviewex.h"
#include "game/world/mvsprite.h"
#include "game/hud/ticker.h"
#include "image/imageset.h"
#include "kavro/map/GameMap.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/world/worldservices.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "tests/game/hud/hud_fixture.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_harness.h"
#include "tools/pngfixture.h"
#include "tests/support/services_env.h"
#include "image/services.h"

namespace {

using kavro_test::rgba;

// The size places the window: its left edge is 96 - 75 = 21, so it ends at column 90 and row 74
// and leaves room on every side for probes of the frame and the ground beyond.
constexpr int kW = 96, kH = 80;
constexpr uint32_t kRed = rgba(255, 0, 0), kBlue = rgba(0, 0, 255), kGreen = rgba(0, 255, 0),
                   kBlack = rgba(0, 0, 0), kWhite = rgba(255, 255, 255);

// The service lambdas capture nothing, so what they hand out has to live at namespace scope; SetUp
// renews it for each test.
CGLGraphics* g_canvas = nullptr;
_gamesprite* g_role = nullptr;
int g_requests = 0;
fixtures::Bytes g_png;
_vector* g_sprites = nullptr;
// Owns the sprites' storage; g_sprites holds the same pointers, so that list must be emptied
// before these are freed.
std::vector<_mvsprite*> g_marked;

using hud_test::halves_png;
using hud_test::rgb_near;

// Feeds the mini map through replaced world and image services and a hand-driven clock. A test
// sets g_png and adds sprites, drawn() renders one frame and reads it back, and the pixels are
// compared with positions worked out by hand.
class MiniMapGl : public kavro_test::CanvasGlTest {
protected:
    int surfaceWidth() const override { return kW; }
    int surfaceHeight() const override { return kH; }
    void SetUp() override {
        // Has to come first: canvas belongs to the base fixture and is copied into g_canvas just
        // below.
        CanvasGlTest::SetUp();
        // From here time moves only through engineclock_advance, so the number of picture requests
        // does not depend on how fast the test runs.
        engineclock_set(4000000);
        g_canvas = canvas;
        g_role = reinterpret_cast<_gamesprite*>(object_create(TAG_GAMEROLE, sizeof(_gamesprite)));
        g_requests = 0;
        g_png.clear();
        g_sprites = vector_create();
        WORLD_SERVICES.frameCanvas = [] { return g_canvas; };
        WORLD_SERVICES.viewWidth = [] { return kW; };
        WORLD_SERVICES.viewHeight = [] { return kH; };
        WORLD_SERVICES.role = [] { return reinterpret_cast<_sprite*>(g_role); };
        WORLD_SERVICES.spriteList = [] { return g_sprites; };
        WORLD_SERVICES.requestResource = [](_wstring*) { ++g_requests; };
        // An empty g_png means the picture is not there yet. The name is ignored, so whichever map
        // is current gets the same bytes.
        SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
            s.findResource = [](_wstring*) -> _bytearr* {
                return g_png.empty() ? nullptr : fixtures::to_bytearr(g_png);
            };
        });
        md = reinterpret_cast<_MapData*>(object_create(TAG_MAPDATA, sizeof(_MapData)));
        map = reinterpret_cast<_GameMap*>(object_create(TAG_GAMEMAP, sizeof(_GameMap)));
        map->key = 0x35;
        md->map = map;
        mm = MiniMap_create(md);
    }
    // The mini map goes first, while the map data it points to and the replaced services still
    // exist. The base fixture, which owns the canvas, is torn down last.
    void TearDown() override {
        object_free(&mm->head);
        Memory_Free(map);
        Memory_Free(md);
        vector_removeall(g_sprites);
        object_free(&g_sprites->head);
        for (_mvsprite* m : g_marked)
            Memory_Free(m);
        g_marked.clear();
        Memory_Free(g_role);
        worldservices_reset();
        engineclock_use_real();
        CanvasGlTest::TearDown();
    }
    // Renders one frame and returns its pixels. The texture manager's update runs between drawing
    // and reading back, the same order the game view test follows.
    kavro_test::RgbaImage drawn(bool whiteUnder = false) {
        // A white ground gives a translucent picture a known colour to blend with; without it,
        // pixels that nothing covers read 0.
        if (whiteUnder) {
            graphic_set_color(canvas->asGraphic(), 0xFFFFFF);
            graphic_fill_rect(canvas->asGraphic(), 0, 0, kW, kH);
        }
        mm->draw(mm, canvas->asGraphic());
        CGLTextureManager::update();
        return frame();
    }
    // Takes map units, eight to a mini map pixel. Both mark colours are set alike, so the result
    // does not depend on which of them is used.
    void dot(int mapX, int mapY, int style, int colour) {
        _mvsprite* s = mvsprite_alloc(TAG_GAMENPC, sizeof(_mvsprite));
        // Far above zero, so that references dropped by the list cannot end the sprite; TearDown
        // gives its memory back directly.
        s->base.base.head.count = 1000;
        s->base.base.x = mapX;
        s->base.base.y = mapY;
        s->markStyle = static_cast<uint8_t>(style);
        s->markColour1 = s->markColour2 = colour;
        g_marked.push_back(s);
        vector_add(g_sprites, &s->base.base.head);
    }

    _MapData* md = nullptr;
    _GameMap* map = nullptr;
    _MiniMap* mm = nullptr;
};

TEST_F(MiniMapGl, ThePictureIsAskedForOnceAndDrawnAsATextureInsideTheWindow) {
    // The window: x = 96 - 75 = 21, y = 5, 70 x 70. The role at (0, 0) puts
    // the picture's corner on the window's.
    g_png = halves_png();
    // At full alpha the picture's colours arrive unblended, which allows exact comparison below.
    mm->alpha = 255;
    kavro_test::RgbaImage img;
    // Five frames cover 200 ms, well within the pause before a second request, so the count must
    // stay at 1.
    for (int i = 0; i < 5; ++i) {
        img = drawn();
        engineclock_advance(40);
    }
    EXPECT_EQ(g_requests, 1);
    ASSERT_NE(mm->pictureSet, nullptr);
    EXPECT_EQ(mm->pictureX, 21);
    EXPECT_EQ(mm->pictureY, 5);
    // The picture spans columns 21 to 120, of which the window shows 21 to 90. Its red half is 50
    // wide and ends at 21 + 49 = 70. Colour 0 stands for a pixel that nothing was drawn on, as
    // opposed to the frame's black.
    struct {
        int x, y;
        uint32_t colour;
        const char* what;
    } probes[] = {
        {22, 6, kRed, "the picture's corner"},
        {70, 40, kRed, "the last red column"},
        {71, 40, kBlue, "the first blue one"},
        {90, 74, kBlue, "the window's last pixel"},
        {92, 40, 0, "the window clips the picture"},
        {40, 77, 0, "below the window"},
        {20, 40, kBlack, "the frame's left side"},
        {40, 4, kBlack, "the frame's top"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(img.at(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y << ": " << std::hex
                                              << img.at(p.x, p.y);
}

TEST_F(MiniMapGl, AtAlpha175ThePictureLetsTheSceneThrough) {
    g_png = halves_png();
    // The alpha is left at its creation value, and a single draw is enough to find, decode and
    // show the picture.
    kavro_test::RgbaImage img = drawn(true);
    EXPECT_EQ(mm->alpha, 175);
    // Red at 175 of 255 over white: 255, 80, 80.
    EXPECT_TRUE(rgb_near(img.at(30, 30), rgba(255, 80, 80))) << std::hex << img.at(30, 30);
    // The blue half mirrors the sum: 255 - 175 = 80 of the white remains in red and green.
    EXPECT_TRUE(rgb_near(img.at(80, 30), rgba(80, 80, 255))) << std::hex << img.at(80, 30);
    EXPECT_TRUE(rgb_near(img.at(10, 30), kWhite));
}

TEST_F(MiniMapGl, DotsAtTheRightEdgeAreDrawnDroppedOrMovedInside) {
    // No picture: a 4-pixel dot lies at (map >> 3) - 2; the last place one
    // fits is x = 21 + 70 - 4 = 87.
    dot((87 + 2) << 3, (20 + 2) << 3, 1, 0xFF0000);
    // 90 - 2 = 88 would cover columns 88 to 91, one past the window's last column, 90. Style 1
    // drops such a dot, while style 3 below pulls it back to 87.
    dot((88 + 2) << 3, (40 + 2) << 3, 1, 0x00FF00);
    dot((88 + 2) << 3, (60 + 2) << 3, 3, 0x00FF00);
    kavro_test::RgbaImage img = drawn();
    EXPECT_EQ(img.at(87, 20), kRed) << "exactly at the edge: drawn";
    EXPECT_EQ(img.at(90, 23), kRed);
    EXPECT_EQ(img.at(89, 41), 0u) << "one pixel further: no dot";
    EXPECT_EQ(img.at(87, 60), kGreen) << "kept inside: moved back to the edge";
    EXPECT_EQ(img.at(90, 63), kGreen);
    EXPECT_EQ(img.at(91, 61), kBlack) << "the frame's right side, nothing beyond";
}

TEST_F(MiniMapGl, TheGameViewDrawsTheMiniMapAndThenTheTickerOverIt) {
    // The view's map data makes its own mini map (the engine's services);
    // it shows the fixture's map.
    g_png = halves_png();
    _GameView* view = GameViewEx_create(nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->mapData, nullptr);
    ASSERT_TRUE(object_has_tag(view->mapData->miniMap, TAG_MINIMAP));
    auto* own = reinterpret_cast<_MiniMap*>(view->mapData->miniMap);
    EXPECT_EQ(own->mapData, view->mapData);
    // Full alpha keeps the red under the band at 255, the value the blend below starts from.
    own->alpha = 255;
    // Only lent: TearDown frees this map, so it is taken out of the view's map data again before
    // the view is freed.
    view->mapData->map = map;
    // At speed 0 the band stays (the text waits beyond the right edge); it
    // covers rows 30 to 49 of the mini map's window.
    gamepanel_set_system_msg_layout(0, 30, 0, 0);
    _wstring* message = string_create4("over the mini map");
    gamepanel_add_system_msg(message);
    object_free(&message->head);
    view->draw(view, canvas, 0, 0);
    CGLTextureManager::update();
    kavro_test::RgbaImage img = frame();
    view->mapData->map = nullptr;
    GameViewEx_free(view);
    // The message and its layout are kept outside the view and would otherwise carry over into
    // later tests.
    gamepanel_reset_system_msg();
    EXPECT_EQ(img.at(30, 10), kRed) << "the mini map's picture";
    // 0x90000000 over red: 255 * (255 - 0x90) / 255.
    EXPECT_TRUE(rgb_near(img.at(30, 40), rgba(111, 0, 0))) << "the band over it: " << std::hex << img.at(30, 40);
    EXPECT_TRUE(rgb_near(img.at(10, 40), kBlack)) << "the band left of the window";
}

TEST_F(MiniMapGl, ImageSetMarksShowInsideTheRangeOrAreKeptInside) {
    // The picture's corner on the window's (21, 5); an 8 x 8 green mark is
    // centred on (map >> 3) + corner.
    g_png = halves_png();
    mm->alpha = 255;
    // This first draw loads and places the picture; the marks' positions below are counted from
    // its corner.
    drawn();
    ASSERT_EQ(mm->pictureX, 21);
    _bytearr* bytes = fixtures::to_bytearr(hud_test::solid_png(8, 8, 0xFF00FF00u));
    _imageset* set = imageset_create3(bytes);
    object_free(&bytes->head);
    ASSERT_NE(set, nullptr);
    _wstring* pool = string_create4("map");
    _wstring* name = string_create4("mark.png");
    imageset_bindTexture(set, pool, name, 0, 1);
    object_free(&pool->head);
    object_free(&name->head);
    // Adds a sprite through dot() and then gives that same sprite, the last in g_marked, the image
    // set as its mark.
    auto mark = [&](int mapX, int mapY, int style) {
        dot(mapX, mapY, style, 0);
        g_marked.back()->markPicture = &set->head;
    };
    // x: 23 + 21 = 44, less half the mark's width is 40; y: 39 + 5 - 4 = 40. The mark covers 40 to
    // 47 both ways, so 48 shows the picture again.
    mark(23 << 3, (40 - 1) << 3, 5);   // at (40, 40): inside, drawn
    // -56 >> 3 is -7, and -7 + 21 - 4 = 10, left of the window's edge at 21.
    mark(-56, (60 - 1) << 3, 5);       // at (10, 60): left of the window, not drawn
    // 250 + 21 - 4 = 267 lies far to the right; moved back, the mark covers columns 83 to 90, so
    // 82 still shows the picture's blue.
    mark(2000, (60 - 1) << 3, 4);      // kept inside: moved to x = 21 + 70 - 8
    kavro_test::RgbaImage img = drawn();
    EXPECT_EQ(img.at(41, 41), kGreen);
    EXPECT_EQ(img.at(47, 47), kGreen);
    EXPECT_EQ(img.at(48, 41), kRed) << "the picture beside the mark";
    EXPECT_EQ(img.at(12, 62), 0u);
    EXPECT_EQ(img.at(84, 62), kGreen);
    EXPECT_EQ(img.at(82, 62), kBlue);
    // The sprites outlive the set until TearDown, so their borrowed pointers are cleared before it
    // is freed.
    for (_mvsprite* s : g_marked)
        s->markPicture = nullptr;
    object_free(&set->head);
}

}  // namespace
