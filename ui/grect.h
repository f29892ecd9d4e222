// A rectangle of the toolkit: a start point and a dimension by value. It
// covers x..x+width and y..y+height, so both the right and the bottom edge
// belong to it for point tests, while rectangles that only share an edge do
// not intersect.
#pragma once

#include "ui/gdimension.h"
#include "ui/gpoint.h"

namespace UI {

class GRect : public GObject {
public:
    GRect() = default;
    GRect(int x, int y, int w, int h) : start(x, y), dimension(w, h) {}
    GRect(const GPoint& p, const GDimension& d) : start(p), dimension(d) {}
    GRect(const GRect& o) : GObject(), start(o.start), dimension(o.dimension) {}
    GRect& operator=(const GRect& o) {
        start = o.start;
        dimension = o.dimension;
        return *this;
    }
    ~GRect() override { count = kDestroying; }

    GPoint* getStartPoint() { return &start; }
    GDimension* getDimension() { return &dimension; }
    int x() const { return start.x; }
    int y() const { return start.y; }
    int width() const { return dimension.width; }
    int height() const { return dimension.height; }
    void setAll(int x, int y, int w, int h);

    bool isIntersectWith(const GRect& other) const;
    bool isTheSameOne(const GRect& other) const;
    // In place; an empty intersection becomes 0, 0, 0, 0.
    GRect* getIntersectArea(const GRect& other);
    GRect* getIntersectArea(int ox, int oy, int ow, int oh);
    bool isPointInRect(int px, int py) const;

    GPoint start;
    GDimension dimension;
};

}  // namespace UI
