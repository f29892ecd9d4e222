// The game's own widgets drawn onto a recorder: animation placement,
// cycling and bobbing; clock and count labels and their expiry; picture
// buttons by style, state and grey; the picture progress bar's clamp and
// clip; the horizontal list's rail and drag marking; the reel's stacking,
// ornaments, thumb arithmetic, fade and its bounds on bad frames.
#include <gtest/gtest.h>

#include "render/graphic/graphic.h"
#include "game/widgets/ganimation.h"
#include "game/widgets/gclocklabel.h"
#include "game/widgets/gcountlabel.h"
#include "game/widgets/ghorizonallist.h"
#include "game/widgets/gpicturebutton.h"
#include "game/widgets/gpictureprogressbar.h"
#include "game/widgets/greel.h"
#include "image/SystemUtils.h"
#include "tests/game/widgets/widget_draw.h"
#include "tests/support/canvas_fixture.h"
#include "tests/ui/ui_fixture.h"

namespace {

using gwtest::Recorder;
using Lines = std::vector<std::string>;

// A script function that traces element 0 of the array it is given.
const char* kExpiredFunction =
    "func expired args 1 locals 0\n"
    "PUSH_LOCAL 0\n"
    "LOAD_INT_ELEM_CONST 0\n"
    "SYSCALL 0x0700 1 0\n"
    "RETURN\n"
    "end\n";
// The callback id that the label tests store to reach the function above.
constexpr int kExpiredId = 7;

// Widgets draw through a real graphic, but a Recorder turns each operation into a line of text. A
// line holds the set's letter and frame number, the position, the transform and the anchor. take()
// returns the lines gathered so far and starts afresh, so tests compare one draw at a time.
class GameWidgetTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        canvas_ = kavro_test::canvas_open(640, 480);
        g_ = reinterpret_cast<_graphic*>(canvas_->asObject());
        rec_ = new Recorder();
        rec_->screen(g_);
        p_ = loadUi("", kExpiredFunction);
        // A fixed server time gives the labels' end times a known base.
        SystemUtils::setServerTime(50000);
    }
    // The sets and objects give back their references while the canvas is still open, and the base
    // fixture goes last.
    void TearDown() override {
        delete rec_;
        for (_imageset* s : sets_)
            object_free(reinterpret_cast<_object*>(s));
        for (_object* o : objects_)
            object_free(o);
        kavro_test::canvas_close(canvas_);
        UiTest::TearDown();
    }
    // Takes ownership of the set and gives it the letter under which its frames appear in the
    // recorded lines.
    _imageset* keep(_imageset* set, char letter) {
        sets_.push_back(set);
        rec_->name(set, letter);
        return set;
    }
    // A widget over a fresh array prepared by the caller, registered.
    template <typename W>
    W* own(W* w, int x, int y, int width, int height) {
        // A refused widget passes through as null, so the test itself can check for it.
        if (!w)
            return nullptr;
        w->setBound(x, y, width, height);
        // The table takes its own reference; the maker's goes to owned_ and is released by the
        // base fixture.
        UI::GGui::registerWidget(p_, w);
        owned_.push_back(w);
        return w;
    }
    // Takes over a reference, so an object that is already owned elsewhere needs an extra one
    // before it is passed in.
    int realize(_object* o) {
        objects_.push_back(o);
        return uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, o));
    }

    CGLGraphics* canvas_ = nullptr;
    _graphic* g_ = nullptr;
    Recorder* rec_ = nullptr;
    _GTL* p_ = nullptr;
    std::vector<_imageset*> sets_;
    std::vector<_object*> objects_;
};

// ---------------------------------------------------------------- animation

class AnimationTest : public GameWidgetTest {
protected:
    // Each call makes a new target at (40, 50), 100 x 60, and a new set of twelve 10 x 8 frames.
    // Earlier ones stay alive until the test ends, but target_ and set_ name the latest.
    UI::GAnimation* animation(int first, int count, int mode, int perStep, int h = 16, int v = 16) {
        target_ = widget(p_, 40, 50, 100, 60);
        set_ = keep(gwtest::uniform(12, 10, 8), 'A');
        _intarr* data = array(UI::kAnimationDataLength);
        // The animation knows its target by script handle, not by pointer, so a test can take the
        // target away by writing 0 here.
        data->data[UI::kAnTarget] = handle_of(p_, target_);
        data->data[UI::kAnFirst] = first;
        data->data[UI::kAnCount] = count;
        data->data[UI::kAnMode] = mode;
        data->data[UI::kAnDrawsPerStep] = perStep;
        data->data[UI::kAnHPlace] = h;
        data->data[UI::kAnVPlace] = v;
        UI::GAnimation* a = UI::GAnimation::create(p_, data, nullptr, set_);
        if (!a)
            return nullptr;
        UI::GGui::registerWidget(p_, a);
        owned_.push_back(a);
        return a;
    }
    UI::GWidget* target_ = nullptr;
    _imageset* set_ = nullptr;
};

TEST_F(AnimationTest, TakesItsSizeFromTheFirstFrameAndRefusesShortArrays) {
    UI::GAnimation* a = animation(2, 3, 0, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getType(), UI::GWidget::kAnimation);
    EXPECT_EQ(a->vm(UI::kWdType), UI::GWidget::kAnimation);
    EXPECT_EQ(a->getWidth(), 10);
    EXPECT_EQ(a->getHeight(), 8);
    // One element too few is refused, and no widget is made.
    EXPECT_EQ(UI::GAnimation::create(p_, array(UI::kAnimationDataLength - 1), nullptr, set_), nullptr);
}

