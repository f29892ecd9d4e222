// The widget base: bounded access to the widget data array, geometry with
// the position cache, invalidation, visibility, focus, theme, clone and the
// default look.
//
// Sections: construction; data accessors; geometry; invalidation;
// visibility and focus; tree; theme; clone; drawing.
#include "ui/gwidget.h"

#include <cassert>

#include "render/graphic/graphic.h"
#include "lib/log.h"
#include "ui/gcontainer.h"
#include "ui/gfocushandler.h"
#include "ui/gthemeimpl.h"
#include "ui/gvmcanvasunit.h"

namespace UI {

uint8_t enableCover = 0;
GRect GWidget::bufferRect;
GPoint GWidget::bufferPoint;
GRect GWidget::bufConArea;

// ---- construction

bool GWidget::dataFits(const _intarr* data, int required) {
    // The tag is checked before the length is read, since a runtime value of another type need not
    // hold a length there.
    if (!data || data->head.tag != TAG_INTARR) {
        KAVRO_LOGE("widget data is not an int array");
        return false;
    }
    if (data->length < required) {
        KAVRO_LOGE("widget data has %d elements, the widget needs %d", data->length, required);
        return false;
    }
    return true;
}

GWidget* GWidget::create(_GTL* program, _intarr* data, _wstring* name) {
    return dataFits(data, kWidgetDataLength) ? new GWidget(program, 0, data, name) : nullptr;
}

// Takes its own references to the array and the name, so the caller keeps and releases its own.
// The defaults below overwrite whatever the script had put in those elements; the other elements,
// geometry and colours among them, stay as they came.
GWidget::GWidget(_GTL* program, int, _intarr* data, _wstring* name)
    : program_(program),
      data_(reinterpret_cast<_intarr*>(object_addref(reinterpret_cast<_object*>(data)))),
      name_(reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(name)))) {
    // In the size and position elements -1 means "not computed yet". Together with the cleared
    // valid flag it makes the first draw work them out.
    setVm(kWdPreferedWidth, -1);
    setVm(kWdPreferedHeight, -1);
    setVm(kWdAbsX, -1);
    setVm(kWdAbsY, -1);
    setVm(kWdClientId, -1);
    setVm(kWdFocusable, 1);
    setVm(kWdVisible, 1);
    setVm(kWdEnabled, 1);
    setVm(kWdValid, 0);
    setClass(kPlain);
}

GWidget::~GWidget() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(data_));
    data_ = nullptr;
    object_free(reinterpret_cast<_object*>(name_));
    name_ = nullptr;
    GObject::free(theme_);
    theme_ = nullptr;
    GObject::free(painter_);
    painter_ = nullptr;
}

// ---- data accessors

int GWidget::dataLength() const { return data_ ? data_->length : 0; }

// A slot past the end and a slot holding 0 look the same to the caller. On a 49-element array
// isModal() style reads of element 56 therefore answer "off".
int GWidget::vm(int index) const {
    if (!data_ || index < 0 || index >= data_->length)
        return 0;
    return data_->data[index];
}

void GWidget::setVm(int index, int value) {
    if (!data_ || index < 0 || index >= data_->length) {
        // Factories refuse short arrays, so only a class reading a slot it
        // never needed gets here.
        assert(!data_ || index >= 0);
        return;
    }
    data_->data[index] = value;
}

bool GWidget::setIfChanged(int index, int value) {
    if (vm(index) == value)
        return false;
    setVm(index, value);
    return true;
}

// The caller owns the new array. Null means it could not be created, which getClone() passes on.
_intarr* GWidget::getVMDataCopy() const {
    int n = dataLength();
    _intarr* copy = intarr_create(n);
    if (copy)
        for (int i = 0; i < n; ++i)
            copy->data[i] = data_->data[i];
    return copy;
}

void GWidget::setId(int id) {
    clientId_ = id;
    setVm(kWdClientId, id);
}

// Changes element 2 alone: getType() goes on answering the class that setClass() stored natively.
void GWidget::setType(int type) { setVm(kWdType, type); }

