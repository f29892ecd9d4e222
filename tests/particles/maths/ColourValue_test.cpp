// test-links: particles/maths
// Colour packing in the four layouts (truncation and byte wrap, hostile
// components) and the HSB conversions.
#include "particles/maths/ColourValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(ColourPacking, LayoutsOfOneColour) {
    ColourValue c(1.0f, 0.5f, 0.0f, 1.0f);  // 0.5 * 255 = 127.5 truncates to 127
    // The letters name the bytes from lowest to highest: BGRA keeps blue in bits 7-0 and alpha in
    // bits 31-24. Red 0xFF, green 0x7F, blue 0 and alpha 0xFF therefore read 0xFFFF7F00.
    EXPECT_EQ(c.getAsBGRA(), 0xFFFF7F00u);
    EXPECT_EQ(c.getAsRGBA(), 0xFF007FFFu);
    EXPECT_EQ(c.getAsABGR(), 0xFF7F00FFu);
    EXPECT_EQ(c.getAsARGB(), 0x007FFFFFu);
}

TEST(ColourPacking, TruncationAndWrapOfOneChannel) {
    // The red channel as the BGRA getter writes it (bits 23-16).
    struct Case {
        float in;
        uint32_t byte;
    } cases[] = {
        {1.0f, 255},
        {0.999f, 254},
        {0.0f, 0},
        {1.5f, 126},   // 382 keeps its low byte
        {-0.1f, 231},  // -25 keeps its low byte
        {2.0f, 254},   // 510
        {kNaN, 0},
        {kInf, 255},   // saturated at the int limit, low byte 0xFF
        {-kInf, 0},    // INT_MIN, low byte 0
        {1e30f, 255},
        {-1e30f, 0},
    };
    for (const Case& c : cases) {
        // The other channels are zero, and red is read back from its own place in each layout. A
        // value such as 1.5 must be cut to its low byte before shifting, or it would spill into
        // the neighbouring channel.
        ColourValue colour(c.in, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ((colour.getAsBGRA() >> 16) & 0xFFu, c.byte) << c.in;
        EXPECT_EQ(colour.getAsABGR() >> 24, c.byte) << c.in;
        EXPECT_EQ((colour.getAsARGB() >> 8) & 0xFFu, c.byte) << c.in;
        EXPECT_EQ(colour.getAsRGBA() & 0xFFu, c.byte) << c.in;
    }
}

TEST(ColourPacking, SettersInvertTheGetters) {
    ColourValue c;
    // In this layout red is the top byte and alpha the lowest, so 0xFF and 0x80 become 1 and
    // 128/255.
    c.setAsABGR(0xFF000080u);
    EXPECT_EQ(c, ColourValue(1.0f, 0.0f, 0.0f, 128.0f / 255.0f));

    // Four different bytes make any exchanged pair of channels visible.
    const uint32_t packed = 0x12345678u;
    ColourValue a, b, d, e;
    a.setAsABGR(packed);
    b.setAsBGRA(packed);
    d.setAsARGB(packed);
    e.setAsRGBA(packed);
    // The getters truncate, so a byte divided by 255 and multiplied back must not land just below
    // itself. The round trip holds for these four bytes.
    EXPECT_EQ(a.getAsABGR(), packed);
    EXPECT_EQ(b.getAsBGRA(), packed);
    EXPECT_EQ(d.getAsARGB(), packed);
    EXPECT_EQ(e.getAsRGBA(), packed);
    // Same value, different layouts: the channels land in different places.
    EXPECT_EQ(b.a, 0x12 / 255.0f);
    EXPECT_EQ(b.r, 0x34 / 255.0f);
    EXPECT_EQ(e.r, 0x78 / 255.0f);
    EXPECT_EQ(d.b, 0x12 / 255.0f);
}

TEST(ColourCompare, ExactAndNaNUnequal) {
    EXPECT_EQ(ColourValue::White, ColourValue(1, 1, 1, 1));
    // Comparison has no tolerance: even an alpha this close to 1 makes the colours unequal.
    EXPECT_NE(ColourValue::White, ColourValue(1, 1, 1, 0.9999999f));
    ColourValue n(kNaN, 0, 0, 1);
    // Both operators are checked because a colour holding NaN must differ from itself under each
    // of them.
    EXPECT_NE(n, n);
    EXPECT_FALSE(n == n);
    EXPECT_EQ(ColourValue::Black, ColourValue(0, 0, 0, 1));
    EXPECT_EQ(ColourValue::ZERO, ColourValue(0, 0, 0, 0));
    EXPECT_EQ(ColourValue::Green.getAsBGRA(), 0xFF00FF00u);
}

// Alpha is left out, as the HSB conversion does not set it; the caller checks it separately.
void expectRgb(const ColourValue& c, float r, float g, float b, const char* what) {
    EXPECT_NEAR(c.r, r, 1e-6f) << what;
    EXPECT_NEAR(c.g, g, 1e-6f) << what;
    EXPECT_NEAR(c.b, b, 1e-6f) << what;
}

TEST(ColourHsb, SectorsWrapAndClamp) {
    struct Case {
        float h, s, v;
        float r, g, b;
        const char* what;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, 1, 0, 0, "hue 0 is red"},
        {1.0f, 1.0f, 1.0f, 1, 0, 0, "hue 1 is red again"},
        {1.0f / 6.0f, 1.0f, 1.0f, 1, 1, 0, "yellow"},
        {2.0f / 6.0f, 1.0f, 1.0f, 0, 1, 0, "green"},
        {0.5f, 1.0f, 1.0f, 0, 1, 1, "cyan"},
        {4.0f / 6.0f, 1.0f, 1.0f, 0, 0, 1, "blue"},
        {5.0f / 6.0f, 1.0f, 1.0f, 1, 0, 1, "magenta"},
        {0.75f, 1.0f, 1.0f, 0.5f, 0, 1, "sector 4 midway"},
        {-0.25f, 1.0f, 1.0f, 0.5f, 0, 1, "negative hue lifted by a turn"},
        {-1.25f, 1.0f, 1.0f, 0.5f, 0, 1, "lifted by whole turns plus one"},
        {2.75f, 1.0f, 1.0f, 0.5f, 0, 1, "whole turns dropped"},
        {0.0f, 2.0f, 1.0f, 1, 0, 0, "saturation clamped to 1"},
        {0.3f, -1.0f, 0.4f, 0.4f, 0.4f, 0.4f, "saturation clamped to 0: grey"},
        {0.0f, 1.0f, 3.0f, 1, 0, 0, "brightness clamped to 1"},
        {0.0f, 0.5f, 1.0f, 1, 0.5f, 0.5f, "half saturation"},
    };
    for (const Case& c : cases) {
        // The starting red, green and blue must be replaced entirely, while the alpha of 0.25 must
        // survive. For hue 0.75 the trace is 0.75 * 6 = 4.5, sector 4 with fraction 0.5, so red is
        // halfway up and blue is full.
        ColourValue colour(0.1f, 0.2f, 0.3f, 0.25f);
        colour.setHSB(c.h, c.s, c.v);
        expectRgb(colour, c.r, c.g, c.b, c.what);
        EXPECT_EQ(colour.a, 0.25f) << c.what;
    }
}