TEST_F(AnimationTest, ReanchorPlacesAgainstTheTargetAndDrawsNothing) {
    // Target (40, 50, 100 x 60), animation 10 x 8.
    struct Case {
        // Horizontally, 4 gives 40 + 100 / 4 = 65, 8 gives 40 + 75 - 10 = 105 and 1 centres at 40
        // + 45 = 85. Vertically, 16 is the top at 50, 32 the bottom at 50 + 60 - 8 = 102 and 2 the
        // centre at 76. Values that mean nothing on their axis leave 0.
        int h, v, x, y;
    } cases[] = {{4, 16, 65, 50}, {8, 32, 105, 102}, {1, 2, 85, 76}, {0, 0, 0, 0}, {16, 4, 0, 0}};
    for (const Case& c : cases) {
        UI::GAnimation* a = animation(3, 4, 0, 1, c.h, c.v);
        // Offsets unlike zero show that the animation copies them from its target, so that it
        // scrolls along with it.
        target_->setOffsetX(3);
        target_->setOffsetY(-4);
        a->setVm(UI::kAnReanchor, 1);
        a->drawImpl(g_);
        EXPECT_TRUE(rec_->take().empty()) << c.h << "/" << c.v;
        EXPECT_EQ(a->getX(), c.x) << c.h;
        EXPECT_EQ(a->getY(), c.y) << c.v;
        EXPECT_EQ(a->vm(UI::kWdKeepsTouch), 1);
        EXPECT_EQ(a->getOffsetX(), 3);
        EXPECT_EQ(a->getOffsetY(), -4);
        EXPECT_EQ(a->vm(UI::kWdAbsX), -1);
        EXPECT_EQ(a->vm(UI::kWdAbsY), -1);
        // The request is used up by one draw. That draw places the widget and neither paints nor
        // steps, so the frame is still the first.
        EXPECT_EQ(a->vm(UI::kAnReanchor), 0);
        EXPECT_EQ(a->currentFrame(), 3);
    }
}

TEST_F(AnimationTest, CyclesAndBobsOneStepEveryFewDraws) {
    struct Case {
        int first, count, mode, perStep;
        // Mode 0 runs through count frames, so 3 with a count of 4 goes 3, 4, 5, 6 and back to 3.
        // Mode 1 keeps the first frame and moves it down by up to count pixels and back: 0, 1, 2,
        // 1, 0. A step length of 0 advances on each draw.
        Lines expected;  // per draw: frame and vertical offset
    } cases[] = {
        {3, 4, 0, 2, {"3+0", "3+0", "4+0", "4+0", "5+0", "5+0", "6+0", "6+0", "3+0", "3+0"}},
        {3, 2, 1, 1, {"3+0", "3+1", "3+2", "3+1", "3+0", "3+1"}},
        {0, 2, 0, 0, {"0+0", "1+0", "0+0"}},
        {5, 1, 0, -3, {"5+0", "5+0"}},
        {3, 2, 1, 2, {"3+0", "3+0", "3+1", "3+1", "3+2", "3+2", "3+1"}},
    };
    for (const Case& c : cases) {
        UI::GAnimation* a = animation(c.first, c.count, c.mode, c.perStep);
        // The first draw just anchors the widget, so the expected lines start with the second.
        a->setVm(UI::kAnReanchor, 1);
        a->drawImpl(g_);
        UI::GPoint at;
        // The anchored position is the zero point from which each recorded vertical offset is
        // measured.
        a->getAbsolutePosition(at);
        Lines got;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            a->drawImpl(g_);
            Lines drawn = rec_->take();
            // A draw must leave exactly one line, or the parsing below would read the wrong one.
            ASSERT_EQ(drawn.size(), 1u);
            int frame = 0, x = 0, y = 0;
            ASSERT_EQ(std::sscanf(drawn[0].c_str(), "A%d %d,%d", &frame, &x, &y), 3) << drawn[0];
            EXPECT_EQ(x, at.x);
            got.push_back(std::to_string(frame) + "+" + std::to_string(y - at.y));
        }
        EXPECT_EQ(got, c.expected) << "mode " << c.mode << " first " << c.first;
    }
}

TEST_F(AnimationTest, WithoutAVisibleTargetNothingDrawsOrAdvances) {
    UI::GAnimation* a = animation(3, 4, 0, 1);
    // Anchored first, so the empty drawings below come from the missing target and not from a
    // pending placement.
    a->setVm(UI::kAnReanchor, 1);
    a->drawImpl(g_);
    target_->setVisible(0);
    // Several draws, because a hidden step would show up as a changed frame number.
    for (int i = 0; i < 3; ++i)
        a->drawImpl(g_);
    EXPECT_TRUE(rec_->take().empty());
    EXPECT_EQ(a->currentFrame(), 3);
    target_->setVisible(1);
    // A null target handle has the same effect as a hidden target.
    a->setVm(UI::kAnTarget, 0);
    a->drawImpl(g_);
    EXPECT_TRUE(rec_->take().empty());
    EXPECT_EQ(a->currentFrame(), 3);
    a->setVm(UI::kAnTarget, handle_of(p_, target_));
    a->setVm(UI::kAnMode, 7);
    a->drawImpl(g_);
    EXPECT_TRUE(rec_->take().empty()) << "another mode draws nothing";
    // The step from 3 to 4 happens apart from the drawing, so an unknown mode still uses up time.
    EXPECT_EQ(a->currentFrame(), 4) << "but still steps";
}

TEST_F(AnimationTest, CloneKeepsTheSourcesElementsAndSet) {
    UI::GAnimation* a = animation(3, 4, 0, 1);
    // Changes the bounds after creation, so the clone has to copy the current elements and not the
    // initial ones.
    a->setBound(7, 8, 30, 31);
    auto* clone = static_cast<UI::GAnimation*>(a->getClone(p_, nullptr));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getType(), UI::GWidget::kAnimation);
    // The clone has an array of its own with equal contents, so later changes to one do not reach
    // the other.
    EXPECT_NE(clone->dataNR(), a->dataNR());
    for (int i = 0; i < UI::kAnimationDataLength; ++i)
        EXPECT_EQ(clone->vm(i), a->vm(i)) << i;
    // The clone was never registered or put in owned_, so the test has to release it.
    UI::GObject::free(clone);
}

// ---------------------------------------------------------------- clock and count labels

