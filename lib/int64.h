// 64-bit integer arithmetic over a pair of 32-bit words: the INT64 functions
// read the pair as a signed value, the UINT64 functions as an unsigned one.
// Used by way-point timing, the math helpers, the UI grid layout and the
// random generator (lib/random.h), whose seed is such a value.
#pragma once

#include <cstdint>

// Low word first, then the high word (signed for INT64, read as unsigned by
// the UINT64 functions). Passed and returned by value.
struct _RUKINT64 {
    uint32_t low;
    int32_t high;
};

// Signed arithmetic. Everything wraps at 64 bits, as two's complement does.
_RUKINT64 INT64Init(int32_t high, uint32_t low);  // high word first here
_RUKINT64 INT64InitV(int32_t value);              // sign-extended
_RUKINT64 INT64Plus(_RUKINT64 a, _RUKINT64 b);
_RUKINT64 INT64Sub(_RUKINT64 a, _RUKINT64 b);
_RUKINT64 INT64Mul(_RUKINT64 a, _RUKINT64 b);     // low 64 bits of the product
// a / b truncated toward zero; the remainder (when asked for) takes the sign
// of a, so a = quotient * b + remainder. The smallest value divided by -1
// wraps to itself. A zero divisor gives quotient 0 and remainder a.
_RUKINT64 INT64Div(_RUKINT64 a, _RUKINT64 b, _RUKINT64* remainder);
int INT64Equal(_RUKINT64 a, _RUKINT64 b);
int INT64Gt(_RUKINT64 a, _RUKINT64 b);
int INT64Gte(_RUKINT64 a, _RUKINT64 b);
int INT64Lt(_RUKINT64 a, _RUKINT64 b);
int INT64Lte(_RUKINT64 a, _RUKINT64 b);
_RUKINT64 INT64LeftMove(_RUKINT64 a, int count);   // count modulo 64
_RUKINT64 INT64RightMove(_RUKINT64 a, int count);  // arithmetic, count modulo 64
_RUKINT64 INT64AND(_RUKINT64 a, _RUKINT64 b);
_RUKINT64 INT64OR(_RUKINT64 a, _RUKINT64 b);
_RUKINT64 INT64XOR(_RUKINT64 a, _RUKINT64 b);
_RUKINT64 INT64NOT(_RUKINT64 a);
// Newton's iteration from x = a while it keeps falling: the floor of the
// square root, except that k*k - 1 (k >= 2) gives k. A value <= 0 comes back
// unchanged.
_RUKINT64 INT64Sqrt(_RUKINT64 a);

// Unsigned arithmetic.
_RUKINT64 UINT64Init(uint32_t high, uint32_t low);  // high word first here
_RUKINT64 UINT64Plus(_RUKINT64 a, _RUKINT64 b);
_RUKINT64 UINT64Sub(_RUKINT64 a, _RUKINT64 b);
_RUKINT64 UINT64Mul(_RUKINT64 a, _RUKINT64 b);
// Quotient and optional remainder; a zero divisor gives 0 and remainder a.
_RUKINT64 UINT64Div(_RUKINT64 a, _RUKINT64 b, _RUKINT64* remainder);
int UINT64Equal(_RUKINT64 a, _RUKINT64 b);
int UINT64Gt(_RUKINT64 a, _RUKINT64 b);
int UINT64Gte(_RUKINT64 a, _RUKINT64 b);
int UINT64Lt(_RUKINT64 a, _RUKINT64 b);
int UINT64Lte(_RUKINT64 a, _RUKINT64 b);
_RUKINT64 UINT64LeftMove(_RUKINT64 a, int count);   // count modulo 64
_RUKINT64 UINT64RightMove(_RUKINT64 a, int count);  // logical, count modulo 64
_RUKINT64 UINT64Reverse(_RUKINT64 a);               // bitwise complement

// Conversions to and from the native types, for the engine's own code.
inline uint64_t int64_bits(_RUKINT64 v) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(v.high)) << 32) | v.low;
}
inline _RUKINT64 int64_from_bits(uint64_t bits) {
    _RUKINT64 v;
    v.low = static_cast<uint32_t>(bits);
    v.high = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    return v;
}
inline int64_t int64_value(_RUKINT64 v) { return static_cast<int64_t>(int64_bits(v)); }
inline _RUKINT64 int64_from_value(int64_t value) { return int64_from_bits(static_cast<uint64_t>(value)); }
