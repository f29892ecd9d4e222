// test-links: render render/graphic particles/maths particles/core
// Nodes, effects and the scene manager: the strict time window of a node's
// system, narrowing child windows, derived transforms (systems unrotated
// under a turned parent), tearing down trees, effect positions, offsets and
// orientation, reference counts, and the birth place of particles.
#include "particles/core/SceneManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/graphic/graphic.h"
#include "render/GLGraphics.h"

#include "particles/core/Effect.h"
#include "particles/maths/Math.h"
#include "particles/core/Node.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/core/services.h"
#include "tests/support/partial_env.h"

namespace {

// The part linked here registers no emitter or affector kinds and has no
// script compiler: the test makes its own.
void fill() {
    // Both particle hooks are replaced by functions that do nothing, so creating and freeing the
    // manager needs neither plugins nor a compiler.
    partial_env::install_monitor();
    SERVICES_ENV_CHANGE(particle, [](ParticleServices& s) {
        s.installPlugins = [](ParticleSystemManager*) {};
        s.releaseCompiler = [] {};
    });
}
// Undoes fill(), taking away both the monitor and the particle services.
void empty() {
    partial_env::reset_monitor();
    SERVICES_ENV_LEAVE_OUT(particle);
}
PARTIAL_ENV(fill, empty);

// Exact comparison without tolerance, which suits the whole-number coordinates used in these
// tests.
bool same(const Vector2& a, const Vector2& b) { return a.x == b.x && a.y == b.y; }

// The scene manager is obtained from the particle system manager and looked up again for each
// test. Both pointers are stale once TearDown has freed the singleton.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        mgr = ParticleSystemManager::getSingletonPtr();
        scene = mgr->getSceneManager();
    }
    void TearDown() override { ParticleSystemManager::freeInstance(); }
    ParticleSystemManager* mgr = nullptr;
    SceneManager* scene = nullptr;
};

TEST_F(SceneTest, NodeRunsItsSystemInsideTheStrictWindow) {
    ParticleSystem* ps = mgr->createSystemImpl(nullptr, int64_t(10));
    ps->setStartTime(0.0f);
    ps->setEndTime(1.0f);
    Node* node = scene->createNode(nullptr);
    node->attachParticleSystem(ps);
    EXPECT_EQ(ps->getParentNode(), node);
    struct Case {
        float t;
        bool active;
    };
    // A node is active only while start < t < end, with both ends excluded. For the window 0 to 1,
    // times 0.0 and 1.0 are therefore inactive, and 0.04 and 0.96 are active.
    for (Case c : {Case{0.0f, false}, Case{0.04f, true}, Case{0.5f, true}, Case{0.96f, true}, Case{1.0f, false},
                   Case{1.5f, false}}) {
        node->update(c.t, 0.04f);
        EXPECT_EQ(node->isActive(), c.active) << c.t;
    }
    // A negative start switches the system off altogether. Time 0.5 lies between -1 and 1, yet the
    // node stays inactive.
    ps->setStartTime(-1.0f);
    node->update(0.5f, 0.04f);
    EXPECT_FALSE(node->isActive());
    ps->setStartTime(1.0f);  // end not above start
    node->update(1.0f, 0.04f);
    EXPECT_FALSE(node->isActive());
    // The node and its system are released by separate calls, the node first, so that it never
    // refers to a system already given back.
    scene->destroyNode(node);
    ParticleSystemManager::destroySystemImpl(ps);
}

