// The toolkit's system calls called as the VM core calls them: widget
// handles resolved through the calling UI program, factories, digit counts,
// the touched widget, and calls from VMs that no UI program owns.
#include <gtest/gtest.h>

#include <vector>

#include "syscalls/syscall_ui.h"
#include "tests/ui/fake_text_box.h"
#include "tests/ui/ui_fixture.h"
#include "ui/gadvgridlayout.h"
#include "ui/gborderlayout.h"
#include "ui/gcheckbox.h"
#include "ui/gevent.h"
#include "ui/gicon.h"
#include "ui/glabel.h"
#include "ui/glayout.h"
#include "ui/gtextarea.h"
#include "ui/gtextfield.h"
#include "image/imageset.h"
#include "lib/string.h"
#include "tools/pngfixture.h"
#include "ui/ggui.h"

namespace {

// Gives the tests a UI program whose system calls go straight to gui_syscall, with helpers that
// make data arrays, resolve handles and count registered widgets. Tests usually make an array with
// data(), hand its handle to a factory through call(), and then read the widget's state back
// through array_of().
class GuiSyscallTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The first call installs an empty set just to obtain the value it returns. The second is
        // therefore needed to install that value again, with only the gui entry replaced.
        UivmSyscallLibraries l = uivm_set_syscall_libraries({});
        l.gui = gui_syscall;
        uivm_set_syscall_libraries(l);
    }

    // The arguments are padded with zeros to 16, so a test may leave out trailing ones and the
    // call reads them as 0 instead of running past the vector. More than 16 would be cut off.
    int call(_GTL* p, int number, std::vector<int32_t> args = {}) {
        args.resize(16, 0);
        return gui_syscall(p->vm, number, args.data());
    }
    // A permanent handle of a fresh int array of n elements.
    int data(_GTL* p, int n) { return uivm_realize(p->vm, uivm_makeTempObject(p->vm, reinterpret_cast<_object*>(array(n)))); }
    // The cast does not check the kind of object, so the handle must name an int array. A handle
    // that no longer resolves gives null, which is why tests assert on the result before reading
    // it.
    _intarr* array_of(_GTL* p, int handle) { return reinterpret_cast<_intarr*>(uivm_followPointer(p->vm, handle)); }
    // Counts the registered widgets, with a missing table counting as 0. Tests take it before and
    // after a call to see whether something was registered or removed.
    int widgets(_GTL* p) { return p->widgetIds ? p->widgetIds->count() : 0; }
};

// Every widget- or object-taking number of the block.
const int kWidgetCalls[] = {
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x200B,
    0x200C, 0x200D, 0x200E, 0x2010, 0x2011, 0x2012, 0x2013, 0x2014, 0x2015, 0x2016, 0x2017, 0x2018,
    0x2019, 0x201A, 0x201B, 0x201C, 0x201D, 0x201E, 0x201F, 0x2020, 0x2021, 0x2022, 0x2023, 0x2024,
    0x2025, 0x2031, 0x2032, 0x2033, 0x2035, 0x2036, 0x2037, 0x2038, 0x2041, 0x2042, 0x2043, 0x2051,
    0x2061, 0x2062, 0x2081, 0x2091, 0x2092, 0x20A1, 0x20A2, 0x20A3, 0x20A4, 0x20A5, 0x20B1, 0x20B2,
    0x20B3, 0x20B8, 0x20B9, 0x20BA, 0x20BB, 0x20BC, 0x2111, 0x2121, 0x2131, 0x2132, 0x2133, 0x2134,
    0x21A3, 0x21A4, 0x21A5, 0x21A6, 0x21A7, 0x21A9,
};
// The rest of the 84: no handle argument.
const int kPlainCalls[] = {0x200F, 0x2186, 0x2187, 0x2188, 0x21A2, 0x21A8};

TEST_F(GuiSyscallTest, BadHandlesAnswerZeroForEveryWidgetCall) {
    // The two tables hold 78 and 6 numbers. The sum catches an entry that was dropped from or
    // added to either table by accident.
    EXPECT_EQ(std::size(kWidgetCalls) + std::size(kPlainCalls), 84u);
    _GTL* p = loadUi("");
    ASSERT_NE(p, nullptr);
    // Foreign: a widget of another UI program. Stale: a freed handle.
    store("other", program_text("other", {{0, "RETURN"}}, "", 8));
    ASSERT_GT(load("other", 1), 0);
    _GTL* other = program("other");
    // Only the reference obtained from program() is given back; the loaded program stays in use
    // below, where it gets a widget of its own.
    object_free(reinterpret_cast<_object*>(other));
    UI::GContainer* theirs = container(other, 0, 0, 50, 50);
    // This handle does resolve in the calling VM, but to the data of a widget owned by the other
    // program. It tests the ownership check, not the handle lookup.
    int foreign = handle_of(p, theirs);
    int stale = data(p, UI::kWidgetDataLength);
    uivm_freeAddr(p->vm, stale);
    // Makes sure the freed handle is really dead; otherwise the stale round would test an ordinary
    // int array.
    ASSERT_EQ(uivm_followPointer(p->vm, stale), nullptr);
    _intarr* d = theirs->dataNR();
    // A copy of the foreign widget's data, compared at the end, catches a call that answers 0 but
    // has still written through the handle.
    std::vector<int> before(d->data, d->data + d->length);

    for (int handle : {0, stale, foreign}) {
        for (int n : kWidgetCalls) {
            // The handle-array releases take any int array, foreign or not.
            if (handle == foreign && (n == kScUiFreeHandles || n == kScUiFreeLayoutHandles))
                continue;
            int count = widgets(p);
            // The touched-widget call answers -1 where it finds nothing, so it is the one number
            // here whose failure value is not 0.
            int expected = n == kScUiGetTouchedWidget ? -1 : 0;
            // The bad handle is passed in both of the first two places, so calls that take two
            // widgets see it twice. The ones fill the remaining arguments with plausible values.
            EXPECT_EQ(call(p, n, {handle, handle, 1, 1, 1, 1, 1, 1, 1, 1}), expected)
                << std::hex << n << " handle " << handle;
            // The count must not move: a factory refused for its handle may not leave a registered
            // widget behind.
            EXPECT_EQ(widgets(p), count) << std::hex << n;
        }
    }
    EXPECT_EQ(theirs->getChildrenCount(), 0);
    EXPECT_EQ(std::vector<int>(d->data, d->data + d->length), before);
}

