// Native text fields: the edit boxes of the Java host (EditTextProcess, one
// EditTextAttr per field) placed over the game view for the toolkit's text
// widgets, and the widget that last took the focus, which the host's
// finish-input notification reaches.
#pragma once

#include <jni.h>

#include "lib/object.h"

struct _wstring;
namespace UI {
class GTextField;
}

class CTextFieldEx : public BaseObject {
public:
    ~CTextFieldEx() override {}
    virtual void setBound(int x, int y, int width, int height) = 0;
    virtual void setText(_wstring* text) = 0;
    // A new string.
    virtual _wstring* getText() = 0;
    virtual void requestFocus() = 0;
    virtual void releaseFocus() = 0;
    virtual void setVisible(uint8_t visible) = 0;
    virtual void setMaxLength(int length) = 0;
    virtual int getEditID() = 0;
    virtual void setTextColor(int colour) = 0;
    virtual int getTextColor() = 0;
    virtual void setOption(_wstring* name, _object* value) = 0;
    // A new reference, or null.
    virtual _object* getOption(_wstring* name) = 0;
};

// Every call takes the calling thread's environment (the loop thread's in
// practice) and looks the host class up again; a missing method makes the
// call do nothing.
class CAndroidTextField : public CTextFieldEx {
public:
    // Flags bit 0: secure text entry. Creates the host field and sets its
    // text size to the game main object's scaled font size.
    CAndroidTextField(int flags, UI::GTextField* owner);
    // Removes the host field; when its widget is the focused one, the
    // record is cleared so a later finish-input cannot reach it.
    ~CAndroidTextField() override;

    // Logical coordinates times the view scale, truncated toward zero.
    void setBound(int x, int y, int width, int height) override;
    void setText(_wstring* text) override;
    _wstring* getText() override;
    // Records the owner as the focused widget, then asks the host.
    void requestFocus() override;
    void releaseFocus() override;
    void setVisible(uint8_t visible) override;
    void setMaxLength(int length) override;
    int getEditID() override;
    void setTextColor(int) override {}
    int getTextColor() override { return 0; }
    void setOption(_wstring*, _object*) override {}
    // A new _integer 1 for "IsSecureTextEntry" when flag bit 0 is set.
    _object* getOption(_wstring* name) override;
    void SetTextSize(int size);

    UI::GTextField* owner() const { return m_owner; }
    jobject hostField() const { return m_field; }

    // The widget that last requested the focus, or null.
    static UI::GTextField* focusedTextField();
    // On the loop thread, for the host's finish-input notification: ends
    // the input of the focused widget (the record stays).
    static void FinishInput();

private:
    jobject m_field = nullptr;  // global reference to the EditTextAttr
    UI::GTextField* m_owner;
    int m_flags;
};
