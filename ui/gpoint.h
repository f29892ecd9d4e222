// A point of the toolkit: signed 16-bit coordinates (the constructor keeps
// the low 16 bits of its arguments). Used by value almost everywhere.
#pragma once

#include "ui/gobject.h"

namespace UI {

class GPoint : public GObject {
public:
    GPoint() : x(0), y(0) {}
    GPoint(int px, int py) : x(static_cast<int16_t>(px)), y(static_cast<int16_t>(py)) {}
    GPoint(const GPoint& o) : GObject(), x(o.x), y(o.y) {}
    GPoint& operator=(const GPoint& o) {
        x = o.x;
        y = o.y;
        return *this;
    }
    ~GPoint() override { count = kDestroying; }

    int16_t x;
    int16_t y;
};

}  // namespace UI
