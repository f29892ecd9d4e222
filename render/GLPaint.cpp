// Batches: choosing runs, appending primitives, and the replay of one batch.
#include "render/GLPaint.h"

#include <cmath>

#include "cpci/gl/GLFontTexture.h"
#include "cpci/gl/GLTextures.h"
#include "lib/string.h"
#include "render/GLAtomicPaint.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"
#include "render/GLProgram.h"
#include "cpci/gl/GLVertexBuffer.h"

namespace {

// 0xAARRGGBB to the vertex colour's 0xAABBGGRR.
inline uint32_t swap_rb(int argb) {
    // Made unsigned so that shifting a colour with a high alpha does not drag the sign bit along.
    // 0xFF102030 becomes 0xFF302010.
    const uint32_t c = static_cast<uint32_t>(argb);
    return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
}

// The float colour of a vertex, converted once per primitive and copied.
inline _COLOR vertex_colour(int argb) {
    _COLOR c;
    c = swap_rb(argb);
    return c;
}

// Rounding matters: the double sine of 30 degrees is slightly below one half, and plain truncation
// would store 4999 instead of 5000.
struct SineTable {
    int entry[91];
    SineTable() {
        for (int i = 0; i <= 90; ++i)
            entry[i] = static_cast<int>(std::lround(std::sin(i * 3.14159265358979323846 / 180.0) * 10000.0));
    }
};

// Integer sine of whole degrees 0..90 scaled by 10000, from the 91-entry table.
int sin_table(int d) {
    // Built on the first call. The index is not checked, so the caller must first bring the angle
    // into 0..90.
    static const SineTable table;
    return table.entry[d];
}

}  // namespace

// Folds any angle into the first quadrant and puts the sign back: 200 gives -sin(20), and -30
// becomes 330 and gives -sin(30) = -5000.
int CGLGraphics::sinDegrees(int degrees) {
    int d = degrees % 360;
    if (d < 0)
        d += 360;
    if (d <= 90)
        return sin_table(d);
    if (d <= 180)
        return sin_table(180 - d);
    if (d <= 270)
        return -sin_table(d - 180);
    return -sin_table(360 - d);
}

// Uses cos(a) = sin(90 - a), so 60 degrees gives sin(30) = 5000. The subtraction is done in 64
// bits because 90 minus a very negative int would overflow.
int CGLGraphics::cosDegrees(int degrees) { return sinDegrees(static_cast<int>((90LL - degrees) % 360)); }

// Batches are pooled and used again, so every setting is overwritten, the replay offset goes back
// to zero and the old runs are forgotten.
void CGLPaint::init(CGLGraphics* canvas, float tx, float ty, float tz, float s, const CGLRectangle& r, uint8_t add,
                    uint8_t blendOn, uint8_t alpha) {
    owner = canvas;
    transX = tx;
    transY = ty;
    transZ = tz;
    scale = s;
    clip = r;
    additive = add;
    blend = blendOn;
    alphaTest = alpha;
    offsetX = offsetY = offsetZ = 0;
    clear();
}

// Only the batch's view of its runs is dropped; the runs and the vertices belong to the canvas and
// stay there.
void CGLPaint::clear() {
    firstAtomic = -1;
    atomicCount = 0;
    currentAtomic = nullptr;
}

// A batch stores just its first pool index and a count, so its runs must be consecutive in the
// canvas's pool. Taking runs for another batch in between would break this.
CGLAtomicPaint* CGLPaint::getRun(int i) const {
    if (i < 0 || i >= atomicCount || !owner)
        return nullptr;
    return owner->getAtomic(firstAtomic + i);
}

// Picks the run that the next primitive joins. Consecutive primitives with the same kind, texture
// and option share one run and so one GL draw call; any difference, or forceNew, takes the next
// run from the pool. Callers add to the run's count only after their vertices are written.
CGLAtomicPaint* CGLPaint::beginDraw(int kind, CGLTexture* texture, uint8_t forceNew, const CGLPaintOption& option) {
    CGLAtomicPaint* run = currentAtomic;
    if (!forceNew && run && run->kind == kind && run->option == option) {
        if (run->texture == texture)
            return run;
        // A run that has drawn nothing yet, for example after a failed reservation, can simply
        // take over the new texture instead of using up another pool entry.
        if (run->count == 0) {
            run->texture = texture;
            return run;
        }
    }
    const int at = owner->newAtomic();
    if (at < 0)
        return nullptr;
    // Remembered for the first run only; later runs are found by counting on from it.
    if (atomicCount == 0)
        firstAtomic = at;
    ++atomicCount;
    run = owner->getAtomic(at);
    currentAtomic = run;
    run->init(owner, kind, texture, option);
    return run;
}

