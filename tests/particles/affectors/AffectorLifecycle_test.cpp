// What holds for every affector type alike: the factory names, a recycled
// affector has its defaults again (and its new system as parent), a copy
// made with copyParametersTo behaves exactly like its template on the same
// seeded particles, stage indexes past the six stages touch nothing, and a
// particle without a lifetime never turns into NaN.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "particles/affectors/ColourFadingAffector.h"
#include "particles/affectors/ColourImageAffector.h"
#include "particles/affectors/ColourInterpolatorAffector.h"
#include "particles/affectors/RevolutionAffector.h"
#include "particles/affectors/ScaleInterpolatorAffector.h"
#include "tests/particles/affectors/affector_fixture.h"

namespace {

using affector_test::AffectorTest;
using Params = std::vector<std::pair<std::string, std::string>>;

// Per type: parameter texts that differ from every default and make the
// affector do something visible.
struct TypeCase {
    const char* type;
    // Applied in list order through setParameter. Empty for ColourImage, whose table is given
    // through setImageValue where a test needs one.
    Params configured;
};

const std::vector<TypeCase>& typeCases() {
    // Built on the first call and shared by all tests as a const reference, so a test must not
    // change a case. A type added here is picked up by the factory, recycling and copying tests.
    static const std::vector<TypeCase> cases = {
        {"LinearForce", {{"force_vector", "3 -40 2"}, {"force_application", "average"}}},
        {"ColourFader", {{"red", "-0.5"}, {"green", "0.25"}, {"blue", "-1"}, {"alpha", "-2"}}},
        {"ColourFader2",
         {{"red1", "-0.5"}, {"green1", "0.5"}, {"blue1", "0.75"}, {"alpha1", "-1"}, {"red2", "2"}, {"green2", "1"},
          {"blue2", "-4"}, {"alpha2", "-3"}, {"state_change", "0.5"}}},
        {"ColourImage", {}},
        {"ColourInterpolator",
         {{"colour0", "1 0 0 1"}, {"time0", "0"}, {"colour1", "0 0 1 1"}, {"time1", "0.5"}, {"colour2", "0 1 0 0.5"},
          {"time2", "0.9"}, {"colour5", "0.25 0.25 0.25 0.25"}}},
        {"Scaler", {{"rate", "12.5"}}},
        {"Rotator",
         {{"rotation_speed_range_start", "30"}, {"rotation_speed_range_end", "90"}, {"rotation_range_start", "-45"},
          {"rotation_range_end", "45"}}},
        {"DirectionRandomiser", {{"randomness", "5"}, {"scope", "0.5"}, {"keep_velocity", "true"}}},
        {"DeflectorPlane", {{"plane_point", "0 0.5 0"}, {"plane_normal", "0.6 0.8 0"}, {"bounce", "0.5"}}},
        {"ColourFading",
         {{"colour0", "1 0 0 1"}, {"time0", "0"}, {"colour1", "0 1 1 0.5"}, {"time1", "0.7"}, {"repeat_times", "2"},
          {"opacity", "0.5"}, {"fade_in_time", "0.1"}, {"fade_out_time", "0.8"}}},
        {"Movement",
         {{"use_start_velocity", "true"}, {"start_velocity_min", "-1 -2 0"}, {"start_velocity_max", "1 2 3"},
          {"acceleration", "0 -10 0"}, {"velocity_loss_min", "1 1 1"}, {"velocity_loss_max", "2 2 2"},
          {"randomness_min", "-1 -1 0"}, {"randomness_max", "1 1 4"}}},
        {"Revolution",
         {{"rotation_speed", "45"}, {"rotation_axis", "0 0 1"}, {"radius_increment", "3"},
          {"center_offset_min", "-1 0 0"}, {"center_offset_max", "1 0 0"}, {"radius_increment_scale0", "1"},
          {"time0", "0"}, {"radius_increment_scale1", "5"}, {"time1", "1"}, {"use_radius_increment_scale", "true"},
          {"repeat_times", "1.5"}}},
        {"ScaleInterpolator",
         {{"uniform_size", "false"}, {"width_range_start", "10"}, {"width_range_end", "20"},
          {"height_range_start", "30"}, {"height_range_end", "40"}, {"use_interpolated_scale", "true"},
          {"constant_scale", "2 3 4"}, {"scale0", "1 2 1"}, {"time0", "0"}, {"scale1", "3 1 1"}, {"time1", "1"},
          {"repeat_times", "2"}}},
    };
    return cases;
}

std::map<std::string, std::string> allParameters(const ParticleAffector* a) {
    // Asks the affector for its own parameter list and reads each value back as text. Two results
    // are therefore equal only when both the parameter names and their text forms match. State
    // that no parameter reports needs a check of its own.
    std::map<std::string, std::string> out;
    for (const ParameterDef& def : a->getParameters())
        out[def.name] = a->getParameter(def.name);
    return out;
}

// Every field that any affector reads or writes.
struct Snapshot {
    Vector3 position, direction;
    ColourValue colour;
    float width, height, rotation, rotationSpeed, ttl;
    bool own;
};

Snapshot snap(const Particle* p) {
    // The values fill Snapshot by position, so their order must follow the order of its fields.
    // Width and height are the particle's own stored values, and whether they are in use is
    // recorded separately by the last field.
    return {p->position, p->direction, p->colour, p->getOwnWidth(), p->getOwnHeight(),
            p->getRotation().valueRadians(), p->rotationSpeed, p->timeToLive, p->hasOwnDimensions()};
}

void expectSame(const Snapshot& a, const Snapshot& b, const std::string& what) {
    // Comparison is exact, without a tolerance, because both sides are expected to go through the
    // same arithmetic. A NaN in one of the floats fails even if both sides have it, since NaN is
    // not equal to itself. Time to live is left out: the lifetime test compares a particle with 0
    // against one with 1.
    EXPECT_EQ(a.position, b.position) << what;
    EXPECT_EQ(a.direction, b.direction) << what;
    EXPECT_EQ(a.colour, b.colour) << what;
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.rotation, b.rotation) << what;
    EXPECT_EQ(a.rotationSpeed, b.rotationSpeed) << what;
    EXPECT_EQ(a.own, b.own) << what;
}

