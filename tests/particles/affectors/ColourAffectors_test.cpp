// The colour affectors: the two faders (rates per second, components held
// to 0..1, the state change of the second), the colour table of
// "ColourImage" and the six stages of "ColourInterpolator".
#include <gtest/gtest.h>

#include "particles/affectors/ColourFaderAffector.h"
#include "particles/affectors/ColourFaderAffector2.h"
#include "particles/affectors/ColourImageAffector.h"
#include "particles/affectors/ColourInterpolatorAffector.h"
#include "tests/particles/affectors/affector_fixture.h"

namespace {

using affector_test::AffectorTest;

// An empty subclass that gives these tests a suite name of their own. The two parameterised
// fixtures further down derive from it, so they share the same particle system and helpers.
class ColourAffectorsTest : public AffectorTest {};

TEST_F(ColourAffectorsTest, AFreshFaderOnlyClampsIntoRange) {
    // The returned pointer is dropped here. The call below fetches the affector as number 0, which
    // works because it is the first one added.
    add<ColourFaderAffector>("ColourFader");
    Particle* p = spawn();
    // Three components start outside 0..1 and one inside. With no rate set, 0.5 must come back
    // unchanged, while 1.5 and 2 drop to 1 and -0.25 rises to 0.
    p->colour = ColourValue(1.5f, -0.25f, 0.5f, 2.0f);
    ps->getAffector(0)->_affectParticles(ps, 0.04f);
    EXPECT_EQ(p->colour, ColourValue(1.0f, 0.0f, 0.5f, 1.0f));
}

TEST_F(ColourAffectorsTest, FaderRatesAreHeldAtTheEndsOfTheRange) {
    auto* a = add<ColourFaderAffector>("ColourFader");
    a->setParameter("alpha", "-1");
    a->setParameter("red", "10");
    EXPECT_EQ(a->getParameter("alpha"), "-1");
    Particle* p = spawn();
    p->colour = ColourValue(0.0f, 0.5f, 0.5f, 1.0f);
    a->_affectParticles(ps, 0.04f);
    // The rate is multiplied by the elapsed time and added: alpha is 1 - 1 * 0.04 = 0.96, red is 0
    // + 10 * 0.04 = 0.4.
    EXPECT_NEAR(p->colour.a, 0.96f, 1e-6f);
    EXPECT_NEAR(p->colour.r, 0.4f, 1e-6f);
    // Red goes 0.4, 0.8, then 1.2 held to 1, and has to stay there for the rest of the loop. The
    // clamp yields the end value itself, so the checks after the loops can compare exactly.
    for (int i = 0; i < 40; ++i)
        a->_affectParticles(ps, 0.04f);
    EXPECT_EQ(p->colour.r, 1.0f);
    for (int i = 0; i < 40; ++i)
        a->_affectParticles(ps, 0.04f);
    EXPECT_EQ(p->colour.a, 0.0f);
    EXPECT_EQ(p->colour.g, 0.5f);
}

struct StateCase {
    float ttl, total;
    float expectedRed;
};

class FaderStateTest : public ColourAffectorsTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(FaderStateTest, StateTwoFromTheStateChangeTimeOn) {
    const StateCase c = GetParam();
    auto* a = add<ColourFaderAffector2>("ColourFader2");
    EXPECT_EQ(a->getParameter("state_change"), "1");
    // The two states push red in opposite directions, so the result tells which one ran: from 0.5,
    // state 1 gives 0.5 + 0.1 = 0.6 and state 2 gives 0.5 - 0.1 = 0.4. The choice depends on the
    // time left, not the age: 1.5 s left of 2 s is still state 1.
    a->setAdjust1(1.0f, 0, 0, 0);
    a->setAdjust2(-1.0f, 0, 0, 0);
    Particle* p = spawn(Vector3::ZERO, Vector3::ZERO, c.ttl, c.total);
    p->colour = ColourValue(0.5f, 0, 0, 1);
    a->_affectParticles(ps, 0.1f);
    EXPECT_NEAR(p->colour.r, c.expectedRed, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(States, FaderStateTest,
                         ::testing::Values(StateCase{1.5f, 2.0f, 0.6f},    // more than 1 s left: state 1
                                           StateCase{1.0f, 2.0f, 0.4f},    // exactly 1 s left: state 2
                                           StateCase{0.8f, 0.8f, 0.4f},    // short life: state 2 from birth
                                           StateCase{0.0f, 0.0f, 0.4f}));  // no life at all

TEST_F(ColourAffectorsTest, ColourTableLookups) {
    ColourImageAffector a(ps);
    // A value that no table entry holds, so that any write by the lookup would show.
    ColourValue out(9, 9, 9, 9);
    a.getColourAt(0.5f, out);
    EXPECT_EQ(out, ColourValue(9, 9, 9, 9)) << "no table: nothing written";

    // Three RGBA entries spread evenly over t, at 0, 0.5 and 1. For t = 0.75 the lookup is halfway
    // between the second and third, giving (0, 0.5, 0.5, 0.5); alpha is blended like the other
    // components.
    const float three[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0};
    a.setImageValue(three, 3);
    struct {
        float t;
        ColourValue expected;
    } cases[] = {
        {0.0f, {1, 0, 0, 1}},      {0.5f, {0, 1, 0, 1}},  {0.75f, {0, 0.5f, 0.5f, 0.5f}},
        {1.0f, {0, 0, 1, 0}},      {-3.0f, {1, 0, 0, 1}}, {7.0f, {0, 0, 1, 0}},
        {std::nanf(""), {1, 0, 0, 1}},
    };
    // Values of t outside 0..1 take the nearest end and NaN takes the first entry. Neighbouring
    // cases expect different colours, so a lookup that left the previous result in place would
    // fail.
    for (const auto& c : cases) {
        a.getColourAt(c.t, out);
        EXPECT_COLOUR_NEAR(out, c.expected.r, c.expected.g, c.expected.b, c.expected.a, 1e-6f);
    }

    // Count 0 (or negative) keeps the table; one entry answers every t.
    a.setImageValue(three, 0);
    a.setImageValue(three, -4);
    EXPECT_EQ(a.getEntryCount(), 3);
    // A single entry has no neighbour to blend with, so its colour must come back exactly for any
    // t in the loop.
    const float one[4] = {0.25f, 0.5f, 0.75f, 1};
    a.setImageValue(one, 1);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        a.getColourAt(t, out);
        EXPECT_EQ(out, ColourValue(0.25f, 0.5f, 0.75f, 1));
    }
}

TEST_F(ColourAffectorsTest, ColourImageChangesNothingUntilColouringIsOn) {
    auto* a = add<ColourImageAffector>("ColourImage");
    // The name is accepted, hence true, but the text is not kept: reading it back gives an empty
    // string. The table is therefore filled by hand below.
    EXPECT_TRUE(a->setParameter("image", "fire.png"));
    EXPECT_EQ(a->getParameter("image"), "");
    const float two[8] = {1, 0, 0, 1, 0, 0, 1, 1};
    a->setImageValue(two, 2);
    Particle* p = atLife(0.5f);
    // A colour found in neither table entry nor in their blend, so it survives only if both calls
    // leave the particle alone.
    p->colour = ColourValue(0.1f, 0.2f, 0.3f, 0.4f);
    a->_initParticle(p);
    a->_affectParticles(ps, 0.04f);
    EXPECT_EQ(p->colour, ColourValue(0.1f, 0.2f, 0.3f, 0.4f));

    a->setColouringEnabled(true);
    // Initialising writes the first table entry although this particle is already at half its
    // life. Only the affect call that follows looks at the life and blends red and blue equally.
    a->_initParticle(p);
    EXPECT_EQ(p->colour, ColourValue(1, 0, 0, 1));
    a->_affectParticles(ps, 0.04f);
    EXPECT_COLOUR_NEAR(p->colour, 0.5f, 0, 0.5f, 1, 1e-6f);
    // A time to live above the total (life below 0) is held to birth.
    Particle* young = spawn(Vector3::ZERO, Vector3::ZERO, 3.0f, 1.0f);
    // The life is 1 - 3 / 1 = -2 here, far below the start of the table.
    a->_affectParticles(ps, 0.04f);
    EXPECT_EQ(young->colour, ColourValue(1, 0, 0, 1));
}

// Six stage times, the life to look up and the colour expected. Only the first two stage colours
// are set by the test.
struct InterpCase {
    const char* what;
    float times[6];
    float life;
    ColourValue expected;
};

class InterpolatorTest : public ColourAffectorsTest, public ::testing::WithParamInterface<InterpCase> {};

TEST_P(InterpolatorTest, StageColours) {
    const InterpCase& c = GetParam();
    auto* a = add<ColourInterpolatorAffector>("ColourInterpolator");
    a->setColourAdjust(0, ColourValue(1, 0, 0, 1));
    a->setColourAdjust(1, ColourValue(0, 0, 1, 1));
    // All six times are written, but stages 2 to 5 keep the colour of a fresh affector. That is
    // why some cases blend towards grey.
    for (unsigned i = 0; i < 6; ++i)
        a->setTimeAdjust(i, c.times[i]);
    Particle* p = atLife(c.life);
    a->_affectParticles(ps, 0.04f);
    SCOPED_TRACE(c.what);
    EXPECT_COLOUR_NEAR(p->colour, c.expected.r, c.expected.g, c.expected.b, c.expected.a, 1e-5f);
}

// The colour of a stage nobody has set. Its alpha of 0 also pulls down the alpha of a blend that
// reaches it.
const ColourValue kGrey(0.5f, 0.5f, 0.5f, 0.0f);

// A life at or below the first time gives the first colour, as in the defaults case. Otherwise the
// first stage whose time lies above the life ends the blend. Towards the grey, (0.8 - 0.6) / (1 -
// 0.6) = 0.5 mixes blue and grey equally. In the unordered case that stage is number 1 at 0.9, not
// a later one, so the blend is 0.3 / 0.9 = 1/3 of the way to blue.
INSTANTIATE_TEST_SUITE_P(
    Stages, InterpolatorTest,
    ::testing::Values(
        InterpCase{"two stages, birth", {0, 1, 1, 1, 1, 1}, 0.0f, {1, 0, 0, 1}},
        InterpCase{"two stages, half", {0, 1, 1, 1, 1, 1}, 0.5f, {0.5f, 0, 0.5f, 1}},
        InterpCase{"two of a template, at or below the first", {0.2f, 0.6f, 1, 1, 1, 1}, 0.1f, {1, 0, 0, 1}},
        InterpCase{"two of a template, towards the grey", {0.2f, 0.6f, 1, 1, 1, 1}, 0.8f,
                   {0.25f, 0.25f, 0.75f, 0.5f}},
        InterpCase{"unordered: first stage above", {0, 0.9f, 0.1f, 0.5f, 1, 1}, 0.3f,
                   {2.0f / 3.0f, 0, 1.0f / 3.0f, 1}},
        InterpCase{"all defaults", {1, 1, 1, 1, 1, 1}, 0.7f, {1, 0, 0, 1}}));

TEST_F(ColourAffectorsTest, AFreshInterpolatorMakesInvisibleGrey) {
    add<ColourInterpolatorAffector>("ColourInterpolator");
    // Birth and death cover both ends of the stage lookup; with every stage unset they must agree.
    Particle* young = atLife(0.0f);
    Particle* old = atLife(1.0f);
    ps->getAffector(0)->_affectParticles(ps, 0.04f);
    EXPECT_EQ(young->colour, kGrey);
    EXPECT_EQ(old->colour, kGrey);
}

}  // namespace
