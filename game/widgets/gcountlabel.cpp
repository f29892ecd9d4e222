// The count label's drawing: the seconds left and the script's suffix.
#include "game/widgets/gcountlabel.h"

#include "game/widgets/gamedraw.h"
#include "image/SystemUtils.h"
#include "kavro/programs/gtl.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/tags.h"
#include "ui/gutility.h"

namespace UI {

// Paints the whole number left until the end time, followed by a suffix the script supplies. Both
// the end time and the suffix handle are read from the widget's data on every draw, so a change by
// the script shows at the next one. Expiry is also found only while drawing, and is passed to the
// rule shared with the clock label.
GCountLabel* GCountLabel::create(_GTL* program, _intarr* data, _wstring* name) {
    if (!dataFits(data, kCountLabelDataLength))
        return nullptr;
    return new GCountLabel(program, 0, data, name);
}

GCountLabel::GCountLabel(_GTL* program, int unused, _intarr* data, _wstring* name)
    : GWidget(program, unused, data, name) {
    setClass(kCountLabel);
}

GCountLabel::~GCountLabel() {
    count = kDestroying;
    leaveClass(kPlain);
}

GWidget* GCountLabel::getClone(_GTL* program, _wstring* name) {
    _intarr* copy = intarr_create(dataLength());
    if (!copy)
        return nullptr;
    auto* clone = new GCountLabel(program, 0, copy, name);
    // The constructor saw only a fresh array; the source's elements are put in afterwards and
    // replace whatever it wrote there.
    for (int i = 0; i < copy->length; ++i)
        copy->data[i] = vm(i);
    object_free(reinterpret_cast<_object*>(copy));
    return clone;
}

void GCountLabel::drawImpl(_graphic* g) {
    const int end = vm(kCdEndTime);
    if (end <= 0)
        return;
    const int remaining = end - SystemUtils::getServerTime();
    // Zero already counts as expired, unlike in the clock label, so the last number shown is 1.
    // The widget may be gone after the call, hence the immediate return.
    if (remaining <= 0) {
        countdown_expire(this);
        return;
    }
    GPoint p;
    getAbsolutePosition(p);
    GRect r;
    getContentArea(r);
    // A new string is made for each draw, so appending changes only this copy and never the
    // script's suffix: 45 with suffix "s" gives "45s". A handle that is not a string leaves the
    // bare number.
    _wstring* text = string_of_int(remaining);
    _GTL* program = programNR();
    _object* suffix = program ? uivm_followPointer(program->vm, vm(kCoSuffix)) : nullptr;
    if (text && object_has_tag(suffix, TAG_WSTRING))
        string_append(text, reinterpret_cast<_wstring*>(suffix));
    gamedraw().text(g, text, r.x() + p.x, r.y() + p.y, r.width(), r.height(), getForegroundColor(), kAlignLeft,
                    kAlignTop);
    object_free(reinterpret_cast<_object*>(text));
}

}  // namespace UI