TEST(ColourHsb, DarknessAndHostileInput) {
    ColourValue c(0.3f, 0.6f, 0.9f, 0.7f);
    // Zero brightness gives black whatever the hue and saturation, and the negative brightness
    // below is clamped to the same result. Alpha stays at 0.7 both times.
    c.setHSB(0.4f, 1.0f, 0.0f);
    EXPECT_EQ(c, ColourValue(0, 0, 0, 0.7f));
    c.setHSB(0.4f, 1.0f, -2.0f);
    EXPECT_EQ(c, ColourValue(0, 0, 0, 0.7f));
    // Non-finite input gives some colour, not a crash or undefined behaviour.
    for (float bad : {kNaN, kInf, -kInf, 3e38f, -3e38f}) {
        ColourValue d;
        // Each argument takes the bad value in turn while the other two stay ordinary. No
        // particular colour is expected, only an untouched alpha.
        d.setHSB(bad, 1.0f, 1.0f);
        d.setHSB(0.5f, bad, 1.0f);
        d.setHSB(0.5f, 1.0f, bad);
        EXPECT_EQ(d.a, 1.0f);
    }
}

TEST(ColourHsb, FromColour) {
    float h, s, v;
    // Grey has no hue of its own, so 0 is reported for it, and the brightness is the largest
    // component.
    ColourValue(0.5f, 0.5f, 0.5f, 1.0f).getHSB(h, s, v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(v, 0.5f);

    // Round trips through every sector.
    for (float hue : {0.05f, 0.2f, 0.4f, 0.55f, 0.7f, 0.9f}) {
        ColourValue c;
        // Times 6 the hues give 0.3, 1.2, 2.4, 3.3, 4.2 and 5.4, one in each sector. Saturation
        // and brightness are kept above 0 because grey or black would lose the hue. The largest
        // component is 0.6 and the smallest 0.12, so saturation comes back as 0.48 / 0.6 = 0.8.
        c.setHSB(hue, 0.8f, 0.6f);
        c.getHSB(h, s, v);
        EXPECT_NEAR(h, hue, 1e-5f);
        EXPECT_NEAR(s, 0.8f, 1e-5f);
        EXPECT_NEAR(v, 0.6f, 1e-6f);
    }
}

}  // namespace
