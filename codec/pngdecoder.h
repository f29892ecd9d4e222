// The engine's PNG decoder (pngimage_create2, declared in pngimage.h) and the
// two helpers it is built on. It accepts palette pictures at 1, 2, 4 and 8
// bits, grey with alpha and RGBA at 8 bits, without interlacing, and decodes
// the image data with the engine's own inflate.
#pragma once

#include <cstdint>

// The standard CRC-32 (the gzip polynomial) of a byte range; 0 for length 0.
uint32_t CRC_32(const unsigned char* data, int length);

// The PNG Paeth predictor of left a, above b and above-left c: the one of the
// three nearest to a + b - c, ties going to a, then b.
int PaethPredictor(int a, int b, int c);

// The largest picture side a decoded picture can hold (16-bit signed).
constexpr int kPngMaxSide = 32767;
