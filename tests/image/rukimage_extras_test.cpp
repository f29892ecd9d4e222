// The palette image's smaller offers: reading from a file path, the block
// count, the palette selection's bound, a frame's extra value as four
// bytes, a palette's entries and a compressed texture's frame rectangles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/rukimage.h"
#include "lib/object.h"
#include "tools/rukwriter.h"
#include "tools/zipwriter.h"

namespace {

using fixtures::Bytes;

// Builds small palette, true-colour and texture images with the fixture writers, loads them and
// checks the getters against the values that went in. Most tests go from a description to bytes,
// through read or rukimage_create3 to an image, and free the image at the end; one goes through a
// file instead. two_frames is the shared sample: two 2x2 frames that differ only in whether the
// extra value is present. Getters are also called with indexes just outside the range and with a
// null image, which must give null.
Bytes two_frames() {
    fixtures::RukPlainDesc d;
    d.palettes = {{0x00000000u, 0xFF102030u}};
    fixtures::RukFrameDesc f;
    f.width = 2;
    f.height = 2;
    f.data.assign(4, 1);
    f.hasExtra = true;
    f.extra = static_cast<int>(0x8011A2F3u);
    // The copy keeps the number in extra and clears only the flag, so a reading of 0 for this
    // frame comes from the flag and not from the value.
    fixtures::RukFrameDesc g = f;
    g.hasExtra = false;
    d.frames = {f, g};
    return fixtures::ruk_write_plain(d);
}

TEST(RukImageExtras, ReadsFromAFilePathLikeFromBytes) {
    const std::string dir = std::string(KAVRO_TEST_OUTPUT);
    // The result is ignored because the folder may already exist; a folder that cannot be written
    // to shows up in the write_file check below.
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/extras.ruk";
    ASSERT_TRUE(fixtures::write_file(path, two_frames()));
    _rukimage* image = rukimage_create1(path.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(rukimage_get_block_count(image), 2);
    EXPECT_EQ(rukimage_get_width(image, 1), 2);
    object_free(&image->head);
    EXPECT_EQ(rukimage_create1((dir + "/no-such.ruk").c_str()), nullptr);
    EXPECT_EQ(rukimage_create1(nullptr), nullptr);
    EXPECT_EQ(rukimage_create2(nullptr), nullptr);
}

TEST(RukImageExtras, ExtraValueAsFourBytesAndThePaletteBound) {
    _bytearr* bytes = bytearr_create(static_cast<int>(two_frames().size()));
    Bytes b = two_frames();
    std::copy(b.begin(), b.end(), bytes->data);
    _rukimage* image = rukimage_create3(bytes);
    // The caller's reference is dropped before the image is used, so every later reading must work
    // without it.
    object_free(&bytes->head);
    ASSERT_NE(image, nullptr);

    _bytearr* first = rukimage_get_collision(image, 0);
    ASSERT_NE(first, nullptr);
    // 0x8011A2F3 has its top bit set and is negative as an int; the bytes must still come out as
    // 80 11 A2 F3.
    EXPECT_EQ(Bytes(first->data, first->data + first->length), (Bytes{0x80, 0x11, 0xA2, 0xF3})) << "high byte first";
    object_free(&first->head);
    _bytearr* second = rukimage_get_collision(image, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Bytes(second->data, second->data + second->length), (Bytes{0, 0, 0, 0})) << "no extra value is 0";
    object_free(&second->head);
    EXPECT_EQ(rukimage_get_collision(image, 2), nullptr);
    EXPECT_EQ(rukimage_get_collision(image, -1), nullptr);
    EXPECT_EQ(rukimage_get_collision(nullptr, 0), nullptr);

    // The image has a single palette, yet 19 is accepted: the setter checks against the fixed
    // bound of 20, not against the palettes present.
    rukimage_set_palette_index(image, 19);
    EXPECT_EQ(image->paletteIndex, 19);
    rukimage_set_palette_index(image, 20);
    EXPECT_EQ(image->paletteIndex, 19) << "20 and above are not palette numbers";
    rukimage_set_palette_index(nullptr, 3);
    object_free(&image->head);
}

// Loads an image from bytes and releases the temporary array at once; the caller owns the image
// and checks it for null.
_rukimage* read(const Bytes& b) {
    _bytearr* bytes = bytearr_create(static_cast<int>(b.size()));
    std::copy(b.begin(), b.end(), bytes->data);
    _rukimage* image = rukimage_create3(bytes);
    object_free(&bytes->head);
    return image;
}

// The palette holds signed ints, so each entry is converted to unsigned to compare with the
// 0xAARRGGBB constants.
std::vector<uint32_t> entries(const _s_intarr* palette) {
    std::vector<uint32_t> out;
    for (int i = 0; i < palette->length; ++i)
        out.push_back(static_cast<uint32_t>(palette->data[i]));
    return out;
}

TEST(RukImageExtras, PaletteDataIsEachPalettesEntriesAsPixels) {
    fixtures::RukPlainDesc d;
    // The palettes have two and three entries, so a mix-up of their lengths shows as well as one
    // of their colours.
    d.palettes = {{0xFF102030u, 0x80FFFFFFu}, {0x00000000u, 0xFF0000FFu, 0x7F010203u}};
    fixtures::RukFrameDesc f;
    f.width = 1;
    f.height = 1;
    f.data = {1};
    d.frames = {f};
    _rukimage* image = read(fixtures::ruk_write_plain(d));
    ASSERT_NE(image, nullptr);
    // Unlike the arrays from rukimage_get_collision, the palette arrays are const and the test
    // does not free them; it reads them only while the image lives.
    const _s_intarr* first = rukimage_get_palette_data(image, 0);
    const _s_intarr* second = rukimage_get_palette_data(image, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Red and blue exchanged: the bytes in memory read red, green, blue, alpha.
    EXPECT_EQ(entries(first), (std::vector<uint32_t>{0xFF302010u, 0x80FFFFFFu}));
    // 0xFF0000FF becomes 0xFFFF0000 and 0x7F010203 becomes 0x7F030201: the outer colour bytes
    // change places, alpha and green stay.
    EXPECT_EQ(entries(second), (std::vector<uint32_t>{0x00000000u, 0xFFFF0000u, 0x7F030201u}));
    EXPECT_EQ(rukimage_get_palette_data(image, 2), nullptr);
    EXPECT_EQ(rukimage_get_palette_data(image, -1), nullptr);
    EXPECT_EQ(rukimage_get_palette_data(nullptr, 0), nullptr);
    object_free(&image->head);

    fixtures::RukPlainDesc t;
    t.form = 'T';
    fixtures::RukFrameDesc px;
    px.width = 1;
    px.height = 1;
    px.data = {0x30, 0x20, 0x10, 0xFF};
    t.frames = {px};
    _rukimage* trueColour = read(fixtures::ruk_write_plain(t));
    ASSERT_NE(trueColour, nullptr);
    const _s_intarr* none = rukimage_get_palette_data(trueColour, 0);
    ASSERT_NE(none, nullptr);
    // Index 0 gives an array of length 0 here rather than null, so a caller has to look at the
    // length; index 1 is already out of range.
    EXPECT_EQ(none->length, 0) << "a true-colour image has one empty palette";
    EXPECT_EQ(rukimage_get_palette_data(trueColour, 1), nullptr);
    object_free(&trueColour->head);
}

TEST(RukImageExtras, AreaIsACompressedFramesRectangle) {
    fixtures::RukTextureDesc desc;
    desc.format = "astc";
    // The second rectangle starts away from the origin and has four different numbers, so swapped
    // fields would be noticed.
    desc.rects = {{0, 0, 64, 32}, {64, 8, 60, 16}};
    desc.width = 128;
    desc.height = 64;
    desc.data = Bytes(64, 7);
    _rukimage* image = read(fixtures::ruk_write_texture(desc));
    ASSERT_NE(image, nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        // Each call hands over an array that the caller frees, holding x, y, width and height in
        // that order.
        _intarr* area = rukimage_get_area(image, frame);
        ASSERT_NE(area, nullptr) << frame;
        const fixtures::RukRect& r = desc.rects[frame];
        EXPECT_EQ(std::vector<int>(area->data, area->data + area->length), (std::vector<int>{r.x, r.y, r.w, r.h}))
            << frame;
        object_free(&area->head);
    }
    EXPECT_EQ(rukimage_get_area(image, 2), nullptr);
    EXPECT_EQ(rukimage_get_area(image, -1), nullptr);
    EXPECT_EQ(rukimage_get_area(nullptr, 0), nullptr);
    object_free(&image->head);

    // Frames of a plain palette image have no rectangles.
    _rukimage* plain = read(two_frames());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(rukimage_get_area(plain, 0), nullptr);
    object_free(&plain->head);
}

}  // namespace
