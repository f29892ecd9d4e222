// test-links: particles/maths
// Matrix3: inverse (singular and regular), axis-angle, Euler angles in all
// six orders with the gimbal poles, Gram-Schmidt, QDU, the symmetric
// eigen-solver, the cubic root and spectral norm, and the singular value
// decomposition on random matrices.
#include "particles/maths/Matrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "particles/maths/Math.h"

namespace {

// Checks Matrix3 mostly through identities that a correct result has to satisfy: a matrix times
// its inverse gives the identity, a decomposition multiplied back gives its input, an eigenvector
// is only scaled by its matrix. The helpers reduce two matrices to one worst-element error, which
// the tests hold against a tolerance. Random inputs come from a generator seeded inside each test,
// so no test depends on which others ran before it. Exact comparison is mainly for small whole
// numbers and special values, where no rounding is expected.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

float maxDiff(const Matrix3& a, const Matrix3& b) {
    float d = 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) d = std::fmax(d, std::fabs(a[r][c] - b[r][c]));
    return d;
}

// Subtracting ZERO leaves the elements themselves, so this is the largest magnitude in the matrix.
// Tolerances are scaled with it.
float maxAbs(const Matrix3& a) { return maxDiff(a, Matrix3::ZERO); }

// How far M^T M is from the identity.
float orthoError(const Matrix3& m) { return maxDiff(m.Transpose() * m, Matrix3::IDENTITY); }

// The generator is taken by reference so that successive calls continue one sequence; a copy would
// return the same matrix each time.
Matrix3 randomMatrix(std::mt19937& gen, float range) {
    std::uniform_real_distribution<float> d(-range, range);
    Matrix3 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = d(gen);
    return m;
}

// The axis is normalised first because the axis-angle formula gives a rotation only for a unit
// axis. The angle lies between -PI and PI.
Matrix3 randomRotation(std::mt19937& gen) {
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    Vector3 axis(d(gen), d(gen), d(gen));
    axis.normalise();
    Matrix3 m;
    m.FromAxisAngle(axis, Radian(d(gen) * Math::PI));
    return m;
}

TEST(Matrix3Arithmetic, ProductsAndDeterminant) {
    Matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 10);
    // 1 * (50 - 48) - 2 * (40 - 42) + 3 * (32 - 35) = 2 + 4 - 9 = -3, exact in float.
    EXPECT_EQ(a.Determinant(), -3.0f);
    EXPECT_EQ(a * Matrix3::IDENTITY, a);
    EXPECT_EQ(a.Transpose().Transpose(), a);
    EXPECT_EQ(a.GetColumn(2), Vector3(3, 6, 10));
    // M v and v^T M.
    EXPECT_EQ(a * Vector3(1, 0, -1), Vector3(-2, -2, -3));
    // A row vector combines rows: row 0 minus row 2 is (1 - 7, 2 - 8, 3 - 10). The column form
    // above combines columns instead, so mixing up the two operators shows.
    EXPECT_EQ(Vector3(1, 0, -1) * a, Vector3(-6, -6, -7));
    Matrix3 b;
    // The three axes become columns, not rows: (1, 4, 7) is the first column of a.
    b.FromAxes(Vector3(1, 4, 7), Vector3(2, 5, 8), Vector3(3, 6, 10));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a - a, Matrix3::ZERO);
    EXPECT_EQ(2.0f * a, a + a);
    EXPECT_EQ(-a * 1.0f, Matrix3::ZERO - a);
    Matrix3 n = a;
    // NaN differs from itself, so a matrix holding one must compare unequal even to itself. A
    // bytewise comparison would fail here.
    n[1][1] = kNaN;
    EXPECT_NE(n, n);
}

