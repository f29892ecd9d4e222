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
    uint64_t reciprocal;  // 2^64 / n rounded up; unused for powers of two
};
RandomBound Random_Bound(int n);
inline int Random_nextBounded(_RUKINT64* seed, const RandomBound& bound);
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

// Random_nextBounded on the state as a plain number (int64_bits of the seed).
inline int Random_nextBoundedState(uint64_t* state, const RandomBound& bound) {
    const int n = bound.n;
    if (n <= 0)
        return 0;
    if (bound.reciprocal == 0)
        return static_cast<int>((static_cast<int64_t>(n) * random_step_state(state, 31)) >> 31);
    // The remainder of a 32-bit value by n from the fraction bits of
    // value / n (exact for every value below 2^32 and every n), and the
    // rejection of Random_nextInt.
    for (;;) {
        const int32_t bits = random_step_state(state, 31);
        const uint64_t fraction = bound.reciprocal * static_cast<uint32_t>(bits);
        const int32_t value =
            static_cast<int32_t>((static_cast<unsigned __int128>(fraction) * static_cast<uint32_t>(n)) >> 64);
        const uint32_t sum = static_cast<uint32_t>(bits) - static_cast<uint32_t>(value) + static_cast<uint32_t>(n - 1);
        if (static_cast<int32_t>(sum) >= 0)
            return value;
    }
}

inline int Random_nextBounded(_RUKINT64* seed, const RandomBound& bound) {
    uint64_t state = int64_bits(*seed);
    const int value = Random_nextBoundedState(&state, bound);
    *seed = int64_from_bits(state);
    return value;
}
