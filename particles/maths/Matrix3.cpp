// Matrix3: arithmetic, inverse and axis-angle conversions, then the Euler
// angles of the six axis orders, Gram-Schmidt and QDU, the symmetric
// eigen-solver, the spectral norm and the singular value decomposition.
#include "particles/maths/Matrix3.h"

#include <cfloat>
#include <cmath>

#include "particles/maths/Math.h"

const float Matrix3::EPSILON = 1e-06f;
const Matrix3 Matrix3::ZERO(0, 0, 0, 0, 0, 0, 0, 0, 0);
const Matrix3 Matrix3::IDENTITY(1, 0, 0, 0, 1, 0, 0, 0, 1);
const float Matrix3::ms_fSvdEpsilon = 1e-04f;
const unsigned int Matrix3::ms_iSvdMaxIterations = 32;

// ---- construction and arithmetic ------------------------------------------

void Matrix3::SetColumn(size_t col, const Vector3& v) {
    m[0][col] = v.x;
    m[1][col] = v.y;
    m[2][col] = v.z;
}

void Matrix3::FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis) {
    SetColumn(0, xAxis);
    SetColumn(1, yAxis);
    SetColumn(2, zAxis);
}

bool Matrix3::operator==(const Matrix3& o) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(m[r][c] == o.m[r][c])) return false;
    return true;
}

Matrix3 Matrix3::operator+(const Matrix3& o) const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][c] + o.m[r][c];
    return out;
}

Matrix3 Matrix3::operator-(const Matrix3& o) const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][c] - o.m[r][c];
    return out;
}

Matrix3 Matrix3::operator*(const Matrix3& o) const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][0] * o.m[0][c] + m[r][1] * o.m[1][c] + m[r][2] * o.m[2][c];
    return out;
}

Vector3 Matrix3::operator*(const Vector3& v) const {
    return Vector3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                   m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
}

Vector3 operator*(const Vector3& v, const Matrix3& mat) {
    return Vector3(v.x * mat.m[0][0] + v.y * mat.m[1][0] + v.z * mat.m[2][0],
                   v.x * mat.m[0][1] + v.y * mat.m[1][1] + v.z * mat.m[2][1],
                   v.x * mat.m[0][2] + v.y * mat.m[1][2] + v.z * mat.m[2][2]);
}

Matrix3 Matrix3::operator-() const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = -m[r][c];
    return out;
}

Matrix3 Matrix3::operator*(float f) const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][c] * f;
    return out;
}

Matrix3 operator*(float f, const Matrix3& mat) { return mat * f; }

Matrix3 Matrix3::Transpose() const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = m[c][r];
    return out;
}

float Matrix3::Determinant() const {
    float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    float c10 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    float c20 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    return m[0][0] * c00 + m[0][1] * c10 + m[0][2] * c20;
}

// ---- inverse and axis-angle -------------------------------------------------

bool Matrix3::Inverse(Matrix3& out, float fTolerance) const {
    out.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    out.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    out.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    out.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    out.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    out.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    out.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    out.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    out.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    float det = m[0][0] * out.m[0][0] + m[0][1] * out.m[1][0] + m[0][2] * out.m[2][0];
    // Written as "not above" so that a NaN determinant also fails.
    if (!(fabsf(det) > fTolerance)) return false;
    float invDet = 1.0f / det;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] *= invDet;
    return true;
}

Matrix3 Matrix3::Inverse(float fTolerance) const {
    Matrix3 out = ZERO;
    // A singular matrix has no inverse: answer ZERO rather than the adjugate
    // the other form leaves behind, which would look like a valid result.
    if (!Inverse(out, fTolerance)) return ZERO;
    return out;
}

void Matrix3::FromAxisAngle(const Vector3& axis, const Radian& angle) {
    float c = cosf(angle.valueRadians());
    float s = sinf(angle.valueRadians());
    float t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    m[0][0] = x * x * t + c;
    m[0][1] = x * y * t - z * s;
    m[0][2] = x * z * t + y * s;
    m[1][0] = x * y * t + z * s;
    m[1][1] = y * y * t + c;
    m[1][2] = y * z * t - x * s;
    m[2][0] = x * z * t - y * s;
    m[2][1] = y * z * t + x * s;
    m[2][2] = z * z * t + c;
}

