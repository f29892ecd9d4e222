// Integer rectangles of the canvas clip, in translated logical units.
#pragma once

#include <cstdint>

struct CGLRectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    CGLRectangle() = default;
    CGLRectangle(int x0, int y0, int w, int h) : x(x0), y(y0), width(w), height(h) {}

    // Overlap with a positive area; touching edges do not intersect.
    bool intersects(int rx, int ry, int rw, int rh) const;
    bool contains(int rx, int ry, int rw, int rh) const;
    bool contains(const CGLRectangle& r) const { return contains(r.x, r.y, r.width, r.height); }
    // Shrinks this rectangle to the overlap; an axis without overlap gets
    // position and size 0.
    void intersect(const CGLRectangle& r);
    bool operator==(const CGLRectangle& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const CGLRectangle& o) const { return !(*this == o); }
};