class AffectorLifecycleTest : public AffectorTest {
protected:
    // Four particles in a spread of states, then init and three steps.
    std::vector<Snapshot> run(ParticleAffector* a, ParticleSystem* sys) {
        // Reseeding makes each run draw the same random sequence. Without it the second run would
        // continue where the first one stopped, and affectors with random ranges would differ
        // between original and copy.
        srand48(1234);
        const Vector3 pos[4] = {{10, 0, 0}, {0, 2, 0}, {-3, 4, 1}, {0.5f, 0.25f, 0}};
        const Vector3 dir[4] = {{0, -50, 0}, {3, 4, 0}, {-1, 0, 2}, {0, 0, 0}};
        const float ttl[4] = {1.0f, 0.3f, 2.5f, 0.9f};
        // Inside this method ps is the list of particles and hides the ps that the tests use for
        // the first system. The system is reached through sys here.
        std::vector<Particle*> ps;
        for (int i = 0; i < 4; ++i) {
            Particle* p = spawn(sys, pos[i], dir[i], ttl[i], 3.0f);
            // Only the second particle gets a size of its own, so particles with and without own
            // dimensions are both covered. It is set before _initParticle so that the affector
            // already finds it there.
            if (i == 1)
                p->setDimensions(20, 30);
            // Particles are initialised in the order they are spawned, which decides which random
            // numbers each one gets. Changing the order in only one of two compared runs would
            // break the match.
            a->_initParticle(p);
            ps.push_back(p);
        }
        // The system's update is not run here, so time to live is counted down by hand before each
        // affector step. The first particle is seen at 0.96, 0.92 and 0.88. The shortest life,
        // 0.3, ends at 0.18, so no particle runs out during the run.
        for (int step = 0; step < 3; ++step) {
            for (Particle* p : ps)
                p->timeToLive -= 0.04f;
            a->_affectParticles(sys, 0.04f);
        }
        std::vector<Snapshot> out;
        // Taken in spawn order, so the same index in two runs means the same starting state.
        for (Particle* p : ps)
            out.push_back(snap(p));
        return out;
    }
};

TEST_F(AffectorLifecycleTest, FactoriesAnswerToTheTypeNames) {
    for (const TypeCase& c : typeCases()) {
        ParticleAffectorFactory* f = mgr->getAffectorFactory(c.type);
        // A fatal check, because the next line uses the pointer.
        ASSERT_NE(f, nullptr) << c.type;
        EXPECT_EQ(f->getName(), c.type);
    }
    // The lookup needs the whole name in its exact case: neither the beginning of "Scaler" nor its
    // lower-case form finds a factory.
    EXPECT_EQ(mgr->getAffectorFactory("Scale"), nullptr);
    EXPECT_EQ(mgr->getAffectorFactory("scaler"), nullptr);
}

