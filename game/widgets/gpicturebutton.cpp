// The picture button's drawing: background by style, then the icon, each
// in grey when asked and the set has a grey twin.
#include "game/widgets/gpicturebutton.h"

#include "game/widgets/gamedraw.h"
#include "image/imageset.h"
#include "lib/object.h"

namespace UI {

namespace {

// Paints a button in two layers, a background whose layout depends on the style and an icon above
// it. drawImpl settles the active and highlighted looks once and passes them to both layers. For
// tab styles the background step also reports where its frame went, and the icon is centred from
// that point. Other unknown styles get no background but still get their icon. Frame numbers,
// style and grey state are read from the widget's data at each draw.
constexpr int kAnchorTopLeft = 20;
constexpr int kAnchorTopRight = 24;
constexpr int kMirror = 2;
constexpr int kRotate180 = 3;
constexpr int kBadgeOffset = 20;

// Takes a counted reference that the destructor gives back, so a clone can share the source's
// sets.
_imageset* kept(_imageset* set) {
    return reinterpret_cast<_imageset*>(object_addref(reinterpret_cast<_object*>(set)));
}

bool is_tab(int style) { return style >= 2 && style <= 6; }

// Grey drawing around one part, when asked and the set has a grey twin.
class GreyScope {
public:
    // The decision is made once and stored, so the destructor switches grey off exactly when this
    // switched it on, even on an early return.
    GreyScope(_imageset* set, bool asked) : on_(asked && set && set->grayFlag) {
        if (on_)
            gamedraw().gray(1);
    }
    ~GreyScope() {
        if (on_)
            gamedraw().gray(0);
    }
    // A copy would switch grey off at its own end, while the original scope was still drawing.
    GreyScope(const GreyScope&) = delete;
    GreyScope& operator=(const GreyScope&) = delete;

private:
    bool on_;
};

}  // namespace

GPictureButton* GPictureButton::create(_GTL* program, _intarr* data, _wstring* name, _imageset* background,
                                       _imageset* icon, uint8_t mirror) {
    if (!dataFits(data, kPictureButtonDataLength))
        return nullptr;
    return new GPictureButton(program, 0, data, name, background, icon, mirror);
}

GPictureButton::GPictureButton(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* background,
                               _imageset* icon, uint8_t mirror)
    : GWidget(program, unused, data, name), background_(kept(background)), icon_(kept(icon)), mirror_(mirror) {
    const int f = vm(kPbtBackground);
    // Cap width and middle height are measured only here, while drawing reads the background frame
    // anew; a frame the script swaps in later needs the same measures.
    capWidth_ = imageset_get_width(background_, f);
    middleHeight_ = imageset_get_height(background_, f + 1);
    // The height always comes from the background frame, replacing the script's value.
    setVm(kWdHeight, imageset_get_height(background_, f));
    setClass(kButton);
}

GPictureButton::~GPictureButton() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(background_));
    object_free(reinterpret_cast<_object*>(icon_));
    leaveClass(kPlain);
}

GWidget* GPictureButton::getClone(_GTL* program, _wstring* name) {
    _intarr* copy = getVMDataCopy();
    if (!copy)
        return nullptr;
    auto* clone = new GPictureButton(program, 0, copy, name, background_, icon_, mirror_);
    object_free(reinterpret_cast<_object*>(copy));
    setCloneData(clone);
    return clone;
}

bool GPictureButton::looksActive() { return isFocused() || isSelected() || vm(kPbtPressed) != 0; }

// Narrower than the active look: a pressed or selected button without focus keeps a plain icon
// unless the script's highlight element is set.
bool GPictureButton::iconHighlighted() {
    return isFocused() || ((vm(kPbtPressed) != 0 || isSelected()) && vm(kPbtIconHighlight) != 0);
}

