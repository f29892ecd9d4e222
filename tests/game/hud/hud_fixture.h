// Shared pieces of the HUD, ticker and mini-map drawing tests: a colour
// comparison for read-back pixels and pictures made by our own PNG writer.
#pragma once

#include <cstdint>

#include "tests/image/imageset_fixture.h"
#include "tools/pngfixture.h"

namespace hud_test {

// Red, green and blue of two memory-order pixels within 3 of each other; the
// surface's alpha is the blend's and is not compared.
inline bool rgb_near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8) {
        const int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
        if (d > 3 || d < -3)
            return false;
    }
    return true;
}

// A w x h PNG of one 0xAARRGGBB colour.
inline fixtures::Bytes solid_png(int w, int h, uint32_t argb) {
    return imageset_test::png_of(w, h, [argb](int, int) { return argb; });
}

// 100 x 100: the left half red, the right half blue.
inline fixtures::Bytes halves_png() {
    return imageset_test::png_of(100, 100, [](int x, int) { return x < 50 ? 0xFFFF0000u : 0xFF0000FFu; });
}

}  // namespace hud_test