TEST_F(AffectorLifecycleTest, ARecycledAffectorHasItsDefaultsForItsNewSystem) {
    ParticleSystem* second = another();
    // A size unlike the first system's makes defaults taken from the new parent distinguishable
    // from ones left over from the old parent.
    second->setDefaultDimensions(40, 60);
    for (const TypeCase& c : typeCases()) {
        SCOPED_TRACE(c.type);
        ParticleAffector* a = add<ParticleAffector>(c.type);
        // Must be read before the configured values are applied, as this is what the recycled
        // affector is compared with.
        const auto defaults = allParameters(a);
        for (const auto& kv : c.configured)
            EXPECT_TRUE(a->setParameter(kv.first, kv.second)) << kv.first;
        if (std::string(c.type) == "ColourImage") {
            // Two entries of four floats each, red and then blue, hence the count of 2 for 8
            // values.
            const float table[8] = {1, 0, 0, 1, 0, 0, 1, 1};
            static_cast<ColourImageAffector*>(a)->setImageValue(table, 2);
        }
        // Index 0 is right only while this is the system's sole affector, which is why each pass
        // removes what it added. After this call the pointer a is used for nothing but the address
        // comparison below.
        ps->removeAffector(0);

        ParticleAffector* again = add<ParticleAffector>(c.type, second);
        // Shows that the same object came back. With a fresh object the checks below would say
        // nothing about resetting.
        EXPECT_EQ(again, a) << "the factory hands back the released affector";
        EXPECT_EQ(again->getParentSystem(), second);
        auto now = allParameters(again);
        if (std::string(c.type) == "ScaleInterpolator") {
            // The ranges follow the new system's default size.
            EXPECT_EQ(now["width_range_start"], "40");
            EXPECT_EQ(now["height_range_end"], "60");
            // The size ranges legitimately differ between the two systems, so they are set to the
            // first system's defaults. The comparison of the whole map then still covers all the
            // other parameters.
            now["width_range_start"] = now["width_range_end"] = defaults.at("width_range_start");
            now["height_range_start"] = now["height_range_end"] = defaults.at("height_range_start");
        }
        EXPECT_EQ(now, defaults);
        if (std::string(c.type) == "ColourImage") {
            // The table was set by a direct call and not as a parameter text, so its removal is
            // checked directly too.
            EXPECT_FALSE(static_cast<ColourImageAffector*>(again)->hasColourTable());
        }
        second->removeAffector(0);
    }
}

TEST_F(AffectorLifecycleTest, ACopiedAffectorBehavesIdenticallyOnTheSameSeededParticles) {
    ParticleSystem* second = another();
    for (const TypeCase& c : typeCases()) {
        SCOPED_TRACE(c.type);
        ParticleAffector* original = add<ParticleAffector>(c.type);
        for (const auto& kv : c.configured)
            original->setParameter(kv.first, kv.second);
        // The copy lives in a second system, so each affector works on its own four particles and
        // neither run touches the other's.
        ParticleAffector* copy = add<ParticleAffector>(c.type, second);
        original->copyParametersTo(copy);
        // Checked before the runs, so that a value lost in copying shows up by name and not just
        // as a difference in particle movement.
        EXPECT_EQ(allParameters(copy), allParameters(original));

        const auto a = run(original, ps);
        const auto b = run(copy, second);
        for (size_t i = 0; i < a.size(); ++i)
            expectSame(a[i], b[i], std::string(c.type) + " particle " + std::to_string(i));
        // Both systems are emptied so that the next type starts with only its own affector and
        // particles. Particles left behind would be handed to the next affector as well.
        ps->removeAllAffectors();
        second->removeAllAffectors();
        ps->clear();
        second->clear();
    }
}

