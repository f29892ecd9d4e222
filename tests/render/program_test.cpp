// The four shader programs and the projection from logical units to pixels.
// test-labels: gl
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>

#include "cpci/gl/GLTextures.h"
#include "lib/object.h"
#include "render/GLProgram.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/support/gl_harness.h"

namespace {

using kavro_test::GlTest;
using kavro_test::RgbaImage;
using kavro_test::rgba;

// Clip coordinates of a recorded point (x, stored y, z) under a projection.
void project(const CGLProjection& view, float x, float y, float z, float out[3]) {
    float m[16];
    CGLProgram::computeDefaultMatrix(view, m);
    // The matrix is column-major: m[0], m[4], m[8] and m[12] form the first row. The fourth row is
    // not read and nothing is divided by w, which suits a projection without perspective.
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

TEST(Projection, MapsTheLogicalScreenOntoClipSpace) {
    const CGLProjection screen{960, 640, 1.0f, 0, 0, 0};
    float p[3];
    project(screen, 0, 0, 0, p);
    EXPECT_FLOAT_EQ(p[0], -1.0f);
    EXPECT_FLOAT_EQ(p[1], 1.0f);
    // Recorded points carry y negated, so the bottom of a 640-high screen is -640 and must reach
    // clip -1.
    project(screen, 960, -640, 0, p);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], -1.0f);
}

struct PixelCase {
    float scale, tx, ty;
    float x, y;            // logical point (y as drawn, not negated)
    float pixelX, pixelY;  // from the top-left corner
};

TEST(Projection, ScaleAndTranslationLandWhereTheCanvasExpects) {
    // Translation is added before scaling. The first row gives (5 + 10) * 2 = 30, and the third
    // gives (20 - 4) * 1.5 = 24 and (10 + 6) * 1.5 = 24. Scaling first would give 20 for the
    // first.
    const PixelCase cases[] = {
        {2.0f, 10, 0, 5, 0, 30, 0},
        {1.0f, 0, 0, 100, 200, 100, 200},
        {1.5f, -4, 6, 20, 10, 24, 24},
        {0.5f, 100, 40, 20, 0, 60, 20},
    };
    for (const PixelCase& c : cases) {
        const CGLProjection view{960, 640, c.scale, c.tx, c.ty, 0};
        float p[3];
        project(view, c.x, -c.y, 0, p);
        // Turns clip -1..1 back into pixels. Clip y grows upwards and pixels count downwards,
        // hence 1 - p[1] on the next line.
        EXPECT_NEAR((p[0] + 1) / 2 * 960, c.pixelX, 1e-3) << c.scale << " " << c.tx;
        EXPECT_NEAR((1 - p[1]) / 2 * 640, c.pixelY, 1e-3) << c.scale << " " << c.ty;
    }
}

TEST(Projection, LargerDepthLiesNearerAndScalesWithTheBatch) {
    float back[3], front[3], scaled[3];
    project(CGLProjection{960, 640, 1.0f, 0, 0, 0}, 0, 0, 1, back);
    project(CGLProjection{960, 640, 1.0f, 0, 0, 0}, 0, 0, 2, front);
    project(CGLProjection{960, 640, 2.0f, 0, 0, 3}, 0, 0, 2, scaled);
    // A smaller clip z is nearer, so the z factor is negative and greater depths come out in
    // front.
    EXPECT_LT(front[2], back[2]);
    EXPECT_NEAR(back[2], -0.00001f, 1e-9);
    // The batch's depth is added to the point's before scaling: 2 * (2 + 3) = 10 steps of 0.00001.
    // The step is tiny, so the tolerance has to be far smaller still.
    EXPECT_NEAR(scaled[2], -0.00001f * 2 * (2 + 3), 1e-9);
}

TEST(Projection, UnitScaleWithoutTranslationIsTheDefaultWithTheScreenSize) {
    float m[16];
    CGLProgram::computeDefaultMatrix(CGLProjection{800, 400, 1.0f, 0, 0, 0}, m);
    for (int i = 0; i < 16; ++i) {
        // Only the two size terms may differ from the default matrix: 2 / 800 = 0.0025 for x and 2
        // / 400 = 0.005 for y.
        float expected = i == 0 ? 2.0f / 800 : i == 5 ? 2.0f / 400 : CGLProgram::defaultMatrix[i];
        EXPECT_FLOAT_EQ(m[i], expected) << i;
    }
}

