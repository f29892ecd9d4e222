// The frame canvas: construction, drawing state, the clip, batches and runs,
// and the replay. The drawing operations are in GLGraphicsDraw.cpp.
#include "render/GLGraphics.h"

#include <cmath>
#include <type_traits>

#include "cpci/gl/GLFontTexture.h"
#include "cpci/gl/GLTextureManager.h"
#include "cpci/text/offscreen.h"
#include "cpci/text/textraster.h"
#include "codec/image.h"
#include "render/GLBackend.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "lib/saturate.h"

// Records a frame as batches of runs over one vertex buffer, then replays them through CGLBackend.
// A batch carries the translation, scale, clip and blend state its vertices are drawn with, so a
// state change edits the current batch while it is empty and otherwise opens a new one. clear()
// starts a recording by rewinding the counters and keeping the pooled objects, and apply() replays
// it. The static paint fields are shared by all canvases and remember what GL was last given, so
// that runs can skip repeated calls.
static_assert(std::is_standard_layout<CGLGraphics>::value, "the canvas is handed around by its runtime header");

int CGLGraphics::screenWidth = 0;
int CGLGraphics::screenHeight = 0;
CGLProgram* CGLGraphics::paintProgram = nullptr;
CGLTexture* CGLGraphics::paintTexture = nullptr;
float CGLGraphics::paintScale = 0;
float CGLGraphics::paintTransX = 0;
float CGLGraphics::paintTransY = 0;
float CGLGraphics::paintTransZ = 0;
CGLRectangle CGLGraphics::paintClip;
uint8_t CGLGraphics::paintBlend = 1;
uint8_t CGLGraphics::paintAlphaTest = 0;
CGLVertexBuffer* CGLGraphics::currentVertexBuffer = nullptr;
// -1 says that no attribute pointers hold, which makes the next run set them again whatever its
// first vertex.
int CGLGraphics::attributeBase = -1;
bool CGLGraphics::attributeTextured = false;
float CGLGraphics::tempVertexBuffer[CGLGraphics::kTempFloats];
// Made at load so that it exists before any game main object starts and
// asks for its graphic.
_image* CGLGraphics::fontImage = image_create(nullptr, CGLGraphics::kFontImageSize, CGLGraphics::kFontImageSize);
// A reference, not a copy: a graphic assigned to the global later is seen here too.
_graphic*& CGLGraphics::gc = g_canvasTextGraphic;
uint8_t CGLGraphics::isGray = 0;
float CGLGraphics::viewScale = 1.0f;

namespace {

// The default clip stands for no clipping.
const CGLRectangle kNoClip(0, 0, 100000, 100000);

// An object with another tag gives null from fromObject, and deleting null does nothing.
void destroy_canvas(_object* object) { delete CGLGraphics::fromObject(object); }


}  // namespace

// ---------------------------------------------------------------- construction and frame

CGLGraphics::CGLGraphics(int vertexCapacity) {
    // Registered before the tag is set, so a tagged canvas never exists without its destructor
    // being known.
    glgraphics_register_kind();
    head.count = 1;
    head.tag = TAG_GLGRAPHICS;
    // The buffer must exist before clear() below, which resets it. A capacity of zero or less
    // becomes one vertex.
    vertexBuffer = new CGLVertexBuffer(vertexCapacity > 0 ? static_cast<unsigned>(vertexCapacity) : 1u);
    CTextRasteriser* text = graphic_text_context(gc);
    fontSize = text ? text->GetSettingFontHeight() : CGLTextureManager::fontSettingSize;
    // Also opens the first batch; the state setters use currentPaint without a null check and rely
    // on this.
    clear();
}

CGLGraphics::~CGLGraphics() {
    delete vertexBuffer;
    // The whole pools are freed, including entries beyond the counts in use for the current frame.
    for (CGLAtomicPaint* run : atomicPool)
        delete run;
    for (CGLPaint* paint : paintPool)
        delete paint;
    releasePointCaches();
}

