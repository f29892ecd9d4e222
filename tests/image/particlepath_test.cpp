// test-links: lib image
// Motion paths of the 2D effects: kind selection by name ending, the
// parameter rules of each kind, the points of every kind worked out by hand
// from the rules, and the paths that stay at their start.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "image/RukParticlePath.h"
#include "lib/random.h"
#include "lib/string.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

_RUKINT64 seeded(int64_t value) {
    _RUKINT64 r = int64_from_value(value);
    Random_SetSeed(&r);
    return r;
}

Points points_of(RukParticlePath* path, int x, int y, int count, int64_t seed = 7) {
    _RUKINT64 r = seeded(seed);
    _objectarr* arr = path->makePath(x, y, count, &r);
    Points out;
    if (!arr)
        return out;
    for (int i = 0; i < arr->length; ++i) {
        auto* pt = reinterpret_cast<_intarr*>(arr->data[i]);
        out.push_back({pt->data[0], pt->data[1]});
    }
    object_free(&arr->head);
    return out;
}

std::unique_ptr<RukParticlePath> path_with(const char* kind, const std::vector<double>& params) {
    std::unique_ptr<RukParticlePath> p(getRukParticlePath(kind));
    if (p)
        for (size_t i = 0; i < params.size(); ++i)
            p->setParam(static_cast<int>(i), params[i]);
    return p;
}

