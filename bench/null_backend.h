// A GL backend for benchmarks that replay the canvas without a context: it
// takes every call of the replay, counts it and does nothing with it. The
// tick and world benchmarks use it.
#pragma once

#include <cstdint>

#include "render/GLBackend.h"

class NullBackend : public CGLBackend {
public:
    void setScissorTest(bool) override { ++calls; }
    void scissor(int, int, int, int) override { ++calls; }
    void viewport(int, int, int, int) override { ++calls; }
    void setBlend(bool) override { ++calls; }
    void blendFunc(int, int) override { ++calls; }
    void depthMask(bool) override { ++calls; }
    void bindTexture(CGLTexture*) override { ++calls; }
    void useProgram(CGLProgram*) override { ++calls; }
    void loadProjection(CGLProgram*, const CGLProjection&) override { ++calls; }
    void setSampler(CGLProgram*, int, int) override { ++calls; }
    void useVertexBuffer(CGLVertexBuffer*) override { ++calls; }
    void vertexAttributes(CGLProgram*, int, bool) override { ++calls; }
    void drawQuads(int, int) override { ++calls; }
    void drawArrays(int, int, int) override { ++calls; }
    int64_t calls = 0;
};
