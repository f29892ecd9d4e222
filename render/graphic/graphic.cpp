// The drawing facade: forwarding to the screen canvas, offscreen graphics
// with their text contexts, rectangles, transforms and the GL context.
#include "render/graphic/graphic.h"

#include "cpci/text/textraster.h"
#include "codec/image.h"
#include "lib/string.h"
#include "render/GLGraphics.h"

// Calls take a _graphic handle, and canvas_of turns it into the CGLGraphics that does the drawing.
// Without a canvas, shape and state calls do nothing, while text drawing and font height fall back
// to the handle's text context and clip sizes to the offscreen graphic's own size. Font name and
// font option calls ignore the handle and use one shared text context. Image copies go the other
// way and accept only offscreen destinations. glesContext keeps a static pointer to the context
// constructed last.
glesContext* glesContext::_pESContext = nullptr;

namespace {

// A null handle gives a null canvas, so callers test only the result.
inline CGLGraphics* canvas_of(_graphic* g) { return g ? CGLGraphics::fromObject(&g->head) : nullptr; }

// Box arithmetic of the facade, kept inside the int range.
inline int clamp_add(int64_t a, int64_t b) {
    // Two int values cannot overflow a 64-bit sum, so the clamp sees the true result: 2147483647 +
    // 50 stays 2147483647.
    const int64_t v = a + b;
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int>(v));
}

inline bool is_offscreen(_graphic* g) { return g && g->head.tag == TAG_GRAPHIC; }

CTextRasteriser* shared_context() { return graphic_shared_text_context(); }

}  // namespace

// ---------------------------------------------------------------- offscreen graphics

_graphic* graphic_create(_image* image, int flag) {
    // The image is read for its size and depth below, so null has to stop here.
    if (!image)
        return nullptr;
    return graphic_create_for(image, image_get_width(image), image_get_height(image), image->depth, flag);
}

// ---------------------------------------------------------------- forwarding to the canvas

void graphic_set_color(_graphic* g, int argb) {
    if (CGLGraphics* c = canvas_of(g))
        c->setColor(argb);
}

void graphic_set_font_height(_graphic* g, int height) {
    if (CGLGraphics* c = canvas_of(g))
        c->setFont(height);
}

int graphic_get_font_height(_graphic* g) {
    if (CGLGraphics* c = canvas_of(g))
        return c->getFontHeight();
    // Reached for handles without a canvas; the height is 0 if there is no text context either.
    CTextRasteriser* text = graphic_text_context(g);
    return text ? text->GetFontHeight() : 0;
}

int graphic_get_setting_font_height(_graphic* g) { return graphic_get_font_height(g); }

int graphic_get_string_width(_graphic* g, _wstring* s) {
    CGLGraphics* c = canvas_of(g);
    return c ? c->getStringWidth(s) : 0;
}

int graphic_get_char_width(_graphic* g, int unit) {
    CGLGraphics* c = canvas_of(g);
    if (!c)
        return 0;
    // The unit is wrapped in a temporary string so that it is measured by the same canvas call as
    // graphic_get_string_width. The string is released once the width has been read.
    _wstring* one = string_create5(unit);
    const int w = c->getStringWidth(one);
    object_free(reinterpret_cast<_object*>(one));
    return w;
}

void graphic_set_clip(_graphic* g, int x, int y, int w, int h) {
    if (CGLGraphics* c = canvas_of(g))
        c->setClip(x, y, w, h);
}

int graphic_get_clip_x(_graphic* g) {
    CGLGraphics* c = canvas_of(g);
    return c ? c->getClipX() : 0;
}

int graphic_get_clip_y(_graphic* g) {
    CGLGraphics* c = canvas_of(g);
    return c ? c->getClipY() : 0;
}

int graphic_get_clip_width(_graphic* g) {
    CGLGraphics* c = canvas_of(g);
    // With x and y reported as 0, an offscreen graphic of 320 by 240 reads as having the clip 0,
    // 0, 320, 240. Any other handle without a canvas reports 0.
    return c ? c->getClipWidth() : (is_offscreen(g) ? g->width : 0);
}

int graphic_get_clip_height(_graphic* g) {
    CGLGraphics* c = canvas_of(g);
    return c ? c->getClipHeight() : (is_offscreen(g) ? g->height : 0);
}

void graphic_clip_rect(_graphic* g, int x, int y, int w, int h) {
    CGLGraphics* c = canvas_of(g);
    if (!c)
        return;
    int r[4];
    // The box is combined with the canvas's current clip, whereas graphic_set_clip passes its box
    // straight on. r comes back as x, y, width, height.
    rect_get_inter2(x, y, w, h, c->getClipX(), c->getClipY(), c->getClipWidth(), c->getClipHeight(), r);
    c->setClip(r[0], r[1], r[2], r[3]);
}

int graphic_get_z(_graphic* g) {
    CGLGraphics* c = canvas_of(g);
    // The cast drops any fraction toward zero, so 2.75 reads as 2 and writing the result back may
    // not restore the same depth.
    return c ? static_cast<int>(c->getZ()) : 0;
}

void graphic_set_z(_graphic* g, float z) {
    if (CGLGraphics* c = canvas_of(g))
        c->setZ(z);
}

void graphic_draw_line(_graphic* g, int x1, int y1, int x2, int y2) {
    if (CGLGraphics* c = canvas_of(g))
        c->drawLine(x1, y1, x2, y2);
}

void graphic_draw_rect(_graphic* g, int x, int y, int w, int h) {
    if (CGLGraphics* c = canvas_of(g))
        c->drawRect(x, y, w, h);
}