void Matrix3::ToAxisAngle(Vector3& axis, Radian& angle) const {
    float trace = m[0][0] + m[1][1] + m[2][2];
    angle = Math::ACos((trace - 1.0f) * 0.5f);
    float a = angle.valueRadians();
    if (!(a > 0.0f)) {
        axis = Vector3::UNIT_X;
        return;
    }
    if (a < Math::PI) {
        axis = Vector3(m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]);
        axis.normalise();
        return;
    }
    // Angle PI: the antisymmetric part vanishes; the axis comes from the
    // largest diagonal element (ties to the earlier axis).
    if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        float x = 0.5f * sqrtf(m[0][0] - m[1][1] - m[2][2] + 1.0f);
        float half = 0.5f / x;
        axis = Vector3(x, m[0][1] * half, m[0][2] * half);
    } else if (m[1][1] >= m[2][2]) {
        float y = 0.5f * sqrtf(m[1][1] - m[0][0] - m[2][2] + 1.0f);
        float half = 0.5f / y;
        axis = Vector3(m[0][1] * half, y, m[1][2] * half);
    } else {
        float z = 0.5f * sqrtf(m[2][2] - m[0][0] - m[1][1] + 1.0f);
        float half = 0.5f / z;
        axis = Vector3(m[0][2] * half, m[1][2] * half, z);
    }
}

// ---- Euler angles -----------------------------------------------------------

namespace {

Matrix3 rotX(float a) {
    float c = cosf(a), s = sinf(a);
    return Matrix3(1, 0, 0, 0, c, -s, 0, s, c);
}

Matrix3 rotY(float a) {
    float c = cosf(a), s = sinf(a);
    return Matrix3(c, 0, s, 0, 1, 0, -s, 0, c);
}

Matrix3 rotZ(float a) {
    float c = cosf(a), s = sinf(a);
    return Matrix3(c, -s, 0, s, c, 0, 0, 0, 1);
}

// The common shape of the six conversions: the middle angle from the one
// element equal to +-sin(second); off the poles the outer angles from the
// elements that hold only them; at a pole (second = +-HALF_PI) the third angle
// is 0 and the first one carries the combined rotation, read from the two
// elements that hold it at that pole.
struct EulerReading {
    float sinSecond;               // the element equal to sin(second)
    float firstY, firstX;          // atan2 arguments of first, off the poles
    float thirdY, thirdX;          // atan2 arguments of third, off the poles
    float northY, northX;          // first at second = +HALF_PI
    float southY, southX;          // first at second = -HALF_PI
};

bool readEuler(const EulerReading& e, Radian& first, Radian& second, Radian& third) {
    second = Math::ASin(e.sinSecond);
    float b = second.valueRadians();
    if (b < Math::HALF_PI && b > -Math::HALF_PI) {
        first = Radian(atan2f(e.firstY, e.firstX));
        third = Radian(atan2f(e.thirdY, e.thirdX));
        return true;
    }
    third = Radian(0.0f);
    first = (b >= Math::HALF_PI) ? Radian(atan2f(e.northY, e.northX)) : Radian(atan2f(e.southY, e.southX));
    return false;
}

}  // namespace

void Matrix3::FromEulerAnglesXYZ(const Radian& first, const Radian& second, const Radian& third) {
    *this = rotX(first.valueRadians()) * (rotY(second.valueRadians()) * rotZ(third.valueRadians()));
}

void Matrix3::FromEulerAnglesXZY(const Radian& first, const Radian& second, const Radian& third) {
    *this = rotX(first.valueRadians()) * (rotZ(second.valueRadians()) * rotY(third.valueRadians()));
}

void Matrix3::FromEulerAnglesYXZ(const Radian& first, const Radian& second, const Radian& third) {
    *this = rotY(first.valueRadians()) * (rotX(second.valueRadians()) * rotZ(third.valueRadians()));
}

