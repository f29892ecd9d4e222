// test-links: particles/maths
// Quaternion: building from angle and axis through the sine table, the two
// branches of the matrix conversion, inverses (including of zero), vector
// rotation and the interpolations.
#include "particles/maths/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "particles/maths/Math.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class QuaternionTest : public ::testing::Test {
protected:
    void SetUp() override { Math::init(4096); }
    void TearDown() override { Math::free_table(); }
};

void expectQuat(const Quaternion& q, float w, float x, float y, float z, float tol, const char* what = "") {
    EXPECT_NEAR(q.w, w, tol) << what;
    EXPECT_NEAR(q.x, x, tol) << what;
    EXPECT_NEAR(q.y, y, tol) << what;
    EXPECT_NEAR(q.z, z, tol) << what;
}

// Same rotation: q and -q both count.
void expectSameRotation(const Quaternion& a, const Quaternion& b, float tol, const char* what = "") {
    EXPECT_NEAR(std::fabs(a.Dot(b)), 1.0f, tol) << what;
}

Quaternion randomUnit(std::mt19937& gen) {
    std::normal_distribution<float> d;
    Quaternion q(d(gen), d(gen), d(gen), d(gen));
    q.normalise();
    return q;
}

TEST_F(QuaternionTest, FromAngleAxisReadsTheTable) {
    // Angle 0: entry 1024 for w (exactly 1) and entry 0 for the sine.
    const Vector3 axes[] = {Vector3::UNIT_X, Vector3(0.6f, 0.8f, 0), Vector3(0, 0, -1)};
    for (const Vector3& axis : axes) {
        Quaternion q(5, 5, 5, 5);
        q.FromAngleAxis(Radian(0.0f), axis);
        EXPECT_EQ(q, Quaternion::IDENTITY);
    }

    Quaternion half;
    half.FromAngleAxis(Radian(Math::PI), Vector3::UNIT_Z);
    EXPECT_EQ(half.z, Math::mSinTable[1024]);
    EXPECT_EQ(half.w, Math::mSinTable[2048]);
    EXPECT_NEAR(half.w, -8.7e-8f, 1e-8f);
    Vector3 turned = half * Vector3(1, 0, 0);
    EXPECT_NEAR(turned.x, -1.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-6f);

    // A small negative angle reads the last entry, not sin(-0.0005).
    Quaternion small;
    small.FromAngleAxis(Radian(-0.001f), Vector3::UNIT_Z);
    EXPECT_EQ(small.z, Math::mSinTable[4095]);
    EXPECT_NEAR(small.z, -0.00153f, 1e-5f);

    // Without a table it falls back to the library's sine and stays exact at 0.
    Math::free_table();
    Quaternion noTable;
    noTable.FromAngleAxis(Radian(0.0f), Vector3::UNIT_Y);
    EXPECT_EQ(noTable, Quaternion::IDENTITY);
    noTable.FromAngleAxis(Radian(1.0f), Vector3::UNIT_Y);
    EXPECT_EQ(noTable.y, sinf(0.5f));
}

TEST_F(QuaternionTest, ToAngleAxis) {
    Radian angle(9.0f);
    Vector3 axis;
    Quaternion::IDENTITY.ToAngleAxis(angle, axis);
    EXPECT_EQ(angle.valueRadians(), 0.0f);
    EXPECT_EQ(axis, Vector3::UNIT_X);

    Quaternion q;
    q.FromAngleAxis(Radian(1.2f), Vector3(0, 0.6f, 0.8f));
    q.ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle.valueRadians(), 1.2f, 3e-3f);
    EXPECT_NEAR(axis.y, 0.6f, 1e-5f);
    EXPECT_NEAR(axis.z, 0.8f, 1e-5f);
    // Out of range w (not a unit quaternion) is clamped by ACos.
    Quaternion(2, 0, 0, 1).ToAngleAxis(angle, axis);
    EXPECT_EQ(angle.valueRadians(), 0.0f);
}

