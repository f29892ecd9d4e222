// test-labels: gl
// Widgets drawn on the headless GL context: labels, buttons and progress
// bars (the font switch of one draw, re-measuring, flying text's delay and
// its modes, the text found inside the content area, the button's icon
// under its text, the bar's fill with and without pictures and its tip),
// check boxes and radio buttons (marker geometry), icons (stretching, the
// grey switch), image numbers (glyph frames), game icons and text areas
// (height, pages, the lines shown), by pixel probes.
#include "tests/ui/ui_fixture.h"

#include <GLES2/gl2.h>

#include "render/graphic/graphic.h"
#include "lib/string.h"
#include "tests/support/canvas_fixture.h"
#include "image/imageset.h"
#include "render/GLGraphics.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"
#include "ui/gcheckbox.h"
#include "ui/gicon.h"
#include "ui/glabel.h"
#include "ui/gtextarea.h"
#include "ui/gfocushandler.h"
#include "ui/gthemeimpl.h"
#include "ui/gvmcanvasunit.h"
#include "ui/gprogressbar.h"
#include "ui/gutility.h"

namespace {

// A GL fixture used as a plain member rather than as a test's base, because LabelTest already
// derives from UiTest. The empty TestBody makes it a concrete type, and up() and down() let the
// owner run the GL set-up and tear-down at the moments it chooses.
struct GlSide : kavro_test::CanvasGlTest {
    void TestBody() override {}
    // The clip rectangles of 128 x 128 used in the tests below span exactly this surface, so a
    // change of size has to be made in both places.
    int surfaceWidth() const override { return 128; }
    int surfaceHeight() const override { return 128; }
    void up() { SetUp(); }
    void down() { TearDown(); }
    kavro_test::RgbaImage shot() { return frame(); }
    CGLGraphics* canvasNR() { return canvas; }
};

// Joins the UI fixture with a live GL canvas. Widgets made here draw to graphic_, and the tests
// then read the pixels back through gl_.shot(). Widgets put into owned_ are left to the base
// fixture, while strings made with str() are released by this class.
class LabelTest : public UiTest {
protected:
    void SetUp() override {
        // The order matters: the GL side must be up before its canvas can be taken, and the base
        // set-up comes before GGui::instance is used. The program is loaded last, with the graphic
        // context already in place.
        UiTest::SetUp();
        gl_.up();
        graphic_ = reinterpret_cast<_graphic*>(gl_.canvasNR()->asObject());
        UI::GGui::instance->setGraphicContext(graphic_);
        p_ = loadUi("");
    }
    // Runs also after a failed ASSERT, so whatever was put into strings_ is still released. The
    // GUI's context pointer is cleared before the canvas behind it goes down, so the GUI never
    // keeps a pointer to a dead canvas.
    void TearDown() override {
        for (_wstring* s : strings_)
            object_free(reinterpret_cast<_object*>(s));
        UI::GGui::instance->setGraphicContext(nullptr);
        gl_.down();
        UiTest::TearDown();
    }
    // Lets a test pass a string inline and forget it: the reference stays in strings_ until
    // TearDown. The newest string is strings_.back(), which CheckBoxSizeToggleAndRadioSelection
    // uses to reach the caption it has just passed.
    _wstring* str(const char* s) {
        strings_.push_back(string_create4(s));
        return strings_.back();
    }
    // Returns null when GLabel::create refuses the arguments; in that case nothing is registered
    // or put into owned_. A null text is passed on as null, not as an empty string. The length can
    // be cut to test arrays that are too short.
    UI::GLabel* label(const char* text, int x, int y, int w, int h, int length = UI::kLabelDataLength) {
        UI::GLabel* l = UI::GLabel::create(p_, array(length), nullptr, text ? str(text) : nullptr);
        if (!l)
            return nullptr;
        l->setBound(x, y, w, h);
        UI::GGui::registerWidget(p_, l);
        owned_.push_back(l);
        return l;
    }
    // A flying-text record the script would own.
    int record(std::vector<int> values) {
        _intarr* r = array(static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            r->data[i] = values[i];
        // The widget's data holds only integers, so the array is stored there by its VM handle,
        // not by a pointer.
        return uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, reinterpret_cast<_object*>(r)));
    }
    GlSide gl_;
    _graphic* graphic_ = nullptr;
    _GTL* p_ = nullptr;
    std::vector<_wstring*> strings_;
};

TEST_F(LabelTest, ConstructionAndShortArrays) {
    // One element less than the minimum is enough for create to refuse the array, so the helper
    // hands back null before it touches the label.
    EXPECT_EQ(label("a", 0, 0, 10, 10, UI::kLabelDataLength - 1), nullptr);
    UI::GLabel* l = label("a", 0, 0, 10, 10);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getType(), UI::GWidget::kLabel);
    EXPECT_EQ(l->vm(UI::kLdHAlign), 1);
    EXPECT_EQ(l->vm(UI::kLdVAlign), 2);
    EXPECT_EQ(l->vm(UI::kWdFocusable), 0);
    EXPECT_EQ(l->getFontSize(), -1);
    EXPECT_EQ(l->getFontName(), nullptr);
    // A button is checked against a length of its own, again with an array one element too short.
    EXPECT_EQ(UI::GLabel::createButton(p_, array(UI::kButtonDataLength - 1), nullptr, nullptr), nullptr);
}