// The returned point has meaning only for tab styles; the caller learns through drawn whether a
// background was painted.
GPoint GPictureButton::drawBackground(_graphic* g, int ax, int ay, int w, int h, bool active, bool* drawn) {
    *drawn = false;
    const int f = vm(kPbtBackground);
    if (!background_ || f < 0)
        return GPoint();
    GreyScope grey(background_, vm(kPbtGrey) != 0);
    const int style = vm(kPbtStyle);
    const GameDraw& d = gamedraw();
    if (style == 0) {
        // Frames go in pairs of cap and middle: f and f + 1 at rest, f + 2 and f + 3 when active.
        const int frame = active ? f + 2 : f;
        d.frame(g, background_, frame, ax, ay, 0, kAnchorTopLeft, -1, -1);
        d.frame(g, background_, frame, ax + w, ay, mirror_ ? kMirror : kRotate180, kAnchorTopRight, -1, -1);
        // The middle is stretched between the caps and centred vertically: a width of 120 with
        // caps of 20 leaves 80, starting at 20.
        d.frame(g, background_, frame + 1, ax + capWidth_, ay + ((h - middleHeight_) >> 1), 0, kAnchorTopLeft,
                w - 2 * capWidth_, middleHeight_);
        *drawn = true;
    } else if (style == 1 || style == 10) {
        const int frame = active ? f + 1 : f;
        const int fw = imageset_get_width(background_, frame), fh = imageset_get_height(background_, frame);
        // A frame larger than the widget gives a negative offset and sticks out on both sides: 60
        // wide in 50 starts at -5.
        d.frame(g, background_, frame, ax + ((w - fw) >> 1), ay + ((h - fh) >> 1), 0, kAnchorTopLeft, -1, -1);
        *drawn = true;
    } else if (is_tab(style)) {
        // Each tab style has its own active frame and lift: style 2 uses f + 5 raised by 10
        // pixels, style 6 uses f + 1 raised by 22. At rest they all share frame f.
        const int frame = active ? f + 7 - style : f;
        const int lift = active ? 3 * style + 4 : 0;
        // The clip stays at the raised tab: the icon is drawn under it too.
        d.clip(g, ax, ay - lift, w, h);
        const int fw = imageset_get_width(background_, frame), fh = imageset_get_height(background_, frame);
        GPoint origin(ax + ((w - fw) >> 1), ay - lift + ((h - fh) >> 1));
        d.frame(g, background_, frame, origin.x, origin.y, 0, kAnchorTopLeft, -1, -1);
        *drawn = true;
        return origin;
    }
    return GPoint();
}

void GPictureButton::drawIcon(_graphic* g, int ax, int ay, int w, int h, bool active, bool highlighted,
                              GPoint origin, bool backgroundDrawn) {
    const int i = vm(kPbtIcon);
    if (!icon_ || i < 0)
        return;
    GreyScope grey(icon_, vm(kPbtGrey) != 0);
    const int style = vm(kPbtStyle);
    // This background frame gives the size a tab's icon is centred in, and is the base for the
    // style 10 badge.
    const int j = vm(kPbtBackground) + (highlighted ? 1 : 0);
    const GameDraw& d = gamedraw();
    if (is_tab(style) && backgroundDrawn) {
        // Only tabs drawn with their background switch to a second icon frame; the other cases
        // always paint frame i.
        const int frame = highlighted ? i + 1 : i;
        const int iw = imageset_get_width(icon_, frame), ih = imageset_get_height(icon_, frame);
        const int bw = imageset_get_width(background_, j), bh = imageset_get_height(background_, j);
        d.frame(g, icon_, frame, origin.x + ((bw - iw) >> 1), origin.y + ((bh - ih) >> 1), 0, kAnchorTopLeft, -1,
                -1);
        return;
    }
    const int iw = imageset_get_width(icon_, i), ih = imageset_get_height(icon_, i);
    if (is_tab(style)) {
        // Without its tab there is nothing to centre on but the widget.
        d.frame(g, icon_, i, ax + ((w - iw) >> 1), ay + ((h - ih) >> 1), 0, kAnchorTopLeft, -1, -1);
        return;
    }
    // The icon rests 2 pixels above centre and drops by 1 when active: a 30-pixel icon in a height
    // of 40 sits at 3, then at 4.
    const int x = ax + ((w - iw) >> 1), y = ay + ((h - ih) >> 1) - 2;
    d.frame(g, icon_, i, x, active ? y + 1 : y, 0, kAnchorTopLeft, -1, -1);
    // The badge is placed from the icon's resting position, so it does not move down with an
    // active icon. Its frame is f + 4, or f + 5 when highlighted.
    if (style == 10 && !isSelected() && background_)
        d.frame(g, background_, j + 4, x + kBadgeOffset, y + kBadgeOffset, 0, kAnchorTopLeft, -1, -1);
}

void GPictureButton::drawImpl(_graphic* g) {
    GPoint p;
    getAbsolutePosition(p);
    const int w = getWidth(), h = getHeight();
    const bool active = looksActive(), highlighted = iconHighlighted();
    bool drawn = false;
    // The background has to come first: it lies under the icon, and it supplies the origin, the
    // drawn flag and, for tabs, the clip that the icon step relies on.
    const GPoint origin = drawBackground(g, p.x, p.y, w, h, active, &drawn);
    drawIcon(g, p.x, p.y, w, h, active, highlighted, origin, drawn);
}

}  // namespace UI
