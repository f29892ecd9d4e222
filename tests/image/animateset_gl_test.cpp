// Animation sets drawn on the headless GL context and read back: a
// multi-piece frame plain, mirrored, at half scale and with a frame
// transform, and an eased animate across its ticks. Compared with PNGs this
// test wrote (KAVRO_UPDATE_GOLDEN=1) and pinned by pixels that must hold.
// test-labels: gl
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

#include "cpci/gl/GLTextureManager.h"
#include "render/graphic/graphic.h"
#include "tests/image/animateset_fixture.h"
#include "tests/support/gl_harness.h"

namespace {

using namespace animateset_test;
using fixtures::CtnDesc;
using kavro_test::RgbaImage;
using kavro_test::rgba;

constexpr int kW = 192, kH = 128;
constexpr uint32_t kRed = rgba(255, 0, 0), kGreen = rgba(0, 255, 0), kYellow = rgba(255, 255, 0);
constexpr uint32_t kBlue = rgba(0, 0, 255), kClear = 0;

// Frame 0: the 40 x 30 picture at (0, 0), blue at (4, 34), the white square
// at (28, 32) turned by 30 degrees about its centre; frame 1: the picture at
// (8, 4), blue at (20, 36). Animate 0 eases frame 0 into frame 1 over 4
// ticks with ease 300 while moving by (16, 0).
CtnDesc scene_desc() {
    CtnDesc s;
    s.version = 2;
    s.frames = {{{0, 0, 0, 0, 0}, {0, 1, 0, 4, 34}, {0, 2, 0, 28, 32}}, {{0, 0, 0, 8, 4}, {0, 1, 0, 20, 36}}};
    s.animates = {{{0, 0, 0, 4}, {1, 16, 0, 2}}};
    s.imageNames = {"pieces"};
    s.chunks = {{"PTFM", fixtures::chunk_ptfm({{0, 2, 6, 6}}, {{0, 2, 30, 100, 100, 0xFFFFFFFFu}})},
                {"AFTF", fixtures::chunk_aftf({{0, 0, 1, 300, 4, 0, 100, 100, 0xFFFFFFFFu}})}};
    return s;
}

class AnimateSetGl : public kavro_test::GlTest {
protected:
    int surfaceWidth() const override { return kW; }
    int surfaceHeight() const override { return kH; }

    void SetUp() override {
        kavro_test::GlTest::SetUp();
        kavro_test::ensure_default_programs();
        CGLGraphics::screenWidth = kW;
        CGLGraphics::screenHeight = kH;
        CGLGraphics::setViewScale(1.0f);
        CGLGraphics::resetGLState();
        animateScale = 1.0f;
        canvas = new CGLGraphics(256);
        image = bound_imageset();
        ASSERT_NE(image, nullptr);
        set = make_set(scene_desc(), image);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override {
        animateScale = 1.0f;
        release(set);
        release(image);
        object_free(canvas->asObject());
        CGLTextureManager::update();
        CGLTextureManager::onFrameOver();
        CGLTextureManager::destroy();
        kavro_test::GlTest::TearDown();
    }
    RgbaImage frame() {
        CGLTextureManager::update();
        canvas->apply();
        canvas->clear();
        return readPixels();
    }
    void expectGolden(const RgbaImage& actual, const std::string& name) {
        const std::string path = "tests/image/golden/" + name + ".png";
        if (kavro_test::golden_update_requested()) {
            ASSERT_TRUE(kavro_test::png_write(kavro_test::source_path(path), actual));
        }
        EXPECT_TRUE(kavro_test::MatchesGolden(actual, path, 2));
    }
    _graphic* g() { return canvas->asGraphic(); }

    CGLGraphics* canvas = nullptr;
    _imageset* image = nullptr;
    _RukAnimateSet* set = nullptr;
};

TEST_F(AnimateSetGl, PlainMirroredScaledAndTransformed) {
    RukAnimateSet_drawFrame(set, g(), 0, 4, 4, 0, 100, 100, -1);
    set->mirror = 1;
    RukAnimateSet_drawFrame(set, g(), 0, 96, 4, 0, 100, 100, -1);
    set->mirror = 0;
    animateScale = 0.5f;
    RukAnimateSet_drawFrame(set, g(), 0, 100, 4, 0, 100, 100, -1);
    animateScale = 1.0f;
    RukAnimateSet_drawFrame(set, g(), 0, 150, 70, 20, 120, 80, static_cast<int>(0xFFFF80FFu));
    const RgbaImage img = frame();
    // Plain: yellow top rows, red left half, green right half, blue below.
    EXPECT_EQ(img.at(6, 5), kYellow);
    EXPECT_EQ(img.at(10, 20), kRed);
    EXPECT_EQ(img.at(35, 20), kGreen);
    EXPECT_EQ(img.at(10, 41), kBlue);
    // Mirrored about x = 96: red now on the right, the picture ends at 96.
    EXPECT_EQ(img.at(90, 20), kRed);
    EXPECT_EQ(img.at(60, 20), kGreen);
    EXPECT_EQ(img.at(97, 20), kClear);
    // Half scale: 20 x 15 from (100, 4).
    EXPECT_EQ(img.at(104, 12), kRed);
    EXPECT_EQ(img.at(116, 12), kGreen);
    EXPECT_EQ(img.at(121, 12), kClear);
    expectGolden(img, "animateset_scene");
}

TEST_F(AnimateSetGl, EasedAnimateAcrossTicks) {
    for (int tick = 0; tick < 6; ++tick)
        RukAnimateSet_drawAnimateFrame(set, g(), 0, tick, static_cast<float>(4 + (tick % 3) * 62),
                                       static_cast<float>(4 + (tick / 3) * 62));
    const RgbaImage img = frame();
    // Tick 0 is frame 0 as it stands; tick 4 is frame 1 at (16, 0).
    EXPECT_EQ(img.at(6, 5), kYellow);
    EXPECT_EQ(img.at(66 + 16 + 8 + 3, 66 + 4 + 12), kRed);
    expectGolden(img, "animateset_ticks");
}

}  // namespace
