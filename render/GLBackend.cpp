// The default canvas backend: straight OpenGL ES 2.0 and the GL floor.
#include "render/GLBackend.h"

#include <GLES2/gl2.h>

#include <cstdint>

#include "cpci/gl/GLTextures.h"
#include "render/GLProgram.h"
#include "cpci/gl/GLVertexBuffer.h"

namespace {
// Carries out the canvas replay's requests as OpenGL ES 2.0 calls, through one stateless default
// object that a test can swap for its own. A run needs its program in use and its vertex buffer
// bound before vertexAttributes, because GL ties the pointers to the buffer bound at that moment.
// The draws come last and count from the vertex at which those pointers start.
CGLBackend glBackend;
}

// The address of a static object is a constant, so get() already works while other static objects
// are being constructed.
CGLBackend* CGLBackend::current = &glBackend;

// Null puts the default GL backend back. Ownership does not pass: the replaced backend is
// returned, not deleted, so a caller can reinstall it later.
CGLBackend* CGLBackend::install(CGLBackend* backend) {
    CGLBackend* previous = current;
    current = backend ? backend : &glBackend;
    return previous;
}

void CGLBackend::setScissorTest(bool on) {
    if (on)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

void CGLBackend::scissor(int x, int y, int w, int h) { glScissor(x, y, w, h); }

void CGLBackend::viewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }

void CGLBackend::setBlend(bool on) {
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

// The factors must already be GL enum values; they are cast, not translated.
void CGLBackend::blendFunc(int src, int dst) { glBlendFunc(static_cast<GLenum>(src), static_cast<GLenum>(dst)); }

void CGLBackend::depthMask(bool on) { glDepthMask(on ? GL_TRUE : GL_FALSE); }

void CGLBackend::bindTexture(CGLTexture* texture) {
    if (texture)
        texture->bind();
}

void CGLBackend::useProgram(CGLProgram* program) {
    if (program)
        program->begin();
}

void CGLBackend::loadProjection(CGLProgram* program, const CGLProjection& view) {
    CGLProgram::setDefaultMatrix(program, view);
}

// glUniform1i writes to the program in use, so useProgram has to come first, as it does in
// CGLAtomicPaint::applyTexture.
void CGLBackend::setSampler(CGLProgram* program, int slot, int unit) {
    if (program)
        glUniform1i(program->getParameterID(slot), unit);
}

void CGLBackend::useVertexBuffer(CGLVertexBuffer* buffer) {
    if (buffer)
        buffer->use();
}

void CGLBackend::vertexAttributes(CGLProgram* program, int firstVertex, bool textured) {
    if (!program)
        return;
    const GLsizei stride = sizeof(_VERTEX);
    // With a buffer bound, GL reads the pointer argument as a byte offset into it. Within a vertex
    // the position starts at byte 0, the texture coordinates at 12 and the colour at 20.
    const uintptr_t base = static_cast<uintptr_t>(firstVertex) * sizeof(_VERTEX);
    const int position = program->getParameterID(CGLProgram::SLOT_POSITION);
    const int colour = program->getParameterID(CGLProgram::SLOT_COLOR);
    // A negative location means the program has no such attribute; cast to GLuint it would become
    // a huge index.
    if (position >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(base));
    }
    if (colour >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(colour));
        glVertexAttribPointer(static_cast<GLuint>(colour), 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(base + 20));
    }
    // Only runs of quads carry texture coordinates, and only the textured
    // programs define the attribute (the untextured one leaves its slot
    // unset, which is not a location to touch).
    if (textured && program != CGLProgram::noTextureProgram) {
        const int texCoord = program->getParameterID(CGLProgram::SLOT_TEX_COORD);
        if (texCoord >= 0) {
            glEnableVertexAttribArray(static_cast<GLuint>(texCoord));
            glVertexAttribPointer(static_cast<GLuint>(texCoord), 2, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(base + 12));
        }
    }
}

void CGLBackend::drawQuads(int firstQuad, int quadCount) {
    CGLVertexBuffer::useQuadsIndice();
    // A quad takes six 16-bit indices, so firstQuad 2 starts at byte 2 * 6 * 2 = 24 of the index
    // buffer.
    const uintptr_t offset = static_cast<uintptr_t>(firstQuad) * 6 * sizeof(uint16_t);
    glDrawElements(GL_TRIANGLES, quadCount * 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset));
}

void CGLBackend::drawArrays(int mode, int firstVertex, int vertexCount) {
    CGLVertexBuffer::unuseQuadsIndice();
    // Any mode other than MODE_LINE_STRIP is drawn as triangles.
    glDrawArrays(mode == MODE_LINE_STRIP ? GL_LINE_STRIP : GL_TRIANGLES, firstVertex, vertexCount);
}