_VERTEX* CGLPaint::reserve(unsigned n) {
    return owner->getVertexBuffer()->slice(n);
}

// Shared start of the textured quads: finds the run, reserves four vertices and has the wrapper
// fill in the area's part of them. The caller still has to write positions and colours and then
// raise the run's count; on null it must leave the count alone.
_VERTEX* CGLPaint::beginQuad(CGLTextureWrapper* wrapper, int area, int transform, const CGLPaintOption& option,
                             CGLAtomicPaint*& run) {
    if (!wrapper)
        return nullptr;
    run = beginDraw(CGLAtomicPaint::KIND_QUADS, wrapper->getTexture(), 0, option);
    if (!run)
        return nullptr;
    _VERTEX* v = reserve(4);
    if (!v)
        return nullptr;
    wrapper->getAreaParam(area, transform, v);
    return v;
}

// Writes the vertices but leaves the run's count to the caller, because the unit differs: points
// for line strips, triangles for triangle lists.
CGLAtomicPaint* CGLPaint::putUntextured(int kind, uint8_t forceNew, const float* points, int count, int argb) {
    CGLAtomicPaint* run = beginDraw(kind, nullptr, forceNew, CGLPaintOption::defaultOption);
    if (!run)
        return nullptr;
    _VERTEX* v = reserve(static_cast<unsigned>(count));
    if (!v)
        return nullptr;
    const _COLOR colour = vertex_colour(argb);
    for (int i = 0; i < count; ++i, points += 3, ++v) {
        v->x = points[0];
        v->y = points[1];
        v->z = points[2];
        v->u = v->v = 0;
        v->color = colour;
    }
    return run;
}

void CGLPaint::drawLines(const float* points, int count, int argb) {
    if (count <= 0)
        return;
    // A new run is forced, as two strips in one run would be connected by a stray line.
    if (CGLAtomicPaint* run = putUntextured(CGLAtomicPaint::KIND_LINE_STRIP, 1, points, count, argb))
        run->count += count;
}

void CGLPaint::fillTriangles(const float* points, int count, int argb) {
    if (count < 3)
        return;
    // Points that do not complete a triangle are dropped: 8 points become 6, and the count grows
    // by 2. Triangle lists can share a run, since each triangle stands alone.
    count -= count % 3;
    if (CGLAtomicPaint* run = putUntextured(CGLAtomicPaint::KIND_TRIANGLES, 0, points, count, argb))
        run->count += count / 3;
}

void CGLPaint::drawTexture(CGLTextureWrapper* wrapper, int area, int transform, float x, float y, float z, int argb,
                           float w, float h) {
    CGLAtomicPaint* run = nullptr;
    _VERTEX* v = beginQuad(wrapper, area, transform, CGLPaintOption::defaultOption, run);
    if (!v)
        return;
    // The canvas has already replaced -1 by the area's size; the check serves callers that use the
    // batch directly.
    if (w == -1)
        w = static_cast<float>(wrapper->getAreaWidth(area));
    if (h == -1)
        h = static_cast<float>(wrapper->getAreaHeight(area));
    CGLVertexBuffer::getRectVertex(v, x, y, z, w, h, transform > 3);
    const _COLOR colour = vertex_colour(argb);
    for (int i = 0; i < 4; ++i)
        v[i].color = colour;
    run->count += 1;
}

// Turns the area around its pivot, which itself stays at (x + pivotX, y + pivotY). Positive angles
// turn clockwise on screen: for a 10 by 10 area with pivot (5, 5) and angle 90, the bottom left
// corner moves to the top left.
void CGLPaint::drawTextureRotate(CGLTextureWrapper* wrapper, int area, int pivotX, int pivotY, int angle, float x,
                                 float y, float z, int argb) {
    CGLAtomicPaint* run = nullptr;
    _VERTEX* v = beginQuad(wrapper, area, 0, CGLPaintOption::defaultOption, run);
    if (!v)
        return;
    const float W = static_cast<float>(wrapper->getAreaWidth(area));
    const float H = static_cast<float>(wrapper->getAreaHeight(area));
    const float C = static_cast<float>(CGLGraphics::cosDegrees(angle) / 10000.0);
    const float S = static_cast<float>(CGLGraphics::sinDegrees(angle) / 10000.0);
    // Bottom left, bottom right, top left, top right. The order has to agree with the texture
    // coordinates that the wrapper wrote for transform 0, or the picture is mirrored or torn.
    const float corners[4][2] = {{0, H}, {W, H}, {0, 0}, {W, 0}};
    const float px = static_cast<float>(pivotX), py = static_cast<float>(pivotY);
    const _COLOR colour = vertex_colour(argb);
    for (int i = 0; i < 4; ++i) {
        const float du = corners[i][0] - px, dv = corners[i][1] - py;
        v[i].x = x + px + du * C - dv * S;
        // The rotation is worked out with y growing downward, and the result is negated for
        // storage.
        v[i].y = -(y + py + du * S + dv * C);
        v[i].z = z;
        v[i].color = colour;
    }
    run->count += 1;
}

