// Grid path search: the worked cases on an open grid, refusals, walls, the
// corner reduction and straightening, the straight-line test, and grids
// whose costs pass what 16 bits can hold.
#include <gtest/gtest.h>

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
        {0, 1, 2, 1, 1},  // the larger column's cell is not tested
        {2, 0, 2, 2, 1},  // same column: clear whatever lies between
        {0, 0, 4, 2, 0},  // row 0 + 2 * 2 / 4 = 1 at column 2
        {0, 0, 4, 0, 1},
        {0, 2, 4, 0, 0},  // row 2 - (2 * 2) / 4 = 1 at column 2
        {1, 2, 3, 0, 0},  // column 2 at row 2 + 1 * -2 / 2 = 1
        {3, 0, 0, 2, 1},  // row 0 + (c - 3) * 2 / -3: columns 0 to 2 at rows 2, 1 (truncated), 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathGrid_available(g.grid(), c.c1, c.r1, c.c2, c.r2, 2), c.clear)
            << c.c1 << "," << c.r1 << " -> " << c.c2 << "," << c.r2;
    }
    // Off the grid is never clear (a caller's own path may lie outside).
    EXPECT_EQ(PathGrid_available(g.grid(), -2, 0, 1, 0, 2), 0);
    EXPECT_EQ(PathGrid_available(g.grid(), 3, 0, 7, 9, 2), 0);
}

TEST(PathSearchTest, StraighteningJoinsTheSameColumnAndKeepsBlockedCorners) {
    Grid g({
        "...",
        "###",
        "...",
    });
    // Corners (0, 0), (1, 0), (1, 2), (0, 2); (0, 0) sees (1, 2) along row
    // 0, and then the same column is joined whatever lies between.
    EXPECT_EQ(optimize(g, {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {0, 2}}), (Points{{0, 0}, {0, 2}}));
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

TEST(PathSearchTest, AGoalWhoseWayBackBrokeGivesNull) {
    // The flood reaches (13, 3) while some cell on its way in has since been
    // reached more cheaply and not yet passed that on: no neighbour of that
    // cell has the cost its own cost calls for. The search gives null
    // instead of a path array filled with that one cell.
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
    EXPECT_EQ(search(g, 5, 2, 13, 3, 2, &stats), Points{});
    EXPECT_EQ(stats.brokenWalks, 1);
    // The goal is reachable all the same: the way back from it exists.
    PathSearchStats back;
    EXPECT_FALSE(search(g, 13, 3, 5, 2, 2, &back).empty());
    EXPECT_EQ(back.brokenWalks, 0);
}

}  // namespace