TEST_F(LabelTest, AutoSizeMeasuresOnlyWhenAsked) {
    // Made without text, so the first text arrives through setText, the call whose measuring is
    // tested here.
    UI::GLabel* l = label(nullptr, 0, 0, 7, 9);
    l->setBorderSize(1, 2, 3, 4);
    l->setText(str("hello"));
    // Auto-size is still off, so setting a text leaves the width of 7 given by the bound.
    EXPECT_EQ(l->getWidth(), 7);
    l->setVm(UI::kLdAutoSize, 1);
    _wstring* t = str("hello world");
    l->setText(t);
    // The borders are 1, 2, 3, 4: left and right add 1 + 3 = 4 to the width, top and bottom add 2
    // + 4 = 6 to the height.
    EXPECT_EQ(l->getWidth(), UI::GUtility::getStringWidth(t) + 4);
    EXPECT_EQ(l->getHeight(), UI::GUtility::getFontHeight() + 6);
    l->setText(nullptr);
    // A null text measures 0 in both directions, so only the borders remain. The height is 6,
    // without a font height for an empty line.
    EXPECT_EQ(l->getWidth(), 4);
    EXPECT_EQ(l->getHeight(), 6);
}

TEST_F(LabelTest, FontSizeIsTheLabelsForItsOwnDrawOnly) {
    // The canvas's own font height, read before any label draws, is the value that must be back
    // after a draw in another size.
    int before = graphic_get_font_height(graphic_);
    UI::GLabel* l = label("text", 0, 0, 40, 20);
    l->draw(graphic_);
    EXPECT_EQ(l->getFontSize(), before);  // taken from the canvas on the first draw
    // getFontName and graphic_get_font_name both hand over a reference the caller has to free, and
    // the names are compared by content, not by pointer.
    _wstring* name = l->getFontName();
    _wstring* canvasName = graphic_get_font_name();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(string_equals(name, canvasName));
    object_free(reinterpret_cast<_object*>(name));
    object_free(reinterpret_cast<_object*>(canvasName));
    l->setFontSize(before + 6);
    l->draw(graphic_);
    // The draw used a font 6 units larger, yet the canvas reports its old height again: a label
    // that left its size behind would change the text of widgets drawn after it.
    EXPECT_EQ(graphic_get_font_height(graphic_), before);
}

TEST_F(LabelTest, FlyingTextWithDelayThreeMovesEveryFourthDraw) {
    UI::GLabel* l = label("ab", 0, 0, 40, 20);
    l->setVm(UI::kLdFly, 1);
    // mode 2, delay 3, step 2, box (0, 0, 30, 20), gap 5
    l->setVm(UI::kLdFlyRecord, record({UI::kFlyRight, 3, 2, 0, 0, 30, 20, 5}));
    // The text width is taken from the font at run time, so the expected positions are worked out
    // from it and do not depend on a particular font.
    int tw = UI::GUtility::getStringWidth(l->textNR());
    std::vector<int> positions;
    for (int i = 0; i < 9; ++i) {
        l->draw(graphic_);
        // Sampled after the draw, so positions[i] is the state that draw number i + 1 left behind.
        positions.push_back(l->flyPosition());
    }
    // The first move takes the step modulo the wrap length (text width + box width), then adds the
    // gap and the text width. With a text 20 wide this gives 2 % 50 + 5 + 20 = 27.
    int first = (2 % (tw + 30)) + 5 + tw;
    // Three draws reuse the offset, the fourth moves.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(positions[i], 0) << i;
    // The delay counts again after a move: the fourth draw sets the offset and the next three keep
    // it, so indices 3 to 6 agree.
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(positions[i], first) << i;
    // Later moves add the step alone and wrap: with a text 20 wide, (27 + 2) % 50 = 29.
    EXPECT_EQ(positions[7], (first + 2) % (tw + 30));
    // The drawing offset is the position less the box width of 30, so the position 29 of that
    // example gives -1, and the text starts one pixel left of the box.
    EXPECT_EQ(l->flyOffset(), positions[8] - 30);
}

TEST_F(LabelTest, BouncingAndBadRecords) {
    // Both boxes are smaller than the text along the axis it moves on, so the text has to travel
    // over negative offsets to show all of itself.
    struct Case {
        int mode, boxW, boxH;
    } cases[] = {{UI::kFlyBounceX, 4, 20}, {UI::kFlyBounceY, 40, 2}};
    for (const Case& c : cases) {
        UI::GLabel* l = label("wide text", 0, 0, 40, 20);
        l->setVm(UI::kLdFly, 1);
        l->setVm(UI::kLdFlyRecord, record({c.mode, 0, 3, 0, 0, c.boxW, c.boxH, 0}));
        int extent = c.mode == UI::kFlyBounceX ? UI::GUtility::getStringWidth(l->textNR()) : UI::GUtility::getFontHeight();
        // The travel is the box size less the text size. A box 4 wide and a text 60 wide give -56,
        // so the position may run from 0 down to -56.
        int room = (c.mode == UI::kFlyBounceX ? c.boxW : c.boxH) - extent;
        // With a room of 0 or more the two bounds checked below would be in the wrong order, so
        // the case stops here if the font is too small for it.
        ASSERT_LT(room, 0);
        int lowest = 0;
        // With delay 0 each draw moves by the step of 3, so 40 draws cover up to 120 pixels. A
        // much wider text or a smaller step would need more draws to reach the far end.
        for (int i = 0; i < 40; ++i) {
            l->draw(graphic_);
            EXPECT_LE(l->flyPosition(), 0);
            EXPECT_GE(l->flyPosition(), room);
            lowest = std::min(lowest, static_cast<int>(l->flyPosition()));
        }
        // The far end must be met exactly, even where the room is no multiple of the step: with a
        // room of -10 the positions may go -3, -6, -9 and then -10, but not -12.
        EXPECT_EQ(lowest, room);
    }
    // A wrap length of 0, a short record and a string in place of one.
    UI::GLabel* still = label("", 0, 0, 40, 20);
    // With no text there is nothing to measure, and this draw only has to return; no position is
    // checked.
    still->setText(nullptr);
    still->setVm(UI::kLdFly, 1);
    still->setVm(UI::kLdFlyRecord, record({UI::kFlyDown, 0, 3, 0, 0, 10, 10, 0}));
    still->draw(graphic_);
    UI::GLabel* zero = label("x", 0, 0, 40, 20);
    zero->setVm(UI::kLdFly, 1);
    int fh = UI::GUtility::getFontHeight();
    // A box height of -fh plus the text height of fh makes a wrap length of 0. Taking a remainder
    // by that would be an integer division by zero, so the position has to stay at 0.
    zero->setVm(UI::kLdFlyRecord, record({UI::kFlyDown, 0, 3, 0, 0, 10, -fh, 0}));
    zero->draw(graphic_);
    EXPECT_EQ(zero->flyPosition(), 0);
    UI::GLabel* shorter = label("x", 0, 0, 40, 20);
    shorter->setVm(UI::kLdFly, 1);
    // Only mode, delay and step are there; the box and the gap would be read from elements the
    // array does not have, so the record must be ignored as a whole.
    shorter->setVm(UI::kLdFlyRecord, record({UI::kFlyDown, 0, 3}));
    shorter->draw(graphic_);
    EXPECT_EQ(shorter->flyPosition(), 0);
    _wstring* s = str("not a record");
    // The handle is valid but leads to a string, not an integer array, so the draw has to check
    // the object's type before it reads fields from it.
    shorter->setVm(UI::kLdFlyRecord, uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, reinterpret_cast<_object*>(s))));
    shorter->draw(graphic_);
    EXPECT_EQ(shorter->flyPosition(), 0);
}

