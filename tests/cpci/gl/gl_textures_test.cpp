// Texture pages on the GL context: every upload format read back through a
// 1:1 draw, pages created with their filters, and an area drawn in the eight
// sprite transforms against a golden image.
// test-labels: gl
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <vector>

#include "cpci/gl/GLTextures.h"
#include "lib/object.h"
#include "render/GLProgram.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_harness.h"

namespace {

using kavro_test::RgbaImage;
using kavro_test::make_bitmap;
using kavro_test::rgba;

// Channels that differ in every bit position the 16-bit formats keep.
uint32_t pattern(int x, int y) {
    return rgba(17 * x + 40 * y + 3, 255 - 23 * x - 7 * y, 60 * y + 9 * x, 37 * x + 91 * y + 5);
}

class TextureUpload : public kavro_test::GlTest {
protected:
    int surfaceWidth() const override { return 32; }
    int surfaceHeight() const override { return 16; }
    void SetUp() override {
        GlTest::SetUp();
        kavro_test::ensure_default_programs();
        glDisable(GL_BLEND);
    }
    // Draws the whole page at the surface's top-left, one texel per pixel.
    void drawPage(CGLTexture* page, CGLProgram* program) {
        CGLVertexBuffer buffer(4);
        _VERTEX* q = buffer.slice(4);
        CGLVertexBuffer::getRectVertex(q, 0, 0, 0, static_cast<float>(page->getWidth()),
                                       static_cast<float>(page->getHeight()), 0);
        CGLTextureWrapper wrapper(page, 1);
        wrapper.defineArea(0, 0, page->getWidth(), page->getHeight());
        wrapper.getAreaParam(0, 0, q);
        for (int i = 0; i < 4; ++i)
            q[i].color = 0xFFFFFFFFu;
        kavro_test::draw_quads(program, &buffer, 0, 1, page, view());
    }
};

// What a texel reads back as after the format kept the top bits of each
// channel (GL widens n bits to 8 by v * 255 / (2^n - 1)).
uint8_t widen(uint32_t c, int bits) {
    const uint32_t v = (c & 0xFF) >> (8 - bits);
    return static_cast<uint8_t>((v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
}

struct FormatCase {
    const char* name;
    unsigned format;
    int bits[4];  // red, green, blue, alpha; 0: not kept
    int tolerance;
};

TEST_F(TextureUpload, EveryFormatReadsBackAsItsQuantisedPixels) {
    const FormatCase cases[] = {
        {"8888", GL_UNSIGNED_BYTE, {8, 8, 8, 8}, 0},
        {"4444", GL_UNSIGNED_SHORT_4_4_4_4, {4, 4, 4, 4}, 1},
        {"5551", GL_UNSIGNED_SHORT_5_5_5_1, {5, 5, 5, 1}, 1},
        {"alpha", GL_ALPHA, {0, 0, 0, 8}, 0},
    };
    // Odd widths make the 16-bit rows and the alpha rows need their padding.
    struct Placed {
        int w, h;
    };
    const Placed sizes[] = {{3, 2}, {5, 3}, {7, 5}, {1, 4}, {2, 2}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        glClear(GL_COLOR_BUFFER_BIT);
        CGLMutableTexture page(c.format, 32, 16, 0);
        std::vector<CGLRect> placed;
        for (const Placed& s : sizes) {
            _intarr* r = page.addImage(make_bitmap(s.w, s.h, pattern));
            ASSERT_NE(r, nullptr);
            placed.push_back(CGLRect{r->data[0], r->data[1], r->data[2], r->data[3]});
            object_free(reinterpret_cast<_object*>(r));
        }
        drawPage(&page, c.format == GL_ALPHA ? CGLProgram::fontTextureProgram : CGLProgram::singleTextureProgram);
        EXPECT_EQ(page.pendingCount(), 0);
        for (const CGLRect& r : placed) {
            RgbaImage expected(r.width, r.height);
            for (int y = 0; y < r.height; ++y) {
                for (int x = 0; x < r.width; ++x) {
                    const uint32_t p = pattern(x, y);
                    uint8_t ch[4];
                    for (int k = 0; k < 4; ++k)
                        ch[k] = c.bits[k] ? widen(p >> (8 * k), c.bits[k]) : 255;
                    expected.set(x, y, rgba(ch[0], ch[1], ch[2], ch[3]));
                }
            }
            EXPECT_TRUE(kavro_test::ImagesMatch(readPixels(r.x, r.y, r.width, r.height), expected, c.tolerance,
                                                std::string(c.name) + "_" + std::to_string(r.width) + "x" +
                                                    std::to_string(r.height)));
        }
    }
}

TEST_F(TextureUpload, AnUnknownFormatUploadsNothing) {
    CGLBitmapData* bitmap = make_bitmap(2, 2, pattern);
    CGLTexture page(GL_UNSIGNED_BYTE, make_bitmap(2, 2, [](int, int) { return rgba(9, 9, 9); }));
    page.bind();
    bitmap->loadToHardware(0, 0, 0x1234);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    drawPage(&page, CGLProgram::singleTextureProgram);
    EXPECT_TRUE(kavro_test::ImagesMatch(readPixels(0, 0, 2, 2), RgbaImage(2, 2, rgba(9, 9, 9)), 0, "unchanged"));
    delete bitmap;
}

TEST_F(TextureUpload, PagesAreCreatedOnFirstBindWithTheirFilters) {
    struct Case {
        uint8_t smooth;
        GLint filter;
    };
    for (Case c : {Case{1, GL_LINEAR}, Case{0, GL_NEAREST}}) {
        CGLMutableTexture page(GL_UNSIGNED_BYTE, 8, 8, c.smooth);
        EXPECT_FALSE(page.isCreated());
        page.bind();
        ASSERT_TRUE(page.isCreated());
        GLint bound = 0, min = 0, mag = 0, wrapS = 0, wrapT = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        EXPECT_EQ(static_cast<GLuint>(bound), page.getTextureId());
        EXPECT_EQ(min, c.filter);
        EXPECT_EQ(mag, c.filter);
        EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(wrapT, GL_REPEAT);
        // Later binds only bind.
        const GLuint id = page.getTextureId();
        glBindTexture(GL_TEXTURE_2D, 0);
        page.bind();
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), id);
    }
}

// A 4 x 3 picture of distinct colours drawn in the eight transforms; the
// expected image comes from what each transform means, pixel by pixel.
class SpriteTransforms : public TextureUpload {
protected:
    int surfaceWidth() const override { return 48; }
    int surfaceHeight() const override { return 8; }
};

uint32_t picture(int x, int y) { return rgba(60 * x + 20, 100 * y + 30, 255 - 50 * x - 40 * y); }

// The source pixel a transform shows at (x, y) of its footprint.
uint32_t transformed(int t, int x, int y) {
    const int w = 4, h = 3;
    switch (t) {
    case 0: return picture(x, y);
    case 1: return picture(x, h - 1 - y);              // upside down
    case 2: return picture(w - 1 - x, y);              // mirror
    case 3: return picture(w - 1 - x, h - 1 - y);      // rotate 180
    case 4: return picture(y, x);                      // mirror and rotate 270
    case 5: return picture(y, h - 1 - x);              // rotate 90 clockwise
    case 6: return picture(w - 1 - y, x);              // rotate 270
    default: return picture(w - 1 - y, h - 1 - x);     // mirror and rotate 90
    }
}

TEST_F(SpriteTransforms, AreaDrawnInAllEightTransformsMatchesTheGolden) {
    CGLMutableTexture page(GL_UNSIGNED_BYTE, 16, 16, 0);
    // A neighbour first, so that the area lies off the page's origin with
    // other texels around it.
    object_free(reinterpret_cast<_object*>(page.addImage(make_bitmap(5, 5, [](int, int) { return rgba(255, 0, 255); }))));
    _intarr* r = page.addImage(make_bitmap(4, 3, picture));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->data[1], 5);
    CGLTextureWrapper wrapper(&page, 1);
    wrapper.defineArea(r->data[0], r->data[1], 4, 3);
    object_free(reinterpret_cast<_object*>(r));