TEST_F(GameWidgetTest, ClockShowsHoursMinutesAndSecondsLeft) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Hours are not wrapped into days, so 360000
    // seconds show as 100 and the field grows to three digits.
    struct Case {
        int left;
        const char* text;
    } cases[] = {{3725, "01:02:05"}, {360000, "100:00:00"}, {0, "00:00:00"}, {59, "00:00:59"}};
    for (const Case& c : cases) {
        _intarr* data = array(UI::kClockLabelDataLength);
        // The element stores a moment, not a duration; the label works out what is left when it
        // draws.
        data->data[UI::kCdEndTime] = SystemUtils::getServerTime() + c.left;
        data->data[UI::kWdForegroundColor] = 0xFF00FF;
        data->data[UI::kClHAlign] = 8;
        data->data[UI::kClVAlign] = 32;
        data->data[UI::kWdBorderLeft] = 2;
        data->data[UI::kWdInsetTop] = 3;
        UI::GClockLabel* l = own(UI::GClockLabel::create(p_, data, nullptr), 10, 20, 80, 30);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->getType(), UI::GWidget::kClockLabel);
        l->drawImpl(g_);
        // The left border and top inset shrink the text area: x is 10 + 2 = 12 and the width 78, y
        // is 20 + 3 = 23 and the height 27. The colour 0xFF00FF is 16711935 in decimal.
        EXPECT_EQ(rec_->take(), Lines{std::string("text ") + c.text + " 12,23 78x27 c16711935 h8 v32"});
    }
    EXPECT_EQ(UI::GClockLabel::create(p_, array(UI::kClockLabelDataLength - 1), nullptr), nullptr);
}

TEST_F(GameWidgetTest, CountShowsSecondsAndTheSuffix) {
    _wstring* suffix = string_create4(" s");
    const int handle = realize(reinterpret_cast<_object*>(suffix));
    struct Case {
        // The third row gives the handle of an object that is no string. It is ignored just like a
        // null handle.
        int suffix;
        const char* text;
    } cases[] = {{handle, "42 s"}, {0, "42"}, {handle_of(p_, widget(p_, 0, 0, 1, 1)), "42"}};
    for (const Case& c : cases) {
        _intarr* data = array(UI::kCountLabelDataLength);
        data->data[UI::kCdEndTime] = SystemUtils::getServerTime() + 42;
        data->data[UI::kCoSuffix] = c.suffix;
        UI::GCountLabel* l = own(UI::GCountLabel::create(p_, data, nullptr), 10, 20, 80, 30);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->getType(), UI::GWidget::kCountLabel);
        l->drawImpl(g_);
        // No border, inset or alignment is given, so the text gets the full bounds along with
        // alignments 4 and 16.
        EXPECT_EQ(rec_->take(), Lines{std::string("text ") + c.text + " 10,20 80x30 c0 h4 v16"});
    }
}

TEST_F(GameWidgetTest, LabelsExpireByTheirCallbackId) {
    // The clock still shows 00:00:00 in the last second; the count label
    // expires in it.
    struct Case {
        // A clock expires once the time left is below 0, a count label already at 0. Callback 0
        // clears the end time and nothing more, a negative one leaves even that, and a positive
        // one runs the function, hides the label and clears the end time. The last row is a clock
        // that has not expired yet.
        bool clock;
        int callback;
        int left;
        bool traced, hidden;
        int endAfter;  // -1: unchanged
    } cases[] = {
        {true, 0, -1, false, false, 0},      {false, 0, 0, false, false, 0},
        {true, -5, -1, false, false, -1},    {false, -1, 0, false, false, -1},
        {true, kExpiredId, -1, true, true, 0}, {false, kExpiredId, 0, true, true, 0},
        {true, 0, 0, false, false, -1},
    };
    for (const Case& c : cases) {
        trace_.clear();
        const int n = c.clock ? UI::kClockLabelDataLength : UI::kCountLabelDataLength;
        _intarr* data = array(n);
        // The script function traces element 0, so seeing 321 shows that it was given the label's
        // own array.
        data->data[0] = 321;
        const int end = SystemUtils::getServerTime() + c.left;
        data->data[UI::kCdEndTime] = end;
        data->data[UI::kCdCallback] = c.callback;
        // Both branches need a common type, since the two label classes are otherwise unrelated to
        // the conditional operator.
        UI::GWidget* l = c.clock ? static_cast<UI::GWidget*>(UI::GClockLabel::create(p_, data, nullptr))
                                 : static_cast<UI::GWidget*>(UI::GCountLabel::create(p_, data, nullptr));
        own(l, 0, 0, 50, 20);
        // Set explicitly, so a hidden label afterwards can be put down to the expiry.
        l->setVisible(1);
        l->drawImpl(g_);
        // Of the six rows, just the clock with 0 seconds left still paints its time.
        const bool drewTime = c.clock && c.left == 0;
        EXPECT_EQ(rec_->take().size(), drewTime ? 1u : 0u);
        const std::vector<Traced> traced = c.traced ? std::vector<Traced>{{"ui", 321}} : std::vector<Traced>{};
        EXPECT_EQ(trace_, traced) << c.clock << " " << c.callback;
        EXPECT_EQ(l->isVisible(), !c.hidden);
        EXPECT_EQ(l->vm(UI::kCdEndTime), c.endAfter == -1 ? end : c.endAfter);
        trace_.clear();
        // A second draw at the same server time must not run the callback again, whether the end
        // time was cleared or kept.
        l->drawImpl(g_);
        // The clock that has not expired may paint again, so it is left out of this check.
        if (!drewTime) {
            EXPECT_TRUE(rec_->take().empty());
        }
        EXPECT_TRUE(trace_.empty()) << "the callback runs once";
        rec_->take();
    }
}

TEST_F(GameWidgetTest, LabelClonesCopyTheirElements) {
    _intarr* data = array(UI::kClockLabelDataLength);
    data->data[UI::kCdEndTime] = 77;
    UI::GClockLabel* clock = own(UI::GClockLabel::create(p_, data, nullptr), 1, 2, 3, 4);
    _intarr* countData = array(UI::kCountLabelDataLength);
    // An arbitrary number, not a real handle. The label is never drawn, so this only has to be
    // copied.
    countData->data[UI::kCoSuffix] = 5;
    UI::GCountLabel* count = own(UI::GCountLabel::create(p_, countData, nullptr), 1, 2, 3, 4);
    // The casts give the list a single element type, so both kinds go through the same checks.
    for (UI::GWidget* w : {static_cast<UI::GWidget*>(clock), static_cast<UI::GWidget*>(count)}) {
        UI::GWidget* clone = w->getClone(p_, nullptr);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->getType(), w->getType());
        for (int i = 0; i < w->dataLength(); ++i)
            EXPECT_EQ(clone->vm(i), w->vm(i)) << i;
        // Released by hand, because clones are not registered or owned by the fixture.
        UI::GObject::free(clone);
    }
}

