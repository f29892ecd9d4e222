// JPEG input: libjpeg decodes a JPEG held in memory into 32-bit pixels in
// memory order. Used by JPEG pictures (pngimage.h) and by the JPEG-with-alpha
// palette images (rukimage.h).
#pragma once

#include <cstdint>

#include "lib/object.h"
#include "lib/reason.h"

// The decoded pixels as a new _intarr of width x height (opaque, bytes red,
// green, blue, alpha), with the size through width and height; null when the
// data does not decode completely (damaged or truncated data, no image, an
// output that is neither grey nor RGB, a picture beyond the size caps), the
// rule that refused then in *why when given.
_intarr* jpgToRgb(_bytearr* bytes, int* width, int* height, Refusal* why = nullptr);

// One decoded row into pixels: grey v becomes (v, v, v, 255), an RGB triple
// (r, g, b) becomes (r, g, b, 255).
void jpg_map_px08(int32_t* target, const unsigned char* grey, int count);
void jpg_map_px24(int32_t* target, const unsigned char* rgb, int count);

// The largest picture side the decoded records can hold (16-bit signed), and
// the most pixels a JPEG picture may ask to have allocated.
constexpr int kPictureMaxSide = 32767;
constexpr int64_t kJpegMaxPixels = int64_t{1} << 26;
