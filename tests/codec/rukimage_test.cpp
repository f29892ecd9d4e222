// Palette images written by our own writer: every variant (1- and 2-byte
// indices, true colour, the E form, JPEG with alpha at each depth, compressed
// textures, merge images), the documented edge cases, colour operations, a
// random round trip, and damaged files that must give null.
// test-labels: valgrind
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/jpg.h"
#include "codec/pngimage.h"
#include "codec/rukimage.h"
#include "lib/pixel.h"
#include "lib/string.h"
#include "tests/support/refusal.h"
#include "tools/jpegfixture.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"

using fixtures::Bytes;
using fixtures::RukFrameDesc;
using fixtures::RukPlainDesc;
using kavro_test::stderr_of;

namespace {

// Image descriptions are turned into file bytes by the fixture writers, read back with
// rukimage_create3 and compared with pixels computed straight from the description. Frames are
// numbered across palettes, with all frames under palette 0 first, then all under palette 1. A
// conversion is not a pure read: it uses up a pending colour operation and may set the frame's
// one-colour flag, so the order of calls on one image matters. Damaged, truncated and
// allocation-starved reads must give null and leave no block behind, and most damaged cases also
// name the exact rule that refused.
_rukimage* read(const Bytes& file, Refusal* why = nullptr) {
    _bytearr* a = fixtures::to_bytearr(file);
    _rukimage* r = rukimage_create3(a, why);
    object_free(&a->head);
    return r;
}

// Reads and expects null, a log line, and no block left behind; and, when
// reason is given, that rule as the one that refused.
void expect_refused(const Bytes& file, const std::string& what, const char* reason = nullptr) {
    // The reason is collected through the captured variable while the helper runs the read, and
    // compared afterwards. Without a reason any rule may refuse, which suits random bytes where it
    // does not matter which one does.
    Refusal why;
    kavro_test::expect_refused_by([&] { return read(file, &why); }, "", what);
    if (reason) {
        EXPECT_STREQ(why.why, reason) << what;
    }
}

// 0xAARRGGBB to the pixel word of memory order (red in the low byte).
uint32_t pixel_of(uint32_t argb) { return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16; }

// The pixels are copied out and the picture freed, so callers own nothing. A null picture is a
// non-fatal failure and gives an empty vector. Each call is a real conversion of the image, with
// its effects on the pending colour operation and the one-colour flag.
std::vector<uint32_t> frame_pixels(_rukimage* image, int k, int transform = 0) {
    _rgbimage* pic = rukimage_create_rgbimage(image, k, transform);
    EXPECT_NE(pic, nullptr) << "frame " << k;
    if (!pic)
        return {};
    std::vector<uint32_t> out(reinterpret_cast<uint32_t*>(pic->pixels),
                              reinterpret_cast<uint32_t*>(pic->pixels) + pic->width * pic->height);
    object_free(&pic->head);
    return out;
}

// Two-byte indices are stored high byte first, so 258 becomes 01 02. Nothing checks that the
// number of indices equals w * h or that a value fits in one byte; the caller must see to both.
RukFrameDesc indexed_frame(int w, int h, const std::vector<int>& indices, int bytesPerIndex) {
    RukFrameDesc f;
    f.width = w;
    f.height = h;
    for (int v : indices) {
        if (bytesPerIndex == 2)
            f.data.push_back(static_cast<uint8_t>(v >> 8));
        f.data.push_back(static_cast<uint8_t>(v));
    }
    return f;
}

// The arithmetic wraps modulo 2^32, which is defined for unsigned values. The step is four times
// an odd number, so no two entries of a palette used here are equal, and equal colours therefore
// mean equal indices.
std::vector<uint32_t> palette_of(int n, uint32_t seed) {
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back(seed * 0x9E3779B1u + static_cast<uint32_t>(i) * 0x01020304u);
    return p;
}

TEST(RukImage, PalettesTimesFramesInEveryIndexForm) {
    // The two-byte forms have more than 256 entries, so their last index needs both bytes: 299 is
    // 01 2B.
    struct Form {
        char form, variant;
        int bytesPerIndex;
        int entries;
    } forms[] = {{'U', 'K', 1, 200}, {'U', 'E', 1, 16}, {'J', 'K', 2, 300}, {'J', 'E', 2, 260}};
    for (const Form& f : forms) {
        RukPlainDesc desc;
        desc.form = f.form;
        desc.variant = f.variant;
        desc.palettes = {palette_of(f.entries, 1), palette_of(f.entries, 2)};
        // The frames hold 6, 4 and 1 pixels, so taking the wrong frame changes the length as well
        // as the colours. The second frame starts with the last palette entry, the highest index
        // that is allowed.
        std::vector<std::vector<int>> indices = {{0, 1, 2, 3, 4, 5}, {f.entries - 1, 7, 0, 9}, {11}};
        desc.frames = {indexed_frame(3, 2, indices[0], f.bytesPerIndex), indexed_frame(2, 2, indices[1], f.bytesPerIndex),
                       indexed_frame(1, 1, indices[2], f.bytesPerIndex)};
        _rukimage* r = read(fixtures::ruk_write_plain(desc));
        ASSERT_NE(r, nullptr) << f.form << f.variant;
        EXPECT_EQ(r->eFlag, f.variant == 'E' ? 1 : 0);
        EXPECT_EQ(r->bytesPerIndex, f.bytesPerIndex);
        EXPECT_EQ(rukimage_get_frame_length(r), 6);
        EXPECT_EQ(rukimage_get_palette_count(r), 2);
        EXPECT_EQ(rukimage_get_frame_count(r), 3);
        // Frame number k splits into palette k / 3 and frame k % 3: k = 4 is frame 1 drawn with
        // palette 1.
        for (int k = 0; k < 6; ++k) {
            const auto& pal = desc.palettes[static_cast<size_t>(k / 3)];
            std::vector<uint32_t> expect;
            for (int i : indices[static_cast<size_t>(k % 3)])
                expect.push_back(pixel_of(pal[static_cast<size_t>(i)]));
            EXPECT_EQ(frame_pixels(r, k), expect) << f.form << f.variant << " frame " << k;
        }
        // Two palettes times three frames gives numbers 0 to 5, so 6 is the first one past the
        // end.
        EXPECT_EQ(rukimage_create_rgbimage(r, 6, 0), nullptr);
        EXPECT_EQ(rukimage_create_rgbimage(r, -1, 0), nullptr);
        object_free(&r->head);
    }
}

TEST(RukImage, DocumentedColourAndIndexCases) {
    // A palette colour 0xFF102030 and a true-colour pixel stored 30 20 10 FF
    // become the same pixel bytes 10 20 30 FF.
    RukPlainDesc pal;
    pal.palettes = {{0xFF102030u}};
    pal.frames = {indexed_frame(1, 1, {0}, 1)};
    _rukimage* r = read(fixtures::ruk_write_plain(pal));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(frame_pixels(r, 0), std::vector<uint32_t>{0xFF302010u});
    object_free(&r->head);

    RukPlainDesc tc;
    tc.form = 'T';
    RukFrameDesc f;
    f.width = 1;
    f.height = 1;
    f.data = {0x30, 0x20, 0x10, 0xFF};
    tc.frames = {f};
    r = read(fixtures::ruk_write_plain(tc));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->trueColour, 1);
    // A true-colour file has no palettes to multiply by, so its length is the plain number of
    // frames.
    EXPECT_EQ(rukimage_get_frame_length(r), 1);
    EXPECT_EQ(frame_pixels(r, 0), std::vector<uint32_t>{0xFF302010u});
    object_free(&r->head);