// ---------------------------------------------------------------- picture button

class ButtonTest : public GameWidgetTest {
protected:
    void SetUp() override {
        GameWidgetTest::SetUp();
        // Background frames: 0, 2 caps 10 x 20; 1, 3 middles 4 x 16; 4 to
        // 9 tabs and badges 30 x 24.
        background_ = keep(gwtest::frames({{10, 20}, {4, 16}, {10, 20}, {4, 16}, {30, 24}, {30, 24}, {30, 24},
                                           {30, 24}, {30, 24}, {30, 24}},
                                          true),
                           'B');
        // This set is made without a grey twin, unlike the background, so the grey test can tell
        // the two apart.
        icon_ = keep(gwtest::uniform(4, 12, 12), 'I');
    }
    // Places the button at (100, 200). A negative height keeps the one that the maker took from
    // the background frame.
    UI::GPictureButton* button(int style, int bg, int icon, int w = 120, int h = -1, bool mirror = false) {
        _intarr* data = array(UI::kPictureButtonDataLength);
        data->data[UI::kPbtStyle] = style;
        data->data[UI::kPbtBackground] = bg;
        data->data[UI::kPbtIcon] = icon;
        UI::GPictureButton* b = UI::GPictureButton::create(p_, data, nullptr, background_, icon_, mirror ? 1 : 0);
        if (!b)
            return nullptr;
        b->setBound(100, 200, w, h < 0 ? b->getHeight() : h);
        UI::GGui::registerWidget(p_, b);
        owned_.push_back(b);
        return b;
    }
    _imageset* background_ = nullptr;
    _imageset* icon_ = nullptr;
};

TEST_F(ButtonTest, ThreePartBarStretchesItsMiddleAndSwitchesWhenActive) {
    UI::GPictureButton* b = button(0, 0, -1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getType(), UI::GWidget::kButton);
    EXPECT_EQ(b->getHeight(), 20) << "the height of the background frame";
    b->drawImpl(g_);
    // The right cap hangs from x 100 + 120 = 220. The middle fills the 100 pixels between the two
    // 10-wide caps and is centred at 200 + (20 - 16) / 2 = 202.
    EXPECT_EQ(rec_->take(), (Lines{"B0 100,200 t0 a20", "B0 220,200 t3 a24", "B1 110,202 t0 a20 100x16"}));
    b->setVm(UI::kPbtPressed, 1);
    b->drawImpl(g_);
    // The active look uses the frames two further on, 2 and 3, at the same places.
    EXPECT_EQ(rec_->take(), (Lines{"B2 100,200 t0 a20", "B2 220,200 t3 a24", "B3 110,202 t0 a20 100x16"}));
    UI::GPictureButton* m = button(0, 0, -1, 60, -1, true);
    m->drawImpl(g_);
    // With the mirror flag the right cap changes from transform 3 to 2. At a width of 60 the
    // middle shrinks to 60 - 20 = 40.
    EXPECT_EQ(rec_->take(), (Lines{"B0 100,200 t0 a20", "B0 160,200 t2 a24", "B1 110,202 t0 a20 40x16"}));
}

TEST_F(ButtonTest, StylesAndStatesPlaceBackgroundAndIcon) {
    struct Case {
        // The 30-wide background is centred at 100 + 45 = 145 and the 12 x 12 icon at 100 + 54 =
        // 154. In style 1 the icon's y is 200 + 6 - 2 = 204. For style 3 the frame is 4 + 7 - 3 =
        // 8 and the lift 3 * 3 + 4 = 13, so the tab starts at 187. Highlighting picks the next
        // icon frame.
        int style, bg, icon;
        bool pressed, highlight;
        Lines expected;
    } cases[] = {
        // Centred picture; the icon two pixels up, one down when active.
        {1, 4, 0, false, false, {"B4 145,200 t0 a20", "I0 154,204 t0 a20"}},
        {1, 4, 0, true, false, {"B5 145,200 t0 a20", "I0 154,205 t0 a20"}},
        // Style 10 adds the badge (frame j + 4) at the unshifted icon plus 20.
        {10, 4, 1, false, false, {"B4 145,200 t0 a20", "I1 154,204 t0 a20", "B8 174,224 t0 a20"}},
        // A selected-looking tab: frame f + 7 - s, lifted 3s + 4, the clip
        // kept there; the icon centred on background frame j.
        {3, 4, 0, true, false, {"clip 100,187,120,24", "B8 145,187 t0 a20", "I0 154,193 t0 a20"}},
        {3, 4, 0, true, true, {"clip 100,187,120,24", "B8 145,187 t0 a20", "I1 154,193 t0 a20"}},
        {6, 0, 0, false, false, {"clip 100,200,120,24", "B0 155,202 t0 a20", "I0 154,206 t0 a20"}},
        // No icon; no background (the icon then centres on the widget).
        {0, 0, -1, false, false, {"B0 100,200 t0 a20", "B0 220,200 t3 a24", "B1 110,204 t0 a20 100x16"}},
        {0, -1, 2, false, false, {"I2 154,204 t0 a20"}},
        {4, -1, 2, true, false, {"I2 154,206 t0 a20"}},
        {11, 4, 0, false, false, {"I0 154,204 t0 a20"}},
    };
    for (const Case& c : cases) {
        // A new button for each row, so no state carries over. The height of 24 is given, because
        // some rows have no background to take it from.
        UI::GPictureButton* b = button(c.style, c.bg, c.icon, 120, 24);
        b->setVm(UI::kPbtPressed, c.pressed ? 1 : 0);
        b->setVm(UI::kPbtIconHighlight, c.highlight ? 1 : 0);
        b->drawImpl(g_);
        EXPECT_EQ(rec_->take(), c.expected) << "style " << c.style << " bg " << c.bg << " icon " << c.icon;
    }
}

