// test-labels: gl
// Labels, buttons and progress bars drawn on the headless GL context: the
// font switch of one draw, re-measuring, flying text's delay and its modes,
// the text found inside the content area and the bar's fill by pixel probes.
#include "tests/ui/ui_fixture.h"

#include "cpci/graphic/graphic.h"
#include "lib/string.h"
#include "tests/support/canvas_fixture.h"
#include "ui/glabel.h"
#include "ui/gprogressbar.h"
#include "ui/gutility.h"

namespace {

struct GlSide : kavro_test::CanvasGlTest {
    void TestBody() override {}
    void up() { SetUp(); }
    void down() { TearDown(); }
    kavro_test::RgbaImage shot() { return frame(); }
    CGLGraphics* canvasNR() { return canvas; }
};

class LabelTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        gl_.up();
        graphic_ = reinterpret_cast<_graphic*>(gl_.canvasNR()->asObject());
        UI::GGui::instance->setGraphicContext(graphic_);
        p_ = loadUi("");
    }
    void TearDown() override {
        for (_wstring* s : strings_)
            object_free(reinterpret_cast<_object*>(s));
        UI::GGui::instance->setGraphicContext(nullptr);
        gl_.down();
        UiTest::TearDown();
    }
    _wstring* str(const char* s) {
        strings_.push_back(string_create4(s));
        return strings_.back();
    }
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
        return uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, reinterpret_cast<_object*>(r)));
    }
    GlSide gl_;
    _graphic* graphic_ = nullptr;
    _GTL* p_ = nullptr;
    std::vector<_wstring*> strings_;
};

TEST_F(LabelTest, ConstructionAndShortArrays) {
    EXPECT_EQ(label("a", 0, 0, 10, 10, UI::kLabelDataLength - 1), nullptr);
    UI::GLabel* l = label("a", 0, 0, 10, 10);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getType(), UI::GWidget::kLabel);
    EXPECT_EQ(l->vm(UI::kLdHAlign), 1);
    EXPECT_EQ(l->vm(UI::kLdVAlign), 2);
    EXPECT_EQ(l->vm(UI::kWdFocusable), 0);
    EXPECT_EQ(l->getFontSize(), -1);
    EXPECT_EQ(l->getFontName(), nullptr);
    EXPECT_EQ(UI::GLabel::createButton(p_, array(UI::kButtonDataLength - 1), nullptr, nullptr), nullptr);
}

TEST_F(LabelTest, AutoSizeMeasuresOnlyWhenAsked) {
    UI::GLabel* l = label(nullptr, 0, 0, 7, 9);
    l->setBorderSize(1, 2, 3, 4);
    l->setText(str("hello"));
    EXPECT_EQ(l->getWidth(), 7);
    l->setVm(UI::kLdAutoSize, 1);
    _wstring* t = str("hello world");
    l->setText(t);
    EXPECT_EQ(l->getWidth(), UI::GUtility::getStringWidth(t) + 4);
    EXPECT_EQ(l->getHeight(), UI::GUtility::getFontHeight() + 6);
    l->setText(nullptr);
    EXPECT_EQ(l->getWidth(), 4);
    EXPECT_EQ(l->getHeight(), 6);
}

TEST_F(LabelTest, FontSizeIsTheLabelsForItsOwnDrawOnly) {
    int before = graphic_get_font_height(graphic_);
    UI::GLabel* l = label("text", 0, 0, 40, 20);
    l->draw(graphic_);
    EXPECT_EQ(l->getFontSize(), before);  // taken from the canvas on the first draw
    _wstring* name = l->getFontName();
    _wstring* canvasName = graphic_get_font_name();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(string_equals(name, canvasName));
    object_free(reinterpret_cast<_object*>(name));
    object_free(reinterpret_cast<_object*>(canvasName));
    l->setFontSize(before + 6);
    l->draw(graphic_);
    EXPECT_EQ(graphic_get_font_height(graphic_), before);
}

TEST_F(LabelTest, FlyingTextWithDelayThreeMovesEveryFourthDraw) {
    UI::GLabel* l = label("ab", 0, 0, 40, 20);
    l->setVm(UI::kLdFly, 1);
    // mode 2, delay 3, step 2, box (0, 0, 30, 20), gap 5
    l->setVm(UI::kLdFlyRecord, record({UI::kFlyRight, 3, 2, 0, 0, 30, 20, 5}));
    int tw = UI::GUtility::getStringWidth(l->textNR());
    std::vector<int> positions;
    for (int i = 0; i < 9; ++i) {
        l->draw(graphic_);
        positions.push_back(l->flyPosition());
    }
    int first = (2 % (tw + 30)) + 5 + tw;
    // Three draws reuse the offset, the fourth moves.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(positions[i], 0) << i;
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(positions[i], first) << i;
    EXPECT_EQ(positions[7], (first + 2) % (tw + 30));
    EXPECT_EQ(l->flyOffset(), positions[8] - 30);
}

