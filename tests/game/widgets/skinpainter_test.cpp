// The skin's background painters drawn through a widget's own draw onto the
// frame canvas: what each painter records for its settings, the order the
// composite keeps, the focus and selection colours, the twinkle's phases,
// the border modes and the corner arrangements.
#include "game/widgets/skinpainter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/object.h"
#include "lib/string.h"
#include "tests/game/canvas_record.h"
#include "tests/image/imageset_fixture.h"
#include "ui/gfocushandler.h"
#include "ui/gvmcanvasunit.h"
#include "ui/gwidget.h"

namespace {

using namespace UI;
using canvas_record::primitives;
using Lines = std::vector<std::string>;

// The array is not recorded here, so callers wrap it in keep() to have TearDown free it.
_intarr* ints(std::initializer_list<int> values) {
    _intarr* a = intarr_create(static_cast<int>(values.size()));
    int i = 0;
    for (int v : values)
        a->data[i++] = v;
    return a;
}

// The expected lines derive from the widget's rectangle at 10,20 with 100 x 40, whose last column
// is 109 and last row 59. A fill line reads x, y, width, height and colour; a frame line reads set
// and frame, transform, then x, y, width and height; a line entry gives its two end points.
class PainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Eight palette frames of 12 x 6: widths and heights differ, so a
        // width taken for a height shows.
        fixtures::RukPlainDesc desc;
        desc.palettes = {{0xFF336699u, 0xFF000000u}};
        for (int i = 0; i < 8; ++i)
            desc.frames.push_back(imageset_test::palette_frame(12, 6, [](int x, int) { return x & 1; }));
        set = imageset_test::set_from(fixtures::ruk_write_plain(desc));
        imageset_test::bind(set, "test", "skin.ruk");
        names.add(set, "S");
        _intarr* unitData = intarr_create(kCanvasUnitDataLength);
        unit = GVMCanvasUnit::create(nullptr, unitData, nullptr);
        object_free(&unitData->head);
        unit->setBound(0, 0, 400, 300);
        widget = make(10, 20, 100, 40);
    }
    // The image set goes after the widget, whose last painter may still refer to it.
    void TearDown() override {
        for (_intarr* a : arrays)
            object_free(&a->head);
        GObject::free(widget);
        GObject::free(unit);
        object_free(&set->head);
    }

    // Focus and selection are driven through the unit's focus handler, so the widget has to be
    // added to the unit and marked focusable and selectable.
    GWidget* make(int x, int y, int w, int h) {
        _intarr* data = intarr_create(kWidgetDataLength);
        GWidget* made = GWidget::create(nullptr, data, nullptr);
        object_free(&data->head);
        made->setBound(x, y, w, h);
        made->setFocusable(1);
        made->setVm(kWdSelectable, 1);
        unit->add(made, -1);
        return made;
    }
    // Hands the array straight back, so it can wrap ints() inside a setter's arguments while the
    // array stays valid until TearDown.
    _intarr* keep(_intarr* a) {
        arrays.push_back(a);
        return a;
    }

    // The widget drawn with the painter alone, on a cleared canvas.
    Lines drawWith(GBackgroundPainter* painter) {
        widget->setBackgroundPainter(painter);
        // The caller gives up its painter here and must not touch it afterwards. Tests that change
        // a painter between draws set it on the widget themselves, call redraw() and free it at
        // their end.
        GObject::free(painter);
        return redraw();
    }
    Lines redraw() {
        // Clearing first makes the returned lines those of this one draw. Each call is also one
        // draw for a painter that counts draws, so an extra redraw() shifts the twinkle's phase.
        env.canvas->clear();
        env.canvas->setClip(0, 0, 400, 300);
        widget->draw(env.graphic());
        return primitives(env.canvas, names);
    }

    imageset_test::ScreenEnv env;
    _imageset* set = nullptr;
    canvas_record::Names names;
    GVMCanvasUnit* unit = nullptr;
    GWidget* widget = nullptr;
    std::vector<_intarr*> arrays;
};