    // Two-byte indices 0x01 0x02 select entry 258.
    RukPlainDesc two;
    two.form = 'J';
    two.palettes = {palette_of(300, 3)};
    // Reading just the low byte would pick entry 2, and swapping the bytes would give 513, past
    // the 300 entries, so either mistake shows.
    two.frames = {indexed_frame(1, 1, {258}, 2)};
    r = read(fixtures::ruk_write_plain(two));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(frame_pixels(r, 0), std::vector<uint32_t>{pixel_of(two.palettes[0][258])});
    object_free(&r->head);
}

TEST(RukImage, FrameCountEscapeAndFrameWords) {
    RukPlainDesc desc;
    desc.palettes = {palette_of(4, 1)};
    for (int i = 0; i < 300; ++i)
        desc.frames.push_back(indexed_frame(1, 1, {i % 4}, 1));
    Bytes file = fixtures::ruk_write_plain(desc);
    // 300 frames do not fit in one byte, so the count byte holds 255 and the real count follows.
    // Asserting this first makes sure that the long form is what gets read.
    ASSERT_EQ(file[3 + 1 + 8 + 16], 255);  // the count escape
    _rukimage* r = read(file);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rukimage_get_frame_count(r), 300);
    object_free(&r->head);

    RukPlainDesc words;
    words.palettes = {palette_of(4, 1)};
    // The sizes all differ, so a frame number mapped to the wrong frame gives a wrong width or
    // height.
    const int sizes[5][2] = {{1, 2}, {3, 1}, {4, 5}, {2, 2}, {1, 1}};
    for (int i = 0; i < 5; ++i) {
        RukFrameDesc fr = indexed_frame(sizes[i][0], sizes[i][1], std::vector<int>(static_cast<size_t>(sizes[i][0] * sizes[i][1]), 1), 1);
        fr.b = 0x0D;  // 3 bits kept
        fr.c = 0xAB;
        // The extra value is present on frame 3 alone. The frames without it must read as 0, and
        // the frame after it must still be found at the right place.
        fr.hasExtra = i == 3;
        fr.extra = 0x01020304;
        words.frames.push_back(fr);
    }
    words.escapeCount = true;  // a small count written in the long form
    r = read(fixtures::ruk_write_plain(words));
    ASSERT_NE(r, nullptr);
    // With five frames per palette, number 7 is palette 1, frame 7 - 5 = 2, whose size is 4 x 5.
    EXPECT_EQ(rukimage_get_width(r, 7), 4);  // frame 2
    EXPECT_EQ(rukimage_get_height(r, 7), 5);
    EXPECT_EQ(rukimage_get_width(r, -1), 0);
    // A frame word packs three bits of b, then c, then ten bits each of width and height. 0x0D
    // keeps its low bits as 5, and with c = 0xAB and size 1 x 2 the word is 0x5AB00402.
    EXPECT_EQ(static_cast<uint32_t>(r->frameWords->data[0]), 5u << 28 | 0xABu << 20 | 1u << 10 | 2u);
    EXPECT_EQ(r->extraValues->data[3], 0x01020304);
    EXPECT_EQ(r->extraValues->data[2], 0);
    object_free(&r->head);
    // The size getters answer 0 for a null image or a bad frame number, so callers may ask without
    // checking first.
    EXPECT_EQ(rukimage_get_width(nullptr, 0), 0);
    EXPECT_EQ(rukimage_get_frame_length(nullptr), 0);
}

TEST(RukImage, SingleColourFlags) {
    RukPlainDesc tc;
    tc.form = 'T';
    RukFrameDesc flat;
    flat.width = 2;
    flat.height = 2;
    for (int i = 0; i < 4; ++i)
        flat.data.insert(flat.data.end(), {1, 2, 3, 4});
    RukFrameDesc varied = flat;
    // Byte 5 is the second byte of the second pixel, so one colour component of one pixel is
    // enough to clear the flag.
    varied.data[5] = 9;
    tc.frames = {flat, varied};
    _rukimage* r = read(fixtures::ruk_write_plain(tc));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->singleColour->data[0], 1);  // at reading
    EXPECT_EQ(r->singleColour->data[1], 0);
    object_free(&r->head);

    RukPlainDesc pal;
    pal.palettes = {palette_of(3, 4)};
    pal.frames = {indexed_frame(2, 2, {1, 1, 1, 1}, 1), indexed_frame(2, 1, {1, 2}, 1)};
    r = read(fixtures::ruk_write_plain(pal));
    ASSERT_NE(r, nullptr);
    // In a palette image the flag is worked out during conversion, not while reading. A 0 can thus
    // mean that the frame has several colours or that it has not been converted yet.
    EXPECT_EQ(r->singleColour->data[0], 0);
    // These calls are made for their effect on the flags; the pixels they return are dropped.
    frame_pixels(r, 0);
    frame_pixels(r, 1);
    EXPECT_EQ(r->singleColour->data[0], 1);  // after its first conversion
    EXPECT_EQ(r->singleColour->data[1], 0);
    object_free(&r->head);
}

