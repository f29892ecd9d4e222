// The reel: stacking of inserted items, the rods, the paper strip, the
// ornament pattern and the fading scroll bar. Sizes and counts that come
// from script data are worked in 64 bits and a frame of no size is skipped
// rather than divided by.
#include "game/widgets/greel.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "game/widgets/gamedraw.h"
#include "game/widgets/ghorizonallist.h"
#include "codec/image.h"
#include "image/imageset.h"
#include "kavro/programs/gtl.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/random.h"
#include "lib/tags.h"
#include "ui/gvector.h"

namespace UI {

namespace {

// Stacks child widgets vertically and paints a paper scroll behind them, with a thumb at the right
// edge that shows where the content stands. Changes to the children clear prepared_, and the next
// draw then rebuilds the paper strip, extends the ornament list and measures the thumb.
// setChildrenOffset stores the scroll position that paper, ornaments and thumb all read while
// drawing. The drawing steps share cached sizes and must run in drawImpl's order, as the scroll
// bar step, the last, sets prepared_ again.
constexpr int kAnchorTopLeft = 20;
constexpr int kAnchorTopRight = 24;
constexpr int kAnchorBottomLeft = 36;
constexpr int kAnchorBottomRight = 40;
constexpr int kFlip = 1;
constexpr int kMirror = 2;
constexpr int kRotate180 = 3;
constexpr int kOrnamentSeed = 825;
// Software images are measured in 16 bits.
constexpr int kMaxStripSide = 0xFFFF;

// Pins a 64-bit result to the int range, so a huge height from script data ends at INT_MAX instead
// of wrapping to a negative one.
int clamp_int(int64_t v) { return static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v))); }

}  // namespace

// ---------------------------------------------------------------- construction

GReel* GReel::create(_GTL* program, _intarr* data, _wstring* name) {
    if (!dataFits(data, kReelDataLength))
        return nullptr;
    return new GReel(program, 0, data, name);
}

GReel::GReel(_GTL* program, int unused, _intarr* data, _wstring* name)
    : GContainer(program, unused, data, name), ornaments_(new GVector(0, GVector::kIntegers)) {
    // The raw state, not a seed: every reel shows the same pattern.
    random_.low = kOrnamentSeed;
    random_.high = 0;
}

GReel::~GReel() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(paper_));
    GObject::free(ornaments_);
}

int GReel::ornamentCount() const { return ornaments_->getSize(); }

int GReel::ornamentAt(int index) const { return static_cast<int>(ornaments_->getValueByIndex(index)); }

// ---------------------------------------------------------------- children

int GReel::add(GWidget* w, int constraint) {
    setItemsBeDraged(w);
    const int taken = GContainer::add(w, constraint);
    // The next draw rebuilds what depends on the children. Unlike insert, add neither restacks
    // them nor changes the content height.
    prepared_ = 0;
    return taken;
}

int GReel::insert(GWidget* w, int index) {
    if (!w || !GContainer::insert(w, index))
        return 0;
    prepared_ = 0;
    const int64_t gap = vm(kReGap);
    // The gap is counted for the first child too: an empty reel with gap 5 and a child of height
    // 30 gets a content height of 35, with the child at y 0.
    setVm(kReContentHeight, clamp_int(vm(kReContentHeight) + gap + w->getHeight()));
    // The index is read back from the container, and stacking starts at the place the child really
    // has.
    const int at = getChildWidgetIndex(w);
    int64_t y = 0;
    if (at > 0) {
        GWidget* before = childAtNR(at - 1);
        y = static_cast<int64_t>(before->getY()) + before->getHeight() + gap;
    }
    // Children before the new one keep their places; the rest are stacked again. With a child of
    // 30 at y 0 and gap 5, a new one of 20 goes to 35 and the next to 60.
    for (int i = at; i < getChildrenCount(); ++i) {
        GWidget* c = childAtNR(i);
        c->setVm(kWdY, clamp_int(y));
        // The absolute position belonged to the old place, so it is reset with every move; remove
        // does the same.
        c->setVm(kWdAbsX, -1);
        c->setVm(kWdAbsY, -1);
        y = clamp_int(y + c->getHeight() + gap);
    }
    return 1;
}

