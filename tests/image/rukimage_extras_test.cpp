// The palette image's smaller offers: reading from a file path, the block
// count, the palette selection's bound and a frame's extra value as four
// bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "image/codec/rukimage.h"
#include "lib/object.h"
#include "tools/rukwriter.h"
#include "tools/zipwriter.h"

namespace {

using fixtures::Bytes;

Bytes two_frames() {
    fixtures::RukPlainDesc d;
    d.palettes = {{0x00000000u, 0xFF102030u}};
    fixtures::RukFrameDesc f;
    f.width = 2;
    f.height = 2;
    f.data.assign(4, 1);
    f.hasExtra = true;
    f.extra = static_cast<int>(0x8011A2F3u);
    fixtures::RukFrameDesc g = f;
    g.hasExtra = false;
    d.frames = {f, g};
    return fixtures::ruk_write_plain(d);
}

TEST(RukImageExtras, ReadsFromAFilePathLikeFromBytes) {
    const std::string dir = std::string(KAVRO_TEST_OUTPUT);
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
    object_free(&bytes->head);
    ASSERT_NE(image, nullptr);

    _bytearr* first = rukimage_get_collision(image, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Bytes(first->data, first->data + first->length), (Bytes{0x80, 0x11, 0xA2, 0xF3})) << "high byte first";
    object_free(&first->head);
    _bytearr* second = rukimage_get_collision(image, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Bytes(second->data, second->data + second->length), (Bytes{0, 0, 0, 0})) << "no extra value is 0";
    object_free(&second->head);
    EXPECT_EQ(rukimage_get_collision(image, 2), nullptr);
    EXPECT_EQ(rukimage_get_collision(image, -1), nullptr);
    EXPECT_EQ(rukimage_get_collision(nullptr, 0), nullptr);

    rukimage_set_palette_index(image, 19);
    EXPECT_EQ(image->paletteIndex, 19);
    rukimage_set_palette_index(image, 20);
    EXPECT_EQ(image->paletteIndex, 19) << "20 and above are not palette numbers";
    rukimage_set_palette_index(nullptr, 3);
    object_free(&image->head);
}

}  // namespace
