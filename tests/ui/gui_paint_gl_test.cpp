// test-labels: gl
// The paint phase of a UI program on the headless GL context: widgets drawn
// natively, parents before children, each cut to its ancestors' content,
// the selection bands, the caller's clip back after every widget, and the
// text utilities measured in the GUI's graphic context.
#include "tests/ui/ui_fixture.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "render/graphic/graphic.h"
#include "image/imageset.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "tests/support/canvas_fixture.h"
#include "tools/pngfixture.h"
#include "ui/gfocushandler.h"
#include "ui/gutility.h"

namespace {

using kavro_test::rgba;

// The canvas fixture driven from inside the program fixture.
struct GlSide : kavro_test::CanvasGlTest {
    // Test bodies are pure virtual in GoogleTest; without this empty one the fixture could not be
    // created as a plain member.
    void TestBody() override {}
    // SetUp and TearDown are called by hand through these two, since GoogleTest does not run this
    // object as a test.
    void up() { SetUp(); }
    void down() { TearDown(); }
    kavro_test::RgbaImage shot() { return frame(); }
    CGLGraphics* canvasNR() { return canvas; }
};

class UiPaintTest : public UiTest {
protected:
    // The canvas has to be up before its graphic object can be handed to the GUI.
    void SetUp() override {
        UiTest::SetUp();
        gl_.up();
        graphic_ = reinterpret_cast<_graphic*>(gl_.canvasNR()->asObject());
        UI::GGui::instance->setGraphicContext(graphic_);
    }
    // Runs in the reverse order of SetUp: the GUI lets go of the graphic context before the canvas
    // behind it is taken down.
    void TearDown() override {
        UI::GGui::instance->setGraphicContext(nullptr);
        gl_.down();
        UiTest::TearDown();
    }
    // Painted natively with a background colour.
    template <typename W>
    static W* painted(W* w, int colour) {
        // A paint callback of -1 selects native drawing. Without it the background elements have
        // no effect, as the widget named unpainted shows.
        w->setVm(UI::kWdPaintCallback, -1);
        w->setVm(UI::kWdBackgroundPainted, 1);
        w->setVm(UI::kWdBackgroundColor, colour);
        return w;
    }
    GlSide gl_;
    _graphic* graphic_ = nullptr;
};

// Compares the four 8-bit channels one by one and allows a difference of 2 in each: 0xFF matches
// 0xFD but not 0xFC. The channels are cast to int so that the difference can be negative.
bool near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 2 || d < -2)
            return false;
    }
    return true;
}

constexpr uint32_t kRed = rgba(255, 0, 0), kGreen = rgba(0, 255, 0), kBlue = rgba(0, 0, 255),
                   kWhite = rgba(255, 255, 255), kNone = rgba(0, 0, 0, 0);

TEST_F(UiPaintTest, ParentsPaintBeforeChildrenAndChildrenAreCutToTheirAncestors) {
    _GTL* p = loadUi("");
    UI::GVMCanvasUnit* u = painted(unit(p, 0, 0, 64, 64), static_cast<int>(0xFFFF0000));
    UI::GContainer* c = painted(container(p, 8, 8, 40, 40), static_cast<int>(0xFF00FF00));
    UI::GWidget* w = painted(widget(p, 8, 8, 40, 40), static_cast<int>(0xFF0000FF));
    // This widget and the next are white, cover the whole unit and are added last, so if either
    // were drawn, every probe would read white.
    UI::GWidget* hidden = painted(widget(p, 0, 0, 64, 64), static_cast<int>(0xFFFFFFFF));
    UI::GWidget* unpainted = widget(p, 0, 0, 64, 64);
    unpainted->setVm(UI::kWdBackgroundPainted, 1);
    unpainted->setVm(UI::kWdBackgroundColor, static_cast<int>(0xFFFFFFFF));
    u->add(c, -1);
    c->add(w, -1);
    u->add(hidden, -1);
    u->add(unpainted, -1);
    hidden->setVisible(0);
    graphic_set_clip(graphic_, 0, 0, 64, 64);
    GTL_draw(p);
    // Each widget is drawn under a narrower clip, so finding the full 64 by 64 again shows that
    // the caller's clip was put back.
    EXPECT_EQ(graphic_get_clip_width(graphic_), 64);
    EXPECT_EQ(graphic_get_clip_height(graphic_), 64);
    kavro_test::RgbaImage img = gl_.shot();
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    // The child starts at 16 and would reach 56; its parent's content ends
    // at 48.
    for (Probe pr : {Probe{3, 3, kRed}, {10, 10, kGreen}, {20, 20, kBlue}, {46, 46, kBlue}, {52, 52, kRed},
                     {60, 20, kRed}})
        EXPECT_TRUE(near(img.at(pr.x, pr.y), pr.colour))
            << pr.x << "," << pr.y << " " << std::hex << img.at(pr.x, pr.y);
}

