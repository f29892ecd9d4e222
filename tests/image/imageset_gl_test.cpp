// Image sets, graphic utilities and marked-up text replayed on the headless
// GL context and compared with PNGs this test wrote (KAVRO_UPDATE_GOLDEN=1),
// each also pinned by pixels that follow from the drawing rules: frames cut
// from a grid, anchors, the eight transforms, stretched palette frames and
// picture frames kept at their own size, the grey twin in grey mode, panels,
// tiles inside a restored clip, digit texts, and coloured, outlined and
// inline-image runs over wrapped lines.
// test-labels: gl
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

#include "image/StringUtils.h"
#include "lib/pixel.h"
#include "lib/vector.h"
#include "tests/image/imageset_fixture.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_harness.h"

namespace {

using namespace imageset_test;
using kavro_test::RgbaImage;
using kavro_test::rgba;

constexpr int kW = 160, kH = 120;

// 0xAARRGGBB of a quadrant pattern: each 8 x 8 frame of the strip has its own
// hue, with a white top-left texel and a black bottom-right one so that
// turned frames can be told apart.
uint32_t strip(int x, int y) {
    static const uint32_t hues[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                     0xFFFF00FFu, 0xFF00FFFFu, 0xFFFF8000u, 0xFF8000FFu};
    const int fx = x % 8, fy = y % 8;
    if (fx < 2 && fy < 2)
        return 0xFFFFFFFFu;
    if (fx >= 6 && fy >= 6)
        return 0xFF000000u;
    return hues[(y / 8) * 4 + x / 8];
}

// The memory-order word of an 0xAARRGGBB colour.
uint32_t word(uint32_t argb) { return rgba(argb >> 16, argb >> 8, argb, argb >> 24); }

class ImagesetGl : public kavro_test::GlTest {
protected:
    int surfaceWidth() const override { return kW; }
    int surfaceHeight() const override { return kH; }

    void SetUp() override {
        kavro_test::GlTest::SetUp();
        kavro_test::ensure_default_programs();
        kavro_test::canvas_screen(kW, kH);
        env = new ScreenEnv(8, 16);
        env->canvas->clear();
    }
    void TearDown() override {
        CGLGraphics::isGray = 0;
        delete env;
        kavro_test::GlTest::TearDown();
    }

    RgbaImage frame() {
        CGLTextureManager::update();
        env->canvas->apply();
        env->canvas->clear();
        return readPixels();
    }

    void expectGolden(const RgbaImage& actual, const std::string& name) {
        EXPECT_TRUE(kavro_test::MatchesGoldenOrUpdate(actual, "tests/image/golden/" + name + ".png", 2));
    }

    _graphic* g() { return env->graphic(); }