TEST(ParticlePath, KindIsChosenByTheEndingOfItsName) {
    struct Case {
        const char* name;
        int params;  // -1: no path
    } cases[] = {
        {"fire_Helix2Path", 10}, {"HelixPath", 5}, {"smoke.LinePath", 5}, {"FirePath", 7},
        {"ParabolaPath", 6},     {"a_SinusoidPath", 8}, {"StayPath", 0},  {"LinePathX", -1},
        {"linepath", -1},        {"", -1},
    };
    for (const Case& c : cases) {
        _wstring* name = string_create4(c.name);
        std::unique_ptr<RukParticlePath> p(getRukParticlePath(name));
        object_free(&name->head);
        if (c.params < 0) {
            EXPECT_EQ(p, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->paramCount(), c.params) << c.name;
    }
    EXPECT_NE(dynamic_cast<Helix2Path*>(std::unique_ptr<RukParticlePath>(getRukParticlePath("x_Helix2Path")).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<HelixPath*>(std::unique_ptr<RukParticlePath>(getRukParticlePath("HelixPath")).get()),
              nullptr);
    EXPECT_EQ(getRukParticlePath(static_cast<_wstring*>(nullptr)), nullptr);
}

TEST(ParticlePath, ParametersAreStoredByTheirKindsRules) {
    struct Case {
        const char* kind;
        int index;
        double value;
        double stored;
    } cases[] = {
        {"LinePath", 0, 12.75, 12.75},   // as given
        {"LinePath", 3, 9050, 90},       // hundredths, truncated
        {"LinePath", 3, -9050, -90},
        {"LinePath", 7, 5, 0},           // no such index
        {"LinePath", -1, 5, 0},
        {"Helix2Path", 5, 250, 2.5},     // hundredths, kept whole
        {"Helix2Path", 9, 199, 1},       // hiding mode
        {"ParabolaPath", 4, 45.9, 45},   // whole degrees, truncated
        {"SinusoidPath", 3, 7.8, 7},
        {"SinusoidPath", 6, 18099, 180},
        {"FirePath", 1, -3.5, -3},
        {"FirePath", 6, 1e12, 2147483647},  // held inside int
    };
    for (const Case& c : cases) {
        auto p = path_with(c.kind, {});
        p->setParam(c.index, c.value);
        EXPECT_DOUBLE_EQ(p->getParam(c.index), c.stored) << c.kind << " " << c.index;
    }
    auto line = path_with("LinePath", {300, 0, 0, 9000, 0});
    line->setParam(7, 99);
    const double stored[] = {300, 0, 0, 90, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(line->getParam(i), stored[i]);
    std::unique_ptr<RukParticlePath> copy(line->dup());
    ASSERT_NE(dynamic_cast<LinePath*>(copy.get()), nullptr);
    EXPECT_DOUBLE_EQ(copy->getParam(3), 90);  // not divided a second time
    EXPECT_EQ(points_of(copy.get(), 1000, 2000, 3), points_of(line.get(), 1000, 2000, 3));
}

TEST(ParticlePath, PointsOfEachKind) {
    struct Case {
        const char* what;
        const char* kind;
        std::vector<double> params;
        int x, y, count;
        Points expected;
    } cases[] = {
        {"line up", "LinePath", {300, 0, 0, 9000, 0}, 1000, 2000, 3, {{10, 20}, {10, 17}, {10, 14}}},
        {"line accelerating right", "LinePath", {100, 0, 100, 0, 0}, 0, 0, 4, {{0, 0}, {1, 0}, {3, 0}, {6, 0}}},
        {"stay keeps its units", "StayPath", {}, 15, 25, 4, {{15, 25}, {15, 25}, {15, 25}, {15, 25}}},
        {"helix without turn runs straight", "HelixPath", {200, 0, 0, 0, 0}, 0, 0, 3, {{0, 0}, {2, 0}, {4, 0}}},
        // Radius 1000 turning 90 degrees a point; mode 1 hides the half where
        // the sine is positive.
        {"helix2 hiding half a turn", "Helix2Path", {1000, 0, 0, 0, 0, 9000, 0, 0, 0, 100}, 0, 0, 4,
         {{10, 0}, {-1000, -1000}, {-10, 0}, {0, 5}}},
        {"helix2 rising", "Helix2Path", {0, 0, 0, 0, 0, 0, 0, 100, 0, 0}, 0, 0, 3, {{0, 0}, {0, -1}, {0, -2}}},
        {"parabola falling", "ParabolaPath", {100, 0, 0, 50, 0, 0}, 0, 0, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {"sine, no amplitude, straight right", "SinusoidPath", {0, 0, 10, 0, 0, 0, 0, 0}, 5, 7, 3,
         {{5, 7}, {15, 7}, {25, 7}}},
        {"sine, no amplitude, 90 points down", "SinusoidPath", {0, 0, 10, 0, 5, 0, 9000, 0}, 5, 7, 3,
         {{5, 7}, {5, 17}, {5, 32}}},
        {"fire rises straight without drift", "FirePath", {0, 0, 100, 10, 100, 0, 0}, 500, 0, 3,
         {{5, 0}, {5, -1}, {5, -2}}},
        // Drifts right, turns back, locks at 2 pixels out and homes in.
        {"fire drifts and returns", "FirePath", {400, 0, 100, 300, 100, 0, 0}, 0, 0, 6,
         {{0, 0}, {4, -1}, {5, -2}, {3, -3}, {1, -4}, {0, -5}}},
    };
    for (const Case& c : cases) {
        auto p = path_with(c.kind, c.params);
        EXPECT_EQ(points_of(p.get(), c.x, c.y, c.count), c.expected) << c.what;
    }
    auto line = path_with("LinePath", {300, 0, 0, 9000, 0});
    for (int n : {0, -5})
        EXPECT_TRUE(points_of(line.get(), 0, 0, n).empty()) << n;
}

TEST(ParticlePath, PathsWithoutSpeedStayAtTheirStart) {
    // The helix and the parabola divide by the speed; both stay put instead.
    auto helix = path_with("HelixPath", {0, 50, 30, 4500, 0});
    auto parabola = path_with("ParabolaPath", {0, 0, 10, 40, 30, 0});
    const Points start(5, {12, -3});
    EXPECT_EQ(points_of(helix.get(), 1250, -300, 5), start);
    EXPECT_EQ(points_of(parabola.get(), 1250, -300, 5), start);
    // A fire path that locks on its start column stays on it.
    auto fire = path_with("FirePath", {300, 0, 100, 200, 100, 0, 0});
    Points pts = points_of(fire.get(), 0, 0, 7);
    ASSERT_EQ(pts.size(), 7u);
    for (size_t i = 4; i < pts.size(); ++i)
        EXPECT_EQ(pts[i].first, 0) << i;
}

TEST(ParticlePath, RangedValuesAndTheirDraws) {
    // A range of 0 draws nothing: the generator is left as it was.
    _RUKINT64 r = seeded(3);
    const _RUKINT64 before = r;
    EXPECT_EQ(rukparticle_ranged(40, 0, &r), 40);
    EXPECT_EQ(rukparticle_ranged(40, -2, &r), 40);
    EXPECT_EQ(int64_bits(r), int64_bits(before));
    int low = 1 << 30, high = -(1 << 30);
    for (int i = 0; i < 400; ++i) {
        const int v = rukparticle_ranged(40, 3, &r);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_EQ(low, 37);
    EXPECT_EQ(high, 42);
    // A range whose double does not fit an int stays defined.
    const int wide = rukparticle_ranged(0, 2000000000, &r);
    EXPECT_GE(wide, -2000000000);
    // The sine kind's direction range: from direction - r to direction + r - 1.
    auto sine = path_with("SinusoidPath", {0, 0, 100, 0, 0, 0, 9000, 500});
    bool seen[10] = {};
    for (int seed = 0; seed < 300; ++seed) {
        Points pts = points_of(sine.get(), 0, 0, 2, seed);
        ASSERT_EQ(pts.size(), 2u);
        // 100 units at angle n: y = sin(n) x 100 / 10000 truncated.
        for (int n = 85; n <= 94; ++n) {
            RukParticlePath* exact = getRukParticlePath("SinusoidPath");
            exact->setParam(2, 100);
            exact->setParam(6, n * 100);
            if (points_of(exact, 0, 0, 2) == pts)
                seen[n - 85] = true;
            delete exact;
        }
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(seen[i]) << 85 + i;
}

}  // namespace
