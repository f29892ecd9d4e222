// 64-bit integer arithmetic on word pairs. The work is done in the native
// 64-bit types, converted at the edges, so every operation is defined for
// every input: sums and products wrap, shifts take their count modulo 64,
// and divisions by zero or of the smallest value by -1 have a fixed answer.
#include "lib/int64.h"

#include "lib/log.h"

namespace {

uint64_t bits(_RUKINT64 v) { return int64_bits(v); }
_RUKINT64 make(uint64_t b) { return int64_from_bits(b); }
int64_t sval(_RUKINT64 v) { return int64_value(v); }

// Magnitude of a signed value as unsigned: the smallest value has no
// positive counterpart, but its magnitude 2^63 fits in 64 unsigned bits.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// A zero divisor is a caller's mistake; it must neither trap nor loop, so it
// yields quotient 0 and leaves the whole dividend as the remainder.
void log_zero_divisor(const char* function) {
    KAVRO_LOGE("%s: division by zero", function);
}

}  // namespace

_RUKINT64 INT64Init(int32_t high, uint32_t low) {
    _RUKINT64 v;
    v.low = low;
    v.high = high;
    return v;
}

_RUKINT64 INT64InitV(int32_t value) { return make(static_cast<uint64_t>(static_cast<int64_t>(value))); }

_RUKINT64 INT64Plus(_RUKINT64 a, _RUKINT64 b) { return make(bits(a) + bits(b)); }

_RUKINT64 INT64Sub(_RUKINT64 a, _RUKINT64 b) { return make(bits(a) + (~bits(b) + 1)); }

_RUKINT64 INT64Mul(_RUKINT64 a, _RUKINT64 b) {
    // The low 64 bits of a two's-complement product do not depend on the
    // signs, so the unsigned product is the signed one.
    return make(bits(a) * bits(b));
}

_RUKINT64 INT64Div(_RUKINT64 a, _RUKINT64 b, _RUKINT64* remainder) {
    int64_t x = sval(a);
    int64_t y = sval(b);
    if (y == 0) {
        log_zero_divisor("INT64Div");
        if (remainder) *remainder = a;
        return make(0);
    }
    // Divide the magnitudes and apply the signs afterwards; this also covers
    // the smallest value divided by -1 (2^63 negated wraps back to itself).
    uint64_t q = magnitude(x) / magnitude(y);
    uint64_t r = magnitude(x) % magnitude(y);
    if ((x < 0) != (y < 0)) q = 0 - q;
    if (x < 0) r = 0 - r;
    if (remainder) *remainder = make(r);
    return make(q);
}

int INT64Equal(_RUKINT64 a, _RUKINT64 b) { return a.low == b.low && a.high == b.high; }
int INT64Gt(_RUKINT64 a, _RUKINT64 b) { return sval(a) > sval(b); }
int INT64Gte(_RUKINT64 a, _RUKINT64 b) { return sval(a) >= sval(b); }
int INT64Lt(_RUKINT64 a, _RUKINT64 b) { return sval(a) < sval(b); }
int INT64Lte(_RUKINT64 a, _RUKINT64 b) { return sval(a) <= sval(b); }

_RUKINT64 INT64LeftMove(_RUKINT64 a, int count) { return make(bits(a) << (count & 63)); }

_RUKINT64 INT64RightMove(_RUKINT64 a, int count) {
    int n = count & 63;
    uint64_t v = bits(a);
    // Arithmetic shift spelled out on unsigned bits: fill from the sign.
    uint64_t fill = (v >> 63) && n ? ~(~uint64_t(0) >> n) : 0;
    return make((v >> n) | fill);
}

_RUKINT64 INT64AND(_RUKINT64 a, _RUKINT64 b) { return make(bits(a) & bits(b)); }
_RUKINT64 INT64OR(_RUKINT64 a, _RUKINT64 b) { return make(bits(a) | bits(b)); }
_RUKINT64 INT64XOR(_RUKINT64 a, _RUKINT64 b) { return make(bits(a) ^ bits(b)); }
_RUKINT64 INT64NOT(_RUKINT64 a) { return make(~bits(a)); }

_RUKINT64 INT64Sqrt(_RUKINT64 a) {
    int64_t n = sval(a);
    if (n <= 0) return a;
    uint64_t un = static_cast<uint64_t>(n);
    uint64_t x = un;
    // The iteration runs in unsigned arithmetic so that the largest n is a
    // value like any other: its first step would not start if the previous
    // value began at the signed maximum, and its n / x + x is n + 1, past
    // the signed range. The unsigned sum cannot overflow.
    uint64_t previous = UINT64_MAX;
    while (x < previous) {
        previous = x;
        x = (un / x + x) / 2;
    }
    return make(x);
}

_RUKINT64 UINT64Init(uint32_t high, uint32_t low) { return make((static_cast<uint64_t>(high) << 32) | low); }

_RUKINT64 UINT64Plus(_RUKINT64 a, _RUKINT64 b) { return make(bits(a) + bits(b)); }
_RUKINT64 UINT64Sub(_RUKINT64 a, _RUKINT64 b) { return make(bits(a) - bits(b)); }
_RUKINT64 UINT64Mul(_RUKINT64 a, _RUKINT64 b) { return make(bits(a) * bits(b)); }

_RUKINT64 UINT64Div(_RUKINT64 a, _RUKINT64 b, _RUKINT64* remainder) {
    uint64_t x = bits(a);
    uint64_t y = bits(b);
    if (y == 0) {
        log_zero_divisor("UINT64Div");
        if (remainder) *remainder = a;
        return make(0);
    }
    if (remainder) *remainder = make(x % y);
    return make(x / y);
}

int UINT64Equal(_RUKINT64 a, _RUKINT64 b) { return bits(a) == bits(b); }
int UINT64Gt(_RUKINT64 a, _RUKINT64 b) { return bits(a) > bits(b); }
int UINT64Gte(_RUKINT64 a, _RUKINT64 b) { return bits(a) >= bits(b); }
int UINT64Lt(_RUKINT64 a, _RUKINT64 b) { return bits(a) < bits(b); }
int UINT64Lte(_RUKINT64 a, _RUKINT64 b) { return bits(a) <= bits(b); }

_RUKINT64 UINT64LeftMove(_RUKINT64 a, int count) { return make(bits(a) << (count & 63)); }
_RUKINT64 UINT64RightMove(_RUKINT64 a, int count) { return make(bits(a) >> (count & 63)); }
_RUKINT64 UINT64Reverse(_RUKINT64 a) { return make(~bits(a)); }
