// The manager: factories by type name and their recycling, templates, effect
// names in byte order, the time window of a 24-tick effect and its retirement
// or restart, stopping, effects from templates that do not exist (yet),
// "ps" child systems following their particle, self-listing and deep child
// templates, and freeing the manager under live effects.
#include "particles/core/ParticleSystemManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "particles/core/Effect.h"
#include "particles/core/Node.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleEmitterFactory.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/SceneManager.h"

namespace {

// An affector of our own, to see the affector factories and the template
// copy of affectors at work.
class Tint : public ParticleAffector {
public:
    explicit Tint(ParticleSystem* ps) : ParticleAffector(ps) { mType = "Tint"; }
    // The cast is unchecked, so dest has to be a Tint as well.
    void copyParametersTo(StringInterface* dest) const override { static_cast<Tint*>(dest)->red = red; }
    // Runs again when a recycled affector is handed out, so red has to return to its default here
    // or the previous owner's value would carry over.
    void init(ParticleSystem* ps) override {
        ParticleAffector::init(ps);
        red = 1.0f;
    }
    void _initParticle(Particle* p) override { p->colour.r = red; }
    // Leaves the particles alone on every step, so a colour read later is still the one given at
    // creation.
    void _affectParticles(ParticleSystem*, float) override {}
    float red = 1.0f;
};

class TintFactory : public ParticleAffectorFactory {
public:
    // The name under which addAffector and _createAffector find this factory.
    std::string getName() const override { return "Tint"; }
    ParticleAffector* newAffector(ParticleSystem* ps) override { return new Tint(ps); }
};

// Each test gets a manager of its own, so templates, added factories and the running numbers of
// effect names do not carry over from one test to the next.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override { mgr = ParticleSystemManager::getSingletonPtr(); }
    void TearDown() override { ParticleSystemManager::freeInstance(); }

    // A template with one Point emitter, running from start to end.
    ParticleSystem* simpleTemplate(const std::string& name, float start = 0.0f, float end = 1.0f) {
        // The name must still be unused in this test: a taken name gives null, which the next line
        // would dereference.
        ParticleSystem* t = mgr->createTemplate(name);
        t->setStartTime(start);
        t->setEndTime(end);
        t->addEmitter("Point");
        return t;
    }

    ParticleSystemManager* mgr = nullptr;
};

TEST_F(ManagerTest, SingletonAndFreeInstance) {
    EXPECT_EQ(ParticleSystemManager::getSingletonPtr(), mgr);
    EXPECT_EQ(&ParticleSystemManager::getSingleton(), mgr);
    ParticleSystemManager::freeInstance();
    // peekInstance only looks, whereas getSingletonPtr creates a manager when there is none. Using
    // the latter here would hide whether the instance had gone.
    EXPECT_EQ(ParticleSystemManager::peekInstance(), nullptr);
    ParticleSystemManager::freeInstance();  // harmless
    EXPECT_EQ(ParticleSystemManager::peekInstance(), nullptr);
    mgr = ParticleSystemManager::getSingletonPtr();
    EXPECT_NE(mgr, nullptr);
}

TEST_F(ManagerTest, EmitterFactoriesByName) {
    const char* names[] = {"Point", "Box", "Ellipsoid", "Cylinder", "Ring", "HollowEllipsoid", "PolarEmitter"};
    for (const char* n : names) {
        ParticleEmitterFactory* f = mgr->getEmitterFactory(n);
        ASSERT_NE(f, nullptr) << n;
        EXPECT_EQ(f->getName(), n);
        // An emitter can be made without a parent system.
        ParticleEmitter* e = mgr->_createEmitter(n, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getType(), n);
        mgr->_destroyEmitter(e);
    }
    // Names must match exactly, including case. An unknown or empty name gives null instead of a
    // default emitter.
    EXPECT_EQ(mgr->_createEmitter("point", nullptr), nullptr);
    EXPECT_EQ(mgr->_createEmitter("", nullptr), nullptr);
    EXPECT_EQ(mgr->_createAffector("LinearForce ", nullptr), nullptr);
    // Destroying null is allowed and does nothing.
    mgr->_destroyEmitter(nullptr);
    mgr->_destroyAffector(nullptr);
}

