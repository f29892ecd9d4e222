// The call records the game-call fuzz target reads, shared with its seed
// writer: a 16-bit number (taken into the game's range) and six argument
// words, each a number shifted left by the first byte's low bits or one of
// the objects earlier calls made.
#pragma once

#include <cstdint>

constexpr int kGameCallFirst = 0x2000;
constexpr int kGameCallCount = 0x7000 - 0x2000;
constexpr int kGameCallRecordBytes = 2 + 6 * 3;
constexpr int kGameCallPool = 16;
// A loop step follows every this many calls.
constexpr int kGameCallsPerStep = 8;
