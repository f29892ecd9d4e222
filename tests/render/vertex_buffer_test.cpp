// The canvas's vertex buffer: growth, upload, the shared quad index buffer,
// quad placement and the packed colour conversion.
// test-labels: gl
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "render/GLProgram.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/support/gl_harness.h"

namespace {

using kavro_test::GlTest;
using kavro_test::RgbaImage;
using kavro_test::rgba;

struct SliceCase {
    const char* name;
    unsigned capacity;
    unsigned held;
    unsigned asked;
    unsigned grownTo;
};

TEST(VertexBufferSlice, GrowsByDoublingAndKeepsWhatWasRecorded) {
    const SliceCase cases[] = {
        {"fits exactly", 100, 0, 100, 100},
        {"one more doubles", 100, 0, 101, 200},
        {"several doublings", 100, 30, 250, 400},
        {"zero on a full buffer", 100, 100, 0, 100},
        {"zero capacity still grows", 0, 0, 5, 8},
    };
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGLVertexBuffer buffer(c.capacity);
        if (c.held) {
            _VERTEX* first = buffer.slice(c.held);
            ASSERT_NE(first, nullptr);
            for (unsigned i = 0; i < c.held; ++i)
                first[i].x = static_cast<float>(i);
        }
        buffer.dirty = 0;
        _VERTEX* reserved = buffer.slice(c.asked);
        ASSERT_NE(reserved, nullptr);
        EXPECT_EQ(reserved, buffer.head() + c.held);
        EXPECT_EQ(buffer.getCapacity(), c.grownTo);
        EXPECT_EQ(buffer.current(), c.held + c.asked);
        EXPECT_TRUE(buffer.isDirty());
        for (unsigned i = 0; i < c.held; ++i)
            ASSERT_EQ(buffer.head()[i].x, static_cast<float>(i));
    }
}

TEST(VertexBufferSlice, RefusesARequestTheHostArrayCannotHold) {
    CGLVertexBuffer buffer(100);
    buffer.slice(10);
    EXPECT_EQ(buffer.slice(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(buffer.current(), 10u);
    EXPECT_EQ(buffer.getCapacity(), 100u);
}

TEST(VertexBufferReset, ForgetsVerticesButKeepsTheArray) {
    CGLVertexBuffer buffer(4);
    buffer.slice(20);
    buffer.dirty = 0;
    buffer.reset();
    EXPECT_EQ(buffer.current(), 0u);
    EXPECT_EQ(buffer.getCapacity(), 32u);
    EXPECT_TRUE(buffer.isDirty());
}

TEST(VertexColor, ConvertsPackedBytesLowByteRed) {
    _COLOR c;
    c = 0x80FF4020u;
    EXPECT_FLOAT_EQ(c.r, 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(c.g, 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 0x80 / 255.0f);
}

TEST(VertexRect, PlacesPlainAndRotatedQuads) {
    _VERTEX v[4];
    // A 30 x 10 image at (5, 7): corners bottom-left, bottom-right, top-left,
    // top-right, y stored negated.
    CGLVertexBuffer::getRectVertex(v, 5, 7, 3, 30, 10, 0);
    const float plain[4][2] = {{5, -17}, {35, -17}, {5, -7}, {35, -7}};
    // Rotated, the same image stands 10 wide and 30 tall: top-left,
    // bottom-left, top-right, bottom-right.
    _VERTEX r[4];
    CGLVertexBuffer::getRectVertex(r, 5, 7, 3, 30, 10, 1);
    const float rotated[4][2] = {{5, -7}, {5, -37}, {15, -7}, {15, -37}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, plain[i][0]) << i;
        EXPECT_EQ(v[i].y, plain[i][1]) << i;
        EXPECT_EQ(v[i].z, 3.0f);
        EXPECT_EQ(r[i].x, rotated[i][0]) << i;
        EXPECT_EQ(r[i].y, rotated[i][1]) << i;
        EXPECT_EQ(r[i].z, 3.0f);
    }
}

class VertexBufferGl : public GlTest {};

GLint bound_buffer_size(GLenum target) {
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    return size;
}

TEST_F(VertexBufferGl, UploadsTheWholeArrayOnceThenOnlyWhatChanged) {
    CGLVertexBuffer buffer(100);
    buffer.slice(100);
    buffer.use();
    const unsigned first = buffer.bufferId;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 100 * 36);
    EXPECT_FALSE(buffer.isDirty());

    // slice (0) on the full buffer keeps the GL buffer but marks it dirty.
    buffer.slice(0);
    EXPECT_EQ(buffer.bufferId, first);
    EXPECT_TRUE(buffer.isDirty());
    buffer.use();
    EXPECT_FALSE(buffer.isDirty());

    // Growth drops the GL buffer; the next use makes one of the new size.
    buffer.slice(1);
    EXPECT_EQ(buffer.bufferId, 0u);
    buffer.use();
    EXPECT_NE(buffer.bufferId, 0u);
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 200 * 36);
    CGLVertexBuffer::unuse();
}

// Every quad but the last of the shared index buffer is degenerate, so the
// one visible rectangle shows that indexed draws reach all 10000 quads.
TEST_F(VertexBufferGl, SharedIndexBufferCoversTenThousandQuads) {
    kavro_test::ensure_default_programs();
    CGLVertexBuffer buffer(4);
    _VERTEX* quads = buffer.slice(CGLVertexBuffer::kQuadCount * 4);
    ASSERT_NE(quads, nullptr);
    for (int i = 0; i < CGLVertexBuffer::kQuadCount * 4; ++i) {
        quads[i] = _VERTEX{};
        quads[i].color = 0xFF0000FFu;
    }
    CGLVertexBuffer::getRectVertex(quads + (CGLVertexBuffer::kQuadCount - 1) * 4, 8, 4, 0, 16, 8, 0);
    kavro_test::draw_quads(CGLProgram::noTextureProgram, &buffer, 0, CGLVertexBuffer::kQuadCount, nullptr, view());
    EXPECT_EQ(bound_buffer_size(GL_ELEMENT_ARRAY_BUFFER), 120000);

    RgbaImage expected(64, 64);
    expected.fillRect(8, 4, 16, 8, rgba(255, 0, 0));
    EXPECT_TRUE(kavro_test::ImagesMatch(readPixels(), expected, 0, "last_quad"));
    CGLVertexBuffer::unuseQuadsIndice();
    EXPECT_EQ(CGLVertexBuffer::quadsBinded, 0);
}

}  // namespace