TEST_F(ButtonTest, GreyDrawingOnlyForASetWithAGreyTwin) {
    UI::GPictureButton* b = button(1, 4, 0, 120, 24);
    b->setVm(UI::kPbtGrey, 1);
    b->drawImpl(g_);
    // Grey is switched on just around the background and off again before the icon, which has no
    // grey twin.
    EXPECT_EQ(rec_->take(), (Lines{"gray 1", "B4 145,200 t0 a20", "gray 0", "I0 154,204 t0 a20"}));
    b->setVm(UI::kPbtGrey, 0);
    b->drawImpl(g_);
    // Without the flag the grey state is not touched at all.
    EXPECT_TRUE(rec_->only("gray").empty());
}

TEST_F(ButtonTest, CloneSharesTheSetsAndMirror) {
    // Mirrored and narrow, so the clone's right cap reveals both the copied flag and the shared
    // set.
    UI::GPictureButton* b = button(0, 0, 1, 60, -1, true);
    auto* clone = static_cast<UI::GPictureButton*>(b->getClone(p_, nullptr));
    ASSERT_NE(clone, nullptr);
    clone->setBound(100, 200, 60, 20);
    clone->drawImpl(g_);
    // The second line is the right cap: the letter B shows the set, and transform 2 the mirror
    // flag.
    EXPECT_EQ(rec_->take()[1], "B0 160,200 t2 a24");
    UI::GObject::free(clone);
    EXPECT_EQ(UI::GPictureButton::create(p_, array(UI::kPictureButtonDataLength - 1), nullptr, nullptr, nullptr, 0),
              nullptr);
}

// ---------------------------------------------------------------- picture progress bar

class BarTest : public GameWidgetTest {
protected:
    // Frames are counted from base. With insets of 2 on both sides and a width of 100, the inner
    // width is 96.
    UI::GPictureProgressBar* bar(int style, int fill, _imageset* set, int base = 0) {
        _intarr* data = array(UI::kPictureProgressBarDataLength);
        data->data[UI::kPpFill] = fill;
        data->data[UI::kWdInsetLeft] = 2;
        data->data[UI::kWdInsetRight] = 2;
        UI::GPictureProgressBar* b = UI::GPictureProgressBar::create(p_, data, nullptr, set, base, style);
        if (!b)
            return nullptr;
        // The maker took the height from the track frame, and it is kept when the bar is placed.
        const int h = b->getHeight();
        b->setBound(10, 30, 100, h);
        UI::GGui::registerWidget(p_, b);
        owned_.push_back(b);
        return b;
    }
};

TEST_F(BarTest, FillIsLimitedToTheInnerWidthAndWrittenBack) {
    // Track caps 6 x 14, fill caps 3 x 8.
    _imageset* set = keep(gwtest::frames({{6, 14}, {5, 14}, {3, 8}, {5, 8}}), 'P');
    // An unusual clip, so a bar that fails to put it back after drawing is noticed. The expected
    // lists all end with it.
    graphic_set_clip(g_, 1, 2, 300, 400);
    struct Case {
        // In style 4 the track's middle lies between 6-wide caps, 100 - 12 = 88 from x 16. The
        // 96-wide fill starts at 12 and, being 8 high in 14, at y 33; its middle is 96 - 6 = 90
        // from x 15. Style 3 paints nothing but still limits the fill.
        int style, fill, limited;
        Lines expected;
    } cases[] = {
        {2, 150, 96, {"row P0 10,30 100 t0", "row P1 12,30 96 t0", "clip 1,2,300,400"}},
        {2, 40, 40, {"row P0 10,30 100 t0", "row P1 12,30 40 t0", "clip 1,2,300,400"}},
        {4, 150, 96,
         {"P0 10,30 t0 a20", "P0 110,30 t2 a24", "clip 16,30,88,14", "row P1 16,30 88 t0", "clip 12,33,96,8",
          "P2 12,33 t0 a20", "P2 108,33 t2 a24", "clip 15,33,90,8", "row P3 15,33 90 t0", "clip 1,2,300,400"}},
        {3, 150, 96, {"clip 1,2,300,400"}},
    };
    for (const Case& c : cases) {
        UI::GPictureProgressBar* b = bar(c.style, c.fill, set);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getType(), UI::GWidget::kPictureProgressBar);
        EXPECT_EQ(b->getHeight(), 14);
        b->drawImpl(g_);
        EXPECT_EQ(rec_->take(), c.expected) << "style " << c.style;
        // The script's own element is changed, from 150 to 96; a value that fits, such as 40,
        // stays.
        EXPECT_EQ(b->vm(UI::kPpFill), c.limited);
        EXPECT_EQ(graphic_get_clip_width(g_), 300);
    }
}

TEST_F(BarTest, WithoutPicturesNothingIsDrawnAndThereIsNoClone) {
    _imageset* set = keep(gwtest::frames({{6, 14}, {5, 14}, {3, 8}, {5, 8}}), 'P');
    // One bar has no set, the other has a set but a base frame of -1. Both are still made, and
    // both refuse to be cloned.
    for (UI::GPictureProgressBar* b : {bar(2, 150, nullptr), bar(4, 150, set, -1)}) {
        ASSERT_NE(b, nullptr);
        b->drawImpl(g_);
        EXPECT_EQ(rec_->take().size(), 1u) << "only the clip comes back";
        // The limiting does not depend on the pictures.
        EXPECT_EQ(b->vm(UI::kPpFill), 96);
        EXPECT_EQ(b->getClone(p_, nullptr), nullptr);
    }
}

// ---------------------------------------------------------------- horizontal list