TEST_F(GuiSyscallTest, OnlyAUiProgramsVmIsServed) {
    store("logic", program_text("logic", {{0, "RETURN"}}, "", 8));
    ASSERT_GT(load("logic", 0), 0);
    _GTL* logic = program("logic");
    object_free(reinterpret_cast<_object*>(logic));
    int d = data(logic, UI::kWidgetDataLength);
    EXPECT_EQ(call(logic, kScUiMakeWidget, {d}), 0);
    // The array has the right length for a widget, so only the VM can be the reason for refusal.
    // The client id still being 0 shows that the factory did not write one.
    EXPECT_EQ(array_of(logic, d)->data[UI::kWdClientId], 0);
    // A UI program would get 3 for this argument. The 0 shows that even calls without a handle
    // depend on who is calling.
    EXPECT_EQ(call(logic, kScUiDigitCount, {100}), 0);
    EXPECT_EQ(call(logic, kScUiGetTouchPos), 0);
    EXPECT_EQ(call(logic, kScUiGetTouchedWidget, {d, 1, 1}), -1);
    // With both the VM and the arguments null, the call must answer before it reads either of
    // them.
    EXPECT_EQ(gui_syscall(nullptr, kScUiDigitCount, nullptr), 0);
}

TEST_F(GuiSyscallTest, FactoriesReturnTheirArgumentAndRegister) {
    _GTL* p = loadUi("");
    // Each row names a factory, the shortest data array it accepts, and the type expected in the
    // array afterwards. The length is also used one element short below, so it has to be the exact
    // minimum.
    struct Case {
        int number;
        int length;
        int type;
    } cases[] = {
        {kScUiMakeWidget, UI::kWidgetDataLength, UI::GWidget::kPlain},
        {kScUiMakeContainer, UI::kWidgetDataLength, UI::GWidget::kContainer},
        {kScUiMakeCanvasUnit, UI::kCanvasUnitDataLength, UI::GWidget::kCanvasUnit},
        {kScUiMakeIcon, UI::kIconDataLength, UI::GWidget::kIcon},
        {kScUiMakeCheckBox, UI::kCheckBoxDataLength, UI::GWidget::kCheckBox},
        {kScUiMakeRadioButton, UI::kCheckBoxDataLength, UI::GWidget::kRadioButton},
        {kScUiMakeTextArea, UI::kTextAreaDataLength, UI::GWidget::kPlain},
    };
    for (const Case& c : cases) {
        int d = data(p, c.length);
        int before = widgets(p);
        // A factory answers the same handle it was given, and the second argument 0 means that no
        // name is passed.
        EXPECT_EQ(call(p, c.number, {d, 0}), d) << std::hex << c.number;
        EXPECT_EQ(widgets(p), before + 1);
        _intarr* a = array_of(p, d);
        EXPECT_NE(a->data[UI::kWdClientId], 0);
        EXPECT_EQ(a->data[UI::kWdType], c.type);
        // The lookup hands out a reference, which is released below once the type and the id have
        // been compared with the array.
        UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(p, d);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getType(), c.type);
        EXPECT_EQ(w->getId(), a->data[UI::kWdClientId]);
        UI::GObject::free(w);

        // A string in place of the data array, a short array, a number as
        // the name: nothing is made.
        _wstring* s = string_create4("x");
        // The permanent handle keeps the string alive after the test drops its own reference in
        // the next step.
        int text = uivm_realize(p->vm, uivm_makeTempObject(p->vm, reinterpret_cast<_object*>(s)));
        object_free(reinterpret_cast<_object*>(s));
        int shorter = data(p, c.length - 1);
        before = widgets(p);
        EXPECT_EQ(call(p, c.number, {text, 0}), 0);
        EXPECT_EQ(call(p, c.number, {shorter, 0}), 0);
        // The data array is fresh and long enough here, so the int array passed as the name is the
        // only thing wrong.
        EXPECT_EQ(call(p, c.number, {data(p, c.length), d}), 0);
        EXPECT_EQ(widgets(p), before);
    }
}

