// The graphics family (0x0100-0x0125): the drawing surfaces, colour, clip and
// font height, primitives, strings and images, over the native drawing
// primitives (extapi_draw.h) that the game layer's painters share.
#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "codec/image.h"
#include "framework/gamemain.h"
#include "syscalls/extapi_draw.h"
#include "syscalls/syscall_libs.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/string.h"
#include "render/GLGraphics.h"

namespace {

// The __extension__ mark keeps pedantic builds from warning about a type outside standard C++.
__extension__ typedef __int128 i128;

// Stands in for a surface in the font calls that take none. It is null when there is no graphics
// object.
_graphic* frame_canvas() {
    CGLGraphics* c = GameMain::getGraphicNR();
    return c ? reinterpret_cast<_graphic*>(c->asObject()) : nullptr;
}

// Brings a wide result back into int range: 2147483648 becomes 2147483647.
int clamp_int(i128 v) { return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int>(v)); }

}  // namespace

// ---------------------------------------------------------------- primitives

void extapi_SetColor(_graphic* g, int colour) { graphic_set_color(g, colour); }
void extapi_SetStrokeStyle(int) {}

void extapi_SetClip(_graphic* g, int x, int y, int w, int h) {
    if (g)
        graphic_set_clip(g, x, y, w, h);
}

int extapi_GetLineHeight() { return graphic_get_font_height(frame_canvas()); }
int extapi_GetFontHeight() { return extapi_GetLineHeight(); }
int extapi_StringWidth(_wstring* s) { return graphic_get_string_width(frame_canvas(), s); }

// Each missing argument falls back to the current state: no surface means the screen canvas, no
// font the current font name, and a height of 0 or less the surface's current font height. The
// fallbacks run in this order because the height is read from the surface just chosen.
_intarr* extapi_StringSizeWithFont(_wstring* s, _graphic* g, _wstring* font, int height) {
    if (!g)
        g = frame_canvas();
    // Fetched only when the caller gave no font. This reference is released below, while a font
    // passed in stays the caller's.
    _wstring* current = font ? nullptr : graphic_get_font_name();
    if (height <= 0)
        height = graphic_get_font_height(g);
    _intarr* size = graphic_get_string_size_with_font(g, s, font ? font : current, height);
    object_free(reinterpret_cast<_object*>(current));
    return size;
}

void extapi_DrawString(_graphic* g, _wstring* s, int x, int y, int anchor) {
    GraphicUtils::DrawString(g, s, x, y, anchor);
}

void extapi_draw3DString(_graphic* g, _wstring* s, int x, int y, int face, int outline, int anchor) {
    GraphicUtils::Draw3DString(g, s, x, y, face, outline, anchor, 0);
}

void extapi_DrawLine(_graphic* g, int x1, int y1, int x2, int y2) { graphic_draw_line(g, x1, y1, x2, y2); }

void extapi_FillTriangle(_graphic* g, int x1, int y1, int x2, int y2, int x3, int y3) {
    extapi_DrawLine(g, x1, y1, x2, y2);
    extapi_DrawLine(g, x2, y2, x3, y3);
    extapi_DrawLine(g, x3, y3, x1, y1);
}

void extapi_DrawRect(_graphic* g, int x, int y, int w, int h) { graphic_draw_rect(g, x, y, w, h); }
void extapi_FillRect(_graphic* g, int x, int y, int w, int h) { graphic_fill_rect(g, x, y, w, h); }

void extapi_DrawRoundRect(_graphic* g, int x, int y, int w, int h, int arcW, int arcH) {
    graphic_draw_round_rect(g, x, y, w, h, arcW, arcH);
}
void extapi_FillRoundRect(_graphic* g, int x, int y, int w, int h, int arcW, int arcH) {
    graphic_fill_round_rect(g, x, y, w, h, arcW, arcH);
}

void extapi_DrawCycle(_graphic* g, int x, int y, int r) { graphic_draw_cycle(g, x, y, r); }
void extapi_FillCycle(_graphic* g, int x, int y, int r) { graphic_fill_cycle(g, x, y, r); }
void extapi_DrawEllipse(_graphic* g, int x, int y, int w, int h) { graphic_draw_ellipse(g, x, y, w, h); }
void extapi_FillEllipse(_graphic* g, int x, int y, int w, int h) { graphic_fill_ellipse(g, x, y, w, h); }

void extapi_FillAlphaRect(_graphic* g, int colour, int x, int y, int w, int h) {
    // Unsigned, so that the shift yields the top byte as 0 to 255. A signed 0xFF000000 would shift
    // to -1 and miss the opaque case.
    const uint32_t c = static_cast<uint32_t>(colour);
    // The top byte is the opacity. At 0 nothing is drawn; at 0xFF the plain fill is used, so
    // 0xFFFF0000 fills with colour 0xFF0000; anything between, such as 0x80FF0000, goes to the
    // blending fill.
    if ((c >> 24) == 0)
        return;
    if ((c >> 24) == 0xFF) {
        // This path leaves the surface's current colour changed to the fill colour, which affects
        // whatever is drawn next without setting its own.
        graphic_set_color(g, static_cast<int>(c & 0xFFFFFFu));
        graphic_fill_rect(g, x, y, w, h);
        return;
    }
    GraphicUtils::FillAlphaRect(g, colour, x, y, w, h);
}

