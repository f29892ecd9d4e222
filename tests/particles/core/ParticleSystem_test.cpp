// A particle system's storage, settings, template copy and per-frame step:
// quotas (including negative and oversized ones), renderer names, child
// template lists, the emission ratio, expiry, motion spread along the step,
// emitted emitters and their clone pool, and fastForward's interval check.
#include "particles/core/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "particles/core/Particle.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleEmitterFactory.h"
#include "particles/core/ParticleSystemManager.h"

namespace {

// Each test takes the manager singleton in SetUp and frees it in TearDown, so templates and spare
// systems do not leak from one test into the next. A system from make() should be handed to
// destroySystemImpl before the test ends, while the manager still exists.
class ParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override { mgr = ParticleSystemManager::getSingletonPtr(); }
    void TearDown() override { ParticleSystemManager::freeInstance(); }

    // A live system as the manager makes it, not attached to any node.
    ParticleSystem* make(int64_t quota = 10) { return mgr->createSystemImpl(nullptr, quota); }

    ParticleSystemManager* mgr = nullptr;
};

// Counts live particles by red channel, which lets a test tag each emitter with its own colour and
// see who emitted what. The map compares floats exactly, so use tags that floats hold exactly,
// such as 1.0 and 0.5. Reading a missing tag through operator[] gives 0.
std::map<float, int> countByRed(ParticleSystem* ps) {
    std::map<float, int> out;
    ParticleListIterator it = ps->_getIterator();
    while (!it.end())
        ++out[it.getNext()->colour.r];
    return out;
}

TEST_F(ParticleSystemTest, NewSystemDefaults) {
    // Built directly on the stack rather than through the manager, so these are the constructor's
    // own defaults. An unknown parameter name is refused with false on writing and reads back as
    // an empty string.
    ParticleSystem ps;
    EXPECT_EQ(ps.getParticleQuota(), 10u);
    EXPECT_EQ(ps.getEmittedEmitterQuota(), 3u);
    EXPECT_EQ(ps.getDefaultWidth(), 100.0f);
    EXPECT_EQ(ps.getDefaultHeight(), 100.0f);
    EXPECT_EQ(ps.getRenderer(), "billboard");
    EXPECT_EQ(ps.getNumParticles(), 0);
    EXPECT_EQ(ps.getNumEmitters(), 0);
    EXPECT_EQ(ps.getName(), "unknown");
    EXPECT_EQ(ps.getCommonDirection(), Vector3::UNIT_Z);
    EXPECT_FALSE(ps.setParameter("anything", "1"));
    EXPECT_EQ(ps.getParameter("anything"), "");
}

TEST_F(ParticleSystemTest, QuotasOnlyGrowAndAreBounded) {
    ParticleSystem* ps = make(50);
    EXPECT_EQ(ps->getParticleQuota(), 50u);
    // Setting a quota creates no particles. The pool is filled up to the quota by the first
    // _update, and with no emitters present all 50 stay free.
    ps->_update(0.04f);
    EXPECT_EQ(ps->getPoolSize(), 50);
    EXPECT_EQ(ps->getNumFreeParticles(), 50);
    // A request below the current quota is ignored: 5 against 50 leaves 50.
    ps->setParticleQuota(5);
    EXPECT_EQ(ps->getParticleQuota(), 50u);
    ps->setParticleQuota(-1);
    EXPECT_EQ(ps->getParticleQuota(), 50u);

    // Negative quotas count as 0 and never turn into huge unsigned ones.
    ParticleSystem* neg = make(-1);
    // The -1 counts as 0, and 0 is not above the default of 10, so the default stands. The emitted
    // emitter quota behaves alike: -7 leaves 3.
    EXPECT_EQ(neg->getParticleQuota(), 10u);
    neg->setEmittedEmitterQuota(-7);
    EXPECT_EQ(neg->getEmittedEmitterQuota(), 3u);

    // The low 32 bits of 2^40 are all zero, so narrowing to 32 bits before clamping would give 0
    // and leave the quota at 10. The limit therefore has to be applied to the 64-bit value. The
    // same holds for 2^33 below.
    ParticleSystem* big = make(int64_t(1) << 40);
    EXPECT_EQ(big->getParticleQuota(), ParticleSystem::kMaxLiveParticles);
    big->setEmittedEmitterQuota(int64_t(1) << 33);
    EXPECT_EQ(big->getEmittedEmitterQuota(), ParticleSystem::kMaxEmittedEmitters);
    for (ParticleSystem* s : {ps, neg, big})
        ParticleSystemManager::destroySystemImpl(s);
}

