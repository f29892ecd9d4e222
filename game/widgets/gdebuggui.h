// A debugging aid for the widget toolkit: tells whether a widget carries a
// given name. Nothing in the game creates the class; the name test stands
// on its own.
#pragma once

#include "lib/object.h"

namespace UI {

class GWidget;

class GDebugGui : public BaseObject {
public:
    GDebugGui();
    ~GDebugGui() override;

    // 1 when the widget's name equals the text exactly; 0 otherwise, and
    // for a null widget or text.
    static int compareWidgetName(GWidget* widget, const char* text);
};

}  // namespace UI