TEST_F(LabelTest, BouncingAndBadRecords) {
    struct Case {
        int mode, boxW, boxH;
    } cases[] = {{UI::kFlyBounceX, 4, 20}, {UI::kFlyBounceY, 40, 2}};
    for (const Case& c : cases) {
        UI::GLabel* l = label("wide text", 0, 0, 40, 20);
        l->setVm(UI::kLdFly, 1);
        l->setVm(UI::kLdFlyRecord, record({c.mode, 0, 3, 0, 0, c.boxW, c.boxH, 0}));
        int extent = c.mode == UI::kFlyBounceX ? UI::GUtility::getStringWidth(l->textNR()) : UI::GUtility::getFontHeight();
        int room = (c.mode == UI::kFlyBounceX ? c.boxW : c.boxH) - extent;
        ASSERT_LT(room, 0);
        int lowest = 0;
        for (int i = 0; i < 40; ++i) {
            l->draw(graphic_);
            EXPECT_LE(l->flyPosition(), 0);
            EXPECT_GE(l->flyPosition(), room);
            lowest = std::min(lowest, static_cast<int>(l->flyPosition()));
        }
        EXPECT_EQ(lowest, room);
    }
    // A wrap length of 0, a short record and a string in place of one.
    UI::GLabel* still = label("", 0, 0, 40, 20);
    still->setText(nullptr);
    still->setVm(UI::kLdFly, 1);
    still->setVm(UI::kLdFlyRecord, record({UI::kFlyDown, 0, 3, 0, 0, 10, 10, 0}));
    still->draw(graphic_);
    UI::GLabel* zero = label("x", 0, 0, 40, 20);
    zero->setVm(UI::kLdFly, 1);
    int fh = UI::GUtility::getFontHeight();
    zero->setVm(UI::kLdFlyRecord, record({UI::kFlyDown, 0, 3, 0, 0, 10, -fh, 0}));
    zero->draw(graphic_);
    EXPECT_EQ(zero->flyPosition(), 0);
    UI::GLabel* shorter = label("x", 0, 0, 40, 20);
    shorter->setVm(UI::kLdFly, 1);
    shorter->setVm(UI::kLdFlyRecord, record({UI::kFlyDown, 0, 3}));
    shorter->draw(graphic_);
    EXPECT_EQ(shorter->flyPosition(), 0);
    _wstring* s = str("not a record");
    shorter->setVm(UI::kLdFlyRecord, uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, reinterpret_cast<_object*>(s))));
    shorter->draw(graphic_);
    EXPECT_EQ(shorter->flyPosition(), 0);
}

TEST_F(LabelTest, TextIsDrawnInsideTheContentArea) {
    UI::GLabel* l = label("MMMM", 8, 8, 40, 24);
    l->setVm(UI::kLdTextColor, static_cast<int>(0xFFFFFFFF));
    l->setVm(UI::kLdHAlign, 0);
    l->setVm(UI::kLdVAlign, 0);
    graphic_set_clip(graphic_, 0, 0, 64, 64);
    l->draw(graphic_);
    kavro_test::RgbaImage img = gl_.shot();
    int lit = 0, outside = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            bool on = (img.at(x, y) & 0xFF) > 128;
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
        if (c.fill > 0) {
            EXPECT_EQ(img.at(4, 8), fill) << c.max;
            EXPECT_EQ(img.at(4 + c.fill - 1, 8), fill) << c.max;
        }
        if (c.fill < 40) {
            EXPECT_EQ(img.at(4 + c.fill, 8), white) << c.max;
        }
        EXPECT_EQ(img.at(43, 13), c.fill == 40 ? fill : white);
        EXPECT_NE(img.at(44, 8), white);
        EXPECT_NE(img.at(4, 14), white);
    }
    EXPECT_EQ(UI::GProgressBar::create(p_, array(UI::kProgressBarDataLength - 1), nullptr, nullptr, nullptr, 0, 0,
                                       1, 0, 16, 0),
              nullptr);
}

}  // namespace
