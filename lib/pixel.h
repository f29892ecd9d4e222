// Colour and pixel-buffer helpers shared by the image layer and the graphic
// utilities: packing and splitting 0xAARRGGBB colours, grey, darker and
// lighter variants, blending in 32-bit and RGB565 form, and the eight sprite
// transforms applied to whole pixel buffers.
#pragma once

#include <cstdint>

#include "lib/object.h"

// (a << 24) | (r << 16) | (g << 8) | b, each component clamped to 0..255.
int toRGB(int a, int r, int g, int b);
// A new _intarr {alpha, red, green, blue} of the colour (null when out of
// memory).
_intarr* parseRGB(int colour);
// The grey of the colour, alpha kept: red, green and blue all become
// green * 587 / 1000 + red * 299 / 1000 + blue * 114 / 1000.
int gray(int colour);
// Red, green and blue each reduced (darker) or increased (lighter) by 3 * k,
// clamped to 0..255; alpha kept.
int darker(int colour, int k);
int lighter(int colour, int k);
// foreground over background at alpha 0..255, per channel
// bg + ((fg - bg) * alpha >> 8); 0 gives the background and anything above
// 254 the foreground, each unchanged; otherwise the result's alpha byte is 0.
int alpha(int foreground, int background, int alpha);
// The same for RGB565 pixels in 32 steps (alpha >> 3); alpha below 8 gives
// the background. Only the low 16 bits of each pixel are read.
int alpha16(int foreground, int background, int alpha);

// Sprite transform codes on a width x height picture (W x H source, result
// pixel (x, y) taken from the source pixel):
//   1 (x, H-1-y)   2 (W-1-x, y)   3 (W-1-x, H-1-y)
//   4 (y, x)       5 (y, H-1-x)   6 (W-1-y, x)      7 (W-1-y, H-1-x)
// Codes 4 to 7 give an H x W result. Any other code changes nothing.
//
// transit2: a new buffer (runtime allocator) of the transformed 32-bit
// pixels, with *width and *height updated; for codes outside 1..7 the source
// itself with the size untouched. Null (size untouched) when the source is
// null, a dimension is negative or the buffer cannot be allocated.
int32_t* transit2(int32_t* pixels, int transform, int* width, int* height);
// The same for RGB565 pixels with an optional alpha plane of one byte per
// pixel: when a plane is given, *alphaResult receives its transformed copy
// (for codes outside 1..7 the given plane itself); with no plane it receives
// null. On failure both results are null.
uint16_t* transit2_16(uint16_t* pixels, uint8_t* alphaPlane, int transform, uint8_t** alphaResult, int* width,
                      int* height);
// The same transforms on an _intarr of width x height pixels: a new array,
// or the source itself (no new reference) for codes outside 1..7. Null when
// the array holds fewer than width x height pixels.
_intarr* transit(_intarr* pixels, int transform, int* width, int* height);
