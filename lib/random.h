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
// A uniform int between a and b inclusive, in either order.
int Random_Range(_RUKINT64* seed, int a, int b);
// One 32-bit step: a uniform int over the whole int range.
int Random_nextIntn(_RUKINT64* seed);
// A 64-bit draw made of two 32-bit steps, high half first.
_RUKINT64 Random_nextLong(_RUKINT64* seed);
