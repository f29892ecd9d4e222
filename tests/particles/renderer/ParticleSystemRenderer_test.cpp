// The particle renderer against a recording canvas: the corners of a quad
// for every billboard origin and type, the texture flip, the frame a
// particle's age selects, the additive option, "ps" systems, rotations with
// and without dynamic positions, colours held to 0..1 before packing, and
// systems without an image set or with an unknown origin.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cpci/gl/GLTextures.h"
#include "particles/core/Effect.h"
#include "particles/maths/Math.h"
#include "particles/core/Node.h"
#include "render/GLGraphics.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/particles/renderer/renderer_fixture.h"
#include "tests/support/canvas_fixture.h"
#include "tests/support/gl_recorder.h"

namespace {

using renderer_test::FakeImageSets;
using Lines = std::vector<std::string>;

constexpr unsigned kRgba = 0x1401;
// Used both for the areas cut from the page and for the frame count the fake set reports. The two
// must agree, or an age could select an area that was never defined.
constexpr int kFrames = 10;

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        kavro_test::canvas_screen(256, 256);
        canvas = new CGLGraphics(400);
        texture.width = 256;
        texture.height = 256;
        wrapper = new CGLTextureWrapper(&texture, kFrames);
        // Frame i takes x from 16 * i, so the last one ends at 160 and fits the 256 wide page.
        // Different areas give different texture coordinates, which is how a test can tell the
        // frames apart.
        for (int i = 0; i < kFrames; ++i)
            wrapper->defineArea(16 * i, 0, 16, 16);
        mgr = ParticleSystemManager::getSingletonPtr();
        ps = mgr->createSystemImpl(nullptr, 8);
        ps->configureRenderer();
        _object* set = FakeImageSets::make(wrapper, kFrames);
        ps->setImageSet(set);
        object_free(set);
        ps->setBillboardOrigin(BBO_CENTER);
    }
    // The image set held by the system points at the wrapper, so the system is destroyed first and
    // the wrapper after it. The canvas is a runtime object and is released through its object head
    // rather than with delete.
    void TearDown() override {
        ParticleSystemManager::destroySystemImpl(ps);
        ParticleSystemManager::freeInstance();
        delete wrapper;
        object_free(canvas->asObject());
    }

    // The position is in particle space with y up. Zero direction, rotation and birth values leave
    // the size and origin as the only influence on the corners until a test changes something.
    Particle* spawn(const Vector3& pos, float w, float h) {
        Particle* p = ps->createParticle();
        p->position = pos;
        p->direction = Vector3::ZERO;
        p->setDimensions(w, h);
        p->setRotation(Radian(0.0f));
        p->mBirthPosition = Vector2(0, 0);
        p->mBirthRotation = 0;
        p->timeToLive = p->totalTimeToLive = 1.0f;
        p->colour = ColourValue(1, 1, 1, 1);
        return p;
    }
    // Draws through the system, as the scene manager does.
    void render(int x, int y, int rotation = 0) { ps->_render(canvas, x, y, rotation); }

    // Four vertices make a quad, and quads pile up in draw order until the canvas is cleared, so a
    // second render without a clear is found at quad 1. The corners come as left-low, right-low,
    // left-high, right-high, with y up.
    Vector3 corner(int quad, int i) const {
        const _VERTEX& v = canvas->getVertexBuffer()->head()[quad * 4 + i];
        return Vector3(v.x, v.y, v.z);
    }
    void expectCorners(int quad, const std::vector<Vector3>& expected, float tol = 1e-4f) const {
        for (int i = 0; i < 4; ++i) {
            const Vector3 c = corner(quad, i);
            EXPECT_NEAR(c.x, expected[i].x, tol) << "corner " << i;
            EXPECT_NEAR(c.y, expected[i].y, tol) << "corner " << i;
            EXPECT_NEAR(c.z, expected[i].z, tol) << "corner " << i;
        }
    }

    FakeImageSets images;
    CGLGraphics* canvas = nullptr;
    CGLTexture texture{kRgba};
    CGLTextureWrapper* wrapper = nullptr;
    ParticleSystemManager* mgr = nullptr;
    ParticleSystem* ps = nullptr;
};

TEST_F(RendererTest, TheCornerExampleAndTheTextureFlip) {
    spawn(Vector3::ZERO, 10, 20);
    canvas->setZ(1000.0f);
    render(100, -50);
    ASSERT_EQ(canvas->getVertexCount(), 4);
    // The draw offset (100, -50) is the centre here, so half of 10 and half of 20 give x 95..105
    // and y -60..-40. The depth is the canvas's z, not the particle's 0.
    expectCorners(0, {{95, -60, 1000}, {105, -60, 1000}, {95, -40, 1000}, {105, -40, 1000}});

    ps->setTexFlipH(true);
    render(100, -50);
    // The flip exchanges the left and right corner positions, 95 against 105, and leaves y alone.
    expectCorners(1, {{105, -60, 1000}, {95, -60, 1000}, {105, -40, 1000}, {95, -40, 1000}});
}