// A converted frame is marked one-coloured only when every pixel matches: a
// difference in either pixel of a stored pair, in the odd last pixel or in
// the first, with one- and two-byte indices.
TEST(RukImage, ConversionMarksOnlyTrulySingleColourFrames) {
    struct Case {
        char form;
        int width;
        std::vector<int> indices;
        int single;
    };
    // Each row puts the difference in another place: in 2, 2, 1 the first pair matches and the odd
    // last pixel differs, in 2, 2, 1, 2 it is the second pair, and in 0, 2, 2, 2 the first pixel
    // alone differs. A single pixel counts as one-coloured.
    const Case cases[] = {
        {'U', 3, {2, 2, 2}, 1}, {'U', 3, {2, 2, 1}, 0}, {'U', 2, {2, 1}, 0}, {'U', 4, {2, 2, 1, 2}, 0},
        {'U', 1, {3}, 1},       {'U', 4, {0, 2, 2, 2}, 0}, {'J', 3, {1, 1, 1}, 1}, {'J', 3, {1, 1, 2}, 0},
        {'J', 3, {2, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.form << " " << ::testing::PrintToString(c.indices));
        RukPlainDesc desc;
        desc.form = c.form;
        desc.palettes = {palette_of(4, 5)};
        desc.frames = {indexed_frame(c.width, 1, c.indices, c.form == 'J' ? 2 : 1)};
        _rukimage* r = read(fixtures::ruk_write_plain(desc));
        ASSERT_NE(r, nullptr);
        std::vector<uint32_t> pixels = frame_pixels(r, 0);
        ASSERT_EQ(pixels.size(), c.indices.size());
        // Palette entries are all different, so two pixels must match exactly when their indices
        // do. This checks the pixels apart from the flag.
        for (size_t i = 1; i < pixels.size(); ++i)
            EXPECT_EQ(pixels[i] == pixels[0], c.indices[i] == c.indices[0]) << i;
        EXPECT_EQ(r->singleColour->data[0], c.single);
        object_free(&r->head);
    }
}

// Decoding into the caller's rows gives make2's pixels and flags in every
// index form, at widths with and without an odd last pixel, and writes
// nothing between the rows or past them; what make2 refuses it refuses too.
TEST(RukImage, DecodeIntoRowsEqualsTheAllocatingDecode) {
    struct Case {
        char form;
        int width, height;
    };
    // Odd widths leave a last pixel outside the pairs, and the 1 x 1 frame has nothing but that
    // pixel. The 32 x 16 frame gives long runs.
    const Case cases[] = {{'U', 1, 1}, {'U', 3, 2}, {'U', 32, 16}, {'U', 5, 3}, {'J', 3, 3},
                          {'J', 4, 1},  {'T', 3, 2}, {'T', 1, 4}};
    // This value fills the target before decoding, so a write outside the frame's rectangle is
    // seen when the rows are compared.
    const uint32_t kUntouched = 0xDEADBEEFu;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.form << " " << c.width << " x " << c.height);
        RukPlainDesc desc;
        desc.form = c.form;
        const int n = c.width * c.height;
        if (c.form == 'T') {
            for (int k = 0; k < 2; ++k) {
                RukFrameDesc f;
                f.width = c.width;
                f.height = c.height;
                for (int i = 0; i < n * 4; ++i)
                    f.data.push_back(static_cast<uint8_t>(k == 0 ? 7 : i * 13 + 1));
                desc.frames.push_back(f);
            }
        } else {
            // With 300 entries every one-byte value is a valid index, so the varied frame can use
            // the full byte range. The flat two-byte frame uses 290, which needs both of its
            // bytes.
            desc.palettes = {palette_of(300, 2), palette_of(300, 3)};
            std::vector<int> flat(static_cast<size_t>(n), c.form == 'J' ? 290 : 4), varied;
            for (int i = 0; i < n; ++i)
                varied.push_back(c.form == 'J' ? (i * 37) % 300 : (i * 7) % 256);
            const int bytes = c.form == 'J' ? 2 : 1;
            desc.frames = {indexed_frame(c.width, c.height, flat, bytes),
                           indexed_frame(c.width, c.height, varied, bytes)};
        }
        const Bytes file = fixtures::ruk_write_plain(desc);
        // Two images are read from the same bytes because decoding changes the one-colour flags: a
        // goes through make2 and b through make_into, so neither can profit from flags the other
        // has set.
        _rukimage* a = read(file);
        _rukimage* b = read(file);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(rukimage_get_width(b, 0), c.width);
        // Three spare columns after each row and one spare row below catch writes past the width
        // or the height. For a 5 x 3 frame the buffer is 8 x 4 and 15 of its 32 words may change.
        const int stride = c.width + 3;
        for (int palette = 0; palette < a->paletteCount; ++palette) {
            for (int frame = 0; frame < a->frameCount; ++frame) {
                SCOPED_TRACE(testing::Message() << "palette " << palette << " frame " << frame);
                int32_t* made = rukimage_make2(a, palette, frame, nullptr);
                ASSERT_NE(made, nullptr);
                std::vector<uint32_t> rows(static_cast<size_t>(stride) * (c.height + 1), kUntouched);
                ASSERT_EQ(rukimage_make_into(b, palette, frame, reinterpret_cast<int32_t*>(rows.data()), stride), 1);
                for (int y = 0; y <= c.height; ++y) {
                    for (int x = 0; x < stride; ++x) {
                        const uint32_t got = rows[static_cast<size_t>(y) * stride + x];
                        if (y < c.height && x < c.width)
                            EXPECT_EQ(got, static_cast<uint32_t>(made[y * c.width + x])) << x << ", " << y;
                        else
                            EXPECT_EQ(got, kUntouched) << x << ", " << y;
                    }
                }
                Memory_Free(made);
                EXPECT_EQ(b->singleColour->data[frame], a->singleColour->data[frame]);
            }
        }
        EXPECT_EQ(a->singleColour->data[0], 1);
        // The second frame varies from pixel to pixel, but with one pixel there is nothing to
        // differ from, so its flag is 1 as well.
        EXPECT_EQ(a->singleColour->data[1], n > 1 ? 0 : 1);

        std::vector<int32_t> spare(static_cast<size_t>(n) + 1, 5);
        // The first three rows break rules that both decoders share. The stride and the output
        // pointer belong to make_into alone, so make2 must still give pixels for the last two.
        const struct {
            const char* name;
            int palette, frame, stride;
            int32_t* out;
            bool make2Refuses;
        } refused[] = {
            {"frame past the count", 0, a->frameCount, c.width, spare.data(), true},
            {"negative frame", 0, -1, c.width, spare.data(), true},
            {"palette past the count", a->paletteCount, 0, c.width, spare.data(), true},
            {"stride below the width", 0, 0, c.width - 1, spare.data(), false},
            {"no rows", 0, 0, c.width, nullptr, false},
        };
        for (const auto& r : refused) {
            EXPECT_EQ(rukimage_make_into(b, r.palette, r.frame, r.out, r.stride), 0) << r.name;
            int32_t* made = rukimage_make2(b, r.palette, r.frame, nullptr);
            EXPECT_EQ(made == nullptr, r.make2Refuses) << r.name;
            Memory_Free(made);
        }
        // A refusal has to come before the first write: the buffer still holds its fives after all
        // the refused calls.
        EXPECT_EQ(spare, std::vector<int32_t>(spare.size(), 5));
        EXPECT_EQ(rukimage_make_into(nullptr, 0, 0, spare.data(), c.width), 0);
        object_free(&a->head);
        object_free(&b->head);
    }
}

