// test-links: lib cpci/text cpci/gl codec render render/graphic
// The drawing facade: rectangles, forwarding to the canvas, colours with and
// without alpha, circles by their box, the mirror table, the shared text
// context, offscreen copies and handles destroyed through object_free.
#include <gtest/gtest.h>

#include <algorithm>

#include "cpci/gl/GLTextureManager.h"
#include "render/graphic/graphic.h"
#include "cpci/text/offscreen.h"
#include "cpci/text/textraster.h"
#include "codec/image.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/support/partial_env.h"

namespace {

// Drives the free drawing functions on _graphic handles and judges them by what they leave behind:
// vertex counts, clip fields, bitmap words and return values. The fixture tests share a screen
// canvas, reached as g, while offscreen graphics are made inside the tests and read back through
// their text context's bitmap. Drawing on g records vertices, and drawing on an offscreen graphic
// touches only memory, so several tests check that one path leaves the other alone. The rectangle,
// mirror and window context tests need no canvas at all.
PARTIAL_ENV(partial_env::install_monitor, partial_env::reset_monitor);

// g is the canvas seen as a graphic, not a second object, so releasing the canvas ends both and g
// must never be freed on its own.
class GraphicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared context is set up before the canvas, and TearDown releases the two in the
        // opposite order.
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
        canvas = new CGLGraphics(100);
        g = canvas->asGraphic();
    }
    void TearDown() override {
        object_free(canvas->asObject());
        object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
        // The pointer is static and outlives the fixture, so it is cleared here; otherwise the
        // next test could meet a freed context.
        CGLGraphics::gc = nullptr;
        // The glyph pages made by the test go with the manager's teardown.
        CGLTextureManager::destroy();
    }
    CGLGraphics* canvas = nullptr;
    _graphic* g = nullptr;
};

TEST(Rectangles, IntersectionsAndTouchingEdges) {
    // Rectangles are x, y, width, height. Ones that merely touch, such as 0..10 against 10..15,
    // count as disjoint and give four zeros.
    struct Case {
        int a[4], b[4], out[4];
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {0, 10, 5, 5}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{2147483600, 0, 100, 10}, {2147483640, 0, 100, 10}, {2147483640, 0, 60, 10}},
    };
    for (const Case& c : cases) {
        // The -1 filling proves that a disjoint result is really written as zeros and not just
        // left alone.
        int r[4] = {-1, -1, -1, -1};
        // In the last case the right edge is 2147483600 + 100, beyond the int range. The overlap
        // must still come out as 2147483700 - 2147483640 = 60 wide, so the edges cannot be added
        // in plain 32-bit ints.
        rect_get_inter2(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3], r);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r[i], c.out[i]) << c.b[0] << "," << c.b[1] << " field " << i;
        rect_get_inter1(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3], r);
        EXPECT_EQ(r[2], c.out[2]);
    }
}

TEST(Rectangles, ARectangleRecordHoldsItsFourFieldsAndServesAsAResult) {
    // The record is plain memory and not an object: Memory_Free alone must bring the live block
    // count back to this value.
    const MemoryStats before = Memory_Stats();
    int32_t* r = rect_create(3, -4, 20, 7);
    ASSERT_NE(r, nullptr);
    const int32_t made[4] = {3, -4, 20, 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r[i], made[i]) << "field " << i;
    // The same four-int form the intersection writes.
    rect_get_inter2(r[0], r[1], r[2], r[3], 10, 0, 50, 50, r);
    // The record spans x 3..23 and y -4..3, the other rectangle x 10..60 and y 0..50. They share
    // 10..23 by 0..3, hence 13 wide and 3 high. The inputs go by value, so r can also take the
    // result.
    const int32_t cut[4] = {10, 0, 13, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r[i], cut[i]) << "field " << i;
    Memory_Free(r);
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    // The next allocation is made to fail, and rect_create must hand back null. The setting is
    // global, so it is put back to 0 before the test ends.
    Memory_FailAfter(1);
    EXPECT_EQ(rect_create(0, 0, 1, 1), nullptr);
    Memory_FailAfter(0);
}

