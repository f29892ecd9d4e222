// The border layout: regions, placement and preferred size.
#include "ui/gborderlayout.h"

#include "lib/object.h"
#include "ui/gcontainer.h"

namespace UI {

namespace {

// A region widget that takes part in placement and sizing.
GWidget* shown(GWidget* w) { return w && w->isVisible() ? w : nullptr; }

}  // namespace

// The gaps are narrowed to 16 bits, and fillCorner_ keeps its default of 1, so the strips span the
// full width until setFillCorner(0).
GBorderLayout::GBorderLayout(int upGap, int downGap, int leftGap, int rightGap)
    : upGap_(static_cast<int16_t>(upGap)),
      leftGap_(static_cast<int16_t>(leftGap)),
      downGap_(static_cast<int16_t>(downGap)),
      rightGap_(static_cast<int16_t>(rightGap)) {}

GBorderLayout::~GBorderLayout() {
    count = kDestroying;
    for (GWidget** s : {&centre_, &right_, &left_, &down_, &up_}) {
        GObject::free(*s);
        *s = nullptr;
    }
}

// Gives the address of the field, so that addLayoutWidget can swap the counted reference in place.
// Codes are compared whole: 3, which is kUp and kDown together, matches no region and gives null.
GWidget** GBorderLayout::slot(int constraint) {
    switch (constraint) {
    case kUp: return &up_;
    case kDown: return &down_;
    case kCentre: return &centre_;
    case kLeft: return &left_;
    case kRight: return &right_;
    default: return nullptr;
    }
}

GWidget* GBorderLayout::regionNR(int constraint) const {
    switch (constraint) {
    case kUp: return up_;
    case kDown: return down_;
    case kCentre: return centre_;
    case kLeft: return left_;
    case kRight: return right_;
    default: return nullptr;
    }
}

// A code without a region, such as the -1 from the container's add with a point or the 0 from its
// insert, is ignored: no reference is taken and the child is never placed here.
void GBorderLayout::addLayoutWidget(GWidget* w, int constraint) {
    if (GWidget** s = slot(constraint))
        GObject::set(s, w);
}

void GBorderLayout::removeLayoutWidget(GWidget* w) {
    if (!w)
        return;
    // The scan goes on after a match. addLayoutWidget does not look for w in other regions, so one
    // widget may sit in two slots, and each slot has its own reference to give back.
    for (GWidget** s : {&centre_, &left_, &right_, &up_, &down_}) {
        if (*s == w) {
            *s = nullptr;
            GObject::free(w);
        }
    }
}

// The order matters: the strips take their height first, the columns share what is left between
// them, the centre comes last. With 200 by 100 of content, gaps of 5, strips 20 and 10 high, a
// right column of 30 and a left one of 40, top is 25, H is 85, W is 165 and left is 45, so the
// centre gets 120 by 60 at (45, 25).
void GBorderLayout::layoutContainer(GContainer* c) {
    GRect content;
    c->getContentArea(content);
    int W = content.width(), H = content.height(), top = 0, left = 0;
    GWidget *up = shown(up_), *down = shown(down_), *right = shown(right_), *lft = shown(left_),
            *centre = shown(centre_);
    if (up) {
        int h = up->getPreferedDimension().height;
        up->setBound(0, 0, W, h);
        top = h + upGap_;
    }
    if (down) {
        int h = down->getPreferedDimension().height;
        down->setBound(0, H - h, W, h);
        // From here on H is the lower edge of the middle band, no longer the content height, so
        // the strip had to be placed before this. W changes its meaning in the same way after the
        // right column.
        H = H - h - downGap_;
    }
    if (right) {
        int w = right->getPreferedDimension().width;
        right->setBound(W - w, top, w, H - top);
        W = W - w - rightGap_;
    }
    if (lft) {
        int w = lft->getPreferedDimension().width;
        lft->setBound(0, top, w, H - top);
        left = w + leftGap_;
    }
    if (centre)
        centre->setBound(left, top, W - left, H - top);
    if (fillCorner_)
        return;
    // Reached only when fillCorner_ is 0: the strips give up the corners above and below the
    // columns. In the example the upper strip goes from 200 wide at x 0 to 160 at x 40, then to
    // 130 once the right column is taken off.
    if (lft) {
        int lw = lft->getWidth();
        for (GWidget* strip : {up, down})
            if (strip)
                strip->setBound(strip->getX() + lw, strip->getY(), strip->getWidth() - lw, strip->getHeight());
    }
    if (right) {
        int rw = right->getWidth();
        for (GWidget* strip : {up, down})
            if (strip)
                strip->setSize(GDimension(strip->getWidth() - rw, strip->getHeight()));
    }
}

GDimension GBorderLayout::getPreferedSize(GContainer* c) {
    int W = 0, H = 0;
    auto larger = [](int a, int b) { return a > b ? a : b; };
    if (GWidget* w = shown(right_)) {
        GDimension d = w->getPreferedDimension();
        H = d.height;
        W = d.width + rightGap_ + (fillCorner_ ? 0 : d.width);
    }
    if (GWidget* w = shown(left_)) {
        GDimension d = w->getPreferedDimension();
        W += leftGap_ + d.width + (fillCorner_ ? 0 : d.width);
        H = larger(H, d.height);
    }
    // In the middle band widths add up and the largest height counts; the strips below do the
    // opposite.
    if (GWidget* w = shown(centre_)) {
        GDimension d = w->getPreferedDimension();
        W += d.width;
        H = larger(H, d.height);
    }
    if (GWidget* w = shown(up_)) {
        GDimension d = w->getPreferedDimension();
        W = larger(W, d.width);
        H += upGap_ + d.height;
    }
    if (GWidget* w = shown(down_)) {
        GDimension d = w->getPreferedDimension();
        W = larger(W, d.width);
        H += downGap_ + d.height;
    }
    // The sums so far cover the content area only; insets and borders turn them into the outer
    // size that pack() sets.
    return GDimension(W + c->getInsetLeft() + c->getInsetRight() + c->getBorderLeft() + c->getBorderRight(),
                      H + c->getInsetTop() + c->getInsetBottom() + c->getBorderTop() + c->getBorderBottom());
}

// Positions in the handle array are fixed as right, up, left, down, centre, with 0 for an empty
// region. Hidden widgets are listed too, since visibility is not tested here.
_objectarr* GBorderLayout::getLayoutedWidgets(GContainer*) {
    GWidget* order[] = {right_, up_, left_, down_, centre_};
    int filled = 0;
    for (GWidget* w : order)
        filled += w ? 1 : 0;
    if (filled == 0)
        return nullptr;
    _intarr* handles = intarr_create(5);
    if (!handles)
        return nullptr;
    for (int i = 0; i < 5; ++i)
        handles->data[i] = order[i] ? permanentHandle(order[i]) : 0;
    return arrangement({kBorder, filled}, handles);
}

}  // namespace UI
