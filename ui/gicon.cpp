// Icons, image numbers and game icons: their drawing and their clones.
#include "ui/gicon.h"

#include "image/GraphicUtils.h"
#include "image/imageset.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/programs/gtl.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/tags.h"
#include "render/GLGraphics.h"

namespace UI {

namespace {

// Draws three kinds of widget, an image frame, a number made of glyphs and a list of animation
// players, placing each by its content area on the screen. create returns null when the data array
// fails its length check. getClone builds the new widget on a copy of the array and leaves the
// rest to finish_clone. The image number and game icon hold their resources by counted references,
// while the icon looks up its image set at each draw.
constexpr int kAnchorCentre = 3;

// The caller owns the reference added here and must release it.
template <typename T>
T* lend(T* value) {
    return reinterpret_cast<T*>(object_addref(reinterpret_cast<_object*>(value)));
}

// The clone pattern: the new widget's array holds the source's elements
// again once its constructor and the clone data have run.
GWidget* finish_clone(GWidget* source, GWidget* clone, _intarr* copy) {
    // Runs before the copy loop because construction and cloning may change the array. A new game
    // icon sets kWdFocusable to 1, for instance, and the loop then brings back the source's value.
    source->setCloneData(clone);
    _intarr* from = source->dataNR();
    for (int i = 0; i < copy->length && i < from->length; ++i)
        copy->data[i] = from->data[i];
    // Gives up the reference from getVMDataCopy, so the callers must not use the copy after this.
    object_free(reinterpret_cast<_object*>(copy));
    return clone;
}

// The content area moved to the screen.
GRect screen_content(GWidget* w) {
    GPoint p;
    w->getAbsolutePosition(p);
    GRect c;
    w->getContentArea(c);
    // Content at (4, 6) in a widget whose absolute position is (100, 50) lands at (104, 56), with
    // its size unchanged.
    return GRect(c.x() + p.x, c.y() + p.y, c.width(), c.height());
}

}  // namespace

// ---- icon

GIcon* GIcon::create(_GTL* program, _intarr* data, _wstring* name) {
    return dataFits(data, kIconDataLength) ? new GIcon(program, 0, data, name) : nullptr;
}

GIcon::GIcon(_GTL* program, int unused, _intarr* data, _wstring* name) : GWidget(program, unused, data, name) {
    setClass(kIcon);
}

GIcon::~GIcon() {
    count = kDestroying;
    leaveClass(kPlain);
}

GWidget* GIcon::getClone(_GTL* program, _wstring* name) {
    _intarr* copy = getVMDataCopy();
    if (!copy)
        return nullptr;
    return finish_clone(this, new GIcon(program, 0, copy, name), copy);
}

void GIcon::drawImpl(_graphic* g) {
    GWidget::drawImpl(g);
    _GTL* p = programNR();
    _object* o = p && p->vm ? uivm_followPointer(p->vm, vm(kIcImageSet)) : nullptr;
    // The handle can lead to nothing or to another type of object; the tag is checked before the
    // cast below relies on it.
    if (!o || o->tag != TAG_IMAGESET)
        return;
    auto* set = reinterpret_cast<_imageset*>(o);
    // The canvas's grey switch is process-wide: it goes off again before
    // the draw ends.
    bool grey = set->grayTexture && vm(kWdGrey);
    if (grey)
        CGLGraphics::isGray = 1;
    int frame = vm(kIcFrame);
    // A negative frame draws no image but still reaches the grey reset below, so this must not
    // become an early return.
    if (frame >= 0) {
        GRect r = screen_content(this);
        // The frame is anchored at the centre of the content area: x 10 and width 21 give 10 + 10
        // = 20, the shift dropping the odd half pixel.
        imageset_draw_frame3(set, g, frame, static_cast<float>(r.x() + (r.width() >> 1)),
                             static_cast<float>(r.y() + (r.height() >> 1)), 0, kAnchorCentre,
                             static_cast<float>(r.width()), static_cast<float>(r.height()));
    }
    if (grey)
        CGLGraphics::isGray = 0;
}

// ---- image number

GImageNumber* GImageNumber::create(_GTL* program, _intarr* data, _wstring* name, _imageset* glyphs) {
    return dataFits(data, kImageNumberDataLength) ? new GImageNumber(program, 0, data, name, glyphs) : nullptr;
}

GImageNumber::GImageNumber(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* glyphs)
    : GWidget(program, unused, data, name) {
    GObject::keepValue(&glyphs_, glyphs);
    setClass(kImageNumber);
}

GImageNumber::GImageNumber(_GTL* program, int unused, _intarr* data, _wstring* name)
    : GWidget(program, unused, data, name) {
    setStartIndex(-1);
    setClass(kImageNumber);
}

GImageNumber::~GImageNumber() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(glyphs_));
    object_free(reinterpret_cast<_object*>(number_));
    leaveClass(kPlain);
}

