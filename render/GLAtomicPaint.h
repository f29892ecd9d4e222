// One run of a canvas batch: consecutive vertices of one kind, one texture
// page and one option, replayed as a single GL draw call.
#pragma once

#include "render/GLPaintOption.h"

struct _VERTEX;
class CGLGraphics;
class CGLTexture;
class CGLVertexBuffer;

class CGLAtomicPaint {
public:
    enum Kind { KIND_QUADS = 0, KIND_TRIANGLES = 1, KIND_LINE_STRIP = 2 };

    // Starts an empty run at the end of the canvas's vertex buffer.
    void init(CGLGraphics* canvas, int kind, CGLTexture* texture, const CGLPaintOption& option);
    // Vertices per primitive of the run's kind: 4, 3 or 1.
    int verticesPerPrimitive() const { return kind == KIND_QUADS ? 4 : (kind == KIND_TRIANGLES ? 3 : 1); }
    // Where the run's next vertex goes.
    _VERTEX* currentVertex() const;

    // Replay (GL thread).
    void draw();
    void applyTexture();
    void applyVBO();

    int getKind() const { return kind; }
    CGLTexture* getTexture() const { return texture; }
    int getCount() const { return count; }
    int getFirstVertex() const { return firstVertex; }

    int kind = KIND_QUADS;
    CGLTexture* texture = nullptr;
    CGLVertexBuffer* vertexBuffer = nullptr;
    int firstVertex = 0;
    int count = 0;
    CGLPaintOption option;
};