TEST_F(GuiSyscallTest, DigitCounts) {
    _GTL* p = loadUi("");
    struct Case {
        // The two counts differ only for the negative row: -5 gives 1 in the plain count and 0 in
        // the signed one. Zero counts as one digit in both, and the largest int gives 10.
        int n, plain, signedCount;
    } cases[] = {{0, 1, 1}, {9, 1, 1}, {10, 2, 2}, {-5, 1, 0}, {100, 3, 3}, {99999, 5, 5}, {2147483647, 10, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(p, kScUiDigitCount, {c.n}), c.plain) << c.n;
        EXPECT_EQ(call(p, kScUiDigitCountSigned, {c.n}), c.signedCount) << c.n;
    }
}

TEST_F(GuiSyscallTest, TreeCallsThroughHandles) {
    _GTL* p = loadUi("");
    int cd = data(p, UI::kWidgetDataLength);
    int wd = data(p, UI::kWidgetDataLength);
    int vd = data(p, UI::kWidgetDataLength);
    ASSERT_EQ(call(p, kScUiMakeContainer, {cd}), cd);
    ASSERT_EQ(call(p, kScUiMakeWidget, {wd}), wd);
    ASSERT_EQ(call(p, kScUiMakeWidget, {vd}), vd);
    // The child's position is relative to its container: 5 inside 10 and 5 inside 20 give the
    // absolute position (15, 25) expected below.
    call(p, kScUiSetBound, {cd, 10, 20, 100, 50});
    call(p, kScUiSetBound, {wd, 5, 5, 10, 10});
    call(p, kScUiAdd, {cd, wd, 0});
    call(p, kScUiAdd, {wd, vd, 0});  // a plain widget takes no children
    // Handles are resolved before they are compared, since the call may answer a different handle
    // for the same data array.
    EXPECT_EQ(array_of(p, call(p, kScUiGetChildAt, {cd, 0})), array_of(p, wd));
    EXPECT_EQ(call(p, kScUiGetChildAt, {cd, 1}), 0);
    EXPECT_EQ(call(p, kScUiGetChildAt, {cd, -1}), 0);
    EXPECT_EQ(array_of(p, call(p, kScUiGetParent, {wd})), array_of(p, cd));
    EXPECT_EQ(call(p, kScUiGetParent, {cd}), 0);
    EXPECT_EQ(call(p, kScUiIsInContainer, {cd, wd}), 1);
    // The plain widget refused this one as a child, so it must not be found under the container
    // either.
    EXPECT_EQ(call(p, kScUiIsInContainer, {cd, vd}), 0);

    _intarr* abs = array_of(p, call(p, kScUiGetAbsPos, {wd}));
    ASSERT_NE(abs, nullptr);
    ASSERT_EQ(abs->length, 2);
    EXPECT_EQ(abs->data[0], 15);
    EXPECT_EQ(abs->data[1], 25);

    // Children come back as permanent handles that the script frees.
    int kids = call(p, kScUiGetChildren, {cd});
    // The array is resolved once and kept as a pointer, because its contents are read again after
    // the handles in it have been freed.
    _intarr* k = array_of(p, kids);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->length, 1);
    int child = k->data[0];
    EXPECT_EQ(array_of(p, child), array_of(p, wd));
    call(p, kScUiFreeHandles, {kids});
    // Freeing releases the handle stored in the element and also sets the element to 0, so the
    // script cannot use the old number by mistake.
    EXPECT_EQ(k->data[0], 0);
    EXPECT_EQ(uivm_followPointer(p->vm, child), nullptr);

    // Touched widget: the child, the container's own handle over no child,
    // -1 outside.
    EXPECT_EQ(array_of(p, call(p, kScUiGetTouchedWidget, {cd, 16, 26})), array_of(p, wd));
    EXPECT_EQ(array_of(p, call(p, kScUiGetTouchedWidget, {cd, 90, 60})), array_of(p, cd));
    EXPECT_EQ(call(p, kScUiGetTouchedWidget, {cd, 200, 60}), -1);
    // The point lies over this widget, but the search starts from a container, and a plain widget
    // as the starting point finds nothing.
    EXPECT_EQ(call(p, kScUiGetTouchedWidget, {wd, 16, 26}), -1);

    // Visibility: any non-zero flag shows, 256 included.
    call(p, kScUiSetVisible, {wd, 0});
    EXPECT_EQ(array_of(p, wd)->data[UI::kWdVisible], 0);
    call(p, kScUiSetVisible, {wd, 256});
    EXPECT_EQ(array_of(p, wd)->data[UI::kWdVisible], 1);

    call(p, kScUiRemove, {cd, wd});
    EXPECT_EQ(call(p, kScUiGetChildAt, {cd, 0}), 0);

    // Destroy unregisters: the handle no longer names a widget.
    int before = widgets(p);
    call(p, kScUiDestroy, {vd});
    EXPECT_EQ(widgets(p), before - 1);
    // The data array is not freed with the widget, so these calls are given a handle whose widget
    // is gone, and they must answer 0.
    EXPECT_EQ(call(p, kScUiIsFocused, {vd}), 0);
    EXPECT_EQ(call(p, kScUiGetAbsPos, {vd}), 0);
}