    ScreenEnv* env = nullptr;
};

TEST_F(ImagesetGl, FramesAnchorsTransformsAndTheGreyTwin) {
    // A 32 x 16 strip cut into 2 rows of 4 frames of 8 x 8, bound with a
    // border as the particle system binds, in a pool of its own.
    _imageset* set = grid_from(png_of(32, 16, strip), 2, 4);
    ASSERT_NE(set, nullptr);
    bind(set, "particle", "strip.png", 1, 1);
    ASSERT_NE(set->texture, nullptr);
    // Row 1: the eight frames in order, top-left anchored.
    for (int f = 0; f < 8; ++f)
        imageset_draw_frame1(set, g(), f, 4.0f + 10 * f, 4.0f, -1, -1);
    // Row 2: frame 0 in the eight transforms.
    for (int t = 0; t < 8; ++t)
        imageset_draw_frame2(set, g(), 0, 4.0f + 10 * t, 20.0f, t, -1, -1);
    // Row 3: frame 2 anchored centre (3), right-bottom (40) and right (24)
    // about the points (100, 44), (120, 52) and (140, 36).
    imageset_draw_frame3(set, g(), 2, 100, 44, 0, 3, -1, -1);
    imageset_draw_frame3(set, g(), 2, 120, 52, 0, 40, -1, -1);
    imageset_draw_frame3(set, g(), 2, 140, 36, 0, 24, -1, -1);
    // A picture frame asked for at 24 x 24 stays 8 x 8 (placed as if 24 wide
    // by the right-bottom anchor); a palette frame stretches.
    imageset_draw_frame3(set, g(), 1, 28, 76, 0, 40, 24, 24);
    fixtures::RukPlainDesc desc;
    desc.palettes = {{0xFFFF0000u, 0xFF0000FFu}, {0xFF00FF00u, 0xFFFFFFFFu}};
    desc.frames = {palette_frame(4, 4, [](int x, int y) { return (x + y) & 1; })};
    _imageset* palette = set_from(fixtures::ruk_write_plain(desc));
    ASSERT_NE(palette, nullptr);
    bind(palette, "ui", "checks.ruk");
    imageset_draw_frame1(palette, g(), 0, 40, 60, 24, 24);
    imageset_draw_frame1(palette, g(), 1, 70, 60, -1, -1);  // palette 1 at its own size
    // The grey twin: a "_gray." set in grey mode, and the same set without it.
    _imageset* grey = grid_from(png_of(32, 16, strip), 2, 4);
    bind(grey, "ui", "strip_gray.png");
    ASSERT_NE(grey->grayTexture, nullptr);
    imageset_draw_frame1(grey, g(), 0, 4, 96, -1, -1);
    CGLGraphics::isGray = 1;
    imageset_draw_frame1(grey, g(), 0, 16, 96, -1, -1);
    imageset_draw_frame1(grey, g(), 6, 28, 96, -1, -1);
    CGLGraphics::isGray = 0;
    // Rotated palette frame, a quarter turn about (x + 17, y - 43).
    imageset_draw_frameRotate(palette, g(), 0, 120, 130, 90, 20, -1, -1);
    const RgbaImage img = frame();

    EXPECT_EQ(img.at(4, 4), word(0xFFFFFFFFu));
    EXPECT_EQ(img.at(8, 8), word(0xFFFF0000u));
    EXPECT_EQ(img.at(11, 11), word(0xFF000000u));
    EXPECT_EQ(img.at(38, 8), word(0xFFFFFF00u));     // frame 3
    EXPECT_EQ(img.at(78, 8), word(0xFF8000FFu));     // frame 7
    EXPECT_EQ(img.at(4 + 10 * 2 + 7, 20), word(0xFFFFFFFFu));  // mirrored: white at the top right
    EXPECT_EQ(img.at(4 + 10 * 3 + 7, 27), word(0xFFFFFFFFu));  // turned 180
    EXPECT_EQ(img.at(96, 40), word(0xFFFFFFFFu));   // centred on (100, 44)
    EXPECT_EQ(img.at(118, 50), word(0xFF000000u));  // bottom right ends at (120, 52)
    EXPECT_EQ(img.at(132, 36), word(0xFFFFFFFFu));  // right anchored at 140
    EXPECT_EQ(img.at(4, 52), word(0xFFFFFFFFu));    // 28 - 24, 76 - 24
    EXPECT_EQ(img.at(14, 58), 0u);                  // not stretched
    EXPECT_EQ(img.at(63, 83), word(0xFFFF0000u));   // stretched checks
    EXPECT_EQ(img.at(40, 60), word(0xFFFF0000u));
    EXPECT_EQ(img.at(70, 60), word(0xFF00FF00u));
    EXPECT_EQ(img.at(8, 100), word(0xFFFF0000u));   // the colours outside grey mode
    const uint32_t redGrey = static_cast<uint32_t>(gray(static_cast<int>(0xFFFF0000u)));
    EXPECT_EQ(img.at(20, 100), word(redGrey));
    release(grey);
    release(palette);
    release(set);
    expectGolden(img, "imageset_frames");
}

TEST_F(ImagesetGl, PanelsTilesAndDigits) {
    GraphicUtils::DrawBack(g(), 4, 4, 60, 40);
    // Tiles of 10 x 10 in a row of 25 and an area of 31 x 25, then a fill
    // that shows the clip was restored.
    auto tileColour = [](int x, int y) -> uint32_t {
        if (x % 10 == 0 || y == 0)
            return 0xFF000000u;
        return x < 10 ? 0xFF2080FFu : 0xFFFFC000u;
    };
    _imageset* tiles = grid_from(png_of(20, 10, tileColour), 1, 2);
    bind(tiles, "ui", "tiles.png");
    GraphicUtils::DrawSpellRow(g(), 70, 4, 25, tiles, 0, 0);
    GraphicUtils::DrawSpellArea(g(), 70, 20, 31, 25, tiles, 1, 0);
    GraphicUtils::DrawSpellCol(g(), 110, 4, 35, tiles, 0, 5);
    GraphicUtils::FillAlphaRect(g(), static_cast<int>(0x80FF0000u), 120, 4, 30, 20);
    GraphicUtils::FillAlphaRect(g(), 0x00FF0000, 120, 30, 30, 20);  // no alpha: nothing
    // Digits 6 x 8: "12:5" centred on 40 with spacing 2, and a negative number.
    auto digitColour = [](int x, int y) -> uint32_t {
        const int glyph = x / 6, fx = x % 6;
        if (fx == 5 || y == 7)
            return 0;
        return 0xFF000000u | static_cast<uint32_t>(glyph * 11) << 16 | 0xFF00u | static_cast<uint32_t>(255 - glyph * 11);
    };
    _imageset* digits = grid_from(png_of(6 * 22, 8, digitColour), 1, 22);
    bind(digits, "ui", "digits.png");
    _wstring* text = string_create4("12:5");
    EXPECT_EQ(GraphicUtils::DrawImageNumber(g(), digits, 0, text, 40, 60, 2, 1), 32);
    _wstring* money = string_create4("-30K");
    GraphicUtils::DrawImageNumber(g(), digits, 0, money, 100, 80, 0, 40);
    const RgbaImage img = frame();

    EXPECT_EQ(img.at(30, 20), word(0xFFF9D597u));  // the panel fill
    EXPECT_EQ(img.at(4, 20), word(0xFFC07425u));   // its outer frame
    EXPECT_EQ(img.at(7, 20), word(0xFFE8C590u));   // and its inner one
    EXPECT_EQ(img.at(92, 8), word(0xFF2080FFu));   // the third tile, cut by the clip at 95
    EXPECT_EQ(img.at(96, 8), 0u);
    EXPECT_EQ(img.at(99, 35), word(0xFFFFC000u));  // the area is w - 1 wide
    EXPECT_EQ(img.at(100, 35), 0u);
    EXPECT_NEAR(static_cast<int>(img.at(135, 14) & 0xFFu), 128, 2);  // the translucent fill, unclipped
    EXPECT_EQ(img.at(135, 40), 0u);
    EXPECT_EQ(img.at(28, 60), word(digitColour(6, 0)));  // "1" starts at 40 - 24 / 2
    EXPECT_EQ(img.at(36, 60), word(digitColour(12, 0)));  // then every 6 + 2
    release(text);
    release(money);
    release(digits);
    release(tiles);
    expectGolden(img, "graphic_utils");
}

TEST_F(ImagesetGl, MarkedUpTextOverWrappedLines) {
    _imageset* icons = grid_from(png_of(36, 12, [](int x, int y) -> uint32_t {
                                      const uint32_t hue = x < 12 ? 0xFFFF4040u : x < 24 ? 0xFF40FF40u : 0xFF4040FFu;
                                      return (x % 12 + y) % 5 == 0 ? 0xFFFFFFFFu : hue;
                                  }),
                                  1, 3);
    bind(icons, "ui", "icons.png");
    env->setGlobal("icons", &icons->head);
    _wstring* text = string_create4(
        "Hi <cFF4000>{x}red</c> {#icons,1} and <c0080FF>{d}blue</c>\nnext line wraps here");
    _vector* segments = StringUtils::FormatString(text, 120, 1);
    ASSERT_NE(segments, nullptr);
    // Draw line by line: the segments of each line on their own baseline.
    int line = -1;
    _vector* current = nullptr;
    auto flush = [&]() {
        if (current)
            GraphicUtils::DrawMixedText(g(), current, 4, 4 + 20 * line, static_cast<int>(0xFFFFFFFFu),
                                        static_cast<int>(0xFF000000u), 0, 20);
        release(current);
        current = nullptr;
    };
    for (int i = 0; i < vector_size(segments); ++i) {
        _object* seg = vector_get_noref(segments, i);
        const int l = reinterpret_cast<_integer*>(reinterpret_cast<_objectarr*>(seg)->data[0])->value;
        if (l != line) {
            flush();
            line = l;
            current = vector_create();
        }
        vector_add(current, seg);
    }
    flush();
    // "blue" wraps after its "b", and " here" after "next line wraps".
    EXPECT_EQ(line, 3);
    const RgbaImage img = frame();
    // The icon (frame 1, green) stands after "Hi red " on the first line,
    // vertically centred on half the font height.
    const int iconX = 4 + 7 * 8, iconY = 4 + 16 / 2 - 6;
    EXPECT_EQ(img.at(iconX + 1, iconY + 1), word(0xFF40FF40u));
    EXPECT_EQ(img.at(iconX + 1, iconY - 1), 0u);
    release(segments);
    release(text);
    release(icons);
    expectGolden(img, "markup_text");
}

// Picture sets are always drawn at their frames' own size: a number text
// asked for at half size keeps full-size digits at half-size steps, and an
// inline picture wider than 50 is asked for at 45 x 45 but drawn whole.
TEST_F(ImagesetGl, PictureSetsKeepTheirSizeWhereCallersAskForAnother) {
    auto digitColour = [](int x, int y) -> uint32_t {
        if (x % 6 == 5 || y == 7)
            return 0;
        return (x / 6) % 2 ? 0xFFFF8040u : 0xFF40C0FFu;
    };
    _imageset* digits = grid_from(png_of(6 * 22, 8, digitColour), 1, 22);
    bind(digits, "ui", "digits.png");
    _wstring* number = string_create4("1234");
    EXPECT_EQ(GraphicUtils::DrawImageNumber(g(), digits, 0, number, 4, 4, 50, 50, 0, 20, 100), 12);
    _imageset* big = grid_from(png_of(60, 60, [](int x, int y) -> uint32_t {
                                   return (x / 10 + y / 10) % 2 ? 0xFF30A030u : 0xFFA0F0A0u;
                               }),
                               1, 1);
    bind(big, "ui", "big.png");
    env->setGlobal("big", &big->head);
    _wstring* text = string_create4("ab{#big,0}cd");
    EXPECT_EQ(GraphicUtils::DrawMixedText(g(), text, 4, 40, static_cast<int>(0xFFFFFFFFu), 0, 0, 20), 4 + 16 + 45 + 16);
    const int fontHeight = graphic_get_font_height(g());
    const RgbaImage img = frame();
    EXPECT_EQ(img.at(10, 4), word(0xFFFF8040u));   // the second digit at 4 + 3 over the first
    // The picture (x 20 to 80) is placed as if 45 high about half the font
    // height, then drawn 60 high, and runs under "cd" at 65.
    const int top = 40 + fontHeight / 2 - 45 / 2;
    EXPECT_EQ(img.at(72, top + 45), word(0xFF30A030u));
    EXPECT_EQ(img.at(72, top + 35), word(0xFFA0F0A0u));
    release(text);
    release(big);
    release(number);
    release(digits);
    expectGolden(img, "picture_sizes");
}

}  // namespace
