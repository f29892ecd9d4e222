// Line, border and grid layouts over plain widgets whose preferred size is
// their own size: placement, alignment, preferred sizes with insets and
// borders, grid sizes and fill order, span shares, pads, constraint checks
// and the arrangement records handed to scripts.
#include "tests/ui/ui_fixture.h"

#include <array>

#include "ui/gadvgridlayout.h"
#include "ui/gborderlayout.h"
#include "ui/glayout.h"
#include "ui/gutility.h"

namespace {

using UI::GAdvGridLayout;
using UI::GBorderLayout;
using UI::GContainer;
using UI::GLineLayout;
using UI::GObject;
using UI::GWidget;
using Bounds = std::array<int, 4>;
using Constraints = GAdvGridLayout::GGridConstraints;

// Packs x, y, width and height, in that order, so one comparison checks a whole placement.
Bounds bounds(const GWidget* w) { return {w->getX(), w->getY(), w->getWidth(), w->getHeight()}; }

// Common ground for the layout tests. SetUp prepares the program p_ in which all widgets are made;
// a test then builds a container with holder, fills it with child, runs place and compares bounds.
// The arrangement records are read back through numbers and arrays, and the test that asked for a
// record frees it.
class LayoutTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        p_ = loadUi("");
    }
    // A container of the given size holding the layout (its only reference).
    GContainer* holder(UI::GLayout* layout, int w, int h) {
        GContainer* c = container(p_, 0, 0, w, h);
        c->setLayout(layout);
        // Drops the creator's reference and leaves the container's. Tests go on using their layout
        // pointer, which is valid only as long as the container keeps the layout.
        GObject::free(layout);
        return c;
    }
    // The constraint is handed on to the layout: border tests pass a region here, while line and
    // grid tests leave it at 0.
    GWidget* child(GContainer* c, int w, int h, int constraint = 0) {
        GWidget* x = widget(p_, 0, 0, w, h);
        EXPECT_EQ(c->add(x, constraint), 1);
        return x;
    }
    static void place(GContainer* c) {
        // Tests call place again on the same container after changing sizes or constraints, so the
        // old arrangement is invalidated first.
        c->invalidate();
        c->doLayout();
    }
    // The record's numbers and its handles resolved to data arrays.
    std::vector<int> numbers(_objectarr* record, int count) {
        // The cast is unchecked: the first count elements of the record must be integers.
        std::vector<int> v;
        for (int i = 0; i < count; ++i)
            v.push_back(reinterpret_cast<_integer*>(record->data[i])->value);
        return v;
    }
    std::vector<_intarr*> arrays(_objectarr* record, int at) {
        std::vector<_intarr*> v;
        // The element at this index is itself an array of handles, one for each child, region or
        // grid cell.
        auto* handles = reinterpret_cast<_intarr*>(record->data[at]);
        for (int i = 0; i < handles->length; ++i) {
            v.push_back(handles->data[i] ? reinterpret_cast<_intarr*>(uivm_followPointer(p_->vm, handles->data[i]))
                                         : nullptr);
            // The handle is freed only after it was followed, and a zero handle, an empty cell,
            // stays in the list as null to keep the positions. As the handles are used up, arrays
            // can be called just once for a record.
            if (handles->data[i])
                uivm_freeAddr(p_->vm, handles->data[i]);
        }
        return v;
    }
    _GTL* p_ = nullptr;
};

// ---- line layout

TEST_F(LayoutTest, RowPlacesAtRunningOffsetsAndMeasuresWithInsets) {
    GContainer* c = holder(new GLineLayout(UI::kOrientationHorizontal, 4, 2), 200, 50);
    c->setBorderSize(1, 2, 3, 4);
    c->setInsetSize(5, 6, 7, 8);
    GWidget* a = child(c, 10, 5);
    GWidget* b = child(c, 20, 7);
    GWidget* d = child(c, 30, 9);
    place(c);
    // Each child starts at the end of the one before plus the gap of 2: 0, then 10 + 2 = 12, then
    // 12 + 20 + 2 = 34. Borders and insets do not shift these positions; they only enter the
    // preferred size.
    EXPECT_EQ(bounds(a), (Bounds{0, 0, 10, 5}));
    EXPECT_EQ(bounds(b), (Bounds{12, 0, 20, 7}));
    EXPECT_EQ(bounds(d), (Bounds{34, 0, 30, 9}));
    UI::GLayout* l = c->getLayout();
    UI::GDimension size = l->getPreferedSize(c);
    GObject::free(l);
    // 64 is 10 + 2 + 20 + 2 + 30. The first and third border and inset values add to the width,
    // the second and fourth to the height, whose base is the tallest child, 9.
    EXPECT_EQ(size.width, 64 + 1 + 3 + 5 + 7);
    EXPECT_EQ(size.height, 9 + 2 + 4 + 6 + 8);

    _objectarr* record = c->getLayoutedWidgets();
    ASSERT_NE(record, nullptr);
    // The record opens with the kind of layout and the number of children; the handles follow at
    // index 2.
    EXPECT_EQ(numbers(record, 2), (std::vector<int>{GLineLayout::kRow, 3}));
    EXPECT_EQ(arrays(record, 2), (std::vector<_intarr*>{a->dataNR(), b->dataNR(), d->dataNR()}));
    object_free(reinterpret_cast<_object*>(record));
}

