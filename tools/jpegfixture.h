// JPEG fixtures through libjpeg: grey, RGB and CMYK pictures encoded from
// raw samples, libjpeg's own decoding as the reference, and sample pictures.
#pragma once

#include <cstdint>

#include "tools/gzipwriter.h"

namespace fixtures {

// components 1 (grey), 3 (RGB) or 4 (CMYK, written with an Adobe marker);
// samples hold width x height x components bytes. Progressive on request.
Bytes jpeg_encode(int width, int height, int components, const Bytes& samples, int quality = 90,
                  bool progressive = false);
// libjpeg's decoding with default output parameters: the output samples and
// their component count; false on any error or damaged-data warning.
bool jpeg_decode_reference(const Bytes& jpeg, Bytes* samples, int* width, int* height, int* components);
// Smooth sample pictures with some texture.
Bytes sample_jpeg_samples(int width, int height, int components, uint32_t seed = 1);

}  // namespace fixtures
