// The toolkit driven by an assembled UI program: widgets made by the
// script, touches queued as the game main object queues them, handlers run
// in the program's VM with their arguments, the modal fence, destroy
// callbacks and their order, bubbling and key navigation.
#include "tests/ui/ui_fixture.h"

#include "ui/gevent.h"
#include "ui/gfocushandler.h"

namespace {

using UI::GGui;
using UI::GObject;

// Widgets the script makes through the toolkit's calls (make, set bound,
// add): statics 0 the canvas unit, 1 and 2 the buttons.
// Element 0 of each button marks it (1, 2); its touch handler is function 7.
constexpr const char* kTwoButtons = R"(
NEW_INT_ARRAY 57
STORE_STATIC 0
PUSH_STATIC 0
PUSH_SHORT 0
SYSCALL 0x2131 2 0
PUSH_STATIC 0
PUSH_SHORT 0
PUSH_SHORT 0
PUSH_SHORT 200
PUSH_SHORT 200
SYSCALL 0x2002 5 0
NEW_INT_ARRAY 49
STORE_STATIC 1
PUSH_SHORT 1
PUSH_STATIC 1
STORE_INT_ELEM_CONST 0
PUSH_SHORT 7
PUSH_STATIC 1
STORE_INT_ELEM_CONST 39
PUSH_STATIC 1
PUSH_SHORT 0
SYSCALL 0x200C 2 0
PUSH_STATIC 1
PUSH_SHORT 10
PUSH_SHORT 10
PUSH_SHORT 50
PUSH_SHORT 30
SYSCALL 0x2002 5 0
PUSH_STATIC 0
PUSH_STATIC 1
PUSH_SHORT 0
SYSCALL 0x2012 3 0
NEW_INT_ARRAY 49
STORE_STATIC 2
PUSH_SHORT 2
PUSH_STATIC 2
STORE_INT_ELEM_CONST 0
PUSH_SHORT 7
PUSH_STATIC 2
STORE_INT_ELEM_CONST 39
PUSH_STATIC 2
PUSH_SHORT 0
SYSCALL 0x200C 2 0
PUSH_STATIC 2
PUSH_SHORT 100
PUSH_SHORT 10
PUSH_SHORT 50
PUSH_SHORT 30
SYSCALL 0x2002 5 0
PUSH_STATIC 0
PUSH_STATIC 2
PUSH_SHORT 0
SYSCALL 0x2012 3 0)";

// Function 7 traces element 0 of the widget named by argument 0, then
// arguments 1 to 3, and takes the event. Function 8 traces 800 + element 0
// and declines. Function 9 traces 900 + element 0 (a destroy callback).
constexpr const char* kHandlers = R"(
func handler args 4 locals 0
PUSH_LOCAL 0
LOAD_INT_ELEM_CONST 0
SYSCALL 0x0700 1 0
PUSH_LOCAL 1
SYSCALL 0x0700 1 0
PUSH_LOCAL 2
SYSCALL 0x0700 1 0
PUSH_LOCAL 3
SYSCALL 0x0700 1 0
PUSH_BYTE 1
RETURN_VALUE
end
func decline args 4 locals 0
PUSH_LOCAL 0
LOAD_INT_ELEM_CONST 0
PUSH_SHORT 800
ADD
SYSCALL 0x0700 1 0
PUSH_BYTE 0
RETURN_VALUE
end
func destroyed args 1 locals 0
PUSH_LOCAL 0
LOAD_INT_ELEM_CONST 0
PUSH_SHORT 900
ADD
SYSCALL 0x0700 1 0
RETURN
end
)";

std::vector<int> values(const std::vector<Traced>& t) {
    std::vector<int> v;
    for (const Traced& e : t)
        v.push_back(e.value);
    return v;
}

UI::GWidget* widget_of(_GTL* p, int staticIndex) {
    return GGui::getClientWidgetByVmAddr(p, p->vm->statics->data[staticIndex]);
}