TEST_F(LabelTest, TextIsDrawnInsideTheContentArea) {
    UI::GLabel* l = label("MMMM", 8, 8, 40, 24);
    l->setVm(UI::kLdTextColor, static_cast<int>(0xFFFFFFFF));
    l->setVm(UI::kLdHAlign, 0);
    l->setVm(UI::kLdVAlign, 0);
    // The clip is wider than the label on purpose: if the text ran past the label, the clip would
    // not hide it and the outside count would show it.
    graphic_set_clip(graphic_, 0, 0, 64, 64);
    l->draw(graphic_);
    kavro_test::RgbaImage img = gl_.shot();
    int lit = 0, outside = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            bool on = (img.at(x, y) & 0xFF) > 128;
            // The label has no border or inset here, so its content area is its bound: columns 8
            // to 47 and rows 8 to 31.
            bool inside = x >= 8 && x < 48 && y >= 8 && y < 32;
            if (on && inside)
                ++lit;
            if (on && !inside)
                ++outside;
        }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(LabelTest, ProgressBarFillsByTheRange) {
    using kavro_test::rgba;
    struct Case {
        int min, max, current, fill;
    } cases[] = {
        {0, 200, 50, 10},    // 40 * 50 / 200
        {50, 150, 100, 40},  // the minimum counts only in the tip
        {50, 50, 10, 0},     // an empty range: no fill
        {0, 0, 10, 0},
    };
    // The fill is the width times current over (maximum - minimum), and the minimum is not taken
    // off the current value: 40 * 100 / (150 - 50) gives the full 40 in the second case.
    for (const Case& c : cases) {
        UI::GProgressBar* b =
            UI::GProgressBar::create(p_, array(UI::kProgressBarDataLength), nullptr, nullptr, nullptr, 0, 0, c.max,
                                     c.min, UI::kOrientationHorizontal, 0);
        ASSERT_NE(b, nullptr);
        owned_.push_back(b);
        UI::GGui::registerWidget(p_, b);
        b->setBound(4, 4, 40, 10);
        b->setCurrentProgress(c.current);
        graphic_set_clip(graphic_, 0, 0, 128, 128);
        b->draw(graphic_);
        kavro_test::RgbaImage img = gl_.shot();
        const uint32_t white = rgba(255, 255, 255), fill = rgba(0xF8, 0xCD, 0x4E);
        // A fill of 10 covers columns 4 to 13, so its last pixel is 4 + 10 - 1. Without a fill
        // that pixel would lie left of the bar, so it is not probed.
        if (c.fill > 0) {
            EXPECT_EQ(img.at(4, 8), fill) << c.max;
            EXPECT_EQ(img.at(4 + c.fill - 1, 8), fill) << c.max;
        }
        // The first unfilled column exists only while the fill is short of 40; at 40 it would be
        // column 44, outside the bar.
        if (c.fill < 40) {
            EXPECT_EQ(img.at(4 + c.fill, 8), white) << c.max;
        }
        // (43, 13) is the last pixel of the bar, from 4 + 40 - 1 and 4 + 10 - 1; the next two
        // probes sit one pixel past its right and bottom edges.
        EXPECT_EQ(img.at(43, 13), c.fill == 40 ? fill : white);
        EXPECT_NE(img.at(44, 8), white);
        EXPECT_NE(img.at(4, 14), white);
    }
    EXPECT_EQ(UI::GProgressBar::create(p_, array(UI::kProgressBarDataLength - 1), nullptr, nullptr, nullptr, 0, 0,
                                       1, 0, 16, 0),
              nullptr);
}

}  // namespace

namespace {

using kavro_test::RgbaImage;

// Reads the low byte, the red channel, alone. White counts as lit, but pure blue or pure green
// does not, so a test that draws those colours has to look at their channels itself.
bool lit(const RgbaImage& img, int x, int y) { return (img.at(x, y) & 0xFF) > 128; }

// The frame buffer keeps what earlier frames drew (colours and depths):
// each probe starts from a cleared one.
void blank(_graphic* g) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    graphic_set_clip(g, 0, 0, 128, 128);
}

