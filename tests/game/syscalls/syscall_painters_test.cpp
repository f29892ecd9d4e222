// The painter calls: each installs the widget's composite on first use and
// sets its own slot's painter; refusals for widgets that are not found, for
// a quest's VM and for handles of the wrong kind.
#include <gtest/gtest.h>

#include "game/widgets/skinpainter.h"
#include "game/syscalls/syscall_outmap.h"
#include "game/syscalls/syscallex.h"
#include "image/imageset.h"
#include "lib/string.h"
#include "tests/image/imageset_fixture.h"
#include "tests/ui/ui_fixture.h"

namespace {

using UI::GMorvanthBackpaint;

// The fixture sets up one loaded program with a registered widget and one image set, and reaches
// the calls the way a program would, through integer handles and a block of argument words. The
// tests issue calls on the widget, then read the painter back from it and compare the stored
// fields. Objects behind handles are collected in one list and released at the end, so a test
// never frees what it has passed to handle().
class PainterCallTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        p_ = loadUi("");
        set_ = imageset_test::grid_from(imageset_test::png_of(8, 8, [](int x, int) { return 0xFF000000u | x; }), 1, 2);
        setHandle_ = handle(reinterpret_cast<_object*>(set_));
        // The array gets an extra reference here because handle() keeps one that TearDown
        // releases.
        widgetHandle_ = handle(object_addref(reinterpret_cast<_object*>(array(UI::kWidgetDataLength))));
        // The widget is built on the same array that the handle leads to, which ties widgetHandle_
        // to widget_.
        widget_ = UI::GWidget::create(p_, reinterpret_cast<_intarr*>(uivm_followPointer(p_->vm, widgetHandle_)),
                                      nullptr);
        // Without registration the calls would find no widget for the handle and leave it without
        // a painter, as NothingWithoutTheWidget shows with an unregistered array.
        UI::GGui::registerWidget(p_, widget_);
        owned_.push_back(widget_);
    }
    void TearDown() override {
        for (_object* o : objects_)
            object_free(o);
        UiTest::TearDown();
    }
    // Takes over the caller's reference, so an object that someone else also releases must be
    // passed through object_addref first.
    int handle(_object* o) {
        objects_.push_back(o);
        return uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, o));
    }
    int ints(std::initializer_list<int> v) {
        _intarr* a = intarr_create(static_cast<int>(v.size()));
        int i = 0;
        for (int x : v)
            a->data[i++] = x;
        return handle(&a->head);
    }
    int call(int number, std::vector<int32_t> words, _uivm* vm = nullptr) {
        // Words a test leaves out become 0, so a short list still gives the call a full block of
        // 16 to read.
        words.resize(16, 0);
        return syscall_ex(vm ? vm : p_->vm, number, words.data());
    }
    // Returns a borrowed pointer: the reference from the getter is dropped at once, and the
    // widget's own hold keeps the painter alive. The result is null when the widget has no painter
    // or one of another class.
    GMorvanthBackpaint* composite() {
        UI::GBackgroundPainter* p = widget_->getBackgroundPainter();
        UI::GObject::free(p);
        return dynamic_cast<GMorvanthBackpaint*>(p);
    }

    _GTL* p_ = nullptr;
    _imageset* set_ = nullptr;
    int setHandle_ = 0, widgetHandle_ = 0;
    UI::GWidget* widget_ = nullptr;
    std::vector<_object*> objects_;
};