TEST_F(GuiSyscallTest, CloneRegistersACopy) {
    _GTL* p = loadUi("");
    int wd = data(p, UI::kWidgetDataLength);
    ASSERT_EQ(call(p, kScUiMakeWidget, {wd}), wd);
    call(p, kScUiSetBound, {wd, 1, 2, 3, 4});
    int before = widgets(p);
    int clone = call(p, kScUiClone, {wd, 0});
    ASSERT_NE(clone, 0);
    EXPECT_EQ(widgets(p), before + 1);
    _intarr* c = array_of(p, clone);
    ASSERT_NE(c, nullptr);
    // The copy needs a data array of its own; with a shared one, a later change to either widget
    // would show in both.
    EXPECT_NE(c, array_of(p, wd));
    EXPECT_EQ(c->data[UI::kWdWidth], 3);
    // The width is copied but the client id is not: the clone is registered separately and needs
    // its own id.
    EXPECT_NE(c->data[UI::kWdClientId], array_of(p, wd)->data[UI::kWdClientId]);
}

TEST_F(GuiSyscallTest, PullEventAndTouchPoints) {
    _GTL* p = loadUi("");
    EXPECT_EQ(call(p, kScUiPullEvent), 0);
    // The current and the last position get different numbers, so an answer taken from the wrong
    // one would be noticed.
    UI::GGui::getInstance()->setCurrentTouchPos(7, 8);
    UI::GGui::getInstance()->setLastTouchPos(3, 4);
    _intarr* now = array_of(p, call(p, kScUiGetTouchPos));
    _intarr* last = array_of(p, call(p, kScUiGetLastTouchPos));
    ASSERT_TRUE(now && last);
    EXPECT_EQ(now->data[0], 7);
    EXPECT_EQ(now->data[1], 8);
    EXPECT_EQ(last->data[0], 3);
    EXPECT_EQ(last->data[1], 4);

    UI::GWidget* w = widget(p, 0, 0, 10, 10);
    auto* touch = new UI::GTouchEvent(UI::kEventTouchPressed, w, 2, 3);
    GTL_guiPushEvent(p, touch);
    // The test releases its reference straight after the push, so the queue has to hold the event
    // by itself until it is pulled.
    UI::GObject::free(touch);
    _intarr* e = array_of(p, call(p, kScUiPullEvent));
    ASSERT_NE(e, nullptr);
    // A touch event arrives as four ints: the type, a handle of the widget's data, x and y.
    ASSERT_EQ(e->length, 4);
    EXPECT_EQ(e->data[0], UI::kEventTouchPressed);
    EXPECT_EQ(array_of(p, e->data[1]), w->dataNR());
    EXPECT_EQ(e->data[2], 2);
    EXPECT_EQ(e->data[3], 3);
    // Pulling takes the event off the queue, so a second pull finds it empty and answers 0 again.
    EXPECT_EQ(call(p, kScUiPullEvent), 0);
}

TEST_F(GuiSyscallTest, CoverClipTakesTheLowByte) {
    _GTL* p = loadUi("");
    // The flag is global, so its value is saved here and put back at the end for the tests that
    // follow.
    uint8_t old = UI::enableCover;
    // Only the low byte counts: 0x101 gives 1, while 0x100 gives 0 although the whole number is
    // not zero. Visibility follows a different rule, where 256 still means shown.
    call(p, kScUiSetCoverClip, {0x101});
    EXPECT_EQ(UI::enableCover, 1);
    call(p, kScUiSetCoverClip, {0x100});
    EXPECT_EQ(UI::enableCover, 0);
    UI::enableCover = old;
}

}  // namespace

namespace {

TEST_F(GuiSyscallTest, LabelAndButtonCalls) {
    _GTL* p = loadUi("");
    _wstring* s = string_create4("Arial");
    int name = uivm_realize(p->vm, uivm_makeTempObject(p->vm, reinterpret_cast<_object*>(s)));
    object_free(reinterpret_cast<_object*>(s));
    int ld = data(p, UI::kLabelDataLength);
    int bd = data(p, UI::kButtonDataLength);
    // The plain widget gets an array as long as a button's, so a label call refused on it is
    // refused for its kind and not for a short array.
    int wd = data(p, UI::kButtonDataLength);
    ASSERT_EQ(call(p, kScUiMakeLabel, {ld, 0, name}), ld);
    ASSERT_EQ(call(p, kScUiMakeButton, {bd, 0, 0}), bd);
    ASSERT_EQ(call(p, kScUiMakeWidget, {wd}), wd);
    EXPECT_EQ(call(p, kScUiMakeButton, {data(p, UI::kButtonDataLength - 1), 0, 0}), 0);
    EXPECT_EQ(array_of(p, bd)->data[UI::kWdType], UI::GWidget::kButton);
    // A button is made able to take focus, and a label is not.
    EXPECT_EQ(array_of(p, bd)->data[UI::kWdFocusable], 1);
    EXPECT_EQ(array_of(p, ld)->data[UI::kWdFocusable], 0);

    // The label was made with the same string as its text, so the 0 here also shows that the text
    // is not answered as the font name.
    EXPECT_EQ(call(p, kScUiGetFontName, {ld}), 0);
    EXPECT_EQ(call(p, kScUiSetFontName, {ld, name}), 0);
    auto* font = reinterpret_cast<_wstring*>(uivm_followPointer(p->vm, call(p, kScUiGetFontName, {ld})));
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(string_equals_with_char(font, "Arial"));
    // A label without a size of its own answers -1. A widget that is not a label answers 0, as the
    // last check shows, so the two cases can be told apart.
    EXPECT_EQ(call(p, kScUiGetFontSize, {ld}), -1);
    call(p, kScUiSetFontSize, {ld, 14});
    EXPECT_EQ(call(p, kScUiGetFontSize, {ld}), 14);

    call(p, kScUiSetButtonText, {bd, name});
    auto* text = reinterpret_cast<_wstring*>(uivm_followPointer(p->vm, call(p, kScUiGetButtonText, {bd})));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(string_equals_with_char(text, "Arial"));
    EXPECT_NE(call(p, kScUiGetLabelText, {ld}), 0);
    // A number where the text goes, and label calls on a plain widget.
    call(p, kScUiSetLabelText, {ld, ld});
    EXPECT_NE(call(p, kScUiGetLabelText, {ld}), 0);
    call(p, kScUiSetLabelText, {wd, name});
    EXPECT_EQ(call(p, kScUiGetLabelText, {wd}), 0);
    EXPECT_EQ(call(p, kScUiGetFontSize, {wd}), 0);
}

}  // namespace