TEST_F(UiTest, PressAndReleaseOnAButtonRunItsHandlerWithHandleTypeAndPosition) {
    _GTL* p = loadUi(kTwoButtons, kHandlers);
    ASSERT_EQ(p->canvasUnits->getSize(), 1);
    EXPECT_EQ(p->widgetIds->count(), 3);
    EXPECT_EQ(GTLM_isUIVmExisted(manager_), 1);

    gather(UI::kInputTouchPress, 120, 20);
    gather(UI::kInputTouchRelease, 121, 22);
    GTLM_cycle(manager_);
    // Button 2 took both; its handler saw its own array behind argument 0.
    EXPECT_EQ(values(trace_), (std::vector<int>{2, 0x90, 120, 20, 2, 0xA0, 121, 22}));
    // The manager's cycle emptied the queue.
    EXPECT_TRUE(GGui::instance->inputManagerNR()->isInputQueueEmpty());
    EXPECT_FALSE(GGui::instance->isTouchPressed());
    EXPECT_EQ(GGui::instance->getLastTouchPos().x, 120);
}

TEST_F(UiTest, AModalUnitFencesTheUnitsBelowItFromInput) {
    _GTL* p = loadUi(kTwoButtons, kHandlers);
    UI::GWidget* below = widget_of(p, 0);
    // A modal unit over the whole screen, above the script's unit.
    UI::GVMCanvasUnit* modal = unit(p, 0, 0, 200, 200);
    modal->setVm(UI::kWdModal, 1);
    ASSERT_EQ(GTL_findStartCanvasunitIndex(p), 1);

    gather(UI::kInputTouchPress, 20, 20);
    gather(UI::kInputTouchRelease, 20, 20);
    GTLM_cycle(manager_);
    EXPECT_TRUE(trace_.empty());
    // The modal unit made its own press: the pressed widget is itself.
    EXPECT_EQ(modal->pressedNR(), nullptr);

    // Hidden, the modal unit fences nothing.
    modal->setVisible(0);
    EXPECT_EQ(GTL_findStartCanvasunitIndex(p), 0);
    gather(UI::kInputTouchPress, 20, 20);
    gather(UI::kInputTouchRelease, 20, 20);
    GTLM_cycle(manager_);
    EXPECT_EQ(values(trace_), (std::vector<int>{1, 0x90, 20, 20, 1, 0xA0, 20, 20}));
    GObject::free(below);
}

TEST_F(UiTest, TwoOverlappingUnitsBothMakeAnEventUpperFirst) {
    _GTL* p = loadUi("", kHandlers);
    UI::GVMCanvasUnit* lower = unit(p, 0, 0, 100, 100);
    UI::GVMCanvasUnit* upper = unit(p, 0, 0, 100, 100);
    UI::GWidget* a = widget(p, 0, 0, 50, 50);
    UI::GWidget* b = widget(p, 0, 0, 50, 50);
    a->setVm(0, 1);
    b->setVm(0, 2);
    lower->add(a, -1);
    upper->add(b, -1);
    a->setVm(UI::kWdTouchHandler, 8);
    b->setVm(UI::kWdTouchHandler, 8);
    gather(UI::kInputTouchPress, 5, 5);
    GTLM_cycle(manager_);
    EXPECT_EQ(values(trace_), (std::vector<int>{802, 801}));
}

TEST_F(UiTest, ADecliningHandlerBubblesToEachAncestorWithItsOwnHandle) {
    _GTL* p = loadUi("", kHandlers);
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    UI::GContainer* outer = container(p, 0, 0, 80, 80);
    UI::GContainer* middle = container(p, 0, 0, 60, 60);
    UI::GWidget* leaf = widget(p, 0, 0, 20, 20);
    u->add(outer, -1);
    outer->add(middle, -1);
    middle->add(leaf, -1);
    u->setVm(0, 4);
    outer->setVm(0, 3);
    middle->setVm(0, 2);
    leaf->setVm(0, 1);
    leaf->setVm(UI::kWdTouchHandler, 8);
    // middle has no handler and is passed over; outer declines; the unit
    // takes the event, so nothing reaches further.
    outer->setVm(UI::kWdTouchHandler, 8);
    u->setVm(UI::kWdTouchHandler, 7);
    gather(UI::kInputTouchPress, 5, 6);
    GTLM_cycle(manager_);
    EXPECT_EQ(values(trace_), (std::vector<int>{801, 803, 4, 0x90, 5, 6}));
}

