// Raw inputs of the toolkit, queued by the input manager: keys (bit 0x08:
// 9 down, 10 up) and touches (bit 0x80: 0x90 press, 0xA0 release, 0xB0
// drag, 0xD0 cancel).
#pragma once

#include "ui/gpoint.h"

namespace UI {

enum E_InputType {
    kInputKeyDown = 9,
    kInputKeyUp = 10,
    kInputTouchPress = 0x90,
    kInputTouchRelease = 0xA0,
    kInputTouchDrag = 0xB0,
    kInputTouchCancel = 0xD0,
};

class GInput : public GObject {
public:
    explicit GInput(int type) : type_(type) {}
    ~GInput() override = 0;
    int getInputType() const { return type_; }
    void setInputType(int type) { type_ = type; }

private:
    int32_t type_;
};

class GKeyInput : public GInput {
public:
    GKeyInput(int type, int key, int modifier) : GInput(type), key_(key), modifier_(modifier) {}
    ~GKeyInput() override { count = kDestroying; }
    int getKeyInputKeyCode() const { return key_; }
    int getKeyInputModifierCode() const { return modifier_; }
    void setKeyInputCode(int key, int modifier) {
        key_ = key;
        modifier_ = modifier;
    }

private:
    int32_t key_;
    int32_t modifier_;
};

class GTouchInput : public GInput {
public:
    GTouchInput(int type, int x, int y) : GInput(type), pos_(x, y) {}
    ~GTouchInput() override { count = kDestroying; }
    GPoint getTouchInputPosition() const { return pos_; }
    void setTouchInputPosition(int x, int y) { pos_ = GPoint(x, y); }

private:
    GPoint pos_;
};

}  // namespace UI
