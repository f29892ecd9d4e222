// test-links: particles/emitters
// The polar emitter: stepped walks (rings, flipped axes, radius resets,
// negative steps wrapping), random placement on fixed angles, what restarts
// the walk, and the 13 parameters copied.
#include "particles/emitters/PolarEmitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// In stepped mode each placement advances the walk, so a second call on the same emitter goes on
// from where the first stopped. Subtracting the emitter's position leaves offsets around the
// origin.
std::vector<Vector3> place(PolarEmitter& e, int n) {
    std::vector<Vector3> out;
    Particle p;
    for (int i = 0; i < n; ++i) {
        e._initParticle(&p);
        out.push_back(p.position - e.getPosition());
    }
    return out;
}

void expectNear(const Vector3& a, const Vector3& b, const char* what, int i) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what << " #" << i;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what << " #" << i;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what << " #" << i;
}

TEST(PolarEmitter, SteppedRings) {
    struct Case {
        const char* what;
        bool flip;
        std::vector<Vector3> points;
    };
    // Theta stays at 90 while phi grows by 90 per particle, so the second offset has phi 90 and
    // lies at (0, 10, 0). Flipping swaps y and z, which puts it at (0, 0, 10). The fifth point is
    // a full turn later and repeats the first.
    const Case cases[] = {
        {"plain", false, {{10, 0, 0}, {0, 10, 0}, {-10, 0, 0}, {0, -10, 0}, {10, 0, 0}, {0, 10, 0}}},
        {"flipped", true, {{10, 0, 0}, {0, 0, 10}, {-10, 0, 0}, {0, 0, -10}, {10, 0, 0}, {0, 0, 10}}},
    };
    for (const Case& c : cases) {
        PolarEmitter e(nullptr);
        e.setPosition(Vector3(1, 2, 3));
        e.setRadiusMin(10.0f);
        e.setThetaMin(90.0f);
        e.setPhiStep(90.0f);
        e.setFlipYZAxis(c.flip);
        e.setUsePolarStep(true);
        std::vector<Vector3> got = place(e, static_cast<int>(c.points.size()));
        for (size_t i = 0; i < got.size(); ++i)
            expectNear(got[i], c.points[i], c.what, static_cast<int>(i));
    }
}

std::vector<float> radii(PolarEmitter& e, int n) {
    std::vector<float> out;
    for (const Vector3& v : place(e, n))
        out.push_back(v.length());
    return out;
}

TEST(PolarEmitter, RadiusResets) {
    PolarEmitter e(nullptr);
    e.setUsePolarStep(true);
    e.setRadiusMin(1.0f);
    e.setRadiusStep(1.0f);
    e.setRadiusMax(2.0f);
    e.setResetRadius(true);
    e.setResetRadiusCount(3);
    std::vector<float> r = radii(e, 9);
    // A count of 3 allows three steps beyond the start, giving 1, 2, 3, 4, and the next particle
    // is back at 1. The radius_end of 2 does not cut the walk short, since 3 and 4 are still
    // expected.
    std::vector<float> want = {1, 2, 3, 4, 1, 2, 3, 4, 1};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(r[i], want[i], 1e-4f) << i;

    // With a count of 0 the radius goes back after every particle, so the step of 1 never shows in
    // the results.
    e.setResetRadiusCount(0);
    e.setResetRadius(true);
    for (float v : radii(e, 5))
        EXPECT_NEAR(v, 1.0f, 1e-4f);

    e.setResetRadius(false);  // grows past radius_end without bound
    // The setter call above also restarts the radius, which is why the first value is 1 again and
    // v[i] is simply 1 + i.
    r = radii(e, 6);
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_NEAR(r[i], 1.0f + i, 1e-4f);
}

TEST(PolarEmitter, NegativeThetaStepWraps) {
    PolarEmitter e(nullptr);
    e.setUsePolarStep(true);
    e.setRadiusMin(1.0f);
    e.setThetaStep(-100.0f);
    // These are the angles before each placement, so the first is the untouched start. The step
    // from -300 reaches -400, and adding one turn gives -40. Angles between -360 and 0 stay
    // negative and are not lifted into 0..360.
    std::vector<float> want = {0, -100, -200, -300, -40, -140};
    Particle p;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FLOAT_EQ(e.getCurrentTheta(), want[i]) << i;
        e._initParticle(&p);
    }
}

TEST(PolarEmitter, RandomModeOnFixedAngles) {
    PolarEmitter e(nullptr);
    // Equal ends pin theta at 90, and phi is left at its default, so every offset lies on the
    // positive x axis and v.x is the radius itself.
    e.setThetaMin(90.0f);
    e.setThetaMax(90.0f);
    e.setRadiusMin(5.0f);
    e.setRadiusMax(8.0f);
    float lo = 1e9f, hi = 0.0f;
    for (const Vector3& v : place(e, 500)) {
        EXPECT_NEAR(v.y, 0.0f, 1e-4f);
        EXPECT_NEAR(v.z, 0.0f, 1e-4f);
        EXPECT_GE(v.x, 5.0f);
        EXPECT_LE(v.x, 8.0f);
        lo = std::min(lo, v.x);
        hi = std::max(hi, v.x);
    }
    // The ends of the range must be approached too. For a uniform draw over 5..8, about one in
    // fifteen of the 500 samples falls below 5.2, so missing that zone is practically impossible.
    EXPECT_LT(lo, 5.2f);
    EXPECT_GT(hi, 7.8f);
}

