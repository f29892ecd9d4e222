// The frame canvas. Drawing calls during the tick record vertices into one
// vertex buffer, grouped into batches (translation, scale, clip, flags) of
// runs (one GL draw call each); once per frame apply replays them with as few
// GL state changes as it can and clear empties the canvas. It is also the
// screen _graphic handle of the drawing facade: it begins with the runtime
// header and object_free destroys it.
//
// Sections: construction and frame; state; clip; batches and runs; drawing
// operations (GLGraphicsDraw.cpp); replay.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/object.h"
#include "render/GLAtomicPaint.h"
#include "render/GLPaint.h"
#include "render/GLPaintOption.h"
#include "render/GLRectangle.h"

struct _graphic;
struct _image;
struct _wstring;
class CGLFontTexture;
class CGLProgram;
class CGLTexture;
class CGLTextureWrapper;
class CGLVertexBuffer;

class CGLGraphics {
public:
    // ---------------------------------------------------------- construction and frame
    explicit CGLGraphics(int vertexCapacity);
    ~CGLGraphics();
    CGLGraphics(const CGLGraphics&) = delete;
    CGLGraphics& operator=(const CGLGraphics&) = delete;

    _object* asObject() { return &head; }
    _graphic* asGraphic() { return reinterpret_cast<_graphic*>(&head); }
    // The canvas behind a handle with its tag; null for anything else.
    static CGLGraphics* fromObject(_object* object);

    // Empties the canvas: no vertices, one open empty batch, default state
    // (the font size is kept).
    void clear();
    // Replays every batch (GL thread).
    void apply();
    // Replays the non-empty batches of another canvas here without copying
    // their vertices, offset by (dx, dy); returns the batch opened after them.
    CGLPaint* drawBatch(CGLGraphics* other, float dx, float dy);

    int getPaintCount() const { return paintCount; }
    int getAtomicCount() const;
    int getVertexCount() const;
    CGLVertexBuffer* getVertexBuffer() const { return vertexBuffer; }
    CGLAtomicPaint* getAtomic(int index) const;
    CGLPaint* getPaint(int index) const;
    CGLPaint* getCurrentPaint() const { return currentPaint; }
    // The next run of the pool (made when the pool is used up); -1 when none
    // can be made.
    int newAtomic();

    // ---------------------------------------------------------- state
    void setColor(int argb);
    void setColor(int r, int g, int b);
    void setColor(int a, int r, int g, int b);
    void setGrayScale(int v);
    int getColor() const { return static_cast<int>(color & 0xFFFFFF); }
    int getRedComponent() const { return (color >> 16) & 0xFF; }
    int getGreenComponent() const { return (color >> 8) & 0xFF; }
    int getBlueComponent() const { return color & 0xFF; }
    int getGrayScale() const { return (getRedComponent() + getGreenComponent() + getBlueComponent()) / 3; }
    uint32_t getDrawColor() const { return drawColor; }
    void setColorFilter(int filter);
    int getColorFilter() const { return colorFilter; }
    static int filterColor(int color, int filter);

    // size in logical units; the key is the size in device pixels.
    void setFont(int size);
    int getFont() const { return fontSize; }
    int getStringWidth(_wstring* s);
    int getFontHeight();
    // The glyph page of the current font size (made on first use), or null.
    CGLFontTexture* getFontTexture();

    void translate(float dx, float dy, float dz);
    void translate(int dx, int dy) { translate(static_cast<float>(dx), static_cast<float>(dy), 0.0f); }
    int getTranslateX() const;
    int getTranslateY() const;
    void setScale(float s);
    float getScale() const { return scale; }
    void setZ(float depth) { z = depth; }
    float getZ() const { return z; }
    void setBlend(uint8_t on);
    uint8_t getBlend() const { return blend; }
    void setAlphaTest(uint8_t on);
    uint8_t getAlphaTest() const { return alphaTest; }

    // ---------------------------------------------------------- clip
    void setClip(int x, int y, int w, int h);
    void clipRect(int x, int y, int w, int h);
    int getClipX() const { return clip.x; }
    int getClipY() const { return clip.y; }
    int getClipWidth() const { return clip.width; }
    int getClipHeight() const { return clip.height; }
    // The visibility test of every primitive: false when the box (moved by
    // the translation) misses the clip; opens a clipped batch when the box
    // crosses a clip the current batch does not carry yet.
    bool checkApplyClip(float x, float y, int w, int h);
    void applyClip();

    // ---------------------------------------------------------- batches
    CGLPaint* newBatch(uint8_t additive);

