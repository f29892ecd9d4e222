// test-links: lib
// The seeded generator: sequences equal to the Java platform's generator for
// the same seeds, the bounded draw's edge rules and Random_Range.
#include "lib/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

_RUKINT64 seeded(uint64_t raw) {
    _RUKINT64 seed = int64_from_bits(raw);
    Random_SetSeed(&seed);
    return seed;
}

const int kBounds[] = {10, 16, 1, 100, 1 << 30, 0x40000001, 7, 1000000007, 2, 0x7FFFFFFF, 256, 3, 0x60000000, 5};
constexpr int kDraws = sizeof(kBounds) / sizeof(kBounds[0]);

// Expected values from the JDK 17 generator: for each seed s,
// new java.util.Random(s).nextInt(bound) for the bounds above in order. The
// bounds mix powers of two with values just above one (0x40000001,
// 0x60000000, 0x7FFFFFFF), where draws are often rejected and taken again.
// The last seed differs from 0 only above bit 47 and so repeats its row.
struct BoundedRow { uint64_t seed; int values[kDraws]; };
const BoundedRow kBoundedRows[] = {
    {0x000000000000002AULL, {0, 0, 0, 84, 331484985, 595021505, 3, 429255512, 0, 1939977182, 115, 0, 819572292, 1}},
    {0x0000000000000000ULL, {0, 13, 0, 47, 684421757, 663681053, 2, 251269761, 1, 1678332854, 85, 2, 827187473, 2}},
    {0xFFFFFFFFFFFFFFFFULL, {3, 7, 0, 39, 710907802, 894294477, 2, 774177758, 0, 1730951808, 79, 0, 149520196, 2}},
    {0x00000000075BCD15ULL, {5, 12, 0, 44, 419303145, 465137554, 0, 913732807, 1, 925572887, 92, 2, 1020854664, 2}},
    {0xFFFFFFFFFFFFFFF9ULL, {2, 14, 0, 7, 559945239, 314447087, 3, 677675436, 0, 425474944, 117, 2, 370061409, 2}},
    {0x0123456789ABCDEFULL, {2, 7, 0, 49, 496108077, 1046809738, 5, 701923980, 0, 819828565, 225, 2, 743828498, 4}},
    {0x8000000000000000ULL, {0, 13, 0, 47, 684421757, 663681053, 2, 251269761, 1, 1678332854, 85, 2, 827187473, 2}},
};

// Also from the JDK 17 generator: nextInt() twice, then nextLong().
struct WideRow { uint64_t seed; int first; int second; uint64_t wide; };
const WideRow kWideRows[] = {
    {0x000000000000002AULL, -1170105035, 234785527, 0xAEE7BBE10C45C028ULL},
    {0x0000000000000000ULL, -1155484576, -723955400, 0x3D93CB799B3970BEULL},
    {0xFFFFFFFFFFFFFFFFULL, 1155099827, 1887904451, 0x032420168C4BFF9EULL},
    {0x00000000075BCD15ULL, -1442945365, -1016548095, 0x74FACAC7413F22B0ULL},
    {0xFFFFFFFFFFFFFFF9ULL, 1155869324, -423064701, 0xAC559A2BF222EDF7ULL},
    {0x0123456789ABCDEFULL, -332795332, 2022105297, 0xD5193402B0EE90FBULL},
};

}  // namespace

TEST(Random, SetSeedScramblesIntoFortyEightBits) {
    _RUKINT64 seed = INT64InitV(42);
    Random_SetSeed(&seed);
    EXPECT_EQ(int64_bits(seed), 42ull ^ 0x5DEECE66Dull);
    seed = INT64InitV(-1);
    Random_SetSeed(&seed);
    EXPECT_EQ(int64_bits(seed), ~0x5DEECE66Dull & 0xFFFFFFFFFFFFull);

    _RUKINT64 fromWords;
    Random_SetSeedn(&fromWords, 0x89ABCDEFu, 0x01234567);
    EXPECT_EQ(int64_bits(fromWords), int64_bits(seeded(0x0123456789ABCDEFull)));
}