TEST_F(LayoutTest, ColumnCentresAcrossTheLineThickness) {
    GContainer* c = holder(new GLineLayout(), 100, 200);
    GWidget* a = child(c, 40, 10);
    GWidget* b = child(c, 20, 15);
    GWidget* d = child(c, 11, 5);
    place(c);
    // Thickness: the preferred width 40 (narrower than the content area).
    EXPECT_EQ(bounds(a), (Bounds{0, 0, 40, 10}));
    // Centred in 40: (40 - 20) / 2 = 10, and y is 10 plus the default gap of 2.
    EXPECT_EQ(bounds(b), (Bounds{10, 12, 20, 15}));
    // (40 - 11) / 2 is 14.5 and is cut to 14; y is 12 + 15 + 2 = 29.
    EXPECT_EQ(bounds(d), (Bounds{14, 29, 11, 5}));
}

TEST_F(LayoutTest, AlignmentAcrossARow) {
    struct Case {
        int alignment;
        int y;
    } cases[] = {
        {UI::kAlignVCenter, -7},  // (10 - 25) / 2, truncated toward zero
        {UI::kAlignBottom, -15},
        {UI::kAlignLeft, 0},
        {UI::kAlignHCenter, 0},  // a column's code leaves a row alone
    };
    // The container is only 10 high and the child 25, so the line is as thick as the container and
    // not as the child. That is why centring and bottom alignment give negative positions: 10 - 25
    // = -15.
    for (const Case& k : cases) {
        GContainer* c = holder(new GLineLayout(UI::kOrientationHorizontal, k.alignment, 0), 100, 10);
        GWidget* tall = child(c, 5, 25);
        place(c);
        EXPECT_EQ(tall->getY(), k.y) << k.alignment;
    }
}

TEST_F(LayoutTest, EmptyLineMeasuresInsetsAndBordersOnly) {
    GContainer* c = holder(new GLineLayout(), 100, 100);
    c->setBorderSize(1, 1, 1, 1);
    c->setInsetSize(2, 3, 4, 5);
    UI::GLayout* l = c->getLayout();
    UI::GDimension size = l->getPreferedSize(c);
    GObject::free(l);
    // Width 1 + 1 + 2 + 4 = 8 and height 1 + 1 + 3 + 5 = 10. Without children there is no record
    // either, but null.
    EXPECT_EQ(size.width, 8);
    EXPECT_EQ(size.height, 10);
    EXPECT_EQ(c->getLayoutedWidgets(), nullptr);
}

// ---- border layout

TEST_F(LayoutTest, BorderRegionsWithAndWithoutFilledCorners) {
    for (int fill : {1, 0}) {
        auto* layout = new GBorderLayout();
        layout->setFillCorner(static_cast<uint8_t>(fill));
        GContainer* c = holder(layout, 100, 80);
        GWidget* up = child(c, 30, 10, GBorderLayout::kUp);
        GWidget* down = child(c, 30, 10, GBorderLayout::kDown);
        GWidget* right = child(c, 15, 5, GBorderLayout::kRight);
        GWidget* left = child(c, 20, 5, GBorderLayout::kLeft);
        GWidget* centre = child(c, 1, 1, GBorderLayout::kCentre);
        // The value 3 names no region; the container accepts the child, but the layout leaves it
        // where it is.
        GWidget* none = child(c, 7, 7, 3);
        none->setPosition(UI::GPoint(50, 50));
        place(c);
        // Filled corners let the top and bottom run across the full 100. Otherwise they lie
        // between the sides, from x 20 and 100 - 20 - 15 = 65 wide. The sides and the centre are
        // the same in both cases, 80 - 10 - 10 = 60 high.
        EXPECT_EQ(bounds(up), fill ? (Bounds{0, 0, 100, 10}) : (Bounds{20, 0, 65, 10}));
        EXPECT_EQ(bounds(down), fill ? (Bounds{0, 70, 100, 10}) : (Bounds{20, 70, 65, 10}));
        EXPECT_EQ(bounds(right), (Bounds{85, 10, 15, 60}));
        EXPECT_EQ(bounds(left), (Bounds{0, 10, 20, 60}));
        EXPECT_EQ(bounds(centre), (Bounds{20, 10, 65, 60}));
        EXPECT_EQ(bounds(none), (Bounds{50, 50, 7, 7})) << "no region, never moved";
    }
}

