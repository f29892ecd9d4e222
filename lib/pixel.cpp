// Colour arithmetic and the sprite transforms on pixel buffers. Colours are
// handled as unsigned words internally so that shifting a component into
// the sign bit, or a wrapping RGB565 blend, is well defined.
#include "lib/pixel.h"

namespace {

uint32_t word(int colour) { return static_cast<uint32_t>(colour); }
int colour_of(uint32_t w) { return static_cast<int>(w); }

int clamp255(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

int channel(uint32_t w, int shift) { return static_cast<int>((w >> shift) & 0xFF); }

uint32_t with_rgb(uint32_t w, int r, int g, int b) {
    return (w & 0xFF000000u) | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

// Shifts every colour channel by delta (in 64 bits: a large k must clamp,
// not overflow).
int shift_rgb(int colour, int64_t delta) {
    uint32_t w = word(colour);
    return colour_of(with_rgb(w, clamp255(channel(w, 16) + delta), clamp255(channel(w, 8) + delta),
                              clamp255(channel(w, 0) + delta)));
}

// Arithmetic right shift of a signed value; written as a floor division so
// it does not lean on how the compiler shifts negative numbers.
int64_t shift_right_signed(int64_t v, int n) {
    int64_t d = int64_t(1) << n;
    int64_t q = v / d;
    return (v % d != 0 && v < 0) ? q - 1 : q;
}

// The RGB565 fields spread apart so that one 32-bit multiply blends all
// three: green to the high half, red and blue stay low with a gap between.
uint32_t spread565(uint32_t c) { return (c | c << 16) & 0x07E0F81Fu; }

// Source index of result pixel (x, y) for transform code 1..7 on a W x H
// source.
inline int64_t source_index(int code, int x, int y, int w, int h) {
    int sx = 0, sy = 0;
    switch (code) {
        case 1: sx = x; sy = h - 1 - y; break;
        case 2: sx = w - 1 - x; sy = y; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sx = y; sy = x; break;
        case 5: sx = y; sy = h - 1 - x; break;
        case 6: sx = w - 1 - y; sy = x; break;
        default: sx = w - 1 - y; sy = h - 1 - x; break;
    }
    return static_cast<int64_t>(sy) * w + sx;
}

bool is_transform(int code) { return code >= 1 && code <= 7; }

// Fills dst (the result, rw x rh) from src (w x h) by transform code.
template <typename T>
void transform_into(const T* src, T* dst, int code, int w, int h) {
    bool turned = code >= 4;
    int rw = turned ? h : w;
    int rh = turned ? w : h;
    for (int y = 0; y < rh; y++) {
        T* row = dst + static_cast<int64_t>(y) * rw;
        for (int x = 0; x < rw; x++) row[x] = src[source_index(code, x, y, w, h)];
    }
}

// Pixel count of a w x h picture, or -1 when a side is negative or the count
// does not fit the allocator's signed 32-bit sizes.
int64_t pixel_count(int w, int h) {
    if (w < 0 || h < 0) return -1;
    int64_t n = static_cast<int64_t>(w) * h;
    return n > INT32_MAX ? -1 : n;
}

// A new transformed copy of a w x h buffer from the runtime allocator (the
// allocator zero-fills before it is filled), or null.
template <typename T>
T* transformed_copy(const T* src, int code, int w, int h) {
    int64_t n = pixel_count(w, h);
    if (!src || n < 0) return nullptr;
    T* dst = static_cast<T*>(Memory_Calloc(static_cast<int>(n), sizeof(T)));
    if (!dst) return nullptr;
    transform_into(src, dst, code, w, h);
    return dst;
}

void update_size(int code, int* width, int* height) {
    if (code >= 4) {
        int t = *width;
        *width = *height;
        *height = t;
    }
}

}  // namespace

int toRGB(int a, int r, int g, int b) {
    return colour_of(static_cast<uint32_t>(clamp255(a)) << 24 | static_cast<uint32_t>(clamp255(r)) << 16 |
                     static_cast<uint32_t>(clamp255(g)) << 8 | static_cast<uint32_t>(clamp255(b)));
}

_intarr* parseRGB(int colour) {
    _intarr* parts = intarr_create(4);
    if (!parts) return nullptr;
    uint32_t w = word(colour);
    parts->data[0] = channel(w, 24);
    parts->data[1] = channel(w, 16);
    parts->data[2] = channel(w, 8);
    parts->data[3] = channel(w, 0);
    return parts;
}

int gray(int colour) {
    uint32_t w = word(colour);
    // Each term is divided on its own, so white comes out as 254, not 255.
    int l = channel(w, 8) * 587 / 1000 + channel(w, 16) * 299 / 1000 + channel(w, 0) * 114 / 1000;
    return colour_of(with_rgb(w, l, l, l));
}

int darker(int colour, int k) { return shift_rgb(colour, -3 * static_cast<int64_t>(k)); }

int lighter(int colour, int k) { return shift_rgb(colour, 3 * static_cast<int64_t>(k)); }

int alpha(int foreground, int background, int alpha) {
    if (alpha == 0) return background;
    if (alpha > 254) return foreground;
    uint32_t f = word(foreground);
    uint32_t g = word(background);
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int64_t bc = channel(g, shift);
        int64_t mixed = bc + shift_right_signed((channel(f, shift) - bc) * alpha, 8);
        out |= static_cast<uint32_t>(mixed & 0xFF) << shift;
    }
    return colour_of(out);
}

int alpha16(int foreground, int background, int alpha) {
    uint32_t f = spread565(word(foreground) & 0xFFFF);
    uint32_t b = spread565(word(background) & 0xFFFF);
    // 32-bit arithmetic that wraps: the difference of spread fields borrows
    // across the gaps, which the final masks discard.
    uint32_t product = (f - b) * static_cast<uint32_t>(alpha >> 3);
    uint32_t d = b + static_cast<uint32_t>(shift_right_signed(static_cast<int32_t>(product), 5));
    return colour_of((d & 0xF81Fu) | ((d & 0x07E0F81Fu) >> 16));
}

int32_t* transit2(int32_t* pixels, int transform, int* width, int* height) {
    if (!is_transform(transform)) return pixels;
    int32_t* out = transformed_copy(pixels, transform, *width, *height);
    if (out) update_size(transform, width, height);
    return out;
}

uint16_t* transit2_16(uint16_t* pixels, uint8_t* alphaPlane, int transform, uint8_t** alphaResult, int* width,
                      int* height) {
    if (!is_transform(transform)) {
        if (alphaResult) *alphaResult = alphaPlane;
        return pixels;
    }
    if (alphaResult) *alphaResult = nullptr;
    uint16_t* out = transformed_copy(pixels, transform, *width, *height);
    if (!out) return nullptr;
    if (alphaPlane && alphaResult) {
        uint8_t* plane = transformed_copy(alphaPlane, transform, *width, *height);
        if (!plane) {
            Memory_Free(out);
            return nullptr;
        }
        *alphaResult = plane;
    }
    update_size(transform, width, height);
    return out;
}

_intarr* transit(_intarr* pixels, int transform, int* width, int* height) {
    if (!is_transform(transform)) return pixels;
    int64_t n = pixel_count(*width, *height);
    if (!pixels || n < 0 || pixels->length < n) return nullptr;
    _intarr* out = intarr_create(static_cast<int>(n));
    if (!out) return nullptr;
    transform_into(pixels->data, out->data, transform, *width, *height);
    update_size(transform, width, height);
    return out;
}
