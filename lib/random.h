// The seeded random generator: a 48-bit linear congruential generator whose
// state lives in a _RUKINT64 owned by its user, so every user replays its own
// sequence from its own seed. Used by the 2D effects and motion paths, map
// blur buffers, landform tile choice and the game layer.
#pragma once

#include <cstdint>

#include "lib/int64.h"

// Scrambles the seed the caller has stored: (seed XOR 0x5DEECE66D) AND
// (2^48 - 1). A given seed then yields the same sequence as the Java
// platform's generator seeded with it.
void Random_SetSeed(_RUKINT64* seed);
// Stores the seed made of two words (low word first) and scrambles it.
void Random_SetSeedn(_RUKINT64* seed, uint32_t low, int32_t high);

// A uniform int in [0, n); 0 when n is not positive (the seed is then left
// as it was).
int Random_nextInt(_RUKINT64* seed, int n);
// Random_nextInt for many draws with one bound: the remainder by n comes
// from a multiplication by its reciprocal, worked out once. The draws and
// the seed's steps are those of Random_nextInt(seed, n).
struct RandomBound {
    int32_t n;
    // 2^64 / n rounded up; 2^33 for powers of two, whose draw is the top
    // bits of the step: the high word of (2^33 b) n is b n / 2^31.
    uint64_t reciprocal;
    uint32_t limit;  // steps of 31 bits from here up fall in the uneven tail
};
RandomBound Random_Bound(int n);
inline int Random_nextBounded(_RUKINT64* seed, const RandomBound& bound);
// The draws of `count` bits (31 or 32) of the next n steps, in the order the
// steps give them, with the state (int64_bits of the seed) left after the
// last. Eight lanes each jump eight steps at a time, so no draw waits on the
// one before it.
void Random_fillSteps(uint64_t* state, int32_t* out, int n, int count);
// The state n steps on (int64_bits of the seed), in as many squarings as n
// has bits.
uint64_t Random_skipSteps(uint64_t state, uint64_t n);
// A uniform int between a and b inclusive, in either order.
int Random_Range(_RUKINT64* seed, int a, int b);
// One 32-bit step: a uniform int over the whole int range.
int Random_nextIntn(_RUKINT64* seed);
// A 64-bit draw made of two 32-bit steps, high half first.
_RUKINT64 Random_nextLong(_RUKINT64* seed);

// ---- inline: draw loops (the landform tile choice) keep the state in a
// register across their draws.

// One step of the generator on its 48-bit state as a plain number (a draw
// loop keeps it in a register); the top `count` bits of the new state.
inline int32_t random_step_state(uint64_t* state, int count) {
    *state = (*state * 0x5DEECE66DULL + 0xBULL) & ((uint64_t(1) << 48) - 1);
    return static_cast<int32_t>(static_cast<uint32_t>(*state >> (48 - count)));
}

inline int32_t random_step(_RUKINT64* seed, int count) {
    uint64_t state = int64_bits(*seed);
    const int32_t bits = random_step_state(&state, count);
    *seed = int64_from_bits(state);
    return bits;
}

// The bounded draw made from one step's 31 bits (a positive bound), in two
// halves for loops that test the tail apart: whether the bits fall in the
// uneven tail, where another step is drawn in their place, and the value
// they give when they do not.
inline bool Random_inTail(int32_t bits, const RandomBound& bound) {
    return static_cast<uint32_t>(bits) >= bound.limit;
}
inline int Random_boundedValue(int32_t bits, const RandomBound& bound) {
    // The remainder by n from the fraction bits of b / n (exact for every b
    // below 2^32 and every n); one formula for both kinds of bound, so a
    // loop over mixed bounds has no branch to mispredict.
    const uint64_t fraction = bound.reciprocal * static_cast<uint32_t>(bits);
    return static_cast<int>(
        (static_cast<unsigned __int128>(fraction) * static_cast<uint32_t>(bound.n)) >> 64);
}
// Both halves: the value, or -1 in the tail.
inline int Random_boundedOf(int32_t bits, const RandomBound& bound) {
    return Random_inTail(bits, bound) ? -1 : Random_boundedValue(bits, bound);
}

// Random_nextBounded on the state as a plain number (int64_bits of the seed).
inline int Random_nextBoundedState(uint64_t* state, const RandomBound& bound) {
    if (bound.n <= 0)
        return 0;
    for (;;) {
        const int value = Random_boundedOf(random_step_state(state, 31), bound);
        if (value >= 0)
            return value;
    }
}

inline int Random_nextBounded(_RUKINT64* seed, const RandomBound& bound) {
    uint64_t state = int64_bits(*seed);
    const int value = Random_nextBoundedState(&state, bound);
    *seed = int64_from_bits(state);
    return value;
}
