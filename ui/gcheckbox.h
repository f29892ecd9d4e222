// Check boxes and radio buttons: focusable widgets that draw a small square
// marker, filled while element 70 is set, and an optional caption. The
// selected state belongs to the script: a touch or key never toggles it;
// the script's handlers write element 70 (and clear a radio group's other
// members).
#pragma once

#include <cstdint>

#include "ui/gwidget.h"

namespace UI {

constexpr int kWdSelected = 70;
constexpr int kCheckBoxDataLength = 71;

class GCheckBox : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GCheckBox* create(_GTL* program, _intarr* data, _wstring* name, _wstring* caption);

    GCheckBox(_GTL* program, int unused, _intarr* data, _wstring* name, _wstring* caption);
    GCheckBox(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GCheckBox() override;

    void drawImpl(_graphic* graphic) override;
    virtual void toggleSelected() { setVm(kWdSelected, vm(kWdSelected) == 0 ? 1 : 0); }

    bool isSelected() const { return vm(kWdSelected) != 0; }
    void setSelected(int flag) { setVm(kWdSelected, flag & 0xFF); }
    // Keeps the caption and measures again.
    void setCaption(_wstring* caption);
    _wstring* getCaption() const;  // new reference
    void setHAlignment(int a) { hAlign_ = a; }
    int getHAlignment() const { return hAlign_; }
    void setVAlignment(int a) { vAlign_ = a; }
    int getVAlignment() const { return vAlign_; }
    void adjustSize();

private:
    _wstring* caption_ = nullptr;  // counted
    int32_t hAlign_ = 1;
    int32_t vAlign_ = 2;
};

class GRadioButton : public GWidget {
public:
    static GRadioButton* create(_GTL* program, _intarr* data, _wstring* name, _wstring* caption);

    GRadioButton(_GTL* program, int unused, _intarr* data, _wstring* name, _wstring* caption);
    ~GRadioButton() override;

    void drawImpl(_graphic* graphic) override;

    bool isSelected() const { return vm(kWdSelected) != 0; }
    void _setSelected(int flag) { setVm(kWdSelected, flag & 0xFF); }
    // The radio button's state changes only through _setSelected or the
    // script's own writes.
    void setSelected(int) {}
    void setCaption(_wstring* caption);
    // Without a caption the size stays.
    void adjustSize();

private:
    _wstring* caption_ = nullptr;  // counted
};

}  // namespace UI