TEST_F(PainterCallTest, EachCallFillsItsSlot) {
    const int w = 0;  // replaced by the widget's handle
    const int text = handle(reinterpret_cast<_object*>(string_create4("t")));
    const int colours = ints({1, 2});
    struct Case {
        int number;
        std::vector<int32_t> words;
        int slot;
    };
    // The order matters, because later rows build on slots filled by earlier ones and the checks
    // after the loop read the final state. The sixteen calls share nine slots.
    const Case cases[] = {
        {SC_PAINTER_SET_TAB_WINDOW,
         {w, setHandle_, 1, 2, colours, text, 3, 4, 5, 6, 1},
         GMorvanthBackpaint::kTabWindow},
        {SC_PAINTER_SET_QUALITY_PICTURE, {w, 1, setHandle_, 1, 0, 2, 3}, GMorvanthBackpaint::kBackPic},
        {SC_PAINTER_SET_TAB_SELECTED, {w, 0x101}, GMorvanthBackpaint::kTabWindow},
        {SC_PAINTER_SET_CLIP_PICTURE, {w, setHandle_, 0, 1, 1}, GMorvanthBackpaint::kClipPic},
        {SC_PAINTER_SET_CORNERS, {w, setHandle_, 0, 3, 1, 1}, GMorvanthBackpaint::kCorner},
        {SC_PAINTER_SET_PICTURE_BORDER, {w, setHandle_, 0, 1, 2, 3, 4, 5, 0x3C}, GMorvanthBackpaint::kBorder},
        {SC_PAINTER_SET_LINE_BORDER, {w, colours, colours, 1, 2, 30, 40, 1}, GMorvanthBackpaint::kBorder},
        {SC_PAINTER_SET_BORDER_SPARE_FLAG, {w, 1}, GMorvanthBackpaint::kBorder},
        {SC_PAINTER_SET_PICTURE, {w, setHandle_, 1, 0, 2, 3}, GMorvanthBackpaint::kBackPic},
        {SC_PAINTER_SET_TWINKLE, {w, 1, colours, colours, 3}, GMorvanthBackpaint::kTwinkle},
        {SC_PAINTER_SET_BACK_COLOUR, {w, 1, 0, 5, 6, 1, 1}, GMorvanthBackpaint::kBackColor},
        {SC_PAINTER_SET_MODE_COLOUR, {w, 1, 7}, GMorvanthBackpaint::kBackColor},
        {SC_PAINTER_SET_TEXT, {w, text, 1, 2, 0, 3, 4, 5, 0}, GMorvanthBackpaint::kDrawText},
        {SC_PAINTER_SET_IMAGE_NUMBER, {w, setHandle_, 0, 42, 1, 2}, GMorvanthBackpaint::kImageNumber},
        {SC_PAINTER_SET_BORDER_LINES, {w, 1, colours, colours, colours}, GMorvanthBackpaint::kBorder},
        {SC_PAINTER_SET_PICTURE_SIZE, {w, 30, 20, 1}, GMorvanthBackpaint::kBackPic},
    };
    int filled = 0;
    bool seen[GMorvanthBackpaint::kSlotCount] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::vector<int32_t> words = c.words;
        words[0] = widgetHandle_;
        EXPECT_EQ(call(c.number, words), 0);
        GMorvanthBackpaint* p = composite();
        ASSERT_NE(p, nullptr);
        // Only the first call for a slot raises the expected count. A second call, such as the
        // line border after the picture border, must leave the count as it was.
        if (!seen[c.slot]) {
            seen[c.slot] = true;
            ++filled;
        }
        EXPECT_NE(p->slotNR(c.slot), nullptr);
        EXPECT_EQ(p->filledSlots(), filled);
    }
    GMorvanthBackpaint* p = composite();
    // The call passed 0x101, whose low byte is 1.
    EXPECT_EQ(p->tabWindow()->shownSelected, 1) << "only the low byte";
    EXPECT_EQ(p->tabWindow()->outlined, 1);
    EXPECT_EQ(p->tabWindow()->imageSet, set_);
    // The flag was set before the border lines call, so this also shows that the later call leaves
    // it alone.
    EXPECT_EQ(p->border()->spareFlag, 1);
    EXPECT_EQ(p->backPic()->width, 30);
    EXPECT_EQ(p->backPic()->sizeFlag, 1);
    // The quality set outlives the plain picture and size calls that came later on the same slot.
    EXPECT_EQ(p->backPic()->qualitySet, set_);
    EXPECT_EQ(p->backColor()->mode, 1);
    EXPECT_EQ(p->backColor()->modeColour, 7);
    EXPECT_EQ(p->imageNumber()->number, 42);
    EXPECT_EQ(p->drawText()->drawFlag, 1);
}