// A pending colour operation recolours the next decode into rows as it does
// the next conversion, and only that one.
TEST(RukImage, DecodeIntoRowsTakesThePendingColourOperation) {
    const uint32_t red = 0xFFFF0000u;
    RukPlainDesc desc;
    desc.palettes = {{red}};
    desc.frames = {indexed_frame(1, 1, {0}, 1)};
    _rukimage* r = read(fixtures::ruk_write_plain(desc));
    ASSERT_NE(r, nullptr);
    int32_t pixel = 0;
    // The mask is ORed into the pixel word: red is 0xFF0000FF there, and adding 0xFF00 gives
    // 0xFF00FFFF. The second decode returns plain red, so the first one used the operation up and
    // left the stored palette alone.
    rukimage_mask(r, 0x0000FF00);
    ASSERT_EQ(rukimage_make_into(r, 0, 0, &pixel, 1), 1);
    EXPECT_EQ(static_cast<uint32_t>(pixel), pixel_of(red) | 0xFF00);
    ASSERT_EQ(rukimage_make_into(r, 0, 0, &pixel, 1), 1);
    EXPECT_EQ(static_cast<uint32_t>(pixel), pixel_of(red));
    object_free(&r->head);
}

// Every one-byte index is checked against the smallest palette wherever it
// lies in a frame, inside the blocks read together or in the bytes after
// them; a palette of more than 255 entries takes every byte.
TEST(RukImage, AnIndexPastThePaletteIsFoundAnywhereInTheFrame) {
    const int kPixels = 37;  // two blocks of sixteen and five more
    struct Case {
        int entries;
        int position;
        int index;
        bool refused;
    };
    // With five entries, index 4 is the last valid one and 5 the first refused. Positions 15, 16,
    // 31, 32 and 36 are the ends and starts of the blocks and the very last byte. The indices 200
    // and 255 have their top bit set, which a comparison of signed bytes would take for negative
    // numbers.
    const Case cases[] = {
        {5, 0, 5, true},      {5, 15, 5, true},     {5, 16, 200, true},   {5, 31, 6, true},
        {5, 32, 5, true},     {5, 36, 255, true},   {5, 20, 4, false},    {5, 36, 4, false},
        {255, 17, 255, true}, {255, 33, 254, false}, {256, 3, 255, false}, {300, 36, 255, false},
        {1, 10, 1, true},     {1, 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, index " << c.index << " at " << c.position);
        RukPlainDesc desc;
        desc.palettes = {palette_of(c.entries, 6)};
        std::vector<int> indices(kPixels, 0);
        indices[static_cast<size_t>(c.position)] = c.index;
        desc.frames = {indexed_frame(kPixels, 1, indices, 1)};
        const Bytes file = fixtures::ruk_write_plain(desc);
        // The bad index is found while the file is read, so no image exists for a later conversion
        // to index past its palette.
        if (c.refused) {
            expect_refused(file, "index past the palette", "index beyond the palette");
            continue;
        }
        _rukimage* r = read(file);
        ASSERT_NE(r, nullptr);
        // The stored palette is compared without pixel_of, because the reader has already put its
        // colours into pixel order. A conversion then copies entries as they are.
        const auto* palette = static_cast<_s_intarr*>(r->palettes->data[0]);
        EXPECT_EQ(frame_pixels(r, 0)[static_cast<size_t>(c.position)], static_cast<uint32_t>(palette->data[c.index]));
        object_free(&r->head);
    }
}

TEST(RukImage, PendingColourOperationRecoloursOneConversion) {
    // Red and blue are equal in this grey, so its word is the same in file order and in pixel
    // order. That is why it can be handed straight to gray and to the colour change below.
    const uint32_t red = 0xFFFF0000u, grey = 0x80404040u;
    RukPlainDesc desc;
    desc.palettes = {{red, grey}};
    desc.frames = {indexed_frame(2, 1, {0, 1}, 1)};
    _rukimage* r = read(fixtures::ruk_write_plain(desc));
    ASSERT_NE(r, nullptr);
    const std::vector<uint32_t> plain = {pixel_of(red), pixel_of(grey)};
    struct Case {
        const char* name;
        // A lambda without captures converts to a plain function pointer, so the arguments of each
        // operation must be written inside its lambda.
        void (*set)(_rukimage*);
        std::vector<uint32_t> expect;
    } cases[] = {
        {"mask", [](_rukimage* i) { rukimage_mask(i, 0x0000FF00); }, {pixel_of(red) | 0xFF00, pixel_of(grey) | 0xFF00}},
        {"lighter", [](_rukimage* i) { rukimage_lighter(i, 2); },
         {static_cast<uint32_t>(lighter(static_cast<int>(pixel_of(red)), 2)), static_cast<uint32_t>(lighter(static_cast<int>(pixel_of(grey)), 2))}},
        {"darker", [](_rukimage* i) { rukimage_darker(i, 5); },
         {static_cast<uint32_t>(darker(static_cast<int>(pixel_of(red)), 5)), static_cast<uint32_t>(darker(static_cast<int>(pixel_of(grey)), 5))}},
        // Grey weighs red as red: pure red becomes 76, 76, 76.
        {"gray", [](_rukimage* i) { rukimage_gray(i); },
         {0xFF4C4C4Cu, pixel_of(static_cast<uint32_t>(gray(static_cast<int>(grey))))}},
        {"change colour", [](_rukimage* i) { rukimage_change_color(i, static_cast<int>(0x80404040u), 0x11223344); },
         {pixel_of(red), 0x11223344u}},
    };
    for (const Case& c : cases) {
        // The operations are set one after another on the same image. That works because the first
        // conversion consumes the operation and the second is back to the stored colours, so
        // nothing carries over into the next case.
        c.set(r);
        EXPECT_EQ(frame_pixels(r, 0), c.expect) << c.name;
        EXPECT_EQ(frame_pixels(r, 0), plain) << c.name << ": the next conversion is as stored";
    }
    object_free(&r->head);
}

TEST(RukImage, TransformedFramesCarryAlphaRows) {
    RukPlainDesc desc;
    // One clear, one opaque and one half-transparent colour, so the frame has alpha worth keeping
    // in rows of its own.
    desc.palettes = {{0x00000000u, 0xFF00FF00u, 0x80FFFFFFu}};
    desc.frames = {indexed_frame(3, 2, {0, 1, 2, 1, 1, 0}, 1)};
    _rukimage* r = read(fixtures::ruk_write_plain(desc));
    ASSERT_NE(r, nullptr);
    _rgbimage* flat = rukimage_create_rgbimage(r, 0, 0);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->alphaRows, nullptr);
    // An unturned frame comes without alpha rows, while transform 5 swaps 3 x 2 to 2 x 3 and adds
    // them.
    _rgbimage* turned = rukimage_create_rgbimage(r, 0, 5);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->width, 2);
    EXPECT_EQ(turned->height, 3);
    ASSERT_NE(turned->alphaRows, nullptr);
    int w = 3, h = 2;
    // The unturned frame serves as the reference, turned by transit2 directly. For transform 5 the
    // result is a buffer of its own, so it is freed apart from flat's pixels.
    int32_t* expect = transit2(flat->pixels, 5, &w, &h);
    EXPECT_EQ(std::vector<int32_t>(turned->pixels, turned->pixels + 6), std::vector<int32_t>(expect, expect + 6));
    Memory_Free(expect);
    object_free(&flat->head);
    object_free(&turned->head);
    int32_t* data = rukimage_get_image_data(r, 0, nullptr);
    EXPECT_NE(data, nullptr);
    Memory_Free(data);
    // The start value is a junk address, so make2 has to write the row pointer itself before the
    // loop below can read through it.
    _s_bytearr** rows = reinterpret_cast<_s_bytearr**>(1);
    data = rukimage_make2(r, 0, 0, &rows);
    ASSERT_NE(rows, nullptr);
    Memory_Free(data);
    // The caller owns both the rows and the array that holds them. The rows go first, since their
    // addresses are read from the array.
    for (int y = 0; y < 2; ++y)
        s_bytearr_free(rows[y]);
    Memory_Free(rows);
    object_free(&r->head);
}