void graphic_fill_rect(_graphic* g, int x, int y, int w, int h) {
    if (CGLGraphics* c = canvas_of(g))
        c->fillRect(x, y, w, h);
}

void graphic_draw_round_rect(_graphic* g, int x, int y, int w, int h, int arcW, int arcH) {
    if (CGLGraphics* c = canvas_of(g))
        c->drawRoundRect(x, y, w, h, arcW, arcH);
}

void graphic_fill_round_rect(_graphic* g, int x, int y, int w, int h, int arcW, int arcH) {
    if (CGLGraphics* c = canvas_of(g))
        c->fillRoundRect(x, y, w, h, arcW, arcH);
}

// The canvas's arcs are centred; the facade's boxes are given by their
// top-left corner.
void graphic_draw_ellipse(_graphic* g, int x, int y, int w, int h) {
    // Box 10, 20, 41, 30 becomes centre 30, 35 with the size unchanged. Integer halving places the
    // centre of an odd size half a unit toward the top left.
    if (CGLGraphics* c = canvas_of(g))
        c->drawArc(clamp_add(x, w / 2), clamp_add(y, h / 2), w, h, 0, 360);
}

void graphic_fill_ellipse(_graphic* g, int x, int y, int w, int h) {
    if (CGLGraphics* c = canvas_of(g))
        c->fillArc(clamp_add(x, w / 2), clamp_add(y, h / 2), w, h, 0, 360);
}

void graphic_draw_cycle(_graphic* g, int x, int y, int radius) {
    // x and y are the corner of the bounding box, not the centre: x = 10 with radius 5 gives
    // centre 15 and size 10. Doubling the radius is clamped too, so a radius above 1073741823
    // gives the largest int as size.
    if (CGLGraphics* c = canvas_of(g))
        c->drawArc(clamp_add(x, radius), clamp_add(y, radius), clamp_add(radius, radius), clamp_add(radius, radius), 0, 360);
}

void graphic_fill_cycle(_graphic* g, int x, int y, int radius) {
    if (CGLGraphics* c = canvas_of(g))
        c->fillArc(clamp_add(x, radius), clamp_add(y, radius), clamp_add(radius, radius), clamp_add(radius, radius), 0, 360);
}

void graphic_fill_rect_color(_graphic* g, int x, int y, int w, int h, int argb) {
    CGLGraphics* c = canvas_of(g);
    // A colour with zero alpha is skipped and the canvas colour stays as it was. The unsigned cast
    // matters because alpha of 0x80 or more makes argb negative: 0x00FF0000 is skipped, 0xFF000000
    // is drawn.
    if (!c || static_cast<uint32_t>(argb) <= 0xFFFFFFu)
        return;
    // The colour is not put back afterwards, so it remains set on the canvas after this call.
    c->setColor(argb);
    c->fillRect(x, y, w, h);
}

// ---------------------------------------------------------------- text

void graphic_draw_text(_graphic* g, _wstring* s, int x, int y, int anchor) {
    if (CGLGraphics* c = canvas_of(g)) {
        // The canvas takes precedence; the text context is asked for only when there is none.
        c->drawString(s, x, y, anchor);
        return;
    }
    if (CTextRasteriser* text = graphic_text_context(g))
        text->DrawText(s, x, y, anchor);
}

_intarr* graphic_get_string_size_with_font(_graphic*, _wstring* text, _wstring* fontName, int size) {
    CTextRasteriser* context = shared_context();
    // Callers must expect null when there is no shared context.
    return context ? context->GetTextSizeWithFont(text, fontName, size) : nullptr;
}

void graphic_set_font_name(_graphic*, _wstring* name) {
    if (CTextRasteriser* context = shared_context())
        context->SetFontName(name);
}

_wstring* graphic_get_font_name() {
    CTextRasteriser* context = shared_context();
    // Unlike the size query above, this one returns a string object instead of null when there is
    // no context.
    return context ? context->GetFontName() : string_create0(0);
}

void graphic_set_font_option(_graphic*, tag_sorthashtable* option) {
    if (CTextRasteriser* context = shared_context())
        context->SetFontOption(option);
}

// ---------------------------------------------------------------- images and pixels

void graphic_draw_image(_graphic* destination, _image* image, int x, int y) {
    // Checked before the image is asked for its graphic, so a refused copy
    // leaves the image as it was.
    if (!image || !is_offscreen(destination) || destination->depth != image->depth)
        return;
    _graphic* source = image_get_graphic(image, 0);
    graphic_draw_image_from(destination, source, x, y);
    // Releases the graphic obtained for this copy, so it must come after the draw. The image stays
    // with the caller.
    object_free(reinterpret_cast<_object*>(source));
}

void graphic_draw_rgbdata() {}
void graphic_draw_rgbimage() {}
void graphic_set_pixel() {}
int graphic_get_pixel() { return 0; }

// ---------------------------------------------------------------- rectangles and transforms

int graphic_get_mirror_trans(int transform) {
    // The table swaps 0 with 2, 1 with 3, 4 with 5 and 6 with 7, so applying it twice gives the
    // first transform back. Values outside 0..7 are returned unchanged.
    static const int kMirror[8] = {2, 3, 0, 1, 5, 4, 7, 6};
    return transform >= 0 && transform < 8 ? kMirror[transform] : transform;
}

// ---------------------------------------------------------------- the GL context

glesContext::glesContext() { _pESContext = this; }

glesContext::~glesContext() {
    // If a newer context was constructed before this one is destroyed, the pointer already refers
    // to the newer one and must be kept.
    if (_pESContext == this)
        _pESContext = nullptr;
}
