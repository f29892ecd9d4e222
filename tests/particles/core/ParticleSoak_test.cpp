// test-labels: valgrind
// A long run of fifty looping effects over every emitter type, emitted
// emitters, child systems on particles and an affector: once warmed up, the
// runtime steps and restarts effects without a single heap allocation, and
// everything goes back when the manager is freed. The valgrind run checks
// for leaks and bad accesses on a shorter run (3,000 ticks, picked by
// RUNNING_ON_VALGRIND), and so does the sanitizer build (20,000 ticks);
// allocations are counted in the plain run only.
#include <gtest/gtest.h>
#include <valgrind/valgrind.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "particles/core/Effect.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

// The counting allocator: it pairs malloc with free on purpose, and stays out
// of line so that a memory checker that puts its own allocator in its place
// replaces every function alike. That includes the compiler's private
// copies: at -O3 GCC clones the sized delete for constant sizes, and a
// checker that replaces operator new but not such a clone sees its blocks
// freed with free; noipa keeps every call on the real symbols. The
// sanitizer builds keep their own.
#if !defined(KAVRO_SANITIZED)
#define KAVRO_COUNTING_ALLOCATOR 1
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#define KAVRO_OUT_OF_LINE __attribute__((noipa))
#else
#define KAVRO_OUT_OF_LINE __attribute__((noinline))
#endif

KAVRO_OUT_OF_LINE void* operator new(size_t size) {
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
KAVRO_OUT_OF_LINE void* operator new[](size_t size) { return ::operator new(size); }
KAVRO_OUT_OF_LINE void operator delete(void* p) noexcept { std::free(p); }
KAVRO_OUT_OF_LINE void operator delete[](void* p) noexcept { std::free(p); }
KAVRO_OUT_OF_LINE void operator delete(void* p, size_t) noexcept { std::free(p); }
KAVRO_OUT_OF_LINE void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

// Slows particles down a little each step.
class Drag : public ParticleAffector {
public:
    explicit Drag(ParticleSystem* ps) : ParticleAffector(ps) { mType = "Drag"; }
    void copyParametersTo(StringInterface* dest) const override { static_cast<Drag*>(dest)->keep = keep; }
    void _initParticle(Particle* p) override { p->rotationSpeed = 1.0f; }
    void _affectParticles(ParticleSystem* ps, float) override {
        ParticleListIterator it = ps->_getIterator();
        while (!it.end())
            it.getNext()->direction *= keep;
    }
    float keep = 0.98f;
};

class DragFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "Drag"; }
    ParticleAffector* newAffector(ParticleSystem* ps) override { return new Drag(ps); }
};

ParticleSystem* templ(ParticleSystemManager* mgr, const char* name, float end, int quota) {
    ParticleSystem* t = mgr->createTemplate(name);
    t->setStartTime(0.0f);
    t->setEndTime(end);
    t->setParticleQuota(quota);
    return t;
}

