// Colour packing and the HSB conversions.
#include "particles/maths/ColourValue.h"

#include <algorithm>
#include <cmath>

#include "particles/maths/Math.h"

// ZERO and Black differ only in alpha: 0 is fully transparent, 1 is opaque.
const ColourValue ColourValue::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const ColourValue ColourValue::Black(0.0f, 0.0f, 0.0f, 1.0f);
const ColourValue ColourValue::White(1.0f, 1.0f, 1.0f, 1.0f);
const ColourValue ColourValue::Red(1.0f, 0.0f, 0.0f, 1.0f);
const ColourValue ColourValue::Green(0.0f, 1.0f, 0.0f, 1.0f);
const ColourValue ColourValue::Blue(0.0f, 0.0f, 1.0f, 1.0f);

namespace {

// The low byte of the component scaled to 0..255, truncated. Colours come
// from template files and parameter text, so the conversion saturates
// (NaN gives 0) instead of being undefined for values far outside 0..1.
inline uint32_t channel(float v) { return static_cast<uint32_t>(Math::TruncToInt(v * 255.0f)) & 0xFFu; }

// A byte of 255 gives 1.0 and 128 gives about 0.502.
inline float unpack(uint32_t val, int shift) { return static_cast<float>((val >> shift) & 0xFFu) / 255.0f; }

}  // namespace

// The letters in these names run from the lowest byte to the highest: here a is in bits 0 to 7 and
// r in bits 24 to 31. Opaque red gives 0xFF0000FF here and 0xFFFF0000 from getAsBGRA.
uint32_t ColourValue::getAsABGR() const { return channel(r) << 24 | channel(g) << 16 | channel(b) << 8 | channel(a); }

uint32_t ColourValue::getAsBGRA() const { return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b); }

uint32_t ColourValue::getAsARGB() const { return channel(b) << 24 | channel(g) << 16 | channel(r) << 8 | channel(a); }

uint32_t ColourValue::getAsRGBA() const { return channel(a) << 24 | channel(b) << 16 | channel(g) << 8 | channel(r); }

// Each setter uses the same shifts as the getter of its name; change the two together, or a packed
// value comes back with its channels exchanged.
void ColourValue::setAsABGR(uint32_t val) {
    r = unpack(val, 24);
    g = unpack(val, 16);
    b = unpack(val, 8);
    a = unpack(val, 0);
}

void ColourValue::setAsBGRA(uint32_t val) {
    a = unpack(val, 24);
    r = unpack(val, 16);
    g = unpack(val, 8);
    b = unpack(val, 0);
}

void ColourValue::setAsARGB(uint32_t val) {
    b = unpack(val, 24);
    g = unpack(val, 16);
    r = unpack(val, 8);
    a = unpack(val, 0);
}

void ColourValue::setAsRGBA(uint32_t val) {
    a = unpack(val, 24);
    b = unpack(val, 16);
    g = unpack(val, 8);
    r = unpack(val, 0);
}

// Sets r, g and b only; alpha keeps its value.
void ColourValue::setHSB(float hue, float saturation, float brightness) {
    // Wrap the hue into (0, 1]: above 1 it loses its whole turns, below 0 it
    // is lifted by whole turns plus one.
    if (hue > 1.0f) {
        // 2.25 becomes 0.25.
        hue -= truncf(hue);
    } else if (hue < 0.0f) {
        // For -1.25 the truncated part is -1, so 2 is added and the result is 0.75.
        hue += 1.0f - truncf(hue);
    }
    saturation = std::min(saturation, 1.0f);
    saturation = std::max(saturation, 0.0f);
    brightness = std::min(brightness, 1.0f);
    if (brightness <= 0.0f) {
        r = g = b = 0.0f;
        return;
    }
    if (saturation == 0.0f) {
        r = g = b = brightness;
        return;
    }

    // The hue circle is cut into six sectors, and f is the place within one. Hue 0.25 at full
    // saturation and brightness gives 1.5, so sector 1 and f = 0.5; q is then 0.5 and the colour
    // (0.5, 1, 0).
    float hueDomain = hue * 6.0f;
    int sector = 0;
    float f = 0.0f;
    if (hueDomain < 6.0f) {
        sector = Math::TruncToInt(hueDomain);
        f = hueDomain - static_cast<float>(sector);
    }
    float v = brightness;
    // Within a sector v is the highest channel and p the lowest, while q falls and t rises as f
    // grows.
    float p = v * (1.0f - saturation);
    float q = v * (1.0f - saturation * f);
    float t = v * (1.0f - saturation * (1.0f - f));
    switch (sector) {
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        case 5: r = v; g = p; b = q; break;
        default:
            // Sector 0, and hue 1 (h6 = 6), which is red again with f = 0.
            if (hueDomain >= 6.0f) {
                r = v; g = p; b = p;
            } else {
                r = v; g = t; b = p;
            }
            break;
    }
}

void ColourValue::getHSB(float& hue, float& saturation, float& brightness) const {
    float vMin = std::min(r, std::min(g, b));
    float vMax = std::max(r, std::max(g, b));
    float delta = vMax - vMin;
    brightness = vMax;
    // Greys, black included, leave before the divisions by delta and vMax; they have no hue, so 0
    // is reported.
    if (Math::RealEqual(delta, 0.0f, 1e-6f)) {
        hue = 0.0f;
        saturation = 0.0f;
        return;
    }
    saturation = delta / vMax;
    // The largest channel picks the third of the circle, and the other two give the shift from it.
    // For (0.5, 1, 0) deltaR is 0.583 and deltaB 0.667, so h = 0.333 + 0.583 - 0.667, about 0.25.
    float deltaR = (((vMax - r) / 6.0f) + (delta / 2.0f)) / delta;
    float deltaG = (((vMax - g) / 6.0f) + (delta / 2.0f)) / delta;
    float deltaB = (((vMax - b) / 6.0f) + (delta / 2.0f)) / delta;
    float h = 0.0f;
    if (Math::RealEqual(r, vMax)) {
        h = deltaB - deltaG;
    } else if (Math::RealEqual(g, vMax)) {
        h = 0.3333333f + deltaR - deltaB;
    } else if (Math::RealEqual(b, vMax)) {
        h = 0.6666667f + deltaG - deltaR;
    }
    // Reds that lean towards blue come out negative: (1, 0, 0.5) gives -0.083, which becomes
    // 0.917.
    if (h < 0.0f) h += 1.0f;
    if (h > 1.0f) h -= 1.0f;
    hue = h;
}