void Matrix3::FromEulerAnglesYZX(const Radian& first, const Radian& second, const Radian& third) {
    *this = rotY(first.valueRadians()) * (rotZ(second.valueRadians()) * rotX(third.valueRadians()));
}

void Matrix3::FromEulerAnglesZXY(const Radian& first, const Radian& second, const Radian& third) {
    *this = rotZ(first.valueRadians()) * (rotX(second.valueRadians()) * rotY(third.valueRadians()));
}

void Matrix3::FromEulerAnglesZYX(const Radian& first, const Radian& second, const Radian& third) {
    *this = rotZ(first.valueRadians()) * (rotY(second.valueRadians()) * rotX(third.valueRadians()));
}

// In each product below, a, b, c are the first, second and third angle. The
// pole readings follow from setting sin(b) = +-1, cos(b) = 0 in the product.

bool Matrix3::ToEulerAnglesXYZ(Radian& first, Radian& second, Radian& third) const {
    // Rows: (cb cc, -cb sc, sb), (.., .., -sa cb), (.., .., ca cb); at the
    // poles row 1 starts with (+-sin(a -+ c), cos(a -+ c)).
    return readEuler({m[0][2], -m[1][2], m[2][2], -m[0][1], m[0][0], m[1][0], m[1][1], -m[1][0], m[1][1]}, first,
                     second, third);
}

bool Matrix3::ToEulerAnglesXZY(Radian& first, Radian& second, Radian& third) const {
    // Rows: (cb cc, -sb, cb sc), (.., ca cb, ..), (.., sa cb, ..); at both
    // poles (-m12, m22) is (sin, cos) of the combined angle.
    return readEuler({-m[0][1], m[2][1], m[1][1], m[0][2], m[0][0], -m[1][2], m[2][2], -m[1][2], m[2][2]}, first,
                     second, third);
}

bool Matrix3::ToEulerAnglesYXZ(Radian& first, Radian& second, Radian& third) const {
    // Rows: (.., .., sa cb), (cb sc, cb cc, -sb), (.., .., ca cb); at the
    // poles row 0 is (cos(a -+ c), +-sin(a -+ c), 0).
    return readEuler({-m[1][2], m[0][2], m[2][2], m[1][0], m[1][1], m[0][1], m[0][0], -m[0][1], m[0][0]}, first,
                     second, third);
}

bool Matrix3::ToEulerAnglesYZX(Radian& first, Radian& second, Radian& third) const {
    // Rows: (ca cb, .., ..), (sb, cb cc, -cb sc), (-sa cb, .., ..); at the
    // poles row 2 is (0, +-sin(a +- c), cos(a +- c)).
    return readEuler({m[1][0], -m[2][0], m[0][0], -m[1][2], m[1][1], m[2][1], m[2][2], -m[2][1], m[2][2]}, first,
                     second, third);
}

bool Matrix3::ToEulerAnglesZXY(Radian& first, Radian& second, Radian& third) const {
    // Rows: (.., -sa cb, ..), (.., ca cb, ..), (-cb sc, sb, cb cc); at the
    // poles row 0 is (cos(a +- c), 0, +-sin(a +- c)).
    return readEuler({m[2][1], -m[0][1], m[1][1], -m[2][0], m[2][2], m[0][2], m[0][0], -m[0][2], m[0][0]}, first,
                     second, third);
}

bool Matrix3::ToEulerAnglesZYX(Radian& first, Radian& second, Radian& third) const {
    // Rows: (ca cb, .., ..), (sa cb, .., ..), (-sb, cb sc, cb cc). At
    // second = HALF_PI row 0 is (0, -sin(a - c), cos(a - c)); at -HALF_PI it
    // is (0, -sin(a + c), -cos(a + c)), so both elements change sign there.
    return readEuler({-m[2][0], m[1][0], m[0][0], m[2][1], m[2][2], -m[0][1], m[0][2], -m[0][1], -m[0][2]}, first,
                     second, third);
}

// ---- Gram-Schmidt and QDU -------------------------------------------------

