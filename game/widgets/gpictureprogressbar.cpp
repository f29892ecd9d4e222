// The picture progress bar's drawing: style 2 two tiled rows, style 4
// capped track and capped fill; the caller's clip comes back afterwards.
#include "game/widgets/gpictureprogressbar.h"

#include <algorithm>

#include "render/graphic/graphic.h"
#include "game/widgets/gamedraw.h"
#include "image/imageset.h"
#include "lib/object.h"

namespace UI {

namespace {

// Draws a horizontal bar from consecutive frames of one image set: a track, and over it a fill
// whose pixel length is read from the widget's data at each draw. The constructor holds the set
// and measures the frames once; drawImpl centres both layers from those sizes, limits the fill,
// then tiles two rows itself or hands over to drawCapped. drawCapped sets clips of its own, so
// drawImpl saves the caller's clip first and puts it back last.
constexpr int kAnchorTopLeft = 20;
constexpr int kAnchorTopRight = 24;
constexpr int kMirror = 2;
constexpr int kStyleRows = 2;
constexpr int kStyleCapped = 4;

}  // namespace

GPictureProgressBar* GPictureProgressBar::create(_GTL* program, _intarr* data, _wstring* name, _imageset* set,
                                                 int baseFrame, int style) {
    if (!dataFits(data, kPictureProgressBarDataLength))
        return nullptr;
    return new GPictureProgressBar(program, 0, data, name, set, baseFrame, style);
}

GPictureProgressBar::GPictureProgressBar(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* set,
                                         int baseFrame, int style)
    : GWidget(program, unused, data, name), style_(style), base_(baseFrame) {
    set_ = reinterpret_cast<_imageset*>(object_addref(reinterpret_cast<_object*>(set)));
    if (set_ && base_ >= 0) {
        capWidth_ = imageset_get_width(set_, base_);
        capHeight_ = imageset_get_height(set_, base_);
        // The fill's first frame lies half the style number after the base: base + 1 for style 2,
        // base + 2 for style 4, matching the frames drawn below.
        fillCapWidth_ = imageset_get_width(set_, base_ + style_ / 2);
        fillHeight_ = imageset_get_height(set_, base_ + style_ / 2);
        // The taller layer sets the widget's height, replacing the one in the data. Without a set,
        // or with a negative base frame, the data's height stands.
        setVm(kWdHeight, std::max(capHeight_, fillHeight_));
    }
    setClass(kPictureProgressBar);
}

GPictureProgressBar::~GPictureProgressBar() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(set_));
    leaveClass(kPlain);
}

GWidget* GPictureProgressBar::getClone(_GTL*, _wstring*) { return nullptr; }

// Frames from the base on: track cap, track middle, fill cap, fill middle. The right caps are the
// left ones mirrored and placed by their right edge.
void GPictureProgressBar::drawCapped(_graphic* g, int ax, int trackY, int fillY, int w, int fill) {
    const GameDraw& d = gamedraw();
    const int b = base_, inset = getInsetLeft();
    d.frame(g, set_, b, ax, trackY, 0, kAnchorTopLeft, -1, -1);
    d.frame(g, set_, b, ax + w, trackY, kMirror, kAnchorTopRight, -1, -1);
    // Whole tiles may not fit the middle, so the clip cuts them off before the right cap: at width
    // 100 with caps of 10, it spans 80 pixels from x + 10.
    d.clip(g, ax + capWidth_, trackY, w - 2 * capWidth_, capHeight_);
    d.row(g, ax + capWidth_, trackY, w - 2 * capWidth_, set_, b + 1, 0);
    // The fill's clips follow the fill itself: moved by the left inset and
    // narrowed by the fill's own caps.
    const int fx = ax + inset;
    d.clip(g, fx, fillY, fill, fillHeight_);
    d.frame(g, set_, b + 2, fx, fillY, 0, kAnchorTopLeft, -1, -1);
    d.frame(g, set_, b + 2, fx + fill, fillY, kMirror, kAnchorTopRight, -1, -1);
    d.clip(g, fx + fillCapWidth_, fillY, fill - 2 * fillCapWidth_, fillHeight_);
    d.row(g, fx + fillCapWidth_, fillY, fill - 2 * fillCapWidth_, set_, b + 3, 0);
}

void GPictureProgressBar::drawImpl(_graphic* g) {
    const int cx = graphic_get_clip_x(g), cy = graphic_get_clip_y(g);
    const int cw = graphic_get_clip_width(g), ch = graphic_get_clip_height(g);
    GPoint p;
    getAbsolutePosition(p);
    const int w = getWidth(), h = getHeight();
    // The limited length is written back: width 100 with insets of 4 turns a fill of 120 into 92,
    // and the script then reads 92.
    const int fill = std::min(vm(kPpFill), w - getInsetLeft() - getInsetRight());
    setVm(kPpFill, fill);
    if (set_ && base_ >= 0) {
        // An odd pixel goes below: height 20 with a track of 15 leaves 2 above and 3 under it.
        const int trackY = p.y + ((h - capHeight_) >> 1), fillY = p.y + ((h - fillHeight_) >> 1);
        if (style_ == kStyleRows) {
            gamedraw().row(g, p.x, trackY, w, set_, base_, 0);
            gamedraw().row(g, p.x + getInsetLeft(), fillY, fill, set_, base_ + 1, 0);
        } else if (style_ == kStyleCapped) {
            drawCapped(g, p.x, trackY, fillY, w, fill);
        }
    }
    gamedraw().clip(g, cx, cy, cw, ch);
}

}  // namespace UI