// A JPEG-with-alpha file over a W x H RGB JPEG with the given alpha bytes.
struct JpegFile {
    Bytes file;
    std::vector<uint32_t> decoded;  // the JPEG's pixels as the engine decodes them
};

// The expected colours come from the engine's own decoding of the same JPEG, so JPEG loss cancels
// out and a difference points at the alpha plane or the cutting. The alpha argument has one byte
// per pixel; packing reduces it to the wanted depth and sets the row stride.
JpegFile jpeg_file(int W, int H, int depth, const Bytes& alpha, const std::vector<fixtures::RukRect>& rects) {
    JpegFile out;
    Bytes jpeg = fixtures::jpeg_encode(W, H, 3, fixtures::sample_jpeg_samples(W, H, 3, 7));
    int w, h;
    _bytearr* a = fixtures::to_bytearr(jpeg);
    _intarr* px = jpgToRgb(a, &w, &h);
    object_free(&a->head);
    out.decoded.assign(reinterpret_cast<uint32_t*>(px->data), reinterpret_cast<uint32_t*>(px->data) + w * h);
    object_free(&px->head);
    fixtures::RukJpegDesc desc;
    desc.depth = depth;
    desc.rects = rects;
    desc.width = W;
    desc.height = H;
    desc.alpha = fixtures::ruk_pack_alpha(alpha, W, H, depth, &desc.stride);
    desc.rows = H;
    desc.jpeg = jpeg;
    out.file = fixtures::ruk_write_jpeg(desc);
    return out;
}

TEST(RukImage, JpegWithAlphaAtEveryDepth) {
    const int W = 20, H = 12;
    Bytes alpha(W * H);
    // 37 is odd, so i * 37 modulo 256 does not repeat within the 240 pixels, and an alpha taken
    // from a wrong position is likely to show at the higher depths.
    for (int i = 0; i < W * H; ++i)
        alpha[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37);
    // The whole picture, a piece from its inside and the last pixel in the corner at (19, 11). The
    // inner pieces start in the middle of packed bytes at the lower depths.
    const std::vector<fixtures::RukRect> rects = {{0, 0, 20, 12}, {3, 2, 5, 4}, {19, 11, 1, 1}};
    for (int depth : {8, 4, 2, 1}) {
        JpegFile jf = jpeg_file(W, H, depth, alpha, rects);
        _rukimage* r = read(jf.file);
        ASSERT_NE(r, nullptr) << "depth " << depth;
        EXPECT_EQ(rukimage_get_frame_length(r), 3);
        for (int k = 0; k < 3; ++k) {
            const fixtures::RukRect& rc = rects[static_cast<size_t>(k)];
            EXPECT_EQ(rukimage_get_width(r, k), rc.w);
            std::vector<uint32_t> expect;
            for (int y = rc.y; y < rc.y + rc.h; ++y)
                for (int x = rc.x; x < rc.x + rc.w; ++x) {
                    // Packing keeps the top bits, and expanding scales them so that the largest
                    // value becomes 255: by 17 for four bits, 85 for two and 255 for one. An alpha
                    // of 180 keeps 11 at depth 4 and becomes 187; at depth 2 it keeps 2 and
                    // becomes 170.
                    int top = alpha[static_cast<size_t>(y * W + x)] >> (8 - depth);
                    uint32_t a = depth == 8 ? top : depth == 4 ? top * 17 : depth == 2 ? top * 85 : top * 255;
                    expect.push_back((jf.decoded[static_cast<size_t>(y * W + x)] & 0xFFFFFFu) | a << 24);
                }
            EXPECT_EQ(frame_pixels(r, k), expect) << "depth " << depth << " frame " << k;
        }
        object_free(&r->head);
    }
}