void Matrix3::Orthonormalize() {
    Vector3 c0 = GetColumn(0), c1 = GetColumn(1), c2 = GetColumn(2);
    c0 = c0 * Math::InvSqrt(c0.dot(c0));
    c1 = c1 - c0 * c0.dot(c1);
    c1 = c1 * Math::InvSqrt(c1.dot(c1));
    // Both projections of column 2 are taken from its value before this step.
    float d0 = c0.dot(c2), d1 = c1.dot(c2);
    c2 = c2 - (c0 * d0 + c1 * d1);
    c2 = c2 * Math::InvSqrt(c2.dot(c2));
    FromAxes(c0, c1, c2);
}

void Matrix3::QDUDecomposition(Matrix3& Q, Vector3& D, Vector3& U) const {
    Q = *this;
    Q.Orthonormalize();
    if (Q.Determinant() < 0.0f) Q = -Q;
    Vector3 q0 = Q.GetColumn(0), q1 = Q.GetColumn(1), q2 = Q.GetColumn(2);
    Vector3 m0 = GetColumn(0), m1 = GetColumn(1), m2 = GetColumn(2);
    // R = Q^T M is upper triangular; its diagonal is the scale, the rest
    // divided by it the shear.
    D = Vector3(q0.dot(m0), q1.dot(m1), q2.dot(m2));
    U = Vector3(q0.dot(m1) / D.x, q0.dot(m2) / D.x, q1.dot(m2) / D.y);
}

// ---- symmetric eigen-solver -----------------------------------------------

void Matrix3::Tridiagonal(float diag[3], float subDiag[3]) {
    float a = m[0][0], b = m[0][1], c = m[0][2];
    float d = m[1][1], e = m[1][2], f = m[2][2];
    diag[0] = a;
    subDiag[2] = 0.0f;
    if (fabsf(c) >= EPSILON) {
        // One reflection in the plane of rows 1 and 2 clears m[0][2].
        float len = sqrtf(b * b + c * c);
        float inv = 1.0f / len;
        b *= inv;
        c *= inv;
        float q = 2.0f * b * e + c * (f - d);
        diag[1] = d + c * q;
        diag[2] = f - c * q;
        subDiag[0] = len;
        subDiag[1] = e - b * q;
        *this = Matrix3(1, 0, 0, 0, b, c, 0, c, -b);
    } else {
        diag[1] = d;
        diag[2] = f;
        subDiag[0] = b;
        subDiag[1] = e;
        *this = IDENTITY;
    }
}

namespace {

// sqrt(a^2 + b^2) without overflow for large components.
float pythag(float a, float b) {
    float absA = fabsf(a), absB = fabsf(b);
    if (absA > absB) {
        float t = absB / absA;
        return absA * sqrtf(1.0f + t * t);
    }
    if (absB == 0.0f) return 0.0f;
    float t = absA / absB;
    return absB * sqrtf(1.0f + t * t);
}

}  // namespace