TEST_F(LayoutTest, BorderPreferredSizes) {
    for (int fill : {1, 0}) {
        auto* layout = new GBorderLayout();
        layout->setFillCorner(static_cast<uint8_t>(fill));
        GContainer* c = holder(layout, 1, 1);
        child(c, 15, 40, GBorderLayout::kRight);
        child(c, 20, 50, GBorderLayout::kLeft);
        child(c, 30, 60, GBorderLayout::kCentre);
        child(c, 100, 10, GBorderLayout::kUp);
        GWidget* down = child(c, 50, 10, GBorderLayout::kDown);
        UI::GDimension d = layout->getPreferedSize(c);
        // The middle row needs 20 + 30 + 15 = 65, so the top's 100 decides the width. The height
        // is 10 + 60 + 10, with 60 the tallest of the middle row. The corner setting changes
        // neither.
        EXPECT_EQ(d.width, 100) << fill;
        EXPECT_EQ(d.height, 80) << fill;
        // An invisible region widget is not counted (nor placed) ...
        down->setVisible(0);
        EXPECT_EQ(layout->getPreferedSize(c).height, 70);
        if (fill) {
            c->setBorderSize(1, 2, 3, 4);
            c->setInsetSize(1, 1, 1, 1);
            d = layout->getPreferedSize(c);
            // Borders add 1 + 3 and insets 1 + 1 to the width; for the height it is 2 + 4 and 1 +
            // 1.
            EXPECT_EQ(d.width, 100 + 6);
            EXPECT_EQ(d.height, 70 + 8);
        }
        // ... but the record still lists it: right, up, left, down, centre.
        _objectarr* record = c->getLayoutedWidgets();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(numbers(record, 2), (std::vector<int>{GBorderLayout::kBorder, 5}));
        std::vector<_intarr*> regions = arrays(record, 2);
        EXPECT_EQ(regions[3], down->dataNR());
        object_free(reinterpret_cast<_object*>(record));
    }
}

TEST_F(LayoutTest, BorderRegionReplacedAndRemoved) {
    auto* layout = new GBorderLayout(3, 4, 5, 6);
    // The gaps are given in the order up, down, left, right.
    EXPECT_EQ(layout->getUpGap(), 3);
    EXPECT_EQ(layout->getDownGap(), 4);
    EXPECT_EQ(layout->getLeftGap(), 5);
    EXPECT_EQ(layout->getRightGap(), 6);
    GContainer* c = holder(layout, 100, 80);
    EXPECT_EQ(c->getLayoutedWidgets(), nullptr);
    GWidget* first = child(c, 10, 10, GBorderLayout::kCentre);
    first->setPosition(UI::GPoint(1, 1));
    GWidget* second = child(c, 10, 10, GBorderLayout::kCentre);
    EXPECT_EQ(layout->regionNR(GBorderLayout::kCentre), second);
    place(c);
    // With only the centre present, none of the four gaps is taken off and it gets the whole 100 x
    // 80.
    EXPECT_EQ(bounds(second), (Bounds{0, 0, 100, 80}));
    // A region holds one widget. The replaced one stays a child of the container but is no longer
    // placed.
    EXPECT_EQ(bounds(first), (Bounds{1, 1, 10, 10}));
    EXPECT_TRUE(c->hasChild(first));
    c->remove(second);
    // Removing the second widget does not bring the first back; the region stays empty, and with
    // no region filled there is no record.
    EXPECT_EQ(layout->regionNR(GBorderLayout::kCentre), nullptr);
    EXPECT_EQ(c->getLayoutedWidgets(), nullptr);
}

// ---- grid layout