TEST_F(AffectorLifecycleTest, StageIndexesPastTheSixStagesTouchNothing) {
    auto* si = add<ScaleInterpolatorAffector>("ScaleInterpolator");
    auto* ci = add<ColourInterpolatorAffector>("ColourInterpolator");
    auto* cf = add<ColourFadingAffector>("ColourFading");
    auto* rv = add<RevolutionAffector>("Revolution");
    const std::vector<ParticleAffector*> all = {si, ci, cf, rv};
    std::vector<std::map<std::string, std::string>> before;
    // Taken before the out-of-range calls, to show afterwards that none of them landed in a valid
    // stage.
    for (ParticleAffector* a : all)
        before.push_back(allParameters(a));

    // Stages run from 0 to 5, so 6 is the first index past the end. The last value is what -1
    // becomes when converted to unsigned.
    for (unsigned index : {6u, 7u, 255u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        si->setScaleAdjust(index, Vector3(9, 9, 9));
        si->setTimeAdjust(index, 0.25f);
        ci->setColourAdjust(index, ColourValue(1, 0, 0, 1));
        ci->setTimeAdjust(index, 0.25f);
        cf->setColourAdjust(index, ColourValue(1, 0, 0, 1));
        cf->setTimeAdjust(index, 0.25f);
        rv->setRadiusIncrementAdjust(index, 9.0f);
        rv->setTimeAdjust(index, 0.25f);

        // Reading past the stages gives fixed values: scale 1, time 1, half grey with zero alpha,
        // and radius increment 0. The values passed to the setters above all differ from these, so
        // a stored value would be noticed.
        EXPECT_EQ(si->getScaleAdjust(index), Vector3(1, 1, 1));
        EXPECT_EQ(si->getTimeAdjust(index), 1.0f);
        EXPECT_EQ(ci->getColourAdjust(index), ColourValue(0.5f, 0.5f, 0.5f, 0.0f));
        EXPECT_EQ(ci->getTimeAdjust(index), 1.0f);
        EXPECT_EQ(cf->getColourAdjust(index), ColourValue(0.5f, 0.5f, 0.5f, 0.0f));
        EXPECT_EQ(cf->getTimeAdjust(index), 1.0f);
        EXPECT_EQ(rv->getRadiusIncrementAdjust(index), 0.0f);
        EXPECT_EQ(rv->getTimeAdjust(index), 1.0f);
    }
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(allParameters(all[i]), before[i]) << all[i]->getType();
        // The same limit holds for parameter names: a seventh stage is refused with false.
        EXPECT_FALSE(all[i]->setParameter("time6", "0.5")) << all[i]->getType();
    }
}

// A total time to live of 0 (a particle with no life) is taken as the start
// of its life: the same result as a newborn particle, and never NaN.
TEST_F(AffectorLifecycleTest, AParticleWithoutALifetimeIsTreatedAsNewborn) {
    const std::vector<TypeCase> lifeDriven = {
        {"ColourInterpolator", {{"colour0", "1 0 0 1"}, {"time0", "0"}, {"colour1", "0 0 1 1"}, {"time1", "1"}}},
        {"ColourFading",
         {{"colour0", "1 0 0 1"}, {"time0", "0"}, {"colour1", "0 0 1 1"}, {"time1", "1"}, {"repeat_times", "3"}}},
        {"ColourFading", {{"colour0", "1 0 0 1"}, {"time0", "0"}, {"fade_in_time", "0"}}},
        {"ScaleInterpolator",
         {{"use_interpolated_scale", "true"}, {"scale0", "2 3 1"}, {"time0", "0"}, {"scale1", "5 5 1"},
          {"time1", "1"}}},
        {"Revolution",
         {{"use_radius_increment_scale", "true"}, {"radius_increment_scale0", "4"}, {"time0", "0"},
          {"radius_increment_scale1", "8"}, {"time1", "1"}, {"repeat_times", "2"}}},
    };
    for (const TypeCase& c : lifeDriven) {
        SCOPED_TRACE(c.type);
        ParticleAffector* a = add<ParticleAffector>(c.type);
        for (const auto& kv : c.configured)
            a->setParameter(kv.first, kv.second);
        // With both times at 0, a life fraction computed as 1 - 0/0 would be NaN. The newborn has
        // 1 of 1 left, giving 1 - 1/1 = 0, the start of life, and that is the result expected for
        // both.
        Particle* none = spawn(Vector3(3, 4, 0), Vector3::ZERO, 0.0f, 0.0f);
        Particle* newborn = spawn(Vector3(3, 4, 0), Vector3::ZERO, 1.0f, 1.0f);
        // Equal own sizes keep the starting dimensions from causing a difference in the
        // comparison.
        none->setDimensions(10, 10);
        newborn->setDimensions(10, 10);
        // One call handles both particles, so they get the same step and the same affector state.
        // Time to live is not counted down first, which keeps the newborn at the very start of its
        // life.
        a->_affectParticles(ps, 0.04f);
        EXPECT_TRUE(affector_test::finite(none->colour));
        EXPECT_TRUE(affector_test::finite(none->direction));
        expectSame(snap(none), snap(newborn), "no lifetime vs newborn");
        ps->removeAllAffectors();
        ps->clear();
    }

    // Handled apart from the list above because its table is not given as parameter text. Here the
    // start of life must pick the first of the two entries, red.
    auto* image = add<ColourImageAffector>("ColourImage");
    const float table[8] = {1, 0, 0, 1, 0, 0, 1, 1};
    image->setImageValue(table, 2);
    image->setColouringEnabled(true);
    Particle* none = spawn(Vector3::ZERO, Vector3::ZERO, 0.0f, 0.0f);
    image->_affectParticles(ps, 0.04f);
    EXPECT_EQ(none->colour, ColourValue(1, 0, 0, 1));
}

}  // namespace