TEST_F(GameWidgetTest, HorizontalListMarksItsItemsAndDrawsItsRail) {
    _imageset* rail = keep(gwtest::frames({{8, 6}, {4, 3}}), 'R');
    _intarr* data = array(UI::kHorizonalListDataLength);
    // The list finds its pictures through a handle in its data. The extra reference is needed
    // because both sets_ and objects_ free one.
    data->data[UI::kHlRailSet] = realize(object_addref(reinterpret_cast<_object*>(rail)));
    data->data[UI::kHlRailFrame] = -1;
    UI::GHorizonalList* list = own(UI::GHorizonalList::create(p_, data, nullptr), 20, 40, 200, 50);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getType(), UI::GWidget::kContainer);
    list->drawImpl(g_);
    EXPECT_TRUE(rec_->take().empty()) << "no rail frame, nothing of its own";
    list->setVm(UI::kHlRailFrame, 0);
    list->drawImpl(g_);
    // The rail lies along the bottom edge at 40 + 50 = 90: the 6-high caps start at 84 and the
    // 3-high middle at 87. Between the 8-wide caps remain 200 - 16 = 184 pixels.
    EXPECT_EQ(rec_->take(), (Lines{"R0 20,84 t0 a20", "R0 220,84 t2 a24", "row R1 28,87 184 t0"}));

    UI::GContainer* item = container(p_, 0, 0, 30, 30);
    UI::GWidget* inner = widget(p_, 0, 0, 5, 5);
    // Added before its container joins the list, so the marking has to reach down to children that
    // are already there.
    item->add(inner, -1);
    UI::GWidget* plain = widget(p_, 0, 0, 5, 5);
    EXPECT_EQ(list->add(item, -1), 1);
    EXPECT_EQ(list->add(plain, -1), 1);
    // The container, its child and the plain widget are all marked, not just the direct children.
    for (UI::GWidget* w : {static_cast<UI::GWidget*>(item), inner, plain})
        EXPECT_EQ(w->vm(UI::kWdKeepsTouch), 1);
    list->setChildrenOffset(-35, 0);
    EXPECT_EQ(list->childrenOffsetX(), -35);
    // The list's scroll offset is passed on to its items as their own offset.
    EXPECT_EQ(item->getOffsetX(), -35);
    EXPECT_EQ(UI::GHorizonalList::create(p_, array(UI::kHorizonalListDataLength - 1), nullptr), nullptr);
}

// ---------------------------------------------------------------- reel

class ReelTest : public GameWidgetTest {
protected:
    // A frame of -1 leaves out the rods, paper and ornaments, and a thumb of -1 leaves out the
    // scroll bar, so a test can look at one part alone.
    UI::GReel* reel(int frame, int thumb, int h = 300, _imageset* set = nullptr) {
        if (!set) {
            // Knobs 12 x 10, rod cap 6 x 5, rod tile 4 x 5, ornaments 8 x 10,
            // paper laid out 8 x 25, paper tile 8 x 25, thumb 6 x 10 and 6 x 1.
            set = keep(gwtest::frames({{12, 10}, {12, 10}, {6, 5}, {4, 5}, {8, 10}, {8, 10}, {8, 25}, {8, 25},
                                       {6, 10}, {6, 1}}),
                       'S');
        }
        _intarr* data = array(UI::kReelDataLength);
        // The reel reads its set through this handle at drawing time, so a test can swap it later.
        // The added reference balances the second owner.
        data->data[UI::kReSet] = realize(object_addref(reinterpret_cast<_object*>(set)));
        data->data[UI::kReFrame] = frame;
        data->data[UI::kReThumbFrame] = thumb;
        // The gap follows each child when they are stacked: a 40-high child takes up 44.
        data->data[UI::kReGap] = 4;
        return own(UI::GReel::create(p_, data, nullptr), 10, 20, 100, h);
    }
};

TEST_F(ReelTest, InsertStacksAndRemoveCloses) {
    UI::GReel* r = reel(-1, -1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getType(), UI::GWidget::kContainer);
    UI::GWidget* a = widget(p_, 5, 0, 50, 40);
    UI::GWidget* b = widget(p_, 5, 0, 50, 40);
    EXPECT_EQ(r->insert(a, 0), 1);
    EXPECT_EQ(r->insert(b, 1), 1);
    // The second child starts after the first one's 40 pixels and the gap of 4, and the content
    // height becomes 2 * 44 = 88.
    EXPECT_EQ(b->getY(), 44);
    const int before = r->vm(UI::kReContentHeight);
    EXPECT_EQ(before, 88);
    UI::GWidget* c = widget(p_, 5, 0, 50, 30);
    // Inserting at the front pushes the others down by 30 + 4 = 34, from 0 and 44 to 34 and 78.
    EXPECT_EQ(r->insert(c, 0), 1);
    EXPECT_EQ((std::vector<int>{c->getY(), a->getY(), b->getY()}), (std::vector<int>{0, 34, 78}));
    EXPECT_EQ(r->vm(UI::kReContentHeight), before + 34);
    EXPECT_EQ(a->vm(UI::kWdAbsY), -1);
    EXPECT_EQ(a->vm(UI::kWdKeepsTouch), 0) << "insert does not mark for drag";
    // A null child is refused and does not change the content height.
    EXPECT_EQ(r->insert(nullptr, 0), 0);
    EXPECT_EQ(r->vm(UI::kReContentHeight), before + 34);

    // A changed x on a later child shows that removal resets the whole position and not just y: b
    // ends at x 5 again.
    b->setVm(UI::kWdX, 9);
    r->remove(c);
    EXPECT_EQ(r->getChildrenCount(), 2);
    // The two remaining children move up by 34 and close the space that c left.
    EXPECT_EQ((std::vector<int>{a->getX(), a->getY(), b->getX(), b->getY()}), (std::vector<int>{5, 0, 5, 34}));
    EXPECT_EQ(r->vm(UI::kReContentHeight), before + 34) << "removal keeps the content height";
    r->remove(c);  // not a child any more
    EXPECT_EQ(r->getChildrenCount(), 2);

    UI::GWidget* d = widget(p_, 0, 0, 10, 10);
    // Unlike insert, add marks the child for dragging.
    EXPECT_EQ(r->add(d, -1), 1);
    EXPECT_EQ(d->vm(UI::kWdKeepsTouch), 1);
    r->setChildrenOffset(0, -25);
    EXPECT_EQ(r->scrollPosition(), -25);
    // Clearing also resets the content height, the scroll position and the prepared pictures, so
    // the next draw starts from nothing.
    r->clear(0);
    EXPECT_EQ(r->getChildrenCount(), 0);
    EXPECT_EQ(r->vm(UI::kReContentHeight), 0);
    EXPECT_EQ(r->scrollPosition(), 0);
    EXPECT_FALSE(r->prepared());
}