CGLGraphics* CGLGraphics::fromObject(_object* object) {
    if (!object || object->tag != TAG_GLGRAPHICS)
        return nullptr;
    return reinterpret_cast<CGLGraphics*>(object);
}

// Frees the cached point arrays and nulls the pointers, so repeated calls are harmless: clear()
// calls it for each recording and the destructor once more.
void CGLGraphics::releasePointCaches() {
    if (roundPoints)
        object_free(reinterpret_cast<_object*>(roundPoints));
    roundPoints = nullptr;
    if (arcPoints)
        object_free(reinterpret_cast<_object*>(arcPoints));
    arcPoints = nullptr;
}

void CGLGraphics::clear() {
    vertexBuffer->reset();
    // Only the counts go back to zero. The pooled runs and batches stay allocated, and newAtomic
    // and newBatch hand them out again.
    atomicUsed = 0;
    paintCount = 0;
    currentPaint = nullptr;
    color = drawColor = 0xFFFFFFFFu;
    translateX = translateY = translateZ = 0;
    scale = 1.0f;
    z = 0;
    colorFilter = -1;
    clip = kNoClip;
    blend = 1;
    alphaTest = 0;
    // Has to follow the resets above, because the new batch copies the translation, scale, clip
    // and blend state from the canvas.
    newBatch(0);
    clipApplied = 1;
    releasePointCaches();
}

// Replays another canvas's batches inside this one, shifted by (dx, dy). Only the range of runs is
// copied, not the runs or their vertices, so the other canvas must keep its recording until this
// one has been applied.
CGLPaint* CGLGraphics::drawBatch(CGLGraphics* other, float dx, float dy) {
    // Drawing a canvas into itself would never end: each copied batch raises the paintCount that
    // the loop tests.
    if (other && other != this) {
        for (int i = 0; i < other->paintCount; ++i) {
            CGLPaint* source = other->paintPool[static_cast<size_t>(i)];
            if (source->isEmpty())
                continue;
            CGLPaint* replay = newBatch(0);
            replay->setOwner(other);
            replay->firstAtomic = source->firstAtomic;
            replay->atomicCount = source->atomicCount;
            replay->currentAtomic = source->currentAtomic;
            replay->offsetX = dx;
            replay->offsetY = dy;
            replay->offsetZ = 0;
        }
    }
    // Later drawing needs a batch of its own, since the last one made above refers to runs of the
    // other canvas.
    return newBatch(0);
}

// Runs borrowed through drawBatch count as well: 3 own runs and 2 borrowed ones give 5, while
// atomicUsed stays 3.
int CGLGraphics::getAtomicCount() const {
    int total = 0;
    for (int i = 0; i < paintCount; ++i)
        total += paintPool[static_cast<size_t>(i)]->atomicCount;
    return total;
}

int CGLGraphics::getVertexCount() const { return static_cast<int>(vertexBuffer->current()); }

CGLAtomicPaint* CGLGraphics::getAtomic(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= atomicPool.size())
        return nullptr;
    return atomicPool[static_cast<size_t>(index)];
}

CGLPaint* CGLGraphics::getPaint(int index) const {
    if (index < 0 || index >= paintCount)
        return nullptr;
    return paintPool[static_cast<size_t>(index)];
}

// Returns an index into the pool. A reused run still holds its old contents, so it needs init
// before vertices are added.
int CGLGraphics::newAtomic() {
    if (static_cast<size_t>(atomicUsed) >= atomicPool.size())
        atomicPool.push_back(new CGLAtomicPaint());
    return atomicUsed++;
}

CGLPaint* CGLGraphics::newBatch(uint8_t additive) {
    CGLPaint* paint;
    if (paintPool.size() > static_cast<size_t>(paintCount)) {
        paint = paintPool[static_cast<size_t>(paintCount)];
    } else {
        paint = new CGLPaint();
        paintPool.push_back(paint);
    }
    currentPaint = paint;
    // A reused batch is overwritten with the current state here, so callers must update the canvas
    // fields before calling newBatch.
    paint->init(this, translateX, translateY, translateZ, scale, clip, additive, blend, alphaTest);
    ++paintCount;
    // The batch was just given the current clip, so none is pending.
    clipApplied = 1;
    return paint;
}

