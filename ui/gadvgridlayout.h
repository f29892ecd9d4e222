// A grid of rows and columns over a container's children. A child may be
// bound to constraints (its cell, its spans, pads on four sides); the
// others fill the free cells in reading order. Column widths and row
// heights follow the children's preferred sizes; a child is never
// stretched, only cut down to its span. Every pass builds its own working
// record; nothing is kept between passes but the stored size and the
// constraints.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/glayout.h"

namespace UI {

class GHashtable;

class GAdvGridLayout : public GLayout {
public:
    class GGridConstraints : public GObject {
    public:
        GGridConstraints() = default;
        // Note the order of the pads.
        GGridConstraints(int column, int row, int columnSpan, int rowSpan, int leftPad, int topPad, int rightPad,
                         int bottomPad);
        ~GGridConstraints() override { count = kDestroying; }
        // A cell at a negative column or row, or a span below 1, places
        // nothing.
        bool usable() const { return column >= 0 && row >= 0 && columnSpan >= 1 && rowSpan >= 1; }

        int16_t column = -1;
        int16_t row = -1;
        int16_t columnSpan = -1;
        int16_t rowSpan = -1;
        int16_t topPad = 0;
        int16_t bottomPad = 0;
        int16_t leftPad = 0;
        int16_t rightPad = 0;
    };

    GAdvGridLayout() : GAdvGridLayout(0, 0) {}
    GAdvGridLayout(int columns, int rows);
    ~GAdvGridLayout() override;

    void layoutContainer(GContainer* container) override;
    GDimension getPreferedSize(GContainer* container) override;
    // Script numbers are not constraint records: nothing changes.
    void addLayoutWidget(GWidget*, int) override {}
    void removeLayoutWidget(GWidget* widget) override { removeConstrains(widget); }
    _objectarr* getLayoutedWidgets(GContainer* container) override;

    GAdvGridLayout* setCols(int c) { cols_ = static_cast<uint16_t>(c); return this; }
    GAdvGridLayout* setRows(int r) { rows_ = static_cast<uint16_t>(r); return this; }
    int getCols() const { return cols_; }
    int getRows() const { return rows_; }
    // Binds the widget (a reference kept on both); null changes nothing;
    // constraints that are not usable drop an earlier binding, so the
    // child goes back to reading order.
    void setConstraints(GWidget* widget, GGridConstraints* constraints);
    // A new reference, or null.
    GGridConstraints* getConstraints(GWidget* widget) const;
    void removeConstrains(GWidget* widget);

    // The grid size for n children under the stored columns and rows.
    void gridSize(int n, int* columns, int* rows) const;

private:
    struct GGridData;
    void getLayoutMap(GGridData& data, GContainer* container) const;
    void loadWidgetsPreferedDim(GGridData& data) const;
    GDimension calPreferedDim(const GGridData& data, GContainer* container) const;

    uint16_t cols_;
    uint16_t rows_;
    GHashtable* constraints_;
};

}  // namespace UI
