// Rectangle tests. Edges are summed in 64 bits: boxes come from caller
// coordinates and sizes that may lie anywhere in the int range.
#include "render/GLRectangle.h"

bool CGLRectangle::intersects(int rx, int ry, int rw, int rh) const {
    const int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
    return rx < right && ry < bottom && x < int64_t(rx) + rw && y < int64_t(ry) + rh;
}

bool CGLRectangle::contains(int rx, int ry, int rw, int rh) const {
    return rx >= x && ry >= y && int64_t(rx) + rw <= int64_t(x) + width && int64_t(ry) + rh <= int64_t(y) + height;
}

namespace {

void overlap(int& position, int& size, int otherPosition, int otherSize) {
    const int64_t left = position > otherPosition ? position : otherPosition;
    const int64_t a = int64_t(position) + size, b = int64_t(otherPosition) + otherSize;
    const int64_t right = a < b ? a : b;
    if (right < left) {
        position = 0;
        size = 0;
    } else {
        position = static_cast<int>(left);
        const int64_t s = right - left;
        size = s > INT32_MAX ? INT32_MAX : static_cast<int>(s);
    }
}

}  // namespace

void CGLRectangle::intersect(const CGLRectangle& r) {
    overlap(x, width, r.x, r.width);
    overlap(y, height, r.y, r.height);
}
