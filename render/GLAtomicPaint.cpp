// Replay of one run: texture and program, vertex buffer, option, one draw.
#include "render/GLAtomicPaint.h"

#include <cstring>

#include "cpci/gl/GLCompressedTexture.h"
#include "cpci/gl/GLTextures.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"
#include "render/GLProgram.h"
#include "cpci/gl/GLVertexBuffer.h"

void CGLAtomicPaint::init(CGLGraphics* canvas, int runKind, CGLTexture* page, const CGLPaintOption& runOption) {
    kind = runKind;
    texture = page;
    option = runOption;
    vertexBuffer = canvas->getVertexBuffer();
    firstVertex = static_cast<int>(vertexBuffer->current());
    count = 0;
}

_VERTEX* CGLAtomicPaint::currentVertex() const {
    return vertexBuffer->head() + firstVertex + count * verticesPerPrimitive();
}

namespace {

CGLProgram* program_for(CGLTexture* texture) {
    if (!texture)
        return CGLProgram::noTextureProgram;
    const char* name = texture->getClass();
    if (std::strcmp(name, "CGLCompressedTexture") == 0)
        return static_cast<CGLCompressedTexture*>(texture)->hasSeparatedAlphaData() ? CGLProgram::alphaTextureProgram
                                                                                    : CGLProgram::singleTextureProgram;
    if (std::strcmp(name, "CGLFontTexture") == 0)
        return CGLProgram::fontTextureProgram;
    return CGLProgram::singleTextureProgram;
}

CGLProjection current_view() {
    CGLProjection view;
    view.screenWidth = CGLGraphics::screenWidth;
    view.screenHeight = CGLGraphics::screenHeight;
    view.scale = CGLGraphics::paintScale;
    view.transX = CGLGraphics::paintTransX;
    view.transY = CGLGraphics::paintTransY;
    view.transZ = CGLGraphics::paintTransZ;
    return view;
}

}  // namespace

void CGLAtomicPaint::applyTexture() {
    CGLBackend* gl = CGLBackend::get();
    if (texture != CGLGraphics::paintTexture) {
        if (texture)
            gl->bindTexture(texture);
        CGLGraphics::paintTexture = texture;
    }
    CGLProgram* program = program_for(texture);
    if (program != CGLGraphics::paintProgram) {
        gl->useProgram(program);
        CGLGraphics::attributeBase = -1;
        gl->loadProjection(program, current_view());
        if (program == CGLProgram::alphaTextureProgram) {
            gl->setSampler(program, CGLProgram::SLOT_TEXTURE, 0);
            gl->setSampler(program, CGLProgram::SLOT_ALPHA_TEXTURE, 1);
        }
        CGLGraphics::paintProgram = program;
    }
}

void CGLAtomicPaint::applyVBO() {
    if (vertexBuffer != CGLGraphics::currentVertexBuffer || vertexBuffer->isDirty()) {
        CGLBackend::get()->useVertexBuffer(vertexBuffer);
        CGLGraphics::currentVertexBuffer = vertexBuffer;
        // A buffer that grew is a new GL buffer: pointers into the old one
        // no longer hold.
        CGLGraphics::attributeBase = -1;
    }
}

namespace {

// The attribute pointers are set again only when the program or the buffer
// changed, or when the run lies where the current ones cannot reach it: before
// their base, or (quads) off a quad boundary or past the shared index buffer.
int attribute_base(CGLBackend* gl, CGLProgram* program, int first, int quads, bool textured) {
    int base = CGLGraphics::attributeBase;
    bool reach = base >= 0 && first >= base && (!textured || CGLGraphics::attributeTextured);
    if (reach && quads > 0)
        reach = (first - base) % 4 == 0 && (first - base) / 4 + quads <= CGLVertexBuffer::kQuadCount;
    if (!reach) {
        gl->vertexAttributes(program, first, textured);
        base = first;
        CGLGraphics::attributeBase = first;
        CGLGraphics::attributeTextured = textured;
    }
    return first - base;
}

}  // namespace

void CGLAtomicPaint::draw() {
    if (count <= 0)
        return;
    applyTexture();
    applyVBO();
    option.apply();
    CGLBackend* gl = CGLBackend::get();
    CGLProgram* program = CGLGraphics::paintProgram;
    if (kind == KIND_QUADS) {
        // One indexed draw reaches only as many quads as the shared index
        // buffer holds; a longer run is drawn in pieces.
        for (int done = 0; done < count; done += CGLVertexBuffer::kQuadCount) {
            int n = count - done;
            if (n > CGLVertexBuffer::kQuadCount)
                n = CGLVertexBuffer::kQuadCount;
            const int offset = attribute_base(gl, program, firstVertex + done * 4, n, true);
            gl->drawQuads(offset / 4, n);
        }
    } else {
        const int offset = attribute_base(gl, program, firstVertex, 0, false);
        if (kind == KIND_TRIANGLES)
            gl->drawArrays(CGLBackend::MODE_TRIANGLES, offset, count * 3);
        else
            gl->drawArrays(CGLBackend::MODE_LINE_STRIP, offset, count);
    }
    option.unapply();
}
