// The two size affectors: "Scaler" grows every particle at a constant rate
// (from the system's default size when the particle has none of its own);
// "ScaleInterpolator" draws start sizes from ranges, grows at a constant
// scale never below 0, or sizes particles from the stage curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "particles/affectors/ScaleAffector.h"
#include "particles/affectors/ScaleInterpolatorAffector.h"
#include "tests/particles/affectors/affector_fixture.h"

namespace {

using affector_test::AffectorTest;

// The empty subclass only gives these tests their own suite name; the system ps and the helpers
// add, spawn and atLife come from AffectorTest.
class ScaleAffectorsTest : public AffectorTest {};

// A rate of 10 over a step of 0.5 s adds 5 to both sides: 20 x 30 becomes 25 x 35, and the
// particle without its own size starts from the default 100 and ends at 105.
TEST_F(ScaleAffectorsTest, ScalerGrowsOwnSizesAndDefaultSizesAlike) {
    auto* a = add<ScaleAffector>("Scaler");
    ASSERT_TRUE(a->setParameter("rate", "10"));
    EXPECT_EQ(a->getParameter("rate"), "10");
    Particle* own = spawn();
    own->setDimensions(20, 30);
    Particle* plain = spawn();
    // spawn sets no size, so the own size is cleared explicitly to force the fallback to the
    // default.
    plain->resetDimensions();
    a->_affectParticles(ps, 0.5f);
    EXPECT_FLOAT_EQ(own->getOwnWidth(), 25.0f);
    EXPECT_FLOAT_EQ(own->getOwnHeight(), 35.0f);
    EXPECT_TRUE(plain->hasOwnDimensions());
    EXPECT_FLOAT_EQ(plain->getOwnWidth(), 105.0f);
    EXPECT_FLOAT_EQ(plain->getOwnHeight(), 105.0f);

    // A negative rate shrinks past 0: sizes are not limited.
    a->setAdjust(-100);
    // This pass continues from the 25 left by the first one: 25 - 100 * 0.5 = -25.
    a->_affectParticles(ps, 0.5f);
    EXPECT_FLOAT_EQ(own->getOwnWidth(), -25.0f);
}

TEST_F(ScaleAffectorsTest, StartSizesComeFromTheRangesUnlessTheyAreTheDefaultSize) {
    auto* a = add<ScaleInterpolatorAffector>("ScaleInterpolator");
    EXPECT_EQ(a->getParameter("width_range_start"), "100");
    EXPECT_EQ(a->getParameter("uniform_size"), "true");
    Particle* p = spawn();
    p->resetDimensions();
    // Seeding before the call and again after it detects hidden draws: if _initParticle had used a
    // number, next would be a later one in the sequence than the first number after the second
    // seeding.
    srand48(5);
    a->_initParticle(p);
    EXPECT_FALSE(p->hasOwnDimensions()) << "default ranges leave the size alone";
    const long next = lrand48();
    srand48(5);
    EXPECT_EQ(next, lrand48()) << "and draw nothing";

    // Once the ranges leave the default of 100, _initParticle gives the particle its own size, so
    // the loops below can read it.
    a->setParameter("width_range_start", "10");
    a->setParameter("width_range_end", "20");
    a->setParameter("height_range_start", "10");
    a->setParameter("height_range_end", "20");
    bool differed = false;
    for (int i = 0; i < 20; ++i) {
        a->_initParticle(p);
        // The comparison is exact, so both sides must be the same float and not merely close.
        EXPECT_EQ(p->getOwnWidth(), p->getOwnHeight()) << "uniform size";
        EXPECT_GE(p->getOwnWidth(), 10.0f);
        EXPECT_LE(p->getOwnWidth(), 20.0f);
    }
    a->setParameter("uniform_size", "false");
    a->setParameter("height_range_start", "50");
    a->setParameter("height_range_end", "60");
    for (int i = 0; i < 20; ++i) {
        a->_initParticle(p);
        EXPECT_GE(p->getOwnHeight(), 50.0f);
        EXPECT_LE(p->getOwnWidth(), 20.0f);
        // The height range 50 to 60 is the width range moved up by 40, so one shared draw would
        // pair 13 with 53 on each pass. A single pass that breaks this pattern sets the flag for
        // good.
        differed |= p->getOwnWidth() + 40.0f != p->getOwnHeight();
    }
    EXPECT_TRUE(differed) << "width and height are drawn independently";
}

// One second at -50 would take 30 to -20 and 40 to -10; both must stop at 0.
TEST_F(ScaleAffectorsTest, ConstantScaleNeverGivesNegativeSizes) {
    auto* a = add<ScaleInterpolatorAffector>("ScaleInterpolator");
    a->setParameter("use_constant_scale", "true");
    a->setParameter("constant_scale", "-50 -50 0");
    Particle* p = spawn();
    p->setDimensions(30, 40);
    Particle* plain = spawn();
    plain->resetDimensions();
    a->_affectParticles(ps, 1.0f);
    EXPECT_EQ(p->getOwnWidth(), 0.0f);
    EXPECT_EQ(p->getOwnHeight(), 0.0f);
    // Without its own size a particle first takes the default, nothing more.
    EXPECT_TRUE(plain->hasOwnDimensions());
    // Had the scale been applied in the same pass, this would read 100 - 50 = 50.
    EXPECT_EQ(plain->getOwnWidth(), 100.0f);
}

// One point of the curve: the elapsed fraction of life, how often the curve runs within that life,
// and the expected width as a multiple of the default 100.
struct StageCase {
    float life;
    float repeat;
    float widthFactor;
};

class StageCurveTest : public ScaleAffectorsTest, public ::testing::WithParamInterface<StageCase> {};

// Stage i sits at time 0.2 * i with width factor i + 1, so the factor at t is 1 + 5t, for example
// 3.5 at t = 0.5. The height factor stays 1 and must not follow the width.
TEST_P(StageCurveTest, WidthFollowsTheStageCurve) {
    const StageCase c = GetParam();
    auto* a = add<ScaleInterpolatorAffector>("ScaleInterpolator");
    a->setUseInterpolatedScale(true);
    for (unsigned i = 0; i < 6; ++i) {
        a->setTimeAdjust(i, 0.2f * static_cast<float>(i));
        a->setScaleAdjust(i, Vector3(static_cast<float>(i + 1), 1.0f, 1.0f));
    }
    a->setRepeatTimes(c.repeat);
    Particle* p = atLife(c.life);
    // The own size of 1 x 1 differs from the default, so a result near 100 times the factor shows
    // that the curve scales the default size and not the current one.
    p->setDimensions(1, 1);
    a->_affectParticles(ps, 0.04f);
    EXPECT_NEAR(p->getOwnWidth(), 100.0f * c.widthFactor, 1e-3f);
    EXPECT_NEAR(p->getOwnHeight(), 100.0f, 1e-3f);
}

// The curve position is life * repeat with whole turns removed: 0.75 * 2 = 1.5 gives 0.5. Exactly
// 1 with a single run stays at 1, while 1 * 2 = 2 wraps to 0.
INSTANTIATE_TEST_SUITE_P(Stages, StageCurveTest,
                         ::testing::Values(StageCase{0.5f, 1.0f, 3.5f},    // between stages 2 and 3
                                           StageCase{0.75f, 2.0f, 3.5f},   // repeated: t = 0.5 again
                                           StageCase{1.0f, 1.0f, 6.0f},    // end of life: stage 5
                                           StageCase{1.0f, 2.0f, 1.0f},    // repeated: t = 0, stage 0
                                           StageCase{0.0f, 1.0f, 1.0f},    // birth: stage 0
                                           StageCase{0.5f, -2.0f, 1.0f},   // negative repeats: t <= 0
                                           StageCase{0.25f, -1.5f, 1.0f}));

TEST_F(ScaleAffectorsTest, DefaultStageTimesKeepStageZeroAndNoIntervalKeepsTheSize) {
    auto* a = add<ScaleInterpolatorAffector>("ScaleInterpolator");
    a->setUseInterpolatedScale(true);
    // Only stage 0 is set and the times keep their defaults, so even at life 0.9 the size is 100 *
    // 2 by 100 * 3.
    a->setScaleAdjust(0, Vector3(2, 3, 1));
    Particle* p = atLife(0.9f);
    p->setDimensions(1, 1);
    a->_affectParticles(ps, 0.04f);
    EXPECT_FLOAT_EQ(p->getOwnWidth(), 200.0f);
    EXPECT_FLOAT_EQ(p->getOwnHeight(), 300.0f);

    // Times between the ends that are not numbers: t = 0.5 lies in no
    // interval and the size stays.
    const float nan = std::nanf("");
    // The value 0.5 lies above the first time and below the last, so neither end applies, and
    // ordered comparisons with a NaN are false, so no middle interval can contain it.
    const float times[6] = {0.0f, nan, nan, nan, nan, 0.9f};
    for (unsigned i = 0; i < 6; ++i)
        a->setTimeAdjust(i, times[i]);
    Particle* q = atLife(0.5f);
    q->setDimensions(7, 8);
    a->_affectParticles(ps, 0.04f);
    EXPECT_EQ(q->getOwnWidth(), 7.0f);
    EXPECT_EQ(q->getOwnHeight(), 8.0f);
}

TEST_F(ScaleAffectorsTest, TextFormsOfTheStagesAndSwitches) {
    auto* a = add<ScaleInterpolatorAffector>("ScaleInterpolator");
    EXPECT_TRUE(a->setParameter("scale5", "1 2 3"));
    EXPECT_EQ(a->getScaleAdjust(5), Vector3(1, 2, 3));
    EXPECT_TRUE(a->setParameter("time0", "0.25"));
    EXPECT_EQ(a->getParameter("time0"), "0.25");
    EXPECT_TRUE(a->setParameter("constant_scale", "1 2"));
    EXPECT_EQ(a->getConstantScale(), Vector3::ZERO) << "two numbers give the zero vector";
    EXPECT_EQ(a->getParameter("use_interpolated_scale"), "false");
    // The stages are numbered 0 to 5, so scale6 is an unknown name.
    EXPECT_FALSE(a->setParameter("scale6", "1 1 1"));
    const ParameterList& defs = a->getParameters();
    // Eight entries come first, then six scale and time pairs at 8 to 19, then repeat_times at 20.
    // The assert stops the test before the indexing below could run past the end.
    ASSERT_EQ(defs.size(), 21u);
    EXPECT_EQ(defs[8].name, "scale0");
    EXPECT_EQ(defs[9].name, "time0");
    EXPECT_EQ(defs[20].name, "repeat_times");
}

}  // namespace
