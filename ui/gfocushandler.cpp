// Focus changes: the lost-focus event of the old widget is queued before
// the gained-focus event of the new one.
#include "ui/gfocushandler.h"

#include "ui/gevent.h"
#include "ui/gtlui.h"
#include "ui/gwidget.h"

namespace UI {

// Moves the focus between widgets and reports each move through focus events. requestFocus makes
// the old holder give up the focus, queues the gained event and only then stores the new widget.
// An event whose source is disabled, unfocusable or hidden is dropped, but the focus changes all
// the same.
GFocusHandler::~GFocusHandler() {
    count = kDestroying;
    GWidget* f = focused_;
    GWidget* s = selected_;
    focused_ = nullptr;
    selected_ = nullptr;
    GObject::free(f);
    GObject::free(s);
}

GWidget* GFocusHandler::getFocused() const { return GObject::ref(focused_); }

void GFocusHandler::requestFocus(GWidget* w) {
    if (!w || w == focused_)
        return;
    // Keeps w alive while the old widget's releaseFocus runs, until focused_ holds a reference of
    // its own.
    GObject::addRef(w);
    if (focused_)
        focused_->releaseFocus();
    // releaseFocus of an override may not reach focusNone.
    if (focused_)
        focusNone();
    auto* e = new GFocusEvent(kEventFocusGained, w);
    distributeFocusEvent(e);
    GObject::free(e);
    GObject::set(&focused_, w);
    GObject::free(w);
}

void GFocusHandler::focusNone() {
    if (!focused_)
        return;
    GWidget* old = focused_;
    auto* e = new GFocusEvent(kEventFocusLost, old);
    distributeFocusEvent(e);
    GObject::free(e);
    focused_ = nullptr;
    GObject::free(old);
}

void GFocusHandler::setSelectedWidget(GWidget* w) {
    GWidget* old = selected_;
    // Cleared first, so a null, unselectable or invisible widget leaves nothing selected. The old
    // reference is released last, which keeps the widget alive when it is selected again.
    selected_ = nullptr;
    if (w && w->vm(kWdSelectable) && w->isVisible())
        selected_ = GObject::ref(w);
    GObject::free(old);
}

void GFocusHandler::distributeFocusEvent(GFocusEvent* e) {
    GWidget* source = e ? e->sourceNR() : nullptr;
    if (source && source->isEnabled() && source->isFocusable() && source->isVisible())
        GTL_guiPushEvent(source->programNR(), e);
}

}  // namespace UI
