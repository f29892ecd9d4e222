// test-links: cpci/text codec render/graphic
// Software images: sizes, pixels copied into the display form with their
// alpha rows, the offscreen graphic made once and detached at release, and
// drawing one image into another at its anchored position.
// test-labels: valgrind
#include "codec/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/graphic/graphic.h"
#include "cpci/text/textraster.h"

namespace {

// An image created without pixels has a size but neither a pixel array nor alpha rows; one created
// from an array gets both.
TEST(Image, SizesAndPixels) {
    _image* glyphs = image_create(nullptr, 48, 48);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(image_get_width(glyphs), 48);
    EXPECT_EQ(image_get_height(glyphs), 48);
    EXPECT_EQ(glyphs->picture->pixels, nullptr);
    EXPECT_EQ(glyphs->picture->alphaRows, nullptr);
    EXPECT_EQ(glyphs->depth, 3);
    object_free(&glyphs->head);
    EXPECT_EQ(image_get_width(nullptr), 0);

    _intarr* px = intarr_create(6);
    // Pixels 0 to 3 are opaque and 4 and 5 have alpha 0x40, so row 1 holds the alphas 255, 64, 64.
    for (int i = 0; i < 6; ++i)
        px->data[i] = static_cast<int32_t>(i < 4 ? 0xFF000000u | static_cast<uint32_t>(i) : 0x40000000u);
    _image* img = image_create(px, 3, 2);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(std::vector<int32_t>(img->picture->pixels, img->picture->pixels + 6),
              std::vector<int32_t>(px->data, px->data + 6));
    ASSERT_NE(img->picture->alphaRows, nullptr);
    const _s_bytearr* row1 = img->picture->alphaRows[1];
    ASSERT_EQ(row1->length, 3);  // 255 then two partial pixels: one mixed segment
    EXPECT_EQ(row1->data[0], 1);
    EXPECT_EQ(row1->data[2], 3);
    object_free(&img->head);

    testing::internal::CaptureStderr();
    // A size of 4 x 2 needs eight pixels and the array has six.
    EXPECT_EQ(image_create(px, 4, 2), nullptr);  // fewer pixels than the size
    EXPECT_EQ(image_create(nullptr, -1, 2), nullptr);
    EXPECT_EQ(image_create(nullptr, 40000, 2), nullptr);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    object_free(&px->head);
}

TEST(Image, GraphicIsMadeOnceAndDetachedAtRelease) {
    _image* img = image_create(nullptr, 10, 12);
    _graphic* g = image_get_graphic(img, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->image, img);
    EXPECT_EQ(g->width, 10);
    EXPECT_EQ(g->height, 12);
    // The second argument differs from the first call, yet the graphic that already exists is
    // returned.
    _graphic* again = image_get_graphic(img, 0);
    EXPECT_EQ(again, g);
    // Each image_get_graphic call gives the caller a hold of its own, so g and again are released
    // separately although they are the same object.
    object_free(&again->head);
    // The image goes first while g is still held, so that the cleared back pointer can be
    // observed.
    object_free(&img->head);
    EXPECT_EQ(g->image, nullptr);  // still held here, no longer pointing at the image
    object_free(&g->head);
    EXPECT_EQ(image_get_graphic(nullptr, 0), nullptr);
}

// The image is 30 x 20 and starts at 100, 100. Anchor 40 subtracts the full size, giving 70, 80,
// and anchor 3 half of it, giving 85, 90. Transforms 5 and 6 swap the sides before subtracting, so
// anchor 40 with transform 6 gives 80, 70.
TEST(Image, AnchorsMoveTheDrawPosition) {
    _image* img = image_create(nullptr, 30, 20);
    struct Case {
        int anchor, transform, x, y;
    } cases[] = {
        {40, 0, 70, 80}, {40, 6, 80, 70}, {20, 0, 100, 100}, {3, 0, 85, 90}, {3, 5, 90, 85}, {9, 0, 85, 100},
        {34, 3, 100, 90},
    };
    for (const Case& c : cases) {
        // The position is passed by pointer and changed in place, so it is set afresh for each
        // case.
        int x = 100, y = 100;
        image_adjust_draw_position(img, c.anchor, c.transform, &x, &y);
        EXPECT_EQ(x, c.x) << c.anchor << "/" << c.transform;
        EXPECT_EQ(y, c.y) << c.anchor << "/" << c.transform;
    }
    object_free(&img->head);
}

TEST(Image, DrawsIntoAnotherImageAtTheAnchoredPlace) {
    _image* target = image_create(nullptr, 120, 120);
    _image* sprite = image_create(nullptr, 30, 20);
    _graphic* to = image_get_graphic(target, 0);
    _graphic* from = image_get_graphic(sprite, 0);
    CTextRasteriser* src = graphic_text_context(from);
    CTextRasteriser* dst = graphic_text_context(to);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    // Every sprite pixel gets a different opaque value, so the check below can tell the first
    // pixel from its neighbours.
    for (int i = 0; i < 30 * 20; ++i)
        src->GetBitmapDataAddress()[i] = 0xFF00AA00u + static_cast<uint32_t>(i);
    for (int transform : {0, 6}) {
        std::fill(dst->GetBitmapDataAddress(), dst->GetBitmapDataAddress() + 120 * 120, 0u);
        image_draw(sprite, to, 100, 100, 40, transform);
        // These are the positions the anchor table gives for anchor 40 with transforms 0 and 6.
        const int x = transform == 0 ? 70 : 80, y = transform == 0 ? 80 : 70;
        const uint32_t* d = dst->GetBitmapDataAddress();
        EXPECT_EQ(d[y * 120 + x], 0xFF00AA00u) << transform;  // the sprite's first pixel, unturned
        // The pixels to the left and above must still be zero, which proves that the sprite starts
        // exactly at x, y.
        EXPECT_EQ(d[y * 120 + x - 1], 0u) << transform;
        EXPECT_EQ(d[(y - 1) * 120 + x], 0u) << transform;
    }
    // A null image or a null target must be ignored without a crash.
    image_draw(nullptr, to, 0, 0, 20, 0);
    image_draw(sprite, nullptr, 0, 0, 20, 0);
    // Here the graphics are released before their images, the reverse of the order in the release
    // test.
    object_free(&from->head);
    object_free(&to->head);
    object_free(&sprite->head);
    object_free(&target->head);
}

}  // namespace
