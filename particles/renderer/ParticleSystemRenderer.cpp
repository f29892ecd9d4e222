/*
 * Draws the live particles of a system as textured quads. During static initialisation a hook is
 * installed in ParticleSystem; each call of it aims one shared renderer at a system and runs
 * _render. That method derives two axes from the billboard type, spans four corners for each
 * particle, spins, moves and turns them, and passes them to the canvas with an image frame, a
 * packed colour and a blend mode. The corner buffer is reused from particle to particle, and the
 * system must be set before _render is called.
 */
#include "particles/renderer/ParticleSystemRenderer.h"

#include <cmath>

#include "image/imageset.h"
#include "lib/tags.h"
#include "particles/maths/ColourValue.h"
#include "particles/core/Effect.h"
#include "particles/maths/Math.h"
#include "particles/maths/Matrix3.h"
#include "particles/core/Node.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/maths/Quaternion.h"
#include "particles/maths/Vector3.h"
#include "render/GLGraphics.h"
#include "render/GLPaintOption.h"

namespace {

// The image sets of the picture module. The system holds its set as a plain
// runtime object, so the tag is checked before it is read as a set.
int32_t imageSetFrames(_object* set) {
    // Null and objects of another kind give 0 frames here and a null texture below, which _render
    // treats as nothing to draw.
    return set && set->tag == TAG_IMAGESET ? imageset_get_frame_count(reinterpret_cast<_imageset*>(set)) : 0;
}
CGLTextureWrapper* imageSetTexture(_object* set) {
    return set && set->tag == TAG_IMAGESET ? reinterpret_cast<_imageset*>(set)->texture : nullptr;
}

}  // namespace

// _render reaches image sets through these two function pointers and asks neither when one of them
// is null.
ParticleSystemRenderer::ImageSource ParticleSystemRenderer::msImageSource = {&imageSetFrames, &imageSetTexture};