TEST(Matrix3Inverse, SingularLeavesTheAdjugateAndReportsFailure) {
    Matrix3 diag110(1, 0, 0, 0, 1, 0, 0, 0, 0);
    // Starting from IDENTITY shows that out is written even on failure: the ones at [0][0] and
    // [1][1] have to become 0. Only the cofactor at [2][2] is nonzero, 1 * 1 - 0 * 0 = 1.
    Matrix3 out = Matrix3::IDENTITY;
    EXPECT_FALSE(diag110.Inverse(out, 1e-6f));
    EXPECT_EQ(out, Matrix3(0, 0, 0, 0, 0, 0, 0, 0, 1));
    // The value form answers ZERO for a singular matrix, not the adjugate.
    EXPECT_EQ(diag110.Inverse(1e-6f), Matrix3::ZERO);
    EXPECT_EQ(Matrix3::ZERO.Inverse(), Matrix3::ZERO);
    // A NaN determinant fails too.
    Matrix3 n = Matrix3::IDENTITY;
    n[0][0] = kNaN;
    EXPECT_FALSE(n.Inverse(out, 1e-6f));

    EXPECT_TRUE(Matrix3::IDENTITY.Inverse(out, 1e-6f));
    EXPECT_EQ(out, Matrix3::IDENTITY);
    // Within the tolerance counts as singular.
    Matrix3 tiny(1e-3f, 0, 0, 0, 1e-2f, 0, 0, 0, 1e-2f);  // det 1e-7
    // The same matrix fails or succeeds by tolerance alone: 1e-7 is below 1e-6 but above 1e-8.
    EXPECT_FALSE(tiny.Inverse(out, 1e-6f));
    EXPECT_TRUE(tiny.Inverse(out, 1e-8f));
}

TEST(Matrix3Inverse, RandomMatricesInvert) {
    std::mt19937 gen(11);
    for (int i = 0; i < 200; ++i) {
        Matrix3 m = randomMatrix(gen, 4.0f);
        // Dividing by a small determinant magnifies rounding error, so nearly singular draws are
        // left out to keep the fixed 1e-4 bound meaningful.
        if (std::fabs(m.Determinant()) < 0.5f) continue;
        Matrix3 inv;
        ASSERT_TRUE(m.Inverse(inv));
        EXPECT_LT(maxDiff(m * inv, Matrix3::IDENTITY), 1e-4f);
    }
}

TEST(Matrix3AxisAngle, CasesAndRoundTrips) {
    Vector3 axis;
    Radian angle;
    // No rotation has no axis of its own; callers get UNIT_X with angle 0, still a unit vector.
    Matrix3::IDENTITY.ToAxisAngle(axis, angle);
    EXPECT_EQ(angle.valueRadians(), 0.0f);
    EXPECT_EQ(axis, Vector3::UNIT_X);

    // Half turns: the axis comes from the largest diagonal element.
    struct Case {
        Matrix3 m;
        Vector3 axis;
    } halfTurns[] = {
        {Matrix3(1, 0, 0, 0, -1, 0, 0, 0, -1), Vector3(1, 0, 0)},
        {Matrix3(-1, 0, 0, 0, 1, 0, 0, 0, -1), Vector3(0, 1, 0)},
        {Matrix3(-1, 0, 0, 0, -1, 0, 0, 0, 1), Vector3(0, 0, 1)},
    };
    // At a half turn the matrix is symmetric, so the differences of opposite elements, which
    // normally give the axis, are all zero. Axis and negated axis describe the same turn; these
    // cases expect the positive one.
    for (const Case& c : halfTurns) {
        c.m.ToAxisAngle(axis, angle);
        EXPECT_EQ(angle.valueRadians(), Math::PI);
        EXPECT_EQ(axis, c.axis);
    }

    std::mt19937 gen(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int i = 0; i < 100; ++i) {
        Vector3 ax(d(gen), d(gen), d(gen));
        ax.normalise();
        // The range is 0.05 to 3.05. Past PI the same rotation would read back as a smaller angle
        // about the opposite axis, and near 0 the axis is poorly determined.
        float a = 0.05f + 3.0f * std::fabs(d(gen));  // within (0, PI)
        Matrix3 m;
        m.FromAxisAngle(ax, Radian(a));
        EXPECT_LT(orthoError(m), 1e-5f);
        EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
        m.ToAxisAngle(axis, angle);
        EXPECT_NEAR(angle.valueRadians(), a, 2e-3f);
        EXPECT_NEAR(axis.dot(ax), 1.0f, 1e-3f);
    }
}