// ---------------------------------------------------------------- state

void CGLGraphics::setColor(int argb) {
    uint32_t c = static_cast<uint32_t>(argb);
    // An alpha of zero is taken as a plain RGB value and made opaque: 0x00FF0000 becomes
    // 0xFFFF0000, while 0x80FF0000 stays as it is. Full transparency needs the four-argument
    // overload.
    if ((c & 0xFF000000u) == 0)
        c |= 0xFF000000u;
    color = c;
    recomputeDrawColor();
}

void CGLGraphics::setColor(int r, int g, int b) {
    // Channels must lie in 0 to 255; they are not masked, and a larger value would spill into its
    // neighbour.
    color = 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
    recomputeDrawColor();
}

void CGLGraphics::setColor(int a, int r, int g, int b) {
    color = (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
            static_cast<uint32_t>(b);
    recomputeDrawColor();
}

void CGLGraphics::setGrayScale(int v) { setColor(v, v, v); }

void CGLGraphics::setColorFilter(int filter) {
    // The filter is kept apart from color, which stays unfiltered; -1 stands for no filter.
    colorFilter = filter;
    recomputeDrawColor();
}

// Multiplies two ARGB colours channel by channel, alpha included. Opaque white (-1) is neutral and
// returns the other colour unchanged. Results are truncated: 0x80 with 0x80 gives 128 * 128 / 255
// = 64.25, stored as 64.
int CGLGraphics::filterColor(int c, int f) {
    if (c == -1)
        return f;
    if (f == -1)
        return c;
    const uint32_t uc = static_cast<uint32_t>(c), uf = static_cast<uint32_t>(f);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float cc = static_cast<float>((uc >> shift) & 0xFF);
        const float fc = static_cast<float>((uf >> shift) & 0xFF);
        const uint32_t channel = static_cast<uint32_t>((cc / 255.0f) * (fc / 255.0f) * 255.0f);
        out |= (channel & 0xFF) << shift;
    }
    return static_cast<int>(out);
}

void CGLGraphics::setFont(int size) {
    const float s = CGLTextureManager::fontScale;
    // Rounds up, so size 15 at a font scale of 2 becomes 8. Without a positive scale the size is
    // used unchanged.
    fontSize = s > 0 ? static_cast<int>(std::ceil(size / s)) : size;
}

CGLFontTexture* CGLGraphics::getFontTexture() {
    return CGLTextureManager::fontPage(fontSize);
}

int CGLGraphics::getStringWidth(_wstring* s) {
    CGLFontTexture* font = getFontTexture();
    return font ? font->stringWidth(s) : 0;
}

int CGLGraphics::getFontHeight() {
    CGLFontTexture* font = getFontTexture();
    return font ? font->getFontHeight() : 0;
}

void CGLGraphics::translate(float dx, float dy, float dz) {
    translateX += dx;
    translateY += dy;
    translateZ += dz;
    CGLPaint* p = currentPaint;
    // Moves add up, so a call that leaves the batch's translation as it was must not split the
    // batch.
    if (p->transX == translateX && p->transY == translateY && p->transZ == translateZ)
        return;
    if (p->isEmpty()) {
        p->transX = translateX;
        p->transY = translateY;
        p->transZ = translateZ;
    } else {
        // Vertices already in the batch must keep their old translation; the new batch picks up
        // the sums stored above.
        newBatch(0);
    }
}

int CGLGraphics::getTranslateX() const { return saturate_to_int(translateX); }
int CGLGraphics::getTranslateY() const { return saturate_to_int(translateY); }

void CGLGraphics::setScale(float s) {
    // Stored before the checks because newBatch reads it. setBlend and setAlphaTest follow the
    // same order.
    scale = s;
    if (currentPaint->scale == s)
        return;
    if (currentPaint->isEmpty())
        currentPaint->scale = s;
    else
        newBatch(0);
}