void GWidget::setClass(int type) {
    widgetClass_ = type;
    setVm(kWdType, type);
}

// ---- geometry

void GWidget::setBound(const GRect* b) {
    if (b)
        setBound(b->x(), b->y(), b->width(), b->height());
}

void GWidget::setBound(int x, int y, int w, int h) {
    // The calls are joined with |= and not ||, because a short circuit would leave later elements
    // unwritten once one had changed. Setting the same bound again changes nothing and keeps the
    // cached position and preferred size.
    bool changed = setIfChanged(kWdX, x);
    changed |= setIfChanged(kWdY, y);
    changed |= setIfChanged(kWdWidth, w);
    changed |= setIfChanged(kWdHeight, h);
    if (changed)
        invalidate();
}

void GWidget::setPosition(const GPoint& p) {
    bool changed = setIfChanged(kWdX, p.x);
    changed |= setIfChanged(kWdY, p.y);
    if (changed)
        invalidate();
}

void GWidget::setSize(const GDimension& d) {
    bool changed = setIfChanged(kWdWidth, d.width);
    changed |= setIfChanged(kWdHeight, d.height);
    if (changed)
        invalidate();
}

void GWidget::setBorderSize(int left, int top, int right, int bottom) {
    bool changed = setIfChanged(kWdBorderLeft, left);
    changed |= setIfChanged(kWdBorderTop, top);
    changed |= setIfChanged(kWdBorderRight, right);
    changed |= setIfChanged(kWdBorderBottom, bottom);
    if (changed)
        invalidate();
}

GRect GWidget::getBorderSize() const {
    // The rectangle serves as four numbers here: x is left, y is top, width is right and height is
    // bottom.
    return GRect(getBorderLeft(), getBorderTop(), getBorderRight(), getBorderBottom());
}

void GWidget::setInsetSize(int left, int top, int right, int bottom) {
    bool changed = setIfChanged(kWdInsetLeft, left);
    changed |= setIfChanged(kWdInsetTop, top);
    changed |= setIfChanged(kWdInsetRight, right);
    changed |= setIfChanged(kWdInsetBottom, bottom);
    if (changed)
        invalidate();
}

// Packed like getBorderSize() as left, top, right, bottom, although the elements themselves run
// left, right, top, bottom (19 to 22).
GRect GWidget::getInsetSize() const { return GRect(getInsetLeft(), getInsetTop(), getInsetRight(), getInsetBottom()); }

void GWidget::setPreferedDimension(const GDimension& d) {
    setPreferedWidth(d.width);
    setPreferedHeight(d.height);
}

// The cached absolute position includes the offset, so it is marked unknown. The valid flag and
// the preferred size stay, unlike after setPosition().
void GWidget::setOffsetPoint(const GPoint& p) {
    setVm(kWdOffsetX, p.x);
    setVm(kWdOffsetY, p.y);
    setVm(kWdAbsX, -1);
    setVm(kWdAbsY, -1);
}

void GWidget::setAbsPosition(const GPoint& p) {
    setVm(kWdAbsX, p.x);
    setVm(kWdAbsY, p.y);
}

// Adds up the content origins from the root down to this widget. With a root at x 10, border 1 and
// inset 2, and a container in it at x 5 without border or inset, inout.x goes from 0 to 13 and
// then to 18.
void GWidget::getAbsPositionFromParent(GPoint& inout) {
    if (parent_)
        parent_->getAbsPositionFromParent(inout);
    inout = GPoint(inout.x + getX() + getBorderLeft() + getInsetLeft() + getOffsetX(),
                   inout.y + getY() + getBorderTop() + getInsetTop() + getOffsetY());
}