namespace {

// The layout of a container made through the calls, as a new reference.
UI::GLayout* layout_of(_GTL* p, int handle) {
    UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(p, handle);
    // The type is tested before the cast, so a handle without a widget, or one of a plain widget,
    // gives null instead of a bad cast.
    UI::GLayout* l = w && w->isContainer() ? static_cast<UI::GContainer*>(w)->getLayout() : nullptr;
    // Only the widget's reference is released here. The layout's goes to the caller, who has to
    // free it when it is not null.
    UI::GObject::free(w);
    return l;
}

TEST_F(GuiSyscallTest, LayoutCalls) {
    _GTL* p = loadUi("");
    int cd = data(p, UI::kWidgetDataLength);
    int wd = data(p, UI::kWidgetDataLength);
    int outsider = data(p, UI::kWidgetDataLength);
    ASSERT_EQ(call(p, kScUiMakeContainer, {cd}), cd);
    ASSERT_EQ(call(p, kScUiMakeWidget, {wd}), wd);
    ASSERT_EQ(call(p, kScUiMakeWidget, {outsider}), outsider);
    call(p, kScUiAdd, {cd, wd, 0});

    // Gaps without a layout, grid calls without a grid: nothing happens.
    call(p, kScUiSetLayoutGaps, {cd, 7, 8});
    call(p, kScUiSetGridConstraint, {cd, wd, 1, 0, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(layout_of(p, cd), nullptr);

    // An orientation of -1 asks for the defaults, and the other two arguments are then ignored:
    // the layout is vertical with alignment 1 and gap 2, not 8 and 9.
    call(p, kScUiSetLineLayout, {cd, -1, 8, 9});
    UI::GLayout* l = layout_of(p, cd);
    auto* line = dynamic_cast<UI::GLineLayout*>(l);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->getOrientation(), UI::kOrientationVertical);
    EXPECT_EQ(line->getAlignment(), 1);
    EXPECT_EQ(line->getGap(), 2);
    UI::GObject::free(l);
    call(p, kScUiSetLineLayout, {cd, UI::kOrientationHorizontal, 2, 5});
    // The container already has a line layout, so neither the grid call nor the constraint may
    // replace or change it. The gaps set after them do apply, because they suit any layout kind
    // tested here.
    call(p, kScUiSetGridLayout, {cd, 3, 3});
    call(p, kScUiSetGridConstraint, {cd, wd, 1, 0, 1, 1, 0, 0, 0, 0});
    call(p, kScUiSetLayoutGaps, {cd, 7, 8});
    l = layout_of(p, cd);
    line = dynamic_cast<UI::GLineLayout*>(l);
    ASSERT_NE(line, nullptr) << "a grid call leaves a line layout alone";
    EXPECT_EQ(line->getAlignment(), 2);
    EXPECT_EQ(l->getHGap(), 7);
    EXPECT_EQ(l->getVGap(), 8);
    UI::GObject::free(l);

    // Border gaps: arguments left, top, right, bottom; any -1 gives the defaults.
    struct Border {
        int left, top, right, bottom;
        // The expected values are in the order up, down, left, right, unlike the arguments. The
        // call with 1, 2, 3, 4 therefore gives 2, 4, 1, 3, and a single -1 turns all four gaps to
        // 0.
        int up, down, l, r;
    } borders[] = {{1, 2, 3, 4, 2, 4, 1, 3}, {1, 2, -1, 4, 0, 0, 0, 0}};
    for (const Border& b : borders) {
        // A border layout, unlike a grid, takes the place of the layout already there: the first
        // round replaces the line layout.
        call(p, kScUiSetBorderLayout, {cd, b.left, b.top, b.right, b.bottom});
        l = layout_of(p, cd);
        auto* border = dynamic_cast<UI::GBorderLayout*>(l);
        ASSERT_NE(border, nullptr);
        EXPECT_EQ(border->getUpGap(), b.up);
        EXPECT_EQ(border->getDownGap(), b.down);
        EXPECT_EQ(border->getLeftGap(), b.l);
        EXPECT_EQ(border->getRightGap(), b.r);
        UI::GObject::free(l);
    }

    // The old layout has to go first, since a grid call leaves an existing layout alone.
    call(p, kScUiClearLayout, {cd});
    // The grid with -1 rows must not stay in place; the grid read back below has the 2 columns and
    // 5 rows of the second call.
    call(p, kScUiSetGridLayout, {cd, 3, -1});
    call(p, kScUiSetGridLayout, {cd, 2, 5});
    call(p, kScUiSetGridConstraint, {cd, wd, 1, 0, 1, 1, 0, 0, 0, 0});
    // The outsider is a valid widget of the same program but was not added to this container. The
    // call after it passes no widget at all.
    call(p, kScUiSetGridConstraint, {cd, outsider, 0, 0, 1, 1, 0, 0, 0, 0});
    call(p, kScUiSetGridConstraint, {cd, 0, 0, 0, 1, 1, 0, 0, 0, 0});
    l = layout_of(p, cd);
    auto* grid = dynamic_cast<UI::GAdvGridLayout*>(l);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->getCols(), 2);
    EXPECT_EQ(grid->getRows(), 5);
    UI::GWidget* child = UI::GGui::getClientWidgetByVmAddr(p, wd);
    UI::GWidget* other = UI::GGui::getClientWidgetByVmAddr(p, outsider);
    // The constraints come back as a reference too, so they are freed below together with the two
    // widgets and the layout.
    UI::GAdvGridLayout::GGridConstraints* k = grid->getConstraints(child);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->column, 1);
    EXPECT_EQ(grid->getConstraints(other), nullptr) << "not in the container";
    UI::GObject::free(k);
    UI::GObject::free(child);
    UI::GObject::free(other);
    UI::GObject::free(l);

