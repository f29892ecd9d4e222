// Palette-image (".ruk") writer for fixtures: every variant of the format
// (1- and 2-byte indices, true colour, the E form, JPEG with alpha at each
// alpha depth, compressed textures, merge images), several palettes, gzip
// frames, and knobs to write damaged files. Written from the format's
// description, independently of the engine's reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/gzipwriter.h"

namespace fixtures {

struct RukFrameDesc {
    int b = 0;                 // two values kept in the frame word
    int c = 0;
    int width = 0;
    int height = 0;
    bool hasExtra = false;
    int extra = 0;
    Bytes data;                // indices (2-byte ones big-endian) or true colour as blue, green, red, alpha
    std::string tag = "DATA";  // a second letter "A" marks a gzip payload
    bool gzip = true;          // false writes the payload as it is
    int lengthDelta = 0;       // added to the chunk's length field
};

struct RukPlainDesc {
    char form = 'U';            // 'J' 2-byte indices, 'T' true colour, anything else 1-byte indices
    char variant = 'K';         // 'E' the E form; anything but 'M', 'C' and 'J'
    std::vector<std::vector<uint32_t>> palettes;  // 0xAARRGGBB colours
    std::vector<RukFrameDesc> frames;
    bool escapeCount = false;   // frame count as 255 and a 16-bit count even below 255
    int frameCountOverride = -1;  // write this count instead of the number of frames
    int paletteEntriesOverride = -1;  // write this entry count for the first palette
};
Bytes ruk_write_plain(const RukPlainDesc& desc);

struct RukRect {
    int x, y, w, h;
};

// Compressed texture: the data is gzip-compressed for "pvrtc4", "pvrtc42",
// "etc1" and "etc2" and written as it is for any other format name.
struct RukTextureDesc {
    std::string format = "etc1";
    std::vector<RukRect> rects;
    int width = 0;
    int height = 0;
    Bytes data;
};
Bytes ruk_write_texture(const RukTextureDesc& desc);

// JPEG with alpha: alpha holds stride x rows packed bytes (ruk_pack_alpha).
struct RukJpegDesc {
    int depth = 8;
    std::vector<RukRect> rects;
    int width = 0;
    int height = 0;
    Bytes alpha;
    int stride = 0;
    int rows = 0;
    Bytes jpeg;
    bool gzipAlpha = true;
};
Bytes ruk_write_jpeg(const RukJpegDesc& desc);
// One alpha byte per pixel packed at depth bits per value, high bits first,
// each row padded to whole bytes; the stride through stride. Values are
// reduced to the depth by their top bits.
Bytes ruk_pack_alpha(const Bytes& alpha, int width, int height, int depth, int* stride);

// Merge image: each picture is a whole PNG; the sharedLength bytes after
// the first 33 (signature and IHDR) must be the same in every picture and
// are written once as the shared block.
struct RukMergeRecord {
    int picture, x, y, w, h;
};
struct RukMergeDesc {
    std::vector<RukMergeRecord> records;
    std::vector<Bytes> pngs;
    size_t sharedLength = 0;
};
Bytes ruk_write_merge(const RukMergeDesc& desc);

}  // namespace fixtures
