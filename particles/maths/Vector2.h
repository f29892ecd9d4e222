// Vector2: a pair of 32-bit floats, stored by the particle code (positions
// and offsets of effects, birth positions of particles) and written as text.
#pragma once

class Vector2 {
public:
    float x, y;

    constexpr Vector2() : x(0.0f), y(0.0f) {}
    constexpr Vector2(float fX, float fY) : x(fX), y(fY) {}

    static const Vector2 ZERO;
    static const Vector2 UNIT_X;
    static const Vector2 UNIT_Y;
    static const Vector2 NEGATIVE_UNIT_X;
    static const Vector2 NEGATIVE_UNIT_Y;
    static const Vector2 UNIT_SCALE;
};