TEST(Transforms, MirrorTable) {
    // The table pairs 0 with 2, 1 with 3, 4 with 5 and 6 with 7, so mirroring twice gives the
    // first value again.
    const int mirrored[8] = {2, 3, 0, 1, 5, 4, 7, 6};
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(graphic_get_mirror_trans(t), mirrored[t]);
    // Values outside 0..7 come back unchanged and must not index the table.
    EXPECT_EQ(graphic_get_mirror_trans(9), 9);
    EXPECT_EQ(graphic_get_mirror_trans(-1), -1);
}

TEST_F(GraphicTest, ClipRectOutsideTheClipLeavesAZeroClip) {
    graphic_set_clip(g, 10, 10, 20, 20);
    // The old clip covers 10..30 both ways. Cut with x 15..115 and y 0..20 it leaves x 15..30 and
    // y 10..20, so clipping can only shrink the area.
    graphic_clip_rect(g, 15, 0, 100, 20);
    EXPECT_EQ(graphic_get_clip_x(g), 15);
    EXPECT_EQ(graphic_get_clip_y(g), 10);
    EXPECT_EQ(graphic_get_clip_width(g), 15);
    EXPECT_EQ(graphic_get_clip_height(g), 10);
    // A miss stores an empty clip at 0, not the far position asked for.
    graphic_clip_rect(g, 200, 200, 5, 5);
    EXPECT_EQ(graphic_get_clip_x(g), 0);
    EXPECT_EQ(graphic_get_clip_width(g), 0);
    EXPECT_EQ(graphic_get_clip_height(g), 0);
    graphic_set_clip(nullptr, 1, 2, 3, 4);  // nothing to do
}

TEST_F(GraphicTest, FillRectColorNeedsAlpha) {
    graphic_set_color(g, static_cast<int>(0xFF00FF00u));
    graphic_fill_rect_color(g, 0, 0, 10, 10, 0x00FF0000);
    // Zero alpha stops the call before it records vertices or changes the current colour, which is
    // still the green set above.
    EXPECT_EQ(canvas->getVertexCount(), 0);
    EXPECT_EQ(canvas->getColor(), 0x00FF00);
    graphic_fill_rect_color(g, 0, 0, 10, 10, static_cast<int>(0xFFFF0000u));
    EXPECT_EQ(canvas->getVertexCount(), 6);
    // The colour given to a fill that does draw stays current afterwards, so later drawing
    // inherits it.
    EXPECT_EQ(canvas->getColor(), 0xFF0000);
    // Colours arrive with red in the high colour byte, while a vertex takes red from the low byte.
    // A value passed on unswapped would turn up as blue.
    EXPECT_EQ(canvas->getVertexBuffer()->head()[0].color.r, 1.0f);
}

TEST_F(GraphicTest, CirclesAndEllipsesAreGivenByTheirBox) {
    // The arguments are the left and top of the box and then the radius: 10, 10, 5 covers 10..20
    // both ways, with its centre at 15, 15.
    graphic_fill_cycle(g, 10, 10, 5);
    ASSERT_GT(canvas->getVertexCount(), 0);
    float minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (int i = 0; i < canvas->getVertexCount(); ++i) {
        const _VERTEX& v = canvas->getVertexBuffer()->head()[i];
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        // Vertices store y negated, so the sign is turned back before comparing with drawing
        // coordinates.
        minY = std::min(minY, -v.y);
        maxY = std::max(maxY, -v.y);
    }
    EXPECT_EQ(minX, 10);
    EXPECT_EQ(maxX, 20);
    EXPECT_EQ(minY, 10);
    EXPECT_EQ(maxY, 20);
    // Without this the circle's vertices would still be counted, and head()[0] would belong to the
    // circle.
    canvas->clear();
    graphic_draw_ellipse(g, 0, 0, 40, 20);
    EXPECT_EQ(canvas->getVertexCount(), 361);
    EXPECT_EQ(canvas->getVertexBuffer()->head()[0].x, 40.0f);  // 3 o'clock of the box
}