bool Matrix3::QLAlgorithm(float diag[3], float subDiag[3]) {
    const int maxIterations = 32;
    for (int l = 0; l < 3; ++l) {
        int iter = 0;
        for (;;) {
            // Find the first negligible subdiagonal element at or after l; the
            // last one (subDiag[2]) always counts as negligible.
            int mm = l;
            for (; mm < 2; ++mm) {
                float sum = fabsf(diag[mm]) + fabsf(diag[mm + 1]);
                if (fabsf(subDiag[mm]) + sum == sum) break;
            }
            if (mm == l) break;
            if (iter++ == maxIterations) return false;

            // Implicit shift from the leading 2x2 block.
            float g = (diag[l + 1] - diag[l]) / (2.0f * subDiag[l]);
            float r = pythag(g, 1.0f);
            g = diag[mm] - diag[l] + subDiag[l] / (g + (g >= 0.0f ? fabsf(r) : -fabsf(r)));
            float s = 1.0f, c = 1.0f, p = 0.0f;
            bool underflow = false;
            for (int i = mm - 1; i >= l; --i) {
                float f = s * subDiag[i];
                float b = c * subDiag[i];
                r = pythag(f, g);
                subDiag[i + 1] = r;
                if (r == 0.0f) {
                    // The rotation vanished: deflate and start the step again.
                    diag[i + 1] -= p;
                    subDiag[mm] = 0.0f;
                    underflow = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = diag[i + 1] - p;
                r = (diag[i] - g) * s + 2.0f * c * b;
                p = s * r;
                diag[i + 1] = g + p;
                g = c * r - b;
                for (int k = 0; k < 3; ++k) {
                    float t = m[k][i + 1];
                    m[k][i + 1] = s * m[k][i] + c * t;
                    m[k][i] = c * m[k][i] - s * t;
                }
            }
            if (underflow) continue;
            diag[l] -= p;
            subDiag[l] = g;
            subDiag[mm] = 0.0f;
        }
    }
    return true;
}

void Matrix3::EigenSolveSymmetric(float eigenValue[3], Vector3 eigenVector[3]) const {
    Matrix3 work = *this;
    float subDiag[3];
    work.Tridiagonal(eigenValue, subDiag);
    work.QLAlgorithm(eigenValue, subDiag);
    for (int i = 0; i < 3; ++i) eigenVector[i] = work.GetColumn(i);
    // Keep the eigenvectors a right-handed set.
    if (eigenVector[0].dot(eigenVector[1].cross(eigenVector[2])) < 0.0f) eigenVector[2] = -eigenVector[2];
}

void Matrix3::TensorProduct(const Vector3& u, const Vector3& v, Matrix3& product) {
    const float uc[3] = {u.x, u.y, u.z};
    const float vc[3] = {v.x, v.y, v.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) product.m[r][c] = uc[r] * vc[c];
}

// ---- cubic root and spectral norm -----------------------------------------

float Matrix3::MaxCubicRoot(const float coeff[3]) {
    const float tolerance = 1e-06f;
    const int maxSteps = 16;
    // A (near) triple root: the root is -c2/3.
    if (coeff[2] * coeff[2] - 3.0f * coeff[1] <= tolerance) return -0.33333334f * coeff[2];

    // Newton's method from above every root (the companion matrix's column
    // norm bounds them) descends onto the largest one. Starting at 1 instead
    // whenever the polynomial is not negative there would settle on a
    // smaller root when 1 lies between two roots, as it does for the matrices
    // of SpectralNorm whose two largest values both exceed 1.
    float x = fabsf(coeff[2]) + 1.0f;
    x = fmaxf(x, fabsf(coeff[1]) + 1.0f);
    x = fmaxf(x, fabsf(coeff[0]));
    for (int step = 0; step < maxSteps; ++step) {
        float poly = ((x + coeff[2]) * x + coeff[1]) * x + coeff[0];
        if (!(fabsf(poly) > tolerance)) break;
        x -= poly / ((3.0f * x + 2.0f * coeff[2]) * x + coeff[1]);
    }
    return x;
}

float Matrix3::SpectralNorm() const {
    Matrix3 p;
    float pMax = 0.0f;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            p.m[r][c] = m[0][r] * m[0][c] + m[1][r] * m[1][c] + m[2][r] * m[2][c];
            if (p.m[r][c] > pMax) pMax = p.m[r][c];
        }
    }
    // The zero matrix has norm 0; scaling by 1/0 would only make NaN of it.
    if (pMax == 0.0f) return 0.0f;
    p = p * (1.0f / pMax);
    float coeff[3];
    coeff[0] = -p.Determinant();
    coeff[1] = p.m[0][0] * p.m[1][1] - p.m[0][1] * p.m[1][0] + p.m[0][0] * p.m[2][2] - p.m[0][2] * p.m[2][0] +
               p.m[1][1] * p.m[2][2] - p.m[1][2] * p.m[2][1];
    coeff[2] = -(p.m[0][0] + p.m[1][1] + p.m[2][2]);
    return sqrtf(MaxCubicRoot(coeff) * pMax);
}

// ---- singular value decomposition -----------------------------------------