TEST_F(PainterTest, BackColourChoosesFillModeAndFocusColour) {
    struct Case {
        const char* what;
        uint8_t fill, follow, mode;
        bool focus, select;
        Lines expected;
    };
    // Insets of 3 and 5 turn the widget's rectangle into 13, 25, 94 x 30. The fill flag wins over
    // the mode, and the mode's colour shows with the flag off and mode 1. Under the follow flag,
    // focus or selection alone is enough for the second colour.
    const Case cases[] = {
        {"plain fill over the inset rectangle", 1, 0, 0, false, false, {"fill 13 25 94 30 ff112233"}},
        {"fill ignores the mode", 1, 0, 1, false, false, {"fill 13 25 94 30 ff112233"}},
        {"translucent fill in the mode colour", 0, 0, 1, false, false, {"fill 13 25 94 30 80445566"}},
        {"neither fill nor mode 1", 0, 0, 2, false, false, {}},
        {"follow focus, focused", 1, 1, 0, true, false, {"fill 13 25 94 30 ffaabbcc"}},
        {"follow focus, selected only", 1, 1, 0, false, true, {"fill 13 25 94 30 ffaabbcc"}},
        {"focused without follow focus", 1, 0, 0, true, false, {"fill 13 25 94 30 ff112233"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The widget is shared by the cases, so focus and selection left by the one before are
        // reset before this case's own are applied.
        unit->focusHandlerNR()->focusNone();
        unit->focusHandlerNR()->setSelectedWidget(c.select ? widget : nullptr);
        if (c.focus)
            widget->requestFocus();
        auto* p = new GMorvanthBackColor();
        p->setBackColor(c.fill, c.follow, static_cast<int>(0xFF112233u), static_cast<int>(0xFFAABBCCu), 3, 5);
        p->setBackModeColor(c.mode, static_cast<int>(0x80445566u));
        EXPECT_EQ(drawWith(p), c.expected);
    }
}

TEST_F(PainterTest, CompositeDrawsInItsFixedOrder) {
    auto* composite = new GMorvanthBackpaint();
    // Filled in another order than they draw.
    _wstring* text = string_create4("ab");
    composite->drawText()->setTextProperty(text, 0, 0, 0, static_cast<int>(0xFF000001u), 0, 0, 0);
    object_free(&text->head);
    composite->border()->setBorderInLine(keep(ints({static_cast<int>(0xFF000002u)})), nullptr, 0, 0, 100, 40, 0);
    composite->backColor()->setBackColor(1, 0, static_cast<int>(0xFF000003u), 0, 0, 0);
    // Three accessors were called, one per slot. This has to be checked before drawWith(), which
    // gives the composite away.
    EXPECT_EQ(composite->filledSlots(), 3);
    const Lines drawn = drawWith(composite);
    // One fill for the back colour, four bars for the single ring and one text make six. Entries 1
    // and 4 are the ring's top and right bars, so the checks pin both ends of the border between
    // the fill and the text.
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_EQ(drawn[0], "fill 10 20 100 40 ff000003");
    EXPECT_EQ(drawn[1], "fill 10 20 100 1 ff000002");
    EXPECT_EQ(drawn[4], "fill 109 20 1 40 ff000002");
    EXPECT_EQ(drawn[5], "text 10 20 ff000001");
}

TEST_F(PainterTest, TwinkleSwitchesEveryPeriodAndRestartsOnNewColours) {
    auto* p = new GMorvanthBacTwinkle();
    // The second list comes up first: draws 0 to 2 show 0x11, draws 3 to 5 show 0x22 and draw 6 is
    // back at 0x11. The colours carry no alpha, yet they are recorded with ff.
    p->setTwinkleColor(1, keep(ints({0x22})), keep(ints({0x11})), 3);
    widget->setBackgroundPainter(p);
    std::string colours;
    for (int draw = 0; draw < 7; ++draw) {
        const Lines lines = redraw();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], std::string("fill 10 20 100 1 ff0000") + (draw < 3 || draw == 6 ? "11" : "22"));
    }
    // New colours are not shown until the counter next meets the period.
    p->setTwinkleColor(1, keep(ints({0x44})), keep(ints({0x33})), 3);
    // The last switch fell on draw 6 and the period is 3, so the next is due on draw 9. Draws 7
    // and 8 are therefore empty and the third one shows the rings.
    EXPECT_EQ(redraw(), Lines{});
    EXPECT_EQ(redraw(), Lines{});
    EXPECT_EQ(redraw().size(), 4u);
    // A period of 0 never switches, so nothing is shown.
    p->setTwinkleColor(1, keep(ints({0x44})), keep(ints({0x33})), 0);
    // Four draws are more than the earlier period of 3, so a switch still running on that period
    // would show up.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(redraw(), Lines{});
    GObject::free(p);
}