TEST_F(QuaternionTest, RotationMatrixBothBranches) {
    Matrix3 m;
    Quaternion::IDENTITY.ToRotationMatrix(m);
    EXPECT_EQ(m, Matrix3::IDENTITY);  // all products exact

    struct Case {
        Matrix3 m;
        Quaternion q;
        const char* what;
    } cases[] = {
        {Matrix3::IDENTITY, Quaternion::IDENTITY, "trace branch"},
        {Matrix3(1, 0, 0, 0, -1, 0, 0, 0, -1), Quaternion(0, 1, 0, 0), "diagonal branch, x"},
        {Matrix3(-1, 0, 0, 0, 1, 0, 0, 0, -1), Quaternion(0, 0, 1, 0), "diagonal branch, y"},
        {Matrix3(-1, 0, 0, 0, -1, 0, 0, 0, 1), Quaternion(0, 0, 0, 1), "diagonal branch, z"},
    };
    for (const Case& c : cases) {
        Quaternion q(7, 7, 7, 7);
        q.FromRotationMatrix(c.m);
        EXPECT_EQ(q, c.q) << c.what;
    }

    // Random rotations through both branches and back.
    std::mt19937 gen(17);
    for (int i = 0; i < 500; ++i) {
        Quaternion q = randomUnit(gen);
        q.ToRotationMatrix(m);
        Quaternion back;
        back.FromRotationMatrix(m);
        expectSameRotation(back, q, 1e-5f);
        Vector3 v(0.3f, -1.0f, 2.0f);
        Vector3 a = q * v, b = m * v;
        EXPECT_LT((a - b).length(), 1e-5f);
        EXPECT_LT((q.xAxis() - m.GetColumn(0)).length(), 1e-6f);
        EXPECT_LT((q.yAxis() - m.GetColumn(1)).length(), 1e-6f);
        EXPECT_LT((q.zAxis() - m.GetColumn(2)).length(), 1e-6f);
        Vector3 axes[3];
        q.ToAxes(axes);
        Quaternion fromAxes;
        fromAxes.FromAxes(axes);
        expectSameRotation(fromAxes, q, 1e-5f);
    }
}

TEST_F(QuaternionTest, InverseOfZeroAndNormalising) {
    EXPECT_EQ(Quaternion::ZERO.Inverse(), Quaternion::ZERO);
    EXPECT_EQ(Quaternion(0, 0, 0, 0).Inverse(), Quaternion::ZERO);
    Quaternion q(1, 2, 3, 4);
    Quaternion prod = q * q.Inverse();
    expectQuat(prod, 1, 0, 0, 0, 1e-6f);
    EXPECT_EQ(q.UnitInverse(), Quaternion(1, -2, -3, -4));
    EXPECT_EQ(q.Norm(), 30.0f);
    EXPECT_EQ(q.normalise(), 30.0f);
    EXPECT_NEAR(q.Norm(), 1.0f, 1e-6f);
    // Normalising zero gives NaN components, never a crash.
    Quaternion z = Quaternion::ZERO;
    z.normalise();
    EXPECT_TRUE(std::isnan(z.w));
    // A NaN norm is not above zero: the inverse is ZERO.
    EXPECT_EQ(Quaternion(kNaN, 0, 0, 0).Inverse(), Quaternion::ZERO);
}

TEST_F(QuaternionTest, ProductComposesRotations) {
    Quaternion a, b;
    a.FromAngleAxis(Radian(Math::HALF_PI), Vector3::UNIT_Z);
    b.FromAngleAxis(Radian(Math::HALF_PI), Vector3::UNIT_X);
    Vector3 v(0, 1, 0);
    Vector3 seq = a * (b * v), once = (a * b) * v;
    EXPECT_LT((seq - once).length(), 1e-5f);
    EXPECT_NEAR(seq.x, 0.0f, 3e-3f);
    EXPECT_NEAR(seq.y, 0.0f, 3e-3f);
    EXPECT_NEAR(seq.z, 1.0f, 3e-3f);
    EXPECT_EQ(2.0f * a, a + a);
}

TEST_F(QuaternionTest, EqualsWithinAngularTolerance) {
    Quaternion q;
    q.FromAngleAxis(Radian(0.5f), Vector3::UNIT_Y);
    EXPECT_TRUE(q.equals(q, Radian(1e-3f)));
    // -q is the same rotation: its angle reads as PI.
    EXPECT_TRUE(q.equals(-q, Radian(1e-3f)));
    Quaternion r;
    r.FromAngleAxis(Radian(0.7f), Vector3::UNIT_Y);
    EXPECT_FALSE(q.equals(r, Radian(0.05f)));
    EXPECT_TRUE(q.equals(r, Radian(0.15f)));
    // NaN equals nothing, not even through the half-turn test.
    EXPECT_FALSE(q.equals(Quaternion(kNaN, 0, 0, 0), Radian(0.1f)));
    EXPECT_FALSE(Quaternion(0, kInf, 0, 0).equals(q, Radian(0.1f)));
}

TEST_F(QuaternionTest, RollPitchYaw) {
    struct Case {
        Vector3 axis;
        float roll, pitch, yaw;
    } cases[] = {
        {Vector3::UNIT_Z, 0.4f, 0, 0},
        {Vector3::UNIT_X, 0, 0.4f, 0},
        {Vector3::UNIT_Y, 0, 0, 0.4f},
    };
    for (const Case& c : cases) {
        Quaternion q;
        q.FromAngleAxis(Radian(0.4f), c.axis);
        for (bool reproject : {true, false}) {
            EXPECT_NEAR(q.getRoll(reproject).valueRadians(), c.roll, 3e-3f);
            EXPECT_NEAR(q.getPitch(reproject).valueRadians(), c.pitch, 3e-3f);
            EXPECT_NEAR(q.getYaw(reproject).valueRadians(), c.yaw, 3e-3f);
        }
    }
}