class ProgramGl : public GlTest {
protected:
    void SetUp() override {
        // The base set-up runs first because building the programs makes GL calls, which need a
        // current context.
        GlTest::SetUp();
        kavro_test::ensure_default_programs();
    }
};

bool compiled(GLuint shader) {
    // Starts at 0 so that a query which writes nothing counts as not compiled.
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE;
}

TEST_F(ProgramGl, AllFourCompileLinkAndDefineTheirSlots) {
    // Tells which slots a program must have beyond matrix, position and colour, which all four
    // share.
    struct Expect {
        CGLProgram* program;
        bool textured;
        bool alphaSamplers;
    };
    const Expect programs[] = {
        {CGLProgram::noTextureProgram, false, false},
        {CGLProgram::singleTextureProgram, true, false},
        {CGLProgram::fontTextureProgram, true, false},
        {CGLProgram::alphaTextureProgram, true, true},
    };
    for (const Expect& e : programs) {
        CGLProgram* p = e.program;
        ASSERT_NE(p->programId, 0u);
        EXPECT_TRUE(compiled(p->vertexShader));
        EXPECT_TRUE(compiled(p->fragmentShader));
        GLint linked = 0;
        glGetProgramiv(p->programId, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        // GL reports -1 for a name that is not active in the linked program, so 0 or more proves
        // the slot was found. Location 0 is valid.
        EXPECT_GE(p->getParameterID(CGLProgram::SLOT_MVP_MATRIX), 0);
        EXPECT_GE(p->getParameterID(CGLProgram::SLOT_POSITION), 0);
        EXPECT_GE(p->getParameterID(CGLProgram::SLOT_COLOR), 0);
        if (e.textured) {
            EXPECT_GE(p->getParameterID(CGLProgram::SLOT_TEX_COORD), 0);
        }
        if (e.alphaSamplers) {
            EXPECT_GE(p->getParameterID(CGLProgram::SLOT_TEXTURE), 0);
            EXPECT_GE(p->getParameterID(CGLProgram::SLOT_ALPHA_TEXTURE), 0);
        }
    }
    // Slots the program does not have, negative ones included, answer with the same -1 that GL
    // uses for an unknown name.
    EXPECT_EQ(CGLProgram::noTextureProgram->getParameterID(10), -1);
    EXPECT_EQ(CGLProgram::noTextureProgram->getParameterID(-1), -1);
}

TEST_F(ProgramGl, DefineParameterIgnoresUnknownKindsAndSlots) {
    CGLProgram* p = CGLProgram::singleTextureProgram;
    const int before = p->getParameterID(CGLProgram::SLOT_POSITION);
    // "a_color" is given on purpose with the position slot: were kind 2 accepted, the slot would
    // take another location and the comparison below would notice.
    p->defineParameter(CGLProgram::SLOT_POSITION, "a_color", 2);
    p->defineParameter(12, "a_color", CGLProgram::PARAM_ATTRIBUTE);
    EXPECT_EQ(p->getParameterID(CGLProgram::SLOT_POSITION), before);
}

void put_quad(_VERTEX* q, float x, float y, float w, float h, uint32_t abgr) {
    CGLVertexBuffer::getRectVertex(q, x, y, 0, w, h, 0);
    // Sets the positions only. The corners come as bottom-left, bottom-right, top-left, top-right,
    // so odd corners get u = 1 and the first two get v = 1, which puts the page's first row at the
    // top.
    for (int i = 0; i < 4; ++i) {
        q[i].color = abgr;
        q[i].u = (i & 1) ? 1.0f : 0.0f;
        q[i].v = (i < 2) ? 1.0f : 0.0f;
    }
}

// Quads drawn through the projection cover exactly the pixels the canvas
// promises: ((x + tx) s, (y + ty) s) from the top-left.
TEST_F(ProgramGl, UntexturedQuadsLandOnTheProjectedPixels) {
    CGLVertexBuffer buffer(8);
    put_quad(buffer.slice(4), 4, 6, 10, 5, 0xFF0000FFu);
    put_quad(buffer.slice(4), 10, 12, 8, 4, 0xFF00FF00u);
    kavro_test::draw_quads(CGLProgram::noTextureProgram, &buffer, 0, 1, nullptr, view());
    // Draws only the second quad, under scale 2 and translation 3, 2. Its corner goes to (10 + 3)
    // * 2 = 26 and (12 + 2) * 2 = 28, and its size doubles to 16 x 8.
    kavro_test::draw_quads(CGLProgram::noTextureProgram, &buffer, 1, 1, nullptr, view(2.0f, 3, 2));

    RgbaImage expected(64, 64);
    expected.fillRect(4, 6, 10, 5, rgba(255, 0, 0));
    expected.fillRect(26, 28, 16, 8, rgba(0, 255, 0));
    EXPECT_TRUE(kavro_test::ImagesMatch(readPixels(), expected, 0, "projected"));
}

// A 2 x 2 alpha page drawn 1:1 with the font program: red, green and blue
// from the vertex colour, alpha from the texel; the vertex alpha is unused.
TEST_F(ProgramGl, FontProgramTakesAlphaFromTheTexelOnly) {
    // With blending on, the alpha under test would be mixed into the target instead of being
    // stored as it is.
    glDisable(GL_BLEND);
    _intarr* pixels = intarr_create(4);
    const uint32_t alphas[4] = {0x00, 0x40, 0x80, 0xFF};
    for (int i = 0; i < 4; ++i)
        pixels->data[i] = static_cast<int32_t>((alphas[i] << 24) | 0x123456u);
    CGLTexture page(GL_ALPHA, new CGLBitmapData(pixels, 2, 2));
    object_free(reinterpret_cast<_object*>(pixels));
    // Leaves no texture bound, so the draw must bind the page itself.
    glBindTexture(GL_TEXTURE_2D, 0);

    CGLVertexBuffer buffer(4);
    // The colour's low byte is red, giving 0x20, 0x80, 0xFF, and its alpha of 0x10 must not show
    // in the result.
    put_quad(buffer.slice(4), 0, 0, 2, 2, 0x10FF8020u);
    kavro_test::draw_quads(CGLProgram::fontTextureProgram, &buffer, 0, 1, &page, view());
    // The bitmap waits in the page until its first use and is dropped once uploaded.
    EXPECT_EQ(page.pending, nullptr);
    EXPECT_TRUE(page.isCreated());

    RgbaImage expected(2, 2);
    for (int i = 0; i < 4; ++i)
        expected.set(i % 2, i / 2, rgba(0x20, 0x80, 0xFF, alphas[i]));
    EXPECT_TRUE(kavro_test::ImagesMatch(readPixels(0, 0, 2, 2), expected, 1, "font"));
}

// Colour from unit 0 times the vertex colour, alpha from the red channel of
// the image on unit 1.
TEST_F(ProgramGl, AlphaProgramReadsTheSecondUnitsRed) {
    glDisable(GL_BLEND);
    // Binding uploads the page at once. That matters for the alpha page, whose id is bound by hand
    // below. The caller deletes both pages.
    auto make_page = [](uint32_t a, uint32_t b) {
        _intarr* pixels = intarr_create(2);
        pixels->data[0] = static_cast<int32_t>(a);
        pixels->data[1] = static_cast<int32_t>(b);
        auto* page = new CGLTexture(GL_UNSIGNED_BYTE, new CGLBitmapData(pixels, 2, 1));
        object_free(reinterpret_cast<_object*>(pixels));
        page->bind();
        return page;
    };
    // The alphas 7 and 9 must vanish: the result takes 0x33 and 0xCC from the red of the second
    // page.
    CGLTexture* colour = make_page(rgba(200, 100, 50, 7), rgba(0, 255, 0, 9));
    CGLTexture* alpha = make_page(rgba(0x33, 1, 2, 255), rgba(0xCC, 3, 4, 255));
    // draw_quads is handed only the colour page, so unit 1 is filled here. Unit 0 is made active
    // again before the draw, or the colour page could be bound over the alpha page.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, alpha->getTextureId());
    glActiveTexture(GL_TEXTURE0);

    CGLVertexBuffer buffer(4);
    put_quad(buffer.slice(4), 0, 0, 2, 1, 0xFFFFFFFFu);
    kavro_test::draw_quads(CGLProgram::alphaTextureProgram, &buffer, 0, 1, colour, view());
    RgbaImage expected(2, 1);
    expected.set(0, 0, rgba(200, 100, 50, 0x33));
    expected.set(1, 0, rgba(0, 255, 0, 0xCC));
    EXPECT_TRUE(kavro_test::ImagesMatch(readPixels(0, 0, 2, 1), expected, 1, "alpha"));
    delete colour;
    delete alpha;
}

}  // namespace