TEST_F(UiTest, KeyNavigationOnAnUnhandledPressOnly) {
    _GTL* p = loadUi("", kHandlers);
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    UI::GWidget* a = widget(p, 0, 0, 20, 20);
    UI::GWidget* b = widget(p, 30, 0, 20, 20);
    u->add(a, -1);
    u->add(b, -1);
    a->setVm(UI::kWdLeft, handle_of(p, b));
    a->requestFocus();
    gather(UI::kInputKeyUp, 2, -1);
    GTLM_cycle(manager_);
    EXPECT_TRUE(a->isFocused());
    gather(UI::kInputKeyDown, 2, -1);
    GTLM_cycle(manager_);
    EXPECT_TRUE(b->isFocused());
    // A handle of an array that names no widget of the program changes
    // nothing; neither does a forged client id in it.
    b->setVm(UI::kWdLeft, 12345);
    b->setVm(UI::kWdRight, handle_of(p, a));
    a->setVm(UI::kWdClientId, 9999);
    gather(UI::kInputKeyDown, 2, -1);
    gather(UI::kInputKeyDown, 3, -1);
    GTLM_cycle(manager_);
    EXPECT_TRUE(b->isFocused());
}

TEST_F(UiTest, FocusEventsLostBeforeGainedAndDroppedForADisabledSource) {
    _GTL* p = loadUi("", kHandlers);
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    UI::GWidget* a = widget(p, 0, 0, 20, 20);
    UI::GWidget* b = widget(p, 30, 0, 20, 20);
    u->add(a, -1);
    u->add(b, -1);
    a->requestFocus();
    p->eventQueue->clear();
    b->requestFocus();
    ASSERT_EQ(p->eventQueue->getSize(), 2);
    auto* first = static_cast<UI::GEvent*>(p->eventQueue->objectAtNR(0));
    auto* second = static_cast<UI::GEvent*>(p->eventQueue->objectAtNR(1));
    EXPECT_EQ(first->getEventType(), UI::kEventFocusLost);
    EXPECT_EQ(first->sourceNR(), a);
    EXPECT_EQ(second->getEventType(), UI::kEventFocusGained);
    EXPECT_EQ(second->sourceNR(), b);
    // Asking again queues nothing.
    b->requestFocus();
    EXPECT_EQ(p->eventQueue->getSize(), 2);
    // A disabled source's event is dropped; the focus moves all the same.
    p->eventQueue->clear();
    b->setVm(UI::kWdEnabled, 0);
    u->focusHandlerNR()->requestFocus(a);
    ASSERT_EQ(p->eventQueue->getSize(), 1);
    EXPECT_EQ(static_cast<UI::GEvent*>(p->eventQueue->objectAtNR(0))->sourceNR(), a);
    EXPECT_TRUE(a->isFocused());
    // Hiding the focused widget queues its lost-focus event while visible.
    p->eventQueue->clear();
    a->setVisible(0);
    ASSERT_EQ(p->eventQueue->getSize(), 1);
    EXPECT_EQ(static_cast<UI::GEvent*>(p->eventQueue->objectAtNR(0))->getEventType(), UI::kEventFocusLost);
}

TEST_F(UiTest, UnregistrationRunsEachDestroyCallbackOnceChildrenFirstBeforeEntry5) {
    std::map<int, std::string> bodies;
    for (int e = 1; e < 7; ++e)
        bodies[e] = "RETURN";
    bodies[0] = "RETURN";
    bodies[5] = "PUSH_SHORT 5\nSYSCALL 0x0700 1 0\nRETURN";
    store("ui", program_text("ui", bodies, kHandlers, 8));
    ASSERT_GT(load("ui", 1), 0);
    _GTL* p = program("ui");
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    UI::GContainer* c = container(p, 0, 0, 80, 80);
    UI::GWidget* leaf = widget(p, 0, 0, 20, 20);
    UI::GWidget* other = widget(p, 0, 0, 20, 20);
    u->add(c, -1);
    c->add(leaf, -1);
    u->add(other, -1);
    u->setVm(0, 4);
    c->setVm(0, 3);
    leaf->setVm(0, 1);
    other->setVm(0, 2);
    for (UI::GWidget* w : std::vector<UI::GWidget*>{u, c, leaf, other})
        w->setVm(UI::kWdDestroyCallback, 9);
    GTLM_removeVMGame(manager_, p->name);
    EXPECT_EQ(values(trace_), (std::vector<int>{901, 903, 902, 904, 5}));
    for (UI::GWidget* w : std::vector<UI::GWidget*>{u, c, leaf, other}) {
        EXPECT_EQ(w->vm(UI::kWdDestroyCallback), 0);
        EXPECT_EQ(w->getParentNR(), nullptr);
    }
    object_free(reinterpret_cast<_object*>(p));
}

