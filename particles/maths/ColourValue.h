// ColourValue: a colour of four 32-bit floats (r, g, b, a), nominally 0 to 1
// and never clamped; packing into the four 32-bit layouts and HSB conversion.
// Particles, emitters and the colour affectors hold their colours this way.
#pragma once

#include <cstdint>

class ColourValue {
public:
    float r, g, b, a;

    // White unless given.
    constexpr ColourValue(float red = 1.0f, float green = 1.0f, float blue = 1.0f, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha) {}

    // Exact comparison of all four components (NaN makes colours unequal).
    bool operator==(const ColourValue& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColourValue& c) const { return !(*this == c); }

    // Packed forms, named after the byte order in memory on a little-endian
    // machine. Each component is scaled by 255 and truncated, and the low
    // byte of that integer is kept: nothing clamps, so 1.5 wraps to 126.
    // Values beyond the int range saturate and NaN counts as 0.
    uint32_t getAsABGR() const;  // r g b a from the top byte down
    uint32_t getAsBGRA() const;  // a r g b: the engine's 0xAARRGGBB colour
    uint32_t getAsARGB() const;  // b g r a
    uint32_t getAsRGBA() const;  // a b g r
    void setAsABGR(uint32_t val);
    void setAsBGRA(uint32_t val);
    void setAsARGB(uint32_t val);
    void setAsRGBA(uint32_t val);

    // Hue in turns (0 and 1 both red), saturation and brightness 0..1; alpha
    // is left alone.
    void setHSB(float hue, float saturation, float brightness);
    void getHSB(float& hue, float& saturation, float& brightness) const;

    static const ColourValue ZERO;
    static const ColourValue Black;
    static const ColourValue White;
    static const ColourValue Red;
    static const ColourValue Green;
    static const ColourValue Blue;
};