void GWidget::getAbsolutePosition(GPoint& out) {
    // The cache counts only while the widget is valid. A widget that really lies at -1 on either
    // axis looks uncomputed and is worked out on each call, with the same result.
    if (getValid() && vm(kWdAbsX) != -1 && vm(kWdAbsY) != -1) {
        out = GPoint(vm(kWdAbsX), vm(kWdAbsY));
        return;
    }
    // The ancestors' borders and insets are part of the sum, this widget's own are not: the result
    // is its outer top left corner. The result is stored in the data array, so this getter also
    // writes.
    GPoint chain;
    if (parent_)
        parent_->getAbsPositionFromParent(chain);
    out = GPoint(chain.x + getX() + getOffsetX(), chain.y + getY() + getOffsetY());
    setAbsPosition(out);
}

// The area is relative to the widget's own corner. A width of 100 with borders of 1 and insets of
// 2 on both sides gives x 3 and width 94. Nothing is clamped: a width of 4 with borders of 3 gives
// -2.
void GWidget::getContentArea(GRect& out) {
    int bl = getBorderLeft(), bt = getBorderTop(), il = getInsetLeft(), it = getInsetTop();
    out.setAll(bl + il, bt + it, getWidth() - bl - il - getBorderRight() - getInsetRight(),
               getHeight() - bt - it - getBorderBottom() - getInsetBottom());
}

// Starts with the widget's own rectangle in absolute coordinates and cuts it by each ancestor up
// to the root. Normally an ancestor contributes its content area; with enableCover it contributes
// its whole rectangle, borders and insets included.
void GWidget::getClipArea(GRect& out) {
    GPoint p;
    getAbsolutePosition(p);
    out.setAll(p.x, p.y, getWidth(), getHeight());
    for (GWidget* a = parent_; a; a = a->parent_) {
        GPoint ap;
        a->getAbsolutePosition(ap);
        if (enableCover) {
            out.getIntersectArea(ap.x, ap.y, a->getWidth(), a->getHeight());
        } else {
            GRect content;
            a->getContentArea(content);
            out.getIntersectArea(ap.x + content.x(), ap.y + content.y(), content.width(), content.height());
        }
    }
}

// A root gets an empty area here, not its own rectangle.
void GWidget::getParentClipArea(GRect& out) {
    if (parent_)
        parent_->getClipArea(out);
    else
        out.setAll(0, 0, 0, 0);
}

// ---- invalidation

void GWidget::invalidate() {
    // An invalid widget ends the walk, so repeated changes before the next draw cost one flag
    // test. This relies on the valid flag being cleared through here, with the caches and the
    // parents handled in the same call.
    if (!getValid())
        return;
    setValid(0);
    setVm(kWdPreferedWidth, -1);
    setVm(kWdPreferedHeight, -1);
    setVm(kWdAbsX, -1);
    setVm(kWdAbsY, -1);
    if (parent_ && parent_->getValid())
        parent_->invalidate();
}

void GWidget::validate() {
    if (!getValid() || vm(kWdAbsX) == -1 || vm(kWdAbsY) == -1) {
        // With the flag cleared getAbsolutePosition() cannot answer from the cache; it recomputes
        // the position and stores it in elements 44 and 45 before the widget is declared valid.
        setValid(0);
        GPoint p;
        getAbsolutePosition(p);
    }
    setValid(1);
}

// Answers from the cache while valid, then from the theme, then from the current size. A theme
// that gives -1 for either side counts as having no answer. Whichever source is used, its result
// is stored for the next call.
GDimension GWidget::getPreferedDimension() {
    if (getValid() && getPreferedWidth() != -1 && getPreferedHeight() != -1)
        return GDimension(getPreferedWidth(), getPreferedHeight());
    if (theme_) {
        GDimension d = theme_->getPreferedSize(this);
        if (d.width != -1 && d.height != -1) {
            setPreferedDimension(d);
            return d;
        }
    }
    GDimension d(getWidth(), getHeight());
    setPreferedDimension(d);
    return d;
}

// ---- visibility and focus

bool GWidget::isVisible() const {
    // One hidden ancestor hides the whole subtree, while each widget's own flag stays as it was
    // set.
    for (const GWidget* w = this; w; w = w->parent_)
        if (!w->vm(kWdVisible))
            return false;
    return true;
}