typedef void (Matrix3::*FromEuler)(const Radian&, const Radian&, const Radian&);
typedef bool (Matrix3::*ToEuler)(Radian&, Radian&, Radian&) const;

// One row per order, so the same loops cover all six. The product is built from axis-angle
// matrices and so gives a reference that does not go through the Euler code.
struct EulerOrder {
    const char* name;
    FromEuler from;
    ToEuler to;
    Matrix3 (*product)(float, float, float);
};

Matrix3 rx(float a) { Matrix3 m; m.FromAxisAngle(Vector3::UNIT_X, Radian(a)); return m; }
Matrix3 ry(float a) { Matrix3 m; m.FromAxisAngle(Vector3::UNIT_Y, Radian(a)); return m; }
Matrix3 rz(float a) { Matrix3 m; m.FromAxisAngle(Vector3::UNIT_Z, Radian(a)); return m; }

// The letters name the factors from left to right, and the angles follow the letters, not the
// axes: in XZY the second angle turns about Z.
const EulerOrder kOrders[] = {
    {"XYZ", &Matrix3::FromEulerAnglesXYZ, &Matrix3::ToEulerAnglesXYZ,
     [](float a, float b, float c) { return rx(a) * ry(b) * rz(c); }},
    {"XZY", &Matrix3::FromEulerAnglesXZY, &Matrix3::ToEulerAnglesXZY,
     [](float a, float b, float c) { return rx(a) * rz(b) * ry(c); }},
    {"YXZ", &Matrix3::FromEulerAnglesYXZ, &Matrix3::ToEulerAnglesYXZ,
     [](float a, float b, float c) { return ry(a) * rx(b) * rz(c); }},
    {"YZX", &Matrix3::FromEulerAnglesYZX, &Matrix3::ToEulerAnglesYZX,
     [](float a, float b, float c) { return ry(a) * rz(b) * rx(c); }},
    {"ZXY", &Matrix3::FromEulerAnglesZXY, &Matrix3::ToEulerAnglesZXY,
     [](float a, float b, float c) { return rz(a) * rx(b) * ry(c); }},
    {"ZYX", &Matrix3::FromEulerAnglesZYX, &Matrix3::ToEulerAnglesZYX,
     [](float a, float b, float c) { return rz(a) * ry(b) * rx(c); }},
};

TEST(Matrix3Euler, EveryOrderComposesElementaryRotationsAndRoundTrips) {
    // Middle angles stay inside +-HALF_PI and outer ones inside +-PI. Outside those ranges another
    // triple describes the same rotation, and the angles read back would differ from those put in.
    const float angles[][3] = {{0.3f, 0.2f, 0.1f}, {-1.2f, 0.7f, 2.9f}, {2.0f, -1.4f, -0.5f}, {0, 0, 0}};
    for (const EulerOrder& o : kOrders) {
        for (const auto& a : angles) {
            Matrix3 m;
            (m.*o.from)(Radian(a[0]), Radian(a[1]), Radian(a[2]));
            EXPECT_LT(maxDiff(m, o.product(a[0], a[1], a[2])), 1e-6f) << o.name;
            Radian f, s, t;
            EXPECT_TRUE((m.*o.to)(f, s, t)) << o.name;
            EXPECT_NEAR(f.valueRadians(), a[0], 1e-5f) << o.name;
            EXPECT_NEAR(s.valueRadians(), a[1], 1e-5f) << o.name;
            EXPECT_NEAR(t.valueRadians(), a[2], 1e-5f) << o.name;
        }
    }
}

