// Compressed texture pages on the GL context: ETC1 pages made with the
// system's ETC1 encoder draw the decoded colours, the two-image kind draws
// its alpha from the second image on unit 1, and the kinds without upload
// still drop their bytes.
// test-labels: gl
#include <ETC1/etc1.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpci/gl/GLCompressedTexture.h"
#include "cpci/gl/GLTextureManager.h"
#include "lib/object.h"
#include "lib/string.h"
#include "render/GLProgram.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/support/gl_harness.h"

namespace {

using kavro_test::RgbaImage;
using kavro_test::rgba;

// Holds one string for a scope: the constructor makes it, the destructor drops that reference, and
// the conversion lets it stand wherever a _wstring* is wanted.
struct Name {
    _wstring* s;
    explicit Name(const char* text) : s(string_create4(text)) {}
    ~Name() { object_free(reinterpret_cast<_object*>(s)); }
    operator _wstring*() const { return s; }
};

// One ETC1 image in its 16-byte container, and what a decoder makes of it.
struct Etc1Image {
    // The 16-byte PKM header followed by the blocks, which is the form a compressed page takes its
    // bytes in.
    std::vector<uint8_t> container;
    std::vector<uint8_t> decoded;  // RGB, rows from the top
};

// The pixel callback packs red in the lowest byte, then green, then blue. ETC1 is lossy, so the
// encoder's output is decoded again at once and the tests compare with that, not with the source
// pixels.
Etc1Image encode(int w, int h, uint32_t (*pixel)(int x, int y)) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = pixel(x, y);
            uint8_t* out = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            out[0] = p & 0xFF;
            out[1] = (p >> 8) & 0xFF;
            out[2] = (p >> 16) & 0xFF;
        }
    Etc1Image image;
    const etc1_uint32 size = etc1_get_encoded_data_size(w, h);
    // For an 8x8 image the blocks take 32 bytes (four blocks of 8), so the container is 48 bytes
    // long.
    image.container.resize(ETC_PKM_HEADER_SIZE + size);
    etc1_pkm_format_header(image.container.data(), w, h);
    EXPECT_EQ(etc1_encode_image(rgb.data(), w, h, 3, w * 3, image.container.data() + ETC_PKM_HEADER_SIZE), 0);
    image.decoded.resize(rgb.size());
    EXPECT_EQ(etc1_decode_image(image.container.data() + ETC_PKM_HEADER_SIZE, image.decoded.data(), w, h, 3, w * 3), 0);
    return image;
}

// Joins one or two containers without a gap, the colour image first and the alpha image after it.
// The caller owns the returned array and releases it.
_bytearr* bytes_of(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b = {}) {
    _bytearr* data = bytearr_create(static_cast<int>(a.size() + b.size()));
    std::memcpy(data->data, a.data(), a.size());
    // A one-image page passes no second container, and the data pointer of an empty vector may be
    // null, so the copy is skipped.
    if (!b.empty())
        std::memcpy(data->data + a.size(), b.data(), b.size());
    return data;
}

uint32_t colours(int x, int y) { return rgba(30 * x + 10, 200 - 20 * y, (x * y * 13) & 0xFF); }
uint32_t coverage(int x, int y) {
    // The left four columns rise from 40 to 110 over eight rows, and the rest fall from 220 to
    // 136. The step lies on a 4-pixel block border, so no block has to hold both ramps.
    const uint32_t v = static_cast<uint32_t>(x < 4 ? 40 + 10 * y : 220 - 12 * y);
    // Grey, so every channel carries the alpha value and the test can read it back from red alone.
    return rgba(v, v, v);
}