void GWidget::setVisible(uint8_t visible) {
    if (!visible && isFocused())
        releaseFocus();
    if (setIfChanged(kWdVisible, visible))
        invalidate();
    // Done even when the flag did not change, so any call makes the canvas unit's lists stale.
    markCallListsStale();
}

bool GWidget::isFocusable() const { return vm(kWdFocusable) && isVisible() && isEnabled(); }

void GWidget::setFocusable(uint8_t flag) {
    if (!flag && isFocused())
        releaseFocus();
    setVm(kWdFocusable, flag);
}

bool GWidget::isFocused() { return focusHandler_ && focusHandler_->isFocused(this); }

bool GWidget::isSelected() { return focusHandler_ && focusHandler_->isSelected(this); }

void GWidget::requestFocus() {
    if (focusHandler_ && isFocusable())
        focusHandler_->requestFocus(this);
}

void GWidget::releaseFocus() {
    if (focusHandler_ && isFocused())
        focusHandler_->focusNone();
}

void GWidget::_setFocusHandler(GFocusHandler* handler) {
    if (handler == focusHandler_)
        return;
    // releaseFocus() works through focusHandler_, so the old handler must be told before the
    // member is replaced.
    if (focusHandler_)
        releaseFocus();
    focusHandler_ = handler;
}

// ---- tree

void GWidget::_setParent(GContainer* parent) {
    if (parent && static_cast<GWidget*>(parent) == this)
        return;
    parent_ = parent;
}

GWidget* GWidget::getRootNR() {
    GWidget* w = this;
    // The loop ends because parent chains have no cycles, which _setParent() and the containers
    // have to keep true.
    while (w->parent_)
        w = w->parent_;
    return w;
}

GWidget* GWidget::getVmCanvasUnitNR() {
    GWidget* root = getRootNR();
    // The test uses the native class and not element 2, so a script rewriting its array cannot
    // turn another widget into the target of the cast in markCallListsStale().
    return root->getType() == kCanvasUnit ? root : nullptr;
}

void GWidget::markCallListsStale() {
    if (GWidget* unit = getVmCanvasUnitNR())
        static_cast<GVMCanvasUnit*>(unit)->setGuiCallStackValid(0);
}

void GWidget::requestMoveToTop() {
    if (parent_)
        parent_->moveToTop(this);
}

void GWidget::requestMoveToBottom() {
    if (parent_)
        parent_->moveToBottom(this);
}

// ---- theme

void GWidget::setTheme(GThemeImpl* impl) {
    if (impl == theme_)
        return;
    // The order matters: the new theme is counted first, the old one is deinstalled while theme_
    // still names it, and its reference is given up last, after its final use. Setting the theme
    // already in place does nothing; resetTheme() is the way to install it again.
    GThemeImpl* old = theme_;
    GObject::addRef(impl);
    if (old)
        old->deinstallTheme(this);
    theme_ = impl;
    if (impl)
        impl->installTheme(this);
    GObject::free(old);
    themeChanged();
}

GThemeImpl* GWidget::getTheme() const { return GObject::ref(theme_); }

void GWidget::resetTheme() {
    if (theme_) {
        theme_->deinstallTheme(this);
        theme_->installTheme(this);
    }
    invalidate();
}

void GWidget::themeChanged() { invalidate(); }

void GWidget::setBackgroundPainter(GBackgroundPainter* painter) { GObject::set(&painter_, painter); }

GBackgroundPainter* GWidget::getBackgroundPainter() const { return GObject::ref(painter_); }

void GWidget::setWidgetName(_wstring* name) {
    // Counting the new name first keeps it alive when it is the very string already held and this
    // widget has its last reference.
    object_addref(reinterpret_cast<_object*>(name));
    object_free(reinterpret_cast<_object*>(name_));
    name_ = name;
}

_wstring* GWidget::getWidgetName() const {
    // The caller gets a reference of its own and has to release it.
    return reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(name_)));
}