TEST(Matrix3Euler, GimbalPolesGiveAnglesThatRebuildTheMatrix) {
    for (const EulerOrder& o : kOrders) {
        for (float pole : {Math::HALF_PI, -Math::HALF_PI}) {
            for (float third : {0.1f, -0.6f, 2.0f}) {
                Matrix3 m;
                (m.*o.from)(Radian(0.3f), Radian(pole), Radian(third));
                Radian f, s, t;
                // False means the angles are not unique, not that they are unusable: the third is
                // set to 0 and the first carries the whole combined turn.
                EXPECT_FALSE((m.*o.to)(f, s, t)) << o.name << " " << pole;
                EXPECT_EQ(t.valueRadians(), 0.0f) << o.name;
                EXPECT_EQ(s.valueRadians(), pole) << o.name;
                // Only the combination of first and third is fixed at a pole,
                // and the angles read back must still give the same rotation.
                Matrix3 back;
                (back.*o.from)(f, s, t);
                EXPECT_LT(maxDiff(back, m), 1e-5f) << o.name << " pole " << pole << " third " << third;
            }
        }
    }
    // The combined angle for ZYX: first - third at the north pole, first +
    // third at the south pole.
    Matrix3 m;
    Radian f, s, t;
    // A middle turn of +HALF_PI carries the X axis onto -Z, so the third rotation acts as a
    // negative turn about Z: 0.3 - 0.1 = 0.2. At -HALF_PI it lands on +Z and the angles add up to
    // 0.4.
    m.FromEulerAnglesZYX(Radian(0.3f), Radian(Math::HALF_PI), Radian(0.1f));
    m.ToEulerAnglesZYX(f, s, t);
    EXPECT_NEAR(f.valueRadians(), 0.2f, 1e-5f);
    m.FromEulerAnglesZYX(Radian(0.3f), Radian(-Math::HALF_PI), Radian(0.1f));
    m.ToEulerAnglesZYX(f, s, t);
    EXPECT_NEAR(f.valueRadians(), 0.4f, 1e-5f);
}

TEST(Matrix3GramSchmidt, OrthonormalizeAndQdu) {
    std::mt19937 gen(3);
    for (int i = 0; i < 100; ++i) {
        Matrix3 m = randomMatrix(gen, 5.0f);
        // With nearly dependent columns, subtracting projections leaves little but rounding error,
        // so matrices of small volume are skipped.
        if (std::fabs(m.Determinant()) < 1.0f) continue;
        Matrix3 o = m;
        o.Orthonormalize();
        EXPECT_LT(orthoError(o), 1e-5f);
        // Column 0 keeps its direction.
        EXPECT_NEAR(o.GetColumn(0).dot(m.GetColumn(0)), m.GetColumn(0).length(), 1e-4f);

        Matrix3 q;
        Vector3 d, u;
        m.QDUDecomposition(q, d, u);
        EXPECT_LT(orthoError(q), 1e-5f);
        // Q must be a proper rotation even when m mirrors. The shear has determinant 1, so the
        // sign then sits in d: determinant -10 needs d.x * d.y * d.z = -10.
        EXPECT_NEAR(q.Determinant(), 1.0f, 1e-5f);
        Matrix3 scale(d.x, 0, 0, 0, d.y, 0, 0, 0, d.z);
        // u packs the elements above the unit diagonal row by row: [0][1], [0][2], [1][2].
        Matrix3 shear(1, u.x, u.y, 0, 1, u.z, 0, 0, 1);
        EXPECT_LT(maxDiff(q * scale * shear, m), 1e-4f);
    }
}