TEST_F(PainterTest, TwinkleRingsAreInset) {
    auto* p = new GMorvanthBacTwinkle();
    // The first list can be null because a single draw shows the second list. Each further ring
    // starts one pixel in and is two shorter: 100 x 40 at 10,20 becomes 98 x 38 at 11,21.
    p->setTwinkleColor(1, nullptr, keep(ints({1, 2})), 1);
    const Lines lines = drawWith(p);
    EXPECT_EQ(lines, (Lines{"fill 10 20 100 1 ff000001", "fill 10 20 1 40 ff000001", "fill 10 59 100 1 ff000001",
                            "fill 109 20 1 40 ff000001", "fill 11 21 98 1 ff000002", "fill 11 21 1 38 ff000002",
                            "fill 11 58 98 1 ff000002", "fill 108 21 1 38 ff000002"}));
}

TEST_F(PainterTest, RingBorderUsesLengthsAndFocusColours) {
    auto* p = new GMorvanthBackBorder();
    const int a = static_cast<int>(0xFF0000AAu), b = static_cast<int>(0xFF0000BBu), c = static_cast<int>(0xFF0000CCu);
    p->setBorderInLine(keep(ints({a, b, c})), keep(ints({static_cast<int>(0xFF0000FFu)})), 0, 0, 100, 40, 0);
    widget->setBackgroundPainter(p);
    const Lines lines = redraw();
    // Three colours give three rings of four bars each, in the order top, left, bottom, right. The
    // third ring is 96 x 36 from 12,22, so its bottom bar is at 22 + 35 = 57 and its right bar at
    // 12 + 95 = 107.
    ASSERT_EQ(lines.size(), 12u);
    // The third ring's top bar runs from x + 2 over 96 pixels at y + 2.
    EXPECT_EQ(lines[8], "fill 12 22 96 1 ff0000cc");
    EXPECT_EQ(lines[9], "fill 12 22 1 36 ff0000cc");
    EXPECT_EQ(lines[10], "fill 12 57 96 1 ff0000cc");
    EXPECT_EQ(lines[11], "fill 107 22 1 36 ff0000cc");
    widget->requestFocus();
    // The focus list replaces the normal one as a whole: it has one colour, so one ring remains
    // instead of three.
    EXPECT_EQ(redraw(), (Lines{"fill 10 20 100 1 ff0000ff", "fill 10 20 1 40 ff0000ff", "fill 10 59 100 1 ff0000ff",
                               "fill 109 20 1 40 ff0000ff"}));
    // With colour fill, a colour without alpha draws nothing.
    unit->focusHandlerNR()->focusNone();
    // The first colour draws nothing but still takes the outer place, so the second is drawn one
    // pixel in. The x inset and length apply to the horizontal bars (10 + 5 + 1 = 16, 50 - 2 =
    // 48), the y inset and length to the vertical ones (20 + 3 + 1 = 24, 20 - 2 = 18). The bars
    // stay at the widget's edges, at 21, 58, 11 and 108.
    p->setBorderInLine(keep(ints({0x00FF0000, a})), nullptr, 5, 3, 50, 20, 1);
    EXPECT_EQ(redraw(), (Lines{"fill 16 21 48 1 ff0000aa", "fill 11 24 1 18 ff0000aa", "fill 16 58 48 1 ff0000aa",
                               "fill 108 24 1 18 ff0000aa"}));
    GObject::free(p);
}

