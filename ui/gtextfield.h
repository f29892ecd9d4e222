// A one-line input box: the widget draws no text of its own but owns an
// edit box of the host, keeps it placed over its content area, shown,
// hidden and focused with the widget, and passes text and options to and
// from it. The host's end-of-input notice reaches the widget on the loop
// thread through InputEnd.
#pragma once

#include "ui/gwidget.h"

class CTextFieldEx;
struct _object;

namespace UI {

class GTextField : public GWidget {
public:
    // The host's box kinds the widget asks for.
    enum EBoxKind { kPlainBox = 0, kPasswordBox = 2 };
    // Makes the host edit box of a new field.
    using HostBoxMaker = CTextFieldEx* (*)(int kind, GTextField* owner);
    // Replaces the maker (the tests' stand-in box); returns the old one.
    static HostBoxMaker setHostBoxMaker(HostBoxMaker maker);

    // Null (and a log line) when the array is too short.
    static GTextField* create(_GTL* program, _intarr* data, _wstring* name, uint8_t password);
    static GTextField* createWithKind(_GTL* program, _intarr* data, _wstring* name, int kind);

    GTextField(_GTL* program, int unused, _intarr* data, _wstring* name, uint8_t password);
    GTextField(int kind, _GTL* program, int unused, _intarr* data, _wstring* name);
    ~GTextField() override;

    void setBound(int x, int y, int w, int h) override;
    using GWidget::setBound;
    void setVisible(uint8_t visible) override;
    void requestFocus() override;
    void releaseFocus() override;
    void drawImpl(_graphic* graphic) override;

    void setText(_wstring* text);
    _wstring* getText();  // new string with the box's content
    void setMaxLength(int n);
    void setOption(_wstring* key, _object* value);
    _object* getOption(_wstring* key);  // new reference, or null
    // The host finished input: the widget lets go of the focus; the box is
    // not asked again.
    void InputEnd();
    // The host services' entry for InputEnd.
    static void inputEndOf(GTextField* field);

    CTextFieldEx* hostBoxNR() const { return box_; }
    const GRect& placedNR() const { return placed_; }

private:
    // The content area on the screen.
    GRect screenArea();
    void place(const GRect& at);

    CTextFieldEx* box_ = nullptr;  // owned
    GRect placed_;
};

}  // namespace UI