namespace {

// Rotation of columns i and j of a matrix: col_i' = c col_i + s col_j,
// col_j' = -s col_i + c col_j.
void rotateColumns(Matrix3& a, int i, int j, float c, float s) {
    for (int r = 0; r < 3; ++r) {
        float ai = a.m[r][i], aj = a.m[r][j];
        a.m[r][i] = c * ai + s * aj;
        a.m[r][j] = -s * ai + c * aj;
    }
}

// The same on rows i and j.
void rotateRows(Matrix3& a, int i, int j, float c, float s) {
    for (int k = 0; k < 3; ++k) {
        float ai = a.m[i][k], aj = a.m[j][k];
        a.m[i][k] = c * ai + s * aj;
        a.m[j][k] = -s * ai + c * aj;
    }
}

// The rotation (c, s) that turns the pair (y, z) into (r, 0). The length is
// taken by pythag so that tiny pairs, whose squares would underflow, still
// give a unit (c, s).
void givens(float y, float z, float& c, float& s) {
    float r = pythag(y, z);
    if (r == 0.0f) {
        c = 1.0f;
        s = 0.0f;
        return;
    }
    c = y / r;
    s = z / r;
}

// A right rotation of columns i, j applied to the bidiagonal A (A' = A G)
// keeps A = L A R by the inverse rotation on rows i, j of R.
void rightRotation(Matrix3& A, Matrix3& R, int i, int j, float c, float s) {
    rotateColumns(A, i, j, c, s);
    rotateRows(R, i, j, c, s);
}

// A left rotation of rows i, j (A' = H A) moves into columns i, j of L.
void leftRotation(Matrix3& A, Matrix3& L, int i, int j, float c, float s) {
    rotateRows(A, i, j, c, s);
    rotateColumns(L, i, j, c, s);
}

// Diagonalises the upper triangular 2x2 block at rows and columns j, j + 1
// of the bidiagonal A in closed form: the block [[a, b], [0, d]] equals
// Rot(phi) diag(s1, s2) Rot(theta) with Rot(t) = [[cos t, -sin t], [sin t,
// cos t]], and those two rotations move into L and R.
void diagonaliseBlock(Matrix3& A, Matrix3& L, Matrix3& R, int j, float& s1, float& s2) {
    float a = A.m[j][j], b = A.m[j][j + 1], d = A.m[j + 1][j + 1];
    float e = 0.5f * (a + d), f = 0.5f * (a - d), g = 0.5f * b, h = -0.5f * b;
    float q = sqrtf(e * e + h * h), r = sqrtf(f * f + g * g);
    s1 = q + r;
    s2 = q - r;
    float a1 = atan2f(g, f), a2 = atan2f(h, e);
    float theta = 0.5f * (a2 - a1), phi = 0.5f * (a2 + a1);
    // L' = L Rot(phi): col_j' = c col_j + s col_j+1, col_j+1' = -s col_j + c col_j+1.
    rotateColumns(L, j, j + 1, cosf(phi), sinf(phi));
    // R' = Rot(theta) R: row_j' = c row_j - s row_j+1, row_j+1' = s row_j + c row_j+1.
    rotateRows(R, j, j + 1, cosf(theta), -sinf(theta));
    A.m[j][j] = s1;
    A.m[j][j + 1] = 0.0f;
    A.m[j + 1][j] = 0.0f;
    A.m[j + 1][j + 1] = s2;
}

// Householder reflection I - 2 v v^T / (v^T v) that maps x to (alpha, 0...):
// fills v and returns v^T v (0 when x is zero and nothing is to be done).
float householder(const float* x, int n, float* v, float& alpha) {
    float norm2 = 0.0f;
    for (int i = 0; i < n; ++i) norm2 += x[i] * x[i];
    float norm = sqrtf(norm2);
    if (!(norm > 0.0f)) return 0.0f;
    // The sign opposite to x[0] avoids cancellation in v[0].
    alpha = (x[0] >= 0.0f) ? -norm : norm;
    v[0] = x[0] - alpha;
    for (int i = 1; i < n; ++i) v[i] = x[i];
    float vv = 0.0f;
    for (int i = 0; i < n; ++i) vv += v[i] * v[i];
    return vv;
}

// A (near) zero diagonal element stalls the shifted steps: its superdiagonal
// neighbour never shrinks. Rotations then clear that neighbour directly,
// after which one of the stopping tests holds. Returns whether it acted.
bool deflateZeroDiagonal(Matrix3& A, Matrix3& L, Matrix3& R) {
    float scale = fabsf(A.m[0][0]) + fabsf(A.m[0][1]) + fabsf(A.m[1][1]) + fabsf(A.m[1][2]) + fabsf(A.m[2][2]);
    float tiny = FLT_EPSILON * scale;
    float c, s;
    if (fabsf(A.m[2][2]) <= tiny) {
        // Last column: rotate it into columns 1 and then 0.
        A.m[2][2] = 0.0f;
        givens(A.m[1][1], A.m[1][2], c, s);
        rightRotation(A, R, 1, 2, c, s);
        A.m[1][2] = 0.0f;
        givens(A.m[0][0], A.m[0][2], c, s);
        rightRotation(A, R, 0, 2, c, s);
        A.m[0][2] = 0.0f;
        return true;
    }
    if (fabsf(A.m[1][1]) <= tiny) {
        // Row 1 holds only a12: rotate it into row 2.
        A.m[1][1] = 0.0f;
        givens(A.m[2][2], A.m[1][2], c, s);
        leftRotation(A, L, 2, 1, c, s);
        A.m[1][2] = 0.0f;
        return true;
    }
    if (fabsf(A.m[0][0]) <= tiny) {
        // Row 0 holds only a01: rotate it into row 1, then the fill-in at
        // a02 into row 2.
        A.m[0][0] = 0.0f;
        givens(A.m[1][1], A.m[0][1], c, s);
        leftRotation(A, L, 1, 0, c, s);
        A.m[0][1] = 0.0f;
        givens(A.m[2][2], A.m[0][2], c, s);
        leftRotation(A, L, 2, 0, c, s);
        A.m[0][2] = 0.0f;
        return true;
    }
    return false;
}

}  // namespace