TEST(Matrix3Eigen, SymmetricMatricesDiagonalise) {
    std::mt19937 gen(21);
    for (int i = 0; i < 200; ++i) {
        Matrix3 a = randomMatrix(gen, 3.0f);
        // Adding the transpose makes any matrix symmetric, which the solver requires.
        Matrix3 s = a + a.Transpose();
        if (i % 5 == 0) s[0][2] = s[2][0] = 0.0f;  // already partly tridiagonal
        float values[3];
        Vector3 vectors[3];
        s.EigenSolveSymmetric(values, vectors);
        Matrix3 v;
        v.FromAxes(vectors[0], vectors[1], vectors[2]);
        EXPECT_LT(orthoError(v), 1e-5f);
        // An eigenvector may be negated and stay one, so handedness is a separate promise that the
        // residual below cannot check.
        EXPECT_GT(v.Determinant(), 0.0f);  // a right-handed set
        for (int k = 0; k < 3; ++k) {
            Vector3 lhs = s * vectors[k], rhs = vectors[k] * values[k];
            // The bound grows with the matrix: a largest element of 5 allows 1e-4 * 6 = 6e-4.
            EXPECT_LT((lhs - rhs).length(), 1e-4f * (1.0f + maxAbs(s)));
        }
    }
    float values[3];
    Vector3 vectors[3];
    // The input is already ascending, so this fixes the exact values but says nothing about
    // sorting.
    Matrix3(2, 0, 0, 0, 3, 0, 0, 0, 4).EigenSolveSymmetric(values, vectors);
    EXPECT_EQ(values[0], 2.0f);
    EXPECT_EQ(values[1], 3.0f);
    EXPECT_EQ(values[2], 4.0f);
}

TEST(Matrix3Eigen, NonConvergenceIsReportedAndEnds) {
    // Comparisons with NaN are false, so an off-diagonal element never counts as negligible. The
    // call has to give up by itself and return false.
    float diag[3] = {kNaN, 1.0f, 2.0f};
    float sub[3] = {1.0f, kNaN, 0.0f};
    Matrix3 m = Matrix3::IDENTITY;
    EXPECT_FALSE(m.QLAlgorithm(diag, sub));
}

TEST(Matrix3Norms, CubicRootAndSpectralNorm) {
    // Coefficients run from the constant term upwards, with a leading 1 implied: x^3 - 2.75x^2 +
    // 1.625x - 0.25 is the first case.
    struct Case {
        float coeff[3];
        float root;
        const char* what;
    } cases[] = {
        {{-0.25f, 1.625f, -2.75f}, 2.0f, "(x - 2)(x - 0.5)(x - 0.25), negative at 1"},
        {{-6.0f, 11.0f, -6.0f}, 3.0f, "(x - 1)(x - 2)(x - 3), zero at 1"},
        {{-0.968f, 2.97f, -3.0f}, 1.1f, "(x - 1.1)^2 (x - 0.8), positive at 1"},
        {{-8.0f, 12.0f, -6.0f}, 2.0f, "(x - 2)^3, the triple-root short cut"},
        {{0.0f, 0.0f, 0.0f}, 0.0f, "x^3"},
    };
    // The double root needs the loose bound: 0.002 beyond 1.1 the cubic is only about 1.2e-6,
    // close to float rounding.
    for (const Case& c : cases) EXPECT_NEAR(Matrix3::MaxCubicRoot(c.coeff), c.root, 2e-3f) << c.what;

    EXPECT_NEAR(Matrix3(2, 0, 0, 0, -3, 0, 0, 0, 1).SpectralNorm(), 3.0f, 1e-5f);
    EXPECT_EQ(Matrix3::ZERO.SpectralNorm(), 0.0f);
    // Two values above the largest element of M^T M: the norm is still the
    // largest of them.
    Matrix3 p(1, 0.1f, 0.1f, 0.1f, 1, -0.1f, 0.1f, -0.1f, 1);  // eigenvalues 1.1, 1.1, 0.8
    // The diagonal of M^T M is 1.02, its largest element, while two of its eigenvalues are 1.1^2 =
    // 1.21.
    EXPECT_NEAR(p.SpectralNorm(), 1.1f, 1e-3f);
    std::mt19937 gen(8);
    for (int i = 0; i < 50; ++i) {
        Matrix3 r = randomRotation(gen);
        // All three singular values are 4, a triple root, where small coefficient errors move the
        // root far more than usual; hence the 1% tolerance.
        EXPECT_NEAR((r * 4.0f).SpectralNorm(), 4.0f, 0.04f);
        // The rotation cancels in M^T M, leaving the squared diagonal, so the norm is 5 for every
        // r.
        Matrix3 stretch = r * Matrix3(5, 0, 0, 0, 1, 0, 0, 0, 0.5f);
        EXPECT_NEAR(stretch.SpectralNorm(), 5.0f, 1e-3f);
    }
}