GWidget* GImageNumber::getClone(_GTL* program, _wstring* name) {
    _intarr* copy = getVMDataCopy();
    if (!copy)
        return nullptr;
    return finish_clone(this, new GImageNumber(program, 0, copy, name, glyphs_), copy);
}

void GImageNumber::setNumber(_wstring* number) { GObject::keepValue(&number_, number); }
_wstring* GImageNumber::getNumber() const { return lend(number_); }
void GImageNumber::setNumbersIcon(_imageset* glyphs) { GObject::keepValue(&glyphs_, glyphs); }
_imageset* GImageNumber::getNumbersIcon() const { return lend(glyphs_); }

void GImageNumber::drawImpl(_graphic* g) {
    GWidget::drawImpl(g);
    // The base drawing above happens in any case; the digits need a glyph set, a number string and
    // a visible widget.
    if (!glyphs_ || !number_ || !isVisible())
        return;
    GRect r = screen_content(this);
    GraphicUtils::DrawImageNumber(g, glyphs_, getStartIndex(), number_, r.x(), r.y(), 0, 0);
}

// ---- game icon

GGameIcon* GGameIcon::create(_GTL* program, _intarr* data, _wstring* name, _objectarr* players) {
    return dataFits(data, kWidgetDataLength) ? new GGameIcon(program, 0, data, name, players) : nullptr;
}

GGameIcon::GGameIcon(_GTL* program, int unused, _intarr* data, _wstring* name, _objectarr* players)
    : GWidget(program, unused, data, name) {
    initGameIcon(players);
}

void GGameIcon::initGameIcon(_objectarr* players) {
    setClass(kGameIcon);
    setVm(kWdFocusable, 1);
    GObject::keepValue(&players_, players);
}

GGameIcon::~GGameIcon() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(players_));
    leaveClass(kPlain);
}

void GGameIcon::setAnimateSetList(_objectarr* players) {
    // A clone's constructor has already taken the list when setCloneData passes it again, so the
    // same list is left alone.
    if (players != players_)
        GObject::keepValue(&players_, players);
}

_objectarr* GGameIcon::getAnimateSetList() const { return lend(players_); }

GWidget* GGameIcon::getClone(_GTL* program, _wstring* name) {
    _intarr* copy = getVMDataCopy();
    if (!copy)
        return nullptr;
    return finish_clone(this, new GGameIcon(program, 0, copy, name, players_), copy);
}

void GGameIcon::setCloneData(GWidget* clone) {
    GWidget::setCloneData(clone);
    // A clone of another class gets only the base widget's clone data.
    if (auto* icon = dynamic_cast<GGameIcon*>(clone))
        icon->setAnimateSetList(players_);
}

void GGameIcon::drawImpl(_graphic* g) {
    // Unlike the other two widgets, this one does not call the base drawing, so without players
    // nothing is drawn.
    if (!players_ || !isVisible())
        return;
    GRect r = screen_content(this);
    // The middle of the bottom edge: x 10, y 30, width 20 and height 40 give (20 + 20) / 2 = 20
    // and 30 + 40 = 70. All players share this point and are drawn in list order.
    int x = (r.width() + 2 * r.x()) / 2, y = r.y() + r.height();
    for (int i = 0; i < players_->length; ++i) {
        _object* o = players_->data[i];
        if (o && o->tag == TAG_ANIMATEPLAYER)
            animateplayer_draw(reinterpret_cast<_animateplayer*>(o), g, x, y, 0, 0);
    }
}

}  // namespace UI