void extapi_FillAlphaCycle(_graphic* g, int colour, int x, int y, int r) {
    GraphicUtils::FillAlphaCycle(g, colour, x, y, r);
}

void extapi_DrawBack(_graphic* g, int x, int y, int w, int h) { GraphicUtils::DrawBack(g, x, y, w, h, 0, 0); }

int extapi_GetZ(_graphic* g) { return graphic_get_z(g); }
void extapi_SetZ(_graphic* g, int z) { graphic_set_z(g, static_cast<float>(z)); }
// The width is narrowed to a signed 16-bit value, so sizes up to 32767 come through unchanged; the
// height below is treated the same way.
int extapi_GetScreenWidth() { return static_cast<int16_t>(GameMain::getViewWidth()); }
int extapi_GetScreenHeight() { return static_cast<int16_t>(GameMain::getViewHeight()); }
_graphic* extapi_create_image() { return nullptr; }
int extapi_DrawNumberString() { return 0; }

// Moves a line's end one step past (x2, y2), for a primitive that leaves out the last pixel. A
// line running right from (2,5) to (8,5) ends at (9,5), and one running down from (5,2) to (5,8)
// ends at (5,9).
void extapi_line_end(int x1, int y1, int x2, int y2, int* endX, int* endY) {
    // Widened before any arithmetic, because x2 + 1 or a difference of two far apart coordinates
    // can overflow an int.
    const i128 ax = x1, ay = y1, bx = x2, by = y2;
    i128 ex, ey;
    // A single point lands here too: (5,5) to (5,5) becomes (5,5) to (5,6), so it still has a
    // length. Handling equal x and equal y first also keeps both divisions below from dividing by
    // zero.
    if (ax == bx) {
        ex = bx;
        ey = by + 1;
    } else if (ay == by) {
        ex = bx + 1;
        ey = by;
    } else {
        // The products of two differences need up to 66 bits.
        const i128 dx = bx - ax, dy = by - ay;
        // t is the height at which the line, carried on, crosses column x2 + 1. From (0,0) to
        // (10,5) it is 11 * 5 / 10 = 5, equal to y2, so the end becomes (11,5). From (0,0) to
        // (4,6) it is 5 * 6 / 4 = 7, which is y2 + 1, giving (5,7).
        const i128 t = (bx + 1 - ax) * dy / dx + ay;
        if (t == by || t == by + 1) {
            ex = bx + 1;
            ey = t;
        } else {
            // Reached when one column further would change y by too much, so the line is carried
            // on to row y2 + 1 instead. From (0,0) to (5,10), t is 12 and is rejected; s is 11 * 5
            // / 10 = 5, equal to x2, and the end becomes (5,11).
            const i128 s = (by + 1 - ay) * dx / dy + ax;
            ex = s == bx ? bx : bx + 1;
            ey = by + 1;
        }
    }
    *endX = clamp_int(ex);
    *endY = clamp_int(ey);
}

// ---------------------------------------------------------------- the family

namespace {

// Accepts the screen canvas as well as an offscreen graphic, so the text, clip reading and font
// height calls work on both.
_graphic* surface(_uivm* vm, int32_t handle) {
    return reinterpret_cast<_graphic*>(sc_need_family(vm, handle, SyscallTagFamily::Graphic));
}

// Non-text drawing reaches only the screen canvas; an offscreen graphic
// takes text (it has its own text context) and nothing else.
_graphic* canvas_surface(_uivm* vm, int32_t handle) {
    _graphic* g = surface(vm, handle);
    // An offscreen graphic gives null here just as a bad handle does, and the callers treat both
    // as nothing to draw.
    return g && g->head.tag == TAG_GLGRAPHICS ? g : nullptr;
}

int get_clip(_uivm* vm, int32_t handle) {
    _graphic* g = surface(vm, handle);
    if (!g)
        return 0;
    _intarr* r = intarr_create(4);
    // An offscreen graphic's rectangle is read straight from its fields; the screen canvas is
    // asked for its current clip. Either way the script gets a new array in the order x, y, width,
    // height.
    if (g->head.tag == TAG_GRAPHIC) {
        r->data[0] = g->x0;
        r->data[1] = g->y0;
        r->data[2] = g->width;
        r->data[3] = g->height;
    } else {
        r->data[0] = graphic_get_clip_x(g);
        r->data[1] = graphic_get_clip_y(g);
        r->data[2] = graphic_get_clip_width(g);
        r->data[3] = graphic_get_clip_height(g);
    }
    return sc_return(vm, r);
}

int draw_line(_uivm* vm, int32_t* a) {
    _graphic* g = canvas_surface(vm, a[0]);
    if (!g)
        return 0;
    int ex = 0, ey = 0;
    // The end is extended only for the script's line call. extapi_DrawLine takes its end points as
    // given, so native callers and the triangle edges are not lengthened.
    extapi_line_end(a[1], a[2], a[3], a[4], &ex, &ey);
    extapi_DrawLine(g, a[1], a[2], ex, ey);
    return 0;
}

int draw_image(_uivm* vm, int32_t* a) {
    auto* image = sc_need_as<_image>(vm, a[1], TAG_IMAGE);
    if (!image)
        return 0;
    // The image's bitmap is copied into an offscreen graphic; the screen
    // canvas takes images through the image sets.
    if (_graphic* g = surface(vm, a[0]))
        image_draw(image, g, a[2], a[3], a[4], 0);
    return 0;
}

}  // namespace

