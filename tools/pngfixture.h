// PNG fixtures through libpng: pictures of every colour type, bit depth,
// filter and interlacing written from raw samples, libpng's own decoding of
// any PNG to 8-bit RGBA as the reference, hand-assembled chunk streams for
// files libpng will not write, and deterministic sample pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/object.h"
#include "tools/gzipwriter.h"

namespace fixtures {

struct PngDesc {
    int width = 1;
    int height = 1;
    int colourType = 6;    // 0 grey, 2 RGB, 3 palette, 4 grey-alpha, 6 RGBA
    int depth = 8;
    bool interlace = false;
    int filters = -1;      // libpng filter mask (PNG_FILTER_*); -1 lets libpng choose per row
    int level = 6;         // zlib level
    Bytes palette;         // RGB triples (type 3)
    Bytes trns;            // raw tRNS contents (type 3: alpha per entry)
    Bytes samples;         // rows of packed samples, ceil(width * channels * depth / 8) bytes each
};

// Bytes per row of packed samples for a desc.
int png_row_bytes(const PngDesc& desc);
// The PNG libpng writes for the desc; empty if libpng refuses.
Bytes png_write(const PngDesc& desc);

// libpng's decoding expanded to 8-bit RGBA, one word per pixel in memory
// order (red in the low byte); false when libpng reports an error.
bool png_read_rgba(const Bytes& png, std::vector<uint32_t>* pixels, int* width, int* height);

// The filter byte of every row, read by inflating the joined image data with
// zlib (non-interlaced pictures only); empty when that fails.
Bytes png_row_filters(const Bytes& png);

// Chunk surgery for files libpng will not write.
struct PngChunk {
    size_t offset;   // of the length field
    uint32_t length;
    std::string type;
};
std::vector<PngChunk> png_chunks(const Bytes& png);
// One chunk with its length and a correct CRC.
Bytes png_chunk(const std::string& type, const Bytes& data);
Bytes png_signature();
// An IHDR chunk with the given fields.
Bytes png_ihdr(uint32_t width, uint32_t height, int depth, int colourType, int compression = 0, int filter = 0,
               int interlace = 0);
// The file without every chunk of the given type.
Bytes png_without(const Bytes& png, const std::string& type);
// The file with IDAT data replaced by one IDAT chunk of the given bytes.
Bytes png_with_idat(const Bytes& png, const Bytes& idat);
// A non-interlaced picture assembled by hand: IHDR, PLTE and tRNS from the
// desc, one IDAT of the samples filtered row by row with filters[y % n]
// (bytes per pixel rounded up to 1 for packed rows), IEND.
Bytes png_with_row_filters(const PngDesc& desc, const std::vector<int>& filters);
// zlib stream (2-byte header, DEFLATE, Adler-32) of data.
Bytes zlib_compress(const Bytes& data, int level = 6);

// A new _bytearr holding the bytes, and the bytes of an array.
_bytearr* to_bytearr(const Bytes& bytes);
Bytes from_bytearr(const _bytearr* array);

// Deterministic pictures: smooth gradients, flat areas and noise in every
// channel, as packed samples for a desc's type and depth (palette pictures
// get indices below paletteSize). Alpha (types 4 and 6) mixes clear, opaque
// and partial stretches.
Bytes sample_samples(int width, int height, int colourType, int depth, uint32_t seed = 1, int paletteSize = 256);
// A palette of n RGB triples.
Bytes sample_palette(int n, uint32_t seed = 5);

// A picture the size of a real one, drawn from the sample art: a field of
// terrain tiles with trees, houses and fences on it, the right quarter a
// sheet of characters on a clear ground. As RGBA (type 6) or as an 8-bit
// palette picture (type 3: colours reduced to 3-3-2 levels, entry 0 clear).
Bytes scene_png(int width, int height, bool palette);

}  // namespace fixtures