TEST_F(SceneTest, ChildWindowsNarrowToTheParent) {
    struct Case {
        float ps, pe, cs, ce;
        float ws, we;
    };
    // Each row holds the parent's start and end, the child's start and end, then the expected
    // child window. Normally the result is the overlap: 0 to 2 with 0.5 to 5 gives 0.5 to 2.
    // Windows that do not meet collapse to 0, 0. A parent whose start is negative or whose end is
    // below its start sets no limit, so the child keeps its own window.
    for (Case c : {Case{0, 1, 2, 3, 0, 0}, Case{0, 2, 0.5f, 5, 0.5f, 2}, Case{1, 2, 0, 1.5f, 1, 1.5f},
                   Case{-1, 2, 0.5f, 5, 0.5f, 5}, Case{0, -1, 0.5f, 5, 0.5f, 5}}) {
        Node* parent = scene->createNode(nullptr);
        parent->setStartTime(c.ps);
        parent->setEndTime(c.pe);
        Node* child = scene->createNode(parent);
        child->setStartTime(c.cs);
        child->setEndTime(c.ce);
        child->initTimeInterval();
        EXPECT_EQ(child->getStartTime(), c.ws) << c.ps << " " << c.pe << " " << c.cs << " " << c.ce;
        EXPECT_EQ(child->getEndTime(), c.we) << c.ps << " " << c.pe << " " << c.cs << " " << c.ce;
        // Destroying the parent takes its child along, so the child pointer must not be used after
        // this.
        scene->destroyNode(parent);
    }
    // Directly under the scene root nothing changes.
    Node* top = scene->createNode(nullptr);
    scene->getRootNode()->setStartTime(0);
    top->setStartTime(2);
    top->setEndTime(3);
    top->initTimeInterval();
    EXPECT_EQ(top->getStartTime(), 2.0f);
    EXPECT_EQ(top->getEndTime(), 3.0f);
    scene->destroyNode(top);
}

TEST_F(SceneTest, SystemNodesTakeThePositionUnrotated) {
    Node* parent = scene->createNode(nullptr);
    Quaternion q;
    q.FromAngleAxis(Radian(Math::HALF_PI), Vector3::UNIT_Z);
    parent->setOrientation(q);
    parent->setPosition(Vector3(100, 50, 0));
    parent->setScale(Vector3(2, 2, 1));

    ParticleSystem* ps = mgr->createSystemImpl(nullptr, int64_t(10));
    Node* withSystem = scene->createNode(parent);
    withSystem->attachParticleSystem(ps);
    withSystem->setPosition(Vector3(3, 0, 0));
    Node* plain = scene->createNode(parent);
    plain->setPosition(Vector3(3, 0, 0));
    // Derived values are worked out by this walk over the tree, so it has to run after the setters
    // and before the reads below.
    scene->updateNodeTree();

    // The local offset is added as it is, 100 + 3 = 103, ignoring the parent's turn and scale. The
    // derived scale is still inherited, as checked below.
    EXPECT_EQ(withSystem->getDerivedPosition(), Vector3(103, 50, 0));
    // Without a system the position is scaled and turned: (3,0) -> (0,6).
    EXPECT_NEAR(plain->getDerivedPosition().x, 100.0f, 1e-4f);
    EXPECT_NEAR(plain->getDerivedPosition().y, 56.0f, 1e-4f);
    EXPECT_EQ(withSystem->getDerivedScale(), Vector3(2, 2, 1));
    // getEffectNode climbs from the given node through its parents to one flagged as an effect
    // node. It returns null if it finds none, or if it is given null.
    EXPECT_EQ(Node::getEffectNode(plain), nullptr);
    parent->setEffectNode(true);
    EXPECT_EQ(Node::getEffectNode(plain), parent);
    EXPECT_EQ(Node::getEffectNode(nullptr), nullptr);
    scene->destroyNode(parent);
    ParticleSystemManager::destroySystemImpl(ps);
}

