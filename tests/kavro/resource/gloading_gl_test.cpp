// test-labels: gl
// The loading overlay drawn on the headless GL context: the dimmed inside
// of its box lies where the view size puts it, and nothing is drawn while
// the box is hidden.
#include "kavro/resource/gloading.h"

#include <gtest/gtest.h>

#include "cpci/system/system.h"
#include "tests/kavro/resource/res_env.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_harness.h"

namespace {

using kavro_test::rgba;

constexpr int kW = 400, kH = 200;
CGLGraphics* g_canvas = nullptr;

class LoadingGl : public kavro_test::CanvasGlTest {
protected:
    int surfaceWidth() const override { return kW; }
    int surfaceHeight() const override { return kH; }
    void SetUp() override {
        CanvasGlTest::SetUp();
        env.reset(new restest::Env());
        g_canvas = canvas;
        RES_SERVICES.systemGraphics = []() -> _graphic* { return g_canvas->asGraphic(); };
        engineclock_set(50000);
        loading.reset(new GLoading(kW, kH));
    }
    void TearDown() override {
        loading.reset();
        engineclock_use_real();
        env.reset();
        CanvasGlTest::TearDown();
    }
    kavro_test::RgbaImage drawOverWhite() {
        canvas->setColor(static_cast<int>(0xFFFFFFFF));
        canvas->fillRect(0, 0, kW, kH);
        loading->paint();
        return frame();
    }

    std::unique_ptr<restest::Env> env;
    std::unique_ptr<GLoading> loading;
};

TEST_F(LoadingGl, TheInsideOfTheBoxIsDimmedWhereTheViewPutsIt) {
    loading->start();
    EXPECT_EQ(drawOverWhite().at(200, 100), rgba(255, 255, 255)) << "hidden for the first second";
    engineclock_advance(1001);
    loading->resAsynCheckCycle();
    kavro_test::RgbaImage img = drawOverWhite();
    // Box at ((400 - 301) / 2, (200 - 115) / 2) = (49, 42); its inside is
    // 267 x 81 from (66, 59), dimmed by alpha 0xAD.
    const uint32_t white = rgba(255, 255, 255);
    const int x0 = 66, y0 = 59, x1 = 66 + 267, y1 = 59 + 81;
    const int probes[][2] = {{x0 + 1, y0 + 1}, {x1 - 2, y1 - 2}, {200, 100}};
    for (const auto& p : probes) {
        uint32_t c = img.at(p[0], p[1]);
        EXPECT_NEAR(static_cast<int>(c & 0xFF), 255 - 0xAD, 3) << p[0] << "," << p[1];
    }
    const int outside[][2] = {{x0 - 2, y0 + 10}, {x1 + 1, y1 - 10}, {200, y0 - 2}, {200, y1 + 1}, {10, 10}};
    for (const auto& p : outside)
        EXPECT_EQ(img.at(p[0], p[1]), white) << p[0] << "," << p[1];
}

}  // namespace
