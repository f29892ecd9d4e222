// test-links: particles/maths
// The particle scalar math: the saturating float-to-int conversion, the sine
// table's entries and lifetime, clamped inverse trigonometry, tolerant
// comparison, angle units and the shared random source.
#include "particles/maths/Math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class MathTable : public ::testing::Test {
protected:
    void SetUp() override { Math::init(4096); }
    void TearDown() override { Math::free_table(); }
};

TEST(MathConstants, SingleFloatValuesAndSentinels) {
    EXPECT_EQ(Math::PI, 3.1415927f);
    EXPECT_EQ(Math::TWO_PI, 6.2831855f);
    EXPECT_EQ(Math::HALF_PI, 1.5707964f);
    EXPECT_EQ(Math::fDeg2Rad, 0.017453292f);
    EXPECT_EQ(Math::fRad2Deg, 57.295776f);
    EXPECT_EQ(Math::LOG2, 0.6931472f);
    // A finite sentinel, far below a real infinity.
    EXPECT_EQ(Math::POS_INFINITY, 65530.0f);
    EXPECT_EQ(Math::NEG_INFINITY, -65530.0f);
    EXPECT_LT(Math::POS_INFINITY, 100000.0f);
}

TEST(MathTruncToInt, SaturatesAndMapsNaNToZero) {
    struct Case {
        float in;
        int32_t out;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.9f, 1},
        {-1.9f, -1},
        {382.5f, 382},
        {2147483520.0f, 2147483520},  // largest float below 2^31
        {2147483648.0f, INT32_MAX},
        {1e30f, INT32_MAX},
        {-2147483648.0f, INT32_MIN},
        {-1e30f, INT32_MIN},
        {kInf, INT32_MAX},
        {-kInf, INT32_MIN},
        {kNaN, 0},
        {-kNaN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Math::TruncToInt(c.in), c.out) << c.in;
}

TEST_F(MathTable, TableEntriesAndFactor) {
    EXPECT_EQ(Math::mTrigTableSize, 4096);
    EXPECT_NEAR(Math::mTrigTableFactor, 651.8986f, 1e-3f);
    EXPECT_EQ(Math::sqrt2d2, 0.70710677f);
    ASSERT_NE(Math::mSinTable, nullptr);
    ASSERT_NE(Math::mTanTable, nullptr);
    for (int i : {0, 1, 512, 1024, 2048, 3071, 4095}) {
        float angle = (static_cast<float>(i) * Math::TWO_PI) / 4096.0f;
        EXPECT_EQ(Math::mSinTable[i], sinf(angle)) << i;
        EXPECT_EQ(Math::mTanTable[i], tanf(angle)) << i;
    }
    EXPECT_EQ(Math::mSinTable[1024], 1.0f);
    EXPECT_NEAR(Math::mSinTable[2048], -8.7e-8f, 1e-8f);
}

TEST_F(MathTable, LookupHasNoInterpolationAndNegativesCountBack) {
    EXPECT_EQ(Math::SinTable(0.0f), 0.0f);
    EXPECT_EQ(Math::SinTable(Math::HALF_PI), Math::mSinTable[1024]);
    EXPECT_EQ(Math::SinTable(Math::HALF_PI), 1.0f);
    // Within one entry the value does not change.
    EXPECT_EQ(Math::SinTable(0.001f), 0.0f);
    EXPECT_EQ(Math::SinTable(0.0016f), Math::mSinTable[1]);
    // A whole turn wraps to the start.
    EXPECT_EQ(Math::SinTable(Math::TWO_PI + 0.0001f), Math::mSinTable[0]);
    // A small negative angle reads the last entry: about -0.00153, not -0.0001.
    EXPECT_EQ(Math::SinTable(-0.0001f), Math::mSinTable[4095]);
    EXPECT_NEAR(Math::SinTable(-0.0001f), -0.001534f, 1e-5f);
    EXPECT_EQ(Math::SinTable(-Math::HALF_PI), Math::mSinTable[4095 - 1024]);
}

TEST_F(MathTable, LookupOfNonFiniteAndHugeAnglesStaysInTheTable) {
    // NaN takes the negative branch with index 0 from the end; the others
    // saturate. Every result is one of the table's entries.
    EXPECT_EQ(Math::SinTable(kNaN), Math::mSinTable[4095]);
    EXPECT_EQ(Math::SinTable(kInf), Math::mSinTable[INT32_MAX % 4096]);
    EXPECT_EQ(Math::SinTable(-kInf), Math::mSinTable[4095 - INT32_MAX % 4096]);
    for (float huge : {1e10f, -1e10f, 3.4e38f, -3.4e38f}) {
        float v = Math::SinTable(huge);
        EXPECT_GE(v, -1.0f) << huge;
        EXPECT_LE(v, 1.0f) << huge;
    }
}

TEST(MathTableLifetime, FreeingInitialisingAgainAndFallingBack) {
    // Without a table the lookup is the library's sine.
    Math::free_table();
    EXPECT_EQ(Math::mSinTable, nullptr);
    EXPECT_EQ(Math::mTanTable, nullptr);
    EXPECT_EQ(Math::SinTable(0.3f), sinf(0.3f));
    EXPECT_EQ(Math::SinTable(-0.0001f), sinf(-0.0001f));

    // Initialising twice releases the first tables (the leak checker would
    // report them) and leaves a working table of the new size.
    Math::init(4096);
    Math::init(16);
    ASSERT_NE(Math::mSinTable, nullptr);
    EXPECT_EQ(Math::mTrigTableSize, 16);
    EXPECT_EQ(Math::SinTable(Math::HALF_PI), Math::mSinTable[4]);

    // Freeing twice is harmless, and the pointers are cleared.
    Math::free_table();
    Math::free_table();
    EXPECT_EQ(Math::mSinTable, nullptr);

    // A size of 0 builds nothing, and lookups cannot divide by it.
    Math::init(0);
    EXPECT_EQ(Math::mSinTable, nullptr);
    EXPECT_EQ(Math::SinTable(1.0f), sinf(1.0f));
    // A count that is negative as a signed value builds nothing either.
    Math::init(0xFFFFFFFFu);
    EXPECT_EQ(Math::mSinTable, nullptr);
    EXPECT_EQ(Math::SinTable(1.0f), sinf(1.0f));
    Math::free_table();
}