namespace {

// _render writes the first 12 floats, x, y and z of four corners; the other six keep the zeros
// they are allocated with.
constexpr int kCornerFloats = 18;
constexpr int kGlOne = 1;

// (left, right, top, bottom) per billboard origin 0 to 8.
const float kOriginFactors[9][4] = {
    {0.0f, 1.0f, -1.0f, 0.0f},   {-0.5f, 0.5f, -1.0f, 0.0f}, {-1.0f, 0.0f, -1.0f, 0.0f},
    {0.0f, 1.0f, -0.5f, 0.5f},   {-0.5f, 0.5f, -0.5f, 0.5f}, {-1.0f, 0.0f, -0.5f, 0.5f},
    {0.0f, 1.0f, 0.0f, 1.0f},    {-0.5f, 0.5f, 0.0f, 1.0f},  {-1.0f, 0.0f, 0.0f, 1.0f},
};

Vector3 normalised(const Vector3& v) {
    const float len = v.length();
    // A vector of almost no length is returned unchanged, which avoids dividing by zero; a
    // particle at rest then gets a flat quad.
    return len > 1e-8f ? v * (1.0f / len) : v;
}

// The quad's across (x) and up (y) axes for a billboard type; the types that
// follow the particle's own direction take it as dir.
void axesFor(int type, const ParticleSystem* ps, const Vector3& dir, Vector3& x, Vector3& y) {
    // Crossing the depth axis with a direction gives the across axis in the screen plane: for
    // direction (0, 1, 0) it is (1, 0, 0), the same axes as BBT_POINT.
    static const Vector3 kDepth(0.0f, 0.0f, -1.0f);
    switch (type) {
    case BBT_POINT:
        x = Vector3::UNIT_X;
        y = Vector3::UNIT_Y;
        break;
    case BBT_ORIENTED_COMMON:
        x = normalised(kDepth.cross(ps->getCommonDirection()));
        y = normalised(ps->getCommonDirection());
        break;
    case BBT_ORIENTED_SELF:
        x = normalised(kDepth.cross(dir));
        y = normalised(dir);
        break;
    case BBT_PERPENDICULAR_COMMON:
        // Nothing is normalised here, so the lengths of the common vectors scale the quad. With a
        // unit up vector at right angles to a direction of length 2, x has length 2 and y length
        // 4.
        x = ps->getCommonUpVector().cross(ps->getCommonDirection());
        y = ps->getCommonDirection().cross(x);
        break;
    case BBT_PERPENDICULAR_SELF:
        // Only x is brought to unit length; y keeps the length of dir, so that length scales the
        // quad's height.
        x = normalised(ps->getCommonUpVector().cross(dir));
        y = dir.cross(x);
        break;
    default:
        // An unknown type collapses the four corners into one point.
        x = y = Vector3::ZERO;
        break;
    }
}

float unitChannel(float c) {
    if (!(c > 0.0f))
        return 0.0f;  // also NaN
    return c < 1.0f ? c : 1.0f;
}

// 0xAARRGGBB of the colour with every channel held to 0..1 first: packing
// keeps only the low byte of channel x 255, so a channel just below 0 would
// otherwise wrap to 255 (a faded particle drawn opaque).
int packColour(const ColourValue& c) {
    const ColourValue clamped(unitChannel(c.r), unitChannel(c.g), unitChannel(c.b), unitChannel(c.a));
    return static_cast<int>(clamped.getAsBGRA());
}

// The system that the effect node above this system carries; this system
// itself when it hangs on no effect node.
const ParticleSystem* rootSystemOf(const ParticleSystem* ps) {
    Node* effectNode = Node::getEffectNode(ps->getParentNode());
    if (effectNode && effectNode->getAttachedParticleSystem())
        return effectNode->getAttachedParticleSystem();
    // Second choice, when no effect node supplies a system: the one held by this system's own
    // effect.
    const Effect* e = ps->getEffect();
    if (e && e->getSystem())
        return e->getSystem();
    return ps;
}

// The scene manager draws through this hook; the one renderer is re-aimed
// at each system, so its corner buffer is made once for the process.
void renderHook(ParticleSystem* ps, CGLGraphics* canvas, int x, int y, int rotation) {
    // Calls must not overlap, because they share the target system and the corner buffer.
    // setSystem has to come first on each call; the renderer is created without a system.
    static ParticleSystemRenderer shared("billboard", nullptr);
    shared.setSystem(ps->getRenderer(), ps);
    shared._render(canvas, x, y, rotation);
}

// The constructor of the one static instance sets the hook, so no other code has to call install.
struct Installer {
    Installer() { ParticleSystemRenderer::install(); }
} gInstaller;

}  // namespace

void ParticleSystemRenderer::install() { ParticleSystem::msRenderHook = &renderHook; }

ParticleSystemRenderer::ParticleSystemRenderer(const std::string& name, ParticleSystem* system)
    : mName(name), mSystem(system), mCorners(nullptr) {}

// The buffer is owned and may still be null, which delete[] accepts. The system is not owned.
ParticleSystemRenderer::~ParticleSystemRenderer() { delete[] mCorners; }

void ParticleSystemRenderer::setSystem(const std::string& name, ParticleSystem* system) {
    mName = name;
    mSystem = system;
}

bool ParticleSystemRenderer::getParametricOffsets(float& left, float& right, float& top, float& bottom) const {
    // A missing system is turned into origin -1, so one range test covers both cases and the
    // outputs stay untouched on false.
    const int origin = mSystem ? static_cast<int>(mSystem->getBillboardOrigin()) : -1;
    if (origin < 0 || origin > 8)
        return false;
    left = kOriginFactors[origin][0];
    right = kOriginFactors[origin][1];
    top = kOriginFactors[origin][2];
    bottom = kOriginFactors[origin][3];
    return true;
}

