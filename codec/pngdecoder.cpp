// PNG decoding. Sections: helpers, the chunk walk (signature, CRCs, header,
// palette, transparency, image data), inflating the joined image data, row
// reconstruction, palette rows, grey-alpha and RGBA rows, the entry point.
//
// Safety: every chunk is checked against the bytes that remain before it is
// read (walk_chunks); the inflated size is computed in 64 bits and must fit
// both the allocator and what the compressed data could possibly expand to
// (plan_size), and inflate must produce exactly that many bytes, so every row
// read below lies inside the buffer; palette indices are checked against the
// palette before any lookup (decode_palette_rows).
#include "codec/pngdecoder.h"

#include <cstring>

#include "codec/alpharun.h"
#include "codec/pngimage.h"
#include "lib/cursor.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/gzip.h"

namespace {

// ---------------------------------------------------------------- helpers

constexpr uint32_t kSignatureHigh = 0x89504E47u;
constexpr uint32_t kSignatureLow = 0x0D0A1A0Au;
// DEFLATE cannot expand one input byte into more than 1032 output bytes
// (a 258-byte match coded in two bits); a header claiming more than the
// image data could ever hold is refused before the output is allocated.
constexpr int64_t kInflateMaxRatio = 1032;

inline uint32_t be32(const uint8_t* p) { return load_be32(p); }

inline uint32_t chunk_type(const char* s) { return be32(reinterpret_cast<const uint8_t*>(s)); }

const uint32_t kIHDR = chunk_type("IHDR");
const uint32_t kPLTE = chunk_type("PLTE");
const uint32_t kTRNS = chunk_type("tRNS");
const uint32_t kIDAT = chunk_type("IDAT");
const uint32_t kIEND = chunk_type("IEND");

bool fail(const char* why) { return refuse("pngimage", why); }

// ---------------------------------------------------------------- chunks

struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int colourType = 0;
};

// What the walk over the chunks found; the pointers lie inside the input.
struct PngChunks {
    bool haveHeader = false;
    PngHeader header;
    const uint8_t* palette = nullptr;  // first PLTE
    int paletteEntries = 0;
    const uint8_t* trns = nullptr;     // first tRNS after a palette
    int trnsLength = 0;
    int64_t idatBytes = 0;
    const uint8_t* end = nullptr;      // just past IEND
};

bool read_header(const uint8_t* d, uint32_t length, PngHeader* h) {
    if (length < 13)
        return fail("IHDR too short");
    h->width = be32(d);
    h->height = be32(d + 4);
    h->depth = d[8];
    h->colourType = d[9];
    int compression = d[10], filter = d[11], interlace = d[12];
    bool accepted = (h->colourType == 3 && (h->depth == 1 || h->depth == 2 || h->depth == 4 || h->depth == 8)) ||
                    ((h->colourType == 4 || h->colourType == 6) && h->depth == 8);
    if (!accepted) {
        KAVRO_LOGE("pngimage: colour type %d at depth %d not supported", h->colourType, h->depth);
        return refuse_quietly("colour type and depth not supported");
    }
    if (compression != 0 || filter != 0 || interlace != 0) {
        KAVRO_LOGE("pngimage: compression %d, filter %d, interlace %d not supported", compression, filter, interlace);
        return refuse_quietly("compression, filter or interlace method not supported");
    }
    if (h->width == 0 || h->height == 0 || h->width > kPngMaxSide || h->height > kPngMaxSide) {
        KAVRO_LOGE("pngimage: size %u x %u not representable", h->width, h->height);
        return refuse_quietly("size not representable");
    }
    return true;
}