    // The record's handles are permanent until the script frees them.
    int record = call(p, kScUiGetLayoutedWidgets, {cd});
    auto* r = reinterpret_cast<_objectarr*>(uivm_followPointer(p->vm, record));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->length, 5);
    // The last of the record's five elements is an int array, which holds ten ints for the single
    // child. The child's handle is at index 1.
    auto* cells = reinterpret_cast<_intarr*>(r->data[4]);
    ASSERT_EQ(cells->length, 10);
    int h = cells->data[1];
    EXPECT_EQ(array_of(p, h), array_of(p, wd));
    call(p, kScUiFreeLayoutHandles, {record});
    // The record itself stays readable after the call; only the handle inside it is freed and its
    // place set to 0.
    EXPECT_EQ(cells->data[1], 0);
    EXPECT_EQ(uivm_followPointer(p->vm, h), nullptr);
}

TEST_F(GuiSyscallTest, ForgedLayoutRecordsAreHarmless) {
    _GTL* p = loadUi("");
    // A live permanent handle, placed among ordinary numbers below to show that the release finds
    // it there.
    int keep = data(p, 3);
    auto handle = [&](_object* o) {
        int t = uivm_realize(p->vm, uivm_makeTempObject(p->vm, o));
        // The helper takes over the caller's reference: from here on, only the permanent handle
        // keeps the object.
        object_free(o);
        return t;
    };
    auto ints = [&](std::vector<int> v) {
        _intarr* a = intarr_create(static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i)
            a->data[i] = v[i];
        return reinterpret_cast<_object*>(a);
    };
    auto record = [&](std::vector<_object*> parts) {
        _objectarr* r = objectarr_create(static_cast<int>(parts.size()));
        // The parts are stored without being freed here, so the record takes over their references
        // and the caller must not release them.
        for (size_t i = 0; i < parts.size(); ++i)
            r->data[i] = parts[i];
        return handle(reinterpret_cast<_object*>(r));
    };
    auto box = [](int v) { return reinterpret_cast<_object*>(integer_create(v)); };
    int plain = record({box(0), box(1), ints({12345, -7, keep})});
    // These cover an empty record, one that ends too early, a boxed integer where an array
    // belongs, a string as the first element, null elements, and an int array in place of the
    // whole record.
    int forged[] = {
        record({}),
        record({box(3)}),
        record({box(3), box(1), box(1)}),
        record({reinterpret_cast<_object*>(string_create4("3")), box(1), box(5)}),
        record({nullptr, box(1), nullptr}),
        keep,
    };
    for (int f : forged)
        EXPECT_EQ(call(p, kScUiFreeLayoutHandles, {f}), 0);
    // The well-formed record comes last, after the malformed ones were refused. Its int array
    // mixes two numbers that name no handle with one that does.
    EXPECT_EQ(call(p, kScUiFreeLayoutHandles, {plain}), 0);
    auto* r = reinterpret_cast<_objectarr*>(uivm_followPointer(p->vm, plain));
    auto* a = reinterpret_cast<_intarr*>(r->data[2]);
    EXPECT_EQ(a->data[0], 12345) << "not a handle: left alone";
    EXPECT_EQ(a->data[1], -7);
    // Only the element that named a live handle is cleared, and the handle is freed with it.
    EXPECT_EQ(a->data[2], 0);
    EXPECT_EQ(uivm_followPointer(p->vm, keep), nullptr);
}

}  // namespace

