// One line of text in a widget: plain, outlined or marked-up, in the
// label's own font, aligned inside the content area or flying inside a box
// of its own. A button is a label of type 2 that also draws an image-set
// frame under its text. Scripts steer it mostly through its data elements,
// which every draw reads again.
#pragma once

#include <cstdint>

#include "ui/gwidget.h"

namespace UI {

// Elements of a label's (and button's) data array.
enum ELabelData {
    kLdFly = 55,
    kLdFlyRecord = 56,
    kLd3D = 57,
    kLdMixed = 58,
    kLdVAlign = 59,
    kLdHAlign = 60,
    kLdAutoSize = 61,
    kLdTextColor = 62,
    kLdOutlineColor = 63,
    kLdIconSet = 67,
    kLdIconFrame = 68,
    kLdIconTransform = 69,
};
constexpr int kLabelDataLength = 64;
constexpr int kButtonDataLength = 70;

// The flying-text modes of the record's element 0.
enum ELabelFly {
    kFlyDown = 0,
    kFlyUp = 1,
    kFlyRight = 2,
    kFlyLeft = 3,
    kFlyBounceX = 4,
    kFlyBounceY = 5,
};

class GLabel : public GWidget {
public:
    // Null (and a log line) when the array is shorter than the class needs.
    static GLabel* create(_GTL* program, _intarr* data, _wstring* name, _wstring* text);
    static GLabel* createButton(_GTL* program, _intarr* data, _wstring* name, _wstring* text);

    GLabel(_GTL* program, int unused, _intarr* data, _wstring* name, _wstring* text);
    ~GLabel() override;

    GWidget* getClone(_GTL* program, _wstring* name) override;
    void drawImpl(_graphic* graphic) override;
    virtual void fontChanged() { adjustSize(); }

    void setText(_wstring* text);
    _wstring* getText() const;  // new reference
    _wstring* textNR() const { return text_; }
    void setFontName(_wstring* name);
    _wstring* getFontName() const;  // new copy, or null
    void setFontSize(int size) { fontSize_ = size; }
    int getFontSize() const { return fontSize_; }
    void setHAlignment(int a) { setVm(kLdHAlign, a); }
    int getHAlignment() const { return vm(kLdHAlign); }
    void setVAlignment(int a) { setVm(kLdVAlign, a); }
    int getVAlignment() const { return vm(kLdVAlign); }
    bool isFly() const { return vm(kLdFly) != 0; }
    bool is3D() const { return vm(kLd3D) != 0; }
    bool isMixed() const { return vm(kLdMixed) != 0; }
    int getTextInsetColor() const { return vm(kLdTextColor); }
    int getTextBorderColor() const { return vm(kLdOutlineColor); }
    void setIconFrameIndex(int i) { setVm(kLdIconFrame, i); }
    int getIconFrameIndex() const { return vm(kLdIconFrame); }
    void adjustSize();

    // Flying state, for tests.
    int flyPosition() const { return flyPosition_; }
    int flyOffset() const { return flyOffset_; }

private:
    // Moves the text rectangle by the flying-text record; false when the
    // record does not resolve (the text is then drawn in place).
    bool fly(_graphic* g, GRect& rect);
    void drawIcon(_graphic* g, const GRect& rect);

    _wstring* text_ = nullptr;  // counted
    int32_t flyTicks_ = 0;
    int16_t flyOffset_ = 0;
    int16_t flyPosition_ = 0;
    uint8_t bounceForward_ = 1;
    uint8_t firstMove_ = 1;
    _wstring* fontName_ = nullptr;  // counted
    int32_t fontSize_ = -1;
};

}  // namespace UI
