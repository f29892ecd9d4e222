// Widget containers: adding and removing children, z-order, layout and
// validation, scroll offsets, hit testing and clone.
//
// Sections: construction; children; z-order and layout; validation;
// offsets; hit testing; clone.
#include "ui/gcontainer.h"

#include <algorithm>

#include "lib/log.h"
#include "ui/ggui.h"
#include "ui/glayout.h"
#include "ui/gvector.h"

namespace UI {

// ---- construction

GContainer* GContainer::create(_GTL* program, _intarr* data, _wstring* name) {
    return dataFits(data, kWidgetDataLength) ? new GContainer(program, 0, data, name) : nullptr;
}

GContainer::GContainer(_GTL* program, int unused, _intarr* data, _wstring* name)
    : GWidget(program, unused, data, name), children_(new GVector(0, GVector::kObjects)) {
    setClass(kContainer);
}

GContainer::~GContainer() {
    count = kDestroying;
    // Must come before the two releases below, because clear works through both children_ and
    // layout_. Called from a destructor, it runs this class's own version, not one from a derived
    // class.
    clear(1);
    GObject::free(layout_);
    layout_ = nullptr;
    GObject::free(children_);
    children_ = nullptr;
}

// ---- children

int GContainer::getChildrenCount() const { return children_ ? children_->getSize() : 0; }

GWidget* GContainer::childAtNR(int index) const {
    return children_ ? static_cast<GWidget*>(children_->objectAtNR(index)) : nullptr;
}

GWidget* GContainer::getChildWidgetAt(int index) const { return GObject::ref(childAtNR(index)); }

int GContainer::getChildWidgetIndex(const GWidget* w) const { return children_ ? children_->getObjectIndex(w) : -1; }

// Searches the whole subtree downwards by pointer; the container itself does not count as its own
// child.
bool GContainer::hasChild(const GWidget* w) const {
    for (int i = 0; i < getChildrenCount(); ++i) {
        GWidget* c = childAtNR(i);
        if (c == w)
            return true;
        if (c->isContainer() && static_cast<GContainer*>(c)->hasChild(w))
            return true;
    }
    return false;
}

// Climbs from w's parent instead of searching the subtree, and compares ids, not pointers. A
// widget is not inside itself, since the climb starts one level up.
bool GContainer::IsInContainer(const GWidget* w) const {
    if (!w)
        return false;
    for (GWidget* a = w->getParentNR(); a; a = a->getParentNR())
        if (a->getId() == getId())
            return true;
    return false;
}

namespace {

// One limit for all containers. It is consulted when a child is taken, so lowering it leaves
// existing trees as they are.
int g_maxTreeDepth = kWidgetTreeDefaultMaxDepth;

// Levels of w's subtree (1 for a widget without children), counted no
// further than limit + 1: the caller only needs to know it is too deep.
int subtree_levels(GWidget* w, int limit) {
    if (!w->isContainer())
        return 1;
    auto* c = static_cast<GContainer*>(w);
    if (c->getChildrenCount() == 0)
        return 1;
    // A container with children has at least two levels, which already exceeds a limit of 1, so
    // there is no need to descend. For a chain of ten levels and a limit of 3, the calls return 2,
    // 3 and then 4, which is limit + 1.
    if (limit <= 1)
        return 2;
    int deepest = 0;
    for (int i = 0, n = c->getChildrenCount(); i < n && deepest < limit; ++i)
        if (GWidget* child = c->childAtNR(i))
            deepest = std::max(deepest, subtree_levels(child, limit - 1));
    return 1 + deepest;
}

}  // namespace

// Below 2 even a root container would have no room for a child.
void GContainer::setMaxTreeDepth(int levels) { g_maxTreeDepth = levels < 2 ? 2 : levels; }

int GContainer::getMaxTreeDepth() { return g_maxTreeDepth; }

bool GContainer::acceptChild(GWidget* w) {
    if (!w)
        return false;
    int levels = 0;  // of this container and its ancestors
    // One climb to the root does two jobs: it finds a cycle before it can form and counts the
    // levels already used.
    for (GWidget* a = this; a; a = a->getParentNR()) {
        if (a == w) {
            KAVRO_LOGE("a container cannot take itself or one of its ancestors");
            return false;
        }
        ++levels;
    }
    // With a limit of 128 and this container at level 126, room is 2: a plain widget or a
    // container of plain widgets fits, a subtree of three levels is refused.
    const int room = g_maxTreeDepth - levels;
    if (room < 1 || subtree_levels(w, room) > room) {
        KAVRO_LOGE("widget tree refused: it would be deeper than %d levels", g_maxTreeDepth);
        return false;
    }
    // All refusals lie above this point, so a refused widget stays with its old parent. The extra
    // reference keeps w alive while the old parent drops its own.
    if (GContainer* old = w->getParentNR()) {
        GObject::addRef(w);
        old->remove(w);
        // remove() only detaches a listed child; a stale link goes too.
        w->_setParent(nullptr);
        GObject::releaseRef(w);
    }
    return true;
}

// Runs after the list has taken w. The layout sees a child only at this moment, with the
// constraint given to add, or 0 from insert.
void GContainer::childAdded(GWidget* w, int constraint) {
    if (focusHandler_)
        w->_setFocusHandler(focusHandler_);
    w->_setParent(this);
    if (layout_)
        layout_->addLayoutWidget(w, constraint);
    if (getValid())
        invalidate();
    markCallListsStale();
}

int GContainer::add(GWidget* w, int constraint) {
    if (!acceptChild(w))
        return 0;
    if (!children_->add(w))
        return 0;
    childAdded(w, constraint);
    return 1;
}

int GContainer::add(GWidget* w, const GPoint* p) {
    // The position is set before the child is accepted, so even a refused widget is moved. The
    // constraint -1 names no region of a border layout, which leaves the child where the point put
    // it.
    if (w && p)
        w->setPosition(*p);
    return add(w, -1);
}

int GContainer::insert(GWidget* w, int index) {
    // If w is already a child here, this takes it out first, so index then refers to the shortened
    // list.
    if (!acceptChild(w))
        return 0;
    if (!children_->insert(w, index))
        return 0;
    childAdded(w, 0);
    return 1;
}

void GContainer::removeByIndex(int index) {
    if (index < 0 || index >= getChildrenCount())
        return;
    // Taking the child off the list may drop its last other reference, yet the layout, focus and
    // parent calls below still need it.
    GWidget* child = GObject::ref(childAtNR(index));
    children_->removeByIndex(index);
    if (layout_)
        layout_->removeLayoutWidget(child);
    child->_setFocusHandler(nullptr);
    child->_setParent(nullptr);
    GObject::free(child);
    if (getValid())
        invalidate();
    markCallListsStale();
}

// A widget that is not a child here gives a negative index, which removeByIndex ignores.
void GContainer::remove(GWidget* w) { removeByIndex(getChildWidgetIndex(w)); }

void GContainer::clear(uint8_t unregister) {
    if (!children_)
        return;
    // n limits the passes to the number of children at the start, so children added by a callback
    // cannot keep the loop going.
    if (unregister) {
        // Each unregistration takes the child out of this list itself; a
        // destroy callback may remove others, so the count is read anew.
        for (int n = getChildrenCount(); n > 0 && getChildrenCount() > 0; --n) {
            GWidget* child = GObject::ref(childAtNR(0));
            child->_setFocusHandler(nullptr);
            GGui::unregisterWidget(child->programNR(), child);
            // Covers a child that unregistering left in the list; without this the next pass would
            // meet the same child again.
            if (childAtNR(0) == child)
                removeByIndex(0);
            GObject::free(child);
        }
    } else {
        // Here the children are only detached, not unregistered. The list stays untouched during
        // the loop, so the indices hold and each child remains referenced until children_->clear()
        // below.
        for (int i = 0; i < getChildrenCount(); ++i) {
            GWidget* child = childAtNR(i);
            child->_setFocusHandler(nullptr);
            if (layout_)
                layout_->removeLayoutWidget(child);
            child->_setParent(nullptr);
        }
    }
    children_->clear();
    if (getValid())
        invalidate();
    markCallListsStale();
}

// Searches depth first from the bottom child up, so with duplicate ids the first match in that
// order wins. A match from a nested container already carries its new reference and is passed on
// as it is.
GWidget* GContainer::findWidgetById(int id) {
    for (int i = 0; i < getChildrenCount(); ++i) {
        GWidget* c = childAtNR(i);
        if (c->getId() == id)
            return GObject::ref(c);
        if (c->isContainer())
            if (GWidget* found = static_cast<GContainer*>(c)->findWidgetById(id))
                return found;
    }
    return nullptr;
}

// ---- z-order and layout

void GContainer::moveToTop(GWidget* w) {
    int i = getChildWidgetIndex(w);
    if (i < 0)
        return;
    // The reference carries w over the gap between leaving the list and returning to it. The list
    // is changed directly, not through removeByIndex of this class, so parent, focus handler and
    // layout region all stay.
    GObject::addRef(w);
    children_->removeByIndex(i);
    children_->add(w);
    GObject::free(w);
    markCallListsStale();
}

void GContainer::moveToBottom(GWidget* w) {
    int i = getChildWidgetIndex(w);
    if (i < 0)
        return;
    GObject::addRef(w);
    children_->removeByIndex(i);
    children_->insert(w, 0);
    GObject::free(w);
    markCallListsStale();
}

void GContainer::setLayout(GLayout* layout) {
    if (layout == layout_)
        return;
    // Children already present are not handed to the new layout, because addLayoutWidget is called
    // only when a child is added. A layout that works by regions, like the border layout, should
    // therefore be set before its children are added.
    GObject::set(&layout_, layout);
    invalidate();
}

GLayout* GContainer::getLayout() const { return GObject::ref(layout_); }

void GContainer::clearLayout() {
    // Unlike setLayout this does not invalidate; the children keep their last bounds.
    GObject::free(layout_);
    layout_ = nullptr;
}

void GContainer::doLayout() {
    if (layout_)
        layout_->layoutContainer(this);
}

_objectarr* GContainer::getLayoutedWidgets() { return layout_ ? layout_->getLayoutedWidgets(this) : nullptr; }

void GContainer::pack() { setSize(getPreferedDimension()); }

// ---- validation

void GContainer::validateChildren() {
    for (int i = 0; i < getChildrenCount(); ++i) {
        GWidget* c = childAtNR(i);
        if (!c->getValid())
            c->validate();
    }
}

void GContainer::validate() {
    if (!getValid()) {
        // The layout runs before the children validate, because it sets the bounds that a nested
        // container then lays its own children out in.
        if (layout_ && getChildrenCount() > 0)
            doLayout();
        validateChildren();
    }
    GWidget::validate();
}

GDimension GContainer::getPreferedDimension() {
    // Both values must be set to be used; if either is -1, the layout computes both anew. Its
    // result is stored below, so later calls return it without measuring until one of them is -1
    // again.
    if (getPreferedWidth() != -1 && getPreferedHeight() != -1)
        return GDimension(getPreferedWidth(), getPreferedHeight());
    if (!layout_)
        return GWidget::getPreferedDimension();
    GDimension d = layout_->getPreferedSize(this);
    setPreferedDimension(d);
    return d;
}

void GContainer::_setFocusHandler(GFocusHandler* handler) {
    GWidget::_setFocusHandler(handler);
    for (int i = 0; i < getChildrenCount(); ++i)
        childAtNR(i)->_setFocusHandler(handler);
}

// ---- offsets

void GContainer::setBound(const GRect* b) {
    if (b)
        setBound(b->x(), b->y(), b->width(), b->height());
}

void GContainer::setBound(int x, int y, int w, int h) {
    GWidget::setBound(x, y, w, h);
    // Each new bound scrolls the children back to the start, so a layout pass that places this
    // container also resets its scroll offset.
    setChildrenOffset(0, 0);
}

void GContainer::setChildrenOffset(int dx, int dy) {
    GPoint p(dx, dy);
    setChildrenOffset(&p);
}

void GContainer::setChildrenOffset(const GPoint* p) {
    if (!p)
        return;
    for (int i = 0; i < getChildrenCount(); ++i) {
        GWidget* c = childAtNR(i);
        c->setOffsetPoint(*p);
        // An offset belongs to one level only: hitTest adds c's own offset on the way down, so the
        // deeper children start again from zero. The call recurses, which means that scrolling an
        // outer container resets all scrolling inside it.
        if (c->isContainer())
            static_cast<GContainer*>(c)->setChildrenOffset(0, 0);
    }
}

// ---- hit testing

GWidget* GContainer::getWidgetAt(int x, int y) {
    // A hidden container hides its whole subtree, so below here only each
    // child's own flag needs testing.
    return isVisible() ? hitTest(x, y) : nullptr;
}

GWidget* GContainer::hitTest(int x, int y) {
    GRect content;
    getContentArea(content);
    if (!content.isPointInRect(x, y))
        return nullptr;
    // Runs from the top of the z-order down, so the uppermost child wins where several overlap.
    // Hidden and disabled children are passed over and the point reaches what lies beneath them.
    for (int i = getChildrenCount() - 1; i >= 0; --i) {
        GWidget* c = childAtNR(i);
        if (!c->vm(kWdVisible) || !c->isEnabled())
            continue;
        // With content starting at (2, 2), a child at (10, 10) scrolled by -5 vertically lies at
        // (12, 7); the point (15, 9) goes on to a nested container as (3, 2).
        GRect r(content.x() + c->getX() + c->getOffsetX(), content.y() + c->getY() + c->getOffsetY(), c->getWidth(),
                c->getHeight());
        if (!r.isPointInRect(x, y))
            continue;
        if (c->isContainer())
            if (GWidget* inner = static_cast<GContainer*>(c)->hitTest(x - r.x(), y - r.y()))
                return inner;
        // Also reached for a nested container hit outside its content area, on its border or
        // insets: the inner test gives null and the container itself is the answer.
        return GObject::ref(c);
    }
    return GObject::ref(static_cast<GWidget*>(this));
}

GWidget* GContainer::getTouchedWidget(int x, int y) {
    GPoint p;
    getAbsolutePosition(p);
    // x and y come in absolute coordinates, while getWidgetAt expects them relative to this
    // container.
    return getWidgetAt(x - p.x, y - p.y);
}

// ---- clone

GWidget* GContainer::getClone(_GTL* program, _wstring* name) {
    _intarr* fresh = intarr_create(dataLength());
    if (!fresh)
        return nullptr;
    // A plain container with no children and no layout; the canvas unit
    // makes its own kind of clone.
    auto* clone = new GContainer(program, 0, fresh, name);
    setCloneData(clone);
    // The elements are copied last, so this container's values replace whatever construction wrote
    // into the new array.
    for (int i = 0; i < fresh->length; ++i)
        fresh->data[i] = vm(i);
    object_free(reinterpret_cast<_object*>(fresh));
    return clone;
}

}  // namespace UI