TEST_F(GraphicTest, FontOperationsActOnTheSharedContext) {
    _wstring* name = string_create4("serif");
    graphic_set_font_name(g, name);
    // The getter takes no graphic and here returns an empty string, not the name just set. The
    // caller owns that string and frees it below.
    _wstring* back = graphic_get_font_name();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->length, 0);
    _intarr* size = graphic_get_string_size_with_font(g, name, name, 12);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->length, 2);
    EXPECT_GT(size->data[0], 0);
    graphic_set_font_height(g, 24);
    EXPECT_EQ(graphic_get_font_height(g), 24);
    EXPECT_EQ(graphic_get_setting_font_height(g), 24);
    // 'a' is 97, so the width is 12 + 97 % 3 = 13; it follows the height set just before.
    EXPECT_EQ(graphic_get_char_width(g, 'a'), 24 / 2 + 'a' % 3);
    object_free(reinterpret_cast<_object*>(size));
    object_free(reinterpret_cast<_object*>(back));
    object_free(reinterpret_cast<_object*>(name));
}

TEST_F(GraphicTest, DrawImageCopiesBetweenOffscreenGraphicsOnly) {
    _graphic* src = graphic_create_for(nullptr, 4, 4, 3, 0);
    _graphic* dst = graphic_create_for(nullptr, 6, 6, 3, 0);
    _graphic* other = graphic_create_for(nullptr, 6, 6, 1, 0);
    // Each source pixel holds 0x100 plus its index, so a copied word tells where it came from and
    // never equals the blank 0.
    uint32_t* from = graphic_text_context(src)->GetBitmapDataAddress();
    for (int i = 0; i < 16; ++i)
        from[i] = 0x100u + static_cast<uint32_t>(i);
    graphic_draw_image_from(dst, src, 4, -1);  // only columns 0-1, rows 1-3 of the source land
    const uint32_t* to = graphic_text_context(dst)->GetBitmapDataAddress();
    // Source row r lands on row r - 1 and column c on 4 + c. The pixel at row 0, column 4 is
    // therefore source row 1, column 0, which is 0x104.
    EXPECT_EQ(to[0 * 6 + 4], 0x100u + 1 * 4 + 0);
    EXPECT_EQ(to[2 * 6 + 5], 0x100u + 3 * 4 + 1);
    EXPECT_EQ(to[3 * 6 + 4], 0u);
    EXPECT_EQ(to[0 * 6 + 3], 0u);
    graphic_draw_image_from(other, src, 0, 0);  // another depth: nothing
    EXPECT_EQ(graphic_text_context(other)->GetBitmapDataAddress()[0], 0u);
    graphic_draw_image_from(g, src, 0, 0);  // the screen: nothing
    EXPECT_EQ(canvas->getVertexCount(), 0);
    graphic_draw_image_from(nullptr, src, 0, 0);
    for (_graphic* x : {src, dst, other})
        EXPECT_EQ(object_free(reinterpret_cast<_object*>(x)), 0);
}

TEST_F(GraphicTest, DrawImageCopiesTheImagesOwnBitmapCutToTheDestination) {
    _image* target = image_create(nullptr, 6, 5);
    _image* sprite = image_create(nullptr, 3, 4);
    _graphic* to = image_get_graphic(target, 0);
    _graphic* from = image_get_graphic(sprite, 0);
    uint32_t* src = graphic_text_context(from)->GetBitmapDataAddress();
    for (int i = 0; i < 12; ++i)
        src[i] = 0xFF000000u + static_cast<uint32_t>(i);
    uint32_t* dst = graphic_text_context(to)->GetBitmapDataAddress();
    // At (4, 3) four pixels land; at (-2, -3) only the sprite's last one does, at the top-left.
    // The other three positions put the sprite exactly against an edge, one step from showing.
    struct Case {
        int x, y;
        bool lands;
    } cases[] = {{4, 3, true}, {-2, -3, true}, {6, 0, false}, {0, 5, false}, {-3, 0, false}};
    for (const Case& c : cases) {
        // Blanked for each case, since pixels of the previous copy would otherwise read as stray
        // writes.
        std::fill(dst, dst + 30, 0u);
        graphic_draw_image(to, sprite, c.x, c.y);
        int inked = 0;
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 6; ++col) {
                // Works back from each destination pixel to its source, so the check covers the
                // untouched pixels as well as the copied ones.
                const int sx = col - c.x, sy = row - c.y;
                const bool inside = sx >= 0 && sx < 3 && sy >= 0 && sy < 4;
                EXPECT_EQ(dst[row * 6 + col], inside ? src[sy * 3 + sx] : 0u) << c.x << "," << c.y;
                inked += inside;
            }
        }
        EXPECT_EQ(inked > 0, c.lands) << c.x << "," << c.y;
    }
    object_free(&from->head);
    object_free(&to->head);
    object_free(&sprite->head);
    object_free(&target->head);
}

