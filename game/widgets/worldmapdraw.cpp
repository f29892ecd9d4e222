// Tile-grid drawing of byte-row world maps. A row or cell missing from
// either grid is left undrawn.
#include "game/widgets/worldmapdraw.h"

#include <cstdint>

#include "game/widgets/gamedraw.h"
#include "lib/object.h"
#include "lib/tags.h"
#include "lib/vector.h"

namespace {

// Map cells pass through draw_cell, which reads the same row and column from both grids and draws
// nothing when either lacks it. The whole-map call walks the grid from the origin, while the
// windowed call first picks a start pixel per axis, turns it into a first tile and a remainder,
// and then draws just the tiles that can show. Both take the row count from the frame grid and the
// column count from its first row, so an absent first row draws nothing.
_bytearr* row_at(_vector* rows, int index) {
    if (!rows || index < 0 || index >= rows->size)
        return nullptr;
    _object* o = rows->items[index];
    return o && o->tag == TAG_BYTEARR ? reinterpret_cast<_bytearr*>(o) : nullptr;
}

int row_count(_vector* rows) { return rows ? rows->size : 0; }

int column_count(_vector* rows) {
    _bytearr* first = row_at(rows, 0);
    return first ? first->length : 0;
}

void draw_cell(_graphic* g, _imageset* set, _vector* frameRows, _vector* transformRows, int row, int column, int x,
               int y) {
    _bytearr* frames = row_at(frameRows, row);
    _bytearr* transforms = row_at(transformRows, row);
    if (!frames || !transforms || column < 0 || column >= frames->length || column >= transforms->length)
        return;
    gamedraw().frame(g, set, frames->data[column], x, y, transforms->data[column], 0, -1, -1);
}

// The window's first pixel on one axis: at the start while the centre is
// within half a view of it, at the end likewise, else centred.
int64_t window_start(int64_t centre, int64_t view, int64_t size) {
    if (centre <= view / 2)
        return 0;
    if (centre >= size - view / 2)
        return size - view;
    return centre - view / 2;
}

// Rounds towards minus infinity, because window_start can be negative on a map smaller than the
// view. With a start of -200 and 32-pixel tiles this gives -7, where plain division would give -6
// and a negative remainder.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int draw_WroldMap_whole(_graphic* g, _imageset* set, _vector* frameRows, _vector* transformRows, int tileWidth,
                        int tileHeight) {
    const int rows = row_count(frameRows);
    const int columns = column_count(frameRows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            draw_cell(g, set, frameRows, transformRows, r, c, static_cast<int>(int64_t{c} * tileWidth),
                      static_cast<int>(int64_t{r} * tileHeight));
    return rows;
}

void draw_WroldMap_single(_graphic* g, _imageset* set, _vector* frameRows, _vector* transformRows, int centreX,
                          int centreY, int viewWidth, int viewHeight, int tileWidth, int tileHeight) {
    if (tileWidth <= 0 || tileHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return;
    const int rows = row_count(frameRows);
    const int columns = column_count(frameRows);
    const int64_t left = window_start(centreX, viewWidth, int64_t{columns} * tileWidth);
    const int64_t top = window_start(centreY, viewHeight, int64_t{rows} * tileHeight);
    const int64_t firstColumn = floor_div(left, tileWidth), firstRow = floor_div(top, tileHeight);
    // The remainder runs from 0 to one less than the tile size and shifts the tiles back, so a
    // start of 74 with 32-pixel tiles gives column 2 and dx 10.
    const int64_t dx = left - firstColumn * tileWidth, dy = top - firstRow * tileHeight;
    // Tiles needed to cover the view, rounded up, plus one when the first is partly cut off. A
    // 96-pixel view with 32-pixel tiles takes 3, or 4 when dx is 10.
    const int64_t across = (viewWidth + tileWidth - 1) / tileWidth + (dx ? 1 : 0);
    const int64_t down = (viewHeight + tileHeight - 1) / tileHeight + (dy ? 1 : 0);
    for (int64_t r = 0; r < down; ++r) {
        const int64_t row = firstRow + r;
        if (row < 0 || row >= rows)
            continue;
        for (int64_t c = 0; c < across; ++c) {
            const int64_t column = firstColumn + c;
            if (column < 0 || column >= columns)
                continue;
            draw_cell(g, set, frameRows, transformRows, static_cast<int>(row), static_cast<int>(column),
                      static_cast<int>(c * tileWidth - dx), static_cast<int>(r * tileHeight - dy));
        }
    }
}
