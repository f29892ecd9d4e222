// Grid path search over a map's collision grid: a best-first flood with
// eight neighbours (straight steps cost 2, diagonal 3) through a
// double-ended queue that explores steps not leading away from the goal
// first, then the found path reduced to its corners and straightened where
// a straight line is clear. The view's path calls for sprites use it.
// Coordinates are collision cells (column, row).
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _MapData;

// The grid searched: rows _bytearr rows of at least `columns` cells each.
struct PathGrid {
    _objectarr* cells;
    int columns;
    int rows;
};
PathGrid PathGrid_ofMapData(_MapData* md);

// Counters of one search, for measurement.
struct PathSearchStats {
    int64_t expanded = 0;     // cells taken from the queue and relaxed
    int64_t brokenWalks = 0;  // goals reached whose walk back found no cheaper neighbour (never expected)
    int32_t goalCost = 0;     // the last goal's cost when it was reached (the start costs 1)
};

// The optimised path (an _objectarr of _shortarr {column, row}) from the
// first cell after the start to the goal; null for an endpoint off the
// grid, start equal to goal, a goal without a bit of mask, or no way. Every
// goal the flood reaches gives a path. Costs are 32-bit, so grids of any
// size give their true costs.
_objectarr* PathGrid_search(PathGrid grid, int startColumn, int startRow, int goalColumn, int goalRow, int mask,
                            PathSearchStats* stats = nullptr);
// New points: the path's corners, then every point dropped whose two
// neighbours see each other in a straight line. Null for a null path or one
// whose points are not two-value arrays.
_objectarr* PathGrid_optimize(PathGrid grid, _objectarr* path, int mask);
// 1 when the straight line between the two cells' centres is clear: every
// cell it crosses, both ends included, has a bit of mask. A line through a
// cell corner crosses neither cell that only touches it, as a diagonal step
// does not. Cells off the grid are not clear.
int PathGrid_available(PathGrid grid, int column1, int row1, int column2, int row2, int mask);
