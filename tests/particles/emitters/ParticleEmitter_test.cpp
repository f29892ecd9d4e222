// test-links: particles/maths particles/core particles/emitters
// The emitter base: constant-rate counts with the carried fraction, the
// duration / repeat-delay / start-time cycle, the generators that draw no
// random number on equal ends, the 21 base parameters copied and read back,
// setDirection and the bad inputs (zero directions, huge or negative counts,
// negative durations).
#include "particles/core/ParticleEmitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "particles/maths/Math.h"
#include "particles/emitters/PointEmitter.h"

namespace {

std::vector<int> counts(ParticleEmitter& e, float dt, int calls) {
    std::vector<int> out;
    for (int i = 0; i < calls; ++i)
        out.push_back(e._getEmissionCount(dt));
    return out;
}

TEST(ParticleEmitter, RateCarriesTheFraction) {
    PointEmitter e(nullptr);
    e.setEmissionRate(10.0f);
    EXPECT_EQ(counts(e, 0.25f, 6), (std::vector<int>{2, 3, 2, 3, 2, 3}));

    PointEmitter slow(nullptr);
    slow.setEmissionRate(2.5f);
    std::vector<int> c = counts(slow, 0.04f, 40);
    int total = 0;
    for (int n : c)
        total += n;
    EXPECT_EQ(total, 4);  // 2.5 per second over 1.6 s
}

TEST(ParticleEmitter, DurationAndRepeatDelayCycle) {
    PointEmitter e(nullptr);
    e.setEmissionRate(10.0f);
    e.setDuration(1.0f);
    e.setRepeatDelay(2.0f);
    // Calls ending at 0.5, 1.0 (switches off, still counts), 1.5 .. 3.0
    // (the last switches on again and still returns 0), then 3.5.
    EXPECT_EQ(counts(e, 0.5f, 8), (std::vector<int>{5, 5, 0, 0, 0, 0, 5, 5}));
    EXPECT_FALSE(e.getEnabled());  // the call ending at 4.0 s closed the next second
    EXPECT_EQ(e.getRemainingRepeatDelay(), 2.0f);
}

TEST(ParticleEmitter, MaximumDurationZeroNeverStops) {
    PointEmitter e(nullptr);
    e.setMinDuration(0.5f);  // maximum stays 0
    for (int n : counts(e, 0.25f, 40))
        EXPECT_GT(n, 0);
    EXPECT_TRUE(e.getEnabled());
}

TEST(ParticleEmitter, StartTimeDelaysAndZeroLeavesItOff) {
    PointEmitter e(nullptr);
    e.setEmissionRate(10.0f);
    e.setStartTime(2.0f);
    EXPECT_FALSE(e.getEnabled());
    // 0.5 s steps: 1.5, 1.0, 0.5, 0 (switches on, returns 0), then counts.
    EXPECT_EQ(counts(e, 0.5f, 5), (std::vector<int>{0, 0, 0, 0, 5}));
    EXPECT_EQ(e.getStartTime(), 0.0f);

    PointEmitter off(nullptr);
    off.setStartTime(0.0f);
    EXPECT_EQ(counts(off, 0.5f, 10), std::vector<int>(10, 0));
    off.setEnabled(true);
    EXPECT_EQ(off._getEmissionCount(0.5f), 5);
}

TEST(ParticleEmitter, BadCountsAndDurations) {
    // Rate x time of a million: capped at the widest count, not wrapped.
    PointEmitter huge(nullptr);
    huge.setEmissionRate(1e6f);
    EXPECT_EQ(huge._getEmissionCount(1.0f), 65535);
    EXPECT_EQ(huge._getEmissionCount(0.5f), 65535);
    EXPECT_EQ(huge._getEmissionCount(0.0f), 0);

    struct Case {
        float rate, dt;
    };
    for (Case c : {Case{-10.0f, 0.25f}, Case{10.0f, -0.25f}, Case{NAN, 0.04f}, Case{INFINITY, 0.04f},
                   Case{10.0f, NAN}}) {
        PointEmitter e(nullptr);
        e.setEmissionRate(c.rate);
        for (int i = 0; i < 5; ++i) {
            int n = e._getEmissionCount(c.dt);
            EXPECT_TRUE(n == 0 || n == 65535) << c.rate << " " << c.dt;
        }
        // A sane rate afterwards counts normally again.
        e.setEmissionRate(10.0f);
        int total = 0;
        for (int n : counts(e, 0.25f, 4))
            total += n;
        EXPECT_GE(total, 9) << c.rate << " " << c.dt;
    }

    // Negative durations: switched off by the first count; repeats still
    // come back when a delay is set.
    PointEmitter neg(nullptr);
    neg.setEmissionRate(10.0f);
    neg.setDuration(-1.0f);
    neg.setRepeatDelay(-1.0f);
    std::vector<int> c = counts(neg, 0.25f, 8);
    EXPECT_EQ(c, (std::vector<int>{2, 0, 3, 0, 2, 0, 3, 0}));
}

TEST(ParticleEmitter, EqualEndsDrawNothing) {
    PointEmitter e(nullptr);
    e.setParticleVelocity(3.0f);
    e.setTimeToLive(2.0f);
    e.setColour(ColourValue(0.1f, 0.2f, 0.3f, 0.4f));
    e.setDirection(Vector3(0, 1, 0));
    srand48(7);
    long before = lrand48();
    srand48(7);
    Particle p;
    for (int i = 0; i < 5; ++i)
        e._initParticle(&p);
    EXPECT_EQ(lrand48(), before) << "no random number drawn";
    EXPECT_EQ(p.direction, Vector3(0, 3, 0));
    EXPECT_EQ(p.timeToLive, 2.0f);
    EXPECT_EQ(p.totalTimeToLive, 2.0f);
    EXPECT_EQ(p.colour, ColourValue(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(p.position, Vector3::ZERO);
}

TEST(ParticleEmitter, AngleSpreadsWithinTheCone) {
    PointEmitter e(nullptr);
    e.setDirection(Vector3(0, 0, 1));
    e.setAngle(Radian(Math::fDeg2Rad * 20.0f));
    float widest = 0.0f;
    for (int i = 0; i < 500; ++i) {
        Vector3 d;
        e.genEmissionDirection(d);
        EXPECT_NEAR(d.length(), 1.0f, 1e-4f);
        float deviation = std::acos(std::min(1.0f, d.dot(Vector3::UNIT_Z))) / Math::fDeg2Rad;
        EXPECT_LE(deviation, 20.01f);
        widest = std::max(widest, deviation);
    }
    EXPECT_GT(widest, 15.0f);
}

TEST(ParticleEmitter, SetDirection) {
    PointEmitter e(nullptr);
    e.setDirection(Vector3(0, 0, 2));
    EXPECT_EQ(e.getDirection(), Vector3(0, 0, 1));
    EXPECT_EQ(e.getUp(), Vector3(0, 1, 0));
    e.setDirection(Vector3(3, 0, 0));  // direction x X is zero: x Y instead
    EXPECT_EQ(e.getDirection(), Vector3(1, 0, 0));
    EXPECT_EQ(e.getUp(), Vector3(0, 0, 1));

    // A zero direction stays zero with a zero up; every particle then
    // gets a zero direction, whatever the angle, and nothing is NaN.
    e.setDirection(Vector3::ZERO);
    EXPECT_EQ(e.getDirection(), Vector3::ZERO);
    EXPECT_EQ(e.getUp(), Vector3::ZERO);
    e.setAngle(Radian(0.5f));
    for (int i = 0; i < 20; ++i) {
        Vector3 d(9, 9, 9);
        e.genEmissionDirection(d);
        EXPECT_EQ(d, Vector3::ZERO);
    }
}

TEST(ParticleEmitter, BaseParametersCopiedAndReadBack) {
    PointEmitter src(nullptr);
    const std::vector<std::pair<std::string, std::string>> values = {
        {"angle", "30"},
        {"colour_range_start", "0.1 0.2 0.3 0.4"},
        {"colour_range_end", "0.5 0.6 0.7 0.8"},
        {"direction", "0 1 0"},
        {"emission_rate", "25"},
        {"position", "1 2 3"},
        {"velocity_min", "2"},
        {"velocity_max", "4"},
        {"time_to_live_min", "1.5"},
        {"time_to_live_max", "2.5"},
        {"duration_min", "1"},
        {"duration_max", "3"},
        {"repeat_delay_min", "0.5"},
        {"repeat_delay_max", "0.75"},
        {"name", "spark"},
        {"emit_emitter", "trail"},
    };
    for (const auto& kv : values)
        ASSERT_TRUE(src.setParameter(kv.first, kv.second)) << kv.first;
    src.setStartTime(4.0f);

    const ParameterList& defs = src.getParameters();
    ASSERT_EQ(defs.size(), 21u);
    const char* names[] = {"angle", "colour", "colour_range_start", "colour_range_end", "direction",
                           "emission_rate", "position", "velocity", "velocity_min", "velocity_max",
                           "time_to_live", "time_to_live_min", "time_to_live_max", "duration",
                           "duration_min", "duration_max", "repeat_delay", "repeat_delay_min",
                           "repeat_delay_max", "name", "emit_emitter"};
    for (size_t i = 0; i < 21; ++i)
        EXPECT_EQ(defs[i].name, names[i]);

    PointEmitter dst(nullptr);
    src.copyParametersTo(&dst);
    for (const ParameterDef& d : defs)
        EXPECT_EQ(dst.getParameter(d.name), src.getParameter(d.name)) << d.name;
    EXPECT_EQ(dst.getParameter("angle"), "30");
    EXPECT_EQ(dst.getParameter("colour"), "0.1 0.2 0.3 0.4");
    EXPECT_EQ(dst.getParameter("velocity"), "2");
    EXPECT_TRUE(dst.getEnabled());
    EXPECT_EQ(dst.getStartTime(), 0.0f);
    EXPECT_EQ(dst.getType(), "Point");

    // The one-colour setter sets both ends.
    dst.setParameter("colour", "0 0 1 1");
    EXPECT_EQ(dst.getParameter("colour_range_end"), "0 0 1 1");
}

TEST(ParticleEmitter, InitRestoresTheDefaults) {
    PointEmitter e(nullptr);
    e.setParameter("emission_rate", "99");
    e.setParameter("name", "x");
    e.setDirection(Vector3(0, 1, 0));
    e.setDuration(1.0f);
    e.setEnabled(false);
    e.setEmitted(true);
    int system = 0;
    e.init(reinterpret_cast<ParticleSystem*>(&system));
    EXPECT_EQ(e.getParentSystem(), reinterpret_cast<ParticleSystem*>(&system));
    EXPECT_EQ(e.getEmissionRate(), 10.0f);
    EXPECT_EQ(e.getName(), "");
    EXPECT_EQ(e.getDirection(), Vector3::UNIT_X);
    EXPECT_EQ(e.getDuration(), 0.0f);
    EXPECT_TRUE(e.getEnabled());
    EXPECT_FALSE(e.isEmitted());
    EXPECT_EQ(e.getType(), "Point");
}

}  // namespace