    CGLVertexBuffer buffer(32);
    for (int t = 0; t < 8; ++t) {
        _VERTEX* q = buffer.slice(4);
        CGLVertexBuffer::getRectVertex(q, static_cast<float>(t * 6), 1, 0, 4, 3, t > 3);
        wrapper.getAreaParam(0, t, q);
        for (int i = 0; i < 4; ++i)
            q[i].color = 0xFFFFFFFFu;
    }
    kavro_test::draw_quads(CGLProgram::singleTextureProgram, &buffer, 0, 8, &page, view());

    RgbaImage expected(48, 8);
    for (int t = 0; t < 8; ++t) {
        const int fw = t > 3 ? 3 : 4, fh = t > 3 ? 4 : 3;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x)
                expected.set(t * 6 + x, 1 + y, transformed(t, x, y));
    }
    const std::string golden = "tests/cpci/gl/golden/sprite_transforms.png";
    if (kavro_test::golden_update_requested()) {
        ASSERT_TRUE(kavro_test::png_write(kavro_test::source_path(golden), expected));
    }
    EXPECT_TRUE(kavro_test::ImagesMatch(readPixels(), expected, 0, "sprite_transforms"));
    EXPECT_TRUE(kavro_test::MatchesGolden(readPixels(), golden, 0));
}

}  // namespace