void Matrix3::Bidiagonalize(Matrix3& A, Matrix3& L, Matrix3& R) {
    L = IDENTITY;
    R = IDENTITY;
    float v[3], alpha = 0.0f;

    // Column 0 to (*, 0, 0): A = H1 A, L = H1.
    float col0[3] = {A.m[0][0], A.m[1][0], A.m[2][0]};
    float vv = householder(col0, 3, v, alpha);
    if (vv > 0.0f) {
        float k = 2.0f / vv;
        for (int c = 0; c < 3; ++c) {
            float s = k * (v[0] * A.m[0][c] + v[1] * A.m[1][c] + v[2] * A.m[2][c]);
            for (int r = 0; r < 3; ++r) A.m[r][c] -= s * v[r];
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) L.m[r][c] = (r == c ? 1.0f : 0.0f) - k * v[r] * v[c];
        A.m[0][0] = alpha;
        A.m[1][0] = 0.0f;
        A.m[2][0] = 0.0f;
    }

    // Row 0 to (*, *, 0) by a reflection of columns 1 and 2: A = A G, R = G.
    float row0[2] = {A.m[0][1], A.m[0][2]};
    vv = householder(row0, 2, v, alpha);
    if (vv > 0.0f) {
        float k = 2.0f / vv;
        for (int r = 0; r < 3; ++r) {
            float s = k * (A.m[r][1] * v[0] + A.m[r][2] * v[1]);
            A.m[r][1] -= s * v[0];
            A.m[r][2] -= s * v[1];
        }
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) R.m[r + 1][c + 1] = (r == c ? 1.0f : 0.0f) - k * v[r] * v[c];
        A.m[0][1] = alpha;
        A.m[0][2] = 0.0f;
    }

    // Column 1 to (*, *, 0) by a reflection of rows 1 and 2: A = H3 A, L = L H3.
    float col1[2] = {A.m[1][1], A.m[2][1]};
    vv = householder(col1, 2, v, alpha);
    if (vv > 0.0f) {
        float k = 2.0f / vv;
        for (int c = 0; c < 3; ++c) {
            float s = k * (v[0] * A.m[1][c] + v[1] * A.m[2][c]);
            A.m[1][c] -= s * v[0];
            A.m[2][c] -= s * v[1];
        }
        for (int r = 0; r < 3; ++r) {
            float s = k * (L.m[r][1] * v[0] + L.m[r][2] * v[1]);
            L.m[r][1] -= s * v[0];
            L.m[r][2] -= s * v[1];
        }
        A.m[1][1] = alpha;
        A.m[2][1] = 0.0f;
    }
}

