// The advanced grid layout: grid size, the map of cells, column widths and
// row heights, placement and the arrangement record. A child bound to
// constraints covers the rectangle of its span; the map keeps these
// rectangles rather than one entry per covered cell, so a large span costs
// no more than a small one.
#include "ui/gadvgridlayout.h"

#include <algorithm>
#include <unordered_set>

#include "lib/int64.h"
#include "lib/object.h"
#include "ui/gcontainer.h"
#include "ui/ghashtable.h"
#include "ui/gvector.h"

namespace UI {

using GGridConstraints = GAdvGridLayout::GGridConstraints;

GGridConstraints::GGridConstraints(int column, int row, int columnSpan, int rowSpan, int leftPad, int topPad,
                                   int rightPad, int bottomPad)
    : column(static_cast<int16_t>(column)),
      row(static_cast<int16_t>(row)),
      columnSpan(static_cast<int16_t>(columnSpan)),
      rowSpan(static_cast<int16_t>(rowSpan)),
      topPad(static_cast<int16_t>(topPad)),
      bottomPad(static_cast<int16_t>(bottomPad)),
      leftPad(static_cast<int16_t>(leftPad)),
      rightPad(static_cast<int16_t>(rightPad)) {}

// One child of the pass: its cell and spans (1 x 1 without constraints),
// its pads and its preferred size, read once.
struct GridItem {
    GWidget* widget;  // lent: the container holds it through the pass
    bool constrained;
    int column, row, columnSpan, rowSpan;
    int top, bottom, left, right;
    GDimension preferred;
};

struct GAdvGridLayout::GGridData {
    int rows = 0;
    int columns = 0;
    // Constrained children first, in child order, then the others.
    std::vector<GridItem> items;
    std::vector<int> rowHeights;
    std::vector<int> columnWidths;
};

GAdvGridLayout::GAdvGridLayout(int columns, int rows)
    : cols_(static_cast<uint16_t>(columns)),
      rows_(static_cast<uint16_t>(rows)),
      constraints_(new GHashtable(0, GHashtable::kObjectKeys)) {}

GAdvGridLayout::~GAdvGridLayout() {
    count = kDestroying;
    constraints_->clear();
    GObject::free(constraints_);
    constraints_ = nullptr;
}

// ---- constraints

void GAdvGridLayout::setConstraints(GWidget* w, GGridConstraints* c) {
    if (!w || !c)
        return;
    if (!c->usable()) {
        removeConstrains(w);
        return;
    }
    constraints_->insert(w, c);
}

GGridConstraints* GAdvGridLayout::getConstraints(GWidget* w) const {
    return static_cast<GGridConstraints*>(constraints_->search(w));
}

void GAdvGridLayout::removeConstrains(GWidget* w) {
    if (w)
        constraints_->remove(w);
}

// ---- grid size and map

void GAdvGridLayout::gridSize(int n, int* columns, int* rows) const {
    // Counts past the largest vector decide nothing.
    int c = cols_ > GVector::kMaxSize ? 0 : cols_;
    int r = rows_ > GVector::kMaxSize ? 0 : rows_;
    if (c == 0 && r == 0) {
        _RUKINT64 root = INT64Sqrt(INT64InitV(n));
        int s = static_cast<int>(root.low);
        c = s;
        r = s;
        while (s * r < n)
            ++r;
    } else if (c == 0) {
        c = n / r + (n % r ? 1 : 0);
    } else if (r == 0) {
        r = n / c + (n % c ? 1 : 0);
    }
    *columns = c;
    *rows = r;
}

namespace {

// The end column of the constrained rectangle covering (row, column), or
// -1 when none covers it.
int coveredUntil(const std::vector<GridItem>& items, size_t constrained, int row, int column) {
    for (size_t k = 0; k < constrained; ++k) {
        const GridItem& it = items[k];
        if (row >= it.row && row < it.row + it.rowSpan && column >= it.column && column < it.column + it.columnSpan)
            return it.column + it.columnSpan;
    }
    return -1;
}

int64_t cellKey(int row, int column) { return (static_cast<int64_t>(row) << 32) | static_cast<uint32_t>(column); }

}  // namespace

void GAdvGridLayout::getLayoutMap(GGridData& d, GContainer* container) const {
    int n = container->getChildrenCount();
    gridSize(n, &d.columns, &d.rows);
    d.items.clear();
    d.items.reserve(n);
    std::vector<GWidget*> free;
    for (int i = 0; i < n; ++i) {
        GWidget* w = container->childAtNR(i);
        auto* c = static_cast<GGridConstraints*>(constraints_->searchNR(w));
        if (c && c->usable())
            d.items.push_back({w, true, c->column, c->row, c->columnSpan, c->rowSpan, c->topPad, c->bottomPad,
                               c->leftPad, c->rightPad, GDimension()});
        else
            free.push_back(w);
    }
    size_t constrained = d.items.size();
    // Reading order from a cursor that carries over from child to child.
    std::unordered_set<int64_t> taken;
    int r = 0, col = 0;
    for (GWidget* w : free) {
        if (d.columns <= 0)
            break;
        for (;;) {
            if (col >= d.columns) {
                ++r;
                col = 0;
                continue;
            }
            int end = coveredUntil(d.items, constrained, r, col);
            if (end >= 0) {
                col = end;
                continue;
            }
            if (taken.count(cellKey(r, col))) {
                ++col;
                continue;
            }
            break;
        }
        taken.insert(cellKey(r, col));
        d.items.push_back({w, false, col, r, 1, 1, 0, 0, 0, 0, GDimension()});
        ++col;
    }
}

void GAdvGridLayout::loadWidgetsPreferedDim(GGridData& d) const {
    d.rowHeights.assign(d.rows, 0);
    d.columnWidths.assign(d.columns, 0);
    int hGap = getHGap(), vGap = getVGap();
    for (GridItem& it : d.items) {
        it.preferred = it.widget->getPreferedDimension();
        if (it.row >= d.rows || it.column >= d.columns)
            continue;
        if (!it.constrained) {
            d.columnWidths[it.column] = std::max(d.columnWidths[it.column], static_cast<int>(it.preferred.width));
            d.rowHeights[it.row] = std::max(d.rowHeights[it.row], static_cast<int>(it.preferred.height));
            continue;
        }
        // A cell other than the child's own takes its share less one gap,
        // so the span's widths and the gaps inside it add up to its extent.
        int wShare = (it.preferred.width + it.left + it.right) / it.columnSpan;
        int hShare = (it.preferred.height + it.top + it.bottom) / it.rowSpan;
        int rowEnd = std::min(it.row + it.rowSpan, d.rows), colEnd = std::min(it.column + it.columnSpan, d.columns);
        for (int j = it.column; j < colEnd; ++j) {
            bool own = j == it.column, others = !own || rowEnd - it.row > 1;
            int v = own ? wShare : wShare - hGap;
            if (own && others)
                v = std::max(wShare, wShare - hGap);
            d.columnWidths[j] = std::max(d.columnWidths[j], v);
        }
        for (int i = it.row; i < rowEnd; ++i) {
            bool own = i == it.row, others = !own || colEnd - it.column > 1;
            int v = own ? hShare : hShare - vGap;
            if (own && others)
                v = std::max(hShare, hShare - vGap);
            d.rowHeights[i] = std::max(d.rowHeights[i], v);
        }
    }
}

GDimension GAdvGridLayout::calPreferedDim(const GGridData& d, GContainer* c) const {
    int w = 0, h = 0;
    for (int v : d.columnWidths)
        w += v;
    for (int v : d.rowHeights)
        h += v;
    w += c->getInsetLeft() + c->getInsetRight() + c->getBorderLeft() + c->getBorderRight();
    h += c->getInsetTop() + c->getInsetBottom() + c->getBorderTop() + c->getBorderBottom();
    if (d.columns > 1)
        w += (d.columns - 1) * getHGap();
    if (d.rows > 1)
        h += (d.rows - 1) * getVGap();
    return GDimension(w, h);
}

GDimension GAdvGridLayout::getPreferedSize(GContainer* c) {
    GGridData d;
    getLayoutMap(d, c);
    loadWidgetsPreferedDim(d);
    return calPreferedDim(d, c);
}

void GAdvGridLayout::layoutContainer(GContainer* c) {
    GGridData d;
    getLayoutMap(d, c);
    loadWidgetsPreferedDim(d);
    GRect content;
    c->getContentArea(content);
    int ox = std::max(content.x(), 0) - content.x(), oy = std::max(content.y(), 0) - content.y();
    int hGap = getHGap(), vGap = getVGap();
    std::vector<int> xs(d.columns), ys(d.rows);
    for (int j = 0, x = 0; j < d.columns; ++j) {
        xs[j] = x;
        x += d.columnWidths[j] + hGap;
    }
    for (int i = 0, y = 0; i < d.rows; ++i) {
        ys[i] = y;
        y += d.rowHeights[i] + vGap;
    }
    for (const GridItem& it : d.items) {
        if (it.row >= d.rows || it.column >= d.columns)
            continue;
        // A span reaching past the grid counts the columns and rows inside.
        int colEnd = std::min(it.column + it.columnSpan, d.columns), rowEnd = std::min(it.row + it.rowSpan, d.rows);
        int spanW = (colEnd - it.column - 1) * hGap, spanH = (rowEnd - it.row - 1) * vGap;
        for (int j = it.column; j < colEnd; ++j)
            spanW += d.columnWidths[j];
        for (int i = it.row; i < rowEnd; ++i)
            spanH += d.rowHeights[i];
        int w = std::max(0, std::min(static_cast<int>(it.preferred.width), spanW - it.left - it.right));
        int h = std::max(0, std::min(static_cast<int>(it.preferred.height), spanH - it.top - it.bottom));
        it.widget->setBound(it.left + xs[it.column] + ox, it.top + ys[it.row] + oy, w, h);
    }
}

_objectarr* GAdvGridLayout::getLayoutedWidgets(GContainer* c) {
    int n = c->getChildrenCount();
    if (n == 0)
        return nullptr;
    GGridData d;
    getLayoutMap(d, c);
    if (d.rows == 0 || d.columns == 0)
        return nullptr;
    int64_t cells = static_cast<int64_t>(d.rows) * d.columns;
    _intarr* handles = cells <= 0x7FFFFFFF ? intarr_create(static_cast<int>(cells)) : nullptr;
    if (!handles)
        return nullptr;
    // First the index + 1 of each cell's last widget, then its handle.
    for (size_t k = 0; k < d.items.size(); ++k) {
        const GridItem& it = d.items[k];
        int rowEnd = std::min(it.row + it.rowSpan, d.rows), colEnd = std::min(it.column + it.columnSpan, d.columns);
        for (int i = it.row; i < rowEnd; ++i)
            for (int j = it.column; j < colEnd; ++j)
                handles->data[static_cast<int64_t>(i) * d.columns + j] = static_cast<int>(k) + 1;
    }
    for (int64_t cell = 0; cell < cells; ++cell)
        if (int k = handles->data[cell])
            handles->data[cell] = permanentHandle(d.items[k - 1].widget);
    return arrangement({kGrid, n, d.rows, d.columns}, handles);
}

}  // namespace UI
