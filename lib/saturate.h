// Float-to-int conversion for values a script, a server or a file supplies:
// truncated toward zero as a cast is, but held inside the int range (NaN
// gives 0), where a plain cast of an out-of-range value is undefined.
#pragma once

#include <cstdint>

inline int32_t saturate_to_int(double v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Floats: the largest float below 2^31 is 2147483520, so anything at or past
// 2^31 saturates.
inline int32_t saturate_to_int(float v) { return saturate_to_int(static_cast<double>(v)); }