// A destroy callback that unregisters its siblings: each runs once, and the
// walk over the container ends with every child gone.
TEST_F(UiTest, ADestroyCallbackUnregisteringSiblingsIsSafe) {
    _GTL* p = loadUi("", kHandlers);
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    std::vector<UI::GWidget*> kids;
    for (int i = 0; i < 4; ++i) {
        UI::GWidget* w = widget(p, 0, 0, 10, 10);
        w->setVm(0, i + 1);
        w->setVm(UI::kWdDestroyCallback, 9);
        u->add(w, -1);
        kids.push_back(w);
    }
    // The first child's destroy callback (traced through the engine call)
    // takes the two after it with it.
    static std::vector<UI::GWidget*>* victims;
    victims = &kids;
    UivmSyscallLibraries libs = uivm_set_syscall_libraries({});
    UivmSyscallLibraries mine = libs;
    static UivmSyscallFn engine;
    engine = libs.engine;
    mine.engine = [](_uivm* vm, int number, int32_t* a) {
        int traced = a[0];
        int r = engine(vm, number, a);
        if (number == kCallTrace && traced == 901)
            for (int i = 1; i < 3; ++i)
                GGui::unregisterWidget(nullptr, (*victims)[i]);
        return r;
    };
    uivm_set_syscall_libraries(mine);
    GGui::unregisterWidget(p, u);
    uivm_set_syscall_libraries(libs);
    EXPECT_EQ(values(trace_), (std::vector<int>{901, 902, 903, 904}));
    EXPECT_EQ(u->getChildrenCount(), 0);
    EXPECT_EQ(p->widgetIds->count(), 0);
    EXPECT_EQ(p->canvasUnits->getSize(), 0);
}

TEST_F(UiTest, HandleLookupIsConfinedToTheProgramAndItsOwnArray) {
    _GTL* p = loadUi(kTwoButtons, kHandlers);
    UI::GWidget* b1 = widget_of(p, 1);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->vm(0), 1);
    // An array whose element 1 copies a registered id is not that widget.
    _intarr* forged = intarr_create(49);
    forged->data[UI::kWdClientId] = b1->getId();
    int h = uivm_realize(p->vm, uivm_makeTempObject(p->vm, reinterpret_cast<_object*>(forged)));
    EXPECT_EQ(GGui::getClientWidgetByVmAddr(p, h), nullptr);
    EXPECT_EQ(GGui::getClientWidgetByVmAddr(p, 0), nullptr);
    // A widget of another program is not found through this one.
    std::map<int, std::string> bodies;
    for (int e = 0; e < 7; ++e)
        bodies[e] = "RETURN";
    store("other", program_text("other", bodies));
    ASSERT_GT(load("other", 1), 0);
    _GTL* other = program("other");
    UI::GWidget* foreign = widget(other, 0, 0, 5, 5);
    EXPECT_EQ(GGui::getClientWidgetByVmAddr(p, handle_of(p, foreign)), nullptr);
    UI::GWidget* own = GGui::getClientWidgetByVmAddr(other, handle_of(other, foreign));
    EXPECT_EQ(own, foreign);
    // Client ids are unique across programs: 1 to 3 went to the script's.
    EXPECT_EQ(foreign->getId(), 4);
    GObject::free(own);
    GObject::free(b1);
    object_free(reinterpret_cast<_object*>(forged));
    object_free(reinterpret_cast<_object*>(other));
}

TEST_F(UiTest, FactoriesRefuseShortArraysForEveryClass) {
    _GTL* p = loadUi("");
    struct Case {
        int kind;
        int length;
        bool made;
    };
    const Case cases[] = {
        {0, 0, false},  {0, 10, false},  {0, 48, false},  {0, 49, true},
        {12, 0, false}, {12, 10, false}, {12, 48, false}, {12, 49, true},
        {11, 0, false}, {11, 10, false}, {11, 48, false}, {11, 56, false}, {11, 57, true},
    };
    for (const Case& c : cases) {
        _intarr* a = intarr_create(c.length);
        UI::GWidget* w = c.kind == 11   ? UI::GVMCanvasUnit::create(p, a, nullptr)
                         : c.kind == 12 ? UI::GContainer::create(p, a, nullptr)
                                        : UI::GWidget::create(p, a, nullptr);
        EXPECT_EQ(w != nullptr, c.made) << c.kind << " over " << c.length;
        GObject::free(w);
        object_free(reinterpret_cast<_object*>(a));
    }
    EXPECT_EQ(UI::GWidget::create(p, nullptr, nullptr), nullptr);
}