TEST_F(RendererTest, EveryOriginPlacesTheQuadAroundThePosition) {
    // (left, right, top, bottom) factors of the nine origins.
    const float f[9][4] = {{0, 1, -1, 0},   {-0.5f, 0.5f, -1, 0},   {-1, 0, -1, 0},
                           {0, 1, -0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f, 0.5f}, {-1, 0, -0.5f, 0.5f},
                           {0, 1, 0, 1},    {-0.5f, 0.5f, 0, 1},    {-1, 0, 0, 1}};
    spawn(Vector3(3, 4, 0), 10, 20);
    for (int o = 0; o < 9; ++o) {
        SCOPED_TRACE(o);
        // The enumerators follow the rows of the table, 0 to 8. For row 0 the particle at (3, 4)
        // covers x 3..13 and y -16..4.
        ps->setBillboardOrigin(static_cast<BillboardOrigin>(o));
        render(0, 0);
        // Nothing clears the canvas inside the loop, so the quad of origin o is also quad number
        // o.
        expectCorners(o, {{3 + f[o][0] * 10, 4 + f[o][2] * 20, 0},
                          {3 + f[o][1] * 10, 4 + f[o][2] * 20, 0},
                          {3 + f[o][0] * 10, 4 + f[o][3] * 20, 0},
                          {3 + f[o][1] * 10, 4 + f[o][3] * 20, 0}});
        // No factor times 10 or 20 gives 9, so an output that was left unwritten could not pass
        // the comparisons below.
        float x0 = 9, y0 = 9, x1 = 9, y1 = 9, x2 = 9, y2 = 9, x3 = 9, y3 = 9;
        ParticleSystemRenderer::getTexturePoint(o, 10, 20, x0, y0, x1, y1, x2, y2, x3, y3);
        EXPECT_EQ(x0, f[o][0] * 10);
        EXPECT_EQ(y3, f[o][3] * 20);
    }
    float untouched = 7;
    // One variable stands in for all eight outputs, so a write to any of them with an origin past
    // the last would show.
    ParticleSystemRenderer::getTexturePoint(9, 10, 20, untouched, untouched, untouched, untouched, untouched,
                                            untouched, untouched, untouched);
    EXPECT_EQ(untouched, 7);

    // An origin outside the nine draws nothing.
    const int before = canvas->getVertexCount();
    for (int origin : {9, 15}) {
        ps->setBillboardOrigin(static_cast<BillboardOrigin>(origin));
        render(0, 0);
    }
    EXPECT_EQ(canvas->getVertexCount(), before);
}

struct TypeCase {
    const char* what;
    int type;
    // Which vectors count depends on the type: the self types read the particle's direction, the
    // common ones the shared direction, and the perpendicular ones also the up vector.
    Vector3 commonDirection, commonUp, particleDirection;
    // Corners for origin 4 and a 10 x 20 particle at the origin.
    Vector3 c0, c3;
};

class BillboardTypeTest : public RendererTest, public ::testing::WithParamInterface<TypeCase> {};

// With the centre origin and a 10 x 20 particle, corner 3 is 5 * X + 10 * Y and corner 0 its
// negative. For X = (0, -1, 0) and Y = (1, 0, 0) that gives (10, -5, 0) and (-10, 5, 0), so two
// opposite corners are enough to check the axes.
TEST_P(BillboardTypeTest, Axes) {
    const TypeCase& c = GetParam();
    ps->setBillboardType(static_cast<BillboardType>(c.type));
    ps->setCommonDirection(c.commonDirection);
    ps->setCommonUpVector(c.commonUp);
    Particle* p = spawn(Vector3::ZERO, 10, 20);
    // Spawn leaves the direction at zero, so it is set afterwards. Nothing advances the system
    // here; the vector only steers the axes.
    p->direction = c.particleDirection;
    render(0, 0);
    SCOPED_TRACE(c.what);
    const Vector3 a = corner(0, 0), d = corner(0, 3);
    EXPECT_NEAR(a.x, c.c0.x, 1e-4f);
    EXPECT_NEAR(a.y, c.c0.y, 1e-4f);
    EXPECT_NEAR(a.z, c.c0.z, 1e-4f);
    EXPECT_NEAR(d.x, c.c3.x, 1e-4f);
    EXPECT_NEAR(d.y, c.c3.y, 1e-4f);
    EXPECT_NEAR(d.z, c.c3.z, 1e-4f);
}