TEST_F(UiPaintTest, TheFocusedWidgetDrawsItsBandsInTheSelectionColour) {
    _GTL* p = loadUi("");
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 64, 64);
    UI::GWidget* w = widget(p, 10, 10, 40, 40);
    u->add(w, -1);
    w->setVm(UI::kWdPaintCallback, -1);
    w->setVm(UI::kWdSelectionPainted, 1);
    w->setVm(UI::kWdSelectionColor, static_cast<int>(0xFFFFFFFF));
    // The widget spans 10 to 50, so a border of 4 puts the bands at 10 to 14 and 46 to 50. The
    // probes at x 11 and y 48 fall in the left and bottom bands, and (30, 30) falls in the
    // untouched middle.
    w->setBorderSize(4, 4, 4, 4);
    w->requestFocus();
    ASSERT_TRUE(w->isFocused());
    GTL_draw(p);
    kavro_test::RgbaImage img = gl_.shot();
    EXPECT_TRUE(near(img.at(11, 30), kWhite));
    EXPECT_TRUE(near(img.at(30, 48), kWhite));
    EXPECT_TRUE(near(img.at(30, 30), kNone));
    w->releaseFocus();
    // The second draw paints nothing over the old bands, so without this clear they would still be
    // in the picture and the last check would fail.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    GTL_draw(p);
    img = gl_.shot();
    EXPECT_TRUE(near(img.at(11, 30), kNone));
}

}  // namespace

namespace {

TEST_F(UiPaintTest, TextAlignmentInsideARectangle) {
    // Twenty wide letters make the text wider than the 10 pixel rectangle, so the offsets below
    // come out negative.
    _wstring* text = string_create4("WWWWWWWWWWWWWWWWWWWW");
    int w = graphic_get_string_width(graphic_, text);
    int h = graphic_get_font_height(graphic_);
    ASSERT_GT(w, 10);
    EXPECT_EQ(UI::GUtility::getStringWidth(text), w);
    EXPECT_EQ(UI::GUtility::getStringWidth(nullptr), 0);
    EXPECT_EQ(UI::GUtility::getFontHeight(), h);
    struct Case {
        // Horizontally 1 centres, 8 aligns right and 4 or 0 keeps the left edge; vertically 2
        // centres, 32 aligns to the bottom and 16 or 0 keeps the top. With a text width of 205,
        // centring gives (10 - 205) / 2 = -97, so x becomes 3.
        int horizontal, vertical, x, y;
    };
    // A 10 x 8 rectangle at (100, 200): the text is wider and taller, so
    // centring moves it left and up by half the excess (truncated).
    for (Case c : {Case{1, 2, 100 + (10 - w) / 2, 200 + (8 - h) / 2}, {8, 32, 100 + 10 - w, 200 + 8 - h},
                   {4, 16, 100, 200}, {0, 0, 100, 200}}) {
        // The call moves the rectangle in place, so each case needs a fresh one. Only the position
        // changes; the width stays 10.
        UI::GRect r(100, 200, 10, 8);
        UI::GUtility::getStringPosWithAlignment(graphic_, &r, text, 0, c.horizontal, c.vertical);
        EXPECT_EQ(r.x(), c.x) << c.horizontal;
        EXPECT_EQ(r.y(), c.y) << c.vertical;
        EXPECT_EQ(r.width(), 10);
    }
    _wstring* empty = string_create4("");
    // Empty and null text leave the rectangle as it was, even though centring is asked for.
    UI::GRect r(1, 2, 3, 4);
    UI::GUtility::getStringPosWithAlignment(graphic_, &r, empty, 0, 1, 2);
    UI::GUtility::getStringPosWithAlignment(graphic_, &r, nullptr, 0, 1, 2);
    EXPECT_TRUE(r.isTheSameOne(UI::GRect(1, 2, 3, 4)));
    // Marked-up text without images measures the font height.
    EXPECT_EQ(UI::GUtility::getMixedStrPreferedHeight(text, 0), h);
    object_free(reinterpret_cast<_object*>(text));
    object_free(reinterpret_cast<_object*>(empty));
}

}  // namespace

namespace {

// An image set of one frame of the given height, under a global name.
void global_picture(const char* name, int height) {
    fixtures::PngDesc d;
    d.width = 8;
    d.height = height;
    // The sample buffer holds one packed row times the height, with every byte 0xFF.
    d.samples.assign(static_cast<size_t>(fixtures::png_row_bytes(d)) * height, 0xFF);
    fixtures::Bytes png = fixtures::png_write(d);
    _bytearr* bytes = bytearr_create(static_cast<int>(png.size()));
    std::memcpy(bytes->data, png.data(), png.size());
    _imageset* set = imageset_create3(bytes);
    object_free(reinterpret_cast<_object*>(bytes));
    GLOBAL->setObject(name, reinterpret_cast<_object*>(set));
    // Drops the local reference after the global table has the set, which the marked-up text then
    // finds by name.
    object_free(reinterpret_cast<_object*>(set));
}

TEST_F(UiPaintTest, MixedTextHeightsTakeTheTallestImageUpToFifty) {
    // The table is created only when there is none yet, so globals that already exist are kept.
    if (!GLOBAL->variables)
        GLOBAL->variables = hashtable_create(16);
    global_picture("tall", 64);
    global_picture("short", 4);
    int font = graphic_get_font_height(graphic_);
    // The short image is 4 high; the cases that expect the font height hold only if the font is
    // taller than that.
    ASSERT_GT(font, 4);
    struct Case {
        const char* text;
        int height;
    };
    // The 64 high image is held to 50, and the 4 high one gives way to the font height. In the
    // last case the tall image comes second, so the result cannot come from the first image alone.
    for (Case c : {Case{"plain", font}, {"a{#tall,0}b", 50}, {"a{#short,0}b", font}, {"{#short,0}{#tall,0}", 50}}) {
        _wstring* t = string_create4(c.text);
        EXPECT_EQ(UI::GUtility::getMixedStrPreferedHeight(t, 0), c.height) << c.text;
        object_free(reinterpret_cast<_object*>(t));
    }
}

}  // namespace