void buildTemplates(ParticleSystemManager* mgr) {
    mgr->addAffectorFactory(new DragFactory());

    ParticleSystem* box = templ(mgr, "box", 1.0f, 40);
    ParticleEmitter* e = box->addEmitter("Box");
    e->setEmissionRate(60.0f);
    e->setTimeToLive(0.3f, 0.6f);
    e->setAngle(Radian(0.4f));
    box->addAffector("Drag");

    ParticleSystem* ring = templ(mgr, "ring", 0.8f, 30);
    e = ring->addEmitter("Ring");
    e->setEmissionRate(80.0f);
    e->setDuration(0.2f);
    e->setRepeatDelay(0.1f, 0.2f);
    e->setColour(ColourValue(1, 0, 0, 1), ColourValue(0, 0, 1, 0.5f));

    ParticleSystem* polar = templ(mgr, "polar", 1.2f, 25);
    e = polar->addEmitter("PolarEmitter");
    e->setParameter("use_polar_step", "true");
    e->setParameter("radius_start", "10");
    e->setParameter("radius_step", "2");
    e->setParameter("phi_step", "30");
    e->setParameter("reset_radius", "true");
    e->setParameter("reset_radius_count", "5");
    e->setEmissionRate(30.0f);

    ParticleSystem* fountain = templ(mgr, "fountain", 1.0f, 30);
    fountain->setEmittedEmitterQuota(4);
    e = fountain->addEmitter("Point");
    e->setEmittedEmitter("puff");
    e->setEmissionRate(8.0f);
    e->setTimeToLive(0.3f);
    e->setDirection(Vector3(0, 1, 0));
    e->setParticleVelocity(40.0f);
    e = fountain->addEmitter("Cylinder");
    e->setName("puff");
    e->setEmissionRate(40.0f);
    e->setTimeToLive(0.2f);

    ParticleSystem* spark = templ(mgr, "spark", 10.0f, 8);
    e = spark->addEmitter("HollowEllipsoid");
    e->setEmissionRate(20.0f);
    e->setTimeToLive(0.2f);
    ParticleSystem* rocket = templ(mgr, "rocket", 1.5f, 4);
    rocket->setRenderer("ps");
    rocket->setMoNamesString("spark");
    e = rocket->addEmitter("Point");
    e->setEmissionRate(6.0f);
    e->setTimeToLive(0.5f);

    ParticleSystem* mixed = templ(mgr, "mixed", 0.6f, 20);
    mixed->addEmitter("Ellipsoid")->setEmissionRate(50.0f);
    e = mixed->addEmitter("Point");
    e->setEmissionRate(25.0f);
    e->setParticleVelocity(5.0f, 15.0f);
    mixed->addAffector("Drag");
}

TEST(ParticleSoak, LoopingEffectsRunWithoutAllocating) {
    const bool underValgrind = RUNNING_ON_VALGRIND;
#if defined(KAVRO_COUNTING_ALLOCATOR)
    const bool counting = !underValgrind;
#else
    const bool counting = false;
#endif
#if defined(KAVRO_SANITIZED)
    const bool shortRun = true;  // about five times slower: a fifth of the run
#else
    const bool shortRun = false;
#endif
    const int ticks = underValgrind ? 3000 : shortRun ? 20000 : 100000;
    const int warmUp = underValgrind ? 1500 : 5000;
    srand48(1234);

    ParticleSystemManager* mgr = ParticleSystemManager::getSingletonPtr();
    buildTemplates(mgr);
    const char* names[] = {"box", "ring", "polar", "fountain", "rocket", "mixed"};
    std::vector<Effect*> effects;
    for (int i = 0; i < 50; ++i) {
        Effect* e = mgr->createEffect(names[i % 6]);
        e->addref();  // as a handle would
        e->setLoop(true);
        e->setDynamicPosition(i % 3 == 0);
        e->setPosition(Vector2(float(i * 13 % 480), float(i * 29 % 320)));
        e->setRotation2D(i * 7 % 360);
        effects.push_back(e);
    }

    long peakParticles = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        if (tick == warmUp) {
            gAllocations = 0;
            gCounting = true;
        }
        mgr->update(0.04f);
        if (tick % 97 == 0) {
            // Move some effects around while they play.
            Effect* e = effects[tick % 50];
            e->setPosition(Vector2(float(tick % 480), float(tick % 320)));
        }
        if (tick >= warmUp) {
            long live = 0;
            for (Effect* e : effects)
                if (e->getSystem())
                    live += e->getSystem()->getNumParticles();
            if (live > peakParticles)
                peakParticles = live;
        }
    }
    gCounting = false;
    // Under valgrind its allocator takes the place of the counting one.
    if (counting) {
        EXPECT_EQ(gAllocations.load(), 0) << "heap allocations after warm-up";
    }
    EXPECT_GT(peakParticles, 200);
    ASSERT_EQ(mgr->getEffects().size(), 50u);
    for (Effect* e : effects) {
        EXPECT_NE(e->getSystem(), nullptr);
        EXPECT_GT(e->getPlayCount(), 0);
        EXPECT_FALSE(e->isFinished());
    }

    ParticleSystemManager::freeInstance();
    EXPECT_EQ(ParticleSystem::liveParticles(), 0u);
    for (Effect* e : effects) {
        EXPECT_TRUE(e->isFinished());
        EXPECT_EQ(e->free(), 0);
    }
}

}  // namespace