void ParticleSystemRenderer::getTexturePoint(int origin, float width, float height, float& x0, float& y0, float& x1,
                                             float& y1, float& x2, float& y2, float& x3, float& y3) {
    // An origin out of range leaves the outputs as the caller set them. Origin 4 centres the quad:
    // for 10 by 20 the points are (-5, -10), (5, -10), (-5, 10) and (5, 10).
    if (origin < 0 || origin > 8)
        return;
    const float* f = kOriginFactors[origin];
    x0 = f[0] * width;
    y0 = f[2] * height;
    x1 = f[1] * width;
    y1 = f[2] * height;
    x2 = f[0] * width;
    y2 = f[3] * height;
    x3 = f[1] * width;
    y3 = f[3] * height;
}

// Maps the remaining life to a frame, first frame at full life and last at the end. With 4 frames
// and 3 of 10 left, v is 1.2, k is 1 and the frame is 2; with 4 of 10 left, v is 1.6, k rounds up
// to 2 and the frame is 1.
int32_t ParticleSystemRenderer::frameFor(int32_t n, float timeToLive, float totalTimeToLive) {
    // Written as a negated test so that a NaN lifetime is caught along with zero and negative
    // ones, before the division.
    if (n <= 1 || !(totalTimeToLive > 0.0f))
        return 0;
    const float v = static_cast<float>(n) * timeToLive / totalTimeToLive;
    int32_t k = Math::TruncToInt(v);
    if (v - static_cast<float>(k) > 0.5f)
        ++k;
    // Remaining life well below zero stays on the last frame; at full life k equals n and falls
    // through to frame 0.
    if (k < 0)
        return n - 1;
    if (k < n)
        return n - 1 - k;
    return 0;
}

