// "ColourFading": six stages over one pass, passes repeated over the life,
// the alpha scaled by the opacity and the fades at both ends; new particles
// start transparent, and the zero-length fades give a factor of 1.
#include <gtest/gtest.h>

#include "particles/affectors/ColourFadingAffector.h"
#include "tests/particles/affectors/affector_fixture.h"

namespace {

using affector_test::AffectorTest;

struct FadingCase {
    const char* what;
    float life;
    float repeat, opacity, fadeIn, fadeOut;
    ColourValue expected;
};

class ColourFadingTest : public AffectorTest, public ::testing::WithParamInterface<FadingCase> {};

TEST_P(ColourFadingTest, StagesRepeatsAndFades) {
    const FadingCase& c = GetParam();
    auto* a = add<ColourFadingAffector>("ColourFading");
    a->setColourAdjust(0, ColourValue(1, 0, 0, 1));
    a->setTimeAdjust(0, 0.0f);
    a->setColourAdjust(1, ColourValue(0, 0, 1, 1));
    a->setTimeAdjust(1, 1.0f);
    // Without this, the death case would end on the last stage's fresh colour, a grey with alpha
    // 0, instead of blue.
    a->setColourAdjust(5, ColourValue(0, 0, 1, 1));  // the colour at t = 1
    a->mRepeatTimes = c.repeat;
    a->mOpacity = c.opacity;
    a->mFadeInTime = c.fadeIn;
    a->mFadeOutTime = c.fadeOut;
    Particle* p = atLife(c.life);
    a->_affectParticles(ps, 0.04f);
    SCOPED_TRACE(c.what);
    EXPECT_COLOUR_NEAR(p->colour, c.expected.r, c.expected.g, c.expected.b, c.expected.a, 1e-5f);
}

// Life times repeats gives the place in the passes, and its fraction the place in one pass: 0.5 *
// 2.5 = 1.25 gives 0.25, a quarter of the way to blue. At 0.5 * 2 = 1 a new pass starts with red,
// yet life 1 with one repeat stays at the blue end. A negative product gives the first colour. The
// fades multiply alpha only: 0.1 / 0.2 = 0.5 going in, (1 - 0.9) / (1 - 0.8) = 0.5 going out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColourFadingTest,
    ::testing::Values(FadingCase{"half", 0.5f, 1, 1, 0, 1, {0.5f, 0, 0.5f, 1}},
                      FadingCase{"nine tenths", 0.9f, 1, 1, 0, 1, {0.1f, 0, 0.9f, 1}},
                      FadingCase{"repeat 2 at 0.75", 0.75f, 2, 1, 0, 1, {0.5f, 0, 0.5f, 1}},
                      FadingCase{"repeat 2 at 0.5", 0.5f, 2, 1, 0, 1, {1, 0, 0, 1}},
                      FadingCase{"fade in", 0.1f, 1, 1, 0.2f, 1, {0.9f, 0, 0.1f, 0.5f}},
                      FadingCase{"fade out", 0.9f, 1, 1, 0, 0.8f, {0.1f, 0, 0.9f, 0.5f}},
                      FadingCase{"opacity", 0.5f, 1, 0.5f, 0, 1, {0.5f, 0, 0.5f, 0.5f}},
                      FadingCase{"opacity above 1 is not clamped", 0.5f, 1, 2, 0, 1, {0.5f, 0, 0.5f, 2}},
                      FadingCase{"birth without fade in", 0.0f, 1, 1, 0, 1, {1, 0, 0, 1}},
                      FadingCase{"death without fade out", 1.0f, 1, 1, 0, 1, {0, 0, 1, 1}},
                      FadingCase{"negative repeats", 0.5f, -2, 1, 0, 1, {1, 0, 0, 1}},
                      FadingCase{"fractional repeats", 0.5f, 2.5f, 1, 0, 1, {0.75f, 0, 0.25f, 1}}));

TEST_F(AffectorTest, AFreshColourFadingMakesInvisibleGreyAndNewParticlesTransparent) {
    auto* a = add<ColourFadingAffector>("ColourFading");
    Particle* p = atLife(0.3f);
    // Initialising writes transparent black whatever the life is; the stage colours come in only
    // with the affect call.
    a->_initParticle(p);
    EXPECT_EQ(p->colour, ColourValue(0, 0, 0, 0));
    a->_affectParticles(ps, 0.04f);
    EXPECT_EQ(p->colour, ColourValue(0.5f, 0.5f, 0.5f, 0.0f));
}

TEST_F(AffectorTest, ColourFadingStagesFromATwoStageTemplateRunIntoTheGrey) {
    auto* a = add<ColourFadingAffector>("ColourFading");
    a->setTimeAdjust(0, 0.0f);
    a->setColourAdjust(0, ColourValue(1, 0, 0, 1));
    a->setTimeAdjust(1, 0.5f);
    a->setColourAdjust(1, ColourValue(0, 0, 1, 1));
    // The third stage is untouched and sits at time 1 with the fresh grey. Life 0.75 is (0.75 -
    // 0.5) / (1 - 0.5) = 0.5 of the way there from blue, so alpha halves as well.
    Particle* p = atLife(0.75f);
    a->_affectParticles(ps, 0.04f);
    EXPECT_COLOUR_NEAR(p->colour, 0.25f, 0.25f, 0.75f, 0.5f, 1e-5f);
}

TEST_F(AffectorTest, ColourFadingTextForms) {
    auto* a = add<ColourFadingAffector>("ColourFading");
    EXPECT_TRUE(a->setParameter("repeat_times", "2.5"));
    EXPECT_EQ(a->mRepeatTimes, 2.5f);
    EXPECT_TRUE(a->setParameter("colour3", "0.1 0.2 0.3 0.4"));
    // The digit in the name picks the stage, counted from 0. The text is read as red, green, blue,
    // alpha and is written back in the same order.
    EXPECT_EQ(a->getColourAdjust(3), ColourValue(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(a->getParameter("colour3"), "0.1 0.2 0.3 0.4");
    EXPECT_EQ(a->getParameter("fade_out_time"), "1");
    // Stages run from 0 to 5, so this name is unknown and the call returns false.
    EXPECT_FALSE(a->setParameter("colour6", "1 1 1 1"));
    const ParameterList& defs = a->getParameters();
    // Six pairs of colour and time make 12, and four single values follow. The pairs are
    // interleaved, so the first single value has index 12. A wrong size has to stop the test here,
    // since the lines below index into the list.
    ASSERT_EQ(defs.size(), 16u);
    EXPECT_EQ(defs[0].name, "colour0");
    EXPECT_EQ(defs[1].name, "time0");
    EXPECT_EQ(defs[12].name, "repeat_times");
    EXPECT_EQ(defs[15].name, "fade_out_time");
}

}  // namespace