TEST(Random, NextIntMatchesTheJavaGenerator) {
    for (const BoundedRow& row : kBoundedRows) {
        _RUKINT64 seed = seeded(row.seed);
        for (int i = 0; i < kDraws; i++) {
            EXPECT_EQ(Random_nextInt(&seed, kBounds[i]), row.values[i])
                << std::hex << "seed 0x" << row.seed << std::dec << " draw " << i << " bound " << kBounds[i];
        }
    }
}

// The bounded draw with a precomputed reciprocal gives the same values and
// leaves the seed where Random_nextInt does: the Java rows, then long runs
// for each bound (many rejections near 2^31) and bounds of 0 and below.
TEST(Random, BoundedDrawsMatchNextInt) {
    for (const BoundedRow& row : kBoundedRows) {
        _RUKINT64 seed = seeded(row.seed);
        for (int i = 0; i < kDraws; i++) {
            const RandomBound bound = Random_Bound(kBounds[i]);
            EXPECT_EQ(Random_nextBounded(&seed, bound), row.values[i]) << "draw " << i << " bound " << kBounds[i];
        }
    }
    const int more[] = {0, -5, INT_MIN, 6, 15, 31, 33, 1000, 65537, 12345679, 0x40000000, 0x55555555, 0x7FFFFFFE};
    for (const int* b = kBounds; b != kBounds + kDraws; ++b)
        for (int n : {*b, more[(b - kBounds) % 13]}) {
            _RUKINT64 ours = seeded(0x5EEDull + static_cast<uint64_t>(n)), theirs = ours;
            const RandomBound bound = Random_Bound(n);
            for (int k = 0; k < 2000; ++k) {
                ASSERT_EQ(Random_nextBounded(&ours, bound), Random_nextInt(&theirs, n)) << "bound " << n << " draw " << k;
                ASSERT_EQ(int64_bits(ours), int64_bits(theirs)) << "bound " << n << " draw " << k;
            }
        }
}

TEST(Random, StepsFilledAheadMatchOneByOne) {
    // Counts below, at and past the lanes' width and their multiples, for
    // both draw widths; the state must end where the single steps leave it.
    for (int count : {31, 32})
        for (int n : {0, 1, 7, 8, 15, 16, 17, 23, 64, 1000, 4099}) {
            uint64_t ours = int64_bits(seeded(0xC0FFEEull + static_cast<uint64_t>(n)));
            uint64_t theirs = ours;
            std::vector<int32_t> out(static_cast<size_t>(n) + 1, 0x5A5A5A5A);
            Random_fillSteps(&ours, out.data(), n, count);
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(out[static_cast<size_t>(k)], random_step_state(&theirs, count))
                    << "bits " << count << " steps " << n << " draw " << k;
            EXPECT_EQ(ours, theirs) << "bits " << count << " steps " << n;
            EXPECT_EQ(out[static_cast<size_t>(n)], 0x5A5A5A5A) << "wrote past the end, steps " << n;
        }
}

TEST(Random, SkippingStepsLandsWhereSingleStepsDo) {
    const uint64_t start = int64_bits(seeded(0x5EEDull));
    uint64_t walked = start;
    uint64_t at = 0;
    for (uint64_t n : {0ull, 1ull, 2ull, 3ull, 8ull, 255ull, 4096ull, 65537ull}) {
        for (; at < n; ++at)
            random_step_state(&walked, 31);
        EXPECT_EQ(Random_skipSteps(start, n), walked) << n << " steps";
    }
    // A period of the 48-bit generator is 2^48 steps.
    EXPECT_EQ(Random_skipSteps(start, uint64_t(1) << 48), start);
}