// Walks every chunk from the signature to IEND, checking each one's length
// against the bytes left and its CRC before looking inside it.
bool walk_chunks(const uint8_t* data, int64_t size, PngChunks* c) {
    if (size < 8 || be32(data) != kSignatureHigh || be32(data + 4) != kSignatureLow)
        return fail("no PNG signature");
    int64_t pos = 8;
    for (;;) {
        if (size - pos < 12)
            return fail("data ends before IEND");
        const uint8_t* p = data + pos;
        uint32_t length = be32(p);
        if (length > 0x7FFFFFFFu || static_cast<int64_t>(length) > size - pos - 12)
            return fail("chunk runs past the end of the data");
        uint32_t type = be32(p + 4);
        const uint8_t* body = p + 8;
        if (CRC_32(p + 4, static_cast<int>(length) + 4) != be32(body + length)) {
            KAVRO_LOGE("pngimage: CRC mismatch in chunk %.4s at %lld", reinterpret_cast<const char*>(p + 4),
                       static_cast<long long>(pos));
            return refuse_quietly("CRC mismatch");
        }
        if (type == kIHDR) {
            if (!read_header(body, length, &c->header))
                return false;
            c->haveHeader = true;
        } else if (type == kPLTE) {
            if (!c->palette) {
                c->palette = body;
                c->paletteEntries = static_cast<int>(length / 3);
            }
        } else if (type == kTRNS) {
            if (c->palette && !c->trns) {
                c->trns = body;
                c->trnsLength = static_cast<int>(length);
            }
        } else if (type == kIDAT) {
            c->idatBytes += length;
        } else if (type == kIEND) {
            c->end = body + length + 4;
            return true;
        }
        pos += 12 + static_cast<int64_t>(length);
    }
}

// ---------------------------------------------------------------- sizes and inflate

struct PngPlan {
    int width;
    int height;
    int bytesPerPixel;  // 0 for packed palette rows
    int rowBytes;       // without the filter byte
    int inflated;       // height x (rowBytes + 1)
};

bool plan_size(const PngChunks& c, PngPlan* plan) {
    const PngHeader& h = c.header;
    int64_t w = h.width;
    int64_t rowBytes;
    if (h.colourType == 3) {
        int perByte = 8 / h.depth;
        rowBytes = (w + perByte - 1) / perByte;
        plan->bytesPerPixel = 0;
    } else {
        plan->bytesPerPixel = h.colourType == 4 ? 2 : 4;
        rowBytes = w * plan->bytesPerPixel;
    }
    int64_t inflated = static_cast<int64_t>(h.height) * (rowBytes + 1);
    int64_t pixelBytes = w * h.height * 4;
    if (inflated > kArrayMaxBytes || pixelBytes > kArrayMaxBytes)
        return fail("picture too large");
    // The zlib header and the Adler-32 check are not DEFLATE data.
    if (c.idatBytes <= 6)
        return fail(c.idatBytes == 0 ? "no image data" : "image data too short");
    if (inflated > (c.idatBytes - 6) * kInflateMaxRatio)
        return fail("image data too small for the picture size");
    plan->width = static_cast<int>(w);
    plan->height = static_cast<int>(h.height);
    plan->rowBytes = static_cast<int>(rowBytes);
    plan->inflated = static_cast<int>(inflated);
    return true;
}

// Joins the IDAT data without its 2-byte zlib header and 4-byte check and
// inflates it as raw DEFLATE into exactly the planned size.
_bytearr* inflate_image_data(const uint8_t* data, const PngChunks& c, const PngPlan& plan) {
    const int64_t keep = c.idatBytes - 6;
    _bytearr* raw = bytearr_create(static_cast<int>(keep));
    if (!raw) {
        fail("out of memory");
        return nullptr;
    }
    int64_t offset = 0;  // position of the chunk's data in the joined stream
    uint8_t* out = reinterpret_cast<uint8_t*>(raw->data);
    for (const uint8_t* p = data + 8; p < c.end;) {
        uint32_t length = be32(p);
        if (be32(p + 4) == kIDAT) {
            int64_t from = offset < 2 ? 2 - offset : 0;
            int64_t to = offset + length > keep + 2 ? keep + 2 - offset : length;
            if (to > from)
                std::memcpy(out + offset + from - 2, p + 8 + from, static_cast<size_t>(to - from));
            offset += length;
        }
        p += 12 + static_cast<size_t>(length);
    }
    _gzip* reader = create_gzipforbytes(raw);
    object_free(&raw->head);
    if (!reader)
        return nullptr;
    _bytearr* inflated = gzip_inflate_noheader(reader, plan.inflated);
    gzip_free_with_zipbytes(reader);
    if (!inflated)
        fail("image data does not inflate to the picture size");
    return inflated;
}