TEST_F(ParticleSystemTest, LiveParticlesAreBoundedAcrossSystems) {
    uint32_t before = ParticleSystem::liveParticles();
    ParticleSystem* a = make(ParticleSystem::kMaxLiveParticles);
    // The live particle budget is shared by all systems and is claimed when a pool is filled, not
    // when a quota is set. Whichever system updates first takes what it needs, and here the first
    // one takes everything.
    a->_update(0.04f);
    EXPECT_EQ(ParticleSystem::liveParticles(), ParticleSystem::kMaxLiveParticles);
    ParticleSystem* b = make(100);
    b->_update(0.04f);
    EXPECT_EQ(b->getPoolSize(), 0) << "nothing is left for a second system";
    ParticleSystemManager::destroySystemImpl(a);
    // Destroying the first system returned its particles to the budget. The second kept its quota
    // of 100 while its pool was empty, so its next update fills the pool with no further call.
    b->_update(0.04f);
    EXPECT_EQ(b->getPoolSize(), 100);
    ParticleSystemManager::destroySystemImpl(b);
    EXPECT_EQ(ParticleSystem::liveParticles(), before);
}

TEST_F(ParticleSystemTest, RendererNames) {
    struct Case {
        const char* name;
        const char* result;
        bool carries;
    };
    // Matching is case sensitive, so "PS" is not "ps". An unknown name replaces the old value with
    // "invalid" instead of being ignored, which shows here because every case starts from the
    // default "billboard". Only "ps" marks a system as carrying child systems.
    for (Case c : {Case{"billboard", "billboard", false}, Case{"ps", "ps", true},
                   Case{"texcoord_billboard", "texcoord_billboard", false}, Case{"sprite", "invalid", false},
                   Case{"PS", "invalid", false}, Case{"", "invalid", false}}) {
        ParticleSystem ps;
        ps.setRenderer(c.name);
        EXPECT_EQ(ps.getRenderer(), c.result) << c.name;
        EXPECT_EQ(ps.getCarriesChildSystems(), c.carries) << c.name;
    }
}

TEST_F(ParticleSystemTest, ChildTemplateNames) {
    ParticleSystem ps;
    EXPECT_EQ(ps.getMoNamesString(), "");
    // Empty pieces between commas are dropped, so this gives three names. The setter appends to
    // the list and never replaces it, which is why "d" ends up fourth and a string of bare commas
    // changes nothing.
    ps.setMoNamesString("a,b,,c");
    EXPECT_EQ(ps.getMoNames().size(), 3u);
    EXPECT_EQ(ps.getMoNamesString(), "a,b,c");
    ps.setMoNamesString("d");
    EXPECT_EQ(ps.getMoNamesString(), "a,b,c,d");
    ps.setMoNamesString(",,,");
    EXPECT_EQ(ps.getMoNamesString(), "a,b,c,d");
}