TEST(RukImage, PackedAlphaValuesExpandAsDocumented) {
    // The first pixel lies in the highest bits. 0xA5 splits into 10 and 5, giving 170 and 85; 0xE4
    // is 11 10 01 00 in binary, giving 3, 2, 1 and 0 times 85.
    struct Case {
        int depth;
        uint8_t byte;
        std::vector<uint32_t> alphas;
    } cases[] = {
        {4, 0xA5, {170, 85}},
        {2, 0xE4, {255, 170, 85, 0}},
        {1, 0x80, {255, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The width is the number of pixels that one byte holds at this depth, so a single byte
        // with a stride of 1 is the full alpha plane.
        const int W = static_cast<int>(c.alphas.size());
        Bytes jpeg = fixtures::jpeg_encode(W, 1, 3, fixtures::sample_jpeg_samples(W, 1, 3));
        fixtures::RukJpegDesc desc;
        desc.depth = c.depth;
        desc.rects = {{0, 0, W, 1}};
        desc.width = W;
        desc.height = 1;
        desc.alpha = {c.byte};
        desc.stride = 1;
        desc.rows = 1;
        desc.jpeg = jpeg;
        _rukimage* r = read(fixtures::ruk_write_jpeg(desc));
        ASSERT_NE(r, nullptr) << c.depth;
        std::vector<uint32_t> got;
        for (uint32_t px : frame_pixels(r, 0))
            got.push_back(px >> 24);
        EXPECT_EQ(got, c.alphas) << "depth " << c.depth;
        object_free(&r->head);
    }
}

TEST(RukImage, CompressedTextures) {
    for (const std::string format : {"etc1", "etc2", "pvrtc4", "pvrtc42", "astc"}) {
        fixtures::RukTextureDesc desc;
        desc.format = format;
        // A width of 1030 does not fit the ten bits of the frame word, so the getter returns 1030
        // - 1024 = 6, while areaW keeps the full value. Code that needs the real area must read
        // the area arrays.
        desc.rects = {{0, 0, 64, 32}, {64, 0, 1030, 16}};
        desc.width = 128;
        desc.height = 64;
        desc.data = fixtures::sample_random(300, 9);
        _rukimage* r = read(fixtures::ruk_write_texture(desc));
        ASSERT_NE(r, nullptr) << format;
        EXPECT_EQ(r->compressed, 1);
        EXPECT_TRUE(string_equals_with_char(r->formatName, format.c_str()));
        EXPECT_EQ(r->textureWidth, 128);
        EXPECT_EQ(r->textureHeight, 64);
        // The texture bytes are kept in their compressed texture format. Just the outer packing of
        // the file is undone, so they equal what the writer was given.
        EXPECT_EQ(fixtures::from_bytearr(r->textureData), desc.data) << format;
        EXPECT_EQ(rukimage_get_frame_count(r), 2);
        EXPECT_EQ(r->areaX->data[1], 64);
        EXPECT_EQ(r->areaW->data[1], 1030);
        EXPECT_EQ(rukimage_get_width(r, 1), 1030 & 0x3FF);
        EXPECT_EQ(rukimage_get_height(r, 0), 32);
        EXPECT_EQ(rukimage_create_rgbimage(r, 0, 0), nullptr) << "no pixels to convert";
        object_free(&r->head);
    }
}

// Palette PNGs whose PLTE chunk (the bytes after the header) is shared.
std::vector<Bytes> merge_pngs() {
    // Both pictures use the same 16 palette colours, which makes their PLTE chunks identical
    // bytes. Widths of 24 and 32 and different sample seeds keep the pictures themselves apart.
    std::vector<Bytes> pngs;
    for (int i = 0; i < 2; ++i) {
        fixtures::PngDesc s;
        s.width = 24 + 8 * i;
        s.height = 10;
        s.colourType = 3;
        s.depth = 4;
        s.filters = 0x08;
        s.palette = fixtures::sample_palette(16, 3);
        s.samples = fixtures::sample_samples(s.width, s.height, 3, 4, static_cast<uint32_t>(i + 1), 16);
        pngs.push_back(fixtures::png_write(s));
    }
    return pngs;
}

TEST(RukImage, MergeImagesRebuildTheirPictures) {
    fixtures::RukMergeDesc desc;
    desc.pngs = merge_pngs();
    // A PNG chunk has 12 bytes of length, type and checksum around its data, and 16 colours of 3
    // bytes make 48, so 60 bytes are shared.
    desc.sharedLength = 12 + 48;  // the PLTE chunk
    // Each record gives the picture, then x, y, width and height inside it.
    desc.records = {{0, 2, 3, 8, 5}, {1, 16, 0, 10, 10}};
    Bytes file = fixtures::ruk_write_merge(desc);
    _rukimage* r = read(file);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rukimage_is_merge_image(r), 1);
    int count = 0;
    int32_t* words = rukimage_get_merge_frame_info(r, &count);
    // Every record becomes two words, x with y and width with height, so two records give four.
    // The picture number sits above x in the first word: picture 1 adds 0x4000 to the upper half,
    // and with x = 16 that is 0x4010.
    ASSERT_EQ(count, 4);
    EXPECT_EQ(words[0], 2 << 16 | 3);
    EXPECT_EQ(words[1], 8 << 16 | 5);
    EXPECT_EQ(static_cast<uint32_t>(words[2]), 0x4010u << 16 | 0u);  // picture 1, x 16
    EXPECT_EQ(words[3], 10 << 16 | 10);
    // For a merge image the frame count is the number of words, not of records: two records report
    // 4.
    EXPECT_EQ(rukimage_get_frame_count(r), 4);
    _objectarr* pictures = rukimage_get_merge_image(r);
    ASSERT_NE(pictures, nullptr);
    ASSERT_EQ(pictures->length, 2);
    for (int i = 0; i < 2; ++i) {
        auto* pic = reinterpret_cast<_pngimage*>(pictures->data[i]);
        ASSERT_NE(pic, nullptr);
        std::vector<uint32_t> ref;
        int w, h;
        // The fixture's own PNG reader decodes the untouched originals, so this shows that the
        // shared bytes were put back at the right place in both pictures.
        ASSERT_TRUE(fixtures::png_read_rgba(desc.pngs[static_cast<size_t>(i)], &ref, &w, &h));
        EXPECT_EQ(pic->picture->width, w);
        EXPECT_EQ(std::vector<uint32_t>(reinterpret_cast<uint32_t*>(pic->picture->pixels),
                                        reinterpret_cast<uint32_t*>(pic->picture->pixels) + w * h),
                  ref);
    }
    object_free(&pictures->head);
    // A merge image holds whole pictures and no frame data of its own, so converting a frame gives
    // null.
    EXPECT_EQ(rukimage_create_rgbimage(r, 0, 0), nullptr);
    object_free(&r->head);
}

TEST(RukImage, RandomImagesRoundTrip) {
    // The fixed seed makes each run build the same images. Adding or removing a draw changes all
    // the images after it.
    std::mt19937 rng(2024);
    for (int round = 0; round < 25; ++round) {
        RukPlainDesc desc;
        const bool two = rng() % 2;
        desc.form = two ? 'J' : 'U';
        const int palettes = 1 + static_cast<int>(rng() % 3);
        // One-byte images stay within 256 entries, while two-byte ones go up to 600 and so often
        // need the high byte. Palettes may be up to four entries longer than this number, and
        // indices are drawn below it, so each index is valid in all palettes of the image.
        const int entries = 1 + static_cast<int>(rng() % (two ? 600 : 256));
        for (int p = 0; p < palettes; ++p)
            desc.palettes.push_back(palette_of(entries + static_cast<int>(rng() % 5), rng()));
        const int frames = 1 + static_cast<int>(rng() % 6);
        std::vector<std::vector<int>> indices;
        for (int f = 0; f < frames; ++f) {
            // A width or height of 0 can be drawn. Such a frame must still read and convert to a
            // picture with no pixels, and the frames after it must keep their places.
            int w = static_cast<int>(rng() % 17), h = static_cast<int>(rng() % 9);
            std::vector<int> idx;
            for (int i = 0; i < w * h; ++i)
                idx.push_back(static_cast<int>(rng() % static_cast<uint32_t>(entries)));
            indices.push_back(idx);
            desc.frames.push_back(indexed_frame(w, h, idx, two ? 2 : 1));
        }
        _rukimage* r = read(fixtures::ruk_write_plain(desc));
        ASSERT_NE(r, nullptr) << "round " << round;
        ASSERT_EQ(rukimage_get_frame_length(r), palettes * frames);
        for (int k = 0; k < palettes * frames; ++k) {
            std::vector<uint32_t> expect;
            for (int i : indices[static_cast<size_t>(k % frames)])
                expect.push_back(pixel_of(desc.palettes[static_cast<size_t>(k / frames)][static_cast<size_t>(i)]));
            EXPECT_EQ(frame_pixels(r, k), expect) << "round " << round << " frame " << k;
            EXPECT_EQ(rukimage_get_width(r, k), desc.frames[static_cast<size_t>(k % frames)].width);
        }
        object_free(&r->head);
    }
}

// One well-formed file of every variant.
std::vector<std::pair<std::string, Bytes>> every_variant() {
    std::vector<std::pair<std::string, Bytes>> files;
    // The images are kept tiny because the truncation test reads each file once for every byte it
    // holds, and the allocation test reads it again and again.
    RukPlainDesc one;
    one.palettes = {palette_of(5, 1), palette_of(6, 2)};
    one.frames = {indexed_frame(2, 2, {0, 1, 2, 3}, 1), indexed_frame(1, 3, {4, 4, 0}, 1)};
    // The optional extra value is switched on for one frame so that cuts inside it are tried too.
    one.frames[1].hasExtra = true;
    files.push_back({"1-byte indices", fixtures::ruk_write_plain(one)});
    // The copy keeps the palettes of 5 and 6 colours, so index 4 is the highest that both accept.
    RukPlainDesc two = one;
    two.form = 'J';
    two.variant = 'E';
    two.frames = {indexed_frame(2, 1, {1, 4}, 2)};
    files.push_back({"2-byte indices", fixtures::ruk_write_plain(two)});
    RukPlainDesc tc;
    tc.form = 'T';
    RukFrameDesc f;
    f.width = 2;
    f.height = 1;
    f.data = {1, 2, 3, 4, 5, 6, 7, 8};
    tc.frames = {f};
    files.push_back({"true colour", fixtures::ruk_write_plain(tc)});
    Bytes alpha(8 * 4, 200);
    files.push_back({"JPEG with alpha", jpeg_file(8, 4, 4, alpha, {{1, 1, 3, 2}}).file});
    fixtures::RukTextureDesc tex;
    tex.rects = {{0, 0, 4, 4}};
    tex.width = tex.height = 4;
    tex.data = Bytes(8, 0x55);
    files.push_back({"compressed texture", fixtures::ruk_write_texture(tex)});
    fixtures::RukMergeDesc merge;
    merge.pngs = merge_pngs();
    merge.sharedLength = 60;
    // The one record uses the second picture, so that picture has to be rebuilt as well for the
    // frame to be valid.
    merge.records = {{1, 0, 0, 4, 4}};
    files.push_back({"merge", fixtures::ruk_write_merge(merge)});
    return files;
}

TEST(RukImage, TruncationAtEveryOffsetIsRefused) {
    for (const auto& v : every_variant()) {
        // The full file must read first; otherwise a null for the shortened ones would prove
        // nothing about the cut.
        _rukimage* whole = read(v.second);
        ASSERT_NE(whole, nullptr) << v.first;
        object_free(&whole->head);
        MemoryStats before = Memory_Stats();
        // The lengths run from 0 to one byte short of the whole, so even the last byte of each
        // variant has to be required by the reader.
        for (size_t n = 0; n < v.second.size(); ++n) {
            _rukimage* r = nullptr;
            std::string log = stderr_of([&] { r = read(Bytes(v.second.begin(), v.second.begin() + static_cast<long>(n))); });
            EXPECT_EQ(r, nullptr) << v.first << " cut at " << n;
            // The log line must come from the image reader itself, so a silent null fails even
            // though the result is right.
            EXPECT_NE(log.find("rukimage"), std::string::npos) << v.first << " cut at " << n;
            if (r)
                object_free(&r->head);
        }
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks) << v.first;
    }
}

