// The optional layout of a widget container: it places the children inside
// the content area when the container validates and reports the
// container's preferred size. The base keeps the two gaps; the line layout
// puts the children in one row or column. The border and grid layouts
// derive from the same base.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "ui/gdimension.h"

struct _intarr;
struct _objectarr;

namespace UI {

class GContainer;
class GWidget;

// Orientation codes of the line layout (and the progress bar).
enum E_LayoutOrientation {
    kOrientationHorizontal = 16,
    kOrientationVertical = 32,
};

class GLayout : public GObject {
public:
    // The kinds of the arrangement record handed to scripts.
    enum EArrangementKind { kRow = 0, kColumn = 1, kBorder = 2, kGrid = 3 };

    ~GLayout() override { count = kDestroying; }
    virtual void layoutContainer(GContainer* container) = 0;
    virtual GDimension getPreferedSize(GContainer* container) = 0;
    virtual void addLayoutWidget(GWidget*, int) {}
    virtual void removeLayoutWidget(GWidget*) {}
    // The arrangement for scripts as a new record, or null.
    virtual _objectarr* getLayoutedWidgets(GContainer*) { return nullptr; }

    // 16-bit stores.
    GLayout* setHGap(int gap) {
        hGap_ = static_cast<int16_t>(gap);
        return this;
    }
    GLayout* setVGap(int gap) {
        vGap_ = static_cast<int16_t>(gap);
        return this;
    }
    int getHGap() const { return hGap_; }
    int getVGap() const { return vGap_; }

    // A permanent handle of the widget's data array in its own program's
    // VM (0 when the program has no VM); the script frees it.
    static int permanentHandle(GWidget* widget);
    // The record of the boxed numbers followed by the handle array (taken
    // over); null when memory runs out.
    static _objectarr* arrangement(std::initializer_list<int> numbers, _intarr* handles);

private:
    int16_t hGap_ = 2;
    int16_t vGap_ = 2;
};

// All children in one row (orientation 16) or one column (32), each at its
// preferred size, aligned across the line.
class GLineLayout : public GLayout {
public:
    GLineLayout() = default;
    GLineLayout(int orientation, int alignment, int gap);

    void layoutContainer(GContainer* container) override;
    GDimension getPreferedSize(GContainer* container) override;
    _objectarr* getLayoutedWidgets(GContainer* container) override;

    void setOrientation(int o) { orientation_ = o; }
    int getOrientation() const { return orientation_; }
    void setAlignment(int a) { alignment_ = a; }
    int getAlignment() const { return alignment_; }
    // The horizontal gap for a row, the vertical gap otherwise.
    int getGap() const;
    void setGap(int gap);
    void align(GContainer* container);

private:
    bool row() const;
    void alignVertical(GContainer* container);
    void alignHorizonal(GContainer* container);

    int32_t orientation_ = 32;
    int32_t alignment_ = 1;
};

}  // namespace UI