// Image sets of our own: a palette set of one 4 x 4 frame in one colour,
// and a picture set of 40 frames of 4 x 4 whose red level tells the frame.
_imageset* palette_set(uint32_t colour) {
    // Both palette entries get the same colour, given as ARGB, so the result does not depend on
    // which index a pixel uses. The caller owns the set and frees it.
    fixtures::RukPlainDesc desc;
    desc.palettes = {{colour, colour}};
    fixtures::RukFrameDesc f;
    f.width = 4;
    f.height = 4;
    f.data.assign(16, 0);
    desc.frames = {f};
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ruk_write_plain(desc));
    _imageset* set = imageset_create3(bytes);
    object_free(reinterpret_cast<_object*>(bytes));
    return set;
}

// The picture is 20 x 32, cut into 8 rows of 5 frames. The pixel (13, 9) lies in row 2, column 3,
// so it belongs to frame 2 * 5 + 3 = 13 and has red 78. The highest frame, 39, gives 234, so the
// level still fits a byte.
_imageset* numbered_set() {
    fixtures::PngDesc png;
    png.width = 20;
    png.height = 32;
    png.colourType = 6;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 20; ++x) {
            int frame = (y / 4) * 5 + x / 4;
            png.samples.insert(png.samples.end(), {static_cast<uint8_t>(frame * 6), 0, 0xFF, 0xFF});
        }
    _bytearr* bytes = fixtures::to_bytearr(fixtures::png_write(png));
    _imageset* set = imageset_create8(bytes, 8, 5);
    object_free(reinterpret_cast<_object*>(bytes));
    return set;
}

// The pool and the name are needed only for the call, so both are freed here; the set stays with
// the caller.
void bind_set(_imageset* set, const char* name) {
    _wstring* pool = string_create4("ui");
    _wstring* n = string_create4(name);
    imageset_bindTexture(set, pool, n, 0, 1);
    object_free(reinterpret_cast<_object*>(pool));
    object_free(reinterpret_cast<_object*>(n));
}

// For a set made by numbered_set and drawn unscaled, this value divided by 6 is the frame number.
int red_of(const RgbaImage& img, int x, int y) { return static_cast<int>(img.at(x, y) & 0xFF); }

