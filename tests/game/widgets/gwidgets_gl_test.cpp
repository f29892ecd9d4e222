// test-labels: gl
// Game widgets on the headless GL context, by pixel probes computed from
// their inputs: the picture progress bar's track and its fill limited to
// the inner width, and a centred picture button.
#include <gtest/gtest.h>

#include "game/widgets/gpicturebutton.h"
#include "game/widgets/gpictureprogressbar.h"
#include "tests/image/imageset_fixture.h"
#include "tests/support/canvas_fixture.h"

namespace {

using kavro_test::rgba;

// The top byte is the alpha, so these are opaque colours in ARGB order. The probes use rgba()
// values instead.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// Widgets are drawn on a real canvas and the finished frame is read back. The fixture owns the
// widgets, their arrays and the picture set.
class GameWidgetGlTest : public kavro_test::CanvasGlTest {
protected:
    void SetUp() override {
        CanvasGlTest::SetUp();
        // Three 4 x 8 frames: red, green, blue.
        set_ = imageset_test::grid_from(
            imageset_test::png_of(12, 8, [](int x, int) { return x < 4 ? kRed : x < 8 ? kGreen : kBlue; }), 1, 3);
        ASSERT_NE(set_, nullptr);
        // The drawing needs a texture, so the set is bound while the canvas is open, and the next
        // check stops the test if none was made.
        imageset_test::bind(set_, "widgets", "bar.png");
        ASSERT_NE(set_->texture, nullptr);
        g_ = reinterpret_cast<_graphic*>(canvas->asObject());
    }
    // Widgets go first because they refer to the arrays and the set. The canvas closes last, after
    // the set has been released.
    void TearDown() override {
        for (UI::GWidget* w : widgets_)
            UI::GObject::free(w);
        for (_intarr* a : arrays_)
            object_free(reinterpret_cast<_object*>(a));
        imageset_test::release(set_);
        CanvasGlTest::TearDown();
    }
    _intarr* array(int n) {
        // The list keeps the new array's reference; callers get a borrowed pointer.
        arrays_.push_back(intarr_create(n));
        return arrays_.back();
    }

    _imageset* set_ = nullptr;
    _graphic* g_ = nullptr;
    std::vector<UI::GWidget*> widgets_;
    std::vector<_intarr*> arrays_;
};

TEST_F(GameWidgetGlTest, BarFillStopsAtTheInnerWidthAndButtonCentresItsPicture) {
    _intarr* data = array(UI::kPictureProgressBarDataLength);
    // More than fits: the bar is 56 wide with insets of 2 on both sides, which leaves 52.
    data->data[UI::kPpFill] = 150;
    data->data[UI::kWdInsetLeft] = 2;
    data->data[UI::kWdInsetRight] = 2;
    auto* bar = UI::GPictureProgressBar::create(nullptr, data, nullptr, set_, 0, 2);
    widgets_.push_back(bar);
    bar->setBound(2, 20, 56, bar->getHeight());
    _intarr* buttonData = array(UI::kPictureButtonDataLength);
    buttonData->data[UI::kPbtStyle] = 1;
    buttonData->data[UI::kPbtBackground] = 2;
    // A frame of -1 means no icon, so just the background picture is drawn.
    buttonData->data[UI::kPbtIcon] = -1;
    auto* button = UI::GPictureButton::create(nullptr, buttonData, nullptr, set_, nullptr, 0);
    widgets_.push_back(button);
    button->setBound(10, 40, 30, 16);

    bar->drawImpl(g_);
    button->drawImpl(g_);
    const kavro_test::RgbaImage img = frame();
    const uint32_t background = img.at(0, 0);
    const uint32_t red = rgba(255, 0, 0), green = rgba(0, 255, 0), blue = rgba(0, 0, 255);
    // If the background had one of these colours, the probes just outside the pictures would prove
    // nothing.
    for (uint32_t c : {red, green, blue})
        ASSERT_NE(background, c);
    // Drawing writes the limited value back into the script's array.
    EXPECT_EQ(bar->vm(UI::kPpFill), 52);
    // Track over the bar's width, fill from the left inset over 52 pixels.
    struct Probe {
        // The track covers x 2 to 57. The fill starts at 2 + 2 = 4 and ends at 4 + 52 - 1 = 55, so
        // 3 and 56 show the track again. The button's picture starts at 10 + (30 - 4) / 2 = 23 and
        // 40 + (16 - 8) / 2 = 44.
        int x, y;
        uint32_t colour;
    } probes[] = {
        {2, 20, red},   {3, 27, red},    {4, 20, green},       {55, 27, green},      {56, 24, red},
        {57, 24, red},  {58, 24, background}, {30, 19, background}, {30, 28, background},
        // The button's 4 x 8 picture centred in (10, 40, 30, 16): (23, 44).
        {23, 44, blue}, {26, 51, blue}, {22, 44, background}, {27, 44, background}, {23, 43, background},
        {23, 52, background},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(img.at(p.x, p.y), p.colour) << p.x << "," << p.y;
}

}  // namespace