void GReel::remove(GWidget* w) {
    // While clear is running, the shifting below is skipped and the child goes straight to the
    // container's own removal.
    if (clearing_) {
        GContainer::remove(w);
        return;
    }
    const int at = getChildWidgetIndex(w);
    if (at < 0)
        return;
    // Each later child takes the place of the one before it. The walk runs from the end because it
    // reads positions not yet overwritten: with children at 0, 35 and 60, removing the first moves
    // the third to 35, then the second to 0. Going forwards would put them all at 0.
    for (int k = getChildrenCount() - 1; k > at; --k) {
        GWidget* before = childAtNR(k - 1);
        GWidget* c = childAtNR(k);
        c->setVm(kWdX, before->getX());
        c->setVm(kWdY, before->getY());
        c->setVm(kWdAbsX, -1);
        c->setVm(kWdAbsY, -1);
    }
    // Removed only after the shift, which still needs this child's position and index in the list.
    GContainer::removeByIndex(at);
    prepared_ = 0;
}

void GReel::clear(uint8_t unregister) {
    // Destroy callbacks run inside; the reel stays until the clear is done.
    GObject::addRef(this);
    clearing_ = 1;
    scroll_ = 0;
    GContainer::clear(unregister);
    setVm(kReContentHeight, 0);
    clearing_ = 0;
    prepared_ = 0;
    GObject::free(this);
}

void GReel::setChildrenOffset(int dx, int dy) {
    // Kept for the drawing code. Scrolling down through the content makes it negative; a positive
    // value means the content is pulled below its top.
    scroll_ = dy;
    GContainer::setChildrenOffset(dx, dy);
}

// ---------------------------------------------------------------- drawing

void GReel::cacheSizes(_imageset* set, int f) {
    // Once all four sizes are non-zero they are kept for good; while one still reads 0, each draw
    // measures again.
    if (capWidth_ && capHeight_ && knobWidth_ && lowerKnobWidth_)
        return;
    capWidth_ = imageset_get_width(set, f + 2);
    capHeight_ = imageset_get_height(set, f + 2);
    knobWidth_ = imageset_get_width(set, f);
    lowerKnobWidth_ = imageset_get_width(set, f + 1);
}

// Frame f is the upper knob, f + 1 the lower knob, f + 2 the rod's end and f + 3 its middle. Knobs
// are drawn last on each rod, so they cover where it begins: a knob 21 wide starts the rod 10 + 2
// pixels in.
void GReel::drawRods(_graphic* g, _imageset* set, int f, int ax, int ay, int w, int h) {
    const GameDraw& d = gamedraw();
    const int x1 = ax + (knobWidth_ >> 1) + 2;
    d.frame(g, set, f + 2, x1, ay, 0, kAnchorTopLeft, -1, -1);
    d.frame(g, set, f + 2, ax + w - 2 - (knobWidth_ >> 1), ay, kMirror, kAnchorTopRight, -1, -1);
    d.row(g, x1 + capWidth_, ay, w - 2 * capWidth_, set, f + 3, 0);
    d.frame(g, set, f, ax, ay, 0, kAnchorTopLeft, -1, -1);
    d.frame(g, set, f, ax + w, ay, kMirror, kAnchorTopRight, -1, -1);

    const int indent = vm(kReRodIndent), k = lowerKnobWidth_ >> 1, bottom = ay + h;
    const int x2 = ax + indent + k + 2;
    d.frame(g, set, f + 2, x2, bottom, kFlip, kAnchorBottomLeft, -1, -1);
    d.frame(g, set, f + 2, ax + w - 2 - indent - k, bottom, kRotate180, kAnchorBottomRight, -1, -1);
    // A row is placed by its top, while the frames around it are anchored at the bottom, hence the
    // cap height taken off here.
    d.row(g, x2 + capWidth_, bottom - capHeight_, w - 2 * capWidth_, set, f + 3, kFlip);
    d.frame(g, set, f + 1, ax + indent, bottom, 0, kAnchorBottomLeft, -1, -1);
    d.frame(g, set, f + 1, ax + w - indent, bottom, kMirror, kAnchorBottomRight, -1, -1);
}

