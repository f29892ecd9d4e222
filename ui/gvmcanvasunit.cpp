// Canvas units: the focus handler of the tree, the pressed widget and the
// rules that make key and touch events from raw inputs.
#include "ui/gvmcanvasunit.h"

#include "ui/gevent.h"
#include "ui/gfocushandler.h"
#include "ui/ggui.h"
#include "ui/ginput.h"
#include "ui/gutility.h"

namespace UI {

// The length is checked before construction, so data that does not fit gives null and no half-made
// unit.
GVMCanvasUnit* GVMCanvasUnit::create(_GTL* program, _intarr* data, _wstring* name) {
    return dataFits(data, kCanvasUnitDataLength) ? new GVMCanvasUnit(program, 0, data, name) : nullptr;
}

GVMCanvasUnit::GVMCanvasUnit(_GTL* program, int unused, _intarr* data, _wstring* name)
    : GContainer(program, unused, data, name) {
    setClass(kCanvasUnit);
    focusHandler_ = new GFocusHandler();
}

GVMCanvasUnit::~GVMCanvasUnit() {
    count = kDestroying;
    setPressedWidget(nullptr);
    // The children let go of the handler before it goes.
    clear(1);
    GFocusHandler* handler = focusHandler_;
    // The field is cleared before the handler is freed, so a focus query made during its
    // destruction finds null.
    focusHandler_ = nullptr;
    GObject::free(handler);
    leaveClass(kContainer);
}

// Copies the data words only: this function carries over no children, focus or pressed widget. The
// words are written after construction and so replace whatever the constructor put into the array.
GWidget* GVMCanvasUnit::getClone(_GTL* program, _wstring* name) {
    _intarr* fresh = intarr_create(dataLength());
    if (!fresh)
        return nullptr;
    auto* clone = new GVMCanvasUnit(program, 0, fresh, name);
    for (int i = 0; i < fresh->length; ++i)
        fresh->data[i] = vm(i);
    object_free(reinterpret_cast<_object*>(fresh));
    return clone;
}

GWidget* GVMCanvasUnit::getFocusedWidget() const { return focusHandler_ ? focusHandler_->getFocused() : nullptr; }

// Returns a new reference, which the caller has to free.
GWidget* GVMCanvasUnit::getPressedWidget() const { return GObject::ref(pressed_); }

// The pressed widget is held by a counted reference, so it stays valid between press and release
// even if it leaves the tree meanwhile.
void GVMCanvasUnit::setPressedWidget(GWidget* w) { GObject::set(&pressed_, w); }

GEvent* GVMCanvasUnit::makeEventFromInput(GInput* in) {
    if (!in)
        return nullptr;
    if (GUtility::isKeyInput(in))
        return makeEventFromKeyInput(static_cast<GKeyInput*>(in));
    if (GUtility::isTouchInput(in)) {
        GEvent* e = makeEventFromTouchInput(static_cast<GTouchInput*>(in));
        // The touch info is updated after the event rules have run, and also when they produced no
        // event.
        if (GGui* gui = GGui::getInstance())
            gui->updateTouchInfo(static_cast<GTouchInput*>(in));
        return e;
    }
    return nullptr;
}

// Keys go to the focused widget alone, and without one the input yields no event. The widget
// pointer is lent, so it is not freed here.
GEvent* GVMCanvasUnit::makeEventFromKeyInput(GKeyInput* in) {
    GWidget* focused = focusHandler_ ? focusHandler_->focusedNR() : nullptr;
    if (!in || !focused)
        return nullptr;
    int type = in->getInputType();
    if (type != kInputKeyDown && type != kInputKeyUp)
        return nullptr;
    return new GKeyEvent(type == kInputKeyDown ? kEventKeyPressed : kEventKeyReleased, focused,
                         in->getKeyInputKeyCode(), in->getKeyInputModifierCode());
}

// Say a press lands on A and the finger moves to B. If A keeps its touch, A receives both the drag
// and the release events. Otherwise the drag makes no event and only moves the selection to B, and
// B receives the release.
GEvent* GVMCanvasUnit::makeEventFromTouchInput(GTouchInput* in) {
    if (!in)
        return nullptr;
    GPoint p = in->getTouchInputPosition();
    GEvent* e = nullptr;
    switch (in->getInputType()) {
    case kInputTouchPress: {
        GWidget* touched = getTouchedWidget(p.x, p.y);
        // Done for a null hit too, so a press on empty space clears the earlier pressed widget and
        // selection.
        setPressedWidget(touched);
        if (focusHandler_)
            focusHandler_->setSelectedWidget(touched);
        if (touched)
            e = new GTouchEvent(kEventTouchPressed, touched, p.x, p.y);
        GObject::free(touched);
        break;
    }
    case kInputTouchRelease: {
        GWidget* touched = getTouchedWidget(p.x, p.y);
        GWidget* target = pressed_ && pressed_->vm(kWdKeepsTouch) ? pressed_ : touched;
        if (target)
            e = new GTouchEvent(kEventTouchReleased, target, p.x, p.y);
        if (focusHandler_)
            focusHandler_->setSelectedWidget(nullptr);
        // Cleared only after the event is built, because the target may be the pressed widget
        // itself.
        setPressedWidget(nullptr);
        GObject::free(touched);
        break;
    }
    case kInputTouchDrag:
        if (pressed_ && pressed_->vm(kWdKeepsTouch)) {
            e = new GTouchEvent(kEventTouchDragged, pressed_, p.x, p.y);
        } else {
            // The pressed widget stays as it was while the selection follows the finger, so the
            // release still finds the original one.
            GWidget* touched = getTouchedWidget(p.x, p.y);
            if (focusHandler_)
                focusHandler_->setSelectedWidget(touched);
            GObject::free(touched);
        }
        break;
    // Ends the touch without telling any widget through an event; only the selection and the
    // pressed widget are reset.
    case kInputTouchCancel:
        if (focusHandler_)
            focusHandler_->setSelectedWidget(nullptr);
        setPressedWidget(nullptr);
        break;
    default:
        break;
    }
    return e;
}

}  // namespace UI
