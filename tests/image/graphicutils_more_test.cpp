// Graphic utilities beyond the everyday ones: the panel's colour schemes,
// boxes of outlines from a colour list, the short number-text form, and
// ARGB pixels blended into the bitmap behind offscreen graphics of 32-bit
// and 16-bit pixels, clipped to the bitmap and to the array.
#include <gtest/gtest.h>

#include <cmath>

#include "cpci/text/textraster.h"
#include "lib/pixel.h"
#include "tests/image/imageset_fixture.h"

namespace {

using namespace imageset_test;

// The colours (0xRRGGBB) of the recorded vertices, each run of equal
// colours once, in drawing order.
std::vector<int> colour_runs(CGLGraphics* canvas) {
    std::vector<int> out;
    const _VERTEX* v = canvas->getVertexBuffer()->head();
    for (int i = 0; i < canvas->getVertexCount(); ++i) {
        const auto c = [](float f) { return static_cast<int>(std::lround(f * 255.0f)); };
        const int rgb = c(v[i].color.r) << 16 | c(v[i].color.g) << 8 | c(v[i].color.b);
        if (out.empty() || out.back() != rgb)
            out.push_back(rgb);
    }
    return out;
}

class GraphicUtilsMore : public ::testing::Test {
protected:
    void TearDown() override { CGLTextureManager::destroy(); }
    ScreenEnv env{10};
};

TEST_F(GraphicUtilsMore, PanelSchemesRecolourTheFillAndEveryFrame) {
    const int plain[5] = {0xF9D597, 0xC07425, 0xE2A45C, 0xE3B366, 0xE8C590};
    struct Case {
        int type, amount;
        std::function<int(int)> expect;
    } cases[] = {
        {0, 0, [](int c) { return c; }},
        {9, 0, [](int c) { return c; }},  // unknown schemes draw the plain panel
        {1, 0, [](int c) { return gray(c) & 0xFFFFFF; }},
        {2, 5, [](int c) { return lighter(c, 5) & 0xFFFFFF; }},
        {3, 5, [](int c) { return darker(c, 5) & 0xFFFFFF; }},
        {4, 0, [](int c) { return (c & 0xFF) | ((c >> 8) & 0xFF00) | ((c & 0xFF00) << 8); }},
    };
    for (const Case& c : cases) {
        env.canvas->clear();
        GraphicUtils::DrawBack(env.graphic(), 10, 10, 60, 40, c.type, c.amount);
        std::vector<int> want;
        for (int k : plain)
            want.push_back(c.expect(k));
        EXPECT_EQ(colour_runs(env.canvas), want) << "type " << c.type;
        // Outlines cover w + 1 by h + 1, as rectangle outlines do.
        EXPECT_EQ(recorded_box(env.canvas), (Box{10, 10, 71, 51})) << "type " << c.type;
    }
    // The five-argument form is scheme 0.
    env.canvas->clear();
    GraphicUtils::DrawBack(env.graphic(), 10, 10, 60, 40);
    EXPECT_EQ(colour_runs(env.canvas), std::vector<int>(plain, plain + 5));
    // The green scheme is plainly green: its fill has more green than red.
    const int greenFill = cases[5].expect(plain[0]);
    EXPECT_GT((greenFill >> 8) & 0xFF, greenFill >> 16);
}

TEST_F(GraphicUtilsMore, FrameBoxesFillThenOutlineInward) {
    _intarr* colours = intarr_create(3);
    colours->data[0] = 0xFF112233;
    colours->data[1] = 0xFF445566;
    colours->data[2] = 0xFF778899;
    GraphicUtils::DrawFrameBox(env.graphic(), 5, 5, 30, 20, colours);
    EXPECT_EQ(colour_runs(env.canvas), (std::vector<int>{0x112233, 0x445566, 0x778899}));
    EXPECT_EQ(recorded_box(env.canvas), (Box{5, 5, 36, 26}));

    // Outlines stop where they would meet in the middle of a small box.
    env.canvas->clear();
    _intarr* many = intarr_create(10);
    for (int i = 0; i < 10; ++i)
        many->data[i] = static_cast<int>(0xFF000000u | static_cast<uint32_t>(i * 0x10));
    GraphicUtils::DrawFrameBox(env.graphic(), 0, 0, 4, 4, many);
    EXPECT_EQ(colour_runs(env.canvas).size(), 3u);  // fill and insets 0 and 1

    // Nothing to draw from no colours.
    env.canvas->clear();
    _intarr* none = intarr_create(0);
    GraphicUtils::DrawFrameBox(env.graphic(), 0, 0, 10, 10, none);
    GraphicUtils::DrawFrameBox(env.graphic(), 0, 0, 10, 10, nullptr);
    EXPECT_EQ(env.canvas->getVertexCount(), 0);
    release(none);
    release(many);
    release(colours);
}

TEST_F(GraphicUtilsMore, ShortNumberTextDrawsFromTheOriginWithoutSpacing) {
    _imageset* digits = grid_from(png_of(88, 10, [](int, int) { return 0xFFFFFFFFu; }), 1, 22);  // 4 x 10 glyphs
    bind(digits, "ui", "digits.png");
    ASSERT_NE(digits->texture, nullptr);
    _wstring* text = string_create4("12+3");
    EXPECT_EQ(GraphicUtils::DrawImageNumber(env.graphic(), digits, text), 16);
    EXPECT_EQ(recorded_box(env.canvas), (Box{0, 0, 16, 10}));
    EXPECT_EQ(GraphicUtils::DrawImageNumber(nullptr, digits, text), 16);  // measures only
    EXPECT_EQ(GraphicUtils::DrawImageNumber(env.graphic(), nullptr, text), 0);
    release(text);
    release(digits);
}

// An offscreen graphic of w x h with its bitmap filled with one word.
struct Offscreen {
    Offscreen(int w, int h, int depth, uint32_t fill) {
        g = graphic_create_for(nullptr, w, h, depth, 1);
        gc = graphic_text_context(g);
        for (int i = 0; i < gc->GetBufferWidth() * gc->GetBufferHeight(); ++i)
            gc->GetBitmapDataAddress()[i] = fill;
    }
    ~Offscreen() { release(g); }
    uint32_t at(int x, int y) { return gc->GetBitmapDataAddress()[y * gc->GetBufferWidth() + x]; }
    uint16_t at16(int x, int y) {
        return reinterpret_cast<uint16_t*>(gc->GetBitmapDataAddress())[y * gc->GetBufferWidth() + x];
    }
    _graphic* g;
    CTextRasteriser* gc;
};

_intarr* pixels_of(std::initializer_list<uint32_t> list) {
    _intarr* a = intarr_create(static_cast<int>(list.size()));
    int i = 0;
    for (uint32_t p : list)
        a->data[i++] = static_cast<int32_t>(p);
    return a;
}

TEST_F(GraphicUtilsMore, RgbPixelsBlendIntoThirtyTwoBitBitmapsInMemoryOrder) {
    Offscreen off(4, 3, 3, 0xFF0000FFu);  // opaque red in memory order
    // Opaque blue, half-transparent green, fully transparent white, opaque
    // white, in a 2 x 2 block at (1, 1).
    _intarr* argb = pixels_of({0xFF0000FFu, 0x8000FF00u, 0x00FFFFFFu, 0xFFFFFFFFu});
    GraphicUtils::DrawRGB(off.g, argb, 0, 2, 1, 1, 2, 2);
    EXPECT_EQ(off.at(1, 1), 0xFFFF0000u);  // blue: byte 2 in memory order
    const uint32_t half = off.at(2, 1);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 127, 1);         // red halved
    EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 128, 1);  // green half in
    EXPECT_EQ(half >> 24, 0xFFu);
    EXPECT_EQ(off.at(1, 2), 0xFF0000FFu);  // alpha 0 leaves the bitmap
    EXPECT_EQ(off.at(2, 2), 0xFFFFFFFFu);
    // Outside the block nothing changed.
    EXPECT_EQ(off.at(0, 0), 0xFF0000FFu);
    EXPECT_EQ(off.at(3, 2), 0xFF0000FFu);
    release(argb);
}

