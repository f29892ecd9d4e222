// Vector3 constants and the Vector3 operations that need more than a line:
// normalising, perpendiculars and random deviation.
#include "particles/maths/Vector3.h"

#include <cmath>

#include "particles/maths/Math.h"
#include "particles/maths/Quaternion.h"

const Vector3 Vector3::ZERO(0.0f, 0.0f, 0.0f);
const Vector3 Vector3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vector3 Vector3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vector3 Vector3::UNIT_Z(0.0f, 0.0f, 1.0f);
const Vector3 Vector3::NEGATIVE_UNIT_X(-1.0f, 0.0f, 0.0f);
const Vector3 Vector3::NEGATIVE_UNIT_Y(0.0f, -1.0f, 0.0f);
const Vector3 Vector3::NEGATIVE_UNIT_Z(0.0f, 0.0f, -1.0f);
const Vector3 Vector3::UNIT_SCALE(1.0f, 1.0f, 1.0f);

float Vector3::length() const { return sqrtf(x * x + y * y + z * z); }

float Vector3::normalise() {
    float len = sqrtf(x * x + y * y + z * z);
    // Compared in double precision: lengths between the double 1e-8 and its
    // nearest float must still count as long enough.
    if (static_cast<double>(len) > 1e-08) {
        float inv = 1.0f / len;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    return len;
}

Vector3 Vector3::perpendicular() const {
    Vector3 perp = cross(UNIT_X);
    if (static_cast<double>(perp.lengthSquared()) < 1e-12) perp = cross(UNIT_Y);
    perp.normalise();
    return perp;
}

Vector3 Vector3::deviate(const Radian& angle, const Vector3& up) const {
    Vector3 newUp = (up == ZERO) ? perpendicular() : up;
    Quaternion q;
    q.FromAngleAxis(Radian(Math::UnitRandom() * Math::TWO_PI), *this);
    newUp = q * newUp;
    q.FromAngleAxis(angle, newUp);
    return q * (*this);
}