TEST_F(LabelTest, CheckBoxAndRadioMarkers) {
    struct Case {
        bool radio;
        int selected;
        // The points count from the widget's own corner; the loops add the (10, 10) of its bound.
        // The off points lie between outline and fill, outside the outline, or where the fill
        // would be if the box were selected.
        std::vector<std::pair<int, int>> on, off;
    } cases[] = {
        // Outline (1, 1, 18, 18); fill (3, 3, 15, 15).
        {false, 1, {{1, 10}, {3, 3}, {17, 17}}, {{2, 10}, {10, 2}}},
        {false, 0, {{1, 10}}, {{3, 3}, {10, 10}}},
        // Outline (3, 3, 11, 11); fill (5, 5, 8, 8).
        {true, 1, {{3, 8}, {5, 5}, {12, 12}}, {{4, 8}, {2, 8}}},
        {true, 0, {{3, 8}}, {{8, 8}}},
    };
    for (const Case& c : cases) {
        UI::GWidget* w = c.radio ? static_cast<UI::GWidget*>(
                                       UI::GRadioButton::create(p_, array(UI::kCheckBoxDataLength), nullptr, nullptr))
                                 : UI::GCheckBox::create(p_, array(UI::kCheckBoxDataLength), nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        owned_.push_back(w);
        UI::GGui::registerWidget(p_, w);
        w->setBound(10, 10, 60, 20);
        // White lights the red channel that lit() reads, and there is no caption, so nothing but
        // the marker should be lit.
        w->setVm(UI::kWdForegroundColor, static_cast<int>(0xFFFFFFFF));
        w->setVm(UI::kWdSelected, c.selected);
        blank(graphic_);
        w->draw(graphic_);
        RgbaImage img = gl_.shot();
        for (auto [x, y] : c.on)
            EXPECT_TRUE(lit(img, 10 + x, 10 + y)) << c.radio << " " << x << "," << y;
        for (auto [x, y] : c.off)
            EXPECT_FALSE(lit(img, 10 + x, 10 + y)) << c.radio << " " << x << "," << y;
    }
}

TEST_F(LabelTest, CheckBoxSizeToggleAndRadioSelection) {
    int fh = UI::GUtility::getFontHeight();
    UI::GCheckBox* box = UI::GCheckBox::create(p_, array(UI::kCheckBoxDataLength), nullptr, str("On"));
    ASSERT_NE(box, nullptr);
    owned_.push_back(box);
    EXPECT_EQ(box->getType(), UI::GWidget::kCheckBox);
    EXPECT_EQ(box->vm(UI::kWdFocusable), 1);
    // The caption's width plus one font height, which is also the box's height while it has no
    // borders.
    EXPECT_EQ(box->getWidth(), UI::GUtility::getStringWidth(strings_.back()) + fh);
    box->setBorderSize(1, 2, 3, 4);
    box->setCaption(nullptr);
    // With the caption gone the width is the full height, fh + 2 + 4, plus the left and right
    // borders, 1 + 3.
    EXPECT_EQ(box->getWidth(), fh + 1 + 3 + 6);
    EXPECT_EQ(box->getHeight(), fh + 6);
    // Only 0 turns into 1. Other values, 7 and -1 among them, count as selected and go to 0, so
    // the toggle is not a bit flip.
    for (int v : {0, 1, 7, -1}) {
        box->setVm(UI::kWdSelected, v);
        box->toggleSelected();
        EXPECT_EQ(box->vm(UI::kWdSelected), v == 0 ? 1 : 0) << v;
    }
    _intarr* data = array(UI::kCheckBoxDataLength);
    // Values placed in the array before create show what the constructor leaves alone: without a
    // caption it does not measure, unlike setCaption(nullptr) on the check box above.
    data->data[UI::kWdWidth] = 33;
    data->data[UI::kWdSelected] = 5;
    UI::GRadioButton* radio = UI::GRadioButton::create(p_, data, nullptr, nullptr);
    owned_.push_back(radio);
    EXPECT_EQ(radio->getType(), UI::GWidget::kRadioButton);
    EXPECT_EQ(radio->getWidth(), 33) << "no caption, no measuring";
    // A radio button cannot be deselected through setSelected: the 5 from the array stays as it
    // was.
    radio->setSelected(0);
    EXPECT_EQ(radio->vm(UI::kWdSelected), 5);
    // _setSelected does write a 0 state. The low byte of 0x100 is 0, and 0 is what ends up stored,
    // so the argument is cut to eight bits.
    radio->_setSelected(0x100);
    EXPECT_EQ(radio->vm(UI::kWdSelected), 0);
}

TEST_F(LabelTest, IconStretchesItsFrameAndSwitchesGreyBack) {
    _imageset* red = palette_set(0xFFFF0000u);
    bind_set(red, "red.ruk");
    _imageset* grey = numbered_set();
    bind_set(grey, "numbers_gray.png");
    // The second half of the test needs this grey texture, so without it the test ends here.
    ASSERT_NE(grey->grayTexture, nullptr);
    std::vector<int> handles;
    // Collects the handles so that they can all be given back at the end, before the test drops
    // its own references to the sets.
    auto handle = [&](_imageset* s) {
        handles.push_back(uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, reinterpret_cast<_object*>(s))));
        return handles.back();
    };
    UI::GIcon* icon = UI::GIcon::create(p_, array(UI::kIconDataLength), nullptr);
    ASSERT_NE(icon, nullptr);
    owned_.push_back(icon);
    UI::GGui::registerWidget(p_, icon);
    // The 4 x 4 frame is stretched over columns and rows 10 to 29, so the probes at 30 and 9 lie
    // just outside.
    icon->setBound(10, 10, 20, 20);
    icon->setVm(UI::kIcImageSet, handle(red));
    icon->setVm(UI::kIcFrame, 0);
    icon->setVm(UI::kWdGrey, 1);  // no grey twin: the normal frame
    blank(graphic_);
    icon->draw(graphic_);
    // isGray is shared by the whole canvas class, so a value left at 1 would also turn later draws
    // of other widgets grey.
    EXPECT_EQ(CGLGraphics::isGray, 0);
    RgbaImage img = gl_.shot();
    EXPECT_EQ(img.at(10, 10), kavro_test::rgba(255, 0, 0));
    EXPECT_EQ(img.at(29, 29), kavro_test::rgba(255, 0, 0));
    EXPECT_NE(img.at(30, 29), kavro_test::rgba(255, 0, 0));
    EXPECT_NE(img.at(9, 10), kavro_test::rgba(255, 0, 0));

    // A set with a grey twin draws grey, and the switch is off afterwards;
    // a negative frame draws nothing.
    icon->setBound(10, 10, 4, 4);
    icon->setVm(UI::kIcImageSet, handle(grey));
    icon->setVm(UI::kIcFrame, 0);
    blank(graphic_);
    icon->draw(graphic_);
    EXPECT_EQ(CGLGraphics::isGray, 0);
    img = gl_.shot();
    uint32_t px = img.at(11, 11);
    // In colour, frame 0 is (0, 0, 255), so equal channels cannot come from the normal texture.
    EXPECT_EQ(px & 0xFF, (px >> 8) & 0xFF) << "grey";
    EXPECT_EQ(px & 0xFF, (px >> 16) & 0xFF) << "grey";
    icon->setVm(UI::kIcFrame, -1);
    blank(graphic_);
    icon->draw(graphic_);
    img = gl_.shot();
    EXPECT_FALSE(lit(img, 11, 11));
    // Frame 0 has no red, so lit() would be false even if the frame were drawn in colour; the blue
    // channel has to be checked as well.
    EXPECT_EQ((img.at(11, 11) >> 16) & 0xFF, 0u);
    for (int h : handles)
        uivm_freeAddr(p_->vm, h);
    object_free(reinterpret_cast<_object*>(red));
    object_free(reinterpret_cast<_object*>(grey));
}

TEST_F(LabelTest, ImageNumberDrawsGlyphFrames) {
    _imageset* glyphs = numbered_set();
    bind_set(glyphs, "numbers.png");
    // Not put into owned_, since the number is unregistered and freed by hand at the end, ahead of
    // the glyph set it draws from.
    UI::GImageNumber* n = UI::GImageNumber::create(p_, array(UI::kImageNumberDataLength), nullptr, glyphs);
    ASSERT_NE(n, nullptr);
    UI::GGui::registerWidget(p_, n);
    n->setBound(10, 10, 40, 8);
    n->setStartIndex(20);
    graphic_set_clip(graphic_, 0, 0, 128, 128);
    n->draw(graphic_);
    RgbaImage img = gl_.shot();
    EXPECT_EQ(red_of(img, 11, 11), 0) << "no number: base look only";
    n->setNumber(str("12%"));
    n->draw(graphic_);
    img = gl_.shot();
    // A digit's frame is the start index plus its value, so 20 + 1 = 21 and 20 + 2 = 22; the
    // percent sign is 14 past the start, at 34. The glyphs are 4 wide and start at x = 10, 14 and
    // 18, and each probe is one pixel in.
    EXPECT_EQ(red_of(img, 11, 11), 21 * 6);
    EXPECT_EQ(red_of(img, 15, 11), 22 * 6);
    EXPECT_EQ(red_of(img, 19, 11), 34 * 6);
    // A clone keeps the glyphs, not the number.
    UI::GWidget* clone = n->getClone(p_, nullptr);
    ASSERT_NE(clone, nullptr);
    auto* copy = static_cast<UI::GImageNumber*>(clone);
    // The getter hands over a reference of its own, which is freed below although the pointer
    // equals glyphs.
    _imageset* same = copy->getNumbersIcon();
    EXPECT_EQ(same, glyphs);
    EXPECT_EQ(copy->getNumber(), nullptr);
    EXPECT_EQ(copy->getStartIndex(), 20);
    object_free(reinterpret_cast<_object*>(same));
    UI::GObject::free(clone);
    // The glyphs' texture goes while the context stands.
    UI::GGui::unregisterWidget(p_, n);
    UI::GObject::free(n);
    object_free(reinterpret_cast<_object*>(glyphs));
}

