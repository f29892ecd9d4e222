// Offscreen graphics: a drawing handle over an image's pixels with its own
// text context, and the canvas's shared one through which text is measured
// and glyphs are drawn. Below the canvas and the images, so both can make
// and read them; the drawing facade (render/graphic) forwards the rest.
#pragma once

#include <cstdint>

#include "lib/object.h"

class CTextRasteriser;

// A drawing handle: either the screen canvas (tag TAG_GLGRAPHICS) or this
// offscreen record (tag TAG_GRAPHIC) over an image's pixels.
struct _graphic {
    _object head;
    uint8_t depth;      // the image's depth code: 1 16-bit, 3 32-bit pixels
    int32_t x0, y0;     // origin of its rectangle, 0
    int32_t height;
    int32_t width;
    void* image;        // borrowed: the image owns the graphic and clears this
    CTextRasteriser* gc;
};

// An offscreen graphic over an image of width x height with a depth code;
// the image is borrowed. image_get_graphic of the image module makes it.
_graphic* graphic_create_for(void* image, int width, int height, int depth, int flag);
void graphic_destroy(_graphic* g);
// The text context of an offscreen graphic; null for anything else.
CTextRasteriser* graphic_text_context(_graphic* g);
int graphic_is_screen(_graphic* g);

// Copies the source graphic's bitmap at (x, y) into an offscreen destination
// of the same depth; the screen canvas is never a destination.
void graphic_draw_image_from(_graphic* destination, _graphic* source, int x, int y);
// The display's depth code: 3 here.
int graphic_get_bit_depth();
// The intersection of two rectangles as x, y, w, h (inter1 computes the
// same).
void rect_get_inter2(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2, int* result);
void rect_get_inter1(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2, int* result);
// A rectangle record of the same form: a block of the runtime allocator
// holding x, y, width, height in that order, which the caller releases with
// Memory_Free; null when memory runs out.
int32_t* rect_create(int x, int y, int width, int height);

// The canvas's offscreen text graphic (CGLGraphics::gc names the same
// pointer): made by the game main object at GL set-up, null before.
extern _graphic* g_canvasTextGraphic;
// Its text context, or null.
inline CTextRasteriser* graphic_shared_text_context() { return graphic_text_context(g_canvasTextGraphic); }

// Registers how TAG_GRAPHIC records are freed (also done on first create).
void offscreen_register_kind();
