// The canvas replayed on the headless GL context and read back: primitives,
// textured quads in the eight transforms, rotated and free-corner quads,
// clipped batches, additive batches over grey and text from glyph pages.
// Where a scene's pixels follow from arithmetic, the expected image is built
// here; the rest are compared with PNGs this test wrote
// (KAVRO_UPDATE_GOLDEN=1) and pinned by pixels that must hold.
// test-labels: gl
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/gl/GLTextures.h"
#include "render/graphic/graphic.h"
#include "cpci/text/textraster.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_harness.h"

namespace {

using kavro_test::RgbaImage;
using kavro_test::make_bitmap;
using kavro_test::rgba;

constexpr int kW = 128, kH = 96;

class CanvasGl : public kavro_test::CanvasGlTest {
protected:
    int surfaceWidth() const override { return kW; }
    int surfaceHeight() const override { return kH; }

    // Compares with a golden written by this test when asked to.
    void expectGolden(const RgbaImage& actual, const std::string& name) {
        EXPECT_TRUE(kavro_test::MatchesGoldenOrUpdate(actual, "tests/render/golden/" + name + ".png", 2));
    }
};

constexpr uint32_t kRed = rgba(255, 0, 0), kGreen = rgba(0, 255, 0), kBlue = rgba(0, 0, 255);
constexpr uint32_t kClear = 0;

TEST_F(CanvasGl, Primitives) {
    canvas->setColor(static_cast<int>(0xFFFF0000u));
    canvas->fillRect(4, 4, 20, 12);
    canvas->setColor(static_cast<int>(0xFF00FF00u));
    canvas->drawRect(30, 4, 20, 12);
    canvas->setColor(static_cast<int>(0xFF0000FFu));
    canvas->fillRoundRect(60, 4, 30, 16, 6, 6);
    canvas->setColor(static_cast<int>(0xFFFFFF00u));
    canvas->drawRoundRect(94, 4, 30, 16, 6, 6);
    canvas->setColor(static_cast<int>(0xFFFF00FFu));
    canvas->fillArc(20, 50, 30, 20, 0, 360);
    canvas->setColor(static_cast<int>(0xFF00FFFFu));
    canvas->drawArc(60, 50, 30, 20, 0, 180);
    canvas->setColor(static_cast<int>(0xFFFFFFFFu));
    canvas->fillTriangle(90, 40, 120, 40, 105, 70);
    canvas->setColor(static_cast<int>(0xFF808080u));
    canvas->drawLine(4, 85, 120, 85);
    const RgbaImage img = frame();
    EXPECT_EQ(img.at(14, 10), kRed);
    EXPECT_EQ(img.at(25, 10), kClear);
    EXPECT_EQ(img.at(40, 10), kClear);  // inside the outline
    EXPECT_EQ(img.at(75, 12), kBlue);
    EXPECT_EQ(img.at(60, 4), kClear);   // a rounded corner
    EXPECT_EQ(img.at(20, 50), rgba(255, 0, 255));
    EXPECT_EQ(img.at(20, 44), rgba(255, 0, 255));
    EXPECT_EQ(img.at(20, 58), rgba(255, 0, 255));
    EXPECT_EQ(img.at(20, 62), kClear);
    EXPECT_EQ(img.at(105, 50), rgba(255, 255, 255));
    EXPECT_EQ(img.at(60, 85), rgba(128, 128, 128));
    expectGolden(img, "canvas_primitives");
}

uint32_t picture(int x, int y) { return rgba(60 * x + 20, 100 * y + 30, 255 - 50 * x - 40 * y); }

uint32_t transformed(int t, int x, int y) {
    const int w = 4, h = 3;
    switch (t) {
    case 0: return picture(x, y);
    case 1: return picture(x, h - 1 - y);
    case 2: return picture(w - 1 - x, y);
    case 3: return picture(w - 1 - x, h - 1 - y);
    case 4: return picture(y, x);
    case 5: return picture(y, h - 1 - x);
    case 6: return picture(w - 1 - y, x);
    default: return picture(w - 1 - y, h - 1 - x);
    }
}

TEST_F(CanvasGl, TexturedQuadsInEveryTransformRotatedAndFree) {
    CGLTexture page(GL_UNSIGNED_BYTE, make_bitmap(4, 3, picture));
    CGLTextureWrapper wrapper(&page, 2);
    wrapper.defineArea(0, 0, 4, 3);
    for (int t = 0; t < 8; ++t)
        canvas->drawTexture(&wrapper, 0, t, static_cast<float>(t * 6 + 2), 2.0f);
    // A quarter turn clockwise about its top-left: the picture's top edge
    // runs down from (60, 2), so it covers 57..60 by 2..6.
    canvas->drawTextureRotate(&wrapper, 0, 0, 0, 90, 60, 2);
    // Free corners: a trapezoid, wider at the bottom.
    const float z = canvas->getZ();
    const float corners[12] = {70, -40, z, 110, -40, z, 80, -20, z, 100, -20, z};
    canvas->drawTextureFree(&wrapper, 0, corners, -1, CGLPaintOption::defaultOption);
    const RgbaImage img = frame();

    RgbaImage expected(kW, 8);
    for (int t = 0; t < 8; ++t) {
        const int fw = t > 3 ? 3 : 4, fh = t > 3 ? 4 : 3;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x)
                expected.set(t * 6 + 2 + x, 2 + y, transformed(t, x, y));
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            expected.set(57 + x, 2 + y, transformed(5, x, y));
    RgbaImage top(kW, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < kW; ++x)
            top.set(x, y, img.at(x, y));
    EXPECT_TRUE(kavro_test::ImagesMatch(top, expected, 0, "transforms"));
    EXPECT_NE(img.at(90, 30), kClear);
    EXPECT_EQ(img.at(72, 22), kClear);  // outside the narrow top edge
    expectGolden(img, "canvas_quads");
}

TEST_F(CanvasGl, ClippedBatchesAtViewScaleTwo) {
    CGLGraphics::setViewScale(2.0f);  // logical 64 x 48
    canvas->setClip(5, 5, 15, 10);
    canvas->setColor(static_cast<int>(0xFFFF0000u));
    canvas->fillRect(0, 0, 64, 48);
    canvas->setClip(0, 0, 100000, 100000);
    canvas->translate(2, 3);
    canvas->setClip(30, 20, 10, 10);  // translated units: not moved by the translation
    canvas->setColor(static_cast<int>(0xFF00FF00u));
    canvas->fillRect(0, 0, 64, 48);
    canvas->setClip(0, 0, 100000, 100000);
    canvas->setColor(static_cast<int>(0xFF0000FFu));
    canvas->fillRect(50, 38, 4, 4);  // unclipped, at 52..56 by 41..45
    const RgbaImage img = frame();
    RgbaImage expected(kW, kH);
    expected.fillRect(10, 10, 30, 20, kRed);
    expected.fillRect(60, 40, 20, 20, kGreen);
    expected.fillRect(104, 82, 8, 8, kBlue);
    EXPECT_TRUE(kavro_test::ImagesMatch(img, expected, 0, "clipped"));

    // The next frame's clear is not limited by the last clip.
    canvas->setClip(0, 0, 4, 4);
    canvas->fillRect(0, 0, 2, 2);
    canvas->apply();
    canvas->clear();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(readPixels().at(60, 50), kClear);
}

TEST_F(CanvasGl, LargerDepthStaysInFrontAndEqualDepthKeepsTheOrder) {
    canvas->setZ(5);
    canvas->setColor(static_cast<int>(0xFFFF0000u));
    canvas->fillRect(10, 10, 20, 20);
    canvas->setZ(1);  // behind the red square although drawn later
    canvas->setColor(static_cast<int>(0xFF00FF00u));
    canvas->fillRect(20, 20, 20, 20);
    canvas->setColor(static_cast<int>(0xFF0000FFu));  // the same depth: drawn over the green
    canvas->fillRect(35, 35, 10, 10);
    const RgbaImage img = frame();
    EXPECT_EQ(img.at(25, 25), kRed);
    EXPECT_EQ(img.at(32, 32), kGreen);
    EXPECT_EQ(img.at(37, 37), kBlue);
    EXPECT_EQ(img.at(43, 43), kBlue);
}

uint32_t orange_half(int, int) { return rgba(255, 64, 0, 128); }

TEST_F(CanvasGl, AdditiveBatchesOverGrey) {
    CGLTexture page(GL_UNSIGNED_BYTE, make_bitmap(8, 8, orange_half));
    CGLTextureWrapper wrapper(&page, 1);
    wrapper.defineArea(0, 0, 8, 8);
    canvas->setColor(static_cast<int>(0xFF808080u));
    canvas->fillRect(0, 0, kW, kH);
    canvas->newBatch(1);
    const float z = canvas->getZ();
    const CGLPaintOption add(0, GL_SRC_ALPHA, GL_ONE);
    const CGLPaintOption addDepth(1, GL_SRC_ALPHA, GL_ONE);
    const float a[12] = {10, -18, z, 18, -18, z, 10, -10, z, 18, -10, z};
    const float b[12] = {30, -18, z, 38, -18, z, 30, -10, z, 38, -10, z};
    canvas->drawTextureFree(&wrapper, 0, a, -1, add);
    canvas->drawTextureFree(&wrapper, 0, b, -1, addDepth);
    canvas->newBatch(0);
    const RgbaImage img = frame();
    const uint32_t lit = kavro_test::additive_over_grey(128, 255, 64, 0, 128);
    RgbaImage expected(kW, kH, rgba(128, 128, 128));
    expected.fillRect(10, 10, 8, 8, lit);
    expected.fillRect(30, 10, 8, 8, lit);
    EXPECT_TRUE(kavro_test::ImagesMatch(img, expected, 2, "additive"));
}

TEST_F(CanvasGl, PlainAndOutlinedText) {
    canvas->setFont(18);
    _wstring* s = string_create4("Kavro");
    canvas->setColor(static_cast<int>(0xFFFFFFFFu));
    canvas->drawString(s, 4, 4, 20);
    canvas->setColor(static_cast<int>(0xFFFFFF00u));
    canvas->draw3DString(s, 4, 40, 20, static_cast<int>(0xFF0000FFu));
    canvas->setFont(60);  // drawn from a half-size raster, twice as large
    canvas->setColor(static_cast<int>(0xFF00FF00u));
    canvas->drawString(s, 64, 4, 20);
    const RgbaImage img = frame();
    // The stand-in's glyph for K (odd) is a frame with a bar: its left edge
    // column is lit and its corners are half transparent.
    EXPECT_EQ(img.at(4, 10), rgba(255, 255, 255));
    EXPECT_EQ(img.at(6, 10), kClear);
    EXPECT_EQ(img.at(6, 4 + 9), rgba(255, 255, 255));  // the bar of K at half height
    // Outlined: the blue ring one unit left of the glyph's left edge.
    EXPECT_EQ(img.at(3, 48), kBlue);
    EXPECT_EQ(img.at(4, 48), rgba(255, 255, 0));
    object_free(reinterpret_cast<_object*>(s));
    expectGolden(img, "canvas_text");
}

}  // namespace
