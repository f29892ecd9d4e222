// Rectangle tests and the in-place intersection the clipping code uses.
#include "ui/grect.h"

#include <algorithm>

namespace UI {

// Both members are replaced by freshly built values. GPoint keeps the low 16 bits of x and y, so
// 40000 is stored as -25536.
void GRect::setAll(int x, int y, int w, int h) {
    start = GPoint(x, y);
    dimension = GDimension(w, h);
}

bool GRect::isIntersectWith(const GRect& o) const {
    int x = start.x, y = start.y, w = dimension.width, h = dimension.height;
    // With >= a shared edge is no overlap: 0..10 against a start at 10 gives 10 >= 10 and so
    // false.
    if (o.start.x >= x + w || x >= o.start.x + o.dimension.width || o.start.y >= y + h)
        return false;
    return y < o.start.y + o.dimension.height;
}

bool GRect::isTheSameOne(const GRect& o) const {
    return start.x == o.start.x && start.y == o.start.y && dimension.width == o.dimension.width &&
           dimension.height == o.dimension.height;
}

GRect* GRect::getIntersectArea(const GRect& o) {
    return getIntersectArea(o.start.x, o.start.y, o.dimension.width, o.dimension.height);
}

GRect* GRect::getIntersectArea(int ox, int oy, int ow, int oh) {
    int x = start.x, y = start.y;
    // Both far edges are taken before x and y move to the larger start. 0, 0, 10, 10 with 5, 5,
    // 10, 10 gives edges 10 and 10, start 5, 5 and so size 5, 5.
    int bottom = std::min(y + dimension.height, oy + oh);
    int right = std::min(x + dimension.width, ox + ow);
    x = std::max(x, ox);
    y = std::max(y, oy);
    if (bottom > y && right > x)
        setAll(x, y, right - x, bottom - y);
    else
        setAll(0, 0, 0, 0);
    return this;
}

bool GRect::isPointInRect(int px, int py) const {
    return start.x <= px && px <= start.x + dimension.width && start.y <= py && py <= start.y + dimension.height;
}

}  // namespace UI