void Matrix3::GolubKahanStep(Matrix3& A, Matrix3& L, Matrix3& R) {
    // Shift: the eigenvalue of the trailing 2x2 block of A^T A nearer to its
    // last diagonal entry.
    float t11 = A.m[0][1] * A.m[0][1] + A.m[1][1] * A.m[1][1];
    float t22 = A.m[1][2] * A.m[1][2] + A.m[2][2] * A.m[2][2];
    float t12 = A.m[1][1] * A.m[1][2];
    float trace = t11 + t22, diff = t11 - t22;
    float discr = sqrtf(diff * diff + 4.0f * t12 * t12);
    float root1 = 0.5f * (trace + discr), root2 = 0.5f * (trace - discr);
    float mu = (fabsf(root1 - t22) <= fabsf(root2 - t22)) ? root1 : root2;

    float c, s;
    // First rotation from the first column of A^T A - mu I, which starts the
    // bulge at A[1][0]; the next three rotations chase it off the bottom.
    givens(A.m[0][0] * A.m[0][0] - mu, A.m[0][0] * A.m[0][1], c, s);
    rightRotation(A, R, 0, 1, c, s);
    givens(A.m[0][0], A.m[1][0], c, s);
    leftRotation(A, L, 0, 1, c, s);
    A.m[1][0] = 0.0f;
    givens(A.m[0][1], A.m[0][2], c, s);
    rightRotation(A, R, 1, 2, c, s);
    A.m[0][2] = 0.0f;
    givens(A.m[1][1], A.m[2][1], c, s);
    leftRotation(A, L, 1, 2, c, s);
    A.m[2][1] = 0.0f;
}

void Matrix3::SingularValueDecomposition(Matrix3& L, Vector3& S, Matrix3& R) const {
    Matrix3 A = *this;
    Bidiagonalize(A, L, R);
    float sv[3] = {A.m[0][0], A.m[1][1], A.m[2][2]};
    for (unsigned int pass = 0; pass < ms_iSvdMaxIterations; ++pass) {
        bool upperZero = fabsf(A.m[0][1]) <= ms_fSvdEpsilon * (fabsf(A.m[0][0]) + fabsf(A.m[1][1]));
        bool lowerZero = fabsf(A.m[1][2]) <= ms_fSvdEpsilon * (fabsf(A.m[1][1]) + fabsf(A.m[2][2]));
        if (upperZero && lowerZero) {
            sv[0] = A.m[0][0];
            sv[1] = A.m[1][1];
            sv[2] = A.m[2][2];
            break;
        }
        if (upperZero) {
            sv[0] = A.m[0][0];
            diagonaliseBlock(A, L, R, 1, sv[1], sv[2]);
            break;
        }
        if (lowerZero) {
            diagonaliseBlock(A, L, R, 0, sv[0], sv[1]);
            sv[2] = A.m[2][2];
            break;
        }
        if (deflateZeroDiagonal(A, L, R)) continue;
        GolubKahanStep(A, L, R);
        // Without convergence the result is the diagonal as it stands.
        sv[0] = A.m[0][0];
        sv[1] = A.m[1][1];
        sv[2] = A.m[2][2];
    }
    // Singular values are not negative: move each sign into R.
    for (int i = 0; i < 3; ++i) {
        if (sv[i] < 0.0f) {
            sv[i] = -sv[i];
            for (int c = 0; c < 3; ++c) R.m[i][c] = -R.m[i][c];
        }
    }
    S = Vector3(sv[0], sv[1], sv[2]);
}

void Matrix3::SingularValueComposition(const Matrix3& L, const Vector3& S, const Matrix3& R) {
    const float sv[3] = {S.x, S.y, S.z};
    Matrix3 scaled;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) scaled.m[r][c] = sv[r] * R.m[r][c];
    *this = L * scaled;
}