TEST(Random, BoundedValueOfOneStepAgreesWithNextInt) {
    // The tail of each bound is where a step is drawn again: its first value
    // and the one below it, and the largest 31-bit value.
    for (int n : {1, 2, 3, 7, 10, 256, 1000, 0x40000000, 0x40000001, 0x60000000, 0x7FFFFFFE, 0x7FFFFFFF}) {
        const RandomBound bound = Random_Bound(n);
        const int64_t tail = (int64_t(1) << 31) / n * n;
        for (int64_t b : {int64_t(0), int64_t(1), tail - 1, tail, int64_t(INT32_MAX), int64_t(n) - 1, int64_t(n)}) {
            if (b < 0 || b > INT32_MAX)
                continue;
            const bool pow2 = (n & -n) == n;
            const int expected = pow2 ? static_cast<int>((int64_t(n) * b) >> 31) : b >= tail ? -1 : static_cast<int>(b % n);
            EXPECT_EQ(Random_boundedOf(static_cast<int32_t>(b), bound), expected) << "bound " << n << " bits " << b;
        }
    }
}

TEST(Random, WholeWordDrawsMatchTheJavaGenerator) {
    for (const WideRow& row : kWideRows) {
        _RUKINT64 seed = seeded(row.seed);
        EXPECT_EQ(Random_nextIntn(&seed), row.first) << std::hex << row.seed;
        EXPECT_EQ(Random_nextIntn(&seed), row.second) << std::hex << row.seed;
        EXPECT_EQ(int64_bits(Random_nextLong(&seed)), row.wide) << std::hex << row.seed;
    }
}

TEST(Random, NonPositiveBoundGivesZeroWithoutAdvancing) {
    for (int n : {0, -5, -1, INT_MIN}) {
        _RUKINT64 seed = seeded(42);
        const uint64_t before = int64_bits(seed);
        EXPECT_EQ(Random_nextInt(&seed, n), 0) << n;
        EXPECT_EQ(int64_bits(seed), before) << n;
    }
}

TEST(Random, DrawsStayInsideTheirBound) {
    _RUKINT64 seed = seeded(7);
    for (int n : {1, 2, 3, 5, 64, 1000, 0x40000001, INT_MAX}) {
        for (int i = 0; i < 2000; i++) {
            int v = Random_nextInt(&seed, n);
            ASSERT_GE(v, 0) << n;
            ASSERT_LT(v, n) << n;
        }
    }
}

TEST(Random, RangeIsInclusiveInEitherOrder) {
    // A single-value range still advances the seed.
    _RUKINT64 seed = seeded(42);
    const uint64_t before = int64_bits(seed);
    EXPECT_EQ(Random_Range(&seed, 5, 5), 5);
    EXPECT_NE(int64_bits(seed), before);

    // The draw is min + nextInt(max - min + 1), whichever bound comes first.
    const int ranges[][2] = {{-3, 9}, {9, -3}, {0, 1}, {100, 0}, {-1000000, 1000000}};
    for (const auto& r : ranges) {
        _RUKINT64 a = seeded(99), b = seeded(99);
        int low = r[0] < r[1] ? r[0] : r[1], high = r[0] < r[1] ? r[1] : r[0];
        for (int i = 0; i < 50; i++) {
            int v = Random_Range(&a, r[0], r[1]);
            EXPECT_EQ(v, low + Random_nextInt(&b, high - low + 1)) << r[0] << ".." << r[1];
            EXPECT_GE(v, low);
            EXPECT_LE(v, high);
        }
    }
}

TEST(Random, RangeWiderThanTheIntRangeStillDrawsInside) {
    // max - min + 1 does not fit an int here; the draw must neither collapse
    // to the lower bound nor leave the range.
    const int ranges[][2] = {{INT_MIN, INT_MAX}, {0, INT_MAX}, {INT_MIN, 0}, {-2, INT_MAX}};
    for (const auto& r : ranges) {
        _RUKINT64 seed = seeded(5);
        bool aboveLow = false;
        for (int i = 0; i < 200; i++) {
            const uint64_t before = int64_bits(seed);
            int v = Random_Range(&seed, r[1], r[0]);
            EXPECT_NE(int64_bits(seed), before);
            EXPECT_GE(v, r[0]);
            EXPECT_LE(v, r[1]);
            aboveLow = aboveLow || v > r[0] + 1000;
        }
        EXPECT_TRUE(aboveLow) << r[0] << ".." << r[1];
    }
}
