// A bar between a minimum and a maximum: a frame picture with a tiled fill,
// or two plain rectangles without pictures, and optionally the percentage
// over it. Scripts move it through element 58 of its data array.
#pragma once

#include <cstdint>

#include "ui/glayout.h"
#include "ui/gwidget.h"

struct _imageset;

namespace UI {

// Indexes into the widget's data array, which the script shares. drawImpl reads maximum, minimum,
// current and tip flag afresh each time, so a script's write shows at the next drawing without a
// setter call; kPbValue takes no part in that drawing.
enum EProgressBarData {
    kPbMax = 55,
    kPbMin = 56,
    kPbValue = 57,
    kPbCurrent = 58,
    kPbTipPainted = 59,
};
// One more than the last index, 59; create refuses anything shorter.
constexpr int kProgressBarDataLength = 60;

class GProgressBar : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GProgressBar* create(_GTL* program, _intarr* data, _wstring* name, _imageset* frame, _imageset* content,
                                int frameIndex, int contentIndex, int maximum, int minimum, int orientation,
                                int tipPainted);

    GProgressBar(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* frame, _imageset* content,
                 int frameIndex, int contentIndex, int maximum, int minimum, int orientation, int tipPainted);
    GProgressBar(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GProgressBar() override;

    void drawImpl(_graphic* graphic) override;

    // The setters for maximum, minimum and current pass the number on as given: no order between
    // them is enforced and the current value is not clamped to the range.
    void setMax(int v) { setVm(kPbMax, v); }
    int getMax() const { return vm(kPbMax); }
    void setMin(int v) { setVm(kPbMin, v); }
    int getMin() const { return vm(kPbMin); }
    void setValue(int v) { setVm(kPbValue, v); }
    int getValue() const { return vm(kPbValue); }
    void setCurrentProgress(int v) { setVm(kPbCurrent, v); }
    int getCurrentProgress() const { return vm(kPbCurrent); }
    // Keeps the low byte, so 256 stores 0 and turns the tip off, while 1 or 255 turns it on.
    void setProgressTipPainted(int flag) { setVm(kPbTipPainted, flag & 0xFF); }
    int getProgressTipPainted() const { return vm(kPbTipPainted); }
    void setOrientation(int o) { orientation_ = o; }
    int getOrientation() const { return orientation_; }
    void SetFrameImage(_imageset* set);
    _imageset* GetFrameImage() const;
    void SetConImage(_imageset* set);
    _imageset* GetConImage() const;
    void SetFrameIndex(int i) { frameIndex_ = i; }
    int GetFraemIndex() const { return frameIndex_; }
    void SetConIndex(int i) { contentIndex_ = i; }
    int GetConIndex() const { return contentIndex_; }
    void setHAlignment(int a) { hAlign_ = a; }
    int getHAlignment() const { return hAlign_; }
    void setVAlignment(int a) { vAlign_ = a; }
    int getVAlignment() const { return vAlign_; }
    void setIs3D(uint8_t f) { is3D_ = f; }
    uint8_t getIs3D() const { return is3D_; }
    void setMixedStr(uint8_t f) { mixed_ = f; }
    uint8_t getMixedStr() const { return mixed_; }

private:
    // Any value but the two kOrientation constants leaves out both pictures and rectangles; the
    // tip can still be drawn.
    int32_t orientation_ = kOrientationHorizontal;
    _imageset* frame_ = nullptr;    // counted
    _imageset* content_ = nullptr;  // counted
    int32_t frameIndex_ = 0;
    int32_t contentIndex_ = 0;
    uint8_t is3D_ = 0;
    uint8_t mixed_ = 0;
    // Alignment of the tip inside the widget's rectangle, passed unchanged to drawString.
    int32_t hAlign_ = 1;
    int32_t vAlign_ = 2;
};

}  // namespace UI
