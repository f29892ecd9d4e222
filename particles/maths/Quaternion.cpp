// Quaternion arithmetic, the conversions between quaternions, axes, angles
// and matrices, and the interpolations.
#include "particles/maths/Quaternion.h"

#include <cmath>

#include "particles/maths/Math.h"

// Builds rotations from angles, axes and matrices, composes and applies them, and blends between
// them. The conversions and the vector product use formulas that hold for unit quaternions, so
// scaled or accumulated values need normalise first. The axis functions go through Matrix3, whose
// columns are the rotated axes, while Squad runs on three Slerp calls with control points that
// Intermediate derives through Log and Exp. q and -q stand for the same rotation, which is why the
// comparison and the shortest-path options look at the sign of the dot product. The constants need
// no run-time initialisation, since their constructor is constexpr.
const float Quaternion::ms_fEpsilon = 1e-03f;
const Quaternion Quaternion::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const Quaternion Quaternion::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f);

// ---- arithmetic -------------------------------------------------------------

Quaternion Quaternion::operator*(const Quaternion& q) const {
    return Quaternion(w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
                      w * q.y + y * q.w + z * q.x - x * q.z, w * q.z + z * q.w + x * q.y - y * q.x);
}

// Computes v + 2w(u x v) + 2u x (u x v) without building a matrix. A quarter turn about Z has w =
// z = 0.7071: for v = (1, 0, 0) the scaled terms are (0, 1, 0) and (-1, 0, 0), giving (0, 1, 0).
Vector3 Quaternion::operator*(const Vector3& v) const {
    Vector3 u(x, y, z);
    Vector3 uv = u.cross(v);
    // Must use the unscaled uv, so it comes before the factor 2w is applied.
    Vector3 uuv = u.cross(uv);
    uv = uv * (2.0f * w);
    uuv = uuv * 2.0f;
    return v + uv + uuv;
}

float Quaternion::normalise() {
    float len = Norm();
    // Norm is the squared length, hence the root here: a quaternion of length 2 is scaled by 0.5
    // and the call returns 4.
    float factor = 1.0f / sqrtf(len);
    *this = *this * factor;
    return len;
}

Quaternion Quaternion::Inverse() const {
    float norm = Norm();
    if (norm > 0.0f) {
        // The conjugate is divided by the squared length, so (2, 0, 0, 0) inverts to (0.5, 0, 0,
        // 0).
        float inv = 1.0f / norm;
        return Quaternion(w * inv, -x * inv, -y * inv, -z * inv);
    }
    return ZERO;
}

// ---- axes, angles and matrices ---------------------------------------------

void Quaternion::FromAngleAxis(const Radian& angle, const Vector3& axis) {
    float half = 0.5f * angle.valueRadians();
    float s = Math::SinTable(half);
    // The cosine is read as the sine a quarter turn ahead, so one sine lookup serves both.
    w = Math::SinTable(half + Math::HALF_PI);
    x = s * axis.x;
    y = s * axis.y;
    z = s * axis.z;
}

void Quaternion::ToAngleAxis(Radian& angle, Vector3& axis) const {
    float sq = x * x + y * y + z * z;
    if (sq > 0.0f) {
        // w is the cosine of half the angle, so the arc cosine is doubled.
        angle = Radian(2.0f * Math::ACos(w).valueRadians());
        float inv = Math::InvSqrt(sq);
        axis = Vector3(x * inv, y * inv, z * inv);
    } else {
        // A zero vector part has no direction to normalise; X is an arbitrary but valid unit axis.
        angle = Radian(0.0f);
        axis = Vector3::UNIT_X;
    }
}

void Quaternion::ToRotationMatrix(Matrix3& rot) const {
    float tx = x + x, ty = y + y, tz = z + z;
    float twx = tx * w, twy = ty * w, twz = tz * w;
    float txx = tx * x, txy = ty * x, txz = tz * x;
    float tyy = ty * y, tyz = tz * y, tzz = tz * z;
    rot.m[0][0] = 1.0f - (tyy + tzz);
    rot.m[0][1] = txy - twz;
    rot.m[0][2] = txz + twy;
    rot.m[1][0] = txy + twz;
    rot.m[1][1] = 1.0f - (txx + tzz);
    rot.m[1][2] = tyz - twx;
    rot.m[2][0] = txz - twy;
    rot.m[2][1] = tyz + twx;
    rot.m[2][2] = 1.0f - (txx + tyy);
}