TEST(PolarEmitter, WhatRestartsTheWalk) {
    // Returns an emitter that has walked three steps: theta has gone from 10 to 25 and phi from 20
    // to 41, and the radius has left 1. Finding a start value afterwards therefore means a
    // restart. The caller owns the emitter and deletes it.
    auto walked = []() {
        PolarEmitter* e = new PolarEmitter(nullptr);
        e->setUsePolarStep(true);
        e->setRadiusMin(1.0f);
        e->setRadiusStep(1.0f);
        e->setThetaMin(10.0f);
        e->setThetaStep(5.0f);
        e->setPhiMin(20.0f);
        e->setPhiStep(7.0f);
        Particle p;
        for (int i = 0; i < 3; ++i)
            e->_initParticle(&p);
        return e;
    };
    struct Case {
        const char* name;
        const char* value;
        bool angles, radius;
    };
    // The flags say which parts of the walk must return to their starts. Writing phi_step 7
    // repeats the value already set, so the restart follows from the call and not from a change.
    // The reset settings restart only the radius, and the axis flip restarts nothing.
    for (Case c : {Case{"phi_step", "7", true, true}, Case{"use_polar_step", "true", true, true},
                   Case{"radius_end", "3", true, true}, Case{"flip_yz_axis", "true", false, false},
                   Case{"reset_radius_count", "2", false, true}, Case{"reset_radius", "false", false, true}}) {
        PolarEmitter* e = walked();
        ASSERT_TRUE(e->setParameter(c.name, c.value)) << c.name;
        // Comparing with the flag checks both directions: where it is false, the walk must have
        // kept its place.
        EXPECT_EQ(e->getCurrentTheta() == 10.0f, c.angles) << c.name;
        EXPECT_EQ(e->getCurrentPhi() == 20.0f, c.angles) << c.name;
        EXPECT_EQ(e->getCurrentRadius() == 1.0f, c.radius) << c.name;
        delete e;
    }
}

TEST(PolarEmitter, SwitchingOnRestartsAtTheStarts) {
    PolarEmitter e(nullptr);
    e.setUsePolarStep(true);
    e.setRadiusMin(10.0f);
    e.setThetaMin(90.0f);
    e.setPhiStep(90.0f);
    e.setEmissionRate(10.0f);
    e.setDuration(0.2f);
    e.setRepeatDelay(0.2f);
    Particle p;
    e._initParticle(&p);
    e._initParticle(&p);
    EXPECT_FLOAT_EQ(e.getCurrentPhi(), 180.0f);
    // Two 0.1 s counts switch it off, two more switch it on again.
    for (int i = 0; i < 4; ++i)
        e._getEmissionCount(0.1f);
    EXPECT_TRUE(e.getEnabled());
    // Phi was at 180 and no polar setter has run since, so the return to 0 comes from the duration
    // and repeat cycle alone.
    EXPECT_FLOAT_EQ(e.getCurrentPhi(), 0.0f);
    e._initParticle(&p);
    expectNear(p.position, Vector3(10, 0, 0), "first after restart", 0);
}

TEST(PolarEmitter, CopyCarriesThePolarParameters) {
    PolarEmitter a(nullptr), b(nullptr);
    // The ten numbers all differ, so a value copied into the wrong parameter shows up in the
    // comparison below.
    const char* set[][2] = {{"radius_start", "1.5"}, {"radius_step", "0.25"}, {"radius_end", "9"},
                            {"theta_start", "10"},   {"theta_step", "-3"},    {"theta_end", "80"},
                            {"phi_start", "5"},      {"phi_step", "45"},      {"phi_end", "270"},
                            {"use_polar_step", "true"}, {"flip_yz_axis", "true"},
                            {"reset_radius_count", "7"}, {"reset_radius", "true"}};
    for (auto& kv : set)
        ASSERT_TRUE(a.setParameter(kv[0], kv[1])) << kv[0];
    a.copyParametersTo(&b);
    // The 21 base parameters plus the 13 polar ones listed above.
    ASSERT_EQ(a.getParameters().size(), 34u);
    for (const ParameterDef& d : a.getParameters())
        EXPECT_EQ(b.getParameter(d.name), a.getParameter(d.name)) << d.name;
    // The destination has placed nothing yet, so its walk must stand at the copied starts and not
    // at those it was built with.
    EXPECT_EQ(b.getCurrentRadius(), 1.5f);
    EXPECT_EQ(b.getCurrentTheta(), 10.0f);
    EXPECT_EQ(b.getType(), "PolarEmitter");

    b.init(nullptr);
    EXPECT_EQ(b.getRadiusMin(), 0.0f);
    EXPECT_FALSE(b.getUsePolarStep());
    EXPECT_EQ(b.getResetRadiusCount(), 0);
    EXPECT_EQ(b.getType(), "PolarEmitter");
}

}  // namespace