TEST_F(LabelTest, GameIconListAndEmptyDraw) {
    _objectarr* list = objectarr_create(2);
    // The string's only reference goes to the list, so freeing the list is all the test has to do
    // for it.
    list->data[0] = reinterpret_cast<_object*>(string_create4("not a player"));
    UI::GGameIcon* icon = UI::GGameIcon::create(p_, array(UI::kWidgetDataLength), nullptr, list);
    ASSERT_NE(icon, nullptr);
    owned_.push_back(icon);
    UI::GGui::registerWidget(p_, icon);
    EXPECT_EQ(icon->getType(), UI::GWidget::kGameIcon);
    EXPECT_EQ(icon->vm(UI::kWdFocusable), 1);
    icon->setBound(10, 10, 20, 20);
    // A white background is switched on so that the dark probe proves something: the icon must not
    // paint the base look even when the data asks for it.
    icon->setVm(UI::kWdBackgroundPainted, 1);
    icon->setVm(UI::kWdBackgroundColor, static_cast<int>(0xFFFFFFFF));
    graphic_set_clip(graphic_, 0, 0, 128, 128);
    icon->draw(graphic_);
    RgbaImage img = gl_.shot();
    EXPECT_FALSE(lit(img, 15, 15)) << "no base look, and the string is skipped";
    // Sets the list the icon already has. The setter must not drop its last reference before it
    // takes the new one, and the getter must then return the same list.
    icon->setAnimateSetList(list);
    _objectarr* held = icon->getAnimateSetList();
    EXPECT_EQ(held, list);
    object_free(reinterpret_cast<_object*>(held));
    UI::GWidget* clone = icon->getClone(p_, nullptr);
    held = static_cast<UI::GGameIcon*>(clone)->getAnimateSetList();
    // The clone shares the list itself and does not copy it.
    EXPECT_EQ(held, list);
    object_free(reinterpret_cast<_object*>(held));
    UI::GObject::free(clone);
    object_free(reinterpret_cast<_object*>(list));
}

TEST_F(LabelTest, TextAreaHeightPagesAndShownLines) {
    int fh = UI::GUtility::getFontHeight();
    ASSERT_GT(fh, 0);
    // Sets the height limit and the line gap after the bound and before any text, because setText
    // works out the lines, the pages and the new height from them.
    auto area = [&](int height, int maximum, int gap) {
        UI::GTextArea* t = UI::GTextArea::create(p_, array(UI::kTextAreaDataLength), nullptr);
        owned_.push_back(t);
        UI::GGui::registerWidget(p_, t);
        t->setBound(0, 0, 100, height);
        t->setVm(UI::kTaMaxHeight, maximum);
        t->setVm(UI::kTaLineGap, gap);
        return t;
    };
    const char* ten = "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ";
    UI::GTextArea* capped = area(10, 3 * fh, 0);
    capped->setText(str(ten));
    ASSERT_EQ(capped->linesNR()->length, 10);
    EXPECT_EQ(capped->vm(UI::kTaLineCount), 10);
    // Ten lines need 10 * fh, but the limit is 3 * fh, so the height stops there.
    EXPECT_EQ(capped->getHeight(), 3 * fh) << "capped at the maximum";
    UI::GTextArea* tall = area(5 * fh, 100 * fh, 0);
    tall->setText(str("A\nB"));
    EXPECT_EQ(tall->getHeight(), 5 * fh) << "grows, never shrinks";
    UI::GTextArea* zero = area(40, 0, 0);
    zero->setText(str("A"));
    // The limit wins over the height already set: 40 goes down to 0.
    EXPECT_EQ(zero->getHeight(), 0) << "the script must set the maximum";
    zero->setText(nullptr);
    // A null text still counts as one line, so code that reads the first line finds one.
    EXPECT_EQ(zero->linesNR()->length, 1);

    // Four lines a page of height 4 (fh + 4) - 4 with gap 4; ten lines make
    // three pages.
    int h = 4 * (fh + 4) - 4;
    UI::GTextArea* paged = area(h, h, 4);
    paged->setText(str(ten));
    EXPECT_EQ(paged->vm(UI::kTaLinesPerPage), 4);
    EXPECT_EQ(paged->vm(UI::kTaPages), 3);

    // First line 8 draws lines 8 and 9 only; -3 and 99 stay inside.
    paged->setVm(UI::kWdForegroundColor, static_cast<int>(0xFFFFFFFF));
    struct Case {
        int first;
        int shown;
    } cases[] = {{8, 2}, {0, 4}, {-3, 4}, {99, 0}, {10, 0}};
    // A first line of -3 shows the same four slots as 0, while 10, the first index past the end,
    // shows as little as 99.
    for (const Case& c : cases) {
        paged->setVm(UI::kTaFirstLine, c.first);
        blank(graphic_);
        paged->draw(graphic_);
        RgbaImage img = gl_.shot();
        // Slots are fh + 4 apart but only fh rows of each are scanned, so the gaps stay out of the
        // count. The lines are single letters, so 30 columns are enough to find ink.
        for (int slot = 0; slot < 4; ++slot) {
            int inked = 0;
            for (int y = slot * (fh + 4); y < slot * (fh + 4) + fh; ++y)
                for (int x = 0; x < 30; ++x)
                    inked += lit(img, x, y);
            EXPECT_EQ(inked > 0, slot < c.shown) << "first " << c.first << " slot " << slot;
        }
    }
}

}  // namespace

