// The animation widget: placement against its target, frame cycling and
// bobbing, one step every few draws.
#include "game/widgets/ganimation.h"

#include "game/widgets/gamedraw.h"
#include "image/imageset.h"
#include "lib/object.h"
#include "ui/ggui.h"

namespace UI {

namespace {

// Draws a frame strip beside a target widget, which is looked up anew by its VM address on every
// draw. A draw that finds the re-anchor element set only works out the position and resets the
// frame; later draws paint and advance. Settings and position live in the widget's data array,
// while the current frame, direction and draw counter are private to the object. With no target,
// or a hidden one, nothing is painted and the animation stands still.
constexpr int kAnchorTopLeft = 20;

enum EPlacement {
    kPlaceQuarter = 4,
    kPlaceThreeQuarters = 8,
    kPlaceCentre = 1,
    kPlaceTop = 16,
    kPlaceBottom = 32,
    kPlaceMiddle = 2,
};

}  // namespace

GAnimation* GAnimation::create(_GTL* program, _intarr* data, _wstring* name, _imageset* set) {
    if (!dataFits(data, kAnimationDataLength))
        return nullptr;
    return new GAnimation(program, 0, data, name, set);
}

GAnimation::GAnimation(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* set)
    : GWidget(program, unused, data, name) {
    // The widget holds its own reference to the set, given back in the destructor.
    set_ = reinterpret_cast<_imageset*>(object_addref(reinterpret_cast<_object*>(set)));
    // These overwrite the width and height the script put in its array with the size of the first
    // frame.
    setVm(kWdWidth, imageset_get_width(set_, vm(kAnFirst)));
    setVm(kWdHeight, imageset_get_height(set_, vm(kAnFirst)));
    setClass(kAnimation);
}

GAnimation::~GAnimation() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(set_));
    leaveClass(kPlain);
}

GWidget* GAnimation::getClone(_GTL* program, _wstring* name) {
    _intarr* copy = getVMDataCopy();
    if (!copy)
        return nullptr;
    // The clone shares the image set, but its frame, step and counter begin at 0, 1 and 0 instead
    // of the source's values.
    auto* clone = new GAnimation(program, 0, copy, name, set_);
    setCloneData(clone);
    // The constructor sized the clone from its frame; the clone keeps the
    // source's elements instead.
    for (int i = 0; i < dataLength() && i < copy->length; ++i)
        copy->data[i] = vm(i);
    object_free(reinterpret_cast<_object*>(copy));
    return clone;
}

void GAnimation::reanchor(GWidget* target) {
    const GRect t = target->getBound();
    const int w = getWidth(), h = getHeight();
    int x = 0, y = 0;
    switch (vm(kAnHPlace)) {
    // With a target at x 100 and 80 wide and an animation 20 wide, the quarter code puts the left
    // edge at 120, three quarters puts the right edge at 160 (x 140), and centre gives x 130. An
    // unknown code leaves 0.
    case kPlaceQuarter: x = t.x() + t.width() / 4; break;
    case kPlaceThreeQuarters: x = t.x() - w + t.width() * 3 / 4; break;
    case kPlaceCentre: x = t.x() + ((t.width() - w) >> 1); break;
    default: break;
    }
    switch (vm(kAnVPlace)) {
    case kPlaceTop: y = t.y(); break;
    case kPlaceBottom: y = t.y() + t.height() - h; break;
    case kPlaceMiddle: y = t.y() + ((t.height() - h) >> 1); break;
    default: break;
    }
    setVm(kWdX, x);
    setVm(kWdY, y);
    frame_ = vm(kAnFirst);
    setVm(kWdKeepsTouch, 1);
    setVm(kWdOffsetX, target->getOffsetX());
    setVm(kWdOffsetY, target->getOffsetY());
    setVm(kWdAbsX, -1);
    setVm(kWdAbsY, -1);
    // Clearing the request is what lets the next draw paint; left set, every draw would end after
    // re-anchoring.
    setVm(kAnReanchor, 0);
}

void GAnimation::drawImpl(_graphic* g) {
    // The lookup hands over a reference, so each path below has to free the target.
    GWidget* target = GGui::getClientWidgetByVmAddr(programNR(), vm(kAnTarget));
    if (!target)
        return;
    if (vm(kAnReanchor) != 0) {
        reanchor(target);
        GObject::free(target);
        return;
    }
    // Read before the target is freed, since it must not be touched afterwards.
    const bool visible = target->isVisible();
    GObject::free(target);
    if (!visible)
        return;
    const int first = vm(kAnFirst), count = vm(kAnCount);
    if (set_) {
        GPoint p;
        getAbsolutePosition(p);
        switch (vm(kAnMode)) {
        case 0:
            // The wrap is tested before painting: with first 10 and count 4, frames 10 to 13 are
            // shown and 14 becomes 10. Only equality is tested, so the frame has to start inside
            // the strip, as re-anchoring makes it do.
            if (frame_ == first + count)
                frame_ = first;
            gamedraw().frame(g, set_, frame_, p.x, p.y, 0, kAnchorTopLeft, -1, -1);
            break;
        case 1:
            // Here the frame number serves as a vertical offset and the picture stays the first
            // frame. With count 4 the offset runs 0, 1, 2, 3, 4, 3, 2, 1, 0.
            if (frame_ == first + count)
                step_ = -1;
            else if (frame_ == first)
                step_ = 1;
            gamedraw().frame(g, set_, first, p.x, p.y + frame_ - first, 0, kAnchorTopLeft, -1, -1);
            break;
        default: break;
        }
    }
    // With 3 draws per step the counter goes 0, 1, 2 and the frame moves on every third draw; a
    // value of 1 or less moves it on every draw.
    if (counter_ < vm(kAnDrawsPerStep) - 1) {
        ++counter_;
    } else {
        counter_ = 0;
        frame_ += step_;
    }
}

}  // namespace UI
