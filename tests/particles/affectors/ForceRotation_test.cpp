// "LinearForce" in its two applications and the exact text of
// "force_application"; "Rotator": negated start draws and turning by the
// particle's own speed, with angles in degrees in parameter text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "particles/affectors/LinearForceAffector.h"
#include "particles/maths/Math.h"
#include "particles/affectors/RotationAffector.h"
#include "tests/particles/affectors/affector_fixture.h"

namespace {

using affector_test::AffectorTest;

TEST_F(AffectorTest, ANewLinearForcePullsDownByAHundredPerSecond) {
    auto* a = add<LinearForceAffector>("LinearForce");
    EXPECT_EQ(a->getParameter("force_application"), "add");
    EXPECT_EQ(a->getParameter("force_vector"), "0 -100 0");
    Particle* p = spawn(Vector3::ZERO, Vector3(1, 2, 3));
    a->_affectParticles(ps, 0.04f);
    // Only y changes: 2 - 100 * 0.04 = -2.
    EXPECT_VEC_NEAR(p->direction, 1, -2, 3, 1e-5f);
    a->_affectParticles(ps, 0.0f);
    EXPECT_VEC_NEAR(p->direction, 1, -2, 3, 1e-5f);  // an elapsed time of 0 adds nothing
}

// The new direction is (direction + force) / 2, and the elapsed time plays no part: (10, 0, 0)
// with (0, -100, 0) gives (5, -50, 0), and a step of 0 s still halves again to (2.5, -75, 0). The
// number of steps therefore matters, not their length. These halves are exact in floating point,
// so the test compares without a tolerance.
TEST_F(AffectorTest, AverageModeHalvesTheDifferenceWhateverTheStep) {
    auto* a = add<LinearForceAffector>("LinearForce");
    ASSERT_TRUE(a->setParameter("force_application", "average"));
    EXPECT_EQ(a->getForceApplication(), LinearForceAffector::FA_AVERAGE);
    Particle* p = spawn(Vector3::ZERO, Vector3(10, 0, 0));
    a->_affectParticles(ps, 0.04f);
    EXPECT_EQ(p->direction, Vector3(5, -50, 0));
    a->_affectParticles(ps, 0.0f);
    EXPECT_EQ(p->direction, Vector3(2.5f, -75, 0));
}

TEST_F(AffectorTest, ForceApplicationTakesOnlyTheExactWords) {
    auto* a = add<LinearForceAffector>("LinearForce");
    // Start from the mode that is not the default, so that a bad word falling back to "add" would
    // be noticed.
    a->setParameter("force_application", "average");
    for (const char* text : {"Add ", "ADD", "add ", " add", "Add", "", "1", "averaged"}) {
        // The result is true because the parameter name is known; it does not say that the text
        // was understood. An unknown word leaves the mode as it was.
        EXPECT_TRUE(a->setParameter("force_application", text));
        EXPECT_EQ(a->getParameter("force_application"), "average") << '"' << text << '"';
    }
    a->setParameter("force_application", "add");
    EXPECT_EQ(a->getParameter("force_application"), "add");
}

TEST_F(AffectorTest, ForceVectorTextNeedsThreeNumbers) {
    auto* a = add<LinearForceAffector>("LinearForce");
    struct {
        const char* text;
        Vector3 expected;
    } cases[] = {{"1 2 3", {1, 2, 3}}, {"1 2", {0, 0, 0}}, {"1 2 3 4", {0, 0, 0}}, {"", {0, 0, 0}}};
    for (const auto& c : cases) {
        // A non-zero start value shows that bad text really writes the zero vector and does not
        // just keep the old force. Too many numbers count as bad text too.
        a->setForceVector(Vector3(7, 7, 7));
        a->setParameter("force_vector", c.text);
        EXPECT_EQ(a->getForceVector(), c.expected) << c.text;
    }
}

TEST_F(AffectorTest, RotatorStartValuesAreTheNegatedDraws) {
    auto* a = add<RotationAffector>("Rotator");
    a->setParameter("rotation_range_start", "10");
    a->setParameter("rotation_range_end", "20");
    // Equal ends take the draw out of the speed, so it can be checked without knowing the random
    // number.
    a->setParameter("rotation_speed_range_start", "30");
    a->setParameter("rotation_speed_range_end", "30");
    EXPECT_EQ(a->getParameter("rotation_range_end"), "20");
    Particle* p = spawn();
    srand48(9);
    a->_initParticle(p);
    // Seeding again replays the number the affector used. This works because the start angle is
    // the first thing drawn; if the speed were drawn before it, u1 would belong to the speed.
    srand48(9);
    const float u1 = Math::UnitRandom();
    // The draw lies between 10 and 20 degrees and is negated, so the particle starts between -20
    // and -10 degrees, held in radians.
    EXPECT_NEAR(p->getRotation().valueRadians(), -(10.0f + 10.0f * u1) * Math::fDeg2Rad, 1e-6f);
    EXPECT_LE(p->getRotation().valueRadians(), -10.0f * Math::fDeg2Rad + 1e-6f);
    EXPECT_NEAR(p->rotationSpeed, -30.0f * Math::fDeg2Rad, 1e-6f) << "equal ends give exactly the negated value";
}

TEST_F(AffectorTest, RotatorTurnsByTheParticlesOwnSpeed) {
    auto* a = add<RotationAffector>("Rotator");
    Particle* still = spawn();
    // A particle gets its speed when it is initialised, not when the ranges are set. The new range
    // further down therefore needs a new particle and another call.
    a->_initParticle(still);
    a->_affectParticles(ps, 0.04f);
    EXPECT_EQ(still->getRotation().valueRadians(), 0.0f) << "all four ranges 0: no turn";

    a->setParameter("rotation_speed_range_start", "90");
    a->setParameter("rotation_speed_range_end", "90");
    Particle* p = spawn();
    a->_initParticle(p);
    const float start = p->getRotation().valueRadians();
    // The tolerance of the check below leaves room for the rounding that builds up over 100 float
    // additions.
    for (int i = 0; i < 100; ++i)
        a->_affectParticles(ps, 0.04f);
    // 4 s at -90 degrees per second: a full turn back, not wrapped.
    EXPECT_NEAR(p->getRotation().valueRadians() - start, -2.0f * Math::PI, 1e-4f);
}

}  // namespace