TEST_F(ParticleSystemTest, TemplateCopyKeepsOrderAndParameters) {
    ParticleSystem* t = mgr->createTemplate("copy");
    ParticleEmitter* e1 = t->addEmitter("Ring");
    ParticleEmitter* e2 = t->addEmitter("Point");
    // An unknown type returns null but still takes a slot in the template's emitter list. It sits
    // in the middle on purpose: the copy must skip it and still keep the others in order, so
    // template index 3 becomes live index 2.
    EXPECT_EQ(t->addEmitter("NoSuchType"), nullptr);
    ParticleEmitter* e3 = t->addEmitter("PolarEmitter");
    EXPECT_EQ(t->getNumEmitters(), 4) << "the null entry counts";
    EXPECT_EQ(t->addAffector("NoSuchAffector"), nullptr);
    e1->setParameter("inner_width", "0.3");
    e1->setParameter("emission_rate", "3");
    e2->setParameter("name", "p");
    e3->setParameter("phi_step", "15");
    // The values from here on differ from the defaults, so a setting that the copy forgets shows
    // up as a mismatch below.
    t->setParticleQuota(77);
    t->setDefaultDimensions(8, 9);
    t->setRenderer("texcoord_billboard");
    t->setMoNamesString("x,y");
    t->setStartTime(0.5f);
    t->setEndTime(2.5f);
    t->setAdditive(true);
    t->setMaterialName("fire");
    t->setCommonUpVector(Vector3(1, 2, 3));

    // Given a name instead of a quota, createSystemImpl builds a live system from that template.
    // Its three emitters are new objects, so changing them does not touch the template.
    ParticleSystem* live = mgr->createSystemImpl(nullptr, "copy");
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live->getNumEmitters(), 3);
    const char* types[] = {"Ring", "Point", "PolarEmitter"};
    ParticleEmitter* src[] = {e1, e2, e3};
    for (int i = 0; i < 3; ++i) {
        ParticleEmitter* e = live->getEmitter(i);
        EXPECT_EQ(e->getType(), types[i]);
        EXPECT_NE(e, src[i]);
        // Walks the whole parameter list of the source emitter, so parameters left at their
        // defaults are compared as well as those set above.
        for (const ParameterDef& d : src[i]->getParameters())
            EXPECT_EQ(e->getParameter(d.name), src[i]->getParameter(d.name)) << types[i] << " " << d.name;
    }
    EXPECT_EQ(live->getNumAffectors(), 0);
    EXPECT_EQ(live->getParticleQuota(), 77u);
    EXPECT_EQ(live->getDefaultWidth(), 8.0f);
    EXPECT_EQ(live->getRenderer(), "texcoord_billboard");
    EXPECT_EQ(live->getMoNamesString(), "x,y");
    EXPECT_EQ(live->getName(), "copy");
    EXPECT_EQ(live->getStartTime(), 0.5f);
    EXPECT_EQ(live->getEndTime(), 2.5f);
    EXPECT_TRUE(live->getAdditive());
    EXPECT_EQ(live->getMaterialName(), "fire");
    EXPECT_EQ(live->getCommonUpVector(), Vector3(1, 2, 3));
    ParticleSystemManager::destroySystemImpl(live);
    // A missing template gives null rather than an empty system, so callers have to check the
    // result.
    EXPECT_EQ(mgr->createSystemImpl(nullptr, "missing"), nullptr);
}

// When emitters ask for more than is free, each request is scaled by free / requested. Here 30 +
// 10 = 40 are wanted and 20 are free, so the ratio is 0.5 and the emitters get 15 and 5. Serving
// them in order would give the first one all 20.
TEST_F(ParticleSystemTest, RatioSharesTheFreeParticles) {
    ParticleSystem* ps = make(20);
    ParticleEmitter* a = ps->addEmitter("Point");
    ParticleEmitter* b = ps->addEmitter("Point");
    a->setEmissionRate(750.0f);  // 30 in 0.04 s
    b->setEmissionRate(250.0f);  // 10
    a->setColour(ColourValue(1, 0, 0, 1));
    b->setColour(ColourValue(0.5f, 0, 0, 1));
    ps->_update(0.04f);
    std::map<float, int> by = countByRed(ps);
    EXPECT_EQ(by[1.0f], 15);
    EXPECT_EQ(by[0.5f], 5);
    EXPECT_EQ(ps->getNumParticles(), 20);
    ParticleSystemManager::destroySystemImpl(ps);
}

TEST_F(ParticleSystemTest, ExpiryMotionAndSpeedFactor) {
    ParticleSystem* ps = make(10);
    ParticleEmitter* e = ps->addEmitter("Point");
    e->setEmissionRate(60.0f);  // 3 (and a fraction) in 0.06 s
    e->setDirection(Vector3(1, 0, 0));
    e->setParticleVelocity(100.0f);
    // The life equals the step length, which sets up the boundary case tested further down.
    e->setTimeToLive(0.06f);
    ps->_update(0.06f);
    ASSERT_EQ(ps->getNumParticles(), 3);
    // Spread along the step: 0, 0.02 and 0.04 s of travel, newest first.
    std::vector<float> xs;
    ParticleListIterator it = ps->_getIterator();
    while (!it.end())
        xs.push_back(it.getNext()->position.x);
    ASSERT_EQ(xs.size(), 3u);
    // The step of 0.06 s is divided among 3 particles, 0.02 s apart. At speed 100 that gives x =
    // 4, 2 and 0. Without the spread all three would sit on the same spot.
    EXPECT_NEAR(xs[0], 4.0f, 1e-3f);
    EXPECT_NEAR(xs[1], 2.0f, 1e-3f);
    EXPECT_NEAR(xs[2], 0.0f, 1e-3f);

    // A life of exactly one step survives it (left at 0) and goes next time.
    ps->setEmitting(false);
    ps->_update(0.06f);
    EXPECT_EQ(ps->getNumParticles(), 3);
    ps->_update(0.06f);
    EXPECT_EQ(ps->getNumParticles(), 0);
    // Expired particles return to the free list and the pool keeps its size, so all 10 are
    // available again.
    EXPECT_EQ(ps->getNumFreeParticles(), 10);

    // With emitting off the count never rises.
    for (int i = 0; i < 10; ++i) {
        ps->_update(0.04f);
        EXPECT_EQ(ps->getNumParticles(), 0);
    }

    ParticleSystemManager::destroySystemImpl(ps);

    // Speed factor 2: every step inside uses twice the elapsed time.
    ParticleSystem* fast = make(10);
    ParticleEmitter* f = fast->addEmitter("Point");
    f->setTimeToLive(1.0f);
    // Without the speed factor a 0.04 s step would yield only 0.6 of a particle, so none would
    // appear and the assertion on the count would fail.
    f->setEmissionRate(15.0f);  // 1.2 in 0.08 s
    fast->setSpeedFactor(2.0f);
    fast->_update(0.04f);
    ASSERT_EQ(fast->getNumParticles(), 1);
    fast->setEmitting(false);
    fast->_update(0.04f);
    ParticleListIterator it2 = fast->_getIterator();
    // One particle exists, and the second step ages it by 2 * 0.04 s: 1.0 - 0.08 = 0.92. An
    // unscaled step would leave 0.96.
    EXPECT_NEAR(it2.getNext()->timeToLive, 0.92f, 1e-5f);
    ParticleSystemManager::destroySystemImpl(fast);
}

