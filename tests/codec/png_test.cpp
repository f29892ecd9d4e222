// The PNG decoder against pictures written by libpng: every accepted colour
// type, depth and filter decodes to libpng's own pixels; refused types,
// depths and interlacing, damaged chunks, truncation and impossible headers
// give null with a log line and release everything they allocated.
// test-labels: valgrind
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "codec/alpharun.h"
#include "codec/pngdecoder.h"
#include "codec/pngimage.h"
#include "tests/support/refusal.h"
#include "tools/pngfixture.h"

using fixtures::Bytes;
using fixtures::PngDesc;

namespace {

// The input array is released as soon as decoding ends, so the picture must not depend on those
// bytes afterwards. The caller owns the result and frees it through its head; why, when given,
// receives the rule that refused the data.
_pngimage* decode(const Bytes& png, Refusal* why = nullptr) {
    _bytearr* a = fixtures::to_bytearr(png);
    _pngimage* p = pngimage_create2(a, why);
    object_free(&a->head);
    return p;
}

// Decodes and expects null, a log line naming the decoder, and no block
// left behind; and, when reason is given, that rule as the one that refused.
void expect_refused(const Bytes& png, const std::string& what, const char* reason = nullptr) {
    Refusal why;
    kavro_test::expect_refused_by([&] { return decode(png, &why); }, "pngimage", what);
    if (reason) {
        // Naming the rule matters because a damaged picture can break several, and a refusal by an
        // earlier check would otherwise hide that the intended one no longer works.
        EXPECT_STREQ(why.why, reason) << what;
    }
}

// Checks the span-form alpha rows against the pixels' own alphas.
void expect_alpha_rows_match(const _rgbimage* pic) {
    for (int y = 0; y < pic->height; ++y) {
        const _s_bytearr* row = pic->alphaRows[y];
        ASSERT_NE(row, nullptr);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(row->data);
        int x = 0;
        // The span form is headers only, so the step is always three bytes, whatever the type.
        for (int pos = 0; pos + 3 <= row->length; pos += 3) {
            int type = b[pos];
            int length = b[pos + 1] << 8 | b[pos + 2];
            int same = 0;
            // 256 cannot equal an 8-bit alpha, so the first pixel of every segment starts its
            // count at 1.
            uint32_t last = 256;
            for (int i = 0; i < length; ++i, ++x) {
                uint32_t a = static_cast<uint32_t>(pic->pixels[y * pic->width + x]) >> 24;
                if (type != ALPHA_RUN_MIXED) {
                    ASSERT_EQ(a, static_cast<uint32_t>(type)) << "row " << y << " x " << x;
                    continue;
                }
                // Inside a mixed segment no clear or opaque stretch reaches 4.
                same = a == last ? same + 1 : 1;
                last = a;
                // Four opaque pixels in a row inside a mixed segment bring same to 4 and fail,
                // because the encoder should have made them a run. Longer stretches of equal
                // partial alpha are allowed.
                ASSERT_FALSE((a == 0 || a == 255) && same >= 4) << "row " << y << " x " << x;
            }
        }
        // The segment lengths have to add up to the width, so no pixel is left out or covered
        // twice.
        ASSERT_EQ(x, pic->width) << "row " << y;
    }
}

// Builds a picture description whose samples depend on the seed alone for a given shape, so
// failures repeat.
PngDesc desc_of(int type, int depth, int w, int h, int filters, uint32_t seed = 1) {
    PngDesc s;
    s.width = w;
    s.height = h;
    s.colourType = type;
    s.depth = depth;
    s.filters = filters;
    // A palette gets 200 entries at depth 8, otherwise as many as the depth can address: 2, 4 or
    // 16. The same count goes to the sample generator so that the indices fit the palette; other
    // colour types pass 256.
    int entries = type == 3 ? (depth == 8 ? 200 : 1 << depth) : 0;
    if (type == 3)
        s.palette = fixtures::sample_palette(entries, seed);
    s.samples = fixtures::sample_samples(w, h, type, depth, seed, entries ? entries : 256);
    return s;
}

// Decodes with both decoders and compares every pixel.
void expect_same_as_libpng(const Bytes& png, const std::string& what, bool expectAlphaRows) {
    std::vector<uint32_t> ref;
    int rw = 0, rh = 0;
    // libpng's result is the reference. If it cannot read the fixture, the comparison stops here
    // and does not blame the decoder.
    ASSERT_TRUE(fixtures::png_read_rgba(png, &ref, &rw, &rh)) << what;
    _pngimage* p = decode(png);
    ASSERT_NE(p, nullptr) << what;
    _rgbimage* pic = p->picture;
    // The sizes are asserted first because the loop below indexes the decoder's pixels by the
    // length of the reference.
    ASSERT_EQ(pic->width, rw) << what;
    ASSERT_EQ(pic->height, rh) << what;
    // Differences are counted and reported once, so a wholly wrong picture gives one failure and
    // not thousands.
    size_t mismatches = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        mismatches += static_cast<uint32_t>(pic->pixels[i]) != ref[i];
    EXPECT_EQ(mismatches, 0u) << what;
    // Alpha rows must exist exactly when the caller expects them: for grey-alpha, RGBA and
    // palettes with tRNS, but not for an opaque palette picture.
    EXPECT_EQ(pic->alphaRows != nullptr, expectAlphaRows) << what;
    if (pic->alphaRows)
        expect_alpha_rows_match(pic);
    // The decoder's working state has to be gone once the picture is finished.
    EXPECT_EQ(p->work, nullptr);
    object_free(&p->head);
}

// Pairs a libpng filter mask with the filter byte it should leave in the file. The adaptive case
// lets libpng choose for each row, so no single byte can be expected.
struct FilterCase {
    const char* name;
    int mask;
    int filterByte;  // the filter every row after the first must carry; -1 any
};

const FilterCase kFilters[] = {
    {"none", PNG_FILTER_NONE, 0}, {"sub", PNG_FILTER_SUB, 1},     {"up", PNG_FILTER_UP, 2},
    {"average", PNG_FILTER_AVG, 3}, {"paeth", PNG_FILTER_PAETH, 4}, {"adaptive", PNG_ALL_FILTERS, -1},
};

TEST(PngDecoder, GreyAlphaAndRgbaDecodeLikeLibpngUnderEveryFilter) {
    // Width 1 has no pixel to the left, which the sub, average and Paeth filters refer to, and
    // width 2 has just one pixel that does. The seed changes with width and type.
    for (int type : {4, 6})
        for (const FilterCase& f : kFilters)
            for (int w : {1, 2, 37}) {
                PngDesc s = desc_of(type, 8, w, 19, f.mask, static_cast<uint32_t>(w + type));
                Bytes png = fixtures::png_write(s);
                std::string what = "type " + std::to_string(type) + " " + f.name + " width " + std::to_string(w);
                // The filter bytes are read back from the file because a fixture quietly written
                // with another filter would pass without testing the intended one. The first row
                // and widths 1 and 2 are exempt.
                Bytes filters = fixtures::png_row_filters(png);
                ASSERT_EQ(filters.size(), 19u) << what;
                if (f.filterByte >= 0 && w > 2) {
                    for (size_t y = 1; y < filters.size(); ++y)
                        ASSERT_EQ(filters[y], f.filterByte) << what << " row " << y;
                }
                expect_same_as_libpng(png, what, true);
            }
}

TEST(PngDecoder, RowsMixingEveryFilterDecodeLikeLibpng) {
    // Each row with its own filter, in an order where every filter follows
    // every other one, and the first row (whose row above is zeros) under
    // each filter in turn.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4}, {1, 3, 0, 4, 2}, {2, 4, 1, 0, 3}, {3, 0, 2, 4, 1}, {4, 4, 3, 3, 1, 1, 2, 2, 0, 0}};
    for (int type : {4, 6})
        for (size_t o = 0; o < orders.size(); ++o) {
            // The description's own filter mask is 0 here, as the order list passed to
            // png_with_row_filters decides each row's filter.
            PngDesc s = desc_of(type, 8, 23, 17, 0, static_cast<uint32_t>(o + 3));
            Bytes png = fixtures::png_with_row_filters(s, orders[o]);
            std::string what = "type " + std::to_string(type) + " order " + std::to_string(o);
            // Row 1 is checked as a sample that the requested order reached the file.
            ASSERT_EQ(fixtures::png_row_filters(png)[1], orders[o][1]) << what;
            expect_same_as_libpng(png, what, true);
        }
    // A larger picture with libpng's own choice of filters covers more rows and pixel values than
    // the small hand-ordered ones.
    PngDesc big = desc_of(6, 8, 160, 120, PNG_ALL_FILTERS, 9);
    expect_same_as_libpng(fixtures::png_write(big), "adaptive RGBA", true);
}

TEST(PngDecoder, PaletteDepthsDecodeLikeLibpngWithAndWithoutTransparency) {
    // The widths surround byte boundaries. At depth 1, 7 pixels leave one padding bit, 8 fill a
    // byte and 9 need a second; 33 pixels take five bytes with a single bit used in the last.
    for (int depth : {1, 2, 4, 8})
        for (int w : {1, 3, 7, 8, 9, 33})
            for (bool trns : {false, true}) {
                PngDesc s = desc_of(3, depth, w, 5, PNG_FILTER_NONE, static_cast<uint32_t>(depth * 100 + w));
                if (trns) {
                    // Three entries become clear, half transparent and opaque. At depth 1 the list
                    // is cut to its first value, within the two entries of that palette.
                    s.trns = {0, 128, 255};
                    s.trns.resize(depth == 1 ? 1 : 3);
                }
                Bytes png = fixtures::png_write(s);
                std::string what = "depth " + std::to_string(depth) + " width " + std::to_string(w) +
                                   (trns ? " tRNS" : "");
                // Without tRNS every pixel is opaque and no alpha rows may be made, so the flag is
                // simply trns.
                expect_same_as_libpng(png, what, trns);
                _pngimage* p = decode(png);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p->colourType, 3);
                EXPECT_EQ(p->transparencySeen, trns ? 1 : 0);
                object_free(&p->head);
            }
}

