// test-links: image
// Integer trigonometry, square root, distances, box gaps and rectangles.
#include "image/MathUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MathUtilsTest, SineTableIsRoundedSine) {
    // Both ends are included, so the table needs an entry for 90 itself. Values are scaled by
    // 10000.
    for (int d = 0; d <= 90; ++d)
        EXPECT_EQ(MathUtils::SIN_TABLE[d], static_cast<int>(std::lround(std::sin(d * M_PI / 180) * 10000))) << d;
}

TEST(MathUtilsTest, SineAndCosineInEveryQuadrant) {
    // The last angle is INT_MIN, written as a subtraction because 2147483648 does not fit an int.
    // It leaves -128 modulo 360, whose sine is -0.7880; negating it first would overflow.
    struct Case {
        int degrees;
        int sin;
    } cases[] = {{30, 5000},  {150, 5000},   {210, -5000}, {330, -5000}, {-30, -5000}, {390, 5000}, {0, 0},
                 {90, 10000}, {180, 0},      {270, -10000}, {-360, 0},   {720, 0},     {-1, -175},  {359, -175},
                 {-2147483647 - 1, -7880}};
    for (const Case& c : cases)
        EXPECT_EQ(MathUtils::sin(c.degrees), c.sin) << c.degrees;
    EXPECT_EQ(MathUtils::cos(0), 10000);
    EXPECT_EQ(MathUtils::cos(90), 0);
    EXPECT_EQ(MathUtils::cos(180), -10000);
    EXPECT_EQ(MathUtils::cos(60), 5000);
}

_RUKINT64 v64(uint64_t v) {
    return UINT64Init(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
}

TEST(MathUtilsTest, SquareRoot) {
    // Roots round down: 15 gives 3 and 17 gives 4. The two largest roots exceed a signed 32-bit
    // int, so the comparison stays unsigned.
    struct Case {
        uint64_t value;
        uint64_t root;
    } cases[] = {{0, 0}, {1, 1}, {15, 3}, {16, 4}, {17, 4}, {uint64_t{1} << 62, uint64_t{1} << 31},
                 {0x7FFFFFFFFFFFFFFFull, 3037000499ull}, {999999999999ull, 999999ull}};
    for (const Case& c : cases) {
        _RUKINT64 r = MathUtils::sqrt(v64(c.value));
        // Going through uint32_t first stops a high word with its top bit set from sign-extending
        // when widened.
        EXPECT_EQ((static_cast<uint64_t>(static_cast<uint32_t>(r.high)) << 32) | r.low, c.root) << c.value;
    }
    // A negative input yields zero in both words.
    _RUKINT64 negative = MathUtils::sqrt(INT64InitV(-5));
    EXPECT_EQ(negative.low, 0u);
    EXPECT_EQ(negative.high, 0);
}

TEST(MathUtilsTest, DistancesAndGaps) {
    EXPECT_EQ(MathUtils::distance(0, 0, 3, 4), 5);
    // The squares sum to 20000000000, beyond 32 bits; the root 141421.36 is truncated.
    EXPECT_EQ(MathUtils::distance(0, 0, 100000, 100000), 141421);
    EXPECT_EQ(MathUtils::distance(-7, 2, -7, 2), 0);
    // Side 0 measures upwards: 100 - (50 + 10) = 40. On side 1 the boxes just touch, 100 - (90 +
    // 10) = 0; sides 2 and 3 would come out negative and give 0, as do unknown sides.
    struct Gap {
        int side;
        int gap;
    } gaps[] = {{0, 40}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {-1, 0}};
    // Box 1 at (100, 100) 20 x 20; box 2 at (90, 50) 10 x 10, above it.
    for (const Gap& g : gaps)
        EXPECT_EQ(MathUtils::calculateDistance(100, 100, 20, 20, 90, 50, 10, 10, g.side), g.gap) << g.side;
    EXPECT_EQ(MathUtils::calculateDistance(100, 100, 20, 20, 50, 100, 10, 10, 1), 40);   // to the left
    EXPECT_EQ(MathUtils::calculateDistance(100, 100, 20, 20, 150, 100, 10, 10, 2), 30);  // to the right
    EXPECT_EQ(MathUtils::calculateDistance(100, 100, 20, 20, 100, 130, 10, 10, 3), 10);  // below
}

TEST(MathUtilsTest, RectanglesAndRounding) {
    // Points on the far edges count as inside.
    EXPECT_TRUE(MathUtils::rectIn(0, 0, 10, 10, 10, 10));
    EXPECT_TRUE(MathUtils::rectIn(0, 0, 10, 10, 0, 5));
    EXPECT_FALSE(MathUtils::rectIn(0, 0, 10, 10, 11, 5));
    // The array holds x, y, width and height, so this rectangle spans 5 to 7 both ways.
    _intarr* r = intarr_create(4);
    r->data[0] = 5;
    r->data[1] = 5;
    r->data[2] = 2;
    r->data[3] = 2;
    EXPECT_TRUE(MathUtils::rectIn(6, 7, r));
    EXPECT_FALSE(MathUtils::rectIn(4, 7, r));
    object_free(&r->head);
    EXPECT_FALSE(MathUtils::rectIn(0, 0, nullptr));
    // Quotients round to nearest, with halves going up: 3.5 gives 4, 1.25 gives 1. A zero divisor
    // gives 0.
    EXPECT_EQ(MathUtils::round(7, 2), 4);
    EXPECT_EQ(MathUtils::round(6, 4), 2);
    EXPECT_EQ(MathUtils::round(5, 4), 1);
    EXPECT_EQ(MathUtils::round(5, 0), 0);
}

}  // namespace
