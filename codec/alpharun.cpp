// Alpha run tables: the row encoder behind scan_line_data and the decoders,
// whole-picture analysis, and decoding back into an alpha plane.
#include "codec/alpharun.h"


#include <cstring>

#include "lib/log.h"
#include "lib/streams.h"

namespace {

// Runs of alpha 0 or 255 shorter than this go into a mixed segment.
constexpr int kMinRun = 4;

// The largest table a row of width pixels can need. Runs cover at least
// kMinRun pixels with 3 bytes, and no two mixed segments touch, so a row
// holds at most width / 4 runs and one more mixed header than runs; the
// alpha-carrying form adds one byte per pixel. 3 * width + 3 bounds both.
int row_bound(int width) { return 3 * width + 3; }

inline uint8_t* put_header(uint8_t* p, int type, int length) {
    p[0] = static_cast<uint8_t>(type);
    p[1] = static_cast<uint8_t>(length >> 8);
    p[2] = static_cast<uint8_t>(length);
    return p + 3;
}

// Encodes one row. Access gives the row's alphas: alpha(i), and run4(i),
// whether the four alphas from i are all 0 or all 255 (the start of a run
// segment; the first such i after a mixed stretch is where the run begins,
// since the pixel before it did not start one). Mixed stretches are scanned
// with run4 alone, so rows of scattered alphas cost no mispredicted branch
// per pixel. Carry selects the alpha-carrying form.
template <bool Carry, typename Access>
int encode_row(const Access& row, int width, uint8_t* out) {
    uint8_t* p = out;
    int i = 0;
    while (i < width) {
        const int start = i;
        while (i + kMinRun <= width && !row.run4(i))
            ++i;
        if (i + kMinRun > width)
            i = width;  // fewer than four pixels left: they cannot form a run
        if (i > start) {
            p = put_header(p, ALPHA_RUN_MIXED, i - start);
            if (Carry)
                for (int k = start; k < i; ++k)
                    *p++ = static_cast<uint8_t>(row.alpha(k));
        }
        if (i < width) {
            const int v = row.alpha(i);
            const int end = row.run_end(i + kMinRun, width, v);
            p = put_header(p, v, end - i);
            i = end;
        }
    }
    return static_cast<int>(p - out);
}

// Alphas as the top bytes of 32-bit pixels.
struct PixelAlphas {
    const uint32_t* px;
    int alpha(int i) const { return static_cast<int>(px[i] >> 24); }
    bool run4(int i) const {
        const uint32_t a = px[i] & px[i + 1] & px[i + 2] & px[i + 3];
        const uint32_t o = px[i] | px[i + 1] | px[i + 2] | px[i + 3];
        return (a >= 0xFF000000u) | (o < 0x01000000u);
    }
    int run_end(int j, int width, int v) const {
        if (v == 255) {
            while (j + 4 <= width && (px[j] & px[j + 1] & px[j + 2] & px[j + 3]) >= 0xFF000000u)
                j += 4;
            while (j < width && px[j] >= 0xFF000000u)
                ++j;
        } else {
            while (j + 4 <= width && ((px[j] | px[j + 1] | px[j + 2] | px[j + 3]) >> 24) == 0)
                j += 4;
            while (j < width && (px[j] >> 24) == 0)
                ++j;
        }
        return j;
    }
};

// Alphas as bytes.
struct ByteAlphas {
    const uint8_t* a;
    int alpha(int i) const { return a[i]; }
    bool run4(int i) const {
        uint32_t w;
        std::memcpy(&w, a + i, 4);
        return (w == 0) | (w == 0xFFFFFFFFu);
    }
    int run_end(int j, int width, int v) const {
        while (j < width && a[j] == v)
            ++j;
        return j;
    }
};

// Alphas of palette entries selected by one- or two-byte indices.
struct IndexedAlphas {
    const uint32_t* palette;
    const uint8_t* indices;
    int indexSize;
    uint32_t pixel(int i) const {
        int index = indexSize == 1 ? indices[i] : (indices[2 * i] << 8 | indices[2 * i + 1]);
        return palette[index];
    }
    int alpha(int i) const { return static_cast<int>(pixel(i) >> 24); }
    bool run4(int i) const {
        int v = alpha(i);
        return (v == 0 || v == 255) && alpha(i + 1) == v && alpha(i + 2) == v && alpha(i + 3) == v;
    }
    int run_end(int j, int width, int v) const {
        while (j < width && alpha(j) == v)
            ++j;
        return j;
    }
};

int encode_span32(const uint32_t* px, int width, uint8_t* out) {
    return encode_row<false>(PixelAlphas{px}, width, out);
}

// Scratch room for one row: on the stack for ordinary widths.
class RowBuffer {
public:
    explicit RowBuffer(int width) {
        int need = row_bound(width);
        data_ = need <= static_cast<int>(sizeof(local_)) ? local_ : static_cast<uint8_t*>(Memory_Malloc(need));
    }
    ~RowBuffer() {
        if (data_ != local_)
            Memory_Free(data_);
    }
    RowBuffer(const RowBuffer&) = delete;
    RowBuffer& operator=(const RowBuffer&) = delete;
    uint8_t* get() { return data_; }

private:
    uint8_t local_[4096];
    uint8_t* data_;
};

_s_bytearr* to_array(const uint8_t* bytes, int n) {
    _s_bytearr* a = s_bytearr_create(n);
    if (a && n > 0)
        std::memcpy(a->data, bytes, static_cast<size_t>(n));
    return a;
}

bool width_ok(int width, const char* who) {
    if (width >= 0 && width <= kAlphaRowMaxWidth)
        return true;
    KAVRO_LOGE("%s: row width %d not representable", who, width);
    return false;
}

inline uint16_t pack16(uint32_t px) {
    return static_cast<uint16_t>(((px >> 19) & 0x1F) << 11 | ((px >> 10) & 0x3F) << 5 | ((px >> 3) & 0x1F));
}

}  // namespace