// A hand-made palette picture of one row of packed bytes.
Bytes one_row_palette_png(int width, int depth, const Bytes& packed, const Bytes& palette, const Bytes& trns = {},
                          int filter = 0) {
    // Each PNG row starts with its filter byte, and the packed pixels follow. Nothing is checked
    // here, so a test can pass indices that the palette lacks.
    Bytes raw = {static_cast<uint8_t>(filter)};
    raw.insert(raw.end(), packed.begin(), packed.end());
    Bytes png = fixtures::png_signature();
    // The order of chunks matters: IHDR first, then PLTE, then the optional tRNS, which must come
    // after the palette and before the image data.
    for (const Bytes& c : {fixtures::png_ihdr(static_cast<uint32_t>(width), 1, depth, 3),
                           fixtures::png_chunk("PLTE", palette)}) {
        png.insert(png.end(), c.begin(), c.end());
    }
    // An empty list means no tRNS chunk at all, not one of length zero.
    if (!trns.empty()) {
        Bytes c = fixtures::png_chunk("tRNS", trns);
        png.insert(png.end(), c.begin(), c.end());
    }
    for (const Bytes& c : {fixtures::png_chunk("IDAT", fixtures::zlib_compress(raw)), fixtures::png_chunk("IEND", {})})
        png.insert(png.end(), c.begin(), c.end());
    return png;
}

