// The 48-bit linear congruential generator: multiplier 0x5DEECE66D, increment
// 0xB, the top bits of the state as each draw, and the bounded draw with its
// power-of-two shortcut and its rejection of the uneven tail.
#include "lib/random.h"

namespace {

constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
constexpr uint64_t kMask = (uint64_t(1) << 48) - 1;

int32_t next(_RUKINT64* seed, int count) { return random_step(seed, count); }

}  // namespace

void Random_SetSeed(_RUKINT64* seed) {
    *seed = int64_from_bits((int64_bits(*seed) ^ kMultiplier) & kMask);
}

void Random_SetSeedn(_RUKINT64* seed, uint32_t low, int32_t high) {
    seed->low = low;
    seed->high = high;
    Random_SetSeed(seed);
}

int Random_nextInt(_RUKINT64* seed, int n) {
    if (n <= 0) return 0;
    if ((n & -n) == n) {
        return static_cast<int>((static_cast<int64_t>(n) * next(seed, 31)) >> 31);
    }
    // Values from the last, incomplete run of n are drawn again, so every
    // result is equally likely. The test is "bits - value + (n - 1) passes
    // the int range", done in unsigned arithmetic, where wrapping is defined.
    for (;;) {
        int32_t bits = next(seed, 31);
        int32_t value = bits % n;
        uint32_t sum = static_cast<uint32_t>(bits) - static_cast<uint32_t>(value) + static_cast<uint32_t>(n - 1);
        if (static_cast<int32_t>(sum) >= 0) return value;
    }
}

RandomBound Random_Bound(int n) {
    RandomBound b{n, uint64_t(1) << 33, uint32_t(1) << 31};
    if (n > 0 && (n & -n) != n) {
        b.reciprocal = UINT64_MAX / static_cast<uint64_t>(n) + 1;
        // Random_nextInt steps again when bits - bits % n + n - 1 passes the
        // int range, that is from the last whole multiple of n up.
        b.limit = ((uint32_t(1) << 31) / static_cast<uint32_t>(n)) * static_cast<uint32_t>(n);
    }
    return b;
}

void Random_fillSteps(uint64_t* state, int32_t* out, int n, int count) {
    constexpr int kLanes = 8;
    // k steps at once: s -> a^k s + c (a^(k-1) + ... + a + 1), modulo 2^48.
    constexpr uint64_t kJump = [] {
        uint64_t a = 1;
        for (int i = 0; i < kLanes; ++i)
            a = a * kMultiplier & kMask;
        return a;
    }();
    constexpr uint64_t kJumpAdd = [] {
        uint64_t c = 0;
        for (int i = 0; i < kLanes; ++i)
            c = (c * kMultiplier + 0xB) & kMask;
        return c;
    }();
    const int shift = 48 - count;
    int i = 0;
    if (n >= 2 * kLanes) {
        uint64_t lane[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            out[l] = random_step_state(state, count);
            lane[l] = *state;
        }
        // The lanes run modulo 2^64, whose low 48 bits are the state's.
        const uint64_t keep = (uint64_t(1) << count) - 1;
        for (i = kLanes; i + kLanes <= n; i += kLanes)
#pragma GCC unroll 8
            for (int l = 0; l < kLanes; ++l) {
                lane[l] = lane[l] * kJump + kJumpAdd;
                // Kept in a general register: the vector unit has no 64-bit
                // multiply here, and its stand-in costs three times the
                // scalar one.
                asm("" : "+r"(lane[l]));
                out[i + l] = static_cast<int32_t>(static_cast<uint32_t>(lane[l] >> shift & keep));
            }
        *state = lane[kLanes - 1] & kMask;
    }
    for (; i < n; ++i)
        out[i] = random_step_state(state, count);
}

uint64_t Random_skipSteps(uint64_t state, uint64_t n) {
    // One step is s -> a s + c; 2^k steps are the same map with a and c
    // composed with themselves k times.
    uint64_t a = kMultiplier, c = 0xB;
    for (; n; n >>= 1) {
        if (n & 1)
            state = (state * a + c) & kMask;
        c = (c * a + c) & kMask;
        a = a * a & kMask;
    }
    return state & kMask;
}

int Random_Range(_RUKINT64* seed, int a, int b) {
    int low = a < b ? a : b;
    int high = a < b ? b : a;
    int64_t span = static_cast<int64_t>(high) - low + 1;
    if (span <= INT32_MAX) return low + Random_nextInt(seed, static_cast<int>(span));
    // A span wider than the int range cannot go through Random_nextInt: draw
    // whole 32-bit values and keep the first that falls inside it.
    for (;;) {
        uint32_t offset = static_cast<uint32_t>(next(seed, 32));
        if (offset < static_cast<uint64_t>(span)) return static_cast<int>(static_cast<int64_t>(low) + offset);
    }
}

int Random_nextIntn(_RUKINT64* seed) { return next(seed, 32); }

_RUKINT64 Random_nextLong(_RUKINT64* seed) {
    // The high half is added, not ORed, so a negative low half borrows from
    // it, as the Java platform's 64-bit draw does.
    int64_t high = next(seed, 32);
    int64_t low = next(seed, 32);
    return int64_from_bits((static_cast<uint64_t>(high) << 32) + static_cast<uint64_t>(low));
}