_s_bytearr* alpha_row_encode_span(const uint32_t* pixels, int width) {
    if (!pixels || !width_ok(width, "alpha rows"))
        return nullptr;
    RowBuffer buf(width);
    if (!buf.get())
        return nullptr;
    return to_array(buf.get(), encode_span32(pixels, width, buf.get()));
}

_s_bytearr* scan_line_data(int mode, _OutputStream* out, _OutputStream* plain, int width, int* source,
                           unsigned char* indices, int indexSize, void* target) {
    if (mode < 1 || mode > 3 || !source || !width_ok(width, "scan_line_data"))
        return nullptr;
    const uint32_t* src = reinterpret_cast<const uint32_t*>(source);
    auto lookup = [&](int i) -> uint32_t {
        int index = indexSize == 1 ? indices[i] : (indices[2 * i] << 8 | indices[2 * i + 1]);
        return src[index];
    };
    RowBuffer buf(width);
    if (!buf.get())
        return nullptr;
    int n = 0;
    if (mode == 1) {
        if (indices || target) {
            auto* t16 = static_cast<uint16_t*>(target);
            auto pixelAt = [&](int i) { return indices ? lookup(i) : src[i]; };
            if (t16)
                for (int i = 0; i < width; ++i)
                    t16[i] = pack16(pixelAt(i));
            n = indices ? encode_row<true>(IndexedAlphas{src, indices, indexSize}, width, buf.get())
                        : encode_row<true>(PixelAlphas{src}, width, buf.get());
            if (plain)
                for (int i = 0; i < width; ++i)
                    OutputStream_Write_Byte(plain, static_cast<int>(pixelAt(i) >> 24));
        } else {
            const uint8_t* a = reinterpret_cast<const uint8_t*>(source);
            n = encode_row<true>(ByteAlphas{a}, width, buf.get());
            if (plain)
                for (int i = 0; i < width; ++i)
                    OutputStream_Write_Byte(plain, a[i]);
        }
    } else if (indices) {
        auto* t32 = static_cast<uint32_t*>(target);
        if (t32) {
            for (int i = 0; i < width; ++i)
                t32[i] = lookup(i);
            n = encode_span32(t32, width, buf.get());
        } else {
            n = encode_row<false>(IndexedAlphas{src, indices, indexSize}, width, buf.get());
        }
    } else {
        n = encode_span32(src, width, buf.get());
        if (target && width > 0)
            std::memcpy(target, src, static_cast<size_t>(width) * 4);
    }
    _s_bytearr* row = to_array(buf.get(), n);
    if (row && out)
        OutputStream_Write_S_ByteArray(out, row, 0, n);
    return row;
}