// Palette entry i as red = i, green = 2i, blue = 3i.
Bytes ramp_palette(int n) {
    Bytes pal;
    for (int i = 0; i < n; ++i) {
        pal.push_back(static_cast<uint8_t>(i));
        pal.push_back(static_cast<uint8_t>(2 * i));
        pal.push_back(static_cast<uint8_t>(3 * i));
    }
    return pal;
}

// Works only with ramp_palette, where red equals the index. Red is the low byte of a pixel, so
// masking with 0xFF gives the index back.
std::vector<int> indices_of(const _rgbimage* pic) {
    std::vector<int> out;
    for (int i = 0; i < pic->width * pic->height; ++i)
        out.push_back(static_cast<int>(static_cast<uint32_t>(pic->pixels[i]) & 0xFF));
    return out;
}

// 0xA5 is 10100101 in binary and gives eight 1-bit indices from left to right. 0xE4 is 11 10 01
// 00, so 3, 2, 1, 0 at depth 2, and 0x3C splits into 3 and 12 at depth 4.
TEST(PngDecoder, PackedIndicesUnpackMostSignificantFirst) {
    struct Case {
        int depth, width;
        uint8_t byte;
        std::vector<int> indices;
    } cases[] = {
        {1, 8, 0xA5, {1, 0, 1, 0, 0, 1, 0, 1}},
        {2, 4, 0xE4, {3, 2, 1, 0}},
        {4, 2, 0x3C, {3, 12}},
        {1, 3, 0xA0, {1, 0, 1}},  // padding bits past the width are not pixels
    };
    for (const Case& c : cases) {
        // The palette has all 1 << depth entries, so no value in the byte can be refused as out of
        // range.
        _pngimage* p = decode(one_row_palette_png(c.width, c.depth, {c.byte}, ramp_palette(1 << c.depth)));
        ASSERT_NE(p, nullptr) << c.depth;
        EXPECT_EQ(indices_of(p->picture), c.indices) << "depth " << c.depth;
        // Without tRNS, palette colours are fully opaque.
        EXPECT_EQ(static_cast<uint32_t>(p->picture->pixels[0]) >> 24, 255u);
        object_free(&p->head);
    }
}