// Drawing calls return 0 whether or not anything was drawn, so a script cannot tell a refused
// surface from success. Those that may only touch the screen go through canvas_surface, the others
// through surface; a new call has to pick the right one.
int syscall_graphics(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case 0x0100:
        return extapi_GetScreenWidth();
    case 0x0101:
        return extapi_GetScreenHeight();
    case 0x0102:
        return sc_return(vm, extapi_GetSystemGraphics());
    case 0x0103:
        if (_graphic* g = canvas_surface(vm, a[0]))
            extapi_SetColor(g, a[1]);
        return 0;
    case 0x0104:
        extapi_SetStrokeStyle(a[0] & 0xFF);
        return 0;
    case 0x0105:
        if (_graphic* g = canvas_surface(vm, a[0]))
            extapi_SetClip(g, a[1], a[2], a[3], a[4]);
        return 0;
    case 0x0106:
        return get_clip(vm, a[0]);
    case 0x0107:
        return sc_return(vm, extapi_create_image());
    case 0x0108: {
        auto* image = sc_need_as<_image>(vm, a[0], TAG_IMAGE);
        return image ? sc_return(vm, image_get_graphic(image, 0)) : 0;
    }
    // Both numbers give the same value, the font height of the screen canvas; no argument is read.
    case 0x0109:
    case 0x0110:
        return extapi_GetLineHeight();
    case 0x010A:
        if (_graphic* g = surface(vm, a[0]))
            graphic_set_font_height(g, a[1]);
        return 0;
    case 0x0111: {
        _wstring* s = sc_string(vm, a[0]);
        return s ? extapi_StringWidth(s) : 0;
    }
    case 0x0112:
        return draw_image(vm, a);
    case 0x0113: {
        _graphic* g = surface(vm, a[0]);
        // The string is looked up only once the surface is known to be good, so a non-null s also
        // proves that g is valid and is the only test needed.
        _wstring* s = g ? sc_string(vm, a[1]) : nullptr;
        if (s)
            extapi_DrawString(g, s, a[2], a[3], a[4]);
        return 0;
    }
    case 0x0114: {
        _graphic* g = surface(vm, a[0]);
        _wstring* s = g ? sc_string(vm, a[1]) : nullptr;
        if (s)
            extapi_draw3DString(g, s, a[2], a[3], a[4], a[5], a[6]);
        return 0;
    }
    case 0x0115:
        // The colour comes before the rectangle and carries its own opacity in the top byte,
        // unlike the other shapes, which use the colour set by 0x0103.
        if (_graphic* g = canvas_surface(vm, a[0]))
            extapi_FillAlphaRect(g, a[1], a[2], a[3], a[4], a[5]);
        return 0;
    case 0x0116:
        return draw_line(vm, a);
    case 0x0117:
    case 0x0118:
        if (_graphic* g = canvas_surface(vm, a[0])) {
            if (number == 0x0117)
                extapi_FillRoundRect(g, a[1], a[2], a[3], a[4], a[5], a[6]);
            else
                extapi_DrawRoundRect(g, a[1], a[2], a[3], a[4], a[5], a[6]);
        }
        return 0;
    case 0x0119:
        if (_graphic* g = canvas_surface(vm, a[0]))
            extapi_FillTriangle(g, a[1], a[2], a[3], a[4], a[5], a[6]);
        return 0;
    case 0x0120:
    case 0x0121:
    case 0x0124:
    case 0x0125: {
        // These four shapes share one argument layout, surface then x, y, width and height, so the
        // surface is checked once for them all.
        _graphic* g = canvas_surface(vm, a[0]);
        if (!g)
            return 0;
        if (number == 0x0120)
            extapi_DrawRect(g, a[1], a[2], a[3], a[4]);
        else if (number == 0x0121)
            extapi_FillRect(g, a[1], a[2], a[3], a[4]);
        else if (number == 0x0124)
            extapi_DrawEllipse(g, a[1], a[2], a[3], a[4]);
        else
            extapi_FillEllipse(g, a[1], a[2], a[3], a[4]);
        return 0;
    }
    case 0x0122:
    case 0x0123:
        if (_graphic* g = canvas_surface(vm, a[0])) {
            if (number == 0x0122)
                extapi_DrawCycle(g, a[1], a[2], a[3]);
            else
                extapi_FillCycle(g, a[1], a[2], a[3]);
        }
        return 0;
    default:
        return 0;
    }
}