namespace {

// The base theme implementation's frame look stands in for the widget's own
// drawing: a themed label draws no text, and a selected widget's bands take
// the selection colour although selection painting is off.
TEST_F(LabelTest, ThemeFrameLookReplacesTheOwnDrawing) {
    UI::GVMCanvasUnit* u = unit(p_, 0, 0, 128, 128);
    UI::GLabel* l = label("MMMM", 10, 10, 60, 30);
    // The label must be in the unit's tree, since the selection set below goes through the unit's
    // focus handler.
    u->add(l, -1);
    l->setVm(UI::kLdTextColor, static_cast<int>(0xFFFFFFFF));
    l->setBorderSize(2, 2, 2, 2);
    // Selection is green and border is blue, so one probe at the corner tells which of the two
    // colours the bands took. Neither has any red, so lit() counts only the white text.
    l->setVm(UI::kWdSelectionColor, static_cast<int>(0xFF00FF00u));
    l->setVm(UI::kWdBorderColor, static_cast<int>(0xFF0000FFu));
    l->setVm(UI::kWdSelectable, 1);
    u->focusHandlerNR()->setSelectedWidget(l);
    ASSERT_TRUE(l->isSelected());
    auto* impl = new UI::GThemeImpl();
    l->setTheme(impl);
    blank(graphic_);
    l->draw(graphic_);
    RgbaImage img = gl_.shot();
    EXPECT_EQ(img.at(10, 10), kavro_test::rgba(0, 255, 0)) << "selection colour, element 9 clear";
    EXPECT_EQ(img.at(69, 39), kavro_test::rgba(0, 255, 0));
    int inked = 0;
    // The label covers x 10 to 69 and y 10 to 39; the scan starts one pixel inside its 2 pixel
    // border, leaving rows 13 to 36 and columns 13 to 66.
    for (int y = 13; y < 37; ++y)
        for (int x = 13; x < 67; ++x)
            inked += lit(img, x, y);
    EXPECT_EQ(inked, 0) << "no text under a theme";
    // Unselected, border painted: the border colour; without a theme the
    // label draws its text again.
    u->focusHandlerNR()->setSelectedWidget(nullptr);
    l->setVm(UI::kWdBorderPainted, 1);
    blank(graphic_);
    l->draw(graphic_);
    img = gl_.shot();
    EXPECT_EQ(img.at(10, 10), kavro_test::rgba(0, 0, 255));
    // The theme is taken off the label before the test frees it, so the next draw cannot reach a
    // freed object.
    l->setTheme(nullptr);
    UI::GObject::free(impl);
    blank(graphic_);
    l->draw(graphic_);
    img = gl_.shot();
    inked = 0;
    for (int y = 13; y < 37; ++y)
        for (int x = 13; x < 67; ++x)
            inked += lit(img, x, y);
    EXPECT_GT(inked, 0);
}

}  // namespace

