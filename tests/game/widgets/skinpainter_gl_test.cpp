// test-labels: gl
// The skin painters drawn through a widget on the headless GL context: the
// back colour inside its insets, a ring border over it at the widget's
// edge, and the clip of the widget keeping both inside it.
#include <gtest/gtest.h>

#include "game/widgets/skinpainter.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_harness.h"
#include "ui/gvmcanvasunit.h"
#include "ui/gwidget.h"

namespace {

using kavro_test::rgba;

// The widget covers x 10 to 49 and y 8 to 37 of this surface, which leaves unpainted room on all
// four sides for the probes just outside it.
constexpr int kW = 64, kH = 48;
constexpr uint32_t kRed = rgba(255, 0, 0), kBlue = rgba(0, 0, 255), kGreen = rgba(0, 255, 0);

class PainterGl : public kavro_test::CanvasGlTest {
protected:
    int surfaceWidth() const override { return kW; }
    int surfaceHeight() const override { return kH; }
    // The base SetUp comes first and the base TearDown last, so the widget lives wholly within the
    // canvas fixture's lifetime.
    void SetUp() override {
        CanvasGlTest::SetUp();
        _intarr* data = intarr_create(UI::kWidgetDataLength);
        widget = UI::GWidget::create(nullptr, data, nullptr);
        object_free(&data->head);
        widget->setBound(10, 8, 40, 30);
    }
    void TearDown() override {
        for (_intarr* a : arrays)
            object_free(&a->head);
        UI::GObject::free(widget);
        CanvasGlTest::TearDown();
    }
    // Records the array for TearDown to free, so a test can build one inside a call's arguments
    // and keep no pointer to it.
    _intarr* ints(std::initializer_list<int> v) {
        _intarr* a = intarr_create(static_cast<int>(v.size()));
        int i = 0;
        for (int x : v)
            a->data[i++] = x;
        arrays.push_back(a);
        return a;
    }

    UI::GWidget* widget = nullptr;
    std::vector<_intarr*> arrays;
};

TEST_F(PainterGl, BackColourUnderARingBorder) {
    auto* composite = new UI::GMorvanthBackpaint();
    // The insets of 3 and 2 leave a fill of 34 x 26 from 13,10, so its last pixel is 46,35. The
    // two rings take columns 10 and 11 and rows 8 and 9, which leaves column 12 bare but no bare
    // row at the top.
    composite->backColor()->setBackColor(1, 0, static_cast<int>(0xFFFF0000u), 0, 3, 2);
    composite->border()->setBorderInLine(ints({static_cast<int>(0xFF0000FFu), static_cast<int>(0xFF00FF00u)}),
                                         nullptr, 0, 0, 40, 30, 0);
    widget->setBackgroundPainter(composite);
    // The draw comes after this, so the painter has to live on through the widget that now holds
    // it.
    UI::GObject::free(composite);
    canvas->setClip(0, 0, kW, kH);
    widget->draw(canvas->asGraphic());
    kavro_test::RgbaImage img = frame();
    struct {
        int x, y;
        uint32_t colour;
        const char* what;
    } probes[] = {
        {10, 8, kBlue, "the outer ring's corner"},
        {30, 8, kBlue, "the outer ring's top"},
        {49, 37, kBlue, "the outer ring's far corner"},
        {11, 9, kGreen, "the second ring"},
        {48, 20, kGreen, "the second ring's right side"},
        {13, 10, kRed, "the fill from the insets on"},
        {12, 10, 0, "inside the rings, left of the x inset"},
        {30, 20, kRed, "the middle"},
        {46, 35, kRed, "the fill's last pixel"},
        {9, 8, 0, "left of the widget"},
        {30, 38, 0, "below the widget"},
        {50, 20, 0, "right of the widget"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(img.at(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y;
}

TEST_F(PainterGl, TwinkleShowsItsTwoColoursInTurn) {
    auto* twinkle = new UI::GMorvanthBacTwinkle();
    // The second list is shown first, and each draw counts one step of the period: with 2, red for
    // two draws, green for two, then red again.
    twinkle->setTwinkleColor(1, ints({static_cast<int>(0xFF00FF00u)}), ints({static_cast<int>(0xFFFF0000u)}), 2);
    widget->setBackgroundPainter(twinkle);
    UI::GObject::free(twinkle);
    const uint32_t expected[] = {kRed, kRed, kGreen, kGreen, kRed};
    for (uint32_t colour : expected) {
        canvas->setClip(0, 0, kW, kH);
        widget->draw(canvas->asGraphic());
        kavro_test::RgbaImage img = frame();
        EXPECT_EQ(img.at(20, 8), colour);
        EXPECT_EQ(img.at(20, 20), 0u) << "rings only";
    }
}

}  // namespace