TEST(RukImage, RefusesDamagedFiles) {
    RukPlainDesc base;
    base.palettes = {palette_of(4, 1)};
    base.frames = {indexed_frame(2, 2, {0, 1, 2, 3}, 1)};

    // Each call edits a fresh copy of the valid base, so a case has just the damage its lambda
    // makes and cannot inherit any from the case before it.
    auto with = [&](auto edit) {
        RukPlainDesc s = base;
        edit(s);
        return fixtures::ruk_write_plain(s);
    };
    // 0x7FFFFFFF entries of four bytes are 8,589,934,588 bytes, far beyond 32 bits. The bounds
    // check must not wrap around to a small number and let the palette through.
    expect_refused(with([](RukPlainDesc& s) { s.paletteEntriesOverride = 0x7FFFFFFF; }), "palette count 0x7FFFFFFF", "palette runs past the end of the data");
    // A length close to the largest int would wrap if it were added to the read position, and the
    // next case makes the length negative. Both must fail the same range rule.
    expect_refused(with([](RukPlainDesc& s) { s.frames[0].lengthDelta = 0x7FFFFFFF - 40; }), "frame length near 0x7FFFFFFF", "payload runs past the end of the data");
    expect_refused(with([](RukPlainDesc& s) { s.frames[0].lengthDelta = -100; }), "negative payload", "payload runs past the end of the data");
    expect_refused(with([](RukPlainDesc& s) { s.frameCountOverride = 0x7FFF; }), "frame count beyond the data", "frame count beyond the data");
    // Here the tag itself says that the payload is not gzip. In the following case the tag stays
    // as it was and the data is raw, so the refusal comes later, from inflating.
    expect_refused(with([](RukPlainDesc& s) {
                       s.frames[0].tag = "DRAW";
                       s.frames[0].gzip = false;
                   }),
                   "frame not gzip", "payload is not gzip");
    expect_refused(with([](RukPlainDesc& s) { s.frames[0].gzip = false; }), "gzip tag over raw data", "payload does not inflate");
    expect_refused(with([](RukPlainDesc& s) { s.frames.clear(); }), "0 frames", "no frames");
    expect_refused(with([](RukPlainDesc& s) { s.palettes.clear(); }), "0 palettes", "no palettes");
    expect_refused(with([](RukPlainDesc& s) { s.frames[0].data[3] = 4; }), "index beyond the palette", "index beyond the palette");
    // Index 3 fits the first palette of four colours but not this one of three. As any frame may
    // be drawn with any palette, the shortest palette sets the limit.
    expect_refused(with([](RukPlainDesc& s) {
                       s.palettes.push_back(palette_of(3, 9));
                   }),
                   "index beyond the second palette", "index beyond the palette");
    expect_refused(with([](RukPlainDesc& s) { s.frames[0].data.pop_back(); }), "frame data short", "data shorter than the frame");
    // A 2 x 2 true-colour frame needs 2 * 2 * 4 = 16 bytes and gets 15.
    expect_refused(with([](RukPlainDesc& s) {
                       s.form = 'T';
                       s.frames[0].data.assign(15, 1);
                   }),
                   "true-colour data short", "data shorter than the frame");

    // JPEG with alpha.
    const int W = 8, H = 4;
    JpegFile good = jpeg_file(W, H, 8, Bytes(W * H, 9), {{0, 0, 8, 4}});
    // A valid 8 x 4 description. Each block below takes its own copy and breaks one rule, while
    // the fields that other rules look at are kept consistent, so the expected reason is the first
    // to fail.
    auto jpeg_desc = [&] {
        fixtures::RukJpegDesc s;
        s.depth = 8;
        s.rects = {{0, 0, W, H}};
        s.width = W;
        s.height = H;
        s.alpha = Bytes(W * H, 9);
        s.stride = W;
        s.rows = H;
        s.jpeg = fixtures::jpeg_encode(W, H, 3, fixtures::sample_jpeg_samples(W, H, 3, 7));
        return s;
    };
    {
        auto s = jpeg_desc();
        // The stride and the alpha plane grow along with the width, so the alpha rules still hold
        // and the mismatch with the 8-wide JPEG is what remains.
        s.width = W + 1;
        s.stride = W + 1;
        s.alpha.assign(static_cast<size_t>((W + 1) * H), 9);
        expect_refused(fixtures::ruk_write_jpeg(s), "JPEG size not matching", "JPEG size differs from the header");
    }
    {
        auto s = jpeg_desc();
        // Five rows at a stride of 8 would be 40 bytes, while the plane holds 32.
        s.rows = H + 1;
        expect_refused(fixtures::ruk_write_jpeg(s), "alpha plane not stride x rows", "alpha plane is not stride x rows bytes");
    }
    {
        auto s = jpeg_desc();
        s.depth = 3;
        expect_refused(fixtures::ruk_write_jpeg(s), "alpha depth 3", "alpha depth not 8, 4, 2 or 1");
    }
    {
        auto s = jpeg_desc();
        // 2 x 16 is still 32 bytes, so the plane passes the stride x rows rule. It then fails
        // because a row of 2 bytes cannot cover 8 pixels at depth 8.
        s.stride = 2;
        s.rows = 16;
        expect_refused(fixtures::ruk_write_jpeg(s), "alpha rows narrower than the picture", "alpha plane smaller than the picture");
    }
    {
        auto s = jpeg_desc();
        // The rectangle starts inside, but 4 + 5 = 9 passes the width of 8. Unlike a sub-picture
        // rectangle, which is shortened at the edge, a frame in the file is refused.
        s.rects = {{4, 0, 5, 4}};
        expect_refused(fixtures::ruk_write_jpeg(s), "frame outside the JPEG", "frame outside the JPEG");
    }
    {
        auto s = jpeg_desc();
        s.gzipAlpha = false;
        expect_refused(fixtures::ruk_write_jpeg(s), "alpha plane not gzip", "alpha plane does not inflate");
    }
    {
        auto s = jpeg_desc();
        s.jpeg.resize(s.jpeg.size() / 2);
        expect_refused(fixtures::ruk_write_jpeg(s), "JPEG cut short inside its block", "JPEG does not decode");
    }
    {
        auto s = jpeg_desc();
        s.rects.clear();
        expect_refused(fixtures::ruk_write_jpeg(s), "JPEG block of 0 frames", "no frames");
    }

    // Merge images.
    fixtures::RukMergeDesc merge;
    merge.pngs = merge_pngs();
    merge.sharedLength = 60;
    // There are two pictures, numbered 0 and 1, so 2 is the first missing one.
    merge.records = {{2, 0, 0, 4, 4}};
    expect_refused(fixtures::ruk_write_merge(merge), "missing merge picture", "frame uses a missing merge picture");
    merge.records.clear();
    expect_refused(fixtures::ruk_write_merge(merge), "merge of 0 frames", "no frames");
    merge.records = {{0, 0, 0, 4, 4}};
    merge.pngs[1][40] ^= 0xFF;  // inside the PLTE data of a picture: it no longer decodes
    // The two chunks are no longer identical after the change, so nothing is shared and each
    // picture is stored with its own bytes.
    merge.sharedLength = 0;
    expect_refused(fixtures::ruk_write_merge(merge), "merge picture that does not decode", "merge picture does not decode");

    // Compressed texture data that claims more than the file holds.
    fixtures::RukTextureDesc tex;
    tex.format = "raw";
    tex.rects = {{0, 0, 4, 4}};
    tex.data = Bytes(8, 1);
    Bytes t = fixtures::ruk_write_texture(tex);
    // In the raw format the eight data bytes end the file and the length stands right before them.
    // If the writer's layout changed, this would stop the test before the edit hit some other
    // field.
    ASSERT_EQ(t[t.size() - 9], 8);
    t[t.size() - 9] = 9;  // the data length's low byte: 9 bytes of 8
    expect_refused(t, "texture data past the end", "texture data runs past the end of the data");
    tex.format = "etc1";
    tex.data = fixtures::sample_random(64, 2);
    Bytes packed = fixtures::ruk_write_texture(tex);
    // A gzip stream ends with a checksum and the unpacked length, four bytes each. The third byte
    // from the end belongs to that length, so the data itself unpacks and the final comparison
    // fails.
    packed[packed.size() - 3] ^= 0xFF;  // inside the gzip trailer
    expect_refused(packed, "texture data that does not inflate", "texture data does not inflate");

    expect_refused({}, "empty", "no magic");
    expect_refused({'R', 'U'}, "magic cut short", "no magic");
    // No reason is given, because where random bytes fail depends on their values.
    expect_refused(fixtures::sample_random(64, 4), "garbage");
}

}  // namespace