TEST_F(QuaternionTest, ExpAndLog) {
    EXPECT_EQ(Quaternion::IDENTITY.Log(), Quaternion(0, 0, 0, 0));
    EXPECT_EQ(Quaternion(0, 0, 0, 0).Exp(), Quaternion::IDENTITY);
    std::mt19937 gen(4);
    for (int i = 0; i < 100; ++i) {
        Quaternion q = randomUnit(gen);
        if (q.w < 0) q = -q;
        Quaternion back = q.Log().Exp();
        expectQuat(back, q.w, q.x, q.y, q.z, 2e-3f);
    }
    // Tiny vector parts pass through both unchanged.
    Quaternion tiny(0, 1e-5f, 0, 0);
    EXPECT_EQ(tiny.Exp().x, 1e-5f);
    // Outside the unit range of w nothing is divided.
    EXPECT_EQ(Quaternion(2, 1, 0, 0).Log(), Quaternion(0, 1, 0, 0));
}

TEST_F(QuaternionTest, SlerpIdentities) {
    std::mt19937 gen(9);
    for (int i = 0; i < 200; ++i) {
        Quaternion p = randomUnit(gen), q = randomUnit(gen);
        for (bool shortest : {false, true}) {
            expectSameRotation(Quaternion::Slerp(0.0f, p, q, shortest), p, 1e-5f);
            expectSameRotation(Quaternion::Slerp(1.0f, p, q, shortest), q, 1e-5f);
            Quaternion mid = Quaternion::Slerp(0.5f, p, q, shortest);
            EXPECT_NEAR(mid.Norm(), 1.0f, 1e-4f);
            // The midpoint is equally far from both ends.
            Quaternion qq = (shortest && p.Dot(q) < 0) ? -q : q;
            EXPECT_NEAR(mid.Dot(p), mid.Dot(qq), 1e-4f);
        }
        // The shortest path never goes the long way round.
        Quaternion s = Quaternion::Slerp(0.5f, p, q, true);
        EXPECT_GE(s.Dot(p), 0.7f - 1e-4f);
        expectSameRotation(Quaternion::nlerp(0.0f, p, q, true), p, 1e-5f);
        expectSameRotation(Quaternion::nlerp(1.0f, p, q, true), q, 1e-5f);
    }
    // Opposite ends of one rotation: the flip makes them equal and the linear
    // branch gives IDENTITY.
    EXPECT_EQ(Quaternion::Slerp(0.5f, Quaternion::IDENTITY, -Quaternion::IDENTITY, true), Quaternion::IDENTITY);
    Quaternion p = Quaternion::IDENTITY;
    EXPECT_EQ(Quaternion::Slerp(0.3f, p, p), p);
}

TEST_F(QuaternionTest, ExtraSpinsSquadAndControlPoints) {
    Quaternion p;
    p.FromAngleAxis(Radian(0.8f), Vector3::UNIT_X);
    EXPECT_EQ(Quaternion::SlerpExtraSpins(0.4f, p, p, 3), p);
    Quaternion q;
    q.FromAngleAxis(Radian(1.6f), Vector3::UNIT_X);
    // No extra spins: the same path as Slerp.
    expectQuat(Quaternion::SlerpExtraSpins(0.3f, p, q, 0), Quaternion::Slerp(0.3f, p, q).w,
               Quaternion::Slerp(0.3f, p, q).x, 0, 0, 1e-5f);
    // One extra spin ends at the same place.
    expectSameRotation(Quaternion::SlerpExtraSpins(1.0f, p, q, 1), q, 1e-4f);

    std::mt19937 gen(10);
    Quaternion q0 = randomUnit(gen), q1 = randomUnit(gen), q2 = randomUnit(gen);
    Quaternion a, b;
    Quaternion::Intermediate(q0, q1, q2, a, b);
    EXPECT_NEAR(a.Norm(), 1.0f, 1e-4f);
    EXPECT_NEAR(b.Norm(), 1.0f, 1e-4f);
    expectSameRotation(Quaternion::Squad(0.0f, q0, a, b, q1), q0, 1e-5f);
    expectSameRotation(Quaternion::Squad(1.0f, q0, a, b, q1), q1, 1e-5f);
    // Control points of a key between two equal neighbours are the key itself.
    Quaternion::Intermediate(q1, q1, q1, a, b);
    expectQuat(a, q1.w, q1.x, q1.y, q1.z, 1e-6f);
}

}  // namespace