void ParticleSystemRenderer::_render(CGLGraphics* graphics, int x, int y, int rotation) {
    ParticleSystem* ps = mSystem;
    if (!ps || !graphics || ps->getCarriesChildSystems())
        return;
    float left, right, top, bottom;
    // An origin outside the nine places has no quad to place: nothing drawn.
    if (!getParametricOffsets(left, right, top, bottom))
        return;
    const int type = static_cast<int>(ps->getBillboardType());
    const Effect* effect = ps->getEffect();
    const bool flip = effect && effect->getHorizontalFlip();
    const bool dynamic = effect && effect->getDynamicPosition();
    const Quaternion& orientation = effect ? effect->getOrientation() : Quaternion::IDENTITY;

    Matrix3 mirror;
    // A half turn about the y axis, which reverses x and z. The matrix is filled, and later used,
    // only when flip is set.
    if (flip) {
        Quaternion q;
        q.FromAngleAxis(Radian(Math::PI), Vector3::UNIT_Y);
        q.ToRotationMatrix(mirror);
    }
    Vector3 ax, ay;
    const bool perParticleAxes = type == BBT_ORIENTED_SELF || type == BBT_PERPENDICULAR_SELF;
    // These axes are the same for the whole system, so they are computed once; the self-directed
    // types get theirs inside the loop.
    if (!perParticleAxes)
        axesFor(type, ps, Vector3::ZERO, ax, ay);
    const bool orientCorners = type == BBT_ORIENTED_COMMON || type == BBT_PERPENDICULAR_COMMON;

    _object* imageSet = ps->getImageSet();
    CGLTextureWrapper* texture = nullptr;
    int32_t frames = 0;
    // If this is skipped, texture stays null and no particle is drawn.
    if (imageSet && msImageSource.texture && msImageSource.frameCount) {
        texture = msImageSource.texture(imageSet);
        frames = msImageSource.frameCount(imageSet);
    }
    // Both this system and its root must be additive; otherwise the usual alpha blend applies.
    const bool additive = ps->getAdditive() && rootSystemOf(ps)->getAdditive();
    CGLPaintOption option;
    // The source is weighted by its alpha in both modes. A destination factor of one adds it to
    // the picture, the other factor fades what lies behind.
    option.init(0, CGLPaintOption::kSrcAlpha, additive ? kGlOne : CGLPaintOption::kOneMinusSrcAlpha);
    const float oz = graphics->getZ();
    const float defW = ps->getDefaultWidth();
    const float defH = ps->getDefaultHeight();

    Matrix3 turn;
    int32_t turnDegrees = 0;
    bool haveTurn = false;
    ParticleListIterator it = ps->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        if (!mCorners)
            mCorners = new float[kCornerFloats]();
        if (perParticleAxes)
            axesFor(type, ps, p->direction, ax, ay);
        const float w = p->hasOwnDimensions() ? p->getOwnWidth() : defW;
        const float h = p->hasOwnDimensions() ? p->getOwnHeight() : defH;
        // Corner order is left-top, right-top, left-bottom, right-bottom, measured from the
        // billboard origin. The spin axis and the horizontal swap below depend on it.
        Vector3 c[4] = {ax * (left * w) + ay * (top * h), ax * (right * w) + ay * (top * h),
                        ax * (left * w) + ay * (bottom * h), ax * (right * w) + ay * (bottom * h)};

        // Particles of one effect mostly share their birth turn: the matrix
        // is rebuilt only when the angle changes.
        const int32_t degrees = rotation + p->mBirthRotation;
        // haveTurn is needed because a first particle at 0 degrees would equal the initial
        // turnDegrees and be drawn with a matrix never set.
        if (!haveTurn || degrees != turnDegrees) {
            turn.FromAxisAngle(Vector3::UNIT_Z, Radian(static_cast<float>(degrees) * Math::fDeg2Rad));
            if (flip)
                turn = turn * mirror;
            turnDegrees = degrees;
            haveTurn = true;
        }
        // Done before the particle's position is added, so the effect's orientation tilts the quad
        // but not the particle's path.
        if (orientCorners)
            for (Vector3& corner : c)
                corner = orientation * corner;

        const float spin = p->getRotation().valueRadians();
        Matrix3 spinMatrix;
        // The cross product of the two diagonals is the quad's normal, so the spin stays in the
        // quad's plane however it is tilted. For an upright square the diagonals (1, 1, 0) and
        // (-1, 1, 0) give +z.
        if (spin != 0.0f)
            spinMatrix.FromAxisAngle(normalised((c[3] - c[0]).cross(c[2] - c[1])), Radian(spin));

        // The birth height is added for a dynamic position and subtracted otherwise: with y 100
        // and a birth height of 30 the quad goes to 130 or 70.
        const Vector3 offset(static_cast<float>(x) + p->mBirthPosition.x,
                             dynamic ? static_cast<float>(y) + p->mBirthPosition.y
                                     : static_cast<float>(y) - p->mBirthPosition.y,
                             oz);
        for (Vector3& corner : c) {
            // The order matters: the spin turns the quad about its own origin, the position then
            // moves it, and turn swings both about the system's origin. The offset comes last so
            // that it is not turned.
            corner = spin == 0.0f ? turn * (corner + p->position) : turn * (spinMatrix * corner + p->position);
            corner += offset;
        }
        // Exchanges left and right corners, so the picture is mirrored while the quad covers the
        // same area.
        if (ps->isTexFlipH()) {
            std::swap(c[0], c[1]);
            std::swap(c[2], c[3]);
        }
        for (int i = 0; i < 4; ++i) {
            mCorners[3 * i] = c[i].x;
            mCorners[3 * i + 1] = c[i].y;
            mCorners[3 * i + 2] = c[i].z;
        }
        if (!texture)
            continue;
        // The frame is chosen anew for each particle from its own remaining life, so particles of
        // different age show different frames.
        const int32_t frame = frameFor(frames, p->timeToLive, p->totalTimeToLive);
        graphics->drawTextureFree(texture, frame, mCorners, packColour(p->colour), option);
    }
}
