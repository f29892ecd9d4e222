// test-links: particles/emitters
// Where the shape emitters place particles: the bounds of every shape, the
// axes that turn with the direction, flat shapes, hollow shells, the ring's
// inner-size checks and what a recycled emitter comes back with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "particles/emitters/BoxEmitter.h"
#include "particles/emitters/CylinderEmitter.h"
#include "particles/emitters/EllipsoidEmitter.h"
#include "particles/emitters/HollowEllipsoidEmitter.h"
#include "particles/emitters/PointEmitter.h"
#include "particles/emitters/RingEmitter.h"

namespace {

// No component is zero, so an emitter that ignored its position on any axis would be noticed.
const Vector3 P(10.0f, -20.0f, 5.0f);

// Offsets of n particles from P, in the emitter's half-axis coordinates
// (each of a, b, c is -1..1 on the shape's extent).
template <typename F>
void forEachPlaced(ParticleEmitter& e, int n, F f) {
    // This overwrites the emitter's position, so callers need not set one and must not rely on an
    // earlier one.
    e.setPosition(P);
    Particle p;
    for (int i = 0; i < n; ++i) {
        e._initParticle(&p);
        // The callback receives the plain world offset. Callers divide by the half extents
        // themselves, for example by 20 for a width of 40.
        f(p.position - P);
    }
}

TEST(ShapeEmitters, DefaultBoxIsTheCubeOf100) {
    BoxEmitter box(nullptr);
    EXPECT_EQ(box.getXRange(), Vector3(50, 0, 0));
    EXPECT_EQ(box.getYRange(), Vector3(0, 50, 0));
    EXPECT_EQ(box.getZRange(), Vector3(0, 0, 50));
    // The limits start reversed so that the first particle replaces both on every axis.
    Vector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    forEachPlaced(box, 2000, [&](const Vector3& d) {
        lo = Vector3(std::min(lo.x, d.x), std::min(lo.y, d.y), std::min(lo.z, d.z));
        hi = Vector3(std::max(hi.x, d.x), std::max(hi.y, d.y), std::max(hi.z, d.z));
    });
    for (float v : {lo.x, lo.y, lo.z}) {
        EXPECT_GE(v, -50.0f);
        EXPECT_LT(v, -45.0f);
    }
    for (float v : {hi.x, hi.y, hi.z}) {
        EXPECT_LE(v, 50.0f);
        EXPECT_GT(v, 45.0f);
    }
}

TEST(ShapeEmitters, BoxTurnsWithItsDirection) {
    BoxEmitter box(nullptr);
    box.setDirection(Vector3(0, 1, 0));
    // Up is direction x X: (0, 1, 0) x (1, 0, 0) = (0, 0, -1). The half axes follow from it: up x
    // direction for the width, up for the height and the direction for the depth, each scaled by
    // 50.
    EXPECT_EQ(box.getUp(), Vector3(0, 0, -1));
    EXPECT_EQ(box.getXRange(), Vector3(50, 0, 0));
    EXPECT_EQ(box.getYRange(), Vector3(0, 0, -50));
    EXPECT_EQ(box.getZRange(), Vector3(0, 50, 0));

    // Width 10, height and depth 0: a segment of length 10 along up x dir.
    box.setSize(10.0f, 0.0f, 0.0f);
    forEachPlaced(box, 200, [&](const Vector3& d) {
        EXPECT_LE(std::fabs(d.x), 5.0f);
        EXPECT_EQ(d.y, 0.0f);
        EXPECT_EQ(d.z, 0.0f);
    });
}

TEST(ShapeEmitters, CylinderAndEllipsoidStayInside) {
    CylinderEmitter cyl(nullptr);
    cyl.setSize(40.0f, 20.0f, 60.0f);
    float zLo = 0, zHi = 0;
    forEachPlaced(cyl, 3000, [&](const Vector3& d) {
        float a = d.x / 20.0f, b = d.y / 10.0f;
        // The size holds full extents, so 40 by 20 gives semi-axes 20 and 10. The small excess
        // over 1 allows for rounding when the position is added and subtracted again.
        EXPECT_LE(a * a + b * b, 1.0001f);
        EXPECT_LE(std::fabs(d.z), 30.0f);
        zLo = std::min(zLo, d.z);
        zHi = std::max(zHi, d.z);
    });
    EXPECT_LT(zLo, -28.0f);  // uniform over the whole depth
    EXPECT_GT(zHi, 28.0f);

    EllipsoidEmitter ell(nullptr);
    ell.setSize(40.0f, 20.0f, 60.0f);
    forEachPlaced(ell, 3000, [&](const Vector3& d) {
        float a = d.x / 20.0f, b = d.y / 10.0f, c = d.z / 30.0f;
        // All three axes count together here. An offset of (16, 0, 27) would fit the cylinder but
        // gives 0.64 + 0.81 = 1.45 and fails.
        EXPECT_LE(a * a + b * b + c * c, 1.0001f);
    });
}

TEST(ShapeEmitters, HollowEllipsoidShell) {
    HollowEllipsoidEmitter h(nullptr);
    EXPECT_EQ(h.getType(), "HollowEllipsoid");
    EXPECT_EQ(h.getInnerSizeX(), 0.5f);
    // An inner size of 1 leaves the shell no thickness, so every particle must lie on the outer
    // surface.
    h.setInnerSize(1.0f, 1.0f, 1.0f);
    forEachPlaced(h, 500, [&](const Vector3& d) {
        float a = d.x / 50.0f, b = d.y / 50.0f, c = d.z / 50.0f;
        EXPECT_NEAR(a * a + b * b + c * c, 1.0f, 1e-3f);
    });
    h.setInnerSize(0.5f, 0.5f, 0.5f);
    forEachPlaced(h, 500, [&](const Vector3& d) {
        float a = d.x / 50.0f, b = d.y / 50.0f, c = d.z / 50.0f;
        EXPECT_LE(a * a + b * b + c * c, 1.0001f);
    });
    // The 21 base parameters plus three for the size and three for the inner size.
    EXPECT_EQ(h.getParameters().size(), 27u);
    EXPECT_TRUE(h.setParameter("inner_depth", "0.25"));
    EXPECT_EQ(h.getInnerSizeZ(), 0.25f);
}

TEST(ShapeEmitters, RingBandAndInnerSizeChecks) {
    RingEmitter ring(nullptr);
    ring.setDepth(0.0f);
    forEachPlaced(ring, 2000, [&](const Vector3& d) {
        float a = d.x / 50.0f, b = d.y / 50.0f;
        // The angle drops out when both factors are equal, because cos² + sin² = 1. Two factors of
        // 0.5 give 0.25 and two of 1 give 1; mixed factors fall between.
        float r2 = a * a + b * b;
        EXPECT_LE(r2, 1.0001f);
        EXPECT_GE(r2, 0.2499f);  // radius factors are drawn in [0.5, 1]
        EXPECT_EQ(d.z, 0.0f);
    });

    struct Case {
        float x, y;
        bool stored;
    };
    // Both values must lie strictly between 0 and 1, and they are taken or refused as a pair: (1,
    // 0.5) leaves x at its default of 0.5 although y is valid. NaN is refused on either side.
    for (Case c : {Case{0.2f, 0.3f, true}, Case{1.0f, 0.5f, false}, Case{0.5f, 0.0f, false},
                   Case{-0.1f, 0.5f, false}, Case{NAN, 0.5f, false}, Case{0.5f, NAN, false},
                   Case{0.999f, 0.001f, true}}) {
        RingEmitter r(nullptr);
        r.setInnerSize(c.x, c.y);
        if (c.stored) {
            EXPECT_EQ(r.getInnerSizeX(), c.x);
            EXPECT_EQ(r.getInnerSizeY(), c.y);
        } else {
            EXPECT_EQ(r.getInnerSizeX(), 0.5f) << c.x << " " << c.y;
            EXPECT_EQ(r.getInnerSizeY(), 0.5f) << c.x << " " << c.y;
        }
    }
    // The parameter stores any value.
    EXPECT_TRUE(ring.setParameter("inner_width", "1"));
    // The same 1 that setInnerSize refused above is stored when it comes as parameter text.
    EXPECT_EQ(ring.getInnerSizeX(), 1.0f);
}

TEST(ShapeEmitters, PointDrawsNothingForThePosition) {
    PointEmitter pt(nullptr);
    // Records the first number after the seed, then seeds again. If any placement drew from the
    // shared generator, the final draw would be a later number and differ.
    srand48(3);
    long next = lrand48();
    srand48(3);
    forEachPlaced(pt, 10, [&](const Vector3& d) { EXPECT_EQ(d, Vector3::ZERO); });
    EXPECT_EQ(lrand48(), next);
}

TEST(ShapeEmitters, CopyCarriesTheShape) {
    RingEmitter a(nullptr), b(nullptr);
    a.setSize(1.0f, 2.0f, 3.0f);
    a.setInnerSizeX(0.1f);
    a.setInnerSizeY(0.9f);
    a.setDirection(Vector3(0, 1, 0));
    a.copyParametersTo(&b);
    for (const ParameterDef& d : a.getParameters())
        EXPECT_EQ(b.getParameter(d.name), a.getParameter(d.name)) << d.name;
    // The half axes are derived from size and direction and are not parameters, so the copy must
    // have recomputed them. Here they are (0.5, 0, 0), (0, 0, -1) and (0, 1.5, 0).
    EXPECT_EQ(b.getXRange(), a.getXRange());
    EXPECT_EQ(b.getYRange(), a.getYRange());
    EXPECT_EQ(b.getZRange(), a.getZRange());

    HollowEllipsoidEmitter h1(nullptr), h2(nullptr);
    h1.setInnerSize(0.1f, 0.2f, 0.3f);
    h1.copyParametersTo(&h2);
    EXPECT_EQ(h2.getInnerSizeZ(), 0.3f);
}

TEST(ShapeEmitters, RecycledRingComesBackWithDefaults) {
    RingEmitter ring(nullptr);
    ring.setInnerSize(0.2f, 0.2f);
    ring.setSize(1.0f, 1.0f, 1.0f);
    ring.setDirection(Vector3(0, 1, 0));
    ring.init(nullptr);
    EXPECT_EQ(ring.getInnerSizeX(), 0.5f);
    EXPECT_EQ(ring.getInnerSizeY(), 0.5f);
    // The ring goes back to +Z, unlike the point emitter, whose init restores +X.
    EXPECT_EQ(ring.getDirection(), Vector3::UNIT_Z);
    EXPECT_EQ(ring.getUp(), Vector3::UNIT_Y);
    EXPECT_EQ(ring.getWidth(), 100.0f);
    EXPECT_EQ(ring.getType(), "Ring");
}

}  // namespace
