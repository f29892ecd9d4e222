// A canvas batch: the runs recorded under one translation, scale, clip and
// set of flags. Only the canvas's current batch records; its runs are
// consecutive in the owner canvas's run pool.
#pragma once

#include <cstdint>

#include "render/GLPaintOption.h"
#include "render/GLRectangle.h"

struct _VERTEX;
struct _wstring;
class CGLAtomicPaint;
class CGLFontTexture;
class CGLGraphics;
class CGLTexture;
class CGLTextureWrapper;

class CGLPaint {
public:
    void init(CGLGraphics* owner, float transX, float transY, float transZ, float scale, const CGLRectangle& clip,
              uint8_t additive, uint8_t blend, uint8_t alphaTest);
    // No runs.
    void clear();

    // The run the next primitive goes into: the current one when kind,
    // option and texture agree (an empty run takes the texture), else a new
    // run from the owner's pool. forceNew always starts a new run.
    CGLAtomicPaint* beginDraw(int kind, CGLTexture* texture, uint8_t forceNew, const CGLPaintOption& option);

    // count points of (x, stored y, z) with one 0xAARRGGBB colour: one new
    // line strip, or triangles (count a multiple of 3) in a triangle run.
    void drawLines(const float* points, int count, int argb);
    void fillTriangles(const float* points, int count, int argb);
    // One quad of an area at (x, y); w or h -1 means the area's size.
    void drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y, float z, int argb, float w,
                     float h);
    // One quad turned by whole degrees about (x + pivotX, y + pivotY).
    void drawTextureRotate(CGLTextureWrapper* wrapper, int area, int pivotX, int pivotY, int angle, float x, float y,
                           float z, int argb);
    // One quad with four corners of (x, stored y, z) given as they are.
    void drawTextureFree(CGLTextureWrapper* wrapper, int area, const float* corners, int argb,
                         const CGLPaintOption& option);
    // One quad per code unit (nine with the outline); units without a glyph
    // take no quad.
    void drawString(CGLFontTexture* font, _wstring* s, float x, float y, float z, int argb);
    void draw3DString(CGLFontTexture* font, _wstring* s, float x, float y, float z, int argb, int outline);

    // Replay (GL thread).
    void draw();
    void applyViewport();

    bool isEmpty() const { return currentAtomic == nullptr; }
    int getAtomicCount() const { return atomicCount; }
    CGLGraphics* getOwner() const { return owner; }
    void setOwner(CGLGraphics* canvas) { owner = canvas; }
    const CGLRectangle& getClip() const { return clip; }
    void setClip(const CGLRectangle& r) { clip = r; }
    CGLAtomicPaint* getRun(int i) const;

    CGLGraphics* owner = nullptr;
    CGLAtomicPaint* currentAtomic = nullptr;
    int firstAtomic = -1;
    int atomicCount = 0;
    float transX = 0, transY = 0, transZ = 0;
    float scale = 1.0f;
    CGLRectangle clip;
    float offsetX = 0, offsetY = 0, offsetZ = 0;
    uint8_t additive = 0;
    uint8_t blend = 1;
    uint8_t alphaTest = 0;

private:
    // Reserves n vertices for the current run at the end of the owner's
    // buffer; null when the buffer cannot grow.
    _VERTEX* reserve(unsigned n);
    // Opens a quad of the wrapper's texture in run and reserves its four
    // vertices with the area's texture coordinates under the transform; null
    // (nothing drawn) without a wrapper, a run or room in the buffer.
    // Adds count untextured vertices of one colour, from x, y, z triples, to
    // a run of the kind; returns the run, or null when nothing was added.
    CGLAtomicPaint* putUntextured(int kind, uint8_t forceNew, const float* points, int count, int argb);
    _VERTEX* beginQuad(CGLTextureWrapper* wrapper, int area, int transform, const CGLPaintOption& option,
                       CGLAtomicPaint*& run);
    void drawRun(CGLAtomicPaint* run);
};
