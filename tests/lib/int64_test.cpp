// test-links: lib
// The word-pair 64-bit arithmetic against the compiler's own 64- and 128-bit
// integers on random inputs, plus the boundary cases the engine relies on.
#include "lib/int64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// S and U build the word pair from a signed or an unsigned number, and sv and uv read it back. The
// bits are the same either way, so a pair built by S(-1) reads as 0xFFFFFFFFFFFFFFFF through uv.
_RUKINT64 S(int64_t v) { return int64_from_value(v); }
_RUKINT64 U(uint64_t v) { return int64_from_bits(v); }
int64_t sv(_RUKINT64 v) { return int64_value(v); }
uint64_t uv(_RUKINT64 v) { return int64_bits(v); }

// Random 64-bit values that reach the interesting places: full-width noise,
// small numbers of either sign, values that fit one word, and values around
// the signed and unsigned limits.
std::vector<uint64_t> random_values(uint64_t seed, int n) {
    // The seed fixes the whole sequence, so a failing input comes up again in the next run.
    std::mt19937_64 gen(seed);
    std::vector<uint64_t> out;
    const uint64_t edges[] = {0, 1, 2, 0xFFFFFFFFull, 0x100000000ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                              0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF00000000ull, 0x80000000ull};
    // The ten edge values always come first, so a result has at least ten elements even for a
    // smaller n.
    for (uint64_t e : edges) out.push_back(e);
    while (static_cast<int>(out.size()) < n) {
        uint64_t r = gen();
        switch (gen() % 5) {
            case 0: out.push_back(r); break;
            // The subtraction is done signed to give -1000 to 1000; the cast back then keeps the
            // two's complement bits of the negative ones.
            case 1: out.push_back(static_cast<uint64_t>(static_cast<int64_t>(r % 2001) - 1000)); break;
            case 2: out.push_back(r & 0xFFFFFFFFull); break;
            // Covers 2^63 - 32 up to 2^63 + 31, which straddles the largest and the smallest
            // signed value.
            case 3: out.push_back(0x8000000000000000ull + (r % 64) - 32); break;
            default: out.push_back(r >> (gen() % 64)); break;
        }
    }
    return out;
}

// The reference floor square root, by bisection in 128 bits.
int64_t reference_isqrt(int64_t n) {
    // Expects n >= 0. The root stays between lo and hi throughout: lo only moves to a value whose
    // square is at most n, and hi only to just below one whose square is too large.
    int64_t lo = 0, hi = 3037000500;  // 3037000500^2 > 2^63
    while (lo < hi) {
        // Rounds up so that the range always shrinks. With lo = 3 and hi = 4, rounding down would
        // give mid = 3 and lo = mid would loop for ever.
        int64_t mid = lo + (hi - lo + 1) / 2;
        // The product needs 128 bits, because 3037000500 squared is already above the largest
        // int64_t.
        if (static_cast<i128>(mid) * mid <= n) lo = mid; else hi = mid - 1;
    }
    return lo;
}

}  // namespace

TEST(Int64, ConstructionAndWords) {
    // The high word is the first argument and the low word the second, the reverse of their order
    // in the value.
    EXPECT_EQ(sv(INT64Init(0, 5)), 5);
    EXPECT_EQ(sv(INT64Init(-1, 0xFFFFFFFFu)), -1);
    EXPECT_TRUE(INT64Equal(INT64InitV(-1), INT64Init(-1, 0xFFFFFFFFu)));
    // A negative 32-bit number must fill the high word with its sign; a zero there would turn it
    // into a large positive number.
    EXPECT_EQ(sv(INT64InitV(INT32_MIN)), INT32_MIN);
    EXPECT_EQ(uv(UINT64Init(0x80000000u, 1)), 0x8000000000000001ull);
    // Word order of the value itself: low word first.
    _RUKINT64 v = INT64Init(0x12345678, 0x9ABCDEF0u);
    EXPECT_EQ(v.low, 0x9ABCDEF0u);
    EXPECT_EQ(v.high, 0x12345678);
    EXPECT_EQ(uv(v), 0x123456789ABCDEF0ull);
}