const Vector3 kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

// Some directions are longer than one on purpose. Without normalising, C = (2, 0, 0) would give X
// = (0, -2, 0) and corner 3 at (10, -10, 0). The last two rows end with zero axes, so the whole
// quad collapses onto the particle's position.
INSTANTIATE_TEST_SUITE_P(
    Types, BillboardTypeTest,
    ::testing::Values(
        // 0: screen axes.
        TypeCase{"point", 0, kZ, kY, kX, {-5, -10, 0}, {5, 10, 0}},
        // 1: X = (0, 0, -1) x C normalised = (0, -1, 0) for C = (2, 0, 0); Y = (1, 0, 0).
        TypeCase{"oriented common", 1, {2, 0, 0}, kY, kZ, {-10, 5, 0}, {10, -5, 0}},
        // 2: the same from the particle's own direction.
        TypeCase{"oriented self", 2, kZ, kY, {3, 0, 0}, {-10, 5, 0}, {10, -5, 0}},
        // 3: X = U x C = (1, 0, 0) for U = Y, C = Z; Y = C x X = (0, 1, 0).
        TypeCase{"perpendicular common", 3, kZ, kY, kX, {-5, -10, 0}, {5, 10, 0}},
        // 4: X = U x P normalised, Y = P x X: P = (0, 0, 2) gives X = (1, 0, 0), Y = (0, 2, 0).
        TypeCase{"perpendicular self", 4, kZ, kY, {0, 0, 2}, {-5, -20, 0}, {5, 20, 0}},
        // A particle without a direction keeps the unnormalised zero axes.
        TypeCase{"oriented self at rest", 2, kZ, kY, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        TypeCase{"unknown type", 7, kZ, kY, kX, {0, 0, 0}, {0, 0, 0}}));

TEST_F(RendererTest, CommonTypesTurnTheirCornersByTheEffectOrientation) {
    Effect effect;
    effect.setRotation(0, 0, 90);
    ps->setEffect(&effect);
    ps->setBillboardType(BBT_PERPENDICULAR_COMMON);
    ps->setCommonDirection(kZ);
    ps->setCommonUpVector(kY);
    spawn(Vector3::ZERO, 10, 20);
    render(0, 0);
    const Vector3 c0 = corner(0, 0);
    // Direction Z and up Y give plain screen axes, so corner 0 is (-5, -10, 0) before the turn.
    // Taking the orientation from the effect keeps the test independent of which way a positive
    // angle turns.
    const Vector3 expected = effect.getOrientation() * Vector3(-5, -10, 0);
    EXPECT_NEAR(c0.x, expected.x, 1e-3f);
    EXPECT_NEAR(c0.y, expected.y, 1e-3f);
    // The effect is a local and dies before TearDown destroys the system, so the pointer has to be
    // taken back here.
    ps->setEffect(nullptr);
}

struct FrameCase {
    int32_t frames;
    float ttl, total;
    int32_t expected;
};

class FrameTest : public RendererTest, public ::testing::WithParamInterface<FrameCase> {};

// A full life gives the first frame and a spent one the last. Lives outside 0..total are held to
// those ends, a total of zero gives frame 0 instead of a division, and so do frame counts of one
// or less.
TEST_P(FrameTest, FrameByRemainingLife) {
    const FrameCase& c = GetParam();
    EXPECT_EQ(ParticleSystemRenderer::frameFor(c.frames, c.ttl, c.total), c.expected)
        << c.frames << " frames, " << c.ttl << " of " << c.total;
}

// The rows around 0.35 pin the rounding: with ten frames, 0.34 and 0.35 of the life left still
// show frame 6, and 0.36 shows frame 5.
INSTANTIATE_TEST_SUITE_P(Frames, FrameTest,
                         ::testing::Values(FrameCase{10, 1.0f, 1.0f, 0}, FrameCase{10, 0.34f, 1.0f, 6},
                                           FrameCase{10, 0.35f, 1.0f, 6}, FrameCase{10, 0.36f, 1.0f, 5},
                                           FrameCase{10, 0.0f, 1.0f, 9}, FrameCase{10, 0.5f, 0.0f, 0},
                                           FrameCase{10, 0.0f, 0.0f, 0}, FrameCase{10, -1.0f, 1.0f, 9},
                                           FrameCase{10, 5.0f, 1.0f, 0}, FrameCase{1, 0.3f, 1.0f, 0},
                                           FrameCase{0, 0.3f, 1.0f, 0}, FrameCase{-3, 0.3f, 1.0f, 0}));

TEST_F(RendererTest, TheDrawnQuadShowsTheFrameOfItsAge) {
    Particle* p = spawn(Vector3::ZERO, 10, 10);
    p->timeToLive = 0.34f;
    render(0, 0);
    _VERTEX expected[4];
    // 0.34 of the life left selects frame 6 of ten, whose area begins at x = 96. Only u and v are
    // compared, since the positions come from the particle and not from the area.
    wrapper->getAreaParam(6, 0, expected);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(canvas->getVertexBuffer()->head()[i].u, expected[i].u);
        EXPECT_EQ(canvas->getVertexBuffer()->head()[i].v, expected[i].v);
    }
}