namespace {

TEST_F(GuiSyscallTest, TextAreaAndTextFieldCalls) {
    // Text fields make their boxes through this replaceable maker. The fake one records what each
    // box receives, and the old maker is kept to be put back at the end.
    UI::GTextField::HostBoxMaker old = UI::GTextField::setHostBoxMaker(ui_test::FakeTextBox::make);
    // The list is shared between tests, so it is emptied here; the indexes 0 to 2 used below count
    // from this point.
    ui_test::FakeTextBox::made.clear();
    _GTL* p = loadUi("");
    auto str = [&](const char* s) {
        _wstring* w = string_create4(s);
        int h = uivm_realize(p->vm, uivm_makeTempObject(p->vm, reinterpret_cast<_object*>(w)));
        object_free(reinterpret_cast<_object*>(w));
        return h;
    };
    auto text_of = [&](int h) {
        auto* w = reinterpret_cast<_wstring*>(uivm_followPointer(p->vm, h));
        char* c = w ? string_to_char(w) : nullptr;
        // A handle that does not resolve gives a marker text, so a failed lookup shows up as a
        // failed comparison instead of a crash.
        std::string out = c ? c : "<none>";
        Memory_Free(c);
        return out;
    };
    int secure = data(p, UI::kWidgetDataLength), plain = data(p, UI::kWidgetDataLength);
    int kinded = data(p, UI::kWidgetDataLength), area = data(p, UI::kTextAreaDataLength);
    // Only the low byte of the last argument decides: 0x101 makes a password box, and 0x100 a
    // plain one.
    ASSERT_EQ(call(p, kScUiMakeTextField, {secure, 0, 0x101}), secure);
    ASSERT_EQ(call(p, kScUiMakeTextField, {plain, 0, 0x100}), plain);
    // The extended factory passes its number on as the kind of box, so 5 arrives unchanged.
    ASSERT_EQ(call(p, kScUiMakeTextFieldEx, {kinded, 0, 5}), kinded);
    ASSERT_EQ(call(p, kScUiMakeTextArea, {area, 0}), area);
    EXPECT_EQ(call(p, kScUiMakeTextArea, {data(p, UI::kTextAreaDataLength - 1), 0}), 0);
    // Four widgets were made but only three boxes, because a text area does not ask for one.
    ASSERT_EQ(ui_test::FakeTextBox::made.size(), 3u);
    EXPECT_EQ(ui_test::FakeTextBox::made[0]->kind, UI::GTextField::kPasswordBox);
    EXPECT_EQ(ui_test::FakeTextBox::made[1]->kind, UI::GTextField::kPlainBox);
    EXPECT_EQ(ui_test::FakeTextBox::made[2]->kind, 5);
    EXPECT_EQ(array_of(p, secure)->data[UI::kWdType], UI::GWidget::kTextField);
    EXPECT_EQ(array_of(p, area)->data[UI::kWdType], UI::GWidget::kPlain) << "a text area writes no type";

    int key = str("IsSecureTextEntry");
    // An option that is on comes back as an integer object with value 1. For the plain field the
    // same question gives the handle 0, so a script must check the handle before it reads a value.
    auto* yes = reinterpret_cast<_integer*>(uivm_followPointer(p->vm, call(p, kScUiGetTextFieldOption, {secure, key})));
    ASSERT_NE(yes, nullptr);
    EXPECT_EQ(yes->value, 1);
    EXPECT_EQ(call(p, kScUiGetTextFieldOption, {plain, key}), 0);
    EXPECT_EQ(call(p, kScUiSetTextFieldOption, {plain, key, key}), 0);

    call(p, kScUiSetTextFieldText, {plain, str("typed")});
    call(p, kScUiSetTextFieldText, {plain, 0});      // must be a string
    call(p, kScUiSetTextFieldText, {plain, plain});  // an int array is not
    // Only the real string may reach the box. The null and the int array are refused before the
    // box hears of them, which leaves one recorded text.
    EXPECT_EQ(ui_test::FakeTextBox::made[1]->only("text").size(), 1u);
    EXPECT_EQ(text_of(call(p, kScUiGetTextFieldText, {plain})), "typed");
    call(p, kScUiSetTextFieldMaxLength, {plain, 9});
    EXPECT_EQ(ui_test::FakeTextBox::made[1]->only("max"), std::vector<std::string>{"max 9"});

    EXPECT_EQ(call(p, kScUiGetTextAreaText, {area}), 0);
    call(p, kScUiSetTextAreaText, {area, 0});
    EXPECT_EQ(call(p, kScUiGetTextAreaText, {area}), 0) << "a null text changes nothing";
    call(p, kScUiSetTextAreaText, {area, str("words")});
    EXPECT_EQ(text_of(call(p, kScUiGetTextAreaText, {area})), "words");
    EXPECT_EQ(call(p, kScUiTextAreaSetLines, {area}), 0);

    // Wrong kinds: text-area calls on a field and field calls on an area.
    EXPECT_EQ(call(p, kScUiGetTextAreaText, {plain}), 0);
    call(p, kScUiSetTextAreaText, {plain, str("x")});
    EXPECT_EQ(call(p, kScUiGetTextFieldText, {area}), 0);
    call(p, kScUiSetTextFieldMaxLength, {area, 3});
    // The text-area call on the field must not reach its box, so the count from before still
    // holds.
    EXPECT_EQ(ui_test::FakeTextBox::made[1]->only("text").size(), 1u);
    call(p, kScUiDestroy, {plain});
    EXPECT_EQ(ui_test::FakeTextBox::made[1], nullptr) << "the box goes with its field";
    // The maker is static, so without this the tests that follow would still get fake boxes.
    UI::GTextField::setHostBoxMaker(old);
}

}  // namespace

