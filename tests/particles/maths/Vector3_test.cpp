// test-links: particles/maths
// Vector3: normalising tiny and hostile vectors, perpendiculars, mirroring
// and random deviation.
#include "particles/maths/Vector3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "particles/maths/Math.h"
#include "particles/maths/Quaternion.h"
#include "particles/maths/Vector2.h"
#include "particles/maths/Vector4.h"

namespace {

// Checks Vector3 on hand-computed cases, with the stress on inputs where plain arithmetic breaks
// down: lengths near zero, squares that underflow or overflow, NaN and infinity. Most tests need
// no setup; the deviation test creates the sine table first and frees it at the end.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A tolerance of 0 demands equal values, though 0 and -0 still match.
void expectVec(const Vector3& v, float x, float y, float z, float tol, const char* what = "") {
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
}

TEST(Vector3Constants, Values) {
    EXPECT_EQ(Vector3::ZERO, Vector3(0, 0, 0));
    EXPECT_EQ(Vector3::UNIT_SCALE, Vector3(1, 1, 1));
    EXPECT_EQ(Vector3::NEGATIVE_UNIT_Z, Vector3(0, 0, -1));
    EXPECT_EQ(Vector3::UNIT_X.cross(Vector3::UNIT_Y), Vector3::UNIT_Z);
    EXPECT_EQ(Vector2::NEGATIVE_UNIT_Y.y, -1.0f);
    EXPECT_EQ(Vector2::UNIT_SCALE.x, 1.0f);
    EXPECT_EQ(Vector4::ZERO.w, 0.0f);
}

TEST(Vector3Normalise, ShortVectorsStayAndLongOnesBecomeUnit) {
    struct Case {
        Vector3 in, out;
        const char* what;
    } cases[] = {
        {Vector3(3, 0, 4), Vector3(0.6f, 0, 0.8f), "3-4-5"},
        {Vector3(1e-9f, 0, 0), Vector3(1e-9f, 0, 0), "below the threshold"},
        {Vector3(0, 0, 0), Vector3(0, 0, 0), "zero"},
        {Vector3(2e-8f, 0, 0), Vector3(1, 0, 0), "just above"},
        {Vector3(1e-30f, 1e-30f, 0), Vector3(1e-30f, 1e-30f, 0), "squares underflow"},
    };
    // The threshold lies between 1e-9 and 2e-8. In the last case 1e-30 squared is 1e-60, which
    // float rounds to 0, so the length is 0 as well. Had a short vector been normalised, its
    // components would be near 1, far outside the tolerance.
    for (const Case& c : cases) {
        Vector3 v = c.in;
        v.normalise();
        expectVec(v, c.out.x, c.out.y, c.out.z, 1e-6f, c.what);
    }
    Vector3 v(3, 0, 4);
    // The return value is the length before scaling.
    EXPECT_EQ(v.normalise(), 5.0f);
}

TEST(Vector3Normalise, NonFiniteVectorsGiveNoCrash) {
    Vector3 n(kNaN, 1, 1);
    n.normalise();  // the length is NaN: not above the threshold, unchanged
    EXPECT_EQ(n.y, 1.0f);
    Vector3 i(kInf, 0, 0);
    i.normalise();
    // Infinity times 1 / infinity is NaN; the check accepts 0 too.
    EXPECT_TRUE(std::isnan(i.x) || i.x == 0.0f);
    Vector3 big(3e38f, 3e38f, 0);  // the squared length overflows
    big.normalise();
    // Zero stays zero when scaled by 1 / infinity.
    EXPECT_EQ(big.z, 0.0f);
}

TEST(Vector3Perpendicular, FallsBackToUnitYForXAxis) {
    expectVec(Vector3(1, 0, 0).perpendicular(), 0, 0, 1, 0);
    // The result is the cross product with UNIT_X, then normalised: (0, 1, 0) x (1, 0, 0) = (0, 0,
    // -1). For the X axis that product is zero, hence the fallback.
    expectVec(Vector3(0, 1, 0).perpendicular(), 0, 0, -1, 0);
    expectVec(Vector3(0, 0, 2).perpendicular(), 0, 1, 0, 0);
    Vector3 v(0.3f, -0.4f, 0.866f);
    Vector3 p = v.perpendicular();
    EXPECT_NEAR(p.dot(v), 0.0f, 1e-6f);
    EXPECT_NEAR(p.length(), 1.0f, 1e-6f);
    // Zero has no perpendicular: both cross products vanish, and normalising leaves them alone.
    EXPECT_EQ(Vector3::ZERO.perpendicular(), Vector3::ZERO);
}

TEST(Vector3Arithmetic, CrossDotMirror) {
    Vector3 a(1, 2, 3), b(-4, 5, 0.5f);
    EXPECT_EQ(a.dot(b), 1 * -4 + 2 * 5 + 3 * 0.5f);
    EXPECT_EQ(a.cross(b), Vector3(2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4));
    EXPECT_EQ(a * b, Vector3(-4, 10, 1.5f));
    EXPECT_EQ(a / 2.0f, Vector3(0.5f, 1, 1.5f));
    EXPECT_EQ(2.0f * a, a + a);
    EXPECT_EQ(-a, Vector3(-1, -2, -3));
    EXPECT_EQ(a.lengthSquared(), 14.0f);
    // Mirroring in the floor plane flips the vertical component only.
    EXPECT_EQ(Vector3(1, -2, 3).mirrored(Vector3::UNIT_Y), Vector3(1, 2, 3));
    EXPECT_EQ(Vector3(1, -2, 3).mirrored(Vector3::UNIT_Y).mirrored(Vector3::UNIT_Y), Vector3(1, -2, 3));
}

TEST(Vector3Deviate, KeepsTheAngleAndLength) {
    Math::init(4096);
    // A fixed seed makes the random directions repeat from run to run.
    srand48(7);
    const Vector3 dirs[] = {Vector3::UNIT_Y, Vector3::UNIT_X, Vector3(0.6f, 0, 0.8f)};
    for (const Vector3& d : dirs) {
        for (float angle : {0.0f, 0.3f, 1.0f, 2.5f}) {
            Vector3 out = d.deviate(Radian(angle));
            EXPECT_NEAR(out.length(), 1.0f, 1e-4f);
            // The table's resolution bounds the angle's precision.
            float got = acosf(std::max(-1.0f, std::min(1.0f, out.dot(d))));
            // Table entries are 2 PI / 4096, about 0.0015, apart, so 4e-3 allows for a little over
            // two steps.
            EXPECT_NEAR(got, angle, 4e-3f) << angle;
        }
    }
    // With an up vector given, angle 0 still returns the direction itself.
    Vector3 same = Vector3::UNIT_Z.deviate(Radian(0.0f), Vector3::UNIT_X);
    expectVec(same, 0, 0, 1, 1e-6f);
    Math::free_table();
}

}  // namespace
