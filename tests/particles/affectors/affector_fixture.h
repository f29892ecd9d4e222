// Shared set-up of the affector tests: a live system from the manager with
// room for a few particles, particles placed by hand, and affectors made
// through the system (so by their factories).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "particles/core/Particle.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/maths/Vector3.h"

namespace affector_test {

// Every test gets a system made by the manager singleton, and both are torn down afterwards, so
// affectors and particles don't leak from one test into the next.
class AffectorTest : public ::testing::Test {
protected:
    // mgr must be set first, because newSystem calls through it.
    void SetUp() override {
        mgr = ParticleSystemManager::getSingletonPtr();
        ps = newSystem();
    }
    // The systems are destroyed while their manager still exists, and the manager goes last.
    void TearDown() override {
        for (ParticleSystem* s : extra)
            ParticleSystemManager::destroySystemImpl(s);
        ParticleSystemManager::destroySystemImpl(ps);
        ParticleSystemManager::freeInstance();
    }

    ParticleSystem* newSystem(int quota = 16) {
        ParticleSystem* s = mgr->createSystemImpl(nullptr, quota);
        s->configureRenderer();
        return s;
    }
    // The new system is recorded in extra so that TearDown destroys it; a test must not destroy it
    // itself.
    ParticleSystem* another() {
        extra.push_back(newSystem());
        return extra.back();
    }

    // A live particle of sys with the given state.
    static Particle* spawn(ParticleSystem* sys, const Vector3& pos = Vector3::ZERO,
                           const Vector3& dir = Vector3::ZERO, float ttl = 1.0f, float total = 1.0f) {
        Particle* p = sys->createParticle();
        // ASSERT_NE can't be used here, since it returns without a value and this function returns
        // a pointer.
        EXPECT_NE(p, nullptr);
        // Position, motion, life, colour and rotation are all written, so a test doesn't depend on
        // what createParticle left in them. The size is not, so tests that need a size set or
        // clear it themselves.
        p->position = pos;
        p->direction = dir;
        p->timeToLive = ttl;
        p->totalTimeToLive = total;
        p->colour = ColourValue(1.0f, 1.0f, 1.0f, 1.0f);
        p->setRotation(Radian(0.0f));
        p->rotationSpeed = 0.0f;
        return p;
    }
    Particle* spawn(const Vector3& pos = Vector3::ZERO, const Vector3& dir = Vector3::ZERO, float ttl = 1.0f,
                    float total = 1.0f) {
        return spawn(ps, pos, dir, ttl, total);
    }
    // A particle at a life fraction of its 1 s life.
    Particle* atLife(float life) { return spawn(Vector3::ZERO, Vector3::ZERO, 1.0f - life, 1.0f); }

    // T must be the class that the factory registered under type really makes: the cast is
    // unchecked, and the getType test compares only the name.
    template <class T>
    T* add(const std::string& type, ParticleSystem* sys = nullptr) {
        ParticleAffector* a = (sys ? sys : ps)->addAffector(type);
        EXPECT_NE(a, nullptr) << type;
        EXPECT_EQ(a->getType(), type);
        return static_cast<T*>(a);
    }

    ParticleSystemManager* mgr = nullptr;
    ParticleSystem* ps = nullptr;
    std::vector<ParticleSystem*> extra;
};

// One NaN or infinite component is enough to make the result false.
inline bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool finite(const ColourValue& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// actual is copied once, so an expression with side effects runs a single time, and the do-while
// wrapper makes the macro one statement, usable after an if without braces. tol is evaluated three
// times.
#define EXPECT_VEC_NEAR(actual, ex, ey, ez, tol) \
    do {                                         \
        const Vector3 v_ = (actual);             \
        EXPECT_NEAR(v_.x, (ex), (tol));          \
        EXPECT_NEAR(v_.y, (ey), (tol));          \
        EXPECT_NEAR(v_.z, (ez), (tol));          \
    } while (0)

// Works like EXPECT_VEC_NEAR, with alpha checked as a fourth component.
#define EXPECT_COLOUR_NEAR(actual, er, eg, eb, ea, tol) \
    do {                                                \
        const ColourValue c_ = (actual);                \
        EXPECT_NEAR(c_.r, (er), (tol));                 \
        EXPECT_NEAR(c_.g, (eg), (tol));                 \
        EXPECT_NEAR(c_.b, (eb), (tol));                 \
        EXPECT_NEAR(c_.a, (ea), (tol));                 \
    } while (0)

}  // namespace affector_test
