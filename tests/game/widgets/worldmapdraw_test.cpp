// Byte-row world maps drawn cell by cell: the whole grid at tile steps, the
// view window kept inside the map and offset by its remainder, and rows or
// cells missing from either grid left undrawn.
#include "game/widgets/worldmapdraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/vector.h"
#include "tests/game/widgets/widget_draw.h"

namespace {

// A vector of byte rows: cell (r, c) holds value(r, c).
_vector* grid(int rows, int columns, int (*value)(int, int)) {
    _vector* v = vector_create();
    for (int r = 0; r < rows; ++r) {
        _bytearr* row = bytearr_create(columns);
        for (int c = 0; c < columns; ++c)
            row->data[c] = static_cast<int8_t>(value(r, c));
        vector_add(v, &row->head);
        object_free(&row->head);
    }
    return v;
}

int by_column(int, int c) { return c; }
int by_row(int r, int) { return r; }

// "?<frame> x,y t<transform> a0" for the cell (row, column) drawn at (x, y)
// when frames hold the column and transforms the row.
std::string cell(int row, int column, int x, int y) {
    return "?" + std::to_string(column) + " " + std::to_string(x) + "," + std::to_string(y) + " t" +
           std::to_string(row) + " a0";
}

class WorldMapDraw : public testing::Test {
protected:
    void TearDown() override {
        for (_vector* v : grids)
            object_free(&v->head);
    }
    _vector* keep(_vector* v) {
        grids.push_back(v);
        return v;
    }
    gwtest::Recorder rec;
    std::vector<_vector*> grids;
};

TEST_F(WorldMapDraw, TheWholeGridDrawsEveryCellAtTileSteps) {
    _vector* frames = keep(grid(2, 3, by_column));
    _vector* transforms = keep(grid(2, 3, by_row));
    EXPECT_EQ(draw_WroldMap_whole(nullptr, nullptr, frames, transforms, 16, 8), 2);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{cell(0, 0, 0, 0), cell(0, 1, 16, 0), cell(0, 2, 32, 0),
                                                    cell(1, 0, 0, 8), cell(1, 1, 16, 8), cell(1, 2, 32, 8)}));
    _vector* empty = keep(vector_create());
    EXPECT_EQ(draw_WroldMap_whole(nullptr, nullptr, empty, transforms, 16, 8), 0);
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(WorldMapDraw, MissingRowsAndCellsAreLeftUndrawn) {
    _vector* frames = keep(grid(3, 3, by_column));
    _vector* transforms = keep(grid(2, 3, by_row));  // one row short
    // The second frame row is cut to one cell; a non-array stands in the third.
    _bytearr* cut = bytearr_create(1);
    cut->data[0] = 0;
    object_free(frames->items[1]);
    frames->items[1] = &cut->head;
    _vector* other = vector_create();
    object_free(frames->items[2]);
    frames->items[2] = &other->head;
    EXPECT_EQ(draw_WroldMap_whole(nullptr, nullptr, frames, transforms, 10, 10), 3);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{cell(0, 0, 0, 0), cell(0, 1, 10, 0), cell(0, 2, 20, 0),
                                                    cell(1, 0, 0, 10)}));
    draw_WroldMap_single(nullptr, nullptr, frames, nullptr, 0, 0, 30, 30, 10, 10);
    EXPECT_TRUE(rec.take().empty()) << "no transform rows";
    draw_WroldMap_single(nullptr, nullptr, frames, transforms, 0, 0, 30, 30, 0, 10);
    EXPECT_TRUE(rec.take().empty()) << "no tile width";
}

TEST_F(WorldMapDraw, TheViewWindowStaysInsideTheMapAndShiftsByItsRemainder) {
    // 10 x 10 tiles of 10 pixels: a 100-pixel square map.
    _vector* frames = keep(grid(10, 10, by_column));
    _vector* transforms = keep(grid(10, 10, by_row));
    struct Case {
        const char* what;
        int centre, view;
        int firstTile, offset, tiles;  // the same on both axes
    };
    const Case cases[] = {
        {"near the start", 20, 40, 0, 0, 4},
        {"at half a view from the start", 20, 41, 0, 0, 5},
        {"in the middle, a remainder left", 50, 35, 3, 3, 5},
        {"in the middle, on a tile edge", 50, 40, 3, 0, 4},
        {"near the end", 95, 40, 6, 0, 4},
        {"near the end, a remainder left", 99, 35, 6, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draw_WroldMap_single(nullptr, nullptr, frames, transforms, c.centre, c.centre, c.view, c.view, 10, 10);
        std::vector<std::string> expected;
        for (int r = 0; r < c.tiles; ++r)
            for (int k = 0; k < c.tiles; ++k)
                expected.push_back(cell(c.firstTile + r, c.firstTile + k, k * 10 - c.offset, r * 10 - c.offset));
        EXPECT_EQ(rec.take(), expected);
    }

    // A map smaller than the view starts at its origin and draws all it has.
    _vector* small = keep(grid(2, 2, by_column));
    _vector* smallT = keep(grid(2, 2, by_row));
    draw_WroldMap_single(nullptr, nullptr, small, smallT, 30, 5, 80, 20, 10, 10);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{cell(0, 0, 0, 0), cell(0, 1, 10, 0), cell(1, 0, 0, 10),
                                                    cell(1, 1, 10, 10)}));
}

}  // namespace