TEST(Matrix3Tensor, OuterProduct) {
    Matrix3 p;
    Matrix3::TensorProduct(Vector3(1, 2, 3), Vector3(4, 5, 6), p);
    EXPECT_EQ(p, Matrix3(4, 5, 6, 8, 10, 12, 12, 15, 18));
}

void checkSvd(const Matrix3& m, const char* what) {
    Matrix3 l, r;
    // Negative start values make a component that is never written fail the sign checks.
    Vector3 s(-7, -7, -7);
    m.SingularValueDecomposition(l, s, r);
    EXPECT_GE(s.x, 0.0f) << what;
    EXPECT_GE(s.y, 0.0f) << what;
    EXPECT_GE(s.z, 0.0f) << what;
    EXPECT_LT(orthoError(l), 1e-5f) << what;
    EXPECT_LT(orthoError(r), 1e-5f) << what;
    Matrix3 back;
    back.SingularValueComposition(l, s, r);
    // Superdiagonal elements below 1e-4 of their neighbours count as zero.
    EXPECT_LE(maxDiff(back, m), 1e-3f * (1.0f + maxAbs(m))) << what;
    // The largest singular value is the spectral norm.
    float largest = std::fmax(s.x, std::fmax(s.y, s.z));
    EXPECT_NEAR(largest, m.SpectralNorm(), 1e-2f * largest + 1e-6f) << what;
}

TEST(Matrix3Svd, RandomMatricesOfEveryScaleAndRank) {
    std::mt19937 gen(2024);
    for (int i = 0; i < 3000; ++i) {
        float range = (i % 3 == 0) ? 0.01f : (i % 3 == 1 ? 1.0f : 100.0f);
        Matrix3 m = randomMatrix(gen, range);
        if (i % 7 == 0) {
            // Rank 2: the last row a combination of the others.
            for (int c = 0; c < 3; ++c) m[2][c] = 2.0f * m[0][c] + m[1][c];
        }
        // This runs after the rank step. At i = 77 both apply, and the matrix stays singular
        // because scaling a row cannot raise the rank.
        if (i % 11 == 0) {
            for (int c = 0; c < 3; ++c) m[1][c] *= 1e-3f;  // badly scaled
        }
        checkSvd(m, "random");
    }
}

TEST(Matrix3Svd, StructuredMatrices) {
    checkSvd(Matrix3::ZERO, "zero");
    checkSvd(Matrix3::IDENTITY, "identity");
    checkSvd(Matrix3(2, 0, 0, 0, -3, 0, 0, 0, 1), "signed diagonal");
    checkSvd(Matrix3(1, 2, 3, 2, 4, 6, 3, 6, 9), "rank 1");
    // The whole diagonal is zero while the superdiagonal is not; the singular values are 1, 1 and
    // 0.
    checkSvd(Matrix3(0, 1, 0, 0, 0, 1, 0, 0, 0), "nilpotent shift");
    checkSvd(Matrix3(0, 0, 0, 0, 0, 0, 0, 0, 5), "one element");
    checkSvd(Matrix3(1, 1, 0, 0, 1, 1, 0, 0, 1), "bidiagonal");
    Vector3 s;
    Matrix3 l, r;
    Matrix3(2, 0, 0, 0, -3, 0, 0, 0, 1).SingularValueDecomposition(l, s, r);
    // The values come back as magnitudes; the sign moved into R.
    EXPECT_NEAR(s.x + s.y + s.z, 6.0f, 1e-5f);
}

}  // namespace