void CGLGraphics::setBlend(uint8_t on) {
    blend = on;
    if (currentPaint->blend == on)
        return;
    if (currentPaint->isEmpty())
        currentPaint->blend = on;
    else
        newBatch(0);
}

void CGLGraphics::setAlphaTest(uint8_t on) {
    alphaTest = on;
    if (currentPaint->alphaTest == on)
        return;
    if (currentPaint->isEmpty())
        currentPaint->alphaTest = on;
    else
        newBatch(0);
}

// ---------------------------------------------------------------- clip

void CGLGraphics::setClip(int x, int y, int w, int h) {
    const CGLRectangle r(x, y, w, h);
    if (r == clip)
        return;
    clip = r;
    // A narrower clip is only noted, since the current batch may go on as long as shapes fit
    // inside it; checkApplyClip settles that per shape. A clip reaching outside the batch's own
    // must be applied at once, or the batch would cut too much.
    if (currentPaint->getClip().contains(r))
        clipApplied = 0;
    else
        applyClip();
}

// Can only narrow the clip, as the rectangle is intersected with the current one.
void CGLGraphics::clipRect(int x, int y, int w, int h) {
    CGLRectangle r = clip;
    r.intersect(CGLRectangle(x, y, w, h));
    setClip(r.x, r.y, r.width, r.height);
}

void CGLGraphics::applyClip() {
    if (!currentPaint->isEmpty())
        newBatch(0);
    else
        currentPaint->setClip(clip);
    clipApplied = 1;
}

// Tests a shape's bounds, after translation, against the clip; false means it lies wholly outside.
// It must run before the shape's vertices are added, because it may switch batches. With a pending
// clip of (10, 10, 50, 50), a 10 by 10 shape at (20, 20) fits and changes nothing, while a 20 by
// 20 one at (50, 50) reaches 70, past the edge at 60, and forces the clip.
bool CGLGraphics::checkApplyClip(float x, float y, int w, int h) {
    const int X = saturate_to_int(x + translateX);
    const int Y = saturate_to_int(y + translateY);
    if (!clip.intersects(X, Y, w, h))
        return false;
    if (!clipApplied && !clip.contains(X, Y, w, h))
        applyClip();
    return true;
}

// ---------------------------------------------------------------- replay

void CGLGraphics::resetGLState() {
    // Clears the program and blend records too, which apply() carries over from one replay to the
    // next. Nothing is sent to GL here.
    paintProgram = nullptr;
    paintTexture = nullptr;
    paintBlend = 1;
    paintAlphaTest = 0;
    currentVertexBuffer = nullptr;
    attributeBase = -1;
}

void CGLGraphics::apply() {
    CGLBackend* gl = CGLBackend::get();
    paintTexture = nullptr;
    paintScale = 0;
    paintTransX = paintTransY = paintTransZ = 0;
    paintClip = CGLRectangle(0, 0, 0, 0);
    // With no buffer on record, the first run drawn has to bind its own, even if the previous
    // replay used the same one.
    currentVertexBuffer = nullptr;
    attributeBase = -1;
    gl->setScissorTest(false);
    gl->scissor(0, 0, screenWidth, screenHeight);
    gl->viewport(0, 0, screenWidth, screenHeight);
    const float v = viewScale;
    for (int i = 0; i < paintCount; ++i) {
        CGLPaint* paint = paintPool[static_cast<size_t>(i)];
        const float own = paint->scale;
        // The view scale is multiplied in for the draw only. A batch of scale 1.5 under a view
        // scale of 2 draws at 3 and returns to 1.5, so applying the recording again does not
        // compound it.
        paint->scale = own * v;
        paint->draw();
        paint->scale = own;
    }
    // The next frame's screen clear comes before its replay: leaving the
    // last batch's scissor on would limit that clear to the old clip.
    gl->setScissorTest(false);
}

void glgraphics_register_kind() {
    // The static initialiser runs once, however many canvases are constructed.
    static const bool done = [] {
        object_set_destructor(TAG_GLGRAPHICS, destroy_canvas);
        return true;
    }();
    (void)done;
}
