// The canvas's vertex buffer and the shared quad index buffer.
#include "cpci/gl/GLVertexBuffer.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "lib/log.h"
#include "lib/memory.h"

// Vertices are recorded into a host array and reach GL only when the buffer is used for drawing.
// slice reserves room at the end and marks the buffer dirty, the caller fills the slots, and use
// binds the GL buffer, creating it if needed, and uploads. Filling must come before use: a later
// write is not uploaded until another slice or reset sets dirty again. The index buffer for quads
// is shared by all instances through two statics.
unsigned CGLVertexBuffer::quadsIndiceBufferID = 0;
// Mirrors the GL binding so that repeated calls can return early. Code that binds another element
// buffer must call unuseQuadsIndice first, or the next useQuadsIndice trusts the flag and binds
// nothing.
uint8_t CGLVertexBuffer::quadsBinded = 0;

namespace {

// The host array is one allocator block, so its byte size must fit the
// allocator's signed size.
constexpr unsigned kMaxVertices = 0x7FFFFFF0u / sizeof(_VERTEX);

}  // namespace

_COLOR& _COLOR::operator=(uint32_t abgr) {
    r = static_cast<float>(abgr & 0xFF) / 255.0f;
    g = static_cast<float>((abgr >> 8) & 0xFF) / 255.0f;
    b = static_cast<float>((abgr >> 16) & 0xFF) / 255.0f;
    a = static_cast<float>(abgr >> 24) / 255.0f;
    return *this;
}

CGLVertexBuffer::CGLVertexBuffer(unsigned initial) {
    // A zero capacity could never double its way up to a request.
    capacity = initial == 0 ? 1 : (initial > kMaxVertices ? kMaxVertices : initial);
    vertices = static_cast<_VERTEX*>(Memory_Malloc(static_cast<int>(capacity * sizeof(_VERTEX))));
    // With capacity 0 the object stays usable: the next slice starts again from 1 and retries the
    // allocation.
    if (!vertices)
        capacity = 0;
}

CGLVertexBuffer::~CGLVertexBuffer() {
    if (bufferId)
        glDeleteBuffers(1, &bufferId);
    Memory_Free(vertices);
}

void CGLVertexBuffer::reset() {
    count = 0;
    dirty = 1;
}

_VERTEX* CGLVertexBuffer::slice(unsigned n) {
    // Written as a subtraction because count + n could wrap around; count never exceeds
    // kMaxVertices.
    if (n > kMaxVertices - count)
        return nullptr;
    unsigned needed = count + n;
    if (capacity < needed) {
        unsigned grown = capacity == 0 ? 1 : capacity;
        // Capacity 100 with count 90 and n 150 needs 240, so it grows 200, then 400. Past half the
        // maximum it jumps to the maximum, which the check above proved sufficient.
        while (grown < needed)
            grown = grown > kMaxVertices / 2 ? kMaxVertices : grown * 2;
        auto* array = static_cast<_VERTEX*>(Memory_Malloc(static_cast<int>(grown * sizeof(_VERTEX))));
        if (!array)
            return nullptr;
        if (count)
            std::memcpy(array, vertices, count * sizeof(_VERTEX));
        // Pointers from earlier slice or head calls dangle from here on.
        Memory_Free(vertices);
        vertices = array;
        capacity = grown;
        // The GL buffer has the old size; the next use makes one of the new size.
        if (bufferId) {
            // This GL call means that slice needs the GL thread once a buffer exists.
            glDeleteBuffers(1, &bufferId);
            bufferId = 0;
        }
    }
    _VERTEX* first = vertices + count;
    count = needed;
    dirty = 1;
    return first;
}

void CGLVertexBuffer::use() {
    if (bufferId) {
        glBindBuffer(GL_ARRAY_BUFFER, bufferId);
        if (dirty) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(_VERTEX)), vertices);
            dirty = 0;
        }
        return;
    }
    glGenBuffers(1, &bufferId);
    glBindBuffer(GL_ARRAY_BUFFER, bufferId);
    // Allocates the whole capacity, not just count, so later glBufferSubData calls always fit.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity * sizeof(_VERTEX)), vertices, GL_DYNAMIC_DRAW);
    dirty = 0;
}

void CGLVertexBuffer::unuse() { glBindBuffer(GL_ARRAY_BUFFER, 0); }

void CGLVertexBuffer::useQuadsIndice() {
    if (quadsBinded)
        return;
    if (quadsIndiceBufferID) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadsIndiceBufferID);
    } else {
        const int n = kQuadCount * 6;
        auto* indices = static_cast<uint16_t*>(Memory_Malloc(n * static_cast<int>(sizeof(uint16_t))));
        if (!indices)
            return;
        // Quad q (first vertex v) is the triangles v, v+1, v+2 and v+1, v+2,
        // v+3: they share the diagonal from the second to the third vertex.
        for (int q = 0; q < kQuadCount; ++q) {
            // The highest index is 9999 * 4 + 3 = 39999, which fits 16 bits.
            uint16_t v = static_cast<uint16_t>(q * 4);
            uint16_t* out = indices + q * 6;
            out[0] = v;
            out[1] = static_cast<uint16_t>(v + 1);
            out[2] = static_cast<uint16_t>(v + 2);
            out[3] = static_cast<uint16_t>(v + 1);
            out[4] = static_cast<uint16_t>(v + 2);
            out[5] = static_cast<uint16_t>(v + 3);
        }
        glGenBuffers(1, &quadsIndiceBufferID);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadsIndiceBufferID);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, n * static_cast<GLsizeiptr>(sizeof(uint16_t)), indices, GL_STATIC_DRAW);
        Memory_Free(indices);
    }
    quadsBinded = 1;
}

void CGLVertexBuffer::unuseQuadsIndice() {
    if (!quadsBinded)
        return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    quadsBinded = 0;
}

void CGLVertexBuffer::getRectVertex(_VERTEX* v, float x, float y, float z, float w, float h, uint8_t rotated) {
    // For x 10, y 20, w 30, h 5 the upright quad spans x 10 to 40 and stored y -25 to -20;
    // rotated, it spans x 10 to 15 and y -50 to -20. In both orders vertices 1 and 2 are opposite
    // corners, as the shared indices require.
    float top = -y;
    if (!rotated) {
        v[0].x = x;     v[0].y = top - h;
        v[1].x = x + w; v[1].y = top - h;
        v[2].x = x;     v[2].y = top;
        v[3].x = x + w; v[3].y = top;
    } else {
        v[0].x = x;     v[0].y = top;
        v[1].x = x;     v[1].y = top - w;
        v[2].x = x + h; v[2].y = top;
        v[3].x = x + h; v[3].y = top - w;
    }
    for (int i = 0; i < 4; ++i)
        v[i].z = z;
}

void detectError() {
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        KAVRO_LOGI("%d", static_cast<int>(error));
}