TEST(MathTableLifetime, SizeChangedWithoutRebuildingNeverIndexesPastTheTable) {
    Math::init(64);
    // The constructor stores a larger size but builds nothing: the lookup
    // must not read entries 64 and up of the 64-entry table.
    Math probe(8192);
    EXPECT_EQ(Math::mTrigTableSize, 8192);
    EXPECT_EQ(Math::SinTable(3.0f), sinf(3.0f));
    Math::buildTrigTables();  // nothing to fill for a size it has no table of
    EXPECT_EQ(Math::SinTable(-3.0f), sinf(-3.0f));
    Math::init(4096);
    EXPECT_EQ(Math::SinTable(Math::HALF_PI), 1.0f);
    Math::free_table();
}

TEST(MathInverseTrig, ClampedAtAndBeyondTheDomainIncludingNaN) {
    struct Case {
        float in;
        float asinOut;
        float acosOut;
    } cases[] = {
        {2.0f, Math::HALF_PI, 0.0f},
        {1.0f, Math::HALF_PI, 0.0f},
        {-1.0f, -Math::HALF_PI, Math::PI},
        {-2.0f, -Math::HALF_PI, Math::PI},
        {kInf, Math::HALF_PI, 0.0f},
        {-kInf, -Math::HALF_PI, Math::PI},
        {kNaN, -Math::HALF_PI, Math::PI},
        {0.5f, asinf(0.5f), acosf(0.5f)},
        {0.0f, 0.0f, acosf(0.0f)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Math::ASin(c.in).valueRadians(), c.asinOut) << c.in;
        EXPECT_EQ(Math::ACos(c.in).valueRadians(), c.acosOut) << c.in;
    }
}

TEST(MathCompare, RealEqualAndSigns) {
    EXPECT_TRUE(Math::RealEqual(1.0f, 1.0f + 1.1920929e-7f));
    EXPECT_FALSE(Math::RealEqual(1.0f, 1.0f + 2.3841858e-7f));
    EXPECT_TRUE(Math::RealEqual(1.0f, 1.5f, 0.5f));
    EXPECT_FALSE(Math::RealEqual(0.0f, kNaN));
    EXPECT_FALSE(Math::RealEqual(kNaN, kNaN, 1e30f));
    EXPECT_FALSE(Math::RealEqual(kInf, kInf));  // inf - inf is NaN
    EXPECT_TRUE(Math::RealEqual(0.0f, kInf, kInf));

    EXPECT_EQ(Math::Sign(3.0f), 1.0f);
    EXPECT_EQ(Math::Sign(-1e-30f), -1.0f);
    EXPECT_EQ(Math::Sign(-0.0f), 0.0f);
    EXPECT_EQ(Math::Sign(kNaN), 0.0f);
    EXPECT_EQ(Math::Sign(-kInf), -1.0f);
    EXPECT_EQ(Math::ISign(INT_MIN), -1);
    EXPECT_EQ(Math::ISign(0), 0);
    EXPECT_EQ(Math::ISign(7), 1);
    EXPECT_TRUE(std::isinf(Math::InvSqrt(0.0f)));
}

TEST(MathAngleUnits, DegreesByDefaultRadiansWhenSet) {
    ASSERT_EQ(Math::getAngleUnit(), Math::AU_DEGREE);
    EXPECT_EQ(Math::AngleUnitsToRadians(180.0f), 180.0f * Math::fDeg2Rad);
    EXPECT_EQ(Math::RadiansToAngleUnits(Math::PI), Math::PI * Math::fRad2Deg);
    EXPECT_EQ(Math::AngleUnitsToDegrees(90.0f), 90.0f);
    EXPECT_EQ(Math::DegreesToAngleUnits(90.0f), 90.0f);

    Math::setAngleUnit(Math::AU_RADIAN);
    EXPECT_EQ(Math::AngleUnitsToRadians(1.5f), 1.5f);
    EXPECT_EQ(Math::RadiansToAngleUnits(1.5f), 1.5f);
    EXPECT_EQ(Math::AngleUnitsToDegrees(Math::PI), Math::PI * Math::fRad2Deg);
    EXPECT_EQ(Math::DegreesToAngleUnits(180.0f), 180.0f * Math::fDeg2Rad);
    Math::setAngleUnit(Math::AU_DEGREE);
}

TEST(MathRandom, DrawsFromTheSharedGeneratorInRange) {
    srand48(1234);
    float expected = static_cast<float>(lrand48()) / 2147483648.0f;
    srand48(1234);
    EXPECT_EQ(Math::UnitRandom(), expected);
    EXPECT_EQ(asm_rand_max(), 2147483648.0f);

    srand48(99);
    for (int i = 0; i < 2000; ++i) {
        float u = Math::UnitRandom();
        EXPECT_GE(u, 0.0f);
        EXPECT_LE(u, 1.0f);
        float s = Math::SymmetricRandom();
        EXPECT_GE(s, -1.0f);
        EXPECT_LE(s, 1.0f);
        // Either bound may be the larger.
        float r = Math::RangeRandom(5.0f, 2.0f);
        EXPECT_GE(r, 2.0f);
        EXPECT_LE(r, 5.0f);
    }
}

}  // namespace