TEST_F(PainterCallTest, SettingsAsTheCallsPassThem) {
    // The picture's four ints are cut to 16 bits.
    call(SC_PAINTER_SET_PICTURE, {widgetHandle_, setHandle_, 70000, 65537, -70000, 3});
    GMorvanthBackpaint* p = composite();
    // 70000 - 65536 = 4464, 65537 - 65536 = 1, and -70000 + 65536 = -4464.
    EXPECT_EQ(p->backPic()->frame, 4464);
    EXPECT_EQ(p->backPic()->transform, 1);
    EXPECT_EQ(p->backPic()->xOffset, -4464);
    // The quality flag 0 stores only the flag.
    call(SC_PAINTER_SET_QUALITY_PICTURE, {widgetHandle_, 1, setHandle_, 1, 9, 2, 3});
    call(SC_PAINTER_SET_QUALITY_PICTURE, {widgetHandle_, 0, 0, 5, 5, 5, 5});
    EXPECT_EQ(p->backPic()->qualityOn, 0);
    // The second call passed no set and 5 for each number, yet the values of the first call
    // remain.
    EXPECT_EQ(p->backPic()->qualitySet, set_);
    EXPECT_EQ(p->backPic()->qualityFrame, 1);
    EXPECT_EQ(p->backPic()->qualityYOffset, 3);
    // The size flag is true only for 1.
    call(SC_PAINTER_SET_PICTURE_SIZE, {widgetHandle_, 1, 1, 2});
    EXPECT_EQ(p->backPic()->sizeFlag, 0);
    // A string where an image set belongs counts as none.
    const int text = handle(reinterpret_cast<_object*>(string_create4("t")));
    call(SC_PAINTER_SET_CORNERS, {widgetHandle_, text, 0, 3, 1, 1});
    EXPECT_EQ(p->corner()->imageSet, nullptr);
    // The rest of the call still takes effect when the image set is refused.
    EXPECT_EQ(p->corner()->mode, 3);
    // A tab window keeps its set and title when given none.
    call(SC_PAINTER_SET_TAB_WINDOW, {widgetHandle_, setHandle_, 1, 2, 0, text, 3, 4, 5, 6, 0});
    call(SC_PAINTER_SET_TAB_WINDOW, {widgetHandle_, 0, 7, 8, 0, 0, 3, 4, 5, 6, 0});
    EXPECT_EQ(p->tabWindow()->imageSet, set_);
    ASSERT_NE(p->tabWindow()->title, nullptr);
    // The frame number is replaced even though the set and title are kept.
    EXPECT_EQ(p->tabWindow()->tabFrame, 7);
}

TEST_F(PainterCallTest, NothingWithoutTheWidget) {
    // Not a widget of the program, a null handle, and a quest's VM.
    const int other = handle(object_addref(reinterpret_cast<_object*>(array(UI::kWidgetDataLength))));
    // The inner loop relies on the painter calls having consecutive numbers, from the tab window
    // to the picture size.
    for (int h : {other, 0})
        for (int number = SC_PAINTER_SET_TAB_WINDOW; number <= SC_PAINTER_SET_PICTURE_SIZE; ++number)
            EXPECT_EQ(call(number, {h, setHandle_, 1, 1, 1, 1, 1, 1, 1, 1, 1}), 0);
    auto* quest = object_create(TAG_QUEST, 64);
    auto* vm = reinterpret_cast<_uivm*>(object_create(TAG_UIVM, sizeof(_uivm)));
    vm->owner = quest;
    // The handle is the registered widget's, so what differs from a working call is the VM, marked
    // here as a quest's.
    vm->questVm = 2;
    EXPECT_EQ(call(SC_PAINTER_SET_BACK_COLOUR, {widgetHandle_, 1, 0, 5, 6, 1, 1}, vm), 0);
    object_free(reinterpret_cast<_object*>(vm));
    object_free(quest);
    // The calls return 0 on success too, so the missing painter is the real proof that none of
    // them touched the widget.
    EXPECT_EQ(widget_->getBackgroundPainter(), nullptr);
}

}  // namespace