TEST_F(UiTest, ForgingElementTwoDoesNotChangeTheClass) {
    _GTL* p = loadUi("");
    // A plain widget whose array says canvas unit does not join the canvas
    // list; a canvas unit that says plain stays one.
    UI::GWidget* w = UI::GWidget::create(p, array(49), nullptr);
    w->setVm(UI::kWdType, UI::GWidget::kCanvasUnit);
    GGui::registerWidget(p, w);
    owned_.push_back(w);
    EXPECT_EQ(p->canvasUnits->getSize(), 0);
    EXPECT_EQ(w->getVmCanvasUnitNR(), nullptr);
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 10, 10);
    u->setVm(UI::kWdType, 0);
    EXPECT_EQ(u->getVmCanvasUnitNR(), u);
    EXPECT_EQ(GTL_findStartCanvasunitIndex(p), 0);
    // Element 1 rewritten by the script: unregistration still finds it.
    u->setVm(UI::kWdClientId, 77);
    EXPECT_EQ(GGui::unregisterWidget(p, u), 1);
    EXPECT_EQ(p->canvasUnits->getSize(), 0);
}

TEST_F(UiTest, UnregisteringThePressedWidgetSendsTheReleaseUnderTheFinger) {
    _GTL* p = loadUi("", kHandlers);
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    UI::GWidget* a = widget(p, 0, 0, 20, 20);
    u->add(a, -1);
    a->setVm(UI::kWdKeepsTouch, 1);
    u->setVm(0, 4);
    u->setVm(UI::kWdTouchHandler, 8);
    UI::GTouchInput press(UI::kInputTouchPress, 5, 5);
    GObject::free(u->makeEventFromInput(&press));
    ASSERT_EQ(u->pressedNR(), a);
    GGui::unregisterWidget(p, a);
    EXPECT_EQ(u->pressedNR(), nullptr);
    UI::GTouchInput release(UI::kInputTouchRelease, 50, 50);
    UI::GEvent* e = u->makeEventFromInput(&release);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sourceNR(), u);
    GObject::free(e);
}

TEST_F(UiTest, ACapturingProgramTakesTheInputFromTheUiProgramsBelow) {
    _GTL* lowerProgram = loadUi("", kHandlers);
    UI::GVMCanvasUnit* lowerUnit = unit(lowerProgram, 0, 0, 100, 100);
    std::map<int, std::string> bodies;
    for (int e = 0; e < 7; ++e)
        bodies[e] = "RETURN";
    store("top", program_text("top", bodies, kHandlers, 8));
    ASSERT_GT(load("top", 1), 0);
    _GTL* top = program("top");
    UI::GVMCanvasUnit* topUnit = unit(top, 0, 0, 100, 100);
    lowerUnit->setVm(UI::kWdTouchHandler, 8);
    topUnit->setVm(UI::kWdTouchHandler, 8);
    lowerUnit->setVm(0, 1);
    topUnit->setVm(0, 2);
    gather(UI::kInputTouchPress, 5, 5);
    GTLM_cycle(manager_);
    EXPECT_EQ(trace_, (std::vector<Traced>{{"top", 802}}));
    // Without capture the lower program is a top UI too and sees the input.
    trace_.clear();
    top->inputCapture = 0;
    gather(UI::kInputTouchPress, 5, 5);
    GTLM_cycle(manager_);
    EXPECT_EQ(trace_, (std::vector<Traced>{{"top", 802}, {"ui", 801}}));
    object_free(reinterpret_cast<_object*>(top));
}

TEST_F(UiTest, InputsWaitWhileAnImageLoads) {
    _GTL* p = loadUi(kTwoButtons, kHandlers);
    (void)p;
    // A missing program puts the manager into loading: nothing runs and
    // the queue is kept.
    EXPECT_EQ(load("missing", 1), 0);
    gather(UI::kInputTouchPress, 20, 20);
    GTLM_cycle(manager_);
    EXPECT_EQ(GGui::instance->inputManagerNR()->getInputSize(), 1);
    EXPECT_TRUE(trace_.empty());
}

}  // namespace
