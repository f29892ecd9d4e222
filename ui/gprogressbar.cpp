// The progress bar's drawing: pictures when both image sets are there,
// plain rectangles otherwise, and the percentage tip.
#include "ui/gprogressbar.h"

#include <cstdio>

#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "image/imageset.h"
#include "lib/object.h"
#include "lib/string.h"
#include "ui/gutility.h"

namespace UI {

namespace {

// Plain colours of the bar without pictures, drawn opaque.
constexpr int kTrackColour = static_cast<int>(0xFFFFFFFFu);
constexpr int kFillColour = static_cast<int>(0xFFF8CD4Eu);
constexpr int kAnchorTopLeft = 20;
constexpr int kTransformRotated = 7;

}  // namespace

// The array is checked before construction because the constructor writes elements up to
// kPbTipPainted (59) straight away; with 59 elements or fewer no object is made.
GProgressBar* GProgressBar::create(_GTL* program, _intarr* data, _wstring* name, _imageset* frame,
                                   _imageset* content, int frameIndex, int contentIndex, int maximum, int minimum,
                                   int orientation, int tipPainted) {
    if (!dataFits(data, kProgressBarDataLength))
        return nullptr;
    return new GProgressBar(program, 0, data, name, frame, content, frameIndex, contentIndex, maximum, minimum,
                            orientation, tipPainted);
}

// Maximum, minimum and tip flag go into the data array, pictures and indices into fields. The
// current progress, element 58, is not set in this body, so the first drawing uses what the array
// holds.
GProgressBar::GProgressBar(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* frame,
                           _imageset* content, int frameIndex, int contentIndex, int maximum, int minimum,
                           int orientation, int tipPainted)
    : GWidget(program, unused, data, name) {
    orientation_ = orientation;
    setMax(maximum);
    setMin(minimum);
    setValue(1);
    setVm(kPbTipPainted, tipPainted);
    GObject::keepValue(&frame_, frame);
    GObject::keepValue(&content_, content);
    frameIndex_ = frameIndex;
    contentIndex_ = contentIndex;
    setClass(kProgressBar);
}

// With maximum and minimum both 0 the range is empty, so this bar draws neither fill nor tip until
// a caller or the script sets them. The picture fields stay null, which selects the plain
// rectangles.
GProgressBar::GProgressBar(_GTL* program, int unused, _intarr* data, _wstring* name)
    : GWidget(program, unused, data, name) {
    setMax(0);
    setMin(0);
    setValue(0);
    setVm(kPbTipPainted, 0);
    setClass(kProgressBar);
}

GProgressBar::~GProgressBar() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(frame_));
    object_free(reinterpret_cast<_object*>(content_));
    leaveClass(kPlain);
}

void GProgressBar::SetFrameImage(_imageset* set) { GObject::keepValue(&frame_, set); }
// Adds a reference for the caller, who has to release it with object_free.
_imageset* GProgressBar::GetFrameImage() const {
    return reinterpret_cast<_imageset*>(object_addref(reinterpret_cast<_object*>(frame_)));
}
void GProgressBar::SetConImage(_imageset* set) { GObject::keepValue(&content_, set); }
_imageset* GProgressBar::GetConImage() const {
    return reinterpret_cast<_imageset*>(object_addref(reinterpret_cast<_object*>(content_)));
}

void GProgressBar::drawImpl(_graphic* g) {
    GWidget::drawImpl(g);
    getAbsolutePosition(bufferPoint);
    getContentArea(bufConArea);
    // Content area plus absolute position gives the place to draw at. The size is the whole
    // widget's and serves the tip; the plain bar takes cw and ch instead.
    GRect r(bufConArea.x() + bufferPoint.x, bufConArea.y() + bufferPoint.y, getWidth(), getHeight());
    int cw = bufConArea.width(), ch = bufConArea.height();
    int max = getMax(), min = getMin(), current = getCurrentProgress();
    // The fill divides by the range and the tip by the maximum alone, so an
    // empty range still shows its tip; each is left out only where its own
    // divisor is 0.
    int range = max - min;
    bool empty = range == 0;
    bool horizontal = orientation_ == kOrientationHorizontal, vertical = orientation_ == kOrientationVertical;
    // Pictures need both sets; with just one the bar falls back to rectangles.
    if (frame_ && content_) {
        if (horizontal) {
            imageset_draw_frame3(frame_, g, frameIndex_, static_cast<float>(r.x()), static_cast<float>(r.y()), 0,
                                 kAnchorTopLeft, -1.0f, -1.0f);
            if (!empty) {
                // The full length is the width of frame 1 of the frame set, whichever frame
                // frameIndex_ draws.
                int w = imageset_get_frame_width(frame_, 1);
                // Multiplied in 64 bits because current times w can exceed an int, and divided
                // last to keep precision. Current 30, w 200 and range 120 give 6000 / 120 = 50.
                int length = static_cast<int>(static_cast<int64_t>(current) * w / range);
                GraphicUtils::DrawSpellRow(g, r.x() + 2, r.y() + 2, length, content_, contentIndex_, 0);
            }
        } else if (vertical) {
            imageset_draw_frame3(frame_, g, frameIndex_, static_cast<float>(r.x()), static_cast<float>(r.y()),
                                 kTransformRotated, kAnchorTopLeft, -1.0f, -1.0f);
        }
    } else if (horizontal || vertical) {
        graphic_fill_rect_color(g, r.x(), r.y(), cw, ch, kTrackColour);
        if (!empty) {
            int length = static_cast<int>(static_cast<int64_t>(cw) * current / range);
            graphic_fill_rect_color(g, r.x(), r.y(), length, ch, kFillColour);
        }
    }
    if (getProgressTipPainted() && max != 0) {
        char digits[16];
        // Truncated to a whole number: current 50, minimum 0 and maximum 120 give 5000 / 120 = 41.
        // The longest int, with sign and terminator, takes 12 of the 16 bytes.
        std::snprintf(digits, sizeof digits, "%d",
                      static_cast<int>((static_cast<int64_t>(current) - min) * 100 / max));
        _wstring* text = string_create4(digits);
        graphic_set_color(g, getForegroundColor());
        GUtility::drawString(g, text, &r, hAlign_, vAlign_);
        object_free(reinterpret_cast<_object*>(text));
    }
}

}  // namespace UI