TEST(PngDecoder, TransparencyFillsThePaletteFromItsStart) {
    // One tRNS byte covers entry 0 only, and the three entries after it keep alpha 255.
    _pngimage* p = decode(one_row_palette_png(4, 8, {0, 1, 2, 3}, ramp_palette(4), {0x80}));
    ASSERT_NE(p, nullptr);
    const uint32_t* px = reinterpret_cast<const uint32_t*>(p->picture->pixels);
    EXPECT_EQ(px[0], 0x80000000u);
    // Entry 1 is red 1, green 2, blue 3, which reads 0xFF030201 with alpha on top and red in the
    // low byte.
    EXPECT_EQ(px[1], 0xFF030201u);
    EXPECT_EQ(px[2] >> 24, 255u);
    EXPECT_EQ(px[3] >> 24, 255u);
    EXPECT_EQ(p->transparencySeen, 1);
    ASSERT_NE(p->picture->alphaRows, nullptr);
    object_free(&p->head);

    // Longer than the palette: the extra bytes are ignored.
    p = decode(one_row_palette_png(2, 8, {0, 1}, ramp_palette(2), {10, 20, 30, 40}));
    ASSERT_NE(p, nullptr);
    // The second of the four tRNS bytes belongs to entry 1. The values 30 and 40 have no entry to
    // go to.
    EXPECT_EQ(static_cast<uint32_t>(p->picture->pixels[1]) >> 24, 20u);
    object_free(&p->head);
}

TEST(PngDecoder, PaddingBitsMaySelectEntriesThePaletteLacks) {
    // 3 one-bit pixels of index 0 with the five padding bits set, and a
    // one-entry palette: only real pixels are checked.
    _pngimage* p = decode(one_row_palette_png(3, 1, {0x1F}, ramp_palette(1)));
    // 0x1F is 000 11111: three pixels of index 0, then padding that would select entry 1 if it
    // were read as pixels.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(indices_of(p->picture), (std::vector<int>{0, 0, 0}));
    object_free(&p->head);
}