TEST_F(RendererTest, AdditiveOnlyWhenTheRootSystemIsAdditiveToo) {
    // In the record 770 and 1 are GL_SRC_ALPHA and GL_ONE. The canvas batch itself is a plain one
    // here, so an additive particle is drawn in a single pass, without the darkening pass of an
    // additive batch.
    struct {
        bool root, self;
        const char* blend;  // the record names the factors only when they are not the default
    } cases[] = {
        {true, true, "quads 1 tex P blend 770 1 depth 0"},
        {false, true, "quads 1 tex P depth 0"},
        {true, false, "quads 1 tex P depth 0"},
        {false, false, "quads 1 tex P depth 0"},
    };
    ParticleSystem* root = mgr->createSystemImpl(nullptr, 1);
    Node top, below;
    // The effect node on top is where the root system is looked up for anything attached below it,
    // so the system on this node decides together with the one under test.
    top.setEffectNode(true);
    top.attachParticleSystem(root);
    below.setParent(&top);
    below.attachParticleSystem(ps);
    spawn(Vector3::ZERO, 4, 4);
    for (const auto& c : cases) {
        root->setAdditive(c.root);
        ps->setAdditive(c.self);
        kavro_test::GlRecorder gl;
        gl.name(&texture, "P");
        render(0, 0);
        canvas->apply();
        // Clearing after every replay puts the next quad back at vertex 0; otherwise the following
        // cases would record more than the one draw they expect.
        canvas->clear();
        std::vector<std::string> draws = gl.draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0], c.blend) << c.root << c.self;
    }
    // A system on no effect node takes its own flag as the root's.
    below.detachAllParticleSystem();
    // Detaching from the node is followed by clearing the system's own link to it, so that no root
    // can be found from here.
    ps->setParentNode(nullptr);
    ps->setAdditive(true);
    kavro_test::GlRecorder gl;
    gl.name(&texture, "P");
    render(0, 0);
    canvas->apply();
    EXPECT_EQ(gl.draws(), (Lines{"quads 1 tex P blend 770 1 depth 0"}));
    ParticleSystemManager::destroySystemImpl(root);
}

TEST_F(RendererTest, ChildCarryingSystemsAndSystemsWithoutPicturesDrawNothing) {
    spawn(Vector3::ZERO, 4, 4);
    // A second renderer over the same system lets the test read the corner array directly, which
    // the system does not hand out here.
    ParticleSystemRenderer direct("billboard", ps);
    ps->setImageSet(nullptr);
    direct._render(canvas, 0, 0, 0);
    EXPECT_EQ(canvas->getVertexCount(), 0);
    ASSERT_NE(direct.getCorners(), nullptr) << "the particles are still processed";
    // The array holds x, y, z for each corner, so index 3 is the x of the second corner: half of
    // the width 4 to the right.
    EXPECT_EQ(direct.getCorners()[3], 2.0f);

    _object* set = FakeImageSets::make(wrapper, kFrames);
    ps->setImageSet(set);
    object_free(set);
    // The pictures were put back just before, so from here only the child-carrying renderer can be
    // the reason that nothing is drawn, whether through the system or the separate renderer.
    ps->setRenderer("ps");
    EXPECT_TRUE(ps->getCarriesChildSystems());
    render(0, 0);
    direct._render(canvas, 0, 0, 0);
    EXPECT_EQ(canvas->getVertexCount(), 0);
}