void Quaternion::FromRotationMatrix(const Matrix3& rot) {
    float trace = rot.m[0][0] + rot.m[1][1] + rot.m[2][2];
    if (trace > 0.0f) {
        // For a rotation the trace is 4w^2 - 1, so r is 2|w| and is above 1 in this branch, which
        // keeps the division below well conditioned.
        float r = sqrtf(trace + 1.0f);
        w = 0.5f * r;
        r = 0.5f / r;
        x = (rot.m[2][1] - rot.m[1][2]) * r;
        y = (rot.m[0][2] - rot.m[2][0]) * r;
        z = (rot.m[1][0] - rot.m[0][1]) * r;
        return;
    }
    // The largest diagonal element picks the component computed from the
    // square root, so that it is far from 0; ties keep the lower index.
    static const int next[3] = {1, 2, 0};
    int i = 0;
    if (rot.m[1][1] > rot.m[0][0]) i = 1;
    if (rot.m[2][2] > rot.m[i][i]) i = 2;
    int j = next[i];
    int k = next[j];
    // Example: a half turn about X has diagonal (1, -1, -1) and trace -1, so i is 0, r is 2, x
    // becomes 1 and w becomes 0.
    float r = sqrtf(rot.m[i][i] - rot.m[j][j] - rot.m[k][k] + 1.0f);
    float* comp[3] = {&x, &y, &z};
    *comp[i] = 0.5f * r;
    r = 0.5f / r;
    w = (rot.m[k][j] - rot.m[j][k]) * r;
    *comp[j] = (rot.m[j][i] + rot.m[i][j]) * r;
    *comp[k] = (rot.m[k][i] + rot.m[i][k]) * r;
}

void Quaternion::FromAxes(const Vector3* axes) { FromAxes(axes[0], axes[1], axes[2]); }

void Quaternion::FromAxes(const Vector3& xAx, const Vector3& yAx, const Vector3& zAx) {
    Matrix3 rot;
    rot.FromAxes(xAx, yAx, zAx);
    FromRotationMatrix(rot);
}

void Quaternion::ToAxes(Vector3* axes) const { ToAxes(axes[0], axes[1], axes[2]); }

void Quaternion::ToAxes(Vector3& xAx, Vector3& yAx, Vector3& zAx) const {
    Matrix3 rot;
    ToRotationMatrix(rot);
    xAx = rot.GetColumn(0);
    yAx = rot.GetColumn(1);
    zAx = rot.GetColumn(2);
}

// Equals column 0 of ToRotationMatrix, computed without the other two columns; yAxis and zAxis do
// the same for columns 1 and 2.
Vector3 Quaternion::xAxis() const {
    float ty = 2.0f * y, tz = 2.0f * z;
    return Vector3(1.0f - (ty * y + tz * z), ty * x + tz * w, tz * x - ty * w);
}

Vector3 Quaternion::yAxis() const {
    float tx = 2.0f * x, ty = 2.0f * y, tz = 2.0f * z;
    return Vector3(ty * x - tz * w, 1.0f - (tx * x + tz * z), tz * y + tx * w);
}

Vector3 Quaternion::zAxis() const {
    float tx = 2.0f * x, ty = 2.0f * y, tz = 2.0f * z;
    return Vector3(tz * x + ty * w, tz * y - tx * w, 1.0f - (tx * x + ty * y));
}

bool Quaternion::equals(const Quaternion& q, const Radian& tolerance) const {
    float dot = Dot(q);
    // ACos maps NaN to PI, which would make a NaN quaternion equal to every
    // other one through the half-turn test below.
    if (dot != dot) return false;
    // This is the angle between the two quaternions, half the turn that separates the rotations: a
    // 10 degree difference is measured as 5. For -q the dot product is -1 and the angle PI, which
    // the second test accepts.
    float angle = Math::ACos(dot).valueRadians();
    float tol = tolerance.valueRadians();
    return fabsf(angle) <= tol || Math::RealEqual(angle, Math::PI, tol);
}

Radian Quaternion::getRoll(bool reprojectAxis) const {
    // With reprojection, roll is the direction of the rotated X axis within the XY plane; getPitch
    // uses the Y axis in the YZ plane and getYaw the Z axis in the XZ plane.
    if (reprojectAxis) return Radian(atan2f(2.0f * (x * y + w * z), 1.0f - 2.0f * (y * y + z * z)));
    return Radian(atan2f(2.0f * (x * y + w * z), w * w + x * x - y * y - z * z));
}

Radian Quaternion::getPitch(bool reprojectAxis) const {
    if (reprojectAxis) return Radian(atan2f(2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + z * z)));
    return Radian(atan2f(2.0f * (y * z + w * x), w * w - x * x - y * y + z * z));
}

Radian Quaternion::getYaw(bool reprojectAxis) const {
    if (reprojectAxis) return Radian(atan2f(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y)));
    return Math::ASin(-2.0f * (x * z - w * y));
}