void GReel::drawPaper(_graphic* g, _imageset* set, int f, const Area& a) {
    const int s = imageset_get_width(set, f + 4);
    const int tw = imageset_get_width(set, f + 6), th = imageset_get_height(set, f + 6);
    const int stripWidth = a.width - 2 * s;
    gamedraw().clip(g, a.left + s, a.top, stripWidth, a.height);
    // One row of tiles is painted into an image as wide as the paper, so a draw only repeats that
    // image downwards.
    if (!prepared_) {
        object_free(reinterpret_cast<_object*>(paper_));
        // Cleared at once, so that a size refused below leaves no strip rather than a pointer to
        // the released one.
        paper_ = nullptr;
        if (tw > 0 && th > 0 && stripWidth > 0 && stripWidth <= kMaxStripSide && th <= kMaxStripSide)
            paper_ = image_create(nullptr, stripWidth, th);
        if (_graphic* pg = paper_ ? image_get_graphic(paper_, 0) : nullptr) {
            // One tile more than fits whole: a strip of 100 with tiles of 30 gets 3 + 1, and the
            // image edge cuts the last.
            for (int i = 0, n = stripWidth / tw + 1; i < n; ++i)
                gamedraw().frame(pg, set, f + 7, i * tw, 0, 0, kAnchorTopLeft, -1, -1);
            object_free(reinterpret_cast<_object*>(pg));
        }
    }
    // The frames may have changed since the strip was made.
    if (!paper_ || th <= 0)
        return;
    // The remainder keeps the sign of the scroll. At -70 with a strip of 30 the first row starts
    // 10 above the top; at 70 it would start 10 below, so one strip is taken off and it starts 20
    // above. Two extra rows then cover the bottom as well.
    int64_t y = static_cast<int64_t>(a.top) + scroll_ % th;
    if (scroll_ > 0)
        y -= th;
    for (int i = 0, n = a.height / th + 2; i < n; ++i, y += th)
        gamedraw().image(g, paper_, a.left + s, clamp_int(y));
}

bool GReel::appendOrnament() { return ornaments_->add(static_cast<intptr_t>(Random_Range(&random_, 0, 2))) != 0; }

void GReel::growOrnaments(_imageset* set, int f, int h, const Area& a, int content) {
    const int h4 = imageset_get_height(set, f + 4);
    if (h4 <= 0)
        return;
    // Appending stops at the vector's limit, however large the counts.
    if (!prepared_) {
        // Entries come in pairs, left and right, one pair per row: a height of 200 with ornaments
        // of 50 gives 2 * 8 + 2 = 18 entries.
        base_ = clamp_int(2 * (2 * static_cast<int64_t>(h) / h4) + 2);
        for (int i = 0; i < base_ && appendOrnament(); ++i) {
        }
    }
    // Growing content tops the list up to base_ + extra_. Shrinking content only recomputes the
    // two counts; entries stay, so the pattern already shown does not change.
    if (content > lastContent_) {
        lastContent_ = content;
        extra_ = clamp_int(2 * (static_cast<int64_t>(content) / h4) + 2);
        while (ornaments_->getSize() < static_cast<int64_t>(base_) + extra_ && appendOrnament()) {
        }
    } else if (content < lastContent_) {
        lastContent_ = content;
        base_ = clamp_int(2 * (4 * static_cast<int64_t>(a.height) / h4) + 2);
        if (capHeight_ > 0)
            extra_ = clamp_int(2 * (static_cast<int64_t>(content) / capHeight_) + 2);
    }
}

void GReel::drawOrnaments(_graphic* g, _imageset* set, int f, int ax, int w, const Area& a) {
    const int h4 = imageset_get_height(set, f + 4);
    gamedraw().clip(g, a.left, a.top, a.width, a.height);
    if (h4 <= 0)
        return;
    const int n = ornaments_->getSize();
    const int64_t end = static_cast<int64_t>(a.top) + a.height;
    const int right = ax + w - getBorderRight();
    // Starting one area height above the scrolled top leaves no bare strip when the content is
    // pulled down. Rows beyond the lower edge end the loop.
    int64_t y = static_cast<int64_t>(a.top) + scroll_ - a.height;
    for (int i = 0; i < n && y < end; i += 2, y += h4) {
        gamedraw().frame(g, set, f + 4 + ornamentAt(i), a.left, clamp_int(y), 0, kAnchorTopLeft, -1, -1);
        if (i + 1 < n)
            gamedraw().frame(g, set, f + 4 + ornamentAt(i + 1), right, clamp_int(y), kMirror, kAnchorTopRight, -1,
                             -1);
    }
}

