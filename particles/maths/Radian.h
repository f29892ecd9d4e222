// Radian: an angle in radians held in one 32-bit float. The particle code
// keeps every angle in this form; degrees appear only in parameter text.
#pragma once

// Wraps one float so that angles have their own type, with arithmetic and comparisons passed
// straight to that float. The constructor is not explicit, so a plain float converts silently and
// is taken as radians. Nothing wraps the value into a range: PI and 3 PI compare as different
// angles, and sums can grow past a full turn. Comparisons are exact, so callers needing a
// tolerance must apply it themselves through valueRadians.
class Radian {
public:
    constexpr Radian(float r = 0.0f) : mRad(r) {}

    constexpr float valueRadians() const { return mRad; }

    constexpr Radian operator+() const { return *this; }
    constexpr Radian operator-() const { return Radian(-mRad); }
    constexpr Radian operator+(const Radian& o) const { return Radian(mRad + o.mRad); }
    constexpr Radian operator-(const Radian& o) const { return Radian(mRad - o.mRad); }
    constexpr Radian operator*(float f) const { return Radian(mRad * f); }
    constexpr Radian operator/(float f) const { return Radian(mRad / f); }
    Radian& operator+=(const Radian& o) { mRad += o.mRad; return *this; }
    Radian& operator-=(const Radian& o) { mRad -= o.mRad; return *this; }
    Radian& operator*=(float f) { mRad *= f; return *this; }

    constexpr bool operator==(const Radian& o) const { return mRad == o.mRad; }
    constexpr bool operator!=(const Radian& o) const { return mRad != o.mRad; }
    constexpr bool operator<(const Radian& o) const { return mRad < o.mRad; }
    constexpr bool operator<=(const Radian& o) const { return mRad <= o.mRad; }
    constexpr bool operator>(const Radian& o) const { return mRad > o.mRad; }
    constexpr bool operator>=(const Radian& o) const { return mRad >= o.mRad; }

private:
    float mRad;
};

inline constexpr Radian operator*(float f, const Radian& r) { return r * f; }