TEST(PngDecoder, IgnoresChunksItDoesNotNeed) {
    PngDesc s = desc_of(3, 8, 6, 4, PNG_FILTER_NONE);
    Bytes png = fixtures::png_write(s);
    std::vector<fixtures::PngChunk> chunks = fixtures::png_chunks(png);
    // An unknown chunk and a second PLTE after the first, a tRNS before any
    // PLTE: none of them changes the picture.
    Bytes edited(png.begin(), png.begin() + 8);
    for (const fixtures::PngChunk& c : chunks) {
        // A chunk takes 12 bytes besides its data: four each for length, type and CRC.
        Bytes chunk(png.begin() + static_cast<long>(c.offset), png.begin() + static_cast<long>(c.offset + 12 + c.length));
        if (c.type == "PLTE") {
            // Applied by mistake, these zeros would make the first three palette entries clear,
            // and the comparison with the unedited picture would show it.
            Bytes early = fixtures::png_chunk("tRNS", {0, 0, 0});
            edited.insert(edited.end(), early.begin(), early.end());
        }
        edited.insert(edited.end(), chunk.begin(), chunk.end());
        if (c.type == "PLTE") {
            // The second palette differs from the first, so replacing the colours would change the
            // pixels as well.
            for (const Bytes& extra :
                 {fixtures::png_chunk("PLTE", ramp_palette(200)), fixtures::png_chunk("tEXt", {'a', 0, 'b'})})
                edited.insert(edited.end(), extra.begin(), extra.end());
        }
    }
    _pngimage* original = decode(png);
    _pngimage* extra = decode(edited);
    ASSERT_NE(original, nullptr);
    ASSERT_NE(extra, nullptr);
    // 24 is the whole 6 x 4 picture.
    EXPECT_EQ(std::vector<int32_t>(extra->picture->pixels, extra->picture->pixels + 24),
              std::vector<int32_t>(original->picture->pixels, original->picture->pixels + 24));
    EXPECT_EQ(extra->transparencySeen, 0);
    object_free(&original->head);
    object_free(&extra->head);

    // tRNS in an RGBA picture is ignored as well.
    PngDesc rgba = desc_of(6, 8, 5, 3, PNG_FILTER_NONE);
    Bytes plain = fixtures::png_write(rgba);
    std::vector<fixtures::PngChunk> rc = fixtures::png_chunks(plain);
    // rc[1] is the chunk after IHDR, so the tRNS is inserted directly behind the header and before
    // any image data.
    Bytes withTrns(plain.begin(), plain.begin() + static_cast<long>(rc[1].offset));
    Bytes t = fixtures::png_chunk("tRNS", {0, 1, 0, 1, 0, 1});
    withTrns.insert(withTrns.end(), t.begin(), t.end());
    withTrns.insert(withTrns.end(), plain.begin() + static_cast<long>(rc[1].offset), plain.end());
    _pngimage* p = decode(withTrns);
    ASSERT_NE(p, nullptr);
    // In an RGBA picture the alpha comes from the pixels, and the chunk must not even set the
    // flag.
    EXPECT_EQ(p->transparencySeen, 0);
    object_free(&p->head);
}

TEST(PngDecoder, ImageDataSplitAcrossManyChunksJoins) {
    PngDesc s = desc_of(6, 8, 12, 9, PNG_ALL_FILTERS);
    Bytes png = fixtures::png_write(s);
    Bytes idat;
    // Joins the data of all IDAT chunks in file order, skipping the eight bytes of length and type
    // and leaving out the CRC.
    for (const fixtures::PngChunk& c : fixtures::png_chunks(png))
        if (c.type == "IDAT")
            idat.insert(idat.end(), png.begin() + static_cast<long>(c.offset + 8),
                        png.begin() + static_cast<long>(c.offset + 8 + c.length));
    // With pieces of one byte, even the two-byte zlib header is spread over two chunks, so the
    // decoder has to join the data before it judges or inflates it.
    for (size_t piece : {1u, 2u, 3u, 5u}) {
        // IEND is removed along with IDAT and added again last, because the new IDAT chunks are
        // appended at the end.
        Bytes split = fixtures::png_without(png, "IEND");
        split = fixtures::png_without(split, "IDAT");
        for (size_t i = 0; i < idat.size(); i += piece) {
            // The minimum keeps the last piece inside the data when the length is not a multiple
            // of piece.
            Bytes part(idat.begin() + static_cast<long>(i), idat.begin() + static_cast<long>(std::min(idat.size(), i + piece)));
            Bytes c = fixtures::png_chunk("IDAT", part);
            split.insert(split.end(), c.begin(), c.end());
        }
        Bytes end = fixtures::png_chunk("IEND", {});
        split.insert(split.end(), end.begin(), end.end());
        expect_same_as_libpng(split, "IDAT pieces of " + std::to_string(piece), true);
    }
}

TEST(PngDecoder, RefusesTypesDepthsAndInterlacingItDoesNotSupport) {
    struct Case {
        const char* name;
        int type, depth;
        bool interlace;
    } cases[] = {
        {"grey 8", 0, 8, false},       {"grey 1", 0, 1, false},        {"RGB 8", 2, 8, false},
        {"RGB 16", 2, 16, false},      {"RGBA 16", 6, 16, false},      {"grey-alpha 16", 4, 16, false},
        {"palette interlaced", 3, 8, true}, {"RGBA interlaced", 6, 8, true}, {"grey-alpha interlaced", 4, 8, true},
    };
    for (const Case& c : cases) {
        PngDesc s = desc_of(c.type, c.depth, 9, 9, PNG_ALL_FILTERS);
        s.interlace = c.interlace;
        Bytes png = fixtures::png_write(s);
        ASSERT_FALSE(png.empty()) << c.name;
        std::vector<uint32_t> ref;
        int w, h;
        // libpng must be able to read each fixture, so that the refusal comes from the decoder's
        // own limits and not from a broken file.
        ASSERT_TRUE(fixtures::png_read_rgba(png, &ref, &w, &h)) << c.name << ": fixture not readable";
        expect_refused(png, c.name);
    }
}