TEST_F(ParticleSystemTest, EmittedEmitters) {
    ParticleSystem* ps = make(50);
    ParticleEmitter* a = ps->addEmitter("Point");
    ParticleEmitter* b = ps->addEmitter("Point");
    // The link between emitters is by name and is resolved during _update, so the first may name
    // "B" before any emitter carries that name. The named emitter then serves as the pattern for
    // clones and is reported as emitted.
    a->setEmittedEmitter("B");
    a->setEmissionRate(100.0f);
    a->setTimeToLive(0.1f);
    b->setName("B");
    b->setEmissionRate(50.0f);
    ps->_update(0.04f);
    EXPECT_TRUE(b->isEmitted());
    EXPECT_FALSE(a->isEmitted());
    EXPECT_EQ(ps->getEmittedEmitterCount("B"), 3u);
    // Four requested, three clones: the rest of the step is dropped. The
    // clones start emitting in the same step, two visual particles each.
    EXPECT_EQ(ps->getActiveEmittedEmitterCount(), 3u);
    // Emitter clones and visual particles share one list of active particles, so a caller that
    // walks it must look at mParticleType. The clones make 50 * 0.04 = 2 visual particles each,
    // hence 3 and 6.
    std::map<int, int> byType;
    ParticleListIterator it = ps->_getIterator();
    while (!it.end())
        ++byType[it.getNext()->mParticleType];
    EXPECT_EQ(byType[Particle::Emitter], 3);
    EXPECT_EQ(byType[Particle::Visual], 6);
    ps->_update(0.04f);
    EXPECT_GT(ps->getNumParticles(), 9);
    for (int i = 0; i < 3; ++i)
        ps->_update(0.04f);
    // Expired clones went back to the free list and were emitted again.
    EXPECT_EQ(ps->getEmittedEmitterCount("B"), 3u);
    EXPECT_LE(ps->getActiveEmittedEmitterCount(), 3u);
    ParticleSystemManager::destroySystemImpl(ps);

    // Quota 3 over two names: one clone each, and later steps make none.
    ParticleSystem* two = make(10);
    two->addEmitter("Point")->setEmittedEmitter("B");
    two->addEmitter("Point")->setName("B");
    two->addEmitter("Point")->setEmittedEmitter("D");
    two->addEmitter("Point")->setName("D");
    // Dividing 3 by two names leaves a remainder of one. Repeating the step shows that the
    // remainder is not handed out later and that the pool is not filled twice.
    for (int i = 0; i < 5; ++i) {
        two->_update(0.04f);
        EXPECT_EQ(two->getEmittedEmitterCount("B"), 1u);
        EXPECT_EQ(two->getEmittedEmitterCount("D"), 1u);
    }
    ParticleSystemManager::destroySystemImpl(two);
}

