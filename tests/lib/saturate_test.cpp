// test-links: lib
#include "lib/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks a conversion from double and float to int32_t that drops the fraction inside the range,
// answers the nearest end of the range outside it, and gives 0 for NaN. So -1.9 gives -1, and
// 2147483646.9 still gives 2147483646 because nothing is rounded up.
TEST(Saturate, TruncatesInsideTheRangeAndHoldsTheEnds) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int32_t out;
    } cases[] = {
        {0.0, 0},          {1.9, 1},          {-1.9, -1},          {2147483646.9, 2147483646},
        {2147483647.0, INT32_MAX},            {2147483648.0, INT32_MAX}, {1e300, INT32_MAX}, {inf, INT32_MAX},
        {-2147483648.0, INT32_MIN},           {-2147483649.0, INT32_MIN}, {-inf, INT32_MIN}, {std::nan(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saturate_to_int(c.in), c.out) << c.in;
}

TEST(Saturate, FloatsAtTwoToTheThirtyOneSaturate) {
    // 2147483520 is the largest float below 2^31; the next one is 2^31.
    EXPECT_EQ(saturate_to_int(2147483520.0f), 2147483520);
    EXPECT_EQ(saturate_to_int(2147483648.0f), INT32_MAX);
    // Unlike 2^31, -2^31 fits an int32_t exactly, so here the plain result and the clamped one are
    // the same.
    EXPECT_EQ(saturate_to_int(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(saturate_to_int(std::nanf("")), 0);
    EXPECT_EQ(saturate_to_int(-0.5f), 0);
}

}  // namespace
