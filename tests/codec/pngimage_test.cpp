// Decoded pictures: JPEG input against libjpeg's own decoding, the pixel
// rules of grey and RGB rows, refused JPEGs, sub-pictures cut and turned by
// the sprite transforms, and the picture records' ownership.
// test-labels: valgrind
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/jpg.h"
#include "codec/pngimage.h"
#include "codec/rgbimage.h"
#include "lib/pixel.h"
#include "tests/support/refusal.h"
#include "tools/jpegfixture.h"
#include "tools/pngfixture.h"

using fixtures::Bytes;
using kavro_test::stderr_of;

namespace {

// Encoded JPEG bytes and hand-made pixel buffers go through the decoder and the sub-picture
// cutter, and the resulting 32-bit pixel words are compared with values worked out separately. The
// JPEG tests wrap fixture bytes in an engine byte array, decode them and free the array at once,
// so the returned pixels must stand on their own. The picture tests start from a buffer whose
// pixels encode their own coordinates, which shows where each copied pixel came from. Records are
// reference counted, so each one obtained is given back with object_free, and the live block count
// is compared where failures or ownership are tested.
_intarr* decode_jpeg(const Bytes& jpeg, int* w, int* h) {
    _bytearr* a = fixtures::to_bytearr(jpeg);
    _intarr* px = jpgToRgb(a, w, h);
    object_free(&a->head);
    return px;
}

// A grey sample g is repeated in the three colour bytes under an alpha of 0xFF, so 0x40 gives
// 0xFF404040. An RGB triple puts red in the lowest byte: 250, 0, 9 is FA 00 09 and reads as the
// word 0xFF0900FA.
TEST(JpegInput, RowsBecomeOpaquePixelsInMemoryOrder) {
    int32_t out[2] = {};
    const unsigned char grey[] = {0x40, 0xFF};
    jpg_map_px08(out, grey, 2);
    EXPECT_EQ(static_cast<uint32_t>(out[0]), 0xFF404040u);
    EXPECT_EQ(static_cast<uint32_t>(out[1]), 0xFFFFFFFFu);
    const unsigned char rgb[] = {1, 2, 3, 250, 0, 9};
    jpg_map_px24(out, rgb, 2);
    EXPECT_EQ(static_cast<uint32_t>(out[0]), 0xFF030201u);  // bytes 01 02 03 FF
    EXPECT_EQ(static_cast<uint32_t>(out[1]), 0xFF0900FAu);
}

TEST(JpegInput, DecodesLikeLibjpegInGreyAndRgb) {
    // The sides 33, 17, 19 and 31 are not multiples of the 8-sample JPEG block, so the last column
    // and row of blocks are partly padding that must not reach the pixels. The 1 x 1 picture is
    // almost all padding.
    struct Case {
        const char* name;
        int w, h, components;
        bool progressive;
    } cases[] = {
        {"grey", 33, 17, 1, false},
        {"rgb", 40, 24, 3, false},
        {"rgb progressive", 19, 31, 3, true},
        {"one pixel", 1, 1, 3, false},
    };
    for (const Case& c : cases) {
        Bytes jpeg = fixtures::jpeg_encode(c.w, c.h, c.components,
                                           fixtures::sample_jpeg_samples(c.w, c.h, c.components), 85, c.progressive);
        ASSERT_FALSE(jpeg.empty()) << c.name;
        Bytes ref;
        int rw, rh, rc;
        ASSERT_TRUE(fixtures::jpeg_decode_reference(jpeg, &ref, &rw, &rh, &rc)) << c.name;
        int w = 0, h = 0;
        _intarr* px = decode_jpeg(jpeg, &w, &h);
        ASSERT_NE(px, nullptr) << c.name;
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        ASSERT_EQ(px->length, w * h);
        // Wrong pixels are counted and checked once per case, so a broken decoder gives one
        // message with a count and not hundreds.
        size_t bad = 0;
        for (int i = 0; i < w * h; ++i) {
            // The reference is tightly packed with rc bytes per pixel, so pixel i starts at i *
            // rc. Multiplying a grey byte by 0x010101 copies it to all three colours: 0x40 becomes
            // 0x404040.
            const uint8_t* s = ref.data() + static_cast<size_t>(i) * rc;
            uint32_t expect = rc == 1 ? (s[0] * 0x010101u | 0xFF000000u)
                                      : (s[0] | s[1] << 8 | static_cast<uint32_t>(s[2]) << 16 | 0xFF000000u);
            bad += static_cast<uint32_t>(px->data[i]) != expect;
        }
        EXPECT_EQ(bad, 0u) << c.name;
        object_free(&px->head);
    }
}

// A uniform picture has no detail for the encoder to round away, so at quality 100 the exact input
// value is expected. Index 77 is row 4, column 13 of the 16-wide picture, away from the edges.
TEST(JpegInput, FlatGreyKeepsItsValue) {
    Bytes jpeg = fixtures::jpeg_encode(16, 16, 1, Bytes(256, 0x40), 100);
    int w, h;
    _intarr* px = decode_jpeg(jpeg, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(px->data[77]), 0xFF404040u);
    object_free(&px->head);
}

// A JPEG whose frame header claims w x h: the size fields of its first SOF0
// or SOF2 marker rewritten.
Bytes with_claimed_size(Bytes jpeg, int w, int h) {
    // The scan starts after the two-byte start-of-image marker. From the frame marker, two bytes
    // of marker, two of length and one of precision put the height at +5 and the width at +7, high
    // byte first: 16384 is written 40 00. The bound i + 8 keeps the last write inside the buffer.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(h);
            jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(w);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(JpegInput, DamagedOrUnusableDataGivesNull) {
    Bytes good = fixtures::jpeg_encode(24, 24, 3, fixtures::sample_jpeg_samples(24, 24, 3));
    struct Case {
        std::string what;
        Bytes bytes;
        const char* reason;
    };
    // Both size cases keep the intact 24 x 24 body and change just the claimed numbers; 16384 x
    // 16384 claims 268,435,456 pixels. They share one reason text, so the text alone does not tell
    // which limit was hit.
    std::vector<Case> cases = {
        {"empty", {}, "no data"},
        {"garbage", fixtures::sample_random(500, 3), "cannot decode"},
        {"CMYK", fixtures::jpeg_encode(16, 16, 4, fixtures::sample_jpeg_samples(16, 16, 4)),
         "output is neither grey nor RGB"},
        {"PNG bytes", fixtures::png_signature(), "cannot decode"},
        {"side above the cap", with_claimed_size(good, kPictureMaxSide + 1, 24), "picture too large"},
        {"pixels above the cap", with_claimed_size(good, 16384, 16384), "picture too large"},
    };
    // Cut inside the header, in the entropy data and just before the end marker.
    for (size_t cut : {size_t{2}, size_t{20}, size_t{200}, good.size() / 2, good.size() - 2})
        cases.push_back({"truncated at " + std::to_string(cut),
                         Bytes(good.begin(), good.begin() + static_cast<long>(cut)), "damaged data"});
    // The baseline is taken once, before the loop, so a block leaked by any case through either
    // entry point shows in the comparison at the end.
    MemoryStats before = Memory_Stats();
    for (const Case& c : cases) {
        int w = -5, h = -5;
        _intarr* px = nullptr;
        Refusal why;
        std::string log = stderr_of([&] {
            _bytearr* a = fixtures::to_bytearr(c.bytes);
            px = jpgToRgb(a, &w, &h, &why);
            object_free(&a->head);
        });
        EXPECT_EQ(px, nullptr) << c.what;
        EXPECT_NE(log.find("jpgToRgb"), std::string::npos) << c.what << ": no log line";
        EXPECT_STREQ(why.why, c.reason) << c.what;
        if (px)
            object_free(&px->head);
        // The same bytes go through the picture constructor, which must pass on the decoder's
        // reason unchanged and not replace it with one of its own.
        _bytearr* a = fixtures::to_bytearr(c.bytes);
        _pngimage* picture = nullptr;
        Refusal pictureWhy;
        stderr_of([&] { picture = pngimage_create_from_jpg(a, &pictureWhy); });
        EXPECT_EQ(picture, nullptr) << c.what;
        EXPECT_STREQ(pictureWhy.why, c.reason) << c.what;
        object_free(&a->head);
    }
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    // A null array is refused even when there is nowhere to put the size or the reason.
    EXPECT_EQ(jpgToRgb(nullptr, nullptr, nullptr), nullptr);
    // A picture that decodes leaves no reason behind.
    Refusal why{"stale"};
    int w = 0, h = 0;
    _bytearr* a = fixtures::to_bytearr(good);
    _intarr* px = jpgToRgb(a, &w, &h, &why);
    object_free(&a->head);
    ASSERT_NE(px, nullptr);
    EXPECT_FALSE(why.refused());
    object_free(&px->head);
}

TEST(JpegInput, StrayBytesBeforeAMarkerLeaveThePictureWhole) {
    Bytes clean = fixtures::jpeg_encode(16, 16, 3, fixtures::sample_jpeg_samples(16, 16, 3));
    Bytes stray = clean;
    // The search starts behind the start-of-image marker and stops at FF DA. If none is found, sos
    // ends at the last byte and the assertion below stops the test before the insertion.
    size_t sos = 2;
    while (sos + 1 < stray.size() && !(stray[sos] == 0xFF && stray[sos + 1] == 0xDA))
        ++sos;
    ASSERT_LT(sos + 1, stray.size());
    stray.insert(stray.begin() + static_cast<long>(sos), {0x12, 0x34});  // before the start-of-scan marker
    int w, h;
    _intarr* a = decode_jpeg(clean, &w, &h);
    _intarr* b = nullptr;
    std::string log = stderr_of([&] { b = decode_jpeg(stray, &w, &h); });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // libjpeg skips the two extra bytes and reports them as a warning. Such a warning must be
    // logged without refusing the picture, unlike the truncated data above.
    EXPECT_NE(log.find("warning"), std::string::npos);
    EXPECT_EQ(std::vector<int32_t>(a->data, a->data + 256), std::vector<int32_t>(b->data, b->data + 256));
    object_free(&a->head);
    object_free(&b->head);
}

TEST(JpegInput, JpegPictureIsOpaqueWithoutAlphaRows) {
    Bytes jpeg = fixtures::jpeg_encode(9, 7, 3, fixtures::sample_jpeg_samples(9, 7, 3));
    _bytearr* a = fixtures::to_bytearr(jpeg);
    _pngimage* p = pngimage_create_from_jpg(a);
    // The source bytes go before the picture is looked at, so a picture that still pointed into
    // them would show up under valgrind.
    object_free(&a->head);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->colourType, 0);
    EXPECT_EQ(p->picture->width, 9);
    EXPECT_EQ(p->picture->height, 7);
    EXPECT_EQ(p->picture->alphaRows, nullptr);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(static_cast<uint32_t>(p->picture->pixels[i]) >> 24, 255u);
    object_free(&p->head);
}

// A w x h picture whose pixel (x, y) is x | y << 8 | 0xFF000000.
_pngimage* coordinate_picture(int w, int h) {
    // With both sides below 256 each pixel value is unique: (95, 3) is 0xFF00035F. The buffer
    // comes from the engine's allocator because the picture record takes it over and releases it.
    auto* px = static_cast<int32_t*>(Memory_Malloc(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[y * w + x] = static_cast<int32_t>(static_cast<uint32_t>(x | y << 8) | 0xFF000000u);
    return pngimage_create_holding(rgbimage_create(px, nullptr, w, h), 6);
}

TEST(SubPicture, WholePictureIsTheSameRecord) {
    _pngimage* p = coordinate_picture(30, 20);
    // Asking for the full rectangle with transform 0 copies nothing: the existing record is
    // returned with one more reference, and the caller must give that back. Any transform needs
    // new pixels, as transform 2 shows although the size stays 30 x 20.
    const int count = p->picture->head.count;
    _rgbimage* whole = pngimage_create_rgbimage(p, 0, 0, 30, 20, 0);
    EXPECT_EQ(whole, p->picture);
    EXPECT_EQ(p->picture->head.count, count + 1);
    object_free(&whole->head);
    _rgbimage* turned = pngimage_create_rgbimage(p, 0, 0, 30, 20, 2);
    EXPECT_NE(turned, p->picture);
    object_free(&turned->head);
    object_free(&p->head);
}

TEST(SubPicture, RectanglesAreCutAtTheEdgesAndTurned) {
    _pngimage* p = coordinate_picture(100, 100);
    // A rectangle that starts inside but runs over the edge is shortened: from x = 95, a width of
    // 10 leaves 100 - 95 = 5 columns. Transforms 5 and 7 then swap the sides, so 5 x 20 becomes 20
    // x 5.
    struct Case {
        int x, y, w, h, transform;
        int outW, outH;
    } cases[] = {
        {95, 0, 10, 20, 0, 5, 20}, {95, 0, 10, 20, 5, 20, 5}, {0, 90, 4, 30, 0, 4, 10},
        {10, 10, 3, 2, 2, 3, 2},   {10, 10, 3, 2, 7, 2, 3},   {99, 99, 5, 5, 3, 1, 1},
        {10, 10, 3, 2, 9, 3, 2},   // an unknown transform leaves the copy unturned
    };
    for (const Case& c : cases) {
        _rgbimage* r = pngimage_create_rgbimage(p, c.x, c.y, c.w, c.h, c.transform);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, c.outW);
        EXPECT_EQ(r->height, c.outH);
        EXPECT_EQ(r->alphaRows, nullptr);
        // The same as turning the cut rectangle with transit2.
        int w = c.w < 100 - c.x ? c.w : 100 - c.x;
        int h = c.h < 100 - c.y ? c.h : 100 - c.y;
        std::vector<int32_t> cut;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                cut.push_back(p->picture->pixels[(c.y + y) * 100 + c.x + x]);
        // transit2 updates w and h to the turned size and may hand back its input when nothing is
        // turned. The result is therefore freed only if it differs from the vector's own storage.
        int32_t* expect = transit2(cut.data(), c.transform, &w, &h);
        EXPECT_EQ(std::vector<int32_t>(r->pixels, r->pixels + w * h), std::vector<int32_t>(expect, expect + w * h));
        if (expect != cut.data())
            Memory_Free(expect);
        object_free(&r->head);
    }
    object_free(&p->head);
}

TEST(SubPicture, RefusesRectanglesOutsideThePicture) {
    _pngimage* p = coordinate_picture(10, 10);
    // Column or row 10 is the first one outside a 10 x 10 picture. Unlike an overhanging
    // rectangle, a start outside or a size of zero or less leaves nothing to cut and is refused
    // with a log line.
    struct Case {
        int x, y, w, h;
    } cases[] = {{-1, 0, 5, 5}, {0, -3, 5, 5}, {10, 0, 2, 2}, {0, 10, 2, 2}, {2, 2, 0, 3}, {2, 2, 3, -1}};
    for (const Case& c : cases) {
        _rgbimage* r = nullptr;
        std::string log = stderr_of([&] { r = pngimage_create_rgbimage(p, c.x, c.y, c.w, c.h, 0); });
        EXPECT_EQ(r, nullptr) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_FALSE(log.empty());
    }
    EXPECT_EQ(pngimage_create_rgbimage(nullptr, 0, 0, 1, 1, 0), nullptr);
    // The rectangle lies inside the stated 4 x 4, so the missing pixel buffer is what makes this
    // null.
    _pngimage* empty = pngimage_create_holding(rgbimage_create(nullptr, nullptr, 4, 4), 6);
    EXPECT_EQ(pngimage_create_rgbimage(empty, 0, 0, 2, 2, 0), nullptr);
    object_free(&empty->head);
    object_free(&p->head);
}

TEST(PictureRecords, FreeReleasesEverythingTheyOwn) {
    MemoryStats before = Memory_Stats();
    {
        // Ownership is built up in layers: the picture record takes the pixels, the row array and
        // the three rows, and the outer record takes the picture. The one object_free below must
        // release them all.
        auto** rows = static_cast<_s_bytearr**>(Memory_Calloc(3, sizeof(_s_bytearr*)));
        for (int i = 0; i < 3; ++i)
            rows[i] = s_bytearr_create(3);
        _rgbimage* pic = rgbimage_create(static_cast<int32_t*>(Memory_Malloc(3 * 3 * 4)), rows, 3, 3);
        _pngimage* p = pngimage_create_holding(pic, 4);
        // The work area is zeroed so that its unset pointers are null when the record is freed;
        // its palette is a further block that must go with it.
        p->work = static_cast<PngWorkArea*>(Memory_Calloc(1, sizeof(PngWorkArea)));
        p->work->palette = static_cast<int32_t*>(Memory_Malloc(16));
        object_free(&p->head);
    }
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(pngimage_create1("/nonexistent/picture.png"), nullptr);
}

}  // namespace
