// "DeflectorPlane" (the look-ahead at the coming motion, bounce, particles
// on or behind the plane, a normal not of unit length, a zero normal) and
// "DirectionRandomiser" (its draws, scope, keep velocity, particles at rest).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "particles/affectors/DeflectorPlaneAffector.h"
#include "particles/affectors/DirectionRandomiserAffector.h"
#include "particles/maths/Math.h"
#include "tests/particles/affectors/affector_fixture.h"

namespace {

using affector_test::AffectorTest;

struct DeflectCase {
    const char* what;
    Vector3 point, normal;
    float bounce;
    Vector3 pos, dir;
    Vector3 expectedPos, expectedDir;
};

class DeflectorTest : public AffectorTest, public ::testing::WithParamInterface<DeflectCase> {};

TEST_P(DeflectorTest, Deflection) {
    const DeflectCase& c = GetParam();
    auto* a = add<DeflectorPlaneAffector>("DeflectorPlane");
    a->setPlanePoint(c.point);
    a->setPlaneNormal(c.normal);
    a->setBounce(c.bounce);
    Particle* p = spawn(c.pos, c.dir);
    a->_affectParticles(ps, 0.04f);
    SCOPED_TRACE(c.what);
    EXPECT_VEC_NEAR(p->position, c.expectedPos.x, c.expectedPos.y, c.expectedPos.z, 1e-5f);
    EXPECT_VEC_NEAR(p->direction, c.expectedDir.x, c.expectedDir.y, c.expectedDir.z, 1e-4f);
}

const Vector3 kO(0, 0, 0), kUp(0, 1, 0);

INSTANTIATE_TEST_SUITE_P(
    Cases, DeflectorTest,
    ::testing::Values(
        DeflectCase{"full bounce", kO, kUp, 1.0f, {0, 1, 0}, {0, -50, 0}, {0, 1, 0}, {0, 50, 0}},
        DeflectCase{"half bounce", kO, kUp, 0.5f, {0, 1, 0}, {0, -50, 0}, {0, 0.5f, 0}, {0, 25, 0}},
        DeflectCase{"no bounce rests on the plane", kO, kUp, 0.0f, {0, 1, 0}, {0, -50, 0}, {0, 0, 0}, {0, 0, 0}},
        DeflectCase{"on the plane moving back", kO, kUp, 1.0f, {0, 0, 0}, {0, -50, 0}, {0, 0, 0}, {0, -50, 0}},
        DeflectCase{"behind moving to the front", kO, kUp, 1.0f, {0, -1, 0}, {0, 50, 0}, {0, -1, 0}, {0, 50, 0}},
        DeflectCase{"ends exactly on the plane", kO, kUp, 1.0f, {0, 2, 0}, {0, -50, 0}, {0, 0, 0}, {0, 50, 0}},
        DeflectCase{"parallel to the plane", kO, kUp, 1.0f, {0, 0.5f, 0}, {40, 0, 0}, {0, 0.5f, 0}, {40, 0, 0}},
        DeflectCase{"stays in front", kO, kUp, 1.0f, {0, 3, 0}, {0, -50, 0}, {0, 3, 0}, {0, -50, 0}},
        // The side tests take the normal as stored and the offset divided by
        // its length: the tested plane lies at y = 0.5.
        DeflectCase{"normal of length 2", {0, 1, 0}, {0, 2, 0}, 1.0f, {0, 0.6f, 0}, {0, -10, 0}, {0, 0.8f, 0},
                    {0, 70, 0}},
        DeflectCase{"zero normal deflects nothing", kO, kO, 1.0f, {0, 1, 0}, {0, -50, 0}, {0, 1, 0}, {0, -50, 0}},
        DeflectCase{"vanishing normal deflects nothing", kO, {0, 1e-30f, 0}, 1.0f, {0, 1, 0}, {0, -50, 0},
                    {0, 1, 0}, {0, -50, 0}}));

TEST_F(AffectorTest, DeflectorTextFormsAndThePlaneItStores) {
    auto* a = add<DeflectorPlaneAffector>("DeflectorPlane");
    EXPECT_EQ(a->getParameter("plane_normal"), "0 1 0");
    EXPECT_EQ(a->getParameter("bounce"), "1");
    EXPECT_TRUE(a->setParameter("plane_normal", "0 2"));
    EXPECT_EQ(a->getPlaneNormal(), Vector3::ZERO) << "two numbers give the zero vector";
    Particle* p = spawn(Vector3(0, 1, 0), Vector3(0, -50, 0));
    a->_affectParticles(ps, 0.04f);
    EXPECT_TRUE(affector_test::finite(p->position));
    EXPECT_TRUE(affector_test::finite(p->direction));
    a->setParameter("plane_normal", "0 3 4");
    EXPECT_EQ(a->getPlaneNormal(), Vector3(0, 3, 4)) << "stored as given, not normalised";
}

TEST_F(AffectorTest, RandomiserDrawsAndScope) {
    auto* a = add<DirectionRandomiserAffector>("DirectionRandomiser");
    Particle* p = spawn(Vector3::ZERO, Vector3(1, 2, 3));
    Particle* rest = spawn(Vector3::ZERO, Vector3::ZERO);
    Particle* tiny = spawn(Vector3::ZERO, Vector3(1e-7f, 0, 0));

    // Randomness 0: nothing changes, but every moving particle that passes
    // the scope test draws four numbers, one for each other particle.
    a->setRandomness(0.0f);
    srand48(11);
    a->_affectParticles(ps, 0.04f);
    const long after = lrand48();
    srand48(11);
    for (int i = 0; i < 4 + 1 + 1; ++i)
        lrand48();
    EXPECT_EQ(after, lrand48());
    EXPECT_EQ(p->direction, Vector3(1, 2, 3));

    // Scope 0: one draw per particle and no change.
    a->setRandomness(1.0f);
    a->setScope(0.0f);
    srand48(11);
    a->_affectParticles(ps, 0.04f);
    const long afterScope = lrand48();
    srand48(11);
    for (int i = 0; i < 3; ++i)
        lrand48();
    EXPECT_EQ(afterScope, lrand48());
    EXPECT_EQ(p->direction, Vector3(1, 2, 3));

    // Randomness 1 over 0.04 s: each component moves by at most 0.04.
    a->setScope(1.0f);
    for (int step = 0; step < 50; ++step) {
        const Vector3 before = p->direction;
        a->_affectParticles(ps, 0.04f);
        EXPECT_LE(std::fabs(p->direction.x - before.x), 0.04f + 1e-6f);
        EXPECT_LE(std::fabs(p->direction.y - before.y), 0.04f + 1e-6f);
        EXPECT_LE(std::fabs(p->direction.z - before.z), 0.04f + 1e-6f);
    }
    EXPECT_NE(p->direction, Vector3(1, 2, 3));
    EXPECT_EQ(rest->direction, Vector3::ZERO);
    EXPECT_EQ(tiny->direction, Vector3(1e-7f, 0, 0)) << "squared length below 1e-12 counts as rest";
}

TEST_F(AffectorTest, RandomiserKeepsTheSpeedWhenAsked) {
    auto* a = add<DirectionRandomiserAffector>("DirectionRandomiser");
    EXPECT_EQ(a->getParameter("keep_velocity"), "false");
    a->setKeepVelocity(true);
    EXPECT_EQ(a->getParameter("keep_velocity"), "true");
    a->setRandomness(20.0f);
    Particle* p = spawn(Vector3::ZERO, Vector3(3, 4, 0));
    srand48(3);
    a->_affectParticles(ps, 0.04f);
    EXPECT_NEAR(p->direction.length(), 5.0f, 1e-5f);
    EXPECT_NE(p->direction, Vector3(3, 4, 0));
}

// A perturbation that cancels the direction exactly: with keep velocity the
// particle keeps the direction it had instead of a 0 / 0 scale.
TEST_F(AffectorTest, RandomiserKeepsTheDirectionWhenThePerturbationCancelsIt) {
    auto* a = add<DirectionRandomiserAffector>("DirectionRandomiser");
    a->setKeepVelocity(true);
    // Every draw of RangeRandom(-R, R) is -R + 2R u; find the draws the seed
    // gives and aim the direction at minus their perturbation.
    a->setRandomness(1.0f);
    srand48(21);
    (void)lrand48();  // the scope draw
    const float r1 = Math::RangeRandom(-1, 1), r2 = Math::RangeRandom(-1, 1), r3 = Math::RangeRandom(-1, 1);
    const Vector3 start(-r3 * 0.5f, -r2 * 0.5f, -r1 * 0.5f);
    Particle* p = spawn(Vector3::ZERO, start);
    srand48(21);
    a->_affectParticles(ps, 0.5f);
    EXPECT_TRUE(affector_test::finite(p->direction));
    EXPECT_EQ(p->direction, start);
}

}  // namespace