TEST_F(PainterTest, PictureAndLineBorders) {
    struct Case {
        const char* what;
        int sides;
        Lines expected;
    };
    // Side frame 1, edge frame 2 (12 x 6 each); far inset 4; x inset 3, y inset 5.
    const Case cases[] = {
        {"right only: the mirrored side frame at the right edge", 0x08, {"frame S1 t2 94 25 12 30"}},
        {"top", 0x10, {"frame S2 t0 13 20 94 6"}},
        {"bottom, rotated", 0x20, {"frame S2 t3 13 50 94 6"}},
        {"left", 0x04, {"frame S1 t0 10 25 12 30"}},
        {"all four in order top, bottom, left, right",
         0x3C,
         {"frame S2 t0 13 20 94 6", "frame S2 t3 13 50 94 6", "frame S1 t0 10 25 12 30", "frame S1 t2 94 25 12 30"}},
    };
    auto* p = new GMorvanthBackBorder();
    widget->setBackgroundPainter(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->setBorderInPic(set, 1, 2, 4, 0, 3, 5, c.sides);
        EXPECT_EQ(redraw(), c.expected);
    }
    // Lines win over the picture, as many as the shortest of the three lists.
    p->setLinesPro(1, keep(ints({static_cast<int>(0xFF000001u), static_cast<int>(0xFF000002u)})), keep(ints({4, 6, 8})),
                   keep(ints({0, 9})));
    EXPECT_EQ(redraw(), (Lines{"line 14 20 106 20 ff000001", "line 16 29 104 29 ff000002"}));
    GObject::free(p);
}

TEST_F(PainterTest, CornerArrangements) {
    struct Case {
        int mode;
        Lines expected;
    };
    // Inner rectangle 12, 22, 96 x 36 (insets 2, 2); frames 12 x 6.
    const Case cases[] = {
        {0, {"frame S4 t0 12 22 12 6", "frame S4 t2 96 22 12 6"}},
        {1, {"frame S4 t1 12 52 12 6", "frame S4 t3 96 52 12 6"}},
        {2, {"frame S4 t0 12 22 12 6", "frame S4 t2 96 22 12 6", "frame S4 t1 12 52 12 6", "frame S4 t3 96 52 12 6"}},
        {3, {"frame S4 t0 12 22 12 6", "frame S5 t0 96 22 12 6", "frame S6 t0 12 52 12 6", "frame S7 t0 96 52 12 6"}},
        {4, {}},
    };
    auto* p = new GMorvanthBackCorner();
    widget->setBackgroundPainter(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        p->setCornerRes(set, 4, c.mode, 2, 2);
        EXPECT_EQ(redraw(), c.expected);
    }
    p->setCornerRes(nullptr, 4, 2, 2, 2);
    EXPECT_EQ(redraw(), Lines{});
    GObject::free(p);
}

TEST_F(PainterTest, BackPictureAndQualityPicture) {
    auto* p = new GMorvanthBackPic();
    p->setBackPic(set, 70000, 2, 3, -4);
    // The frame number is kept in 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(p->frame, 4464);
    p->setBackPic(set, 3, 2, 3, -4);
    widget->setBackgroundPainter(p);
    // The offsets are added to the widget's corner and may be negative: 10 + 3 = 13 and 20 - 4 =
    // 16, above the widget's top.
    EXPECT_EQ(redraw(), Lines{"frame S3 t2 13 16 12 6"});
    p->setBackPicScaleAndAlpha(30, 20, 1);
    // The quality picture has its own offsets, 10 + 1 and 20 + 2, and keeps its 12 x 6 size
    // although the back picture is now scaled to 30 x 20.
    p->setQualityBackPic(set, 1, 6, 99, 1, 2);
    EXPECT_EQ(redraw(), (Lines{"frame S3 t2 13 16 30 20", "frame S6 t0 11 22 12 6"}));
    // The flag 0 alone: nothing else changes, and the quality frame goes.
    p->setQualityBackPic(nullptr, 0, 7, 0, 50, 50);
    EXPECT_EQ(p->qualitySet, set);
    EXPECT_EQ(p->qualityFrame, 6);
    EXPECT_EQ(p->qualityXOffset, 1);
    EXPECT_EQ(redraw(), Lines{"frame S3 t2 13 16 30 20"});
    // A negative frame draws no back picture.
    p->setBackPic(set, -1, 0, 0, 0);
    EXPECT_EQ(redraw(), Lines{});
    GObject::free(p);
}