TEST_F(SceneTest, DestroyingTheRootKeepsIt) {
    Node* root = scene->getRootNode();
    Node* a = scene->createNode(nullptr);
    scene->createNode(a);
    // The inner call runs first, so this adds two nodes, one below the other. With the two made
    // before, four nodes hang under the root, matching the spare count below.
    scene->createNode(scene->createNode(a));
    root->setPosition(Vector3(1, 2, 3));
    // The root cannot be removed: destroying it hands its descendants to the spare list, resets
    // its own transform and leaves the same object in place. Callers may therefore keep the root
    // pointer.
    scene->destroyNode(root);
    EXPECT_EQ(scene->getRootNode(), root);
    EXPECT_TRUE(root->getChildren().empty());
    EXPECT_EQ(root->getPosition(), Vector3::ZERO);
    EXPECT_EQ(scene->spareNodes(), 4u);
    // Spare nodes come back fresh.
    Node* again = scene->createNode(nullptr);
    EXPECT_TRUE(again->getChildren().empty());
    // A null parent passed to createNode means the scene root.
    EXPECT_EQ(again->getParent(), root);
    EXPECT_FALSE(again->isEffectNode());
    scene->destroyNode(again);
}

TEST_F(SceneTest, EffectPositionOffsetAndPlacement) {
    ParticleSystem* t = mgr->createTemplate("t");
    t->setEndTime(10.0f);
    Effect* e = mgr->createEffect("t");
    e->setPosition(Vector2(10, 20));
    EXPECT_TRUE(same(e->getPosition(), Vector2(10, 20)));
    e->setOffset(Vector2(5, 7));
    e->setRotation2D(45);
    int x, y, r;
    // Placement negates y. Without dynamic position only the offset counts, giving (5, -7) and no
    // rotation, because particles already record the effect's position and rotation at birth. With
    // it, the position is added here instead: 10 + 5 = 15 and -(20 + 7) = -27, with the rotation
    // of 45.
    e->renderPlacement(x, y, r);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -7);
    EXPECT_EQ(r, 0);
    e->setDynamicPosition(true);
    e->renderPlacement(x, y, r);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, -27);
    EXPECT_EQ(r, 45);

    // Without a system the position is not taken.
    Effect* none = mgr->createEffect("missing");
    none->setPosition(Vector2(1, 2));
    EXPECT_TRUE(same(none->getPosition(), Vector2(0, 0)));
}

// One record per hook call. It stores the canvas state as values, because render() changes that
// state again before the test can look at it.
struct Drawn {
    ParticleSystem* ps;
    int x, y, rotation;
    int alphaTest, additive;
};
std::vector<Drawn> gDrawn;
void recordDraw(ParticleSystem* ps, CGLGraphics* canvas, int x, int y, int rotation) {
    gDrawn.push_back({ps, x, y, rotation, canvas->getAlphaTest(), canvas->getCurrentPaint()->additive});
}

TEST_F(SceneTest, EffectDrawsItsActiveTreeInABatchOfItsOwn) {
    CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
    CGLGraphics* canvas = new CGLGraphics(100);
    // The render hook is static and shared by every system, so the old one is saved here and put
    // back at the end.
    ParticleSystem::RenderHook saved = ParticleSystem::msRenderHook;
    ParticleSystem::msRenderHook = &recordDraw;
    gDrawn.clear();

    ParticleSystem* t = mgr->createTemplate("glow");
    t->setEndTime(10.0f);
    t->setAdditive(true);
    ParticleSystem* idle = mgr->createTemplate("idle");
    // The negative start keeps this system's node inactive, giving an effect that has a system but
    // nothing to draw.
    idle->setStartTime(-1.0f);
    idle->setEndTime(10.0f);
    Effect* e = mgr->createEffect("glow");
    Effect* never = mgr->createEffect("idle");
    e->setOffset(Vector2(5, 7));
    // Creating an effect does not make its node active. This update moves time past the strict
    // start, after which render() has something to draw.
    mgr->update(0.04f);

    // Alpha test is switched on beforehand so that both turning it off for the draw and restoring
    // it afterwards can be observed.
    canvas->setAlphaTest(1);
    int batches = canvas->getPaintCount();
    e->render(canvas);
    ASSERT_EQ(gDrawn.size(), 1u);
    EXPECT_EQ(gDrawn[0].ps, e->getSystem());
    EXPECT_EQ(gDrawn[0].x, 5);
    EXPECT_EQ(gDrawn[0].y, -7);
    EXPECT_EQ(gDrawn[0].rotation, 0);
    EXPECT_EQ(gDrawn[0].alphaTest, 0) << "drawn without alpha test";
    EXPECT_EQ(gDrawn[0].additive, 1) << "in an additive batch";
    // Two batches are added: the additive one for the effect and a normal one after it. Without
    // the second, whatever is drawn next would be blended additively as well.
    EXPECT_EQ(canvas->getPaintCount(), batches + 2);
    EXPECT_EQ(canvas->getPaint(batches + 1)->additive, 0);
    EXPECT_EQ(canvas->getAlphaTest(), 1) << "restored";

    never->render(canvas);  // its node never ran: nothing is drawn
    EXPECT_EQ(gDrawn.size(), 1u);
    mgr->stopEffect(e);
    int after = canvas->getPaintCount();
    Effect* missing = mgr->createEffect("nothing");
    missing->render(canvas);  // no system: no batch either
    EXPECT_EQ(canvas->getPaintCount(), after);

    ParticleSystem::msRenderHook = saved;
    // The canvas is released before the graphics context it was created under. The static pointer
    // is then cleared so that later code does not find a freed context.
    object_free(canvas->asObject());
    object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
    CGLGraphics::gc = nullptr;
}