TEST_F(RendererTest, RotationWithAndWithoutDynamicPositions) {
    Effect effect;
    ps->setEffect(&effect);
    // Not dynamic: each particle keeps the turn and place of its birth.
    Particle* before = spawn(Vector3::ZERO, 10, 20);
    Particle* after = spawn(Vector3::ZERO, 10, 20);
    // A quarter turn takes (x, y) to (-y, x), so corner (-5, -10) becomes (10, -5). The birth
    // position is then added in x and subtracted in y, as its y points down: (10 + 30, -5 - 40).
    after->mBirthRotation = 90;
    after->mBirthPosition = Vector2(30, 40);
    render(0, 0);
    // The newest particle is drawn first.
    expectCorners(0, {{10 + 30, -5 - 40, 0}, {10 + 30, 5 - 40, 0}, {-10 + 30, -5 - 40, 0}, {-10 + 30, 5 - 40, 0}},
                  1e-3f);
    expectCorners(1, {{-5, -10, 0}, {5, -10, 0}, {-5, 10, 0}, {5, 10, 0}});
    (void)before;

    // Dynamic: the turn and the place arrive through the draw call.
    effect.setDynamicPosition(true);
    // The birth values are cleared so that the turn and shift seen next can come only from the
    // arguments of the draw.
    after->mBirthRotation = 0;
    after->mBirthPosition = Vector2(0, 0);
    canvas->clear();
    render(7, -8, 90);
    expectCorners(0, {{10 + 7, -5 - 8, 0}, {10 + 7, 5 - 8, 0}, {-10 + 7, -5 - 8, 0}, {-10 + 7, 5 - 8, 0}}, 1e-3f);

    // A birth position in a dynamic effect is added, not subtracted.
    after->mBirthPosition = Vector2(1, 2);
    canvas->clear();
    render(0, 0, 0);
    // Corner (-5, -10) plus (1, 2) is (-4, -8); with the rule for effects that are not dynamic, y
    // would have been -12.
    expectCorners(0, {{-4, -8, 0}, {6, -8, 0}, {-4, 12, 0}, {6, 12, 0}}, 1e-3f);
    ps->setEffect(nullptr);
}

TEST_F(RendererTest, ParticleSpinTurnsTheQuadAboutItsPosition) {
    Particle* p = spawn(Vector3(100, 0, 0), 10, 10);
    // Had the turn been about the origin, the particle at x = 100 would have swung away; instead
    // its corner (-5, -5) becomes (5, -5) and lands at (105, -5).
    p->setRotation(Radian(Math::HALF_PI));
    render(0, 0);
    // A quarter turn counter-clockwise (y up) about the particle.
    expectCorners(0, {{105, -5, 0}, {105, 5, 0}, {95, -5, 0}, {95, 5, 0}}, 1e-3f);
}

TEST_F(RendererTest, TheMirrorFlipsTheQuadAcross) {
    Effect effect;
    // Unmirrored, the quad would cover x 20..30 and y -10..0. Corner 0 moves from 20 to -20 and
    // corner 1 from 30 to -30, so left and right trade places while the vertex order stays.
    effect.setHorizontalFlip(true);
    ps->setEffect(&effect);
    ps->setBillboardOrigin(BBO_TOP_LEFT);
    spawn(Vector3(20, 0, 0), 10, 10);
    render(0, 0);
    // Mirrored about the vertical axis: x turns to -x (within the turn's
    // table accuracy), y stays.
    expectCorners(0, {{-20, -10, 0}, {-30, -10, 0}, {-20, 0, 0}, {-30, 0, 0}}, 0.2f);
    ps->setEffect(nullptr);
}

TEST_F(RendererTest, ColoursAreHeldToTheRangeBeforePacking) {
    // Packing goes through whole bytes and cuts the fraction: 0.5 * 255 is 127.5 and is kept as
    // 127. Values above one become one, negative ones zero, and a NaN, which fails every ordinary
    // range comparison, must also end up as zero.
    struct {
        ColourValue colour;
        float r, g, b, a;
    } cases[] = {
        {{1, 1, 1, -0.01f}, 1, 1, 1, 0},  // a slightly negative alpha is transparent, not opaque
        {{1.5f, 0.5f, -2, 1}, 1, 127 / 255.0f, 0, 1},
        {{std::nanf(""), 0, 0, 1}, 0, 0, 0, 1},
    };
    Particle* p = spawn(Vector3::ZERO, 4, 4);
    for (const auto& c : cases) {
        p->colour = c.colour;
        // The same particle is drawn again for each colour, so the canvas is emptied to bring its
        // quad back to vertex 0.
        canvas->clear();
        render(0, 0);
        const _COLOR& v = canvas->getVertexBuffer()->head()[0].color;
        EXPECT_NEAR(v.r, c.r, 1e-6f);
        EXPECT_NEAR(v.g, c.g, 1e-6f);
        EXPECT_NEAR(v.b, c.b, 1e-6f);
        EXPECT_NEAR(v.a, c.a, 1e-6f);
    }
}

}  // namespace