namespace {

TEST_F(GuiSyscallTest, GameIconAndImageNumberCalls) {
    _GTL* p = loadUi("");
    auto handle = [&](_object* o) {
        int h = uivm_realize(p->vm, uivm_makeTempObject(p->vm, o));
        object_free(o);
        return h;
    };
    fixtures::PngDesc png;
    png.width = png.height = 4;
    png.colourType = 6;
    // Colour type 6 has four samples for each pixel, so a 4 by 4 picture needs 4 * 4 * 4 = 64 of
    // them.
    png.samples.assign(64, 0xFF);
    _bytearr* bytes = fixtures::to_bytearr(fixtures::png_write(png));
    int glyphs = handle(reinterpret_cast<_object*>(imageset_create8(bytes, 1, 1)));
    object_free(reinterpret_cast<_object*>(bytes));
    // The image set has to exist; with a null one the factory below would fail for a different
    // reason than the one tested.
    ASSERT_NE(uivm_followPointer(p->vm, glyphs), nullptr);
    // The two lists differ in length and are separate objects, so the test can tell which one the
    // icon holds.
    int list = handle(reinterpret_cast<_object*>(objectarr_create(0)));
    int other = handle(reinterpret_cast<_object*>(objectarr_create(1)));
    int text = handle(reinterpret_cast<_object*>(string_create4("12")));

    int gi = data(p, UI::kWidgetDataLength), in = data(p, UI::kImageNumberDataLength);
    int before = widgets(p);
    // The same data array is used again for the successful call below, so a refused factory must
    // leave it fit for use.
    EXPECT_EQ(call(p, kScUiMakeGameIcon, {gi, 0, text}), 0) << "the list must be an object array";
    EXPECT_EQ(call(p, kScUiMakeGameIcon, {gi, 0, 0}), 0);
    EXPECT_EQ(call(p, kScUiMakeImageNumber, {in, 0, list}), 0) << "the glyphs must be an image set";
    EXPECT_EQ(widgets(p), before);
    ASSERT_EQ(call(p, kScUiMakeGameIcon, {gi, 0, list}), gi);
    ASSERT_EQ(call(p, kScUiMakeImageNumber, {in, 0, glyphs}), in);
    EXPECT_EQ(array_of(p, gi)->data[UI::kWdType], UI::GWidget::kGameIcon);
    EXPECT_EQ(array_of(p, in)->data[UI::kWdType], UI::GWidget::kImageNumber);

    UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(p, gi);
    // The cast relies on the type checked just above. The widget's reference is held until the
    // icon's checks are done.
    auto* icon = static_cast<UI::GGameIcon*>(w);
    // A string is not a list, and the second call has a proper list but an image number as its
    // target. Neither may change what the icon holds.
    call(p, kScUiSetGameIconList, {gi, text});
    call(p, kScUiSetGameIconList, {in, other});  // wrong kind
    // The getter hands out a reference, so each look at the held list is followed by a free.
    _objectarr* held = icon->getAnimateSetList();
    EXPECT_EQ(reinterpret_cast<_object*>(held), uivm_followPointer(p->vm, list));
    object_free(reinterpret_cast<_object*>(held));
    call(p, kScUiSetGameIconList, {gi, other});
    held = icon->getAnimateSetList();
    EXPECT_EQ(reinterpret_cast<_object*>(held), uivm_followPointer(p->vm, other));
    object_free(reinterpret_cast<_object*>(held));
    UI::GObject::free(w);

    w = UI::GGui::getClientWidgetByVmAddr(p, in);
    auto* number = static_cast<UI::GImageNumber*>(w);
    call(p, kScUiSetImageNumber, {in, 0});
    EXPECT_EQ(number->getNumber(), nullptr) << "a null text changes nothing";
    // A number widget starts without a text, and an object array is refused in the same way as
    // null, so there is still nothing to release here.
    call(p, kScUiSetImageNumber, {in, list});
    EXPECT_EQ(number->getNumber(), nullptr);
    // The text is valid but the widget is a game icon, so the call must be refused for the kind of
    // its target.
    call(p, kScUiSetImageNumber, {gi, text});  // wrong kind
    call(p, kScUiSetImageNumber, {in, text});
    _wstring* n = number->getNumber();
    EXPECT_TRUE(string_equals_with_char(n, "12"));
    object_free(reinterpret_cast<_object*>(n));
    UI::GObject::free(w);
}

}  // namespace