TEST(PngDecoder, RefusesImpossibleHeaders) {
    // 64 zero bytes compress to very little, and every case shares this IDAT. Headers that pass
    // their own checks therefore fail on the amount of data.
    Bytes idat = fixtures::png_chunk("IDAT", fixtures::zlib_compress(Bytes(64, 0)));
    Bytes iend = fixtures::png_chunk("IEND", {});
    struct Case {
        const char* name;
        // A complete chunk with its length and CRC, so the refusal concerns the header's contents
        // and not a damaged chunk.
        Bytes ihdr;
        const char* reason;
    } cases[] = {
        {"width 40000", fixtures::png_ihdr(40000, 1, 8, 6), "size not representable"},
        {"height 40000", fixtures::png_ihdr(1, 40000, 8, 6), "size not representable"},
        {"0 x 0", fixtures::png_ihdr(0, 0, 8, 6), "size not representable"},
        {"width 0", fixtures::png_ihdr(0, 4, 8, 6), "size not representable"},
        {"huge both", fixtures::png_ihdr(0xFFFFFFFFu, 0xFFFFFFFFu, 8, 6), "size not representable"},
        // The side cap itself passes the header (and fails on the data), one
        // past it does not.
        {"width 32767", fixtures::png_ihdr(32767, 1, 8, 6), "image data too small for the picture size"},
        {"width 32768", fixtures::png_ihdr(32768, 1, 8, 6), "size not representable"},
        {"height 32767", fixtures::png_ihdr(1, 32767, 8, 6), "image data too small for the picture size"},
        {"height 32768", fixtures::png_ihdr(1, 32768, 8, 6), "size not representable"},
        {"compression 1", fixtures::png_ihdr(4, 4, 8, 6, 1), "compression, filter or interlace method not supported"},
        {"filter method 1", fixtures::png_ihdr(4, 4, 8, 6, 0, 1), "compression, filter or interlace method not supported"},
        {"interlace 2", fixtures::png_ihdr(4, 4, 8, 6, 0, 0, 2), "compression, filter or interlace method not supported"},
        {"palette depth 3", fixtures::png_ihdr(4, 4, 3, 3), "colour type and depth not supported"},
        {"colour type 7", fixtures::png_ihdr(4, 4, 8, 7), "colour type and depth not supported"},
        {"IHDR too short", fixtures::png_chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8}), "IHDR too short"},
        {"IHDR of 12 bytes", fixtures::png_chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 6, 0, 0}), "IHDR too short"},
        // Representable, but 100 rows of 401 bytes cannot come out of a few
        // bytes of DEFLATE data: refused before anything is allocated.
        {"100 x 100 over a tiny IDAT", fixtures::png_ihdr(100, 100, 8, 6), "image data too small for the picture size"},
    };
    // Among the sizes that pass the header, 32767 x 1 needs 1 + 4 * 32767 = 131069 bytes after
    // inflating. DEFLATE expands by little more than a thousand to one, so the tiny IDAT cannot
    // supply that, and the refusal needs no inflating.
    for (const Case& c : cases) {
        Bytes png = fixtures::png_signature();
        for (const Bytes* part : {&c.ihdr, static_cast<const Bytes*>(&idat), static_cast<const Bytes*>(&iend)})
            png.insert(png.end(), part->begin(), part->end());
        expect_refused(png, c.name, c.reason);
    }
    // The same image data and end chunk with no header before them.
    Bytes noHeader = fixtures::png_signature();
    noHeader.insert(noHeader.end(), idat.begin(), idat.end());
    noHeader.insert(noHeader.end(), iend.begin(), iend.end());
    expect_refused(noHeader, "no IHDR", "no IHDR chunk");
}