// ---- exponential, logarithm and interpolation ------------------------------

Quaternion Quaternion::Exp() const {
    float angle = sqrtf(x * x + y * y + z * z);
    float s = sinf(angle);
    Quaternion out(cosf(angle), x, y, z);
    // Near angle 0, sin(angle)/angle is 1 to within the threshold.
    if (fabsf(s) >= ms_fEpsilon) {
        float coeff = s / angle;
        out.x = coeff * x;
        out.y = coeff * y;
        out.z = coeff * z;
    }
    return out;
}

Quaternion Quaternion::Log() const {
    Quaternion out(0.0f, x, y, z);
    // At |w| of 1 or more the vector part is returned unscaled, which also keeps ACos within its
    // domain.
    if (fabsf(w) < 1.0f) {
        float angle = Math::ACos(w).valueRadians();
        float s = sinf(angle);
        if (fabsf(s) >= ms_fEpsilon) {
            float coeff = angle / s;
            out.x = coeff * x;
            out.y = coeff * y;
            out.z = coeff * z;
        }
    }
    return out;
}

Quaternion Quaternion::Slerp(float t, const Quaternion& p, const Quaternion& q, bool shortestPath) {
    float c = p.Dot(q);
    Quaternion target = q;
    if (c < 0.0f && shortestPath) {
        c = -c;
        // Negating q keeps its rotation but puts it in the same half-space as p, so the blend
        // takes the shorter arc.
        target = -q;
    }
    if (fabsf(c) < 0.999f) {
        float s = sqrtf(1.0f - c * c);
        float angle = atan2f(s, c);
        float invS = 1.0f / s;
        // The weights are sines of the remaining and the covered angle. From the identity to a
        // quarter turn the angle is PI/4, so at t = 0.5 both weights are 0.3827 / 0.7071 = 0.541.
        float c0 = sinf((1.0f - t) * angle) * invS;
        float c1 = sinf(t * angle) * invS;
        return p * c0 + target * c1;
    }
    // Nearly the same (or opposite) rotations: the linear blend, normalised,
    // is as good and avoids dividing by a vanishing sine.
    Quaternion out = p * (1.0f - t) + target * t;
    out.normalise();
    return out;
}

Quaternion Quaternion::SlerpExtraSpins(float t, const Quaternion& p, const Quaternion& q, int extraSpins) {
    float angle = Math::ACos(p.Dot(q)).valueRadians();
    // Coinciding ends give no plane to spin in and a vanishing sine, so p is returned whatever
    // extraSpins is.
    if (fabsf(angle) < ms_fEpsilon) return p;
    float s = sinf(angle);
    // Each spin adds PI to the quaternion angle, a full turn of the rotation. At t = 1 an odd
    // count ends on -q, which is still the rotation q.
    float phase = Math::PI * static_cast<float>(extraSpins) * t;
    float invS = 1.0f / s;
    float c0 = sinf((1.0f - t) * angle - phase) * invS;
    float c1 = sinf(t * angle + phase) * invS;
    return p * c0 + q * c1;
}

Quaternion Quaternion::nlerp(float t, const Quaternion& p, const Quaternion& q, bool shortestPath) {
    Quaternion out;
    if (shortestPath && p.Dot(q) < 0.0f) {
        out = p + ((-q) - p) * t;
    } else {
        out = p + (q - p) * t;
    }
    // The straight blend cuts inside the unit sphere, so its length must be restored.
    out.normalise();
    return out;
}

Quaternion Quaternion::Squad(float t, const Quaternion& p, const Quaternion& a, const Quaternion& b,
                             const Quaternion& q, bool shortestPath) {
    // The weight is 0 at both ends, so the curve meets p and q exactly there, and it peaks at 0.5
    // halfway, where the control points pull most.
    float slerpT = 2.0f * t * (1.0f - t);
    Quaternion slerpP = Slerp(t, p, q, shortestPath);
    Quaternion slerpQ = Slerp(t, a, b, false);
    return Slerp(slerpT, slerpP, slerpQ, false);
}

void Quaternion::Intermediate(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2, Quaternion& a,
                              Quaternion& b) {
    // Log turns the relative rotations into and out of q1 into vectors that can be subtracted.
    // With equal steps k is 0 and both control points equal q1.
    Quaternion log0 = (q0.UnitInverse() * q1).Log();
    Quaternion log1 = (q1.UnitInverse() * q2).Log();
    Quaternion k = (log0 - log1) * 0.25f;
    a = q1 * k.Exp();
    b = q1 * (-k).Exp();
}