    // ---------------------------------------------------------- drawing operations
    void drawLine(int x1, int y1, int x2, int y2);
    void drawRect(int x, int y, int w, int h);
    void fillRect(int x, int y, int w, int h);
    void fillTriangle(int x1, int y1, int x2, int y2, int x3, int y3);
    void drawRoundRect(int x, int y, int w, int h, int rx, int ry);
    void fillRoundRect(int x, int y, int w, int h, int rx, int ry);
    // Ellipse centred on (x, y) with diameters w and h; whole degrees growing
    // counter-clockwise from 3 o'clock.
    void drawArc(int x, int y, int w, int h, int start, int arc);
    void fillArc(int x, int y, int w, int h, int start, int arc);
    void drawString(_wstring* s, int x, int y, int anchor);
    void draw3DString(_wstring* s, int x, int y, int anchor, int outline);
    void drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y, float w, float h, int argb);
    void drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y, float w, float h);
    void drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y, int argb);
    void drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y);
    void drawTextureRotate(CGLTextureWrapper* wrapper, int area, int pivotX, int pivotY, int angle, float x, float y);
    void drawTextureFree(CGLTextureWrapper* wrapper, int area, const float* corners, int argb,
                         const CGLPaintOption& option);
    // Pictures reach the screen through image sets, never through these:
    // they record nothing.
    void drawImage(_image*, int, int, int) {}
    void drawRGB(const int32_t*, int, int, int, int, int, int, uint8_t) {}
    void drawRegion(_image*, int, int, int, int, int, int, int, int) {}
    void setStrokeStyle(int) {}
    int getStrokeStyle() const { return 0; }

    // Quarter-ellipse points (x, y pairs) and arc points, cached by their
    // parameters. Sizes are clamped to what the scratch area holds.
    _intarr* getRoundPoints(int rx, int ry);
    _shortarr* getArcPoints(int w, int h, int start, int arc);

    // ---------------------------------------------------------- process-wide
    // Forgets the GL state cached across frames; called whenever a GL surface
    // (and so a fresh context state) is made.
    static void resetGLState();
    // Sine and cosine of whole degrees scaled by 10000 (the engine's
    // 91-entry table), for arcs and rotated quads.
    static int sinDegrees(int degrees);
    static int cosDegrees(int degrees);
    static void setViewScale(float s) { viewScale = s; }
    static float getViewScale() { return viewScale; }

    // Runtime header: count 1 at construction, tag TAG_GLGRAPHICS.
    _object head;
    CGLVertexBuffer* vertexBuffer;
    std::vector<CGLAtomicPaint*> atomicPool;
    int atomicUsed = 0;
    std::vector<CGLPaint*> paintPool;
    int paintCount = 0;
    CGLPaint* currentPaint = nullptr;
    int fontSize = 0;
    uint32_t color = 0xFFFFFFFFu;
    uint32_t drawColor = 0xFFFFFFFFu;
    float translateX = 0, translateY = 0, translateZ = 0;
    float scale = 1.0f;
    float z = 0;
    int colorFilter = -1;
    CGLRectangle clip;
    uint8_t clipApplied = 1;
    uint8_t blend = 1;
    uint8_t alphaTest = 0;
    _intarr* roundPoints = nullptr;
    int roundKey[2] = {0, 0};
    _shortarr* arcPoints = nullptr;
    int arcKey[4] = {0, 0, 0, 0};

    static int screenWidth;
    static int screenHeight;
    static CGLProgram* paintProgram;
    static CGLTexture* paintTexture;
    static float paintScale;
    static float paintTransX, paintTransY, paintTransZ;
    static CGLRectangle paintClip;
    static uint8_t paintBlend;
    static uint8_t paintAlphaTest;
    static CGLVertexBuffer* currentVertexBuffer;
    // The vertex the attribute pointers start at (-1: not set for the
    // program and buffer in use) and whether they include texture
    // coordinates.
    static int attributeBase;
    static bool attributeTextured;
    // Point lists are built here before they are appended: 1666 points of
    // (x, stored y, z).
    static constexpr int kTempFloats = 5000;
    static constexpr int kTempPoints = kTempFloats / 3;
    static float tempVertexBuffer[kTempFloats];
    // The 48 x 48 image without pixels that glyphs are rasterised into,
    // made when the library loads.
    static constexpr int kFontImageSize = 48;
    static _image* fontImage;
    // The shared text context (the offscreen graphic over the font image),
    // set by the game main object; the pointer itself is g_canvasTextGraphic
    // of cpci/text, so the layers below the canvas can read it.
    static _graphic*& gc;
    static uint8_t isGray;
    // The view scale every batch is multiplied by at replay; the game main
    // object keeps it in step with its own.
    static float viewScale;

private:
    void recomputeDrawColor() { drawColor = static_cast<uint32_t>(filterColor(static_cast<int>(color), colorFilter)); }
    void releasePointCaches();
    // Triangles through the scratch area in pieces it can hold.
    void flushTriangles(int& used);
    // Moves x, y from the anchor to the top left of the text's box (its size
    // grown by extra) and applies the clip; returns the font to draw with, or
    // null when there is nothing to draw (no text, no font, clipped away).
    CGLFontTexture* placeText(_wstring* s, int extra, int& x, int& y, int anchor);
};

// Registers how TAG_GLGRAPHICS records are freed (also done on first create).
void glgraphics_register_kind();