TEST_F(ManagerTest, FactoriesRecycleLastInFirstOut) {
    ParticleSystem a, b;
    ParticleEmitterFactory* f = mgr->getEmitterFactory("Ring");
    ParticleEmitter* e1 = f->createEmitter(&a);
    ParticleEmitter* e2 = f->createEmitter(&a);
    // Each emitter gets a different parameter changed, so the checks below can tell whether both
    // were reset to their defaults.
    e1->setParameter("inner_width", "0.2");
    e2->setParameter("emission_rate", "77");
    f->destroyEmitter(e1);
    // e2 is returned last, so it is the first to be handed out again.
    f->destroyEmitter(e2);
    EXPECT_EQ(f->freeCount(), 2u);
    ParticleEmitter* first = f->createEmitter(&b);
    ParticleEmitter* second = f->createEmitter(&b);
    EXPECT_EQ(first, e2);
    EXPECT_EQ(second, e1);
    // A recycled emitter must belong to the system that asked for it now, not to its former parent
    // a.
    EXPECT_EQ(first->getParentSystem(), &b);
    EXPECT_EQ(first->getParameter("emission_rate"), "10");
    EXPECT_EQ(second->getParameter("inner_width"), "0.5");
    EXPECT_EQ(second->getType(), "Ring");
    f->destroyEmitter(first);
    f->destroyEmitter(second);

    mgr->addAffectorFactory(new TintFactory());
    ParticleAffector* t1 = mgr->_createAffector("Tint", &a);
    static_cast<Tint*>(t1)->red = 0.25f;
    mgr->_destroyAffector(t1);
    ParticleAffector* t2 = mgr->_createAffector("Tint", &b);
    EXPECT_EQ(t2, t1);
    EXPECT_EQ(t2->getParentSystem(), &b);
    // The same object comes back, yet the 0.25 set above is gone because init ran again.
    EXPECT_EQ(static_cast<Tint*>(t2)->red, 1.0f);
    mgr->_destroyAffector(t2);
}