TEST_F(PainterTest, ClipPictureTilesTheInnerRectangle) {
    auto* p = new GMorvanthBackClipPic();
    // Insets of 4 and 2 give an inner rectangle of 92 x 36 from 14,22. As 92 is not a multiple of
    // 12, the last column does not fit whole; the checks pin the first two tiles and leave that
    // column open.
    p->setClipPicPro(set, 0, 4, 2);
    widget->setBackgroundPainter(p);
    const Lines lines = redraw();
    ASSERT_FALSE(lines.empty());
    // Tiles start at the inner rectangle's corner, 12 x 6 apart.
    EXPECT_EQ(lines[0], "frame S0 t0 14 22 12 6");
    EXPECT_EQ(lines[1], "frame S0 t0 26 22 12 6");
    p->setClipPicPro(set, -1, 4, 2);
    EXPECT_EQ(redraw(), Lines{});
    GObject::free(p);
}

TEST_F(PainterTest, TabWindowBackgroundsAndTitleColours) {
    auto* p = new GMorvanthTabWindow();
    _wstring* title = string_create4("ab");
    p->setImage(set, 2, 5, keep(ints({0x0C, 0x0D})), title, static_cast<int>(0xFF0000EEu), 0,
                static_cast<int>(0xFF000077u), static_cast<int>(0xFF000011u), 0);
    object_free(&title->head);
    widget->setBackgroundPainter(p);
    // The line height is read from the graphic, so the expected position follows whatever font is
    // in use. The tab frame is placed at half of what the widget's 40 leaves after 8 and one line
    // of text.
    const int lh = graphic_get_font_height(env.graphic());
    const int t = (40 - 8 - lh) / 2;

    // Not focused: the tab frame, the title in the text colour.
    Lines lines = redraw();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "frame S2 t0 10 " + std::to_string(20 + t) + " 12 6");
    // The title's x and its colour, the last eight characters, are compared; its y is left open.
    EXPECT_EQ(lines[1].substr(0, 8), "text 50 ");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 8), "ff000077");

    // Only selected: still the tab frame, the title in the selected colour.
    unit->focusHandlerNR()->setSelectedWidget(widget);
    lines = redraw();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 8), "frame S2");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 8), "ff0000ee");
    // Selection is cleared so that the filled look below is due to focus alone.
    unit->focusHandlerNR()->setSelectedWidget(nullptr);

    // Focused, and shown as selected: the filled background with corners
    // and top lines.
    const Lines filled = {"fill 12 22 96 38 ff000011", "frame S5 t0 10 20 12 6", "frame S5 t2 98 20 12 6",
                          "fill 22 20 76 1 ff00000c", "fill 22 21 76 1 ff00000d"};
    widget->requestFocus();
    lines = redraw();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5), filled);
    unit->focusHandlerNR()->focusNone();
    // With the focus gone, this field alone has to bring the same background back.
    p->shownSelected = 1;
    lines = redraw();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5), filled);
    GObject::free(p);
}

TEST_F(PainterTest, DrawTextNeedsItsFlag) {
    auto* p = new GMorvanthDrawText();
    widget->setBackgroundPainter(p);
    EXPECT_EQ(redraw(), Lines{});
    _wstring* text = string_create4("hi");
    // Setting the text also switches drawing on, as the painter drew nothing before and no
    // setIsDraw(1) follows.
    p->setTextProperty(text, 4, 6, 0, static_cast<int>(0xFF000055u), 0, static_cast<int>(0xFF000066u), 0);
    object_free(&text->head);
    // The first inset moves the text: 10 + 4 + 2 = 16. The last one, 3, leaves its y at 20 + 6 =
    // 26.
    widget->setInsetSize(2, 0, 0, 3);
    EXPECT_EQ(redraw(), Lines{"text 16 26 ff000055"});
    widget->requestFocus();
    EXPECT_EQ(redraw(), Lines{"text 16 26 ff000066"});
    p->setIsDraw(0);
    EXPECT_EQ(redraw(), Lines{});
    GObject::free(p);
}

