// Grid path search: the worked cases on an open grid, refusals, walls, the
// corner reduction and straightening, the straight-line test, grids whose
// costs pass what 16 bits can hold, and random grids checked against a
// brute-force search and a line check of the tests' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kavro/map/pathsearch.h"
#include "tests/kavro/map/map_fixture.h"

namespace {

using namespace map_test;
using Points = std::vector<std::pair<int, int>>;

// A grid from text rows: '.' walkable (2), '#' blocked (0), 'a' walkable
// for the second bit only (4).
struct Grid {
    explicit Grid(const std::vector<std::string>& text) {
        rows = static_cast<int>(text.size());
        columns = static_cast<int>(text[0].size());
        cells = objectarr_create(rows);
        for (int r = 0; r < rows; ++r) {
            _bytearr* line = bytearr_create(columns);
            for (int c = 0; c < columns; ++c)
                line->data[c] = text[static_cast<size_t>(r)][static_cast<size_t>(c)] == '.'   ? 2
                                : text[static_cast<size_t>(r)][static_cast<size_t>(c)] == 'a' ? 4
                                                                                                : 0;
            cells->data[r] = &line->head;
        }
    }
    Grid(int w, int h) : Grid(std::vector<std::string>(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'))) {}
    ~Grid() { release(cells); }
    PathGrid grid() const { return PathGrid{cells, columns, rows}; }
    _objectarr* cells;
    int columns, rows;
};

Points points(_objectarr* path) {
    Points out;
    for (int i = 0; path && i < path->length; ++i)
        out.emplace_back(at(path->data[i], 0), at(path->data[i], 1));
    return out;
}

Points search(const Grid& g, int sc, int sr, int gc, int gr, int mask = 2, PathSearchStats* stats = nullptr) {
    _objectarr* path = PathGrid_search(g.grid(), sc, sr, gc, gr, mask, stats);
    Points out = points(path);
    release(path);
    return out;
}

_objectarr* path_of(const Points& p) {
    _objectarr* a = objectarr_create(static_cast<int>(p.size()));
    for (size_t i = 0; i < p.size(); ++i) {
        _shortarr* s = shortarr_create(2);
        s->data[0] = static_cast<int16_t>(p[i].first);
        s->data[1] = static_cast<int16_t>(p[i].second);
        a->data[i] = &s->head;
    }
    return a;
}

Points optimize(const Grid& g, const Points& p) {
    _objectarr* in = path_of(p);
    _objectarr* out = PathGrid_optimize(g.grid(), in, 2);
    Points result = points(out);
    release(out);
    release(in);
    return result;
}

TEST(PathSearchTest, OpenGridCases) {
    Grid open(10, 10);
    PathSearchStats stats;
    EXPECT_EQ(search(open, 0, 0, 5, 0, 2, &stats), (Points{{1, 1}, {5, 0}}));
    EXPECT_EQ(stats.goalCost, 15);  // not the cheapest: four diagonals and a step
    EXPECT_EQ(search(open, 0, 0, 3, 3, 2, &stats), (Points{{1, 1}, {3, 3}}));
    EXPECT_EQ(stats.goalCost, 10);
    EXPECT_EQ(search(open, 4, 4, 5, 4), (Points{{5, 4}}));
    EXPECT_EQ(search(open, 9, 9, 0, 9), (Points{{8, 8}, {0, 9}}));
}

TEST(PathSearchTest, TheWayFoundBeforeOptimising) {
    // The unoptimised way of the first case, and the cost the flood gave it:
    // straightening it by hand gives the search's answer.
    Grid open(10, 10);
    const Points way = {{1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 0}};
    EXPECT_EQ(optimize(open, way), (Points{{1, 1}, {5, 0}}));
    EXPECT_EQ(optimize(open, {{1, 1}, {2, 2}, {3, 3}}), (Points{{1, 1}, {3, 3}}));
}

TEST(PathSearchTest, Refusals) {
    Grid g({"..#", "...", "a.."});
    struct Case {
        const char* what;
        int sc, sr, gc, gr, mask;
    };
    const Case cases[] = {
        {"start equals goal", 1, 1, 1, 1, 2},
        {"goal blocked", 0, 0, 2, 0, 2},
        {"goal without the mask bit", 0, 0, 0, 2, 2},
        {"start column negative", -1, 0, 1, 1, 2},
        {"start row past the grid", 0, 3, 1, 1, 2},
        {"goal column past the grid", 0, 0, 3, 1, 2},
        {"goal row negative", 0, 0, 1, -1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathGrid_search(g.grid(), c.sc, c.sr, c.gc, c.gr, c.mask), nullptr) << c.what;
    // The second walk bit is a different grid.
    EXPECT_EQ(search(g, 0, 0, 0, 2, 4), Points{}) << "start cell is never tested, but no 4-bit way leads on";
    Grid walled({"..#..", "..#..", "..#.."});
    EXPECT_EQ(PathGrid_search(walled.grid(), 0, 0, 4, 2, 2), nullptr) << "no way";
    EXPECT_EQ(PathGrid_optimize(walled.grid(), nullptr, 2), nullptr);
}

TEST(PathSearchTest, WallsAreWalkedRound) {
    Grid g({
        "..........",
        ".########.",
        ".#......#.",
        ".#.####.#.",
        ".#....#.#.",
        ".######.#.",
        "........#.",
    });
    const Points path = search(g, 2, 4, 9, 0);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), std::make_pair(9, 0));
    // Every leg is clear by the line test, and walks only walkable cells.
    std::pair<int, int> from{2, 4};
    for (const auto& p : path) {
        EXPECT_EQ(PathGrid_available(g.grid(), from.first, from.second, p.first, p.second, 2), 1)
            << from.first << "," << from.second << " -> " << p.first << "," << p.second;
        from = p;
    }
}

TEST(PathSearchTest, LineTest) {
    Grid g({
        ".....",
        "..#..",
        ".....",
    });
    struct Case {
        int c1, r1, c2, r2, clear;
    };
    const Case cases[] = {
        {0, 1, 4, 1, 0},  // through the block
        {4, 1, 0, 1, 0},  // either direction
        {0, 1, 2, 1, 0},  // the far end is crossed too
        {2, 1, 0, 1, 0},  // and the near one
        {2, 0, 2, 2, 0},  // same column: the cell between is crossed
        {0, 0, 0, 2, 1},
        {0, 0, 4, 2, 0},  // through the block's centre
        {0, 0, 4, 0, 1},
        {0, 2, 4, 0, 0},
        {1, 2, 3, 0, 0},  // a diagonal through the block
        {3, 0, 0, 2, 0},  // enters (2, 1) in column 2, where one row per column sees (2, 0) only
        {4, 0, 1, 2, 0},  // 3 columns, 2 rows: crosses (2, 1)
        {2, 0, 4, 2, 1},  // a diagonal through a corner of (2, 1) only touches it
        {3, 0, 3, 2, 1},
        {1, 1, 1, 1, 1},  // one cell
        {2, 1, 2, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathGrid_available(g.grid(), c.c1, c.r1, c.c2, c.r2, 2), c.clear)
            << c.c1 << "," << c.r1 << " -> " << c.c2 << "," << c.r2;
    }
    // Off the grid is never clear (a caller's own path may lie outside).
    EXPECT_EQ(PathGrid_available(g.grid(), -2, 0, 1, 0, 2), 0);
    EXPECT_EQ(PathGrid_available(g.grid(), 3, 0, 7, 9, 2), 0);
    EXPECT_EQ(PathGrid_available(g.grid(), 0, 0, 0, 5, 2), 0);
}

TEST(PathSearchTest, StraighteningJoinsOnlyWhatTheLineTestClears) {
    // Two points in one column are joined only when the cells between are
    // passable.
    Grid blocked({"..", "#.", ".."});
    EXPECT_EQ(optimize(blocked, {{0, 0}, {1, 1}, {0, 2}}), (Points{{0, 0}, {1, 1}, {0, 2}}));
    Grid clear(2, 3);
    EXPECT_EQ(optimize(clear, {{0, 0}, {1, 1}, {0, 2}}), (Points{{0, 0}, {0, 2}}));
    // Round a block: (0, 0) to (2, 2) and (2, 0) to (0, 2) both cross (1, 1).
    Grid g({"...", ".#.", "..."});
    EXPECT_EQ(optimize(g, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}}),
              (Points{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    // (0, 0) to (1, 2) crosses (0, 1) and then (1, 1).
    EXPECT_EQ(optimize(g, {{0, 0}, {0, 1}, {0, 2}, {1, 2}}), (Points{{0, 0}, {0, 2}, {1, 2}}));
    Grid open(6, 6);
    // Corners only, then straight where clear.
    EXPECT_EQ(optimize(open, {{1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}}), (Points{{1, 0}, {3, 2}}));
    EXPECT_EQ(optimize(open, {{2, 2}}), (Points{{2, 2}}));
    EXPECT_EQ(optimize(open, {}), Points{});
    Grid ring({
        "....",
        ".##.",
        "....",
    });
    EXPECT_EQ(optimize(ring, {{1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}}),
              (Points{{1, 0}, {3, 0}, {3, 2}, {1, 2}}));
    _objectarr* bad = objectarr_create(1);
    bad->data[0] = &intarr_create(2)->head;
    EXPECT_EQ(PathGrid_optimize(open.grid(), bad, 2), nullptr);
    release(bad);
}

TEST(PathSearchTest, CostsBeyondSixteenBits) {
    // A serpentine of 60 corridors of 300 cells: the goal lies about 18,000
    // steps away, so its cost passes 32767.
    std::vector<std::string> text;
    const int width = 300, corridors = 60;
    for (int k = 0; k < corridors; ++k) {
        text.push_back(std::string(width, '.'));
        std::string wall(width, '#');
        wall[(k % 2) ? 0 : width - 1] = '.';
        if (k + 1 < corridors)
            text.push_back(wall);
    }
    Grid g(text);
    PathSearchStats stats;
    const Points path = search(g, 0, 0, 0, static_cast<int>(text.size()) - 1, 2, &stats);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), std::make_pair(0, static_cast<int>(text.size()) - 1));
    // One corner pair per turn of the serpentine at least.
    EXPECT_GE(path.size(), static_cast<size_t>(corridors));
    EXPECT_GT(stats.expanded, 12000);
    EXPECT_GT(stats.goalCost, 32767) << "the cost passes what 16 bits hold";
}

TEST(PathSearchTest, MapDataGridIsTheCollisionGrid) {
    _MapData md{};
    Grid open(4, 4);
    md.collision = open.cells;
    md.collisionColumns = 4;
    md.collisionRows = 4;
    const PathGrid g = PathGrid_ofMapData(&md);
    EXPECT_EQ(g.cells, open.cells);
    EXPECT_EQ(g.columns, 4);
    EXPECT_EQ(PathGrid_ofMapData(nullptr).cells, nullptr);
}

}  // namespace

