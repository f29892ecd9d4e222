// PNG fixtures written and read by libpng, and hand-built chunk streams.
#include "tools/pngfixture.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "tools/sampleart.h"

namespace fixtures {

namespace {

// Makes PNG files in two ways and takes them apart again. One way goes through libpng; the other
// assembles chunks by hand, with its own CRCs and row filters, to control what libpng would
// decide. Listing the chunks of a finished file is the base for helpers that drop or replace
// chunks and for reading back row filters. Row sizes come from png_row_bytes throughout, so
// packing, filtering and reading agree. The scene maker draws a picture and hands it to the libpng
// writer. Four-byte numbers are big-endian, as PNG stores them.
void put32(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
}

// Grey (0) and palette (3) share the default: a palette index is a single sample.
int channels_of(int colourType) {
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

void write_to_vector(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Without a flush function libpng would fall back to its own, which takes the I/O pointer for a
// FILE.
void no_flush(png_structp) {}

// pos is the next unread byte and stays at or below the size of data.
struct ReadSource {
    const Bytes* data;
    size_t pos;
};

void read_from_vector(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes or an error. png_error jumps out and does not return, so the
    // copy is not reached on short data.
    if (src->pos + n > src->data->size())
        png_error(png, "read past end");
    std::memcpy(out, src->data->data() + src->pos, n);
    src->pos += n;
}

// Zero maps to itself, so a state must start nonzero to give noise.
uint32_t next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

}  // namespace

// Rounds up to whole bytes, without the filter byte: three palette pixels at depth 4 are 12 bits,
// so 2 bytes. The product is taken in 64 bits so that a wide row does not overflow on the way.
int png_row_bytes(const PngDesc& desc) {
    return static_cast<int>((static_cast<int64_t>(desc.width) * channels_of(desc.colourType) * desc.depth + 7) / 8);
}

Bytes png_write(const PngDesc& desc) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    // Errors raised by the libpng calls below come back here, and the caller sees an empty result.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, write_to_vector, no_flush);
    png_set_IHDR(png, info, desc.width, desc.height, desc.depth, desc.colourType,
                 desc.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!desc.palette.empty()) {
        // Three bytes make a colour; an incomplete last one is dropped, so 7 bytes give two
        // colours.
        std::vector<png_color> pal(desc.palette.size() / 3);
        for (size_t i = 0; i < pal.size(); ++i)
            pal[i] = png_color{desc.palette[3 * i], desc.palette[3 * i + 1], desc.palette[3 * i + 2]};
        png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
    }
    if (!desc.trns.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(desc.trns.data()), static_cast<int>(desc.trns.size()), nullptr);
    // A negative value leaves the choice of filters to libpng.
    if (desc.filters >= 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, desc.filters);
    png_set_compression_level(png, desc.level);
    png_write_info(png, info);
    const int rowBytes = png_row_bytes(desc);
    std::vector<png_bytep> rows(static_cast<size_t>(desc.height));
    Bytes samples = desc.samples;
    // Pads missing samples with zeros and cuts surplus ones, so that the row pointers below stay
    // inside the copy.
    samples.resize(static_cast<size_t>(rowBytes) * desc.height);
    for (int y = 0; y < desc.height; ++y)
        rows[static_cast<size_t>(y)] = samples.data() + static_cast<size_t>(y) * rowBytes;
    // libpng goes over the rows several times for an interlaced picture, which is why they are all
    // held in memory.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool png_read_rgba(const Bytes& data, std::vector<uint32_t>* pixels, int* width, int* height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> buffer;
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    ReadSource src{&data, 0};
    png_set_read_fn(png, &src, read_from_vector);
    png_read_info(png, info);
    // Together these bring every colour type to four bytes per pixel, which the buffer size below
    // counts on: palettes, low depths and tRNS are expanded, 16-bit samples are cut to 8, grey
    // becomes RGB, and an opaque alpha is added where none exists.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Must come after the transformations and before rows are read, so that libpng applies them.
    png_read_update_info(png, info);
    const int w = static_cast<int>(png_get_image_width(png, info));
    const int h = static_cast<int>(png_get_image_height(png, info));
    buffer.resize(static_cast<size_t>(w) * h * 4);
    rows.resize(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[static_cast<size_t>(y)] = buffer.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    // Reads through to IEND, so damage after the picture data also gives false. The outputs are
    // not touched until this has passed.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    pixels->resize(static_cast<size_t>(w) * h);
    // Red ends up in the low byte and alpha in the top one: bytes 1, 2, 3, 4 become 0x04030201.
    for (size_t i = 0; i < pixels->size(); ++i) {
        const uint8_t* p = buffer.data() + 4 * i;
        (*pixels)[i] = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    *width = w;
    *height = h;
    return true;
}

std::vector<PngChunk> png_chunks(const Bytes& png) {
    std::vector<PngChunk> chunks;
    // Skips the 8-byte signature. The 12 bytes counted for each chunk are length, type and CRC,
    // four each; the CRC is not checked.
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        uint32_t length = get32(png.data() + pos);
        // The loop condition keeps this subtraction from going below zero, and comparing this way
        // round avoids adding a huge length to pos. The list ends at the first chunk that is cut
        // short.
        if (length > png.size() - pos - 12)
            break;
        chunks.push_back(PngChunk{pos, length, std::string(reinterpret_cast<const char*>(png.data() + pos + 4), 4)});
        pos += 12 + length;
    }
    return chunks;
}

// type must have at least four characters; the first four are used.
Bytes png_chunk(const std::string& type, const Bytes& data) {
    Bytes out;
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.begin() + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    // crc32 given a null pointer returns its start value, and an empty vector may hand over null,
    // so the call is skipped to keep the CRC of the type.
    if (!data.empty())
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    put32(out, static_cast<uint32_t>(crc));
    return out;
}

Bytes png_signature() { return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

// Values are written without checks, so headers that PNG forbids can be made; the last five keep
// their low byte.
Bytes png_ihdr(uint32_t width, uint32_t height, int depth, int colourType, int compression, int filter,
               int interlace) {
    Bytes d;
    put32(d, width);
    put32(d, height);
    for (int v : {depth, colourType, compression, filter, interlace})
        d.push_back(static_cast<uint8_t>(v));
    return png_chunk("IHDR", d);
}

// png must hold at least the 8 signature bytes. Every chunk of the type goes, and so do bytes
// after the last complete chunk.
Bytes png_without(const Bytes& png, const std::string& type) {
    Bytes out(png.begin(), png.begin() + 8);
    for (const PngChunk& c : png_chunks(png))
        if (c.type != type)
            out.insert(out.end(), png.begin() + static_cast<long>(c.offset),
                       png.begin() + static_cast<long>(c.offset + 12 + c.length));
    return out;
}

// The new chunk takes the place of the first IDAT and the remaining ones are dropped. In a file
// without IDAT, idat is not inserted.
Bytes png_with_idat(const Bytes& png, const Bytes& idat) {
    Bytes out(png.begin(), png.begin() + 8);
    bool placed = false;
    for (const PngChunk& c : png_chunks(png)) {
        if (c.type == "IDAT") {
            if (!placed) {
                Bytes chunk = png_chunk("IDAT", idat);
                out.insert(out.end(), chunk.begin(), chunk.end());
                placed = true;
            }
            continue;
        }
        out.insert(out.end(), png.begin() + static_cast<long>(c.offset),
                   png.begin() + static_cast<long>(c.offset + 12 + c.length));
    }
    return out;
}

Bytes zlib_compress(const Bytes& data, int level) {
    // n goes in as the capacity and comes back as the size used.
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        return {};
    out.resize(n);
    return out;
}

namespace {
// Picks whichever neighbour is nearest to a + b - c, with ties going to a, then b. For a 10, b 20,
// c 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
int paeth_of(int a, int b, int c) {
    int p = a + b - c;
    int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}
}  // namespace

// filters must not be empty; it repeats down the picture, so {0, 4} alternates. Rows are laid out
// without interlacing, and desc.filters and desc.interlace are not consulted.
Bytes png_with_row_filters(const PngDesc& desc, const std::vector<int>& filters) {
    const int rowBytes = png_row_bytes(desc);
    // Distance to the matching byte of the pixel on the left: 6 for 16-bit RGB. Depths below 8
    // would come to 0 and use the previous byte instead.
    const int bpp = std::max(1, channels_of(desc.colourType) * desc.depth / 8);
    Bytes samples = desc.samples;
    samples.resize(static_cast<size_t>(rowBytes) * desc.height);
    Bytes raw;
    for (int y = 0; y < desc.height; ++y) {
        const uint8_t* cur = samples.data() + static_cast<size_t>(y) * rowBytes;
        // Prediction uses the unfiltered bytes of the row above, as a decoder will have them
        // restored by then.
        const uint8_t* prev = y > 0 ? cur - rowBytes : nullptr;
        int f = filters[static_cast<size_t>(y) % filters.size()];
        raw.push_back(static_cast<uint8_t>(f));
        for (int i = 0; i < rowBytes; ++i) {
            // Neighbours outside the picture count as 0, as the PNG filters define.
            int a = i >= bpp ? cur[i - bpp] : 0;
            int b = prev ? prev[i] : 0;
            int c = prev && i >= bpp ? prev[i - bpp] : 0;
            // A number outside 1 to 4 predicts 0 but still goes out as the row's filter byte, so a
            // row with an invalid filter can be made.
            int predictor = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? paeth_of(a, b, c) : 0;
            // The difference wraps modulo 256: sample 5 with predictor 250 is stored as 11.
            raw.push_back(static_cast<uint8_t>(cur[i] - predictor));
        }
    }
    Bytes png = png_signature();
    auto add = [&](const Bytes& c) { png.insert(png.end(), c.begin(), c.end()); };
    add(png_ihdr(static_cast<uint32_t>(desc.width), static_cast<uint32_t>(desc.height), desc.depth, desc.colourType));
    // PNG wants PLTE before tRNS and both before IDAT.
    if (!desc.palette.empty())
        add(png_chunk("PLTE", desc.palette));
    if (!desc.trns.empty())
        add(png_chunk("tRNS", desc.trns));
    add(png_chunk("IDAT", zlib_compress(raw, desc.level)));
    add(png_chunk("IEND", {}));
    return png;
}

Bytes png_row_filters(const Bytes& png) {
    Bytes joined;
    uint32_t width = 0, height = 0;
    int depth = 0, type = 0;
    for (const PngChunk& c : png_chunks(png)) {
        // offset points at the length field, so the data starts 8 bytes on, after length and type.
        const uint8_t* d = png.data() + c.offset + 8;
        if (c.type == "IHDR") {
            width = get32(d);
            height = get32(d + 4);
            depth = d[8];
            type = d[9];
        } else if (c.type == "IDAT") {
            // IDAT boundaries may fall anywhere in the zlib stream, so the pieces are joined
            // before inflating.
            joined.insert(joined.end(), d, d + c.length);
        }
    }
    PngDesc desc;
    desc.width = static_cast<int>(width);
    desc.colourType = type;
    desc.depth = depth;
    // One filter byte precedes each row. The size assumes no interlacing; data that inflates to
    // another size gives an empty result.
    const size_t stride = static_cast<size_t>(png_row_bytes(desc)) + 1;
    Bytes raw(stride * height);
    uLongf n = static_cast<uLongf>(raw.size());
    if (joined.empty() || uncompress(raw.data(), &n, joined.data(), static_cast<uLong>(joined.size())) != Z_OK ||
        n != raw.size())
        return {};
    Bytes filters;
    for (uint32_t y = 0; y < height; ++y)
        filters.push_back(raw[y * stride]);
    return filters;
}

_bytearr* to_bytearr(const Bytes& bytes) {
    _bytearr* a = bytearr_create(static_cast<int>(bytes.size()));
    // A null from bytearr_create is passed on to the caller.
    if (a && !bytes.empty())
        std::memcpy(a->data, bytes.data(), bytes.size());
    return a;
}

Bytes from_bytearr(const _bytearr* array) {
    // Null and an empty array give the same result, so a caller cannot tell them apart.
    if (!array)
        return {};
    const auto* d = reinterpret_cast<const uint8_t*>(array->data);
    return Bytes(d, d + array->length);
}

Bytes sample_palette(int n, uint32_t seed) {
    uint32_t s = seed * 2654435761u + 1;
    Bytes out;
    for (int i = 0; i < n; ++i) {
        // One draw makes one colour; its top byte is left unused.
        uint32_t r = next(s);
        out.push_back(static_cast<uint8_t>(r));
        out.push_back(static_cast<uint8_t>(r >> 8));
        out.push_back(static_cast<uint8_t>(r >> 16));
    }
    return out;
}

// The result is packed as PNG rows without filter bytes, ready for PngDesc::samples.
Bytes sample_samples(int width, int height, int colourType, int depth, uint32_t seed, int paletteSize) {
    PngDesc desc;
    desc.width = width;
    desc.colourType = colourType;
    desc.depth = depth;
    const int rowBytes = png_row_bytes(desc);
    const int channels = channels_of(colourType);
    const int maxSample = (1 << depth) - 1;
    Bytes out(static_cast<size_t>(rowBytes) * height, 0);
    uint32_t s = seed * 2246822519u + 3;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.data() + static_cast<size_t>(y) * rowBytes;
        // Bands of 8 rows: a ramp, flat stripes, then two bands with noise.
        const int band = (y / 8) % 4;
        for (int x = 0; x < width; ++x) {
            uint32_t noise = next(s);
            for (int ch = 0; ch < channels; ++ch) {
                int v;
                bool isAlpha = (colourType == 4 && ch == 1) || (colourType == 6 && ch == 3);
                if (colourType == 3) {
                    // Keeps indices inside both the palette and the depth: 200 colours at depth 4
                    // give a span of 16. paletteSize must be positive.
                    int span = paletteSize < maxSample + 1 ? paletteSize : maxSample + 1;
                    v = band == 1 ? (x / 13) % span : static_cast<int>((x + y + (noise & 3)) % span);
                } else if (isAlpha) {
                    // Along a row, 24 clear pixels, 36 opaque and 36 of random alpha repeat,
                    // shifted by three pixels from row to row.
                    int phase = (x + 3 * y) % 96;
                    v = phase < 24 ? 0 : phase < 60 ? maxSample : static_cast<int>(noise % (maxSample + 1));
                } else if (band == 0) {
                    v = (x * 3 + y + ch * 40) & maxSample;
                } else if (band == 1) {
                    v = ((x / 17 + ch) % 2) ? maxSample / 3 : maxSample;
                } else {
                    // Each channel takes its own four bits of the draw; the mask wraps the sum at
                    // the sample depth.
                    v = static_cast<int>((x + y * 2 + ch * 30 + (noise >> (ch * 4) & 15)) & maxSample);
                }
                // Pack MSB first at the sample depth.
                int64_t bit = (static_cast<int64_t>(x) * channels + ch) * depth;
                if (depth == 16) {
                    row[bit / 8] = static_cast<uint8_t>(v >> 8);
                    row[bit / 8 + 1] = static_cast<uint8_t>(v);
                } else {
                    // The leftmost sample sits in the highest bits: at depth 2, pixel 1 of a
                    // one-channel row starts at bit 2 and is shifted by 4. The OR relies on the
                    // buffer starting as zeros.
                    int shift = 8 - depth - static_cast<int>(bit % 8);
                    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v & maxSample) << shift);
                }
            }
        }
    }
    return out;
}

namespace {

// Skips fully transparent pixels and copies the others whole, without blending. Positions beyond
// the edges are passed on to set as they are; scene_png places objects that way.
void stamp(sampleart::Picture* into, const sampleart::Picture& art, int x, int y) {
    for (int r = 0; r < art.height; ++r)
        for (int c = 0; c < art.width; ++c) {
            const uint32_t v = art.at(c, r);
            if (v >> 24)
                into->set(x + c, y + r, v);
        }
}

}  // namespace

Bytes scene_png(int width, int height, bool palette) {
    sampleart::Picture scene(width, height);
    uint32_t s = 20261228u;
    constexpr int kTileW = 32, kTileH = 16;
    std::vector<sampleart::Picture> tiles;
    // Three variants per landform in a row, so landform 2, variant 1 is tile 7; the lookup below
    // uses the same formula.
    for (int land = 0; land < 4; ++land)
        for (int variant = 0; variant < 3; ++variant)
            tiles.push_back(sampleart::landform_tile(land, 0, variant, kTileW, kTileH));
    // The map fills the left three quarters; the rest holds the characters.
    const int field = width - width / 4;
    for (int y = 0; y < height; y += kTileH)
        for (int x = 0; x < field; x += kTileW) {
            // Landforms in broad patches, as a map lays them out.
            const int land = ((x / 400) + (y / 300)) % 4;
            stamp(&scene, tiles[static_cast<size_t>(land * 3 + static_cast<int>(next(s) % 3))], x, y);
        }
    const sampleart::Picture objects[] = {sampleart::tree(), sampleart::house(), sampleart::fence()};
    // The count follows the area: 800 x 600 gives 24 objects.
    for (int i = 0; i < width * height / 20000; ++i) {
        const sampleart::Picture& o = objects[next(s) % 3];
        // The drawn point is the middle of the object's bottom edge, so it can reach past the left
        // or top edge.
        stamp(&scene, o, static_cast<int>(next(s) % static_cast<uint32_t>(field)) - o.width / 2,
              static_cast<int>(next(s) % static_cast<uint32_t>(height)) - o.height);
    }
    const sampleart::Look looks[] = {{0xFF3050A0u, 0xFF403020u, 0xFF201008u, 0xFFE0B090u, false},
                                     {0xFFA03030u, 0xFF303030u, 0xFFC0A040u, 0xFFD0A080u, true}};
    // Just whole 32 x 48 cells are filled; the two looks alternate like a chessboard.
    for (int y = 0; y + 48 <= height; y += 48)
        for (int x = field; x + 32 <= width; x += 32)
            stamp(&scene, sampleart::character(looks[(x / 32 + y / 48) % 2], (x / 32) % 8, (y / 48) % 2, 32, 48), x,
                  y);
    PngDesc d;
    d.width = width;
    d.height = height;
    d.depth = 8;
    d.colourType = palette ? 3 : 6;
    // Differences between palette indices mean little, so filtering is switched off there; for
    // RGBA libpng picks a filter for each row.
    d.filters = palette ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
    const size_t n = static_cast<size_t>(width) * height;
    if (palette) {
        d.palette.assign(256 * 3, 0);
        // The index is 3 bits red, 3 green, 2 blue, scaled to 0 to 255: 0xE3 is red 255, green 0,
        // blue 255. Entry 0 is kept for transparency.
        for (int i = 1; i < 256; ++i) {
            d.palette[static_cast<size_t>(i) * 3] = static_cast<uint8_t>((i >> 5) * 255 / 7);
            d.palette[static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>((i >> 2 & 7) * 255 / 7);
            d.palette[static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>((i & 3) * 255 / 3);
        }
        // One alpha byte covers entry 0; entries without one are opaque.
        d.trns = {0};
        d.samples.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t v = scene.argb[i];
            // Packs the top bits of each colour to match the palette above: 0xFF3050A0 gives 0x20
            // + 0x08 + 0x02 = 42.
            int index = static_cast<int>((v >> 16 & 0xE0) | (v >> 11 & 0x1C) | (v >> 6 & 3));
            // A visible colour that packs to 0 would turn transparent, so it moves to entry 1, a
            // dark blue. Any nonzero alpha counts as opaque.
            d.samples[i] = static_cast<uint8_t>(v >> 24 ? (index ? index : 1) : 0);
        }
    } else {
        d.samples.resize(n * 4);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t v = scene.argb[i];
            // Turns the ARGB word into PNG's byte order of red, green, blue, alpha.
            d.samples[i * 4] = static_cast<uint8_t>(v >> 16);
            d.samples[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
            d.samples[i * 4 + 2] = static_cast<uint8_t>(v);
            d.samples[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
        }
    }
    return png_write(d);
}

}  // namespace fixtures