namespace {

template <typename EncodeRow>
_s_bytearr** analyse_rows(int width, int height, EncodeRow encodeRow) {
    if (!width_ok(width, "analyse_alpha") || height < 0)
        return nullptr;
    auto** rows = static_cast<_s_bytearr**>(Memory_Calloc(height > 0 ? height : 1, sizeof(_s_bytearr*)));
    if (!rows)
        return nullptr;
    RowBuffer buf(width);
    if (!buf.get()) {
        Memory_Free(rows);
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        rows[y] = to_array(buf.get(), encodeRow(y, buf.get()));
        if (!rows[y]) {
            alpha_rows_free(rows, y);
            return nullptr;
        }
    }
    return rows;
}

}  // namespace

_s_bytearr** analyse_alpha(unsigned char* alpha, int width, int height) {
    if (!alpha)
        return nullptr;
    return analyse_rows(width, height, [&](int y, uint8_t* out) {
        const uint8_t* a = alpha + static_cast<size_t>(y) * static_cast<size_t>(width);
        return encode_row<true>(ByteAlphas{a}, width, out);
    });
}

_s_bytearr** analyse_alpha32(int* pixels, int width, int height) {
    if (!pixels)
        return nullptr;
    const uint32_t* px = reinterpret_cast<const uint32_t*>(pixels);
    return analyse_rows(width, height, [&](int y, uint8_t* out) {
        return encode_span32(px + static_cast<size_t>(y) * static_cast<size_t>(width), width, out);
    });
}

unsigned char* create_alpha(_s_bytearr** rows, int width, int height) {
    if (!rows || width < 0 || height < 0)
        return nullptr;
    int64_t size = static_cast<int64_t>(width) * height;
    if (size > 0x7FFFFFFF) {
        KAVRO_LOGE("create_alpha: %d x %d plane too large", width, height);
        return nullptr;
    }
    auto* plane = static_cast<unsigned char*>(Memory_Malloc(static_cast<int>(size)));
    if (!plane)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        const _s_bytearr* row = rows[y];
        if (!row)
            continue;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(row->data);
        int n = row->length;
        unsigned char* dst = plane + static_cast<size_t>(y) * static_cast<size_t>(width);
        int x = 0;
        int pos = 0;
        // Every copy and fill is cut to the bytes the row holds and to the
        // row's width, so a damaged table cannot write past its row.
        while (pos + 3 <= n && x < width) {
            int type = b[pos];
            int length = static_cast<int8_t>(b[pos + 1]) << 8 | b[pos + 2];
            pos += 3;
            if (length <= 0)
                continue;
            int span = length < width - x ? length : width - x;
            if (type == ALPHA_RUN_MIXED) {
                int have = n - pos < span ? n - pos : span;
                std::memcpy(dst + x, b + pos, static_cast<size_t>(have));
                pos += length;
            } else if (type == ALPHA_RUN_OPAQUE) {
                std::memset(dst + x, 255, static_cast<size_t>(span));
            }
            x += length;
        }
    }
    return plane;
}

void alpha_rows_free(_s_bytearr** rows, int height) {
    if (!rows)
        return;
    for (int y = 0; y < height; ++y)
        s_bytearr_free(rows[y]);
    Memory_Free(rows);
}