TEST_F(ParticleSystemTest, BadEmittersAndHugeRequests) {
    ParticleSystem* ps = make(10);
    EXPECT_EQ(ps->addEmitter("Nope"), nullptr);
    EXPECT_EQ(ps->addAffector("Nope"), nullptr);
    ParticleEmitter* e = ps->addEmitter("Point");
    EXPECT_EQ(ps->addEmitter(""), nullptr);
    e->setEmissionRate(1e6f);  // a million particles a second
    e->setEmittedEmitter("");
    // The two failed addEmitter calls left null entries in the emitter list, so each update has to
    // step over them. They are still counted afterwards: two nulls and one Point make 3.
    for (int i = 0; i < 5; ++i)
        ps->_update(1.0f);
    EXPECT_EQ(ps->getNumEmitters(), 3);
    EXPECT_EQ(ps->getNumParticles(), 10) << "held to the quota";
    // Runs four steps of 0.5 s, and the quota limits these steps just as it limits direct updates.
    ps->fastForward(2.0f, 0.5f);
    EXPECT_EQ(ps->getNumParticles(), 10);
    ps->clear();
    ParticleSystemManager::destroySystemImpl(ps);

    // A zero direction emits particles that stay where they are born.
    ParticleSystem* still = make(10);
    ParticleEmitter* z = still->addEmitter("Box");
    z->setDirection(Vector3::ZERO);
    // Combines a spread angle with a direction of no length. Normalising a zero vector divides
    // zero by zero, and the resulting NaN would spread into the positions.
    z->setAngle(Radian(1.0f));
    still->_update(0.5f);
    // Guards the loop below, which would pass without checking anything if no particle had been
    // emitted.
    ASSERT_GT(still->getNumParticles(), 0);
    ParticleListIterator it = still->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        EXPECT_EQ(p->direction, Vector3::ZERO);
        EXPECT_FALSE(std::isnan(p->position.x));
    }
    ParticleSystemManager::destroySystemImpl(still);
}

TEST_F(ParticleSystemTest, ClearGivesEverythingBack) {
    ParticleSystem* ps = make(20);
    ps->addEmitter("Box")->setEmissionRate(200.0f);
    ps->_update(0.04f);
    // 200 per second over 0.04 s gives 8 particles, leaving 12 of the 20 free. After clear() all
    // 20 are free and the pool still exists.
    ASSERT_EQ(ps->getNumParticles(), 8);
    ps->clear();
    EXPECT_EQ(ps->getNumParticles(), 0);
    EXPECT_EQ(ps->getNumFreeParticles(), 20);
    ParticleSystemManager::destroySystemImpl(ps);
}

TEST_F(ParticleSystemTest, FastForward) {
    struct Case {
        float time, interval;
        int particles;
    };
    // At 10 per second each 0.1 s step emits about one particle, so one second gives about ten;
    // rounding in the repeated additions explains the tolerance of 1. An interval of zero or less
    // would never bring the elapsed time to its goal, so such calls must do nothing.
    for (Case c : {Case{1.0f, 0.1f, 10}, Case{1.0f, 0.0f, 0}, Case{1.0f, -0.1f, 0}, Case{1.0f, NAN, 0},
                   Case{0.0f, 0.1f, 0}}) {
        ParticleSystem* ps = make(100);
        ps->addEmitter("Point")->setEmissionRate(10.0f);
        ps->fastForward(c.time, c.interval);
        EXPECT_NEAR(ps->getNumParticles(), c.particles, 1) << c.time << " " << c.interval;
        // Written as a negated comparison so that NaN is included: NaN > 0 is false, but NaN <= 0
        // is false too. An empty pool proves that no step ran, since the first step would have
        // filled it.
        if (!(c.interval > 0)) {
            EXPECT_EQ(ps->getPoolSize(), 0) << "no step ran";
        }
        ParticleSystemManager::destroySystemImpl(ps);
    }
}

TEST_F(ParticleSystemTest, DestroyedSystemsAreReusedClean) {
    ParticleSystem* ps = make(30);
    ps->addEmitter("Point");
    ps->setRenderer("ps");
    ps->setName("old");
    ps->_update(0.5f);
    ParticleSystemManager::destroySystemImpl(ps);
    ParticleSystem* again = make(10);
    // destroySystemImpl keeps the object as a spare instead of deleting it, so old pointers may
    // later refer to a different live system. Every setting must be reset on reuse; because quotas
    // only grow, a leftover 30 would survive the request for 10.
    EXPECT_EQ(again, ps) << "the spare system is handed out again";
    EXPECT_EQ(again->getNumEmitters(), 0);
    EXPECT_EQ(again->getPoolSize(), 0);
    EXPECT_EQ(again->getParticleQuota(), 10u);
    EXPECT_EQ(again->getRenderer(), "billboard");
    EXPECT_FALSE(again->getCarriesChildSystems());
    EXPECT_EQ(again->getName(), "unknown");
    ParticleSystemManager::destroySystemImpl(again);
}

}  // namespace