TEST(PngDecoder, RefusesDamagedPictures) {
    PngDesc pal = desc_of(3, 8, 8, 8, PNG_FILTER_NONE);
    Bytes palettePng = fixtures::png_write(pal);
    PngDesc rgba = desc_of(6, 8, 8, 8, PNG_ALL_FILTERS);
    Bytes rgbaPng = fixtures::png_write(rgba);

    expect_refused(fixtures::png_without(palettePng, "PLTE"), "palette picture without PLTE",
                   "palette picture without PLTE");
    expect_refused(fixtures::png_without(rgbaPng, "IDAT"), "no image data", "no image data");
    // Three bytes cannot hold a complete zlib stream, so they are refused for their length alone.
    expect_refused(fixtures::png_with_idat(rgbaPng, {0x78, 0x9C, 0x03}), "3-byte IDAT", "image data too short");
    expect_refused(fixtures::png_without(rgbaPng, "IEND"), "no IEND", "data ends before IEND");
    // Dropping the first byte shifts the whole file, so the signature fails before any chunk is
    // looked at.
    expect_refused(Bytes(rgbaPng.begin() + 1, rgbaPng.end()), "no signature", "no PNG signature");
    expect_refused({}, "empty", "no PNG signature");

    // Image data of the wrong size: one row short, one row long.
    for (int rows : {7, 9}) {
        // A row is 8 * 4 + 1 = 33 bytes and the picture needs 264. Seven rows give 231 and nine
        // give 297, and both must be refused: surplus data is as wrong as missing data.
        Bytes raw(static_cast<size_t>(rows) * (8 * 4 + 1), 0);
        expect_refused(fixtures::png_with_idat(rgbaPng, fixtures::zlib_compress(raw)),
                       "image data of " + std::to_string(rows) + " rows",
                       "image data does not inflate to the picture size");
    }
    // A filter number no encoder writes.
    Bytes raw(8 * (8 * 4 + 1), 0);
    // Offset 3 * 33 = 99 is the filter byte of row 3. PNG defines filters 0 to 4 only.
    raw[3 * 33] = 5;
    expect_refused(fixtures::png_with_idat(rgbaPng, fixtures::zlib_compress(raw)), "filter 5",
                   "unknown filter");
    // A palette picture whose rows are filtered.
    PngDesc subbed = pal;
    // Filter 1 is valid PNG, but the decoder accepts only filter 0 in palette rows.
    subbed.filters = PNG_FILTER_SUB;
    expect_refused(fixtures::png_write(subbed), "palette picture with filter 1", "palette row filtered");
    // Indices past the palette: 4 entries, index 5 in one pixel.
    expect_refused(one_row_palette_png(3, 8, {0, 5, 1}, ramp_palette(4)), "8-bit index beyond the palette",
                   "index beyond the palette");
    // Nine 2-bit pixels fill three bytes. 0xC0 starts with 11, so pixel 4 has index 3 while the
    // palette ends at 2.
    expect_refused(one_row_palette_png(9, 2, {0x00, 0xC0, 0x00}, ramp_palette(3)), "2-bit index beyond the palette",
                   "index beyond the palette");
    // The pixels are 0, 1 and 4, the last one from the high half of 0x40. The low half is padding,
    // so the check has to cover a partly used last byte without reading too far.
    expect_refused(one_row_palette_png(3, 4, {0x01, 0x40}, ramp_palette(4)), "4-bit index beyond in the last byte",
                   "index beyond the palette");
}

TEST(PngDecoder, ChecksTheCrcOfEveryChunk) {
    PngDesc s = desc_of(6, 8, 3, 2, PNG_ALL_FILTERS);
    s.trns.clear();
    Bytes png = fixtures::png_write(s);
    // Any bit of any chunk (length, type, data or CRC) changed: null.
    for (size_t i = 8; i < png.size(); ++i) {
        Bytes bad = png;
        // Flips one bit in the byte. A CRC detects every single-bit change in the type, the data
        // or the CRC itself, and a changed length moves the place where the CRC is read.
        bad[i] ^= 0x10;
        testing::internal::CaptureStderr();
        _pngimage* p = decode(bad);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(p, nullptr) << "byte " << i;
        if (p)
            object_free(&p->head);
    }
    expect_refused([&] {
        Bytes bad = png;
        // Eight bytes of length and type plus 2 reach the third byte of the width. Without the CRC
        // check the width would read 0x0103 = 259 and not 3.
        bad[fixtures::png_chunks(png)[0].offset + 10] ^= 1;  // inside IHDR's data
        return bad;
    }(), "IHDR data changed");
}