TEST_F(GraphicUtilsMore, RgbPixelsBlendIntoSixteenBitBitmapsAsRgb565) {
    Offscreen off(4, 2, 1, 0);
    _intarr* argb = pixels_of({0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu});
    GraphicUtils::DrawRGB(off.g, argb, 0, 4, 0, 0, 4, 1);
    EXPECT_EQ(off.at16(0, 0), 0xF800);
    EXPECT_EQ(off.at16(1, 0), 0x07E0);
    EXPECT_EQ(off.at16(2, 0), 0x001F);
    EXPECT_EQ(off.at16(3, 0), static_cast<uint16_t>(alpha16(0xFFFF, 0, 0x80)));
    EXPECT_NE(off.at16(3, 0), 0);
    release(argb);
}

TEST_F(GraphicUtilsMore, RgbPixelsStayInsideTheBitmapAndTheArray) {
    Offscreen off(3, 3, 3, 0);
    _intarr* argb = intarr_create(9);
    for (int i = 0; i < 9; ++i)
        argb->data[i] = static_cast<int32_t>(0xFF000000u | static_cast<uint32_t>(i + 1));
    // Hanging over the top-left corner: only the part inside lands, each
    // pixel from its own place in the array.
    GraphicUtils::DrawRGB(off.g, argb, 0, 3, -1, -1, 3, 3);
    EXPECT_EQ(off.at(0, 0) >> 16 & 0xFF, 5u);  // array (1, 1), blue in byte 2
    EXPECT_EQ(off.at(1, 1) >> 16 & 0xFF, 9u);
    EXPECT_EQ(off.at(2, 2), 0u);

    // An array shorter than its rows say stops where it ends.
    Offscreen fresh(3, 3, 3, 0);
    GraphicUtils::DrawRGB(fresh.g, argb, 6, 3, 0, 0, 3, 3);
    EXPECT_EQ(fresh.at(2, 0) >> 16 & 0xFF, 9u);
    EXPECT_EQ(fresh.at(0, 1), 0u);

    // Refused outright: the screen canvas, no array, bad offsets and strides.
    const std::function<void()> nothing[] = {
        [&] { GraphicUtils::DrawRGB(env.graphic(), argb, 0, 3, 0, 0, 3, 3); },
        [&] { GraphicUtils::DrawRGB(fresh.g, nullptr, 0, 3, 0, 0, 3, 3); },
        [&] { GraphicUtils::DrawRGB(fresh.g, argb, -1, 3, 0, 0, 3, 3); },
        [&] { GraphicUtils::DrawRGB(fresh.g, argb, 0, 2, 0, 0, 3, 3); },
        [&] { GraphicUtils::DrawRGB(fresh.g, argb, 0, 3, 5, 5, 3, 3); },
    };
    Offscreen blank(3, 3, 3, 0);
    for (const auto& draw : nothing)
        draw();
    EXPECT_EQ(env.canvas->getVertexCount(), 0);
    EXPECT_EQ(fresh.at(0, 1), 0u);
    release(argb);
}

}  // namespace