TEST_F(GraphicTest, DrawImageRefusesTheScreenOtherDepthsAndMissingImages) {
    _image* sprite = image_create(nullptr, 3, 3);
    graphic_draw_image(g, sprite, 0, 0);
    EXPECT_EQ(canvas->getVertexCount(), 0);
    // The refusal has to come before the sprite is asked for its graphic, because asking would
    // create one.
    EXPECT_EQ(sprite->graphic, nullptr) << "a refused copy leaves the image without a graphic";
    _graphic* shallow = graphic_create_for(nullptr, 4, 4, 1, 0);
    graphic_draw_image(shallow, sprite, 0, 0);
    EXPECT_EQ(sprite->graphic, nullptr);
    graphic_draw_image(nullptr, sprite, 0, 0);
    graphic_draw_image(shallow, nullptr, 0, 0);
    EXPECT_EQ(graphic_text_context(shallow)->GetBitmapDataAddress()[0], 0u);
    object_free(&shallow->head);
    object_free(&sprite->head);
}

TEST_F(GraphicTest, AGraphicMadeForAnImageTakesItsSizeAndDepth) {
    _image* picture = image_create(nullptr, 7, 9);
    _graphic* made = graphic_create(picture, 1);
    ASSERT_NE(made, nullptr);
    // The graphic points at the image but the image does not point back, so the caller holds the
    // only handle and frees it before the picture.
    EXPECT_EQ(made->image, picture);
    EXPECT_EQ(made->width, 7);
    EXPECT_EQ(made->height, 9);
    EXPECT_EQ(made->depth, 3);
    EXPECT_EQ(graphic_text_context(made)->GetBufferWidth(), 7);
    EXPECT_EQ(graphic_text_context(made)->GetBufferHeight(), 9);
    EXPECT_EQ(picture->graphic, nullptr) << "the image keeps only the one it asks for itself";
    EXPECT_EQ(graphic_create(nullptr, 0), nullptr);
    object_free(&made->head);
    object_free(&picture->head);
}

TEST_F(GraphicTest, OffscreenGraphicsIgnoreCanvasOperations) {
    _graphic* off = graphic_create_for(nullptr, 8, 8, 3, 0);
    graphic_fill_rect(off, 0, 0, 4, 4);
    graphic_set_clip(off, 0, 0, 1, 1);
    // The clip call is ignored, so the clip still reads as the full width of 8.
    EXPECT_EQ(graphic_get_clip_width(off), 8);
    EXPECT_EQ(graphic_get_string_width(off, nullptr), 0);
    EXPECT_FALSE(graphic_is_screen(off));
    EXPECT_TRUE(graphic_is_screen(g));
    _wstring* s = string_create4("hi");
    graphic_draw_text(off, s, 0, 0, 20);  // the host renders into the context's bitmap
    // One draw call serves the whole string; offscreen text does not go glyph by glyph through a
    // page.
    EXPECT_EQ(static_cast<CFakeTextRasteriser*>(graphic_text_context(off))->drawCalls, 1);
    object_free(reinterpret_cast<_object*>(s));
    object_free(reinterpret_cast<_object*>(off));
}

TEST(Context, TheWindowContextDoesNothingAndIsCurrent) {
    {
        // The constructor makes the context current and the destructor clears it, so the inner
        // braces are what lets the null check below see the end of its life.
        glesWindowContext context;
        EXPECT_EQ(glesContext::_pESContext, &context);
        EXPECT_EQ(context.createContext(nullptr), 1);
        EXPECT_EQ(context.checkCurContext(), 1);
        EXPECT_EQ(context.resize(nullptr), 1);
    }
    EXPECT_EQ(glesContext::_pESContext, nullptr);
    EXPECT_EQ(graphic_get_bit_depth(), 3);
    EXPECT_EQ(graphic_get_pixel(), 0);
}

}  // namespace