TEST(GridSizeTest, ChildCountsDecideFreeDimensions) {
    struct Case {
        int cols, rows, n, c, r;
    } cases[] = {
        {0, 0, 0, 0, 0},  {0, 0, 1, 1, 1},  {0, 0, 3, 2, 2},  {0, 0, 4, 2, 2},      {0, 0, 5, 2, 3},
        {0, 0, 8, 3, 3},  {0, 0, 10, 3, 4}, {0, 3, 7, 3, 3},  {4, 0, 9, 4, 3},      {2, 2, 5, 2, 2},
        {40000, 0, 5, 2, 3},  // above 32767: automatic
        {-1, 3, 6, 2, 3},     // -1 is stored as 65535
    };
    // With both dimensions free, the columns are the square root of n rounded to nearest and the
    // rows are what n then needs: 5 gives 2 columns and 3 rows, 8 gives 3 and 3. With one
    // dimension fixed, the other is n divided by it, rounded up: 7 over 3 rows gives 3 columns.
    // With both fixed, n does not matter.
    for (const Case& k : cases) {
        auto* g = new GAdvGridLayout(k.cols, k.rows);
        int c = -1, r = -1;
        // c and r start at -1, so a result that is not written fails the test.
        g->gridSize(k.n, &c, &r);
        EXPECT_EQ(c, k.c) << k.cols << "x" << k.rows << " n " << k.n;
        EXPECT_EQ(r, k.r) << k.cols << "x" << k.rows << " n " << k.n;
        GObject::free(g);
    }
}

TEST_F(LayoutTest, GridFillsInReadingOrder) {
    GContainer* c = holder(new GAdvGridLayout(), 500, 500);
    std::vector<GWidget*> kids;
    for (int i = 0; i < 5; ++i)
        kids.push_back(child(c, 10 + i, 20));
    place(c);
    // Columns 14 | 13 (widest of each column), gap 2; rows of 20.
    Bounds expected[] = {{0, 0, 10, 20}, {16, 0, 11, 20}, {0, 22, 12, 20}, {16, 22, 13, 20}, {0, 44, 14, 20}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bounds(kids[i]), expected[i]) << i;

    _objectarr* record = c->getLayoutedWidgets();
    ASSERT_NE(record, nullptr);
    // The head of a grid record is the kind, the number of children, the rows and the columns; the
    // cells follow at index 4, row by row. Five children in 3 x 2 cells leave the last one null.
    EXPECT_EQ(numbers(record, 4), (std::vector<int>{GAdvGridLayout::kGrid, 5, 3, 2}));
    EXPECT_EQ(arrays(record, 4), (std::vector<_intarr*>{kids[0]->dataNR(), kids[1]->dataNR(), kids[2]->dataNR(),
                                                        kids[3]->dataNR(), kids[4]->dataNR(), nullptr}));
    object_free(reinterpret_cast<_object*>(record));
}

TEST_F(LayoutTest, GridSpanSharesAndSpanningFirstRow) {
    auto* layout = new GAdvGridLayout(2, 0);
    GContainer* c = holder(layout, 500, 500);
    GWidget* wide = child(c, 50, 10);
    GWidget* a = child(c, 5, 5);
    GWidget* b = child(c, 5, 5);
    // The arguments are column, row, column span, row span and then the four pads; this one covers
    // both columns of the first row.
    auto* k = new Constraints(0, 0, 2, 1, 0, 0, 0, 0);
    layout->setConstraints(wide, k);
    GObject::free(k);
    place(c);
    // 25 + 2 + 23 = 50: the own column takes the share, the other less a gap.
    EXPECT_EQ(bounds(wide), (Bounds{0, 0, 50, 10}));
    // The wide child takes up row 0, so the unconstrained ones start in row 1 at y 10 + 2 = 12.
    // The second column begins at 25 + 2 = 27.
    EXPECT_EQ(bounds(a), (Bounds{0, 12, 5, 5}));
    EXPECT_EQ(bounds(b), (Bounds{27, 12, 5, 5}));
    EXPECT_EQ(layout->getPreferedSize(c).width, 50);

    _objectarr* record = c->getLayoutedWidgets();
    ASSERT_NE(record, nullptr);
    // A spanning child is listed in every cell it covers.
    EXPECT_EQ(arrays(record, 4),
              (std::vector<_intarr*>{wide->dataNR(), wide->dataNR(), a->dataNR(), b->dataNR()}));
    object_free(reinterpret_cast<_object*>(record));

    // An odd extent is cut to the span; removal drops the binding.
    wide->setSize(UI::GDimension(51, 10));
    place(c);
    // Half of 51 is cut to 25, so the span is 25 + 2 + 23 = 50 again and one pixel is lost.
    EXPECT_EQ(wide->getWidth(), 50);
    c->remove(wide);
    EXPECT_EQ(layout->getConstraints(wide), nullptr);
}