TEST_F(ReelTest, ThumbFollowsTheScrollPosition) {
    // L = 300; the thumb frame is 10 high.
    struct Case {
        // The thumb's length is 300 * 300 / content, so 600 gives 150. For 10000 that would be 9,
        // but it is held at 21: two ends of 10 and one pixel between them. The travel is what
        // remains of 300.
        int content, scroll;
        int length, travel;
        std::string end, middle, otherEnd;  // the three thumb frames
    } cases[] = {
        {600, 0, 150, 150, "S8 104,20 t0 a20", "S9 104,30 t0 a20 6x130", "S8 104,160 t3 a20"},
        {600, -300, 150, 150, "S8 104,170 t0 a20", "S9 104,180 t0 a20 6x130", "S8 104,310 t3 a20"},
        {600, -450, 150, 150, "S8 104,245 t0 a20", "S9 104,255 t0 a20 6x55", "S8 104,310 t3 a20"},
        {600, -590, 150, 150, "S8 104,300 t0 a20", "S9 104,310 t0 a20 6x0", "S8 104,310 t3 a20"},
        {600, 100, 150, 150, "S8 104,20 t0 a20", "S9 104,30 t0 a20 6x80", "S8 104,110 t3 a20"},
        {10000, 0, 21, 279, "S8 104,20 t0 a20", "S9 104,30 t0 a20 6x1", "S8 104,31 t3 a20"},
    };
    for (const Case& c : cases) {
        UI::GReel* r = reel(-1, 8);
        r->setVm(UI::kReContentHeight, c.content);
        r->setVm(UI::kReShowBar, 1);
        // Scrolling by -300 reaches the end of the content and moves the thumb from 20 to 170.
        // Going past either end squeezes it: at -450 the far end stays at 310 and the middle
        // shrinks to 55, and at +100 the near end stays at 20 and the middle shrinks to 80.
        r->setChildrenOffset(0, c.scroll);
        r->drawImpl(g_);
        EXPECT_EQ(r->thumbLength(), c.length);
        EXPECT_EQ(r->thumbTravel(), c.travel);
        // The bar's x is the reel's right edge less the thumb's width, 10 + 100 - 6 = 104, and it
        // is clipped to the reel's height.
        EXPECT_EQ(rec_->take(), (Lines{"clip 104,20,6,300", c.end, c.middle, c.otherEnd})) << c.scroll;
    }
}

TEST_F(ReelTest, TheBarFadesFourteenDrawsAfterTheScriptLetsGo) {
    UI::GReel* r = reel(-1, 8);
    r->setVm(UI::kReContentHeight, 600);
    r->setVm(UI::kReShowBar, 1);
    r->drawImpl(g_);
    EXPECT_FALSE(rec_->take().empty());
    r->setVm(UI::kReShowBar, 0);
    int shown = 0;
    // More draws than the fade needs, so the count also shows that the bar stays hidden
    // afterwards.
    for (int i = 0; i < 30; ++i) {
        r->drawImpl(g_);
        shown += rec_->take().empty() ? 0 : 1;
    }
    EXPECT_EQ(shown, 14);

    UI::GReel* small = reel(-1, 8);
    // 200 fits into the reel's height of 300, so there is nothing to scroll.
    small->setVm(UI::kReContentHeight, 200);
    small->drawImpl(g_);
    EXPECT_TRUE(rec_->take().empty()) << "content that fits hides the bar at once";
    small->setVm(UI::kReShowBar, 1);
    small->drawImpl(g_);
    EXPECT_FALSE(rec_->take().empty()) << "unless the script asks for it";
}

