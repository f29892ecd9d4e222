// The horizontal list: drag marking of its items and the rail.
#include "game/widgets/ghorizonallist.h"

#include "game/widgets/gamedraw.h"
#include "image/imageset.h"
#include "kavro/programs/gtl.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/tags.h"

namespace UI {

namespace {

// A container that marks items for dragging as they are added and paints a rail along its bottom
// edge. The rail uses two neighbouring frames of a script-supplied image set: one for both ends,
// the next for the stretch between. Without a valid set or with a negative frame no rail is drawn.
constexpr int kAnchorTopLeft = 20;
constexpr int kAnchorTopRight = 24;
constexpr int kMirror = 2;

}  // namespace

void setItemsBeDraged(GWidget* w) {
    if (!w)
        return;
    w->setVm(kWdKeepsTouch, 1);
    if (!w->isContainer())
        return;
    // The cast is valid only because non-containers have already returned.
    auto* c = static_cast<GContainer*>(w);
    // Walks the subtree as it stands now; a widget put into a nested container later is not
    // reached by this pass.
    for (int i = 0; i < c->getChildrenCount(); ++i)
        setItemsBeDraged(c->childAtNR(i));
}

GHorizonalList* GHorizonalList::create(_GTL* program, _intarr* data, _wstring* name) {
    if (!dataFits(data, kHorizonalListDataLength))
        return nullptr;
    return new GHorizonalList(program, 0, data, name);
}

GHorizonalList::GHorizonalList(_GTL* program, int unused, _intarr* data, _wstring* name)
    : GContainer(program, unused, data, name) {}

GHorizonalList::~GHorizonalList() { count = kDestroying; }

int GHorizonalList::add(GWidget* w, int constraint) {
    setItemsBeDraged(w);
    return GContainer::add(w, constraint);
}

void GHorizonalList::setChildrenOffset(int dx, int dy) {
    // Only the sideways offset is remembered, for childrenOffsetX(); the base class receives both.
    offsetX_ = dx;
    GContainer::setChildrenOffset(dx, dy);
}

void GHorizonalList::drawImpl(_graphic* g) {
    _GTL* p = programNR();
    _object* o = p ? uivm_followPointer(p->vm, vm(kHlRailSet)) : nullptr;
    const int f = vm(kHlRailFrame);
    if (!object_has_tag(o, TAG_IMAGESET) || f < 0)
        return;
    auto* set = reinterpret_cast<_imageset*>(o);
    GPoint a;
    getAbsolutePosition(a);
    const int w = getWidth(), bottom = a.y + getHeight();
    const int fw = imageset_get_width(set, f), fh = imageset_get_height(set, f);
    const GameDraw& d = gamedraw();
    d.frame(g, set, f, a.x, bottom - fh, 0, kAnchorTopLeft, -1, -1);
    // The right end is the same frame mirrored, anchored by its top right corner at the widget's
    // right edge.
    d.frame(g, set, f, a.x + w, bottom - fh, kMirror, kAnchorTopRight, -1, -1);
    // The middle fills what the ends leave: in a list 200 wide with 16-pixel ends it starts at 16
    // and runs 168. Its own height is used, so it too sits on the bottom edge.
    d.row(g, a.x + fw, bottom - imageset_get_height(set, f + 1), w - 2 * fw, set, f + 1, 0);
}

}  // namespace UI