namespace {

// The cells a straight segment between two cell centres crosses, found
// apart from the search: a cell is crossed when the segment meets the
// open square inside it. In doubled units the centres are odd numbers and
// the square of cell c spans (2c, 2c + 2); each axis bounds the segment's
// parameter t to an open interval, compared as exact fractions.
struct Fraction {
    int64_t num, den;  // den > 0
    bool operator<(const Fraction& o) const { return num * o.den < o.num * den; }
};

Fraction fraction(int64_t num, int64_t den) { return den < 0 ? Fraction{-num, -den} : Fraction{num, den}; }

bool crosses(int c1, int r1, int c2, int r2, int c, int r) {
    const Fraction zero{0, 1}, one{1, 1};
    Fraction lo = zero, hi = one;
    bool open = false;  // lo and hi are bounds of an open interval (else closed)
    auto axis = [&](int from, int to, int cell) {
        const int64_t p0 = 2 * static_cast<int64_t>(from) + 1, d = 2 * (static_cast<int64_t>(to) - from);
        if (d == 0)
            return from == cell;
        Fraction a = fraction(2 * static_cast<int64_t>(cell) - p0, d);
        Fraction b = fraction(2 * static_cast<int64_t>(cell) + 2 - p0, d);
        if (b < a)
            std::swap(a, b);
        if (!(a < lo))
            lo = a, open = true;
        if (!(hi < b))
            hi = b, open = true;
        return true;
    };
    if (!axis(c1, c2, c) || !axis(r1, r2, r))
        return false;
    return open ? lo < hi : !(hi < lo);
}

bool segment_clear(const Grid& g, std::pair<int, int> a, std::pair<int, int> b, std::string* why) {
    for (int r = std::min(a.second, b.second); r <= std::max(a.second, b.second); ++r)
        for (int c = std::min(a.first, b.first); c <= std::max(a.first, b.first); ++c)
            if (crosses(a.first, a.second, b.first, b.second, c, r) &&
                (c < 0 || r < 0 || c >= g.columns || r >= g.rows ||
                 static_cast<_bytearr*>(static_cast<void*>(g.cells->data[r]))->data[c] != 2)) {
                *why = "(" + std::to_string(a.first) + "," + std::to_string(a.second) + ") -> (" +
                       std::to_string(b.first) + "," + std::to_string(b.second) + ") crosses blocked (" +
                       std::to_string(c) + "," + std::to_string(r) + ")";
                return false;
            }
    return true;
}

// Reachability by a plain breadth-first search over the eight neighbours.
std::vector<uint8_t> reachable_from(const std::vector<uint8_t>& open, int w, int h, int sc, int sr) {
    std::vector<uint8_t> seen(open.size(), 0);
    std::vector<int> frontier{sr * w + sc};
    seen[static_cast<size_t>(sr * w + sc)] = 1;
    while (!frontier.empty()) {
        const int cell = frontier.back();
        frontier.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int c = cell % w + dx, r = cell / w + dy;
                if (c < 0 || r < 0 || c >= w || r >= h)
                    continue;
                const size_t k = static_cast<size_t>(r * w + c);
                if (open[k] && !seen[k]) {
                    seen[k] = 1;
                    frontier.push_back(static_cast<int>(k));
                }
            }
    }
    return seen;
}

