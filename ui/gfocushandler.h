// One per canvas unit: the focused widget (it gets the key events) and the
// selected widget (the pressed highlight that follows the finger). Focus
// changes become focus events on the widget's program.
#pragma once

#include "ui/gobject.h"

namespace UI {

class GFocusEvent;
class GWidget;

class GFocusHandler : public GObject {
public:
    GFocusHandler() = default;
    ~GFocusHandler() override;

    bool isFocused(const GWidget* widget) const { return widget && widget == focused_; }
    bool isSelected(const GWidget* widget) const { return widget && widget == selected_; }
    GWidget* getFocused() const;
    GWidget* focusedNR() const { return focused_; }
    GWidget* selectedNR() const { return selected_; }
    void requestFocus(GWidget* widget);
    void focusNone();
    void setSelectedWidget(GWidget* widget);
    // Queues the event on its source's program when the source is enabled,
    // focusable and visible; otherwise drops it.
    void distributeFocusEvent(GFocusEvent* event);

private:
    GWidget* focused_ = nullptr;   // counted
    GWidget* selected_ = nullptr;  // counted
};

}  // namespace UI
