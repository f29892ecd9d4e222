// "Movement" (start velocity, acceleration and jitter turned by the
// effect's orientation, the draws it always makes) and "Revolution" (the
// velocity that turns a particle about the node, the outward speed, the
// shared centre of one step, an elapsed time of 0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "particles/maths/Math.h"
#include "particles/affectors/MovementAffector.h"
#include "particles/affectors/RevolutionAffector.h"
#include "tests/particles/affectors/affector_fixture.h"

namespace {

using affector_test::AffectorTest;

// Returns the number that follows a given count of draws from a seed. If it equals the next number
// after the code under test, that code used this many draws. It reseeds the global generator, so a
// caller has to take its own next number before calling.
long nextDrawAfter(int seed, int draws) {
    srand48(seed);
    for (int i = 0; i < draws; ++i)
        lrand48();
    return lrand48();
}

TEST_F(AffectorTest, AFreshMovementChangesNothingButStillDraws) {
    auto* a = add<MovementAffector>("Movement");
    Particle* p = spawn(Vector3::ZERO, Vector3(1, 2, 3));
    spawn(Vector3::ZERO, Vector3(4, 5, 6));
    // Initialising comes before the seeding, so whatever it draws is not counted below.
    a->_initParticle(p);
    srand48(4);
    a->_affectParticles(ps, 0.04f);
    const long next = lrand48();
    // Two particles with three draws each make 6, even though the jitter range is empty. Skipping
    // the draws when the range is zero would shift the random sequence for everything that draws
    // afterwards.
    EXPECT_EQ(next, nextDrawAfter(4, 6)) << "three draws per particle";
    EXPECT_EQ(p->direction, Vector3(1, 2, 3));
}

TEST_F(AffectorTest, MovementStartVelocityReplacesTheEmittersDirection) {
    auto* a = add<MovementAffector>("Movement");
    // Equal ends fix the velocity, so no seed is needed to know the result.
    a->setParameter("start_velocity_min", "1 2 3");
    a->setParameter("start_velocity_max", "1 2 3");
    Particle* p = spawn(Vector3::ZERO, Vector3(9, 9, 9));
    a->_initParticle(p);
    EXPECT_EQ(p->direction, Vector3(9, 9, 9)) << "off: the emitter's direction stays";
    // Setting the range alone has no effect; this switch makes initialising overwrite the
    // direction instead of adding to it.
    a->setParameter("use_start_velocity", "true");
    a->_initParticle(p);
    EXPECT_EQ(p->direction, Vector3(1, 2, 3));
}

TEST_F(AffectorTest, MovementAccelerationAndFixedJitter) {
    auto* a = add<MovementAffector>("Movement");
    a->setParameter("acceleration", "0 -100 0");
    Particle* p = spawn(Vector3::ZERO, Vector3(0, 10, 0));
    // The step adds -100 * 0.04 = -4 to the 10 in y.
    a->_affectParticles(ps, 0.04f);
    EXPECT_VEC_NEAR(p->direction, 0, 6, 0, 1e-5f);
    // Randomness min equal to max: deterministic, that vector times elapsed.
    a->setParameter("randomness_min", "10 20 30");
    a->setParameter("randomness_max", "10 20 30");
    // Acceleration and jitter are both multiplied by the elapsed time and add up: y is 6 - 100 *
    // 0.5 + 20 * 0.5 = -34, x is 10 * 0.5 = 5 and z is 30 * 0.5 = 15.
    a->_affectParticles(ps, 0.5f);
    EXPECT_VEC_NEAR(p->direction, 5, 6 - 50 + 10, 15, 1e-4f);
    // The velocity loss is stored and reported only.
    a->setParameter("velocity_loss_min", "1 2 3");
    EXPECT_EQ(a->getParameter("velocity_loss_min"), "1 2 3");
    const Vector3 before = p->direction;
    // With acceleration and jitter back at zero, the velocity loss is the only non-zero setting
    // left, so a change of direction could come from nothing else.
    a->setParameter("acceleration", "0 0 0");
    a->setParameter("randomness_min", "0 0 0");
    a->setParameter("randomness_max", "0 0 0");
    a->_affectParticles(ps, 0.5f);
    EXPECT_EQ(p->direction, before);
}

TEST_F(AffectorTest, MovementJitterDiffersPerParticle) {
    auto* a = add<MovementAffector>("Movement");
    a->setParameter("randomness_min", "-10 -10 -10");
    a->setParameter("randomness_max", "10 10 10");
    // Both particles start with the same direction, so a difference can come only from separate
    // draws.
    Particle* p = spawn(Vector3::ZERO, Vector3(1, 1, 1));
    Particle* q = spawn(Vector3::ZERO, Vector3(1, 1, 1));
    a->_affectParticles(ps, 0.04f);
    EXPECT_NE(p->direction, q->direction);
}

class RevolutionTest : public AffectorTest {
protected:
    RevolutionAffector* revolution() {
        auto* a = add<RevolutionAffector>("Revolution");
        // Turning about z keeps the motion in the xy plane, which makes the expected positions
        // easy to work out.
        a->setParameter("rotation_axis", "0 0 1");
        return a;
    }
    // One system step: the affector, then the motion.
    void step(RevolutionAffector* a, float e) {
        // The affector goes first because it replaces the direction with the velocity that carries
        // the particle to its new place within e seconds. The motion has to use the same e, or the
        // particle would miss that place. Tests that check only the velocity call the affector
        // alone.
        a->_affectParticles(ps, e);
        ParticleListIterator it = ps->_getIterator();
        while (!it.end()) {
            Particle* p = it.getNext();
            p->position += p->direction * e;
        }
    }
};

TEST_F(RevolutionTest, AFreshRevolutionHoldsParticlesWhereTheyAre) {
    auto* a = add<RevolutionAffector>("Revolution");
    // The particle brings its own velocity, which must be gone afterwards: the affector overwrites
    // the direction and does not add to it. With no turn and no outward speed, what it writes is
    // zero.
    Particle* p = spawn(Vector3(10, 5, 0), Vector3(3, 4, 5));
    a->_affectParticles(ps, 0.04f);
    EXPECT_VEC_NEAR(p->direction, 0, 0, 0, 1e-3f);
}

TEST_F(RevolutionTest, ElapsedZeroChangesNothingAndDrawsNothing) {
    auto* a = revolution();
    a->setParameter("rotation_speed", "90");
    // The centre range is not empty and a turn is set, so a step with time in it would have work
    // to do. Only the elapsed time of 0 holds it back.
    a->setParameter("center_offset_max", "5 5 5");
    Particle* p = spawn(Vector3(10, 0, 0), Vector3(3, 4, 5));
    srand48(8);
    a->_affectParticles(ps, 0.0f);
    const long next = lrand48();
    // With 0 draws skipped, this is the very first number after the seed.
    EXPECT_EQ(next, nextDrawAfter(8, 0));
    EXPECT_EQ(p->direction, Vector3(3, 4, 5));
}

TEST_F(RevolutionTest, AQuarterTurnPerSecondTurnsAboutTheOrigin) {
    auto* a = revolution();
    a->setParameter("rotation_speed", "90");
    // The text is in degrees and the field in radians.
    EXPECT_NEAR(a->mRotationSpeed.valueRadians(), Math::HALF_PI, 1e-6f);
    EXPECT_EQ(a->getParameter("rotation_speed"), "90");
    Particle* p = spawn(Vector3(10, 0, 0));
    step(a, 0.04f);
    // The turn's sine and cosine come from the lookup table without
    // interpolation: up to one table step off in the half angle.
    const float angle = Math::PI / 50.0f;
    // One table step is 2 pi / 4096, about 0.0015. It is doubled because the error is in the half
    // angle, then multiplied by the radius of 10, which gives about 0.031. The turn of 90 * 0.04 =
    // 3.6 degrees moves y by about 0.63, so a missing turn would still fail.
    const float tolerance = 10.0f * 2.0f * (Math::TWO_PI / 4096.0f) + 1e-4f;
    EXPECT_NEAR(p->position.x, 10 * std::cos(angle), tolerance);
    EXPECT_NEAR(p->position.y, 10 * std::sin(angle), tolerance);
    EXPECT_NEAR(p->position.z, 0.0f, 1e-6f);
}

TEST_F(RevolutionTest, OutwardSpeedConstantOrStaged) {
    auto* a = revolution();
    a->setParameter("radius_increment", "25");
    Particle* p = spawn(Vector3(10, 0, 0));
    Particle* centre = spawn(Vector3(0, 0, 0));
    // The outward speed is in units per second: 25 * 0.04 = 1, so x goes from 10 to 11.
    step(a, 0.04f);
    EXPECT_VEC_NEAR(p->position, 11, 0, 0, 1e-4f);
    // At the centre there is no outward way.
    EXPECT_VEC_NEAR(centre->position, 0, 0, 0, 1e-6f);

    // From here the outward speed comes from stages over the life. At half the life, between 0 at
    // time 0 and 50 at time 1, it is 25, and it points along y because that is where the particle
    // lies.
    a->setParameter("use_radius_increment_scale", "true");
    a->setRadiusIncrementAdjust(0, 0.0f);
    a->setTimeAdjust(0, 0.0f);
    a->setRadiusIncrementAdjust(1, 50.0f);
    a->setTimeAdjust(1, 1.0f);
    Particle* half = spawn(Vector3(0, 10, 0), Vector3::ZERO, 0.5f, 1.0f);
    a->_affectParticles(ps, 0.04f);
    EXPECT_VEC_NEAR(half->direction, 0, 25, 0, 1e-3f);
}

TEST_F(RevolutionTest, OneCentrePerStepForAllParticles) {
    auto* a = revolution();
    a->setParameter("center_offset_min", "-5 0 0");
    a->setParameter("center_offset_max", "5 0 0");
    a->setParameter("radius_increment", "10");
    // Two particles on either side of the node: with one shared centre c,
    // their outward speeds point away from the same point.
    Particle* left = spawn(Vector3(-20, 0, 0));
    Particle* right = spawn(Vector3(20, 0, 0));
    srand48(2);
    a->_affectParticles(ps, 0.04f);
    EXPECT_NEAR(left->direction.x, -10.0f, 1e-3f);
    EXPECT_NEAR(right->direction.x, 10.0f, 1e-3f);
    // The centre drawn: three draws made once for the step.
    srand48(2);
    a->_affectParticles(ps, 0.04f);
    const long next = lrand48();
    // A centre drawn for each particle would take six draws here instead of three.
    EXPECT_EQ(next, nextDrawAfter(2, 3));
}

TEST_F(RevolutionTest, NegativeRepeatsAndNoLifetimeStayFinite) {
    auto* a = revolution();
    a->setParameter("use_radius_increment_scale", "true");
    a->setParameter("repeat_times", "-3");
    a->setRadiusIncrementAdjust(0, 7.0f);
    a->setTimeAdjust(0, 0.0f);
    // The life is 0.6, so with -3 repeats the stage position is -1.8.
    Particle* p = spawn(Vector3(10, 0, 0), Vector3::ZERO, 0.4f, 1.0f);
    // With a total life of 0, time left over total would be 0 / 0. This particle has to get the
    // value of stage 0 and no NaN.
    Particle* none = spawn(Vector3(10, 0, 0), Vector3::ZERO, 0.0f, 0.0f);
    a->_affectParticles(ps, 0.04f);
    EXPECT_TRUE(affector_test::finite(p->direction));
    EXPECT_NEAR(p->direction.x, 7.0f, 1e-4f) << "a negative stage position falls to stage 0";
    EXPECT_NEAR(none->direction.x, 7.0f, 1e-4f);
}

}  // namespace
