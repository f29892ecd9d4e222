// Raw pixels of one picture or frame with its per-row alpha run tables: what
// every picture decoder produces and image sets turn into texture bitmaps.
#pragma once

#include <cstdint>

#include "lib/object.h"

// Pixels are 32-bit words whose bytes are red, green, blue and alpha in
// memory order (red in bits 0-7, alpha in bits 24-31).
struct _rgbimage {
    _object head;            // tag TAG_RGBIMAGE
    int16_t width;
    int16_t height;
    int32_t* pixels;         // owned allocator block of width x height pixels, or null
    _s_bytearr** alphaRows;  // owned block of height run tables (alpharun.h), or null
};

// A new picture that takes ownership of both buffers (either may be null);
// width and height are kept as 16-bit values. Null when out of memory (the
// buffers are then released).
_rgbimage* rgbimage_create(int32_t* pixels, _s_bytearr** alphaRows, int width, int height);
// The destructor of TAG_RGBIMAGE: frees the pixels, each row's alpha table
// (for a height above 0) and the row block.
void rgbimage_free(_rgbimage* picture);

// Registers how TAG_RGBIMAGE records are freed (also done on first create).
void rgbimage_register_kind();
