// UI events: what canvas units and focus handlers address to widgets, queued
// on the widget's program and delivered in its next UI cycle. The kind of
// an event is one bit of its type (key 0x08, touch 0x80, focus 0x800,
// action 0x80000).
#pragma once

#include "ui/gpoint.h"

struct _wstring;

namespace UI {

class GWidget;

enum E_EventType {
    kEventKeyPressed = 0x09,
    kEventKeyReleased = 0x0B,
    kEventTouchPressed = 0x90,
    kEventTouchReleased = 0xA0,
    kEventTouchDragged = 0xC0,
    kEventTouch = 0xF0,
    kEventFocusGained = 0x900,
    kEventFocusLost = 0xA00,
    kEventAction = 0x90000,
};

class GEvent : public GObject {
public:
    GEvent(int type, GWidget* source);
    ~GEvent() override = 0;

    int getEventType() const { return type_; }
    void setEventType(int type) { type_ = type; }
    GWidget* getEventSource() const;
    GWidget* sourceNR() const { return source_; }
    void setEventSource(GWidget* source);

private:
    int32_t type_;
    GWidget* source_;  // counted
};

class GFocusEvent : public GEvent {
public:
    GFocusEvent(int type, GWidget* source) : GEvent(type, source) {}
    GFocusEvent(const GFocusEvent& o) : GEvent(o.getEventType(), o.sourceNR()) {}
    ~GFocusEvent() override { count = kDestroying; }
};

class GTouchEvent : public GEvent {
public:
    GTouchEvent(int type, GWidget* source, int x, int y) : GEvent(type, source), pos_(x, y) {}
    GTouchEvent(const GTouchEvent& o) : GEvent(o.getEventType(), o.sourceNR()), pos_(o.pos_) {}
    ~GTouchEvent() override { count = kDestroying; }
    GPoint getTouchEventPos() const { return pos_; }
    void setTouchEventPos(int x, int y) { pos_ = GPoint(x, y); }

private:
    GPoint pos_;
};

class GKeyEvent : public GEvent {
public:
    GKeyEvent(int type, GWidget* source, int key, int modifier)
        : GEvent(type, source), key_(key), modifier_(modifier) {}
    GKeyEvent(const GKeyEvent& o) : GEvent(o.getEventType(), o.sourceNR()), key_(o.key_), modifier_(o.modifier_) {}
    ~GKeyEvent() override { count = kDestroying; }
    int getKeyCode() const { return key_; }
    int getModifierCode() const { return modifier_; }
    void setKeyCode(int key, int modifier) {
        key_ = key;
        modifier_ = modifier;
    }

private:
    int32_t key_;
    int32_t modifier_;
};

class GActionEvent : public GEvent {
public:
    GActionEvent(int type, GWidget* source, _wstring* actionId);
    // The copy holds a new string equal to the action id.
    GActionEvent(const GActionEvent& o);
    ~GActionEvent() override;
    _wstring* getActionId() const;
    _wstring* actionIdNR() const { return actionId_; }
    void setActionId(_wstring* id);

private:
    _wstring* actionId_;  // counted runtime value
};

}  // namespace UI
