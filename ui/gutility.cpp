// Text utilities of the toolkit: metrics in the GUI's graphic context and
// aligned drawing through the canvas's text functions.
#include "ui/gutility.h"

#include <algorithm>

#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "image/StringUtils.h"
#include "image/imageset.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "ui/gevent.h"
#include "ui/ggui.h"
#include "ui/ginput.h"

namespace UI {

namespace {

// The tallest an embedded image may make a line of marked-up text.
constexpr int kMixedImageCap = 50;

// Laid-out segments: element 1 is the colour, -1 for an image whose set is
// element 2 and frame element 4.
constexpr int kSegColour = 1;
constexpr int kSegImageSet = 2;
constexpr int kSegFrame = 4;

// The graphic is lent, and null while no GUI instance exists. The metric functions below answer 0
// in that case instead of failing.
_graphic* gui_graphic() {
    GGui* gui = GGui::getInstance();
    return gui ? gui->graphicNR() : nullptr;
}

// Null or an element of another kind reads as 0. A segment whose colour element is not a boxed
// integer therefore never compares equal to -1 and is not taken for an image.
int boxed_int(_object* o) {
    if (!o || o->tag != TAG_INTEGER)
        return 0;
    return reinterpret_cast<_integer*>(o)->value;
}

}  // namespace

// These tests look at one family bit, so other bits in the type do not matter, and null is false.
// Canvas units rely on them before casting an input to its key or touch class.
bool GUtility::isTouchInput(const GInput* in) { return in && (in->getInputType() & 0x80); }
bool GUtility::isKeyInput(const GInput* in) { return in && (in->getInputType() & 0x08); }
bool GUtility::isTouchEvent(const GEvent* e) { return e && (e->getEventType() & 0x80); }
bool GUtility::isKeyEvent(const GEvent* e) { return e && (e->getEventType() & 0x08); }
bool GUtility::isFocusEvent(const GEvent* e) { return e && (e->getEventType() & 0x800); }
bool GUtility::isActionEvent(const GEvent* e) { return e && (e->getEventType() & 0x80000); }

int GUtility::getFontHeight() {
    _graphic* g = gui_graphic();
    return g ? graphic_get_font_height(g) : 0;
}

int GUtility::getStringWidth(_wstring* text) {
    _graphic* g = gui_graphic();
    return text && g ? graphic_get_string_width(g, text) : 0;
}

int GUtility::get3DStrWidth(_wstring* text) { return GraphicUtils::get3DStringWidth(text); }

int GUtility::get3DStrHeight() { return GraphicUtils::get3DStringHeight(); }

// Works on the start point alone. With x 10, width 100 and a text 40 wide, centre gives 10 + 30 =
// 40 and right gives 10 + 60 = 70. A text 120 wide centres at 10 - 10 = 0, so it sticks out on
// both sides. The result is written back, so a caller that reuses the rectangle starts from the
// moved point.
void GUtility::getStringPosWithAlignment(_graphic* g, GRect* r, _wstring* text, uint8_t outlined, int h, int v) {
    if (!r || !text || text->length <= 0)
        return;
    int w, ht;
    // Outlined text has its own metrics and needs no graphic. Plain text is measured on the given
    // graphic, and a null one counts as size 0.
    if (outlined) {
        w = GraphicUtils::get3DStringWidth(text);
        ht = GraphicUtils::get3DStringHeight();
    } else {
        w = g ? graphic_get_string_width(g, text) : 0;
        ht = g ? graphic_get_font_height(g) : 0;
    }
    int x = r->x(), y = r->y();
    // The codes are compared whole, not as masks, so a combination such as 1 | 8 matches neither
    // branch and stays at the left edge.
    if (h == kAlignHCenter)
        x += (r->width() - w) / 2;
    else if (h == kAlignRight)
        x += r->width() - w;
    if (v == kAlignVCenter)
        y += (r->height() - ht) / 2;
    else if (v == kAlignBottom)
        y += r->height() - ht;
    r->start = GPoint(x, y);
}

void GUtility::drawString(_graphic* g, _wstring* text, GRect* r, int h, int v) {
    if (!g || !text || !r)
        return;
    getStringPosWithAlignment(g, r, text, 0, h, v);
    graphic_draw_text(g, text, r->x(), r->y(), 0);
}

void GUtility::draw3Dstring(_graphic* g, _wstring* text, GRect* r, int colour, int outline, int h, int v) {
    if (!g || !text || !r)
        return;
    getStringPosWithAlignment(g, r, text, 1, h, v);
    GraphicUtils::Draw3DString(g, text, r->x(), r->y(), colour, outline, 0);
}

void GUtility::drawMixedText(_graphic* g, _wstring* text, GRect* r, int colour, int outline, uint8_t outlined, int h,
                             int v) {
    if (!g || !text || !r)
        return;
    getStringPosWithAlignment(g, r, text, outlined, h, v);
    GraphicUtils::DrawMixedText(g, text, r->x(), r->y(), colour, outline, outlined, 0);
}

void GUtility::drawTextWithWidth(_graphic* g, _wstring* text, GRect* r, int width, int h, int v) {
    if (!g || !text || !r)
        return;
    _objectarr* lines = StringUtils::FormatText(text, width);
    if (!lines)
        return;
    getStringPosWithAlignment(g, r, text, 0, h, v);
    int lineHeight = getFontHeight();
    // Row i lies i font heights below the aligned start, so with a height of 16 the third row is
    // 32 lower. An element that is not a string is skipped but still takes up its row.
    for (int i = 0; i < lines->length; ++i) {
        _object* line = lines->data[i];
        if (line && line->tag == TAG_WSTRING)
            graphic_draw_text(g, reinterpret_cast<_wstring*>(line), r->x(), r->y() + i * lineHeight, 0);
    }
    object_free(reinterpret_cast<_object*>(lines));
}

// Starts at the font height and lets each image run raise it. With a font of 20 and frames of 30
// and 80 the height goes 20, 30, 50. The cap is applied only when an image run is met, so text
// without images keeps the plain font height.
int GUtility::getMixedStrPreferedHeight(_wstring* text, uint8_t) {
    int height = getFontHeight();
    _vector* runs = StringUtils::FormatString(text, 100000, 1);
    if (!runs)
        return height;
    for (int i = 0; i < runs->size; ++i) {
        _object* o = runs->items[i];
        if (!o || o->tag != TAG_OBJECTARR)
            continue;
        auto* run = reinterpret_cast<_objectarr*>(o);
        // The length test covers the highest index read below, so both the image set and the frame
        // element exist once it passes.
        if (run->length <= kSegFrame || boxed_int(run->data[kSegColour]) != -1)
            continue;
        _object* set = run->data[kSegImageSet];
        if (!set || set->tag != TAG_IMAGESET)
            continue;
        int frameHeight = imageset_get_frame_height(reinterpret_cast<_imageset*>(set), boxed_int(run->data[kSegFrame]));
        height = std::min(std::max(height, frameHeight), kMixedImageCap);
    }
    object_free(reinterpret_cast<_object*>(runs));
    return height;
}

}  // namespace UI