class CompressedPage : public kavro_test::GlTest {
protected:
    // Sixteen by eight holds the largest page drawn here at 1:1. The 8x8 page covers only part of
    // it, so its test reads back just that part.
    int surfaceWidth() const override { return 16; }
    int surfaceHeight() const override { return 8; }
    void SetUp() override {
        // The base set-up goes first because the GL calls after it need a current context.
        GlTest::SetUp();
        kavro_test::ensure_default_programs();
        // With blending off the surface keeps the colour and alpha the program wrote, so alpha can
        // be compared as well.
        glDisable(GL_BLEND);
    }
    void TearDown() override {
        // The manager's state is static and outlives a fixture, so it is emptied here, while the
        // GL context is still there to delete textures in.
        CGLTextureManager::destroy();
        GlTest::TearDown();
    }
    // Draws the page 1:1 with the program the canvas picks for it.
    void draw(CGLCompressedTexture* page) {
        // Binding comes before the program is chosen: the first bind uploads the bytes, and only
        // then does hasSeparatedAlphaData tell a two-image page from a plain one.
        page->bind();
        CGLProgram* program =
            page->hasSeparatedAlphaData() ? CGLProgram::alphaTextureProgram : CGLProgram::singleTextureProgram;
        // The single area spans the whole page, so the quad of the page's size puts one texel on
        // each pixel.
        CGLTextureWrapper wrapper(page, 1);
        wrapper.defineArea(0, 0, page->getWidth(), page->getHeight());
        CGLVertexBuffer buffer(4);
        _VERTEX* q = buffer.slice(4);
        CGLVertexBuffer::getRectVertex(q, 0, 0, 0, static_cast<float>(page->getWidth()),
                                       static_cast<float>(page->getHeight()), 0);
        wrapper.getAreaParam(0, 0, q);
        // Opaque white, so a program that multiplies by the vertex colour leaves the texels
        // unchanged.
        for (int i = 0; i < 4; ++i)
            q[i].color = 0xFFFFFFFFu;
        kavro_test::draw_quads(program, &buffer, 0, 1, page, view());
    }
};

TEST_F(CompressedPage, Etc1PageDrawsTheDecodedColours) {
    const Etc1Image image = encode(8, 8, colours);
    Name pool("map"), name("tile"), kind("etc1");
    _bytearr* data = bytes_of(image.container);
    CGLCompressedTexture* page = CGLTextureManager::registerCompressedTexture(pool, name, kind, 8, 8, data);
    // The test's reference goes before the upload, which happens only in update, so the page has
    // to keep the bytes alive itself.
    object_free(reinterpret_cast<_object*>(data));
    ASSERT_NE(page, nullptr);
    // Registration makes no GL texture; that is left to update on the GL thread.
    EXPECT_FALSE(page->isCreated());
    CGLTextureManager::update();
    EXPECT_TRUE(page->isCreated());
    EXPECT_EQ(page->data, nullptr);
    EXPECT_FALSE(page->hasSeparatedAlphaData());
    EXPECT_STREQ(page->getClass(), "CGLCompressedTexture");

    draw(page);
    RgbaImage expected(8, 8);
    // Index i runs row by row: i = 10 is column 2 of row 1, with its red at decoded[30].
    for (int i = 0; i < 64; ++i)
        expected.set(i % 8, i / 8, rgba(image.decoded[i * 3], image.decoded[i * 3 + 1], image.decoded[i * 3 + 2]));
    EXPECT_TRUE(kavro_test::ImagesMatch(readPixels(0, 0, 8, 8), expected, 1, "etc1"));
}

