// The root container of a UI program's widget tree: it owns the tree's
// focus handler, remembers the pressed widget, may be modal (element 56),
// and turns the raw inputs its program offers into UI events.
#pragma once

#include "ui/gcontainer.h"

namespace UI {

class GEvent;
class GInput;
class GKeyInput;
class GTouchInput;

class GVMCanvasUnit : public GContainer {
public:
    static GVMCanvasUnit* create(_GTL* program, _intarr* data, _wstring* name);

    GVMCanvasUnit(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GVMCanvasUnit() override;

    // A canvas unit with no children, no layout and its own focus handler.
    GWidget* getClone(_GTL* program, _wstring* name) override;

    bool isGuiCallStackValid() const { return callListsValid_ != 0; }
    void setGuiCallStackValid(uint8_t valid) { callListsValid_ = valid; }
    GWidget* getFocusedWidget() const;
    GWidget* getPressedWidget() const;
    GWidget* pressedNR() const { return pressed_; }
    void setPressedWidget(GWidget* widget);
    bool isModal() const { return vm(kWdModal) != 0; }
    GFocusHandler* focusHandlerNR() const { return focusHandler_; }

    // A new event (owned by the caller) or null.
    GEvent* makeEventFromInput(GInput* input);
    GEvent* makeEventFromKeyInput(GKeyInput* input);
    GEvent* makeEventFromTouchInput(GTouchInput* input);

private:
    uint8_t callListsValid_ = 0;
    GWidget* pressed_ = nullptr;  // counted
};

}  // namespace UI
