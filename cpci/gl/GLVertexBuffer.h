// The vertex record the canvas uploads to GL, its colour, the growable vertex
// buffer a canvas records into, and the shared index buffer that turns runs of
// quads into triangles. Used by the canvas, the glyph pages and the programs.
#pragma once

#include <cstdint>

// Four float components 0..1, assigned from a packed 0xAABBGGRR value (red in
// the low byte). Callers holding 0xAARRGGBB swap red and blue first.
struct _COLOR {
    float r, g, b, a;

    _COLOR& operator=(uint32_t abgr);
};

// 36 bytes, uploaded as is: position at 0, texture coordinates at 12, colour
// at 20. y is stored negated (the projection turns it back).
struct _VERTEX {
    float x, y, z;
    float u, v;
    _COLOR color;
};
static_assert(sizeof(_VERTEX) == 36, "the GL attribute layout relies on a 36-byte vertex");

class CGLVertexBuffer {
public:
    // Host array for capacity vertices (at least 1); no GL buffer yet.
    explicit CGLVertexBuffer(unsigned capacity);
    ~CGLVertexBuffer();
    CGLVertexBuffer(const CGLVertexBuffer&) = delete;
    CGLVertexBuffer& operator=(const CGLVertexBuffer&) = delete;

    _VERTEX* head() { return vertices; }
    unsigned current() const { return count; }
    unsigned getCapacity() const { return capacity; }
    bool isDirty() const { return dirty != 0; }
    // Forgets the recorded vertices (count 0) and marks the buffer dirty.
    void reset();
    // Reserves n vertices at the end, doubling the host array when it is too
    // small (the GL buffer is then dropped and made again at the next use).
    // Returns the first reserved vertex, or null when the array cannot grow
    // (the buffer is left as it was).
    _VERTEX* slice(unsigned n);
    // Binds the buffer as the array buffer and uploads what changed (GL thread).
    void use();
    static void unuse();

    // The shared element buffer of kQuadCount quads (GL thread).
    static void useQuadsIndice();
    static void unuseQuadsIndice();

    // Positions of one quad (texture coordinates and colours are the
    // caller's): bottom-left, bottom-right, top-left, top-right of the
    // rectangle x..x+w by y..y+h; rotated, top-left, bottom-left, top-right,
    // bottom-right of x..x+h by y..y+w (the image's width runs down).
    static void getRectVertex(_VERTEX* v, float x, float y, float z, float w, float h, uint8_t rotated);

    // The quads one indexed draw of the shared element buffer can reach.
    static constexpr int kQuadCount = 10000;

    unsigned bufferId = 0;
    unsigned capacity = 0;
    unsigned count = 0;
    uint8_t dirty = 1;
    _VERTEX* vertices = nullptr;

    static unsigned quadsIndiceBufferID;
    static uint8_t quadsBinded;
};

// Prints a pending GL error code to the log; a debugging aid.
void detectError();