void CGLPaint::drawTextureFree(CGLTextureWrapper* wrapper, int area, const float* corners, int argb,
                               const CGLPaintOption& option) {
    if (!corners)
        return;
    CGLAtomicPaint* run = nullptr;
    _VERTEX* v = beginQuad(wrapper, area, 0, option, run);
    if (!v)
        return;
    const _COLOR colour = vertex_colour(argb);
    // Expects twelve floats, x, y and z for each corner, already in stored coordinates and in the
    // order in which the wrapper wrote the texture coordinates.
    for (int i = 0; i < 4; ++i) {
        v[i].x = corners[i * 3];
        v[i].y = corners[i * 3 + 1];
        v[i].z = corners[i * 3 + 2];
        v[i].color = colour;
    }
    run->count += 1;
}

namespace {

// Gives back the reserved vertices a string did not use: they are the last
// ones of the buffer, so the buffer simply ends earlier.
void trim(CGLVertexBuffer* buffer, unsigned unused) {
    // The comparison keeps the unsigned count from wrapping below zero. This must run before
    // anything else is reserved, otherwise it would cut off vertices of a later primitive.
    if (unused && buffer->count >= unused)
        buffer->count -= unused;
}

}  // namespace

void CGLPaint::drawString(CGLFontTexture* font, _wstring* s, float x, float y, float z, int argb) {
    if (!font || !s || s->length <= 0)
        return;
    CGLAtomicPaint* run = beginDraw(CGLAtomicPaint::KIND_QUADS, font, 0, CGLPaintOption::defaultOption);
    if (!run)
        return;
    // Room for one quad per unit of text, although the font may write fewer. With 5 units, 20
    // vertices are reserved; if 4 quads come back, the last 4 vertices are returned.
    const unsigned reserved = static_cast<unsigned>(s->length) * 4u;
    _VERTEX* v = reserve(reserved);
    if (!v)
        return;
    const int quads = font->drawString(v, s, x, y, z, swap_rb(argb));
    trim(owner->getVertexBuffer(), reserved - static_cast<unsigned>(quads) * 4u);
    run->count += quads;
}

void CGLPaint::draw3DString(CGLFontTexture* font, _wstring* s, float x, float y, float z, int argb, int outline) {
    if (!font || !s || s->length <= 0)
        return;
    // Nine quads of four vertices per unit must stay inside what a buffer
    // can reserve; slice refuses more.
    const uint64_t wanted = static_cast<uint64_t>(s->length) * 36u;
    // The product is formed in 64 bits so that it can be compared before narrowing; the longest
    // text that passes has 119304647 units.
    if (wanted > 0xFFFFFFFFu)
        return;
    CGLAtomicPaint* run = beginDraw(CGLAtomicPaint::KIND_QUADS, font, 0, CGLPaintOption::defaultOption);
    if (!run)
        return;
    const unsigned reserved = static_cast<unsigned>(wanted);
    _VERTEX* v = reserve(reserved);
    if (!v)
        return;
    const int quads = font->draw3DString(v, s, x, y, z, swap_rb(argb), swap_rb(outline));
    trim(owner->getVertexBuffer(), reserved - static_cast<unsigned>(quads) * 4u);
    run->count += quads;
}

// ---------------------------------------------------------------- replay

