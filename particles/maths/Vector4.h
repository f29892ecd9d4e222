// Vector4: four 32-bit floats, a stored value with a text form.
#pragma once

class Vector4 {
public:
    float x, y, z, w;

    constexpr Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vector4(float fX, float fY, float fZ, float fW) : x(fX), y(fY), z(fZ), w(fW) {}

    static const Vector4 ZERO;
};
