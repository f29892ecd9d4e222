// test-links: particles/params
// Text forms: float text against %.6g over a million random floats, the
// padded and flagged forms, value forms, parse tables with empty, garbage and
// overlong numbers, and independence from the process's C++ locale.
#include "particles/params/StringConverter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::string printfG6(float f) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.6g", static_cast<double>(f));
    return buf;
}

TEST(FloatText, EqualsPercentG6OverAMillionRandomFloats) {
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-12, 12);
    int mismatches = 0;
    for (int i = 0; i < 1000000; ++i) {
        float f;
        if (i % 2 == 0) {
            // Every bit pattern, non-finite ones included.
            uint32_t bits = gen();
            std::memcpy(&f, &bits, sizeof f);
        } else {
            // Parameter-like magnitudes, where the switch between fixed and
            // scientific form and the rounding of the sixth digit happen.
            f = unit(gen) * std::pow(10.0f, static_cast<float>(exponent(gen)));
        }
        std::string ours = StringConverter::toString(f);
        std::string ref = printfG6(f);
        if (ours != ref && ++mismatches <= 10) ADD_FAILURE() << ours << " != " << ref;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FloatText, GeneralNotationExamples) {
    struct Case {
        float v;
        std::string out;
    } cases[] = {
        {1.0f, "1"},         {0.5f, "0.5"},          {0.1f, "0.1"},          {100000.0f, "100000"},
        {1000000.0f, "1e+06"}, {0.0001f, "0.0001"},   {0.00001f, "1e-05"},    {1234567.0f, "1.23457e+06"},
        {-2.5f, "-2.5"},     {0.0f, "0"},            {-0.0f, "-0"},          {3.4028235e38f, "3.40282e+38"},
        {1e-45f, "1.4013e-45"}, {kInf, "inf"},        {-kInf, "-inf"},        {kNaN, "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(StringConverter::toString(c.v), c.out);
}

TEST(FloatText, PrecisionWidthFillAndFlags) {
    EXPECT_EQ(StringConverter::toString(3.14159274f, 3), "3.14");
    EXPECT_EQ(StringConverter::toString(3.14159274f, 0), "3");  // precision 0 counts as 1
    EXPECT_EQ(StringConverter::toString(2.5f, 1), "2");         // the nearest, ties to even
    EXPECT_EQ(StringConverter::toString(0.1f, 20), "0.10000000149011611938");
    EXPECT_EQ(StringConverter::toString(1.5f, 6, 6, '*'), "***1.5");
    EXPECT_EQ(StringConverter::toString(-1.5f, 6, 2, '*'), "-1.5");  // already wider
    EXPECT_EQ(StringConverter::toString(1.5f, 6, 0, ' ', std::ios::showpos), "+1.5");
    EXPECT_EQ(StringConverter::toString(1.5f, 4, 0, ' ', std::ios::showpoint), "1.500");
    EXPECT_EQ(StringConverter::toString(1.5f, 6, 6, '.', std::ios::left), "1.5...");
    EXPECT_EQ(StringConverter::toString(1.5f, 2, 0, ' ', std::ios::fixed), "1.50");
    EXPECT_EQ(StringConverter::toString(1.5f, 2, 0, ' ', std::ios::scientific), "1.50e+00");
    // An enormous precision prints the exact value and nothing overflows.
    EXPECT_EQ(StringConverter::toString(0.5f, 65535), "0.5");
    EXPECT_EQ(StringConverter::toString(1e-45f, 65535).substr(0, 12), "1.4012984643");
    EXPECT_EQ(StringConverter::toString(3.4028235e38f, 65535), "340282346638528859811704183484516925440");
}

TEST(IntegerText, Forms) {
    EXPECT_EQ(StringConverter::toString(5, 3, '0'), "005");
    EXPECT_EQ(StringConverter::toString(-5), "-5");
    EXPECT_EQ(StringConverter::toString(INT_MIN), "-2147483648");
    EXPECT_EQ(StringConverter::toString(LONG_MIN), "-9223372036854775808");
    EXPECT_EQ(StringConverter::toString(4294967295u), "4294967295");
    EXPECT_EQ(StringConverter::toString(18446744073709551615ul), "18446744073709551615");
    EXPECT_EQ(StringConverter::toString(42, 5, ' ', std::ios::left), "42   ");
    // Flags are added: a base flag joins dec instead of replacing it.
    EXPECT_EQ(StringConverter::toString(255, 0, ' ', std::ios::hex), "255");
    EXPECT_EQ(StringConverter::toString(7, 0, ' ', std::ios::showpos), "+7");
    EXPECT_EQ(StringConverter::toString(true), "true");
    EXPECT_EQ(StringConverter::toString(false), "false");
    EXPECT_EQ(StringConverter::toString(true, true), "yes");
    EXPECT_EQ(StringConverter::toString(false, true), "no");
}

TEST(ValueText, ComponentsJoinedBySingleBlanks) {
    EXPECT_EQ(StringConverter::toString(Vector3(1, 0.5f, 0)), "1 0.5 0");
    EXPECT_EQ(StringConverter::toString(Vector2(-1, 1e7f)), "-1 1e+07");
    EXPECT_EQ(StringConverter::toString(Vector4(1, 2, 3, 4)), "1 2 3 4");
    EXPECT_EQ(StringConverter::toString(ColourValue::White), "1 1 1 1");
    EXPECT_EQ(StringConverter::toString(Quaternion::IDENTITY), "1 0 0 0");
    EXPECT_EQ(StringConverter::toString(Quaternion(0.5f, 1, 2, 3)), "0.5 1 2 3");
    EXPECT_EQ(StringConverter::toString(Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9)), "1 2 3 4 5 6 7 8 9");
    EXPECT_EQ(StringConverter::toString(StringVector{"a", "b c", ""}), "a b c ");
    EXPECT_EQ(StringConverter::toString(StringVector{}), "");
}

TEST(ParseNumbers, RealTable) {
    struct Case {
        std::string text;
        float out;
    } cases[] = {
        {"2.5", 2.5f},        {"2.5abc", 2.5f},      {"abc", 0.0f},       {"", 0.0f},
        {"   ", 0.0f},        {" \t-3e2", -300.0f},  {"+.5", 0.5f},       {"1e-3", 0.001f},
        {"0x1A", 0.0f},       {"inf", 0.0f},         {"nan", 0.0f},       {"-", 0.0f},
        {"1e39", 0.0f},       {"-1e39", 0.0f},       {"1,5", 1.0f},       {"12px", 12.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(StringConverter::parseReal(c.text), c.out) << '"' << c.text << '"';
}

TEST(ParseNumbers, OverlongNumbers) {
    // Thousands of digits: read without trouble, out of range gives 0.
    std::string huge = "1" + std::string(5000, '0');
    EXPECT_EQ(StringConverter::parseReal(huge), 0.0f);
    EXPECT_EQ(StringConverter::parseInt(huge), 0);
    EXPECT_EQ(StringConverter::parseLong(huge), LONG_MAX);  // the stream's limit
    std::string longFraction = "1." + std::string(5000, '0') + "1";
    EXPECT_EQ(StringConverter::parseReal(longFraction), 1.0f);
    std::string tiny = "0." + std::string(5000, '0') + "1";
    float t = StringConverter::parseReal(tiny);
    EXPECT_EQ(t, 0.0f);
    std::string zeros = std::string(5000, '0') + "7";
    EXPECT_EQ(StringConverter::parseInt(zeros), 7);
    EXPECT_FALSE(StringConverter::isNumber(huge));
}

TEST(ParseNumbers, IntegerTables) {
    struct IntCase {
        std::string text;
        int out;
    } ints[] = {
        {"12px", 12},          {"px", 0},             {"", 0},                 {"-42", -42},
        {" 7", 7},             {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483649", INT_MIN},
        {"99999999999", INT_MAX}, {"1.9", 1},         {"+3", 3},               {"0x10", 0},
    };
    for (const IntCase& c : ints) EXPECT_EQ(StringConverter::parseInt(c.text), c.out) << '"' << c.text << '"';

    EXPECT_EQ(StringConverter::parseLong("-9223372036854775808"), LONG_MIN);
    EXPECT_EQ(StringConverter::parseLong("x"), 0);
    EXPECT_EQ(StringConverter::parseUnsignedInt("4294967295"), 4294967295u);
    EXPECT_EQ(StringConverter::parseUnsignedInt("4294967296"), 4294967295u);  // the stream's limit
    EXPECT_EQ(StringConverter::parseUnsignedInt("junk"), 0u);
    EXPECT_EQ(StringConverter::parseUnsignedLong("18446744073709551615"), 18446744073709551615ul);
    EXPECT_EQ(StringConverter::parseUnsignedLong(""), 0ul);
}

TEST(ParseNumbers, BoolAndIsNumber) {
    for (const char* t : {"True", "YES", "1", "10", "yesterday", "true!"})
        EXPECT_TRUE(StringConverter::parseBool(t)) << t;
    for (const char* t : {"on", " true", "", "0", "false", "tru"}) EXPECT_FALSE(StringConverter::parseBool(t)) << t;

    for (const char* t : {"1.5", " 1.5", "-2", "1e5", "+.5"}) EXPECT_TRUE(StringConverter::isNumber(t)) << t;
    for (const char* t : {"1.5 ", "1.5x", "", " ", "inf", "nan", "1e", "--1", "1e99"})
        EXPECT_FALSE(StringConverter::isNumber(t)) << t;
}

TEST(ParseValues, ExactTokenCountsElseFallbacks) {
    struct Case {
        std::string text;
        Vector3 out;
    } vec3[] = {
        {"1 2 3", Vector3(1, 2, 3)},
        {"  1 \t\t2\n\n 3  ", Vector3(1, 2, 3)},
        {"1 2", Vector3::ZERO},
        {"1 2 3 4", Vector3::ZERO},
        {"1,2,3", Vector3::ZERO},
        {"1 x 3", Vector3(1, 0, 3)},
        {"", Vector3::ZERO},
        {" \t\n ", Vector3::ZERO},
        {"1e39 -1 2", Vector3(0, -1, 2)},
    };
    for (const Case& c : vec3) EXPECT_EQ(StringConverter::parseVector3(c.text), c.out) << '"' << c.text << '"';

    EXPECT_EQ(StringConverter::parseColourValue("1 0 0"), ColourValue(1, 0, 0, 1));
    EXPECT_EQ(StringConverter::parseColourValue("1 0 0 0.5"), ColourValue(1, 0, 0, 0.5f));
    EXPECT_EQ(StringConverter::parseColourValue(""), ColourValue::Black);
    EXPECT_EQ(StringConverter::parseColourValue("1 0"), ColourValue::Black);
    EXPECT_EQ(StringConverter::parseColourValue("1 1 1 1 1"), ColourValue::Black);

    Vector2 v2 = StringConverter::parseVector2("3 -4");
    EXPECT_EQ(v2.x, 3.0f);
    EXPECT_EQ(v2.y, -4.0f);
    EXPECT_EQ(StringConverter::parseVector2("3").x, 0.0f);
    Vector4 v4 = StringConverter::parseVector4("1 2 3 4");
    EXPECT_EQ(v4.w, 4.0f);
    EXPECT_EQ(StringConverter::parseVector4("1 2 3").w, 0.0f);
    EXPECT_EQ(StringConverter::parseQuaternion("0.5 1 2 3"), Quaternion(0.5f, 1, 2, 3));
    EXPECT_EQ(StringConverter::parseQuaternion("0.5 1 2"), Quaternion::IDENTITY);
    EXPECT_EQ(StringConverter::parseMatrix3("1 2 3 4 5 6 7 8 9"), Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9));
    EXPECT_EQ(StringConverter::parseMatrix3("1 2 3 4 5 6 7 8"), Matrix3::IDENTITY);
    EXPECT_EQ(StringConverter::parseStringVector(" a\tb\nc "), (StringVector{"a", "b", "c"}));
    EXPECT_EQ(StringConverter::parseStringVector(""), (StringVector{""}));

    // Text forms read back as the same values.
    Vector3 v(0.1f, -2.5e-7f, 123456.0f);
    Vector3 back = StringConverter::parseVector3(StringConverter::toString(v));
    EXPECT_NEAR(back.x, v.x, 1e-7f);
    EXPECT_NEAR(back.y, v.y, 1e-12f);
    EXPECT_EQ(back.z, v.z);
}

// A locale that writes and reads a decimal comma and groups thousands.
class CommaPunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(ClassicLocale, TextFormsIgnoreTheGlobalLocale) {
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ(StringConverter::toString(1234.5f), "1234.5");
    EXPECT_EQ(StringConverter::toString(1234.5f, 6, 0, ' ', std::ios::showpos), "+1234.5");
    EXPECT_EQ(StringConverter::toString(1234567, 0, ' ', std::ios::showpos), "+1234567");
    EXPECT_EQ(StringConverter::parseReal("1234.5"), 1234.5f);
    EXPECT_EQ(StringConverter::parseReal("1.234,5"), 1.234f);
    EXPECT_EQ(StringConverter::parseInt("1.234"), 1);
    EXPECT_TRUE(StringConverter::isNumber("0.25"));
    EXPECT_FALSE(StringConverter::isNumber("0,25"));
    EXPECT_EQ(StringConverter::parseVector3("0.5 1.5 2.5"), Vector3(0.5f, 1.5f, 2.5f));
    std::locale::global(previous);
}

}  // namespace
