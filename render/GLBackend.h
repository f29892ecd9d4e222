// The GL calls the canvas replay makes, gathered behind one small interface so
// that the batching rules can be checked by a recording stand-in without a GL
// context. The default backend forwards to OpenGL ES 2.0 and the GL floor
// (programs, vertex buffers, texture pages).
#pragma once

struct CGLProjection;
class CGLProgram;
class CGLTexture;
class CGLVertexBuffer;

class CGLBackend {
public:
    // Primitive modes of drawArrays.
    enum Mode { MODE_TRIANGLES = 0, MODE_LINE_STRIP = 1 };

    virtual ~CGLBackend() {}

    virtual void setScissorTest(bool on);
    virtual void scissor(int x, int y, int w, int h);
    virtual void viewport(int x, int y, int w, int h);
    virtual void setBlend(bool on);
    virtual void blendFunc(int src, int dst);
    virtual void depthMask(bool on);
    // The page's own bind: creates it on first use and uploads what is queued.
    virtual void bindTexture(CGLTexture* texture);
    virtual void useProgram(CGLProgram* program);
    virtual void loadProjection(CGLProgram* program, const CGLProjection& view);
    virtual void setSampler(CGLProgram* program, int slot, int unit);
    // Binds the buffer and uploads it when it changed.
    virtual void useVertexBuffer(CGLVertexBuffer* buffer);
    // Attribute pointers of the program in use, from the given vertex of the
    // bound buffer on (the attribute base); texture coordinates only when
    // textured.
    virtual void vertexAttributes(CGLProgram* program, int firstVertex, bool textured);
    // Quads through the shared index buffer, the first and the count counted
    // in quads from the attribute base.
    virtual void drawQuads(int firstQuad, int quadCount);
    // Vertices from the given one on, counted from the attribute base.
    virtual void drawArrays(int mode, int firstVertex, int vertexCount);

    // The backend the replay uses; never null (the GL one unless a test
    // installs another). Returns the previous one.
    static CGLBackend* get() { return current; }
    static CGLBackend* install(CGLBackend* backend);

private:
    static CGLBackend* current;
};