TEST(PathSearchTest, TheCrossingCheckOfTheseTests) {
    // The test's own line check, on cases worked by hand.
    EXPECT_TRUE(crosses(0, 0, 2, 1, 1, 0));   // (0.5, 0.5) -> (2.5, 1.5) leaves row 0 at x = 1.5
    EXPECT_TRUE(crosses(0, 0, 2, 1, 1, 1));
    EXPECT_FALSE(crosses(0, 0, 2, 1, 0, 1));
    EXPECT_FALSE(crosses(0, 0, 1, 1, 1, 0));  // a diagonal only touches the corner cells
    EXPECT_TRUE(crosses(0, 0, 0, 3, 0, 2));
    EXPECT_FALSE(crosses(0, 0, 0, 3, 1, 2));
    EXPECT_TRUE(crosses(3, 0, 0, 2, 2, 1));
}

TEST(PathSearchTest, EveryReachableGoalGivesAPathOverPassableCells) {
    // Seeded random grids: every goal a brute-force search can reach gives a
    // path to it whose every step and straightened segment crosses only
    // passable cells; every goal it cannot reach gives null.
    struct Size {
        int w, h, blockedPercent, grids, queries;
    } sizes[] = {{12, 12, 45, 800, 20}, {40, 30, 35, 200, 20}, {200, 200, 30, 3, 40}};
    uint32_t seed = 47u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int64_t reached = 0, unreachable = 0;
    for (const Size& z : sizes)
        for (int k = 0; k < z.grids; ++k) {
            std::vector<std::string> text(static_cast<size_t>(z.h), std::string(static_cast<size_t>(z.w), '.'));
            std::vector<uint8_t> open(static_cast<size_t>(z.w * z.h), 1);
            for (int i = 0; i < z.w * z.h; ++i)
                if (static_cast<int>(next() % 100) < z.blockedPercent) {
                    text[static_cast<size_t>(i / z.w)][static_cast<size_t>(i % z.w)] = '#';
                    open[static_cast<size_t>(i)] = 0;
                }
            Grid g(text);
            for (int q = 0; q < z.queries; ++q) {
                const int sc = static_cast<int>(next() % static_cast<uint32_t>(z.w));
                const int sr = static_cast<int>(next() % static_cast<uint32_t>(z.h));
                const int gc = static_cast<int>(next() % static_cast<uint32_t>(z.w));
                const int gr = static_cast<int>(next() % static_cast<uint32_t>(z.h));
                if (!open[static_cast<size_t>(sr * z.w + sc)] || !open[static_cast<size_t>(gr * z.w + gc)] ||
                    (sc == gc && sr == gr))
                    continue;
                const std::string where = std::to_string(z.w) + "x" + std::to_string(z.h) + " grid " +
                                          std::to_string(k) + ": (" + std::to_string(sc) + "," +
                                          std::to_string(sr) + ") -> (" + std::to_string(gc) + "," +
                                          std::to_string(gr) + ")";
                PathSearchStats stats;
                const Points path = search(g, sc, sr, gc, gr, 2, &stats);
                ASSERT_EQ(stats.brokenWalks, 0) << where;
                if (!reachable_from(open, z.w, z.h, sc, sr)[static_cast<size_t>(gr * z.w + gc)]) {
                    ASSERT_TRUE(path.empty()) << where;
                    ++unreachable;
                    continue;
                }
                ASSERT_FALSE(path.empty()) << where << ": reachable, yet no path";
                ASSERT_EQ(path.back(), std::make_pair(gc, gr)) << where;
                ASSERT_LE(std::max(std::abs(path[0].first - sc), std::abs(path[0].second - sr)), 1)
                    << where << ": the first point is a step from the start";
                std::pair<int, int> from{sc, sr};
                for (const auto& p : path) {
                    std::string why;
                    ASSERT_TRUE(segment_clear(g, from, p, &why)) << where << ": " << why;
                    ASSERT_EQ(PathGrid_available(g.grid(), from.first, from.second, p.first, p.second, 2), 1)
                        << where;
                    from = p;
                }
                ++reached;
            }
        }
    // The corpus holds both kinds in numbers.
    EXPECT_GT(reached, 5000) << unreachable;
    EXPECT_GT(unreachable, 500) << reached;
}

TEST(PathSearchTest, AGoalWhoseExactWayBackBrokeStillGivesAPath) {
    // The flood reaches (13, 3) while some cell on its way in has since been
    // reached more cheaply and not yet passed that on: no neighbour of that
    // cell has exactly the cost its own cost calls for. The walk back goes
    // on through its cheapest neighbour.
    Grid g({
        "..#......##..#",
        "....##..#..#.#",
        "#.#.#..#...##.",
        "###..#.#.#.#..",
        ".#...##....#.#",
        "#........###..",
        ".#.#.#.#..##..",
        "#....###.#...#",
        "..#.........##",
        "...#.....#...#",
        "...##.##......",
        "#..#.........#",
        "#...#...#.#.#.",
        ".....#.......#",
    });
    PathSearchStats stats;
    const Points path = search(g, 5, 2, 13, 3, 2, &stats);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), std::make_pair(13, 3));
    EXPECT_EQ(stats.brokenWalks, 0);
    std::pair<int, int> from{5, 2};
    for (const auto& p : path) {
        std::string why;
        EXPECT_TRUE(segment_clear(g, from, p, &why)) << why;
        from = p;
    }
}

}  // namespace