TEST(PngDecoder, TruncationAtEveryOffsetIsRefused) {
    PngDesc s = desc_of(3, 4, 11, 6, PNG_FILTER_NONE);
    s.trns = {0, 90};
    Bytes png = fixtures::png_write(s);
    // Live blocks are counted before the first cut and again after the last, so a leak at any
    // length shows up.
    MemoryStats before = Memory_Stats();
    // The lengths run from an empty input to one byte short of the whole file, where only part of
    // the CRC of IEND is missing.
    for (size_t n = 0; n < png.size(); ++n) {
        testing::internal::CaptureStderr();
        _pngimage* p = decode(Bytes(png.begin(), png.begin() + static_cast<long>(n)));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(p, nullptr) << "cut at " << n;
        EXPECT_NE(log.find("pngimage"), std::string::npos) << "cut at " << n;
    }
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    // The uncut file must decode, which shows that the refusals above come from the cuts.
    _pngimage* whole = decode(png);
    EXPECT_NE(whole, nullptr);
    object_free(&whole->head);
}

TEST(PngDecoder, HelperFunctions) {
    const unsigned char check[] = "123456789";
    // 0xCBF43926 is the well-known check value of this CRC for the digits 1 to 9. An empty input
    // gives 0.
    EXPECT_EQ(CRC_32(check, 9), 0xCBF43926u);
    EXPECT_EQ(CRC_32(check, 0), 0u);
    // For 8, 12, 6 the estimate is 14, nearest to b, so 12. For 6, 9, 8 it is 7, equally far from
    // a and c, and a wins. For 12, 6, 10 it is 8, equally far from b and c, and b wins.
    struct Case {
        int a, b, c, expect;
    } cases[] = {
        // a, b, c, predictor: p = a + b - c; nearest of a, b, c; ties a, then b.
        {20, 10, 10, 20}, {10, 20, 10, 20}, {5, 9, 7, 7},   {10, 10, 10, 10}, {0, 20, 10, 10},
        {20, 0, 10, 10},  {12, 6, 10, 6},   {100, 0, 50, 50}, {0, 255, 255, 0}, {8, 12, 6, 12},
        {12, 8, 6, 12},   {9, 7, 6, 9},     {6, 9, 8, 6},    {255, 255, 0, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaethPredictor(c.a, c.b, c.c), c.expect) << c.a << " " << c.b << " " << c.c;
}

}  // namespace

namespace {

// Palette and RGBA pictures take different paths through the decoder, so both are run with every
// allocation failing in turn.
TEST(PngDecoder, EveryAllocationFailureGivesNullWithoutLeaks) {
    for (int type : {3, 6}) {
        PngDesc s = desc_of(type, 8, 9, 5, type == 3 ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
        if (type == 3)
            s.trns = {0, 7};
        // The input is allocated before the failures are armed and is reused by every attempt.
        _bytearr* bytes = fixtures::to_bytearr(fixtures::png_write(s));
        bool decoded = false;
        // n rises until a decode succeeds, which means that n has passed the last allocation it
        // makes. The limit of 400 only stops the loop if that never happens, and the check of
        // decoded then fails.
        for (int n = 1; n < 400 && !decoded; ++n) {
            MemoryStats before = Memory_Stats();
            testing::internal::CaptureStderr();
            // Armed directly before the decode and switched off with 0 directly after it, so that
            // no other allocation in the test can fail.
            Memory_FailAfter(n);
            _pngimage* p = pngimage_create2(bytes);
            Memory_FailAfter(0);
            testing::internal::GetCapturedStderr();
            if (p) {
                decoded = true;
                object_free(&p->head);
            }
            // Checked after a successful picture has been freed too, so the count must be
            // unchanged whether the decode failed or not.
            EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks) << "type " << type << " failing allocation " << n;
        }
        EXPECT_TRUE(decoded) << type;
        object_free(&bytes->head);
    }
}

}  // namespace