void GReel::drawScrollBar(_graphic* g, _imageset* set, int ax, int w, int h, const Area& a, int content) {
    const bool wasPrepared = prepared_ != 0;
    // Set before the early returns, so a reel without a scroll bar counts as prepared too. The
    // paper and ornament steps have already tested the flag in this draw.
    prepared_ = 1;
    const int t = vm(kReThumbFrame);
    if (t < 0)
        return;
    const int64_t length = a.height;
    if (!wasPrepared && content > 0) {
        thumbWidth_ = imageset_get_width(set, t);
        thumbHeight_ = imageset_get_height(set, t);
        // The thumb is to the area as the area is to the content: 200 * 200 / 800 = 50. It must
        // exceed its two ends by a pixel, so with ends of 10 and a content of 4000 the result 10
        // becomes 21.
        int64_t thumb = length * length / content;
        if (thumb <= 2 * static_cast<int64_t>(thumbHeight_))
            thumb = 2 * static_cast<int64_t>(thumbHeight_) + 1;
        thumbLength_ = clamp_int(thumb);
        thumbTravel_ = clamp_int(length - thumbLength_);
    }
    if (content < h && fade_ >= 0)
        fade_ = -1;
    // Each draw the script asks for refills the counter. After its last request the bar is drawn
    // 14 more times, until the counter falls below 0.
    if (vm(kReShowBar) != 0)
        fade_ = kReelFadeDraws;
    else if (fade_ < 0)
        return;
    if (content <= 0)
        return;
    --fade_;

    const int64_t ends = 2 * static_cast<int64_t>(thumbHeight_);
    // Area 200, content 800 and scroll -400 put the thumb 100 pixels down.
    const int64_t q = -(length * scroll_ / content);
    int64_t top = q, size = thumbLength_;
    // Past either end the thumb shrinks against the edge. With length 50 and ends of 10, -10 gives
    // 40 at the top; 170 gives 30, still ending at 200; 190 would give 10, so it is held at 20 and
    // starts at 180.
    if (q < 0) {
        top = 0;
        size = std::max<int64_t>(thumbLength_ + q, ends);
    } else if (q > thumbTravel_) {
        size = thumbLength_ - (q - thumbTravel_);
        if (size < ends) {
            size = ends;
            top = length - ends;
        }
    }
    const int x = ax + w - thumbWidth_;
    const int64_t y = a.top + top;
    const GameDraw& d = gamedraw();
    d.clip(g, x, a.top, thumbWidth_, a.height);
    d.frame(g, set, t, x, clamp_int(y), 0, kAnchorTopLeft, -1, -1);
    // Only the middle frame is stretched, to what the two ends leave over.
    d.frame(g, set, t + 1, x, clamp_int(y + thumbHeight_), 0, kAnchorTopLeft, imageset_get_width(set, t + 1),
            clamp_int(size - ends));
    d.frame(g, set, t, x, clamp_int(y + size - thumbHeight_), kRotate180, kAnchorTopLeft, -1, -1);
}

void GReel::drawImpl(_graphic* g) {
    GWidget::drawImpl(g);
    _GTL* p = programNR();
    // The set is looked up from the widget's data at every draw, and the tag is tested before the
    // cast, since the data is just a number the script can change.
    _object* o = p ? uivm_followPointer(p->vm, vm(kReSet)) : nullptr;
    if (!object_has_tag(o, TAG_IMAGESET))
        return;
    auto* set = reinterpret_cast<_imageset*>(o);
    GPoint at;
    getAbsolutePosition(at);
    const int w = getWidth(), h = getHeight(), content = vm(kReContentHeight), f = vm(kReFrame);
    const Area area = {at.x + getBorderLeft(), at.y + getBorderTop(), w - getBorderLeft() - getBorderRight(),
                       h - getBorderTop() - getBorderBottom()};
    if (f >= 0) {
        cacheSizes(set, f);
        drawRods(g, set, f, at.x, at.y, w, h);
        drawPaper(g, set, f, area);
        growOrnaments(set, f, h, area, content);
        drawOrnaments(g, set, f, at.x, w, area);
    }
    // Outside the test above because the thumb has its own frame number and can appear without
    // rods and paper.
    drawScrollBar(g, set, at.x, w, h, area, content);
}

}  // namespace UI
