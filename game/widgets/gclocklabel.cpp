// The clock label's drawing: the time left in hours, minutes and seconds.
#include "game/widgets/gclocklabel.h"

#include "game/widgets/gamedraw.h"
#include "image/StringUtils.h"
#include "image/SystemUtils.h"
#include "lib/object.h"

namespace UI {

// Works out the time left afresh on each draw, from the end time in the widget's data and the
// server's clock, and paints it as text. No timer is kept here, so expiry is noticed only when the
// label is drawn. An end time of zero or less means no countdown is running.
GClockLabel* GClockLabel::create(_GTL* program, _intarr* data, _wstring* name) {
    if (!dataFits(data, kClockLabelDataLength))
        return nullptr;
    return new GClockLabel(program, 0, data, name);
}

GClockLabel::GClockLabel(_GTL* program, int unused, _intarr* data, _wstring* name)
    : GWidget(program, unused, data, name) {
    setClass(kClockLabel);
}

GClockLabel::~GClockLabel() {
    count = kDestroying;
    leaveClass(kPlain);
}

GWidget* GClockLabel::getClone(_GTL* program, _wstring* name) {
    _intarr* copy = intarr_create(dataLength());
    if (!copy)
        return nullptr;
    auto* clone = new GClockLabel(program, 0, copy, name);
    setCloneData(clone);
    // Copied after construction and setCloneData, so the clone's elements end up equal to the
    // source's.
    for (int i = 0; i < copy->length; ++i)
        copy->data[i] = vm(i);
    object_free(reinterpret_cast<_object*>(copy));
    return clone;
}

void GClockLabel::drawImpl(_graphic* g) {
    const int end = vm(kCdEndTime);
    if (end <= 0)
        return;
    const int remaining = end - SystemUtils::getServerTime();
    // Exactly zero is still painted; expiry begins below it. The expiry rule may run a script
    // callback and drop the last reference to this widget, so return without touching it again.
    // With a negative callback id the end time stays, and each later draw comes back here.
    if (remaining < 0) {
        countdown_expire(this);
        return;
    }
    GPoint p;
    getAbsolutePosition(p);
    GRect r;
    getContentArea(r);
    _wstring* text = StringUtils::FormatIntToTime(remaining);
    gamedraw().text(g, text, r.x() + p.x, r.y() + p.y, r.width(), r.height(), getForegroundColor(), vm(kClHAlign),
                    vm(kClVAlign));
    object_free(reinterpret_cast<_object*>(text));
}

}  // namespace UI