TEST_F(SceneTest, DefaultOrientationTurnsThirtyDegreesAboutX) {
    Effect* e = new Effect();
    Quaternion want;
    want.FromAngleAxis(Radian(30.0f * Math::fDeg2Rad), Vector3::UNIT_X);
    EXPECT_TRUE(e->getOrientation().equals(want, Radian(5e-3f)));  // table sines
    // setRotation replaces the default tilt rather than adding to it, so zero angles give the
    // identity.
    e->setRotation(0, 0, 0);
    EXPECT_TRUE(e->getOrientation().equals(Quaternion::IDENTITY, Radian(1e-5f)));
    e->setRotation(0, 0, 90);
    Vector3 v = e->getOrientation() * Vector3::UNIT_X;
    // Positive angles about z turn clockwise when y points up: 90 degrees takes the x axis to -y.
    EXPECT_NEAR(v.y, -1.0f, 5e-3f);

    EXPECT_EQ(e->getRefCount(), 1);
    e->addref();
    // A new effect starts with one reference, and free() returns the number left. When it returns
    // 0 the effect is gone and the pointer must not be used.
    EXPECT_EQ(e->free(), 1);
    EXPECT_EQ(e->free(), 0);
}

TEST_F(SceneTest, BirthPlaceOfParticles) {
    ParticleSystem* t = mgr->createTemplate("t");
    t->setEndTime(10.0f);
    Effect* e = mgr->createEffect("t");
    ParticleSystem* ps = e->getSystem();
    e->setPosition(Vector2(100, 50));
    e->setRotation2D(30);
    Particle p;
    // The owner must be set before resetDimensions, which reaches the effect through the
    // particle's system to record the birth position and rotation.
    p._notifyOwner(ps);
    p.resetDimensions();
    EXPECT_FALSE(p.hasOwnDimensions());
    EXPECT_TRUE(same(p.mBirthPosition, Vector2(100, 50)));
    EXPECT_EQ(p.mBirthRotation, 30);

    e->setDynamicPosition(true);
    e->setRotation2D(60);
    // With dynamic position the effect is placed at draw time, so the birth position becomes zero
    // to avoid counting it twice. The birth rotation is not written on this path: it keeps 30
    // although the effect is now at 60, so a reused particle can carry an old value.
    p.resetDimensions();
    EXPECT_TRUE(same(p.mBirthPosition, Vector2(0, 0)));
    EXPECT_EQ(p.mBirthRotation, 30) << "left as it was";
}

}  // namespace