void CGLPaint::applyViewport() {
    CGLBackend* gl = CGLBackend::get();
    const float s = scale;
    // The scissor calls are skipped while the clip equals the one applied last, which the canvas
    // class remembers across batches.
    if (clip != CGLGraphics::paintClip) {
        // Screen sizes and scissor edges are worked out in double and kept
        // inside the int range, so no scale or clip reaches an undefined cast;
        // at a scale of 0 or less nothing has a size and the batch is unclipped.
        auto to_int = [](double v) {
            return static_cast<int>(v < -1073741824.0 ? -1073741824.0 : (v > 1073741824.0 ? 1073741824.0 : v));
        };
        // The screen size in the batch's logical units: 480 pixels at scale 2 are 240 units. A
        // clip that covers all of it needs no scissor.
        const int sw = s > 0 ? to_int(CGLGraphics::screenWidth / double(s)) : 0;
        const int sh = s > 0 ? to_int(CGLGraphics::screenHeight / double(s)) : 0;
        // Written as a negated comparison so that a NaN scale also ends up here.
        if (!(s > 0) || clip.contains(0, 0, sw, sh)) {
            gl->setScissorTest(false);
            gl->scissor(0, 0, CGLGraphics::screenWidth, CGLGraphics::screenHeight);
        } else {
            const double cx = double(clip.x) * s, cy = double(clip.y) * s;
            // Each edge is rounded by itself and the size is the difference, so clips that touch
            // stay touching. At scale 1.5, x = 3 and width 5 give the edges 5 and 12, and a
            // neighbour starting at 8 also begins at 12.
            const int x0 = to_int(std::floor(cx + 0.5));
            const int y0 = to_int(std::floor(cy + 0.5));
            const int x1 = to_int(std::floor(double(clip.width) * s + cx + 0.5));
            const int y1 = to_int(std::floor(double(clip.height) * s + cy + 0.5));
            gl->setScissorTest(true);
            // GL measures the scissor box from the bottom of the screen. On a 320 high screen,
            // rows 10 to 60 become a box starting at 260 with height 50.
            gl->scissor(x0, CGLGraphics::screenHeight - y1, x1 - x0, y1 - y0);
        }
        CGLGraphics::paintClip = clip;
    }
    // The offset is added at replay, so a batch can be shown elsewhere without touching its
    // vertices.
    const float tx = transX + offsetX, ty = transY + offsetY, tz = transZ + offsetZ;
    if (s != CGLGraphics::paintScale || tx != CGLGraphics::paintTransX || ty != CGLGraphics::paintTransY ||
        tz != CGLGraphics::paintTransZ) {
        CGLGraphics::paintScale = s;
        CGLGraphics::paintTransX = tx;
        CGLGraphics::paintTransY = ty;
        CGLGraphics::paintTransZ = tz;
        // Without a program in use nothing is loaded; just the remembered values change.
        if (CGLGraphics::paintProgram) {
            CGLProjection view{CGLGraphics::screenWidth, CGLGraphics::screenHeight, s, tx, ty, tz};
            gl->loadProjection(CGLGraphics::paintProgram, view);
        }
    }
}

void CGLPaint::drawRun(CGLAtomicPaint* run) {
    if (run)
        run->draw();
}

// Replays the batch: clip and projection first, then blending, then the runs, which draw under
// whatever state is set by then. State that already matches the remembered values is not sent
// again.
void CGLPaint::draw() {
    applyViewport();
    CGLBackend* gl = CGLBackend::get();
    if (blend != CGLGraphics::paintBlend) {
        gl->setBlend(blend != 0);
        CGLGraphics::paintBlend = blend;
    }
    if (alphaTest != CGLGraphics::paintAlphaTest)
        CGLGraphics::paintAlphaTest = alphaTest;
    if (!owner)
        return;
    if (!additive) {
        // Runs are drawn in the order they were recorded, so later primitives come out on top
        // where depth does not decide.
        for (int i = 0; i < atomicCount; ++i)
            drawRun(owner->getAtomic(firstAtomic + i));
        return;
    }
    // Darken what lies behind each primitive by its alpha, then add the
    // primitives: those writing depth first, then the rest.
    const CGLPaintOption darken(0, 0 /* GL_ZERO */, CGLPaintOption::kOneMinusSrcAlpha);
    for (int i = 0; i < atomicCount; ++i) {
        CGLAtomicPaint* run = owner->getAtomic(firstAtomic + i);
        if (!run)
            continue;
        // The run's own option is put back at once, because the passes below sort by it and draw
        // with it. For a background of 100 and an alpha of 0.25, this first drawing leaves 75.
        const CGLPaintOption own = run->option;
        run->option = darken;
        run->draw();
        run->option = own;
    }
    // Pass 1 takes the runs that write depth and pass 0 the others, so each run is drawn once
    // more; within a pass the recorded order is kept.
    for (int pass = 1; pass >= 0; --pass) {
        for (int i = 0; i < atomicCount; ++i) {
            CGLAtomicPaint* run = owner->getAtomic(firstAtomic + i);
            if (run && (run->option.depthWrite != 0) == (pass == 1))
                run->draw();
        }
    }
}