TEST_F(PainterTest, ImageNumberDrawsDigitFrames) {
    // One row of twelve columns over 96 x 8 gives frames of 8 x 8, so consecutive digits are 8
    // apart.
    _imageset* digits =
        imageset_test::grid_from(imageset_test::png_of(96, 8, [](int x, int) { return 0xFF000000u | x; }), 1, 12);
    imageset_test::bind(digits, "test", "digits.png");
    names.add(digits, "D");
    auto* p = new GMorvanthBackImageNumber();
    // Digits use the frame of their own value and the minus sign uses frame 11, so -105 becomes
    // frames 11, 1, 0 and 5. The first stands at 10 + 5 = 15.
    p->setImageNumber(digits, 0, -105, 5, 1);
    EXPECT_EQ(drawWith(p), (Lines{"frame D11 t0 15 21 8 8", "frame D1 t0 23 21 8 8", "frame D0 t0 31 21 8 8",
                                  "frame D5 t0 39 21 8 8"}));
    object_free(&digits->head);
}

}  // namespace

namespace {

// No image set, or a frame the set does not have: no picture, no fault, and
// the painters' other drawing stays.
TEST_F(PainterTest, MissingSetsAndFramesDrawNoPictures) {
    struct Case {
        const char* what;
        GBackgroundPainter* (*make)(_imageset* set, int frame);
        Lines expected;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer. They name the
    // base class as return type because a pointer to a function returning a derived pointer would
    // not convert to it.
    const Case cases[] = {
        {"back picture",
         [](_imageset* s, int f) -> GBackgroundPainter* {
             auto* p = new GMorvanthBackPic();
             p->setBackPic(s, f, 0, 0, 0);
             p->setQualityBackPic(s, 1, f, 0, 0, 0);
             return p;
         },
         {}},
        {"clip picture",
         [](_imageset* s, int f) -> GBackgroundPainter* {
             auto* p = new GMorvanthBackClipPic();
             p->setClipPicPro(s, f, 0, 0);
             return p;
         },
         {}},
        {"picture border",
         [](_imageset* s, int f) -> GBackgroundPainter* {
             auto* p = new GMorvanthBackBorder();
             p->setBorderInPic(s, f, f, 0, 0, 0, 0, 0x3C);
             return p;
         },
         {}},
        {"corners",
         [](_imageset* s, int f) -> GBackgroundPainter* {
             auto* p = new GMorvanthBackCorner();
             p->setCornerRes(s, f, 3, 0, 0);
             return p;
         },
         {}},
        {"image number",
         [](_imageset* s, int f) -> GBackgroundPainter* {
             auto* p = new GMorvanthBackImageNumber();
             p->setImageNumber(s, f, 12, 0, 0);
             return p;
         },
         {}},
        {"tab window keeps its fill",
         [](_imageset* s, int f) -> GBackgroundPainter* {
             auto* p = new GMorvanthTabWindow();
             // The shown-selected flag leads to the filled background, where the fill needs no
             // image set. The corner frames drop out and the lines and title are null, which
             // leaves the fill as the one primitive.
             p->setImage(s, f, f, nullptr, nullptr, 0, 0, 0, static_cast<int>(0xFF000011u), 0);
             p->shownSelected = 1;
             return p;
         },
         {"fill 12 22 96 38 ff000011"}},
    };
    for (const Case& c : cases) {
        // The cast gives both list elements the same type, without which the loop's braced list
        // would not compile.
        for (_imageset* s : {static_cast<_imageset*>(nullptr), set}) {
            SCOPED_TRACE(std::string(c.what) + (s ? " with a frame outside the set" : " without a set"));
            // Frame 0 would be valid in the fixture's set, so the null set is the one thing wrong
            // in the first round. Frame 99 lies beyond the eight frames in the second. A fresh
            // painter is built each time, as drawWith() gives it away.
            EXPECT_EQ(drawWith(c.make(s, s ? 99 : 0)), c.expected);
        }
    }
}

}  // namespace
