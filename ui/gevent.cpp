// The event classes: each holds its source widget by a counted reference.
#include "ui/gevent.h"

#include "lib/string.h"
#include "ui/gwidget.h"

namespace UI {

// Ties each event to its source widget, and an action event also to its id string, through
// references taken on construction and dropped on destruction. The setters swap one counted
// reference for another, while the getters defined here hand out a new reference that the caller
// must release.
GEvent::GEvent(int type, GWidget* source) : type_(type), source_(GObject::ref(source)) {}

GEvent::~GEvent() {
    count = kDestroying;
    GObject::free(source_);
    source_ = nullptr;
}

GWidget* GEvent::getEventSource() const { return GObject::ref(source_); }

void GEvent::setEventSource(GWidget* source) { GObject::set(&source_, source); }

GActionEvent::GActionEvent(int type, GWidget* source, _wstring* actionId)
    : GEvent(type, source),
      actionId_(reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(actionId)))) {}

GActionEvent::GActionEvent(const GActionEvent& o)
    : GEvent(o.getEventType(), o.sourceNR()), actionId_(string_create1(o.actionId_)) {}

GActionEvent::~GActionEvent() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(actionId_));
    actionId_ = nullptr;
}

_wstring* GActionEvent::getActionId() const {
    return reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(actionId_)));
}

void GActionEvent::setActionId(_wstring* id) {
    // The new id is counted before the old one is released, so setting the id already held cannot
    // destroy it in between.
    object_addref(reinterpret_cast<_object*>(id));
    object_free(reinterpret_cast<_object*>(actionId_));
    actionId_ = id;
}

}  // namespace UI