TEST_F(ReelTest, RodsPaperAndOrnaments) {
    // The reel spans y 20 to 80. It has no thumb, so the recorded lines are rods, paper and
    // ornaments, in that order.
    UI::GReel* r = reel(0, -1, 60);
    // The bottom rod is drawn in by this much at each end: its knobs sit at 13 and 107 where the
    // top ones sit at 10 and 110.
    r->setVm(UI::kReRodIndent, 3);
    r->setVm(UI::kWdBorderLeft, 2);
    r->setVm(UI::kWdBorderRight, 2);
    r->setChildrenOffset(0, -30);
    r->drawImpl(g_);
    Lines lines = rec_->take();
    const Lines rods = {"S2 18,20 t0 a20",   "S2 102,20 t2 a24",    "row S3 24,20 88 t0", "S0 10,20 t0 a20",
                        "S0 110,20 t2 a24",  "S2 21,80 t1 a36",     "S2 99,80 t3 a40",    "row S3 27,75 88 t1",
                        "S1 13,80 t0 a36",   "S1 107,80 t2 a40"};
    // Guards the iterator range taken for the rods just below.
    ASSERT_GE(lines.size(), rods.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 10), rods);
    // Paper: the strip is 80 x 25 with 80 / 8 + 1 tiles; strips from top +
    // (-30 mod 25) down, 60 / 25 + 2 of them.
    EXPECT_EQ(lines[10], "clip 20,20,80,60");
    // The paper is first tiled onto a strip of its own: eleven tiles, 8 apart, from 0 to 80.
    Lines tiles(lines.begin() + 11, lines.begin() + 22);
    EXPECT_EQ(tiles.front(), "into S7 0,0 t0 a20");
    EXPECT_EQ(tiles.back(), "into S7 80,0 t0 a20");
    // The remainder of -30 by 25 is -5 in C++, so the first strip starts above the reel at 20 - 5
    // = 15 and the others follow 25 apart.
    EXPECT_EQ(Lines(lines.begin() + 22, lines.begin() + 26), (Lines{"image 20,15", "image 20,40", "image 20,65",
                                                                      "image 20,90"}));
    // Ornaments: base 2 * (2 * 60 / 10) + 2 = 26 values from 0 to 2, rows
    // from top + scroll - height, 10 apart, while above the bottom.
    EXPECT_EQ(r->ornamentCount(), 26);
    EXPECT_EQ(lines[26], "clip 12,20,96,60");
    Lines ornaments(lines.begin() + 27, lines.end());
    ASSERT_EQ(ornaments.size(), 26u) << "13 rows from -70 to 50 fit above 80";
    for (size_t i = 0; i < ornaments.size(); ++i) {
        // Two ornaments form a row: even positions hang on the left edge and odd ones on the
        // right. The first row is at 20 - 30 - 60 = -70, and the value picks the frame from 4
        // upwards.
        const int row = static_cast<int>(i / 2);
        const int value = r->ornamentAt(static_cast<int>(i));
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 2);
        const std::string at = std::to_string(-70 + 10 * row);
        EXPECT_EQ(ornaments[i], i % 2 == 0 ? "S" + std::to_string(4 + value) + " 12," + at + " t0 a20"
                                           : "S" + std::to_string(4 + value) + " 108," + at + " t2 a24");
    }
    EXPECT_TRUE(r->prepared());
    // The strip is built once and reused, so the second draw tiles nothing and adds no ornaments.
    r->drawImpl(g_);
    EXPECT_TRUE(rec_->only("into").empty()) << "a prepared reel keeps its strip";
    EXPECT_EQ(r->ornamentCount(), 26);
    r->setVm(UI::kReContentHeight, 100);
    r->drawImpl(g_);
    // The growth for a content of 100 is 2 * 10 + 2 = 22, added to the 26 that are already there.
    EXPECT_EQ(r->ornamentCount(), 26 + 2 * (100 / 10) + 2) << "more content, more ornaments";
    rec_->take();

    UI::GReel* other = reel(0, -1, 60);
    other->drawImpl(g_);
    // r has grown in the meantime, yet its first 26 values still match those of a new reel.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(other->ornamentAt(i), r->ornamentAt(i)) << "every reel shows the same pattern";
}

TEST_F(ReelTest, MissingOrEmptyFramesAreSkipped) {
    struct Case {
        // The rows are an empty set, a set that ends after the knobs, ten frames of size zero, and
        // a set with just some sizes at zero. Tile counts are divisions by a frame's size, so a
        // zero must be caught before dividing.
        std::vector<std::pair<int, int>> frames;
    } cases[] = {{{}}, {{{12, 10}, {12, 10}}}, {std::vector<std::pair<int, int>>(10, {0, 0})},
                 {{{12, 10}, {12, 10}, {6, 0}, {4, 5}, {8, 0}, {8, 10}, {0, 25}, {8, 25}, {6, 0}, {6, 1}}}};
    for (const Case& c : cases) {
        _imageset* set = keep(gwtest::frames(c.frames), 'S');
        UI::GReel* r = reel(0, 8, 300, set);
        r->setVm(UI::kReContentHeight, 600);
        r->setVm(UI::kReShowBar, 1);
        // Three scroll positions, so the paper's remainder and the thumb are worked out for
        // different offsets.
        for (int i = 0; i < 3; ++i) {
            r->setChildrenOffset(0, -100 * i);
            r->drawImpl(g_);
        }
        // Content shorter than the reel takes the other path through the thumb's arithmetic, with
        // the same broken frames.
        r->setVm(UI::kReContentHeight, 10);
        r->drawImpl(g_);
        EXPECT_TRUE(rec_->only("image").empty()) << c.frames.size();
        rec_->take();
    }
    // A prepared reel whose script swaps in a set without those frames.
    UI::GReel* r = reel(0, 8);
    // First draws with good frames, to show that paper does appear and that the reel is prepared
    // before the set is swapped.
    r->drawImpl(g_);
    EXPECT_FALSE(rec_->only("image").empty());
    rec_->take();
    _imageset* empty = keep(gwtest::frames({}), 'E');
    // Changes the set behind the reel's back by writing the element. The paper prepared from the
    // old set must not be drawn any more.
    r->setVm(UI::kReSet, realize(object_addref(reinterpret_cast<_object*>(empty))));
    r->setChildrenOffset(0, -7);
    r->drawImpl(g_);
    EXPECT_TRUE(rec_->only("image").empty());
}

TEST_F(ReelTest, ManyInsertsStayWithinTheOrnamentLimit) {
    UI::GReel* r = reel(0, 8);
    for (int i = 0; i < 10000; ++i) {
        // The widget holds its data array itself, so the creating reference is dropped on the next
        // line.
        UI::GWidget* w = UI::GWidget::create(p_, intarr_create(UI::kWidgetDataLength), nullptr);
        object_free(reinterpret_cast<_object*>(w->dataNR()));
        w->setBound(0, 0, 20, 3);
        ASSERT_EQ(r->insert(w, r->getChildrenCount()), 1);
        // From here the reel's own reference keeps the child alive; without this release 10000
        // widgets would be left over.
        UI::GObject::free(w);
        // Drawing now and then lets the ornaments grow step by step along with the content.
        if (i % 10 == 0)
            r->drawImpl(g_);
        // Empties the recorder directly, so the text of a thousand draws does not pile up.
        rec_->lines.clear();
    }
    r->drawImpl(g_);
    EXPECT_EQ(r->getChildrenCount(), 10000);
    // Each child takes 3 + 4 = 7 pixels, so the content is 70000 high and the last child starts at
    // 69993.
    EXPECT_EQ(r->vm(UI::kReContentHeight), 10000 * 7);
    EXPECT_EQ(r->childAtNR(9999)->getY(), 9999 * 7);
    // Ornaments grow with the content, and this content would call for thousands of them, so the
    // count has to stop at the vector's limit.
    EXPECT_LE(r->ornamentCount(), UI::GVector::kMaxSize);
    // Drops the children while the program and the canvas still exist.
    r->clear(0);
}

}  // namespace