// ---- clone

GWidget* GWidget::getClone(_GTL* program, _wstring* name) {
    _intarr* copy = getVMDataCopy();
    if (!copy)
        return nullptr;
    // The constructor writes its defaults into the copy, visible 1 and position -1 among them, so
    // the elements are copied a second time below. A hidden source thus gives a hidden clone.
    // Natively the clone is a plain widget with client id 0, whatever elements 1 and 2 say.
    auto* clone = new GWidget(program, 0, copy, name);
    // The copy keeps the source's elements, the class code among them.
    for (int i = 0; i < copy->length; ++i)
        copy->data[i] = data_->data[i];
    // The clone holds its own reference to the array by now; this gives up the one from
    // getVMDataCopy().
    object_free(reinterpret_cast<_object*>(copy));
    setCloneData(clone);
    return clone;
}

void GWidget::setCloneData(GWidget* clone) {
    if (!clone)
        return;
    // The clone points to the source's parent without being added to its children. Theme and
    // painter are shared directly, with no installTheme() call.
    clone->parent_ = parent_;
    clone->focusHandler_ = focusHandler_;
    GObject::set(&clone->theme_, theme_);
    GObject::set(&clone->painter_, painter_);
}

// ---- drawing

void GWidget::draw(_graphic* g) {
    if (!g || !isVisible())
        return;
    if (!getValid())
        validate();
    // bufferRect is one static shared by all widgets. It is read in full before the painter or
    // theme runs, since any nested draw() overwrites it.
    getClipArea(bufferRect);
    if (bufferRect.width() <= 0 || bufferRect.height() <= 0)
        return;
    // The caller's clip comes back after the widget has drawn itself.
    int cx = graphic_get_clip_x(g), cy = graphic_get_clip_y(g);
    int cw = graphic_get_clip_width(g), ch = graphic_get_clip_height(g);
    graphic_set_clip(g, bufferRect.x(), bufferRect.y(), bufferRect.width(), bufferRect.height());
    // The painter runs before the look, so what the theme or drawImpl() paints lies on top of it.
    if (painter_)
        painter_->draw(this, g);
    if (theme_)
        theme_->draw(g, this);
    else
        drawImpl(g);
    graphic_set_clip(g, cx, cy, cw, ch);
}

void GWidget::drawImpl(_graphic* g) { drawBaseLook(g, false); }

void GWidget::drawBaseLook(_graphic* g, bool selectedAlone) {
    GPoint p;
    getAbsolutePosition(p);
    int ax = p.x, ay = p.y, w = getWidth(), h = getHeight();
    if (isBackgroundPainted())
        graphic_fill_rect_color(g, ax, ay, w, h, getBackgroundColor());
    bool bands = false;
    int colour = 0;
    if (isBorderPainted()) {
        bands = true;
        colour = getBorderColor();
    }
    // For a selected, unfocused widget with selection painting off, selectedAlone decides: true
    // gives the selection colour, false leaves the border as it is.
    bool selection = selectedAlone ? (isSelectionPainted() && isFocused()) || isSelected()
                                   : isSelectionPainted() && (isFocused() || isSelected());
    if (selection) {
        // The selection shows even when the border is not painted, provided the band widths are
        // above 0.
        bands = true;
        colour = getSelectionColor();
    }
    if (!bands)
        return;
    int bl = getBorderLeft(), bt = getBorderTop(), br = getBorderRight(), bb = getBorderBottom();
    // The bands run the full width and height and overlap in the corners, which does not show
    // because they share one colour. With x 10, width 100 and a right border of 2 the last band
    // starts at 108.
    graphic_fill_rect_color(g, ax, ay, w, bt, colour);
    graphic_fill_rect_color(g, ax, ay, bl, h, colour);
    graphic_fill_rect_color(g, ax, ay + h - bb, w, bb, colour);
    graphic_fill_rect_color(g, ax + w - br, ay, br, h, colour);
}

}  // namespace UI
