// Quaternion: rotations as (w, x, y, z), with w = cos(angle/2) and (x, y, z)
// = sin(angle/2) * axis. Scene nodes, effects and particles keep their
// orientations this way; conversions to and from axes, angles and matrices,
// and spherical interpolation.
#pragma once

#include "particles/maths/Matrix3.h"
#include "particles/maths/Radian.h"
#include "particles/maths/Vector3.h"

class Quaternion {
public:
    float w, x, y, z;

    // The identity rotation.
    constexpr Quaternion() : w(1.0f), x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Quaternion(float fW, float fX, float fY, float fZ) : w(fW), x(fX), y(fY), z(fZ) {}

    bool operator==(const Quaternion& q) const { return w == q.w && x == q.x && y == q.y && z == q.z; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }

    Quaternion operator+(const Quaternion& q) const { return Quaternion(w + q.w, x + q.x, y + q.y, z + q.z); }
    Quaternion operator-(const Quaternion& q) const { return Quaternion(w - q.w, x - q.x, y - q.y, z - q.z); }
    // Hamilton product: (p * q) applied to v is p applied to (q applied to v).
    Quaternion operator*(const Quaternion& q) const;
    Quaternion operator*(float f) const { return Quaternion(w * f, x * f, y * f, z * f); }
    Quaternion operator-() const { return Quaternion(-w, -x, -y, -z); }
    // Rotates a vector (for a unit quaternion).
    Vector3 operator*(const Vector3& v) const;

    float Dot(const Quaternion& q) const { return w * q.w + x * q.x + y * q.y + z * q.z; }
    // The squared length.
    float Norm() const { return w * w + x * x + y * y + z * z; }
    // Scales to unit length; returns the Norm it had.
    float normalise();
    // The inverse, or ZERO for a quaternion of Norm 0.
    Quaternion Inverse() const;
    // The conjugate: the inverse of a unit quaternion.
    Quaternion UnitInverse() const { return Quaternion(w, -x, -y, -z); }

    // From an angle and a unit axis, with the sine and cosine read from the
    // lookup table of Math (the library's sine when no table is built).
    void FromAngleAxis(const Radian& angle, const Vector3& axis);
    void ToAngleAxis(Radian& angle, Vector3& axis) const;
    void ToRotationMatrix(Matrix3& rot) const;
    void FromRotationMatrix(const Matrix3& rot);
    void FromAxes(const Vector3* axes);
    void FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
    void ToAxes(Vector3* axes) const;
    void ToAxes(Vector3& xAxis, Vector3& yAxis, Vector3& zAxis) const;
    Vector3 xAxis() const;
    Vector3 yAxis() const;
    Vector3 zAxis() const;

    // Same rotation within the angular tolerance (q and -q are the same); a
    // NaN dot product is never equal.
    bool equals(const Quaternion& q, const Radian& tolerance) const;

    Radian getRoll(bool reprojectAxis = true) const;
    Radian getPitch(bool reprojectAxis = true) const;
    Radian getYaw(bool reprojectAxis = true) const;

    // Exponential of a pure quaternion (0, v) and logarithm of a unit one.
    Quaternion Exp() const;
    Quaternion Log() const;

    static Quaternion Slerp(float t, const Quaternion& p, const Quaternion& q, bool shortestPath = false);
    static Quaternion SlerpExtraSpins(float t, const Quaternion& p, const Quaternion& q, int extraSpins);
    static Quaternion nlerp(float t, const Quaternion& p, const Quaternion& q, bool shortestPath = false);
    // Spherical cubic interpolation between p and q with control points a, b.
    static Quaternion Squad(float t, const Quaternion& p, const Quaternion& a, const Quaternion& b,
                            const Quaternion& q, bool shortestPath = false);
    // Squad control points for the key q1 between q0 and q2.
    static void Intermediate(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2, Quaternion& a,
                             Quaternion& b);

    static const float ms_fEpsilon;
    static const Quaternion ZERO;
    static const Quaternion IDENTITY;
};

inline Quaternion operator*(float f, const Quaternion& q) { return q * f; }
