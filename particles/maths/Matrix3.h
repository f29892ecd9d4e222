// Matrix3: a 3x3 float matrix, m[row][column], acting on column vectors.
// The particle renderer and effects build rotations with it; it also carries
// Euler-angle conversions and the numerical decompositions (Gram-Schmidt,
// QDU, symmetric eigen-solver, singular values, spectral norm).
#pragma once

#include <cstddef>

#include "particles/maths/Radian.h"
#include "particles/maths/Vector3.h"

class Matrix3 {
public:
    float m[3][3];

    // All elements zero.
    constexpr Matrix3() : m{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}} {}
    constexpr Matrix3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                      float m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}

    float* operator[](size_t row) { return m[row]; }
    const float* operator[](size_t row) const { return m[row]; }

    Vector3 GetColumn(size_t col) const { return Vector3(m[0][col], m[1][col], m[2][col]); }
    void SetColumn(size_t col, const Vector3& v);
    void FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);

    // Exact element comparison (NaN makes matrices unequal).
    bool operator==(const Matrix3& o) const;
    bool operator!=(const Matrix3& o) const { return !(*this == o); }

    Matrix3 operator+(const Matrix3& o) const;
    Matrix3 operator-(const Matrix3& o) const;
    Matrix3 operator*(const Matrix3& o) const;
    Vector3 operator*(const Vector3& v) const;
    Matrix3 operator-() const;
    Matrix3 operator*(float f) const;

    Matrix3 Transpose() const;
    float Determinant() const;
    // Writes the adjugate into out and, when |det| is above the tolerance,
    // scales it by 1/det and returns true; a singular matrix returns false
    // with the adjugate left in out.
    bool Inverse(Matrix3& out, float fTolerance = 1e-06f) const;
    // The inverse, or ZERO when the matrix is singular within the tolerance.
    Matrix3 Inverse(float fTolerance = 1e-06f) const;

    void FromAxisAngle(const Vector3& axis, const Radian& angle);
    // For a rotation: its angle in [0, PI] and unit axis; (1, 0, 0) when the
    // angle is 0.
    void ToAxisAngle(Vector3& axis, Radian& angle) const;

    // For the order ABC: the matrix becomes R_A(first) * R_B(second) *
    // R_C(third). ToEulerAngles* returns false at gimbal lock (second at
    // +-HALF_PI), where third is 0 and first carries the combined rotation
    // so that the angles still rebuild the matrix.
    void FromEulerAnglesXYZ(const Radian& first, const Radian& second, const Radian& third);
    void FromEulerAnglesXZY(const Radian& first, const Radian& second, const Radian& third);
    void FromEulerAnglesYXZ(const Radian& first, const Radian& second, const Radian& third);
    void FromEulerAnglesYZX(const Radian& first, const Radian& second, const Radian& third);
    void FromEulerAnglesZXY(const Radian& first, const Radian& second, const Radian& third);
    void FromEulerAnglesZYX(const Radian& first, const Radian& second, const Radian& third);
    bool ToEulerAnglesXYZ(Radian& first, Radian& second, Radian& third) const;
    bool ToEulerAnglesXZY(Radian& first, Radian& second, Radian& third) const;
    bool ToEulerAnglesYXZ(Radian& first, Radian& second, Radian& third) const;
    bool ToEulerAnglesYZX(Radian& first, Radian& second, Radian& third) const;
    bool ToEulerAnglesZXY(Radian& first, Radian& second, Radian& third) const;
    bool ToEulerAnglesZYX(Radian& first, Radian& second, Radian& third) const;

    // Classical Gram-Schmidt on the columns, in place.
    void Orthonormalize();
    // M = Q * diag(D) * U, Q orthonormal with positive determinant, U unit
    // upper triangular given by its elements (u01, u02, u12).
    void QDUDecomposition(Matrix3& Q, Vector3& D, Vector3& U) const;

    // Symmetric matrices: Householder reduction to tridiagonal form (the
    // matrix becomes the orthogonal transform), QL iteration with implicit
    // shifts (false when an eigenvalue does not converge within 32
    // iterations), and the two together.
    void Tridiagonal(float diag[3], float subDiag[3]);
    bool QLAlgorithm(float diag[3], float subDiag[3]);
    void EigenSolveSymmetric(float eigenValue[3], Vector3 eigenVector[3]) const;
    static void TensorProduct(const Vector3& u, const Vector3& v, Matrix3& product);

    // Largest real root of x^3 + c[2] x^2 + c[1] x + c[0] (of a cubic whose
    // roots are all real), by at most 16 Newton steps that stop once the
    // polynomial is within 1e-6 of 0.
    static float MaxCubicRoot(const float coeff[3]);
    // Largest singular value, as the largest root of the characteristic
    // cubic of M^T M. The polynomial tolerance limits the precision where the
    // largest values nearly coincide (within about 1% for uniform scales).
    float SpectralNorm() const;

    // Singular value decomposition M = L * diag(S) * R with L and R
    // orthonormal and S not negative.
    static void Bidiagonalize(Matrix3& A, Matrix3& L, Matrix3& R);
    static void GolubKahanStep(Matrix3& A, Matrix3& L, Matrix3& R);
    void SingularValueDecomposition(Matrix3& L, Vector3& S, Matrix3& R) const;
    void SingularValueComposition(const Matrix3& L, const Vector3& S, const Matrix3& R);

    static const float EPSILON;
    static const Matrix3 ZERO;
    static const Matrix3 IDENTITY;
    static const float ms_fSvdEpsilon;
    static const unsigned int ms_iSvdMaxIterations;
};

// v^T * M.
Vector3 operator*(const Vector3& v, const Matrix3& mat);
Matrix3 operator*(float f, const Matrix3& mat);
