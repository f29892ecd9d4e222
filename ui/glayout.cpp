// The layout base's arrangement records and the line layout.
#include "ui/glayout.h"

#include "kavro/programs/gtl.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "ui/gcontainer.h"
#include "ui/gutility.h"

namespace UI {

// ---- arrangement records

int GLayout::permanentHandle(GWidget* w) {
    _GTL* p = w ? w->programNR() : nullptr;
    _uivm* vm = p ? p->vm : nullptr;
    if (!vm)
        return 0;
    return uivm_realize(vm, uivm_makeTempObject(vm, reinterpret_cast<_object*>(w->dataNR())));
}

// Makes the record one slot longer than the numbers, with the handle array last: a row of three
// gives 0, 3, handles. It owns the handles from the call on, so it frees them when the record
// cannot be made.
_objectarr* GLayout::arrangement(std::initializer_list<int> numbers, _intarr* handles) {
    int n = static_cast<int>(numbers.size());
    _objectarr* record = objectarr_create(n + 1);
    if (!record) {
        object_free(reinterpret_cast<_object*>(handles));
        return nullptr;
    }
    int i = 0;
    for (int v : numbers)
        record->data[i++] = reinterpret_cast<_object*>(integer_create(v));
    record->data[n] = reinterpret_cast<_object*>(handles);
    return record;
}

// ---- line layout

GLineLayout::GLineLayout(int orientation, int alignment, int gap) : orientation_(orientation), alignment_(alignment) {
    // Needs orientation_ already set, as that picks which gap to store; the other gap stays at 2.
    setGap(gap);
}

bool GLineLayout::row() const { return orientation_ == kOrientationHorizontal; }

int GLineLayout::getGap() const { return row() ? getHGap() : getVGap(); }

void GLineLayout::setGap(int gap) {
    if (row())
        setHGap(gap);
    else
        setVGap(gap);
}

// Places the children end to end: heights 20 and 30 in a column with gap 2 land at 0 and 22. The
// cross coordinate is reset to 0 each time because align adds to it.
void GLineLayout::layoutContainer(GContainer* c) {
    int offset = 0, gap = getGap();
    for (int i = 0; i < c->getChildrenCount(); ++i) {
        GWidget* child = c->childAtNR(i);
        GDimension d = child->getPreferedDimension();
        if (orientation_ == kOrientationVertical) {
            child->setBound(0, offset, d.width, d.height);
            offset += d.height + gap;
        } else {
            child->setBound(offset, 0, d.width, d.height);
            offset += d.width + gap;
        }
    }
    align(c);
}

void GLineLayout::align(GContainer* c) {
    if (row())
        alignVertical(c);
    else
        alignHorizonal(c);
}

// Shifts each child within t, the smaller of the preferred and the content height. With preferred
// 60, content 50 and a child of 20, the child moves to 15 when centred or 30 at the bottom; other
// alignments leave it where it is.
void GLineLayout::alignVertical(GContainer* c) {
    GRect content;
    c->getContentArea(content);
    int preferred = c->getPreferedDimension().height;
    int t = preferred < content.height() ? preferred : content.height();
    for (int i = 0; i < c->getChildrenCount(); ++i) {
        GWidget* child = c->childAtNR(i);
        GRect b = child->getBound();
        int y = b.y();
        if (alignment_ == kAlignVCenter)
            y += (t - b.height()) / 2;
        else if (alignment_ == kAlignBottom)
            y = y + t - b.height();
        child->setBound(b.x(), y, b.width(), b.height());
    }
}

// The counterpart of alignVertical for a column: with t at 80, a child 30 wide goes to 25 when
// centred and to 50 at the right.
void GLineLayout::alignHorizonal(GContainer* c) {
    GRect content;
    c->getContentArea(content);
    int preferred = c->getPreferedDimension().width;
    int t = preferred < content.width() ? preferred : content.width();
    for (int i = 0; i < c->getChildrenCount(); ++i) {
        GWidget* child = c->childAtNR(i);
        GRect b = child->getBound();
        int x = b.x();
        if (alignment_ == kAlignHCenter)
            x += (t - b.width()) / 2;
        else if (alignment_ == kAlignRight)
            x = x + t - b.width();
        child->setBound(x, b.y(), b.width(), b.height());
    }
}

// Adds up sizes along the line, with a gap before each child but the first, and takes the largest
// across it: a row of widths 10, 20 and 30 with gap 2 is 64 wide. An empty container needs only
// its insets and borders.
GDimension GLineLayout::getPreferedSize(GContainer* c) {
    int along = 0, across = 0, gap = getGap(), n = c->getChildrenCount();
    for (int i = 0; i < n; ++i) {
        GDimension d = c->childAtNR(i)->getPreferedDimension();
        int a = row() ? d.width : d.height, b = row() ? d.height : d.width;
        along += a + (i > 0 ? gap : 0);
        if (b > across)
            across = b;
    }
    int w = row() ? along : across, h = row() ? across : along;
    return GDimension(w + c->getInsetLeft() + c->getInsetRight() + c->getBorderLeft() + c->getBorderRight(),
                      h + c->getInsetTop() + c->getInsetBottom() + c->getBorderTop() + c->getBorderBottom());
}

// An empty container gives null, not an empty record. The handle array passes to arrangement,
// which frees it on failure, so it must not be freed here.
_objectarr* GLineLayout::getLayoutedWidgets(GContainer* c) {
    int n = c->getChildrenCount();
    if (n == 0)
        return nullptr;
    _intarr* handles = intarr_create(n);
    if (!handles)
        return nullptr;
    for (int i = 0; i < n; ++i)
        handles->data[i] = permanentHandle(c->childAtNR(i));
    return arrangement({row() ? kRow : kColumn, n}, handles);
}

}  // namespace UI