TEST_F(ManagerTest, Templates) {
    ParticleSystem* t = mgr->createTemplate("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getName(), "t");
    // A taken name is refused and the first template stays in place.
    EXPECT_EQ(mgr->createTemplate("t"), nullptr);
    ParticleSystem* other = new ParticleSystem();
    mgr->addTemplate("t", other);
    EXPECT_EQ(mgr->getTemplate("t"), t);
    // addTemplate did not accept the second system under the taken name, so it still belongs to
    // the test.
    delete other;
    // Removing an unknown name has no effect.
    mgr->removeTemplate("none");
    mgr->removeTemplate("t");
    EXPECT_EQ(mgr->getTemplate("t"), nullptr);
}

TEST_F(ManagerTest, EffectNamesInByteOrder) {
    simpleTemplate("t", 0.0f, 100.0f);
    std::vector<Effect*> effects;
    for (int i = 0; i < 12; ++i)
        effects.push_back(mgr->createEffect("t"));
    EXPECT_EQ(effects[0]->getName(), "0");
    EXPECT_EQ(effects[1]->getName(), "1");
    EXPECT_EQ(effects[10]->getName(), "10");
    std::vector<std::string> order;
    for (const auto& kv : mgr->getEffects())
        order.push_back(kv.first);
    // The keys are strings, so "10" and "11" sort before "2". Code that walks the effects must not
    // expect them in order of creation.
    EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "10", "11", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(ManagerTest, RunsTwentyFourTicksAndRetiresOnTheTwentyFifth) {
    simpleTemplate("t");
    Effect* e = mgr->createEffect("t");
    // Keeps the object alive once the manager drops its own reference on retirement; the checks
    // after that still read it.
    e->addref();  // a handle's reference
    ParticleSystem* ps = e->getSystem();
    ASSERT_NE(ps, nullptr);
    EXPECT_TRUE(e->getRootNode()->isEffectNode());
    // 24 ticks of 0.04 come to 0.96, still inside the window from 0 to 1. The next tick reaches
    // the end, and the effect is retired within that same update.
    for (int tick = 1; tick <= 24; ++tick) {
        mgr->update(0.04f);
        ASSERT_EQ(e->getSystem(), ps) << tick;
        EXPECT_TRUE(e->getRootNode()->isActive()) << tick;
        EXPECT_GT(ps->getPoolSize(), 0) << "the system ran";
    }
    EXPECT_FALSE(e->isFinished());
    mgr->update(0.04f);
    EXPECT_TRUE(e->isFinished());
    EXPECT_EQ(e->getSystem(), nullptr);
    EXPECT_EQ(e->getRootNode(), nullptr);
    EXPECT_TRUE(mgr->getEffects().empty());
    EXPECT_TRUE(mgr->getSceneManager()->getRootNode()->getChildren().empty());
    // Only the handle's reference is left.
    EXPECT_EQ(e->getRefCount(), 1);
    mgr->stopEffect(e);  // finished: nothing happens
    // A second stop must not release a reference again, or the handle would be left with a freed
    // effect.
    EXPECT_EQ(e->getRefCount(), 1);
    e->free();
}

TEST_F(ManagerTest, LoopingEffectRestartsUnderItsFirstName) {
    simpleTemplate("t");
    Effect* e = mgr->createEffect("t");
    // No extra reference is needed here: a looping effect stays with the manager when its window
    // ends.
    e->setLoop(true);
    for (int tick = 1; tick <= 25; ++tick)
        mgr->update(0.04f);
    EXPECT_EQ(e->getPlayCount(), 1);
    // The restart gives the effect a new name, but the manager still files it under the old one.
    // After a restart, getName is therefore no key into getEffects.
    EXPECT_EQ(e->getName(), "1");
    EXPECT_NE(e->getSystem(), nullptr);
    EXPECT_EQ(e->getElapsedTime(), 0.0f);
    ASSERT_EQ(mgr->getEffects().size(), 1u);
    EXPECT_EQ(mgr->getEffects().begin()->first, "0");
    // The node of the finished run was removed; otherwise each restart would leave one more
    // behind.
    EXPECT_EQ(mgr->getSceneManager()->getRootNode()->getChildren().size(), 1u);
    for (int tick = 1; tick <= 25; ++tick)
        mgr->update(0.04f);
    EXPECT_EQ(e->getPlayCount(), 2);
}

TEST_F(ManagerTest, StopEffect) {
    simpleTemplate("t");
    Effect* e = mgr->createEffect("t");
    e->addref();
    // Any value other than zero will do: it shows that stopping resets the count.
    e->setPlayCount(4);
    mgr->update(0.04f);
    mgr->stopEffect(e);
    EXPECT_EQ(e->getSystem(), nullptr);
    EXPECT_EQ(e->getPlayCount(), 0);
    EXPECT_TRUE(mgr->getEffects().empty());
    EXPECT_EQ(e->getRefCount(), 1);
    // The manager must be able to go on stepping after an effect was removed between updates.
    mgr->update(0.04f);
    e->free();
}

TEST_F(ManagerTest, NeverEndingAndNeverRunningWindows) {
    // A negative start time means the system never becomes active. It also keeps the effect from
    // retiring: 100 ticks reach 4.0, far beyond the end at 1.0.
    simpleTemplate("never", -1.0f, 1.0f);
    Effect* e = mgr->createEffect("never");
    for (int i = 0; i < 100; ++i)
        mgr->update(0.04f);
    EXPECT_FALSE(e->getRootNode()->isActive());
    EXPECT_EQ(e->getSystem()->getPoolSize(), 0) << "never ran";
    EXPECT_EQ(mgr->getEffects().size(), 1u) << "never retired";
}

TEST_F(ManagerTest, EffectFromAMissingTemplate) {
    Effect* e = mgr->createEffect("later");
    e->addref();
    EXPECT_EQ(e->getSystem(), nullptr);
    EXPECT_EQ(e->getRootNode(), nullptr);
    // An effect without a system is waiting, not finished. It stays registered, and updates pass
    // over it until startEffect finds its template.
    EXPECT_FALSE(e->isFinished());
    EXPECT_TRUE(mgr->getSceneManager()->getRootNode()->getChildren().empty()) << "no dangling node";
    mgr->update(0.04f);
    EXPECT_EQ(mgr->getEffects().size(), 1u);

    simpleTemplate("later");
    mgr->startEffect(e);
    ASSERT_NE(e->getSystem(), nullptr);
    mgr->update(0.04f);
    EXPECT_GT(e->getSystem()->getPoolSize(), 0);
    // Gives back only the handle's reference; the manager still holds the effect until the fixture
    // frees it.
    e->free();
}

TEST_F(ManagerTest, AffectorsAreCopiedAndPrepareNewParticles) {
    mgr->addAffectorFactory(new TintFactory());
    ParticleSystem* t = simpleTemplate("tinted");
    // At 100 a second, one tick of 0.04 is worth about four particles, so a single update is
    // enough to have some to look at.
    t->getEmitter(0)->setEmissionRate(100.0f);
    // Must be set before createEffect, which copies the affector's parameters from the template.
    // The value differs from the default of 1.0, so a missing copy would show.
    static_cast<Tint*>(t->addAffector("Tint"))->red = 0.25f;
    Effect* e = mgr->createEffect("tinted");
    mgr->update(0.04f);
    ParticleSystem* ps = e->getSystem();
    ASSERT_EQ(ps->getNumAffectors(), 1);
    EXPECT_EQ(static_cast<Tint*>(ps->getAffector(0))->red, 0.25f);
    ASSERT_GT(ps->getNumParticles(), 0);
    ParticleListIterator it = ps->_getIterator();
    while (!it.end())
        EXPECT_EQ(it.getNext()->colour.r, 0.25f);
}

TEST_F(ManagerTest, FreeingTheManagerEndsLiveEffects) {
    simpleTemplate("t", 0.0f, 100.0f);
    Effect* held = mgr->createEffect("t");
    // The first effect must outlive the manager, while the second goes away with it.
    held->addref();
    mgr->createEffect("t");  // held by the manager only
    for (int i = 0; i < 10; ++i)
        mgr->update(0.04f);
    ParticleSystemManager::freeInstance();
    EXPECT_TRUE(held->isFinished());
    EXPECT_EQ(held->getSystem(), nullptr);
    EXPECT_EQ(held->getRootNode(), nullptr);
    // Freeing the manager detaches the effect from its system and node and releases one reference,
    // so the handle's own free is the one that brings the count to zero.
    EXPECT_EQ(held->getRefCount(), 1);
    EXPECT_EQ(held->free(), 0);
    // The old pointer is dead by now; this gives the fixture a live manager again.
    mgr = ParticleSystemManager::getSingletonPtr();
}

// Child systems on the particles of a "ps" system.
class ChildSystemsTest : public ManagerTest {
protected:
    // A template whose particles each carry the systems named in children, a list separated by
    // commas. At 25 a second it emits about one particle per tick of 0.04, and at speed 50 a
    // particle moves 2 units along x in that time.
    ParticleSystem* carrier(const std::string& name, const std::string& children) {
        ParticleSystem* t = simpleTemplate(name, 0.0f, 100.0f);
        t->setRenderer("ps");
        t->setMoNamesString(children);
        t->setParticleQuota(4);
        ParticleEmitter* e = t->getEmitter(0);
        e->setEmissionRate(25.0f);
        e->setDirection(Vector3(1, 0, 0));
        e->setParticleVelocity(50.0f);
        return t;
    }

    // The child nodes below the visual nodes of the effect's top system.
    static std::vector<Node*> childNodes(Effect* e) {
        std::vector<Node*> out;
        // Three levels are walked: the effect's root, one visual node per particle, and below it
        // one node per child system. The effect must have a root node.
        for (Node* visual : e->getRootNode()->getChildren())
            for (Node* child : visual->getChildren())
                out.push_back(child);
        return out;
    }
};

TEST_F(ChildSystemsTest, ChildSystemsFollowTheirParticle) {
    simpleTemplate("spark", 0.0f, 100.0f);
    carrier("rocket", "spark");
    Effect* e = mgr->createEffect("rocket");
    for (int i = 0; i < 5; ++i)
        mgr->update(0.04f);
    ParticleSystem* ps = e->getSystem();
    ASSERT_GT(ps->getNumParticles(), 0);
    std::vector<Node*> children = childNodes(e);
    // One template is listed, so there is one child node for each live particle.
    ASSERT_EQ(children.size(), static_cast<size_t>(ps->getNumParticles()));
    // Each child system sits where its particle is.
    ParticleListIterator it = ps->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        ASSERT_NE(p->getVisualData(), nullptr);
        Node* visual = p->getVisualData()->getNode();
        ASSERT_EQ(visual->getChildren().size(), 1u);
        Node* child = visual->getChildren()[0];
        ASSERT_NE(child->getAttachedParticleSystem(), nullptr);
        EXPECT_EQ(child->getAttachedParticleSystem()->getName(), "spark");
        // The derived position includes the parents' transforms, so the scale of 100 on the visual
        // node must not shift the child away from the particle.
        EXPECT_NEAR(child->getDerivedPosition().x, p->position.x, 1e-3f);
        EXPECT_NEAR(child->getDerivedPosition().y, p->position.y, 1e-3f);
        EXPECT_EQ(visual->getScale(), Vector3(100, 100, 1));
    }
    // The node is read again after the next update, which works because its particle is still
    // alive then.
    float before = children[0]->getDerivedPosition().x;
    mgr->update(0.04f);
    // 50 units a second over 0.04 seconds.
    EXPECT_NEAR(children[0]->getDerivedPosition().x - before, 2.0f, 1e-3f) << "moved with the particle";
    mgr->stopEffect(e);
    // Stopping the carrier takes the nodes of its child systems out of the scene as well.
    EXPECT_TRUE(mgr->getSceneManager()->getRootNode()->getChildren().empty());
}

TEST_F(ChildSystemsTest, MissingSelfListingAndDeepChildTemplates) {
    carrier("self", "self,nothere");
    Effect* e = mgr->createEffect("self");
    for (int i = 0; i < 10; ++i)
        mgr->update(0.04f);
    // Leaving out both children does not stop the system from emitting particles of its own.
    EXPECT_GT(e->getSystem()->getNumParticles(), 0);
    EXPECT_TRUE(childNodes(e).empty()) << "neither itself nor a missing template is instantiated";
    mgr->stopEffect(e);

    // a -> b -> a: the second a is an ancestor and is left out.
    carrier("a", "b");
    // Template a could name b before b existed: child names are looked up when the systems are
    // created, not when the template is set up.
    carrier("b", "a");
    Effect* ab = mgr->createEffect("a");
    for (int i = 0; i < 20; ++i)
        mgr->update(0.04f);
    std::vector<Node*> bs = childNodes(ab);
    // Without this, the loop below could pass by checking nothing.
    ASSERT_FALSE(bs.empty());
    for (Node* n : bs) {
        ParticleSystem* b = n->getAttachedParticleSystem();
        EXPECT_EQ(b->getName(), "b");
        // The child is a running system with particles; only the next level down is missing.
        EXPECT_GT(b->getNumParticles(), 0);
        for (Node* visual : n->getChildren())
            EXPECT_TRUE(visual->getChildren().empty());
    }
    mgr->stopEffect(ab);

    // A chain deeper than the bound stops at the bound.
    for (int i = 0; i < 8; ++i)
        carrier("c" + std::to_string(i), "c" + std::to_string(i + 1));
    // c0 to c7 exist and c7 names a c8 that does not, so the chain by itself would end at depth 7.
    // The test shows the bound at work only while kMaxChildDepth is below that; a larger bound
    // needs a longer chain here.
    Effect* deep = mgr->createEffect("c0");
    // Each level appears only once the one above has emitted a particle, so the chain needs many
    // ticks to reach its full depth.
    for (int i = 0; i < 60; ++i)
        mgr->update(0.04f);
    int depth = 0;
    ParticleSystem* s = deep->getSystem();
    // Follows a single path down, taking at each level the first particle that has a child system.
    // Particles without visual data or without children are skipped, and the walk ends at the
    // level where none has a child.
    while (s) {
        ParticleSystem* next = nullptr;
        ParticleListIterator it = s->_getIterator();
        while (!it.end() && !next) {
            Particle* p = it.getNext();
            if (p->getVisualData() && !p->getVisualData()->getNode()->getChildren().empty())
                next = p->getVisualData()->getNode()->getChildren()[0]->getAttachedParticleSystem();
        }
        if (next) {
            ++depth;
            // The first child below the effect's own system has depth 1, and each further level
            // adds one.
            EXPECT_EQ(next->getChildDepth(), depth);
        }
        s = next;
    }
    EXPECT_EQ(depth, ParticleSystem::kMaxChildDepth);
}

}  // namespace