// ---------------------------------------------------------------- row reconstruction

inline int paeth(int a, int b, int c) {
    int pa = b - c;
    int pb = a - c;
    int pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// The left-dependent filters run one pixel at a time with the pixel's
// channels side by side in one vector (compiler vector extensions: SSE2
// here, NEON on ARM), so the serial chain from each pixel to the next is a
// few vector operations instead of one chain per byte.
typedef int32_t I32x4 __attribute__((vector_size(16)));
typedef uint8_t U8x4 __attribute__((vector_size(4)));
typedef int32_t I32x2 __attribute__((vector_size(8)));
typedef uint8_t U8x2 __attribute__((vector_size(2)));

template <int Bpp>
struct Lanes;
template <>
struct Lanes<4> {
    typedef I32x4 V;
    static V load(const uint8_t* p) {
        U8x4 b;
        std::memcpy(&b, p, 4);
        return __builtin_convertvector(b, V);
    }
    static void store(uint8_t* p, V v) {
        U8x4 b = __builtin_convertvector(v, U8x4);
        std::memcpy(p, &b, 4);
    }
};
template <>
struct Lanes<2> {
    typedef I32x2 V;
    static V load(const uint8_t* p) {
        U8x2 b;
        std::memcpy(&b, p, 2);
        return __builtin_convertvector(b, V);
    }
    static void store(uint8_t* p, V v) {
        U8x2 b = __builtin_convertvector(v, U8x2);
        std::memcpy(p, &b, 2);
    }
};

template <typename V>
inline V vabs(V x) {
    V m = x >> 31;
    return (x ^ m) - m;
}

// Reconstructs one row of n bytes in place; prev is the reconstructed row
// above, or null for the first row (whose row above counts as zeros).
template <int Bpp>
void unfilter_row(int filter, uint8_t* cur, const uint8_t* prev, int n) {
    typedef Lanes<Bpp> L;
    typedef typename L::V V;
    if (filter == 2) {
        if (prev)
            for (int i = 0; i < n; ++i)
                cur[i] = static_cast<uint8_t>(cur[i] + prev[i]);
        return;
    }
    if (filter < 1 || filter > 4)
        return;
    // Without a row above, Average halves the left byte and Paeth always
    // predicts the left byte (Sub).
    if (!prev && filter == 4)
        filter = 1;
    V a = {};
    V c = {};
    for (int i = 0; i < n; i += Bpp) {
        V x = L::load(cur + i);
        V p;
        if (filter == 1) {
            p = a;
        } else if (filter == 3) {
            V b = prev ? L::load(prev + i) : V{};
            p = (a + b) >> 1;
        } else {
            V b = L::load(prev + i);
            V da = b - c;  // p - a
            V db = a - c;  // p - b
            V pa = vabs(da);
            V pb = vabs(db);
            V pc = vabs(da + db);
            V ma = (pa <= pb) & (pa <= pc);
            V mb = ~ma & (pb <= pc);
            p = (a & ma) | (b & mb) | (c & ~(ma | mb));
            c = b;
        }
        a = (x + p) & 255;
        L::store(cur + i, a);
    }
}

// ---------------------------------------------------------------- palette rows

// The palette as pixels in memory order, 256 entries (those beyond the
// palette stay 0 and are never selected: indices are checked first).
void build_palette(const PngChunks& c, uint32_t* pal) {
    std::memset(pal, 0, 256 * sizeof(uint32_t));
    int n = c.paletteEntries < 256 ? c.paletteEntries : 256;
    for (int i = 0; i < n; ++i) {
        const uint8_t* e = c.palette + 3 * i;
        uint32_t alpha = 255;
        if (c.trns && i < c.trnsLength)
            alpha = c.trns[i];
        pal[i] = e[0] | e[1] << 8 | static_cast<uint32_t>(e[2]) << 16 | alpha << 24;
    }
}

// Unpacks one packed row into one index per pixel, most significant bits
// first.
void unpack_indices(const uint8_t* row, int depth, int width, uint8_t* indices) {
    if (depth == 8) {
        std::memcpy(indices, row, static_cast<size_t>(width));
        return;
    }
    const int perByte = 8 / depth;
    const int mask = (1 << depth) - 1;
    for (int x = 0; x < width; ++x) {
        int shift = 8 - depth * (x % perByte + 1);
        indices[x] = static_cast<uint8_t>(row[x / perByte] >> shift & mask);
    }
}

// Whole packed bytes into PerByte pixels each, through the table of every
// byte value's pixels (a copy of fixed size, so it stays inline).
template <int PerByte>
void expand_bytes(const uint8_t* row, int bytes, const uint32_t* byteTable, uint32_t* out) {
    for (int i = 0; i < bytes; ++i)
        std::memcpy(out + i * PerByte, byteTable + row[i] * PerByte, PerByte * sizeof(uint32_t));
}

bool decode_palette_rows(const PngChunks& c, const PngPlan& plan, const uint8_t* data, uint32_t* pixels,
                         _s_bytearr** alphaRows) {
    const int w = plan.width;
    const int stride = plan.rowBytes + 1;
    const int depth = c.header.depth;
    for (int y = 0; y < plan.height; ++y) {
        int filter = data[static_cast<size_t>(y) * stride];
        if (filter != 0) {
            KAVRO_LOGE("pngimage: palette row %d uses filter %d", y, filter);
            return refuse_quietly("palette row filtered");
        }
    }
    uint32_t pal[256];
    build_palette(c, pal);
    // Pixels for every value of a whole packed byte, so that depths below 8
    // convert a byte at a time.
    const int perByte = 8 / depth;
    const bool checkIndices = c.paletteEntries < (1 << depth);
    uint32_t byteTable[256 * 8];
    bool byteValid[256];
    if (depth < 8) {
        const int mask = (1 << depth) - 1;
        for (int b = 0; b < 256; ++b) {
            bool valid = true;
            for (int k = 0; k < perByte; ++k) {
                int index = b >> (8 - depth * (k + 1)) & mask;
                byteTable[b * perByte + k] = pal[index];
                valid = valid && index < c.paletteEntries;
            }
            byteValid[b] = valid;
        }
    }
    uint8_t indices[8];
    const int whole = w / perByte;
    for (int y = 0; y < plan.height; ++y) {
        const uint8_t* row = data + static_cast<size_t>(y) * stride + 1;
        uint32_t* out = pixels + static_cast<size_t>(y) * w;
        bool bad = false;
        if (depth == 8) {
            if (checkIndices) {
                int top = 0;
                for (int x = 0; x < w; ++x)
                    top = row[x] > top ? row[x] : top;
                bad = top >= c.paletteEntries;
            }
            if (!bad)
                for (int x = 0; x < w; ++x)
                    out[x] = pal[row[x]];
        } else {
            if (checkIndices)
                for (int i = 0; i < whole; ++i)
                    bad = bad || !byteValid[row[i]];
            if (perByte == 2)
                expand_bytes<2>(row, whole, byteTable, out);
            else if (perByte == 4)
                expand_bytes<4>(row, whole, byteTable, out);
            else
                expand_bytes<8>(row, whole, byteTable, out);
            int done = whole * perByte;
            if (done < w) {
                unpack_indices(row + whole, depth, w - done, indices);
                for (int x = 0; x < w - done; ++x) {
                    bad = bad || indices[x] >= c.paletteEntries;
                    out[done + x] = pal[indices[x]];
                }
            }
        }
        if (bad) {
            KAVRO_LOGE("pngimage: row %d selects beyond the %d palette entries", y, c.paletteEntries);
            return refuse_quietly("index beyond the palette");
        }
        if (alphaRows && !(alphaRows[y] = alpha_row_encode_span(out, w)))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- grey-alpha and RGBA rows

template <int Bpp>
bool decode_true_rows(const PngPlan& plan, uint8_t* data, uint32_t* pixels, _s_bytearr** alphaRows) {
    const int w = plan.width;
    const int n = plan.rowBytes;
    const size_t stride = static_cast<size_t>(n) + 1;
    const uint8_t* prev = nullptr;
    for (int y = 0; y < plan.height; ++y) {
        uint8_t* line = data + y * stride;
        int filter = line[0];
        if (filter > 4) {
            KAVRO_LOGE("pngimage: row %d has unknown filter %d", y, filter);
            return refuse_quietly("unknown filter");
        }
        uint8_t* cur = line + 1;
        unfilter_row<Bpp>(filter, cur, prev, n);
        prev = cur;
        uint32_t* out = pixels + static_cast<size_t>(y) * w;
        if (Bpp == 4) {
            std::memcpy(out, cur, static_cast<size_t>(n));
        } else {
            for (int x = 0; x < w; ++x)
                out[x] = cur[2 * x] * 0x010101u | static_cast<uint32_t>(cur[2 * x + 1]) << 24;
        }
        if (!(alphaRows[y] = alpha_row_encode_span(out, w)))
            return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- entry points

uint32_t CRC_32(const unsigned char* data, int length) {
    if (!data || length <= 0)
        return 0;
    return gzip_crc32(0, data, static_cast<size_t>(length));
}

int PaethPredictor(int a, int b, int c) { return paeth(a, b, c); }

_pngimage* pngimage_create2(_bytearr* bytes, Refusal* why) {
    RefusalScope scope(why);
    if (!bytes) {
        fail("no data");
        return nullptr;
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes->data);
    PngChunks chunks;
    PngPlan plan;
    if (!walk_chunks(data, bytes->length, &chunks))
        return nullptr;
    if (!chunks.haveHeader) {
        fail("no IHDR chunk");
        return nullptr;
    }
    const int colourType = chunks.header.colourType;
    if (colourType == 3 && !chunks.palette) {
        fail("palette picture without PLTE");
        return nullptr;
    }
    if (!plan_size(chunks, &plan))
        return nullptr;
    _bytearr* inflated = inflate_image_data(data, chunks, plan);
    if (!inflated)
        return nullptr;

    const int w = plan.width;
    const int h = plan.height;
    auto* pixels = static_cast<uint32_t*>(Memory_Malloc(w * h * 4));
    const bool withAlpha = colourType != 3 || chunks.trns;
    _s_bytearr** alphaRows = withAlpha ? static_cast<_s_bytearr**>(Memory_Calloc(h, sizeof(_s_bytearr*))) : nullptr;
    bool ok = pixels && (alphaRows || !withAlpha);
    if (!ok)
        fail("out of memory");
    uint8_t* rows = reinterpret_cast<uint8_t*>(inflated->data);
    if (ok && colourType == 3)
        ok = decode_palette_rows(chunks, plan, rows, pixels, alphaRows);
    else if (ok && colourType == 4)
        ok = decode_true_rows<2>(plan, rows, pixels, alphaRows);
    else if (ok)
        ok = decode_true_rows<4>(plan, rows, pixels, alphaRows);
    object_free(&inflated->head);
    if (!ok) {
        Memory_Free(pixels);
        alpha_rows_free(alphaRows, h);
        return nullptr;
    }
    _rgbimage* picture = rgbimage_create(reinterpret_cast<int32_t*>(pixels), alphaRows, w, h);
    if (!picture)
        return nullptr;
    _pngimage* result = pngimage_create_holding(picture, colourType);
    if (result)
        result->transparencySeen = colourType == 3 && chunks.trns ? 1 : 0;
    return result;
}