namespace {

// The tip is the text (current - minimum) * 100 / maximum drawn centred over
// the bar: the bar's pixels match that text drawn by hand over the same
// fill.
TEST_F(LabelTest, ProgressTipShowsThePercentage) {
    // The tip divides by the maximum, not by the range, and drops the remainder: (100 - 50) * 100
    // / 150 = 33, although that bar is completely filled. The last case would divide by 0.
    struct Case {
        int min, max, current;
        const char* tip;
    } cases[] = {{0, 200, 50, "25"},
                 {50, 150, 100, "33"},
                 {50, 50, 75, "50"},  // an empty range: no fill, yet a tip
                 {-10, 0, -5, nullptr}};  // a maximum of 0: no tip
    for (const Case& c : cases) {
        UI::GProgressBar* b =
            UI::GProgressBar::create(p_, array(UI::kProgressBarDataLength), nullptr, nullptr, nullptr, 0, 0, c.max,
                                     c.min, UI::kOrientationHorizontal, 1);
        ASSERT_NE(b, nullptr);
        owned_.push_back(b);
        UI::GGui::registerWidget(p_, b);
        b->setBound(4, 4, 80, 24);
        b->setCurrentProgress(c.current);
        // The tip is drawn in black, while the fill and the white ground both have a high red
        // level, so dark pixels can only come from the text.
        b->setVm(UI::kWdForegroundColor, static_cast<int>(0xFF000000u));
        blank(graphic_);
        b->draw(graphic_);
        RgbaImage drawn = gl_.shot();
        // The same fill with the expected text drawn by hand.
        b->setProgressTipPainted(0);
        blank(graphic_);
        b->draw(graphic_);
        // The clip and the colour are set by hand to what the bar uses for its tip, so that the
        // two pictures can match pixel by pixel.
        graphic_set_clip(graphic_, 4, 4, 80, 24);
        graphic_set_color(graphic_, static_cast<int>(0xFF000000u));
        UI::GRect r(4, 4, 80, 24);
        if (c.tip)
            UI::GUtility::drawString(graphic_, str(c.tip), &r, 1, 2);
        RgbaImage expected = gl_.shot();
        int differ = 0, dark = 0;
        for (int y = 4; y < 28; ++y)
            for (int x = 4; x < 84; ++x) {
                // Comparing the whole bar catches a wrong number as well as a wrong position; the
                // dark count then makes sure that two bars without text do not pass as equal.
                differ += drawn.at(x, y) != expected.at(x, y);
                dark += (drawn.at(x, y) & 0xFF) < 64;
            }
        const char* tip = c.tip ? c.tip : "none";
        EXPECT_EQ(differ, 0) << tip;
        if (c.tip) {
            EXPECT_GT(dark, 0) << "the tip is drawn";
        } else {
            EXPECT_EQ(dark, 0) << "no tip is drawn";
        }
    }
}

// A button draws the frame of element 68 at the text rectangle's corner,
// at its natural size, under its text.
TEST_F(LabelTest, ButtonIconUnderTheText) {
    _imageset* red = palette_set(0xFFFF0000u);
    bind_set(red, "icon.ruk");
    int handle = uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, reinterpret_cast<_object*>(red)));
    UI::GLabel* b = UI::GLabel::createButton(p_, array(UI::kButtonDataLength), nullptr, str("MMMM"));
    ASSERT_NE(b, nullptr);
    UI::GGui::registerWidget(p_, b);
    b->setBound(10, 10, 60, 24);
    // The insets move the content corner to (10 + 2, 10 + 3) = (12, 13). The 4 x 4 icon therefore
    // ends at (15, 16), and (16, 17) is the first diagonal pixel past it.
    b->setInsetSize(2, 3, 0, 0);
    b->setVm(UI::kLdIconSet, handle);
    b->setVm(UI::kLdIconFrame, 0);
    b->setVm(UI::kLdTextColor, static_cast<int>(0xFFFFFFFFu));
    blank(graphic_);
    b->draw(graphic_);
    RgbaImage img = gl_.shot();
    EXPECT_EQ(img.at(12, 13), kavro_test::rgba(255, 0, 0)) << "the icon's corner at the content area";
    EXPECT_EQ(img.at(15, 16), kavro_test::rgba(255, 0, 0));
    EXPECT_NE(img.at(16, 17), kavro_test::rgba(255, 0, 0)) << "natural size, 4 x 4";
    int white = 0;
    for (int y = 13; y < 34; ++y)
        for (int x = 12; x < 70; ++x)
            white += img.at(x, y) == kavro_test::rgba(255, 255, 255);
    EXPECT_GT(white, 0) << "the text over it";
    // A label (type 1) draws no icon.
    b->setVm(UI::kWdType, UI::GWidget::kLabel);
    // The same object, with its icon elements still set, is drawn again as a label, so only the
    // type in its data can account for the missing icon.
    blank(graphic_);
    b->draw(graphic_);
    img = gl_.shot();
    EXPECT_NE(img.at(12, 13), kavro_test::rgba(255, 0, 0));
    // The button goes first, then the handle stored in its data, then the test's own reference to
    // the set.
    UI::GGui::unregisterWidget(p_, b);
    UI::GObject::free(b);
    uivm_freeAddr(p_->vm, handle);
    object_free(reinterpret_cast<_object*>(red));
}

}  // namespace

namespace {

// With both image sets: the frame at the corner at its natural size, then
// the content frame tiled from (x + 2, y + 2) over current * W / range,
// where W is the width of the frame set's frame 1; a vertical bar draws the
// turned frame and no fill.
TEST_F(LabelTest, ProgressBarWithPictures) {
    // Frame 5 has red 5 * 6 = 30, and the fill is pure green, so the two pictures cannot be taken
    // for each other. All the frames are 4 wide, which makes W = 4.
    _imageset* frames = numbered_set();
    bind_set(frames, "bar.png");
    _imageset* green = palette_set(0xFF00FF00u);
    bind_set(green, "fill.ruk");
    const uint32_t fill = kavro_test::rgba(0, 255, 0);
    for (int orientation : {UI::kOrientationHorizontal, UI::kOrientationVertical}) {
        UI::GProgressBar* b = UI::GProgressBar::create(p_, array(UI::kProgressBarDataLength), nullptr, frames, green,
                                                       5, 0, 2, 0, orientation, 0);
        ASSERT_NE(b, nullptr);
        UI::GGui::registerWidget(p_, b);
        b->setBound(10, 10, 40, 8);
        // The current value lies above the maximum of 2 and is not cut back, so the fill runs past
        // W. It covers x = 12 to 17: one whole 4 pixel tile and half of a second. The bound's
        // width of 40 plays no part.
        b->setCurrentProgress(3);  // 3 * 4 / 2 = 6 pixels
        blank(graphic_);
        b->draw(graphic_);
        RgbaImage img = gl_.shot();
        EXPECT_EQ(red_of(img, 10, 10), 5 * 6) << "frame 5 at the corner";
        if (orientation == UI::kOrientationHorizontal) {
            EXPECT_EQ(img.at(12, 12), fill);
            EXPECT_EQ(img.at(17, 12), fill);
            EXPECT_NE(img.at(18, 12), fill) << "the fill stops at 6 pixels";
        } else {
            for (int x = 12; x < 18; ++x)
                EXPECT_NE(img.at(x, 12), fill) << "no fill for a vertical bar with pictures";
        }
        // The bar of each round is freed inside the loop, so both image sets outlive the widgets
        // that draw from them.
        UI::GGui::unregisterWidget(p_, b);
        UI::GObject::free(b);
    }
    object_free(reinterpret_cast<_object*>(frames));
    object_free(reinterpret_cast<_object*>(green));
}

}  // namespace