namespace {

TEST(RukImage, EveryAllocationFailureGivesNullWithoutLeaks) {
    for (const auto& v : every_variant()) {
        // The input array is made once outside the loop, before any failure is armed, so the
        // failing allocations belong to the read and the conversion.
        _bytearr* bytes = fixtures::to_bytearr(v.second);
        bool read_ok = false;
        // The failure moves one allocation further each round until the read gets through. The
        // limit of 400 stops the loop if it never does, and the check after the loop then fails.
        for (int n = 1; n < 400 && !read_ok; ++n) {
            MemoryStats before = Memory_Stats();
            testing::internal::CaptureStderr();
            Memory_FailAfter(n);
            _rukimage* r = rukimage_create3(bytes);
            // Transform 5 makes the conversion allocate turned pixels and alpha rows as well. A
            // null picture is no error here: an allocation may have failed, and textures and merge
            // images have no pixels to convert.
            _rgbimage* pic = r ? rukimage_create_rgbimage(r, 0, 5) : nullptr;
            // Failures are switched off before anything else runs, so cleaning up and the next
            // round's start are not hit by a limit left over from this one.
            Memory_FailAfter(0);
            testing::internal::GetCapturedStderr();
            if (pic)
                object_free(&pic->head);
            // A read that succeeds ends the loop, even if the conversion after it has failed. The
            // block count is still compared in that last round, so a leak in the conversion shows
            // there too.
            if (r) {
                read_ok = true;
                object_free(&r->head);
            }
            EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks) << v.first << " failing allocation " << n;
        }
        EXPECT_TRUE(read_ok) << v.first;
        object_free(&bytes->head);
    }
}

}  // namespace
