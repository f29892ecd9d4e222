// Vector3: the particle engine's three-component float vector: positions,
// directions, velocities, scales and forces.
#pragma once

#include "particles/maths/Radian.h"

class Vector3 {
public:
    float x, y, z;

    constexpr Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vector3(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ) {}

    // Exact component comparison (the ZERO tests of callers rely on it).
    bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3& v) const { return !(*this == v); }

    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float f) const { return Vector3(x * f, y * f, z * f); }
    Vector3 operator/(float f) const { return Vector3(x / f, y / f, z / f); }
    Vector3 operator*(const Vector3& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }
    Vector3& operator+=(const Vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3& operator-=(const Vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }

    float dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    Vector3 cross(const Vector3& v) const { return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }
    float length() const;
    float lengthSquared() const { return x * x + y * y + z * z; }

    // Divides by the length when it is above 1e-8 (compared in double
    // precision); a shorter vector is left as it is. Returns the length.
    float normalise();
    // A unit vector at right angles to this one.
    Vector3 perpendicular() const;
    // A random direction at the given angle from this (unit) vector, spun
    // about it by a random amount; up fixes the plane of deviation before the
    // spin (ZERO: a perpendicular of this vector).
    Vector3 deviate(const Radian& angle, const Vector3& up = ZERO) const;
    // The mirror image in the plane with unit normal n.
    Vector3 mirrored(const Vector3& n) const { return *this - n * (2.0f * dot(n)); }

    static const Vector3 ZERO;
    static const Vector3 UNIT_X;
    static const Vector3 UNIT_Y;
    static const Vector3 UNIT_Z;
    static const Vector3 NEGATIVE_UNIT_X;
    static const Vector3 NEGATIVE_UNIT_Y;
    static const Vector3 NEGATIVE_UNIT_Z;
    static const Vector3 UNIT_SCALE;
};

inline Vector3 operator*(float f, const Vector3& v) { return v * f; }