TEST_F(CompressedPage, TwoImageKindTakesItsAlphaFromTheSecondImageOnUnitOne) {
    const Etc1Image colour = encode(16, 8, colours), alpha = encode(16, 8, coverage);
    // Each 16x8 container is 16 + 64 bytes, so the page receives 160 bytes.
    _bytearr* data = bytes_of(colour.container, alpha.container);
    Name kind("etc2");
    // Made without the manager, so no update uploads it; the bind inside draw does.
    CGLCompressedTexture page(kind, 16, 8, data, 0);
    object_free(reinterpret_cast<_object*>(data));
    EXPECT_FALSE(page.hasSeparatedAlphaData());

    draw(&page);
    ASSERT_TRUE(page.hasSeparatedAlphaData());
    GLint active = 0, unitOne = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Binding the alpha texture switches to unit 1, and bind must switch back, or later texture
    // calls would act on the wrong unit.
    EXPECT_EQ(active, GL_TEXTURE0);
    glActiveTexture(GL_TEXTURE1);
    // GL reports the binding of the active unit only, hence the switch to unit 1 and back around
    // this query.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unitOne);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(unitOne), page.alphaTextureId);

    RgbaImage expected(16, 8);
    // Colour comes from the first decoded image and alpha from the red channel of the second.
    for (int i = 0; i < 16 * 8; ++i)
        expected.set(i % 16, i / 16,
                     rgba(colour.decoded[i * 3], colour.decoded[i * 3 + 1], colour.decoded[i * 3 + 2],
                          alpha.decoded[i * 3]));
    EXPECT_TRUE(kavro_test::ImagesMatch(readPixels(), expected, 1, "etc2"));

    // Later binds put both textures back on their units.
    glActiveTexture(GL_TEXTURE1);
    // Without clearing unit 1 the texture from the first draw would still be bound there, and the
    // check below would pass even if bind did nothing.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    page.bind();
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unitOne);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(unitOne), page.alphaTextureId);
}

TEST_F(CompressedPage, KindsWithoutUploadStillGetATextureAndDropTheirBytes) {
    for (const char* k : {"pvrtc4", "pvrtc42"}) {
        Name kind(k);
        _bytearr* data = bytearr_create(64);
        CGLCompressedTexture page(kind, 8, 8, data, 1);
        object_free(reinterpret_cast<_object*>(data));
        // The bind makes a texture name and sets its parameters even though no pixels are uploaded
        // for these kinds.
        page.bind();
        EXPECT_TRUE(page.isCreated()) << k;
        EXPECT_NE(page.getTextureId(), 0u) << k;
        EXPECT_EQ(page.data, nullptr) << k;
        EXPECT_FALSE(page.hasSeparatedAlphaData()) << k;
        GLint filter = 0;
        // The query reads whichever texture is bound on the active unit, so it relies on the bind
        // above.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(filter, GL_LINEAR) << k;
    }
}

// A page made directly with bytes that do not fit its size is never uploaded.
TEST_F(CompressedPage, BytesOfTheWrongLengthAreNeverUploaded) {
    Name kind("etc1");
    // An 8x8 ETC1 page needs 16 + 32 = 48 bytes; ten do not even fill the header.
    _bytearr* data = bytearr_create(10);
    CGLCompressedTexture page(kind, 8, 8, data, 0);
    object_free(reinterpret_cast<_object*>(data));
    page.bind();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(page.isCreated());
    EXPECT_EQ(page.data, nullptr);
}

TEST(CompressedSize, Etc1ImagesTakeEightBytesPerStartedBlock) {
    struct Case {
        int w, h;
        int64_t bytes;
    };
    // Sizes round up to whole 4x4 blocks: 5x5 takes 2 x 2 blocks, or 32 bytes, and 1x1 still takes
    // one. Zero, negative and too large sides give -1.
    for (Case c : {Case{4, 4, 8}, Case{8, 4, 16}, Case{5, 5, 32}, Case{1, 1, 8}, Case{1024, 1024, 524288},
                   Case{0, 4, -1}, Case{4, -1, -1}, Case{8193, 4, -1}}) {
        EXPECT_EQ(CGLCompressedTexture::etc1ImageSize(c.w, c.h), c.bytes) << c.w << "x" << c.h;
        // The system's function takes unsigned sizes and has no -1 answer, so it is compared for
        // valid sizes only.
        if (c.bytes > 0) {
            EXPECT_EQ(static_cast<int64_t>(etc1_get_encoded_data_size(c.w, c.h)), c.bytes);
        }
    }
}

}  // namespace
