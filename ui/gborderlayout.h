// Five regions of a container's content area: strips along the top and
// the bottom, columns on the left and the right, and the centre that takes
// what is left. Each region holds at most one child; a child added with
// another constraint belongs to the container and is never moved.
#pragma once

#include <cstdint>

#include "ui/glayout.h"

namespace UI {

class GBorderLayout : public GLayout {
public:
    // Region constraints passed through the container's add.
    enum ERegion { kUp = 1, kDown = 2, kCentre = 4, kLeft = 8, kRight = 16 };

    GBorderLayout() = default;
    GBorderLayout(int upGap, int downGap, int leftGap, int rightGap);
    ~GBorderLayout() override;

    void layoutContainer(GContainer* container) override;
    GDimension getPreferedSize(GContainer* container) override;
    void addLayoutWidget(GWidget* widget, int constraint) override;
    void removeLayoutWidget(GWidget* widget) override;
    _objectarr* getLayoutedWidgets(GContainer* container) override;

    GBorderLayout* setUpGap(int g) { upGap_ = static_cast<int16_t>(g); return this; }
    int getUpGap() const { return upGap_; }
    GBorderLayout* setDownGap(int g) { downGap_ = static_cast<int16_t>(g); return this; }
    int getDownGap() const { return downGap_; }
    GBorderLayout* setLeftGap(int g) { leftGap_ = static_cast<int16_t>(g); return this; }
    int getLeftGap() const { return leftGap_; }
    GBorderLayout* setRightGap(int g) { rightGap_ = static_cast<int16_t>(g); return this; }
    int getRightGap() const { return rightGap_; }
    void setFillCorner(uint8_t f) { fillCorner_ = f; }
    uint8_t getFillCorner() const { return fillCorner_; }
    // The region's widget, lent; null for an empty region or another code.
    GWidget* regionNR(int constraint) const;

private:
    GWidget** slot(int constraint);

    GWidget* centre_ = nullptr;  // counted, as are the four below
    GWidget* right_ = nullptr;
    GWidget* left_ = nullptr;
    GWidget* down_ = nullptr;
    GWidget* up_ = nullptr;
    uint8_t fillCorner_ = 1;
    int16_t upGap_ = 0;
    int16_t leftGap_ = 0;
    int16_t downGap_ = 0;
    int16_t rightGap_ = 0;
};

}  // namespace UI