TEST_F(LayoutTest, GridPadsAndSingleCell) {
    auto* layout = new GAdvGridLayout(1, 1);
    GContainer* c = holder(layout, 500, 500);
    c->setBorderSize(1, 1, 1, 1);
    GWidget* only = child(c, 30, 20);
    place(c);
    EXPECT_EQ(bounds(only), (Bounds{0, 0, 30, 20}));
    // The child's 30 x 20 plus a border of 1 on each side; a single cell has no gaps.
    EXPECT_EQ(layout->getPreferedSize(c).width, 32);
    EXPECT_EQ(layout->getPreferedSize(c).height, 22);

    // Pads widen the cell; a larger cell leaves the child at its preferred
    // size in the top-left corner, offset by the left and top pads.
    auto* k = new Constraints(0, 0, 1, 1, 3, 4, 5, 6);
    EXPECT_EQ(k->leftPad, 3);
    EXPECT_EQ(k->topPad, 4);
    EXPECT_EQ(k->rightPad, 5);
    EXPECT_EQ(k->bottomPad, 6);
    layout->setConstraints(only, k);
    GObject::free(k);
    place(c);
    EXPECT_EQ(bounds(only), (Bounds{3, 4, 30, 20}));
    // Left and right pads add 3 + 5, top and bottom 4 + 6, and the borders 2 each way.
    EXPECT_EQ(layout->getPreferedSize(c).width, 30 + 8 + 2);
    EXPECT_EQ(layout->getPreferedSize(c).height, 20 + 10 + 2);
}

TEST_F(LayoutTest, GridOverflowAndRefusedConstraints) {
    auto* layout = new GAdvGridLayout(2, 2);
    GContainer* c = holder(layout, 500, 500);
    std::vector<GWidget*> kids;
    // Four children fill the 2 x 2 grid. The fifth would fall into row 2, so it is not placed and
    // keeps the position set below.
    for (int i = 0; i < 5; ++i)
        kids.push_back(child(c, 10, 10));
    kids[4]->setPosition(UI::GPoint(300, 300));
    place(c);
    EXPECT_EQ(bounds(kids[4]), (Bounds{300, 300, 10, 10})) << "row 2 is outside the 2 x 2 grid";

    // A negative cell or a span below 1 is refused: reading order again.
    struct Case {
        int col, row, cs, rs;
    } refused[] = {{-1, 0, 1, 1}, {0, -2, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, -1}};
    for (const Case& r : refused) {
        // A valid constraint goes in first, so the null below shows that a refused one also drops
        // the earlier binding. The child then returns to cell 0, 0.
        auto* good = new Constraints(1, 1, 1, 1, 0, 0, 0, 0);
        layout->setConstraints(kids[0], good);
        GObject::free(good);
        auto* bad = new Constraints(r.col, r.row, r.cs, r.rs, 0, 0, 0, 0);
        layout->setConstraints(kids[0], bad);
        GObject::free(bad);
        EXPECT_EQ(layout->getConstraints(kids[0]), nullptr);
        place(c);
        EXPECT_EQ(kids[0]->getX(), 0);
        EXPECT_EQ(kids[0]->getY(), 0);
    }
    // A span reaching far past the grid counts only what lies inside.
    auto* huge = new Constraints(1, 0, 32767, 32767, 0, 0, 0, 0);
    layout->setConstraints(kids[0], huge);
    GObject::free(huge);
    place(c);
    // It sits in column 1, after a first column of 10 and the gap of 2.
    EXPECT_EQ(kids[0]->getX(), 12);
    _objectarr* record = c->getLayoutedWidgets();
    ASSERT_NE(record, nullptr);
    std::vector<_intarr*> cells = arrays(record, 4);
    // Cells 1 and 3 are the right column of both rows, all that the huge span covers inside the
    // grid.
    EXPECT_EQ(cells[1], kids[0]->dataNR());
    EXPECT_EQ(cells[3], kids[0]->dataNR());
    object_free(reinterpret_cast<_object*>(record));
}

}  // namespace
