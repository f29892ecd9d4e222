// Software images: a picture in the display's pixel form with a lazily made
// offscreen graphic into which the host renders text. The canvas keeps one as
// its glyph scratch image; scripts and the game layer draw them into each
// other.
#pragma once

#include <cstdint>

#include "codec/rgbimage.h"
#include "lib/object.h"

struct _graphic;

struct _image {
    _object head;        // tag TAG_IMAGE
    _rgbimage* picture;  // counted, or null
    int32_t depth;       // the display's depth code (graphic_get_bit_depth): 3 here
    _graphic* graphic;   // counted offscreen graphic, made on the first request
};

// A new image of width x height. Without pixels its picture has that size but
// neither pixels nor alpha rows; with pixels (at least width x height of them)
// each row is copied in the display form and gets its alpha run table. Null
// for a negative or unrepresentable size or too few pixels.
_image* image_create(_intarr* pixels, int width, int height);
// The picture's size read as unsigned 16-bit; 0 for a missing image.
int image_get_width(_image* image);
int image_get_height(_image* image);
// The image's offscreen graphic, made on the first call (flag passed to its
// text context); a new reference. Null for a missing image.
_graphic* image_get_graphic(_image* image, int flag);
// Anchors (x, y) for the image drawn with the transform (which only changes
// the anchoring: W and H are exchanged for transforms 4 to 7).
void image_adjust_draw_position(_image* image, int anchor, int transform, int* x, int* y);
// Draws the image's bitmap into an offscreen graphic at the anchored
// position; the pixels are drawn unturned. Nothing for a missing image.
void image_draw(_image* image, _graphic* graphic, int x, int y, int anchor, int transform);
// The destructor of TAG_IMAGE: releases the picture, and the graphic after
// clearing its reference back to the image.
void image_free(_image* image);

// Registers how TAG_IMAGE records are freed (also done on first create).
void image_register_kind();