TEST(Int64, CarriesBorrowsAndBoundaryResults) {
    struct Case { const char* what; int64_t got; int64_t want; };
    // Starts at a value that no division here yields, so the remainder of 0 expected below proves
    // that the call wrote it.
    _RUKINT64 rem = S(99);
    // The elements of a braced list are evaluated from first to last, so the row that reads rem
    // must stay after the one that divides into it. Quotients round towards zero, so -7 / 2 is -3.
    // Only the low six bits of a shift count matter: 64 acts as 0, 65 as 1 and -1 as 63.
    const Case cases[] = {
        {"carry into high word", sv(INT64Plus(INT64Init(0, 0xFFFFFFFFu), S(1))), 0x100000000ll},
        {"borrow from high word", sv(INT64Sub(INT64Init(1, 0), S(1))), 0xFFFFFFFFll},
        {"max + 1 wraps", sv(INT64Plus(S(INT64_MAX), S(1))), INT64_MIN},
        {"min - 1 wraps", sv(INT64Sub(S(INT64_MIN), S(1))), INT64_MAX},
        {"-7 / 2", sv(INT64Div(S(-7), S(2), nullptr)), -3},
        {"7 / -2", sv(INT64Div(S(7), S(-2), nullptr)), -3},
        {"-7 / -2", sv(INT64Div(S(-7), S(-2), nullptr)), 3},
        {"min * -1 wraps", sv(INT64Mul(S(INT64_MIN), S(-1))), INT64_MIN},
        {"min / -1 wraps", sv(INT64Div(S(INT64_MIN), S(-1), &rem)), INT64_MIN},
        {"... remainder 0", sv(rem), 0},
        {"-8 >> 1", sv(INT64RightMove(S(-8), 1)), -4},
        {"-8 >> 63", sv(INT64RightMove(S(-8), 63)), -1},
        {"-8 >> 64 unchanged", sv(INT64RightMove(S(-8), 64)), -8},
        {"-8 >>> 1", static_cast<int64_t>(uv(UINT64RightMove(S(-8), 1))), 0x7FFFFFFFFFFFFFFCll},
        {"-8 >>> 64 unchanged", sv(UINT64RightMove(S(-8), 64)), -8},
        {"1 << 64 unchanged", sv(INT64LeftMove(S(1), 64)), 1},
        {"1 << 63", sv(INT64LeftMove(S(1), 63)), INT64_MIN},
        {"1 << 65 is 1 << 1", sv(INT64LeftMove(S(1), 65)), 2},
        {"1 << -1 is 1 << 63", sv(UINT64LeftMove(S(1), -1)), INT64_MIN},
        {"not", sv(INT64NOT(S(0))), -1},
        {"reverse", sv(UINT64Reverse(S(-1))), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Int64, DivisionByZeroReturnsAndKeepsTheDividend) {
    // Outside the callers' contract, but it must return (not trap or spin).
    for (int64_t a : {int64_t(0), int64_t(7), int64_t(-7), INT64_MIN, INT64_MAX}) {
        // Filled with an unrelated number each time, so that a call leaving rem untouched would be
        // noticed.
        _RUKINT64 rem = S(12345);
        EXPECT_EQ(sv(INT64Div(S(a), S(0), &rem)), 0) << a;
        EXPECT_EQ(sv(rem), a);
        rem = S(12345);
        EXPECT_EQ(uv(UINT64Div(S(a), S(0), &rem)), 0u) << a;
        EXPECT_EQ(sv(rem), a);
        // The remainder pointer may be null, on this path too.
        EXPECT_EQ(sv(INT64Div(S(a), S(0), nullptr)), 0);
    }
}

TEST(Int64, UnsignedDivisionOfTheTopHalf) {
    // Dividends of 2^63 and more with large divisors, where a divisor that
    // is doubled until it passes the dividend would itself overflow.
    const uint64_t cases[][2] = {{0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull},
                                 {0x8000000000000000ull, 0xC000000000000000ull},
                                 {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
                                 {0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull},
                                 {0xFFFFFFFFFFFFFFFFull, 3}};
    // The second and fourth rows have a divisor just above or well above the dividend, so the
    // quotient is 0 and the dividend comes back as the remainder. In the first row the quotient is
    // 1 and the remainder 0x7FFFFFFFFFFFFFFE.
    for (const auto& c : cases) {
        _RUKINT64 rem;
        EXPECT_EQ(uv(UINT64Div(U(c[0]), U(c[1]), &rem)), c[0] / c[1]) << std::hex << c[0] << " / " << c[1];
        EXPECT_EQ(uv(rem), c[0] % c[1]);
    }
}

TEST(Int64, AgreesWithNativeIntegersOnRandomInputs) {
    const std::vector<uint64_t> as = random_values(1, 400);
    const std::vector<uint64_t> bs = random_values(2, 400);
    for (size_t i = 0; i < as.size(); i++) {
        // Each a meets only every seventh b, 57 or 58 of them, which keeps the run short. The
        // start moves with i, so any seven neighbouring values of a together cover all of bs.
        for (size_t j = i % 7; j < bs.size(); j += 7) {
            const uint64_t ua = as[i], ub = bs[j];
            const int64_t sa = static_cast<int64_t>(ua), sb = static_cast<int64_t>(ub);
            const _RUKINT64 a = U(ua), b = U(ub);
            SCOPED_TRACE(testing::Message() << std::hex << "a=" << ua << " b=" << ub);

            // Signed ring operations, with the exact result cut to 64 bits.
            EXPECT_EQ(uv(INT64Plus(a, b)), static_cast<uint64_t>(static_cast<i128>(sa) + sb));
            // The reference is computed in 128 bits because overflow of a native int64_t is
            // undefined, while the word pair has to wrap.
            EXPECT_EQ(uv(INT64Sub(a, b)), static_cast<uint64_t>(static_cast<i128>(sa) - sb));
            EXPECT_EQ(uv(INT64Mul(a, b)), static_cast<uint64_t>(static_cast<i128>(sa) * sb));
            EXPECT_EQ(uv(UINT64Plus(a, b)), static_cast<uint64_t>(static_cast<u128>(ua) + ub));
            EXPECT_EQ(uv(UINT64Sub(a, b)), static_cast<uint64_t>(static_cast<u128>(ua) - ub));
            EXPECT_EQ(uv(UINT64Mul(a, b)), static_cast<uint64_t>(static_cast<u128>(ua) * ub));

            // Division: in 128 bits the smallest value over -1 is defined.
            if (sb != 0) {
                _RUKINT64 rem;
                // The smallest value over -1 gives 2^63 here; cut to 64 bits that is the smallest
                // value again, which is the wrapped answer expected from INT64Div.
                i128 q = static_cast<i128>(sa) / sb;
                EXPECT_EQ(uv(INT64Div(a, b, &rem)), static_cast<uint64_t>(q));
                EXPECT_EQ(sv(rem), static_cast<int64_t>(static_cast<i128>(sa) % sb));
                EXPECT_EQ(uv(UINT64Div(a, b, &rem)), ua / ub);
                EXPECT_EQ(uv(rem), ua % ub);
            }

            // Comparisons.
            EXPECT_EQ(INT64Equal(a, b), sa == sb);
            EXPECT_EQ(INT64Gt(a, b), sa > sb);
            EXPECT_EQ(INT64Gte(a, b), sa >= sb);
            EXPECT_EQ(INT64Lt(a, b), sa < sb);
            EXPECT_EQ(INT64Lte(a, b), sa <= sb);
            EXPECT_EQ(UINT64Equal(a, b), ua == ub);
            EXPECT_EQ(UINT64Gt(a, b), ua > ub);
            EXPECT_EQ(UINT64Gte(a, b), ua >= ub);
            EXPECT_EQ(UINT64Lt(a, b), ua < ub);
            EXPECT_EQ(UINT64Lte(a, b), ua <= ub);

            // Logic.
            EXPECT_EQ(uv(INT64AND(a, b)), ua & ub);
            EXPECT_EQ(uv(INT64OR(a, b)), ua | ub);
            EXPECT_EQ(uv(INT64XOR(a, b)), ua ^ ub);
            EXPECT_EQ(uv(INT64NOT(a)), ~ua);
            EXPECT_EQ(uv(UINT64Reverse(a)), ~ua);

            // Shifts, with counts anywhere in the int range.
            const int count = static_cast<int>(ub);
            // Native shifts by 64 or more, or by a negative count, are undefined, so the reference
            // masks the count first.
            const int n = count & 63;
            EXPECT_EQ(uv(INT64LeftMove(a, count)), ua << n);
            EXPECT_EQ(uv(UINT64LeftMove(a, count)), ua << n);
            EXPECT_EQ(uv(UINT64RightMove(a, count)), ua >> n);
            // The widened value keeps its sign, so the shift brings in copies of the sign bit,
            // unlike the unsigned shift above.
            EXPECT_EQ(sv(INT64RightMove(a, count)), static_cast<int64_t>(static_cast<i128>(sa) >> n));
        }
    }
}

// Most answers are the root rounded down, but one below a square gives the next root. For 15 the
// steps (n / x + x) / 2 run 1, 8, 4, 3 and then back up to 4, which is the answer. Negative inputs
// come back unchanged.
TEST(Int64, SquareRootTable) {
    const int64_t cases[][2] = {
        {9, 3}, {16, 4}, {15, 4}, {8, 3}, {3, 2}, {2, 1}, {1, 1}, {0, 0}, {-5, -5}, {INT64_MIN, INT64_MIN},
        {24, 5}, {25, 5}, {26, 5}, {1000000, 1000}, {999999, 1000}, {999998, 999},
        // The largest value: the first step's n / x + x is n + 1.
        {INT64_MAX, 3037000499}, {INT64_MAX - 1, 3037000499},
        {3037000499LL * 3037000499LL, 3037000499}, {3037000499LL * 3037000499LL - 1, 3037000499},
    };
    for (const auto& c : cases) EXPECT_EQ(sv(INT64Sqrt(S(c[0]))), c[1]) << c[0];
}

TEST(Int64, SquareRootAgreesWithFloorRootOnRandomInputs) {
    // The floor of the root, except that one below a square k^2 (k >= 2)
    // answers k: the iteration stops on the step back up from k - 1.
    std::vector<int64_t> inputs;
    // Clearing the top bit makes every input non-negative, which the reference root requires.
    for (uint64_t v : random_values(3, 3000)) inputs.push_back(static_cast<int64_t>(v & 0x7FFFFFFFFFFFFFFFull));
    std::mt19937_64 gen(4);
    for (int i = 0; i < 500; i++) {
        // k goes up to 3037000499, the largest number whose square fits an int64_t; adding 1 to
        // that square still fits.
        int64_t k = static_cast<int64_t>(gen() % 3037000499ull) + 1;
        inputs.push_back(k * k);
        inputs.push_back(k * k - 1);
        inputs.push_back(k * k + 1);
    }
    for (int64_t n : inputs) {
        // Zero turns up for k = 1, as k * k - 1. The fixed table covers it along with the negative
        // inputs.
        if (n <= 0) continue;
        int64_t r = reference_isqrt(n);
        // For n = 3 the floor root r is 1, and 2 * 2 equals 3 + 1, so 2 is wanted; for n = 5 the
        // floor root 2 stands. Both sides are widened because (r + 1) squared and n + 1 can each
        // pass the int64_t range.
        int64_t want = (r >= 1 && static_cast<i128>(r + 1) * (r + 1) == static_cast<i128>(n) + 1) ? r + 1 : r;
        ASSERT_EQ(sv(INT64Sqrt(S(n))), want) << n;
    }
}
