// A size of the toolkit: signed 16-bit width and height (low 16 bits kept).
#pragma once

#include "ui/gobject.h"

namespace UI {

class GDimension : public GObject {
public:
    GDimension() : width(0), height(0) {}
    GDimension(int w, int h) : width(static_cast<int16_t>(w)), height(static_cast<int16_t>(h)) {}
    GDimension(const GDimension& o) : GObject(), width(o.width), height(o.height) {}
    GDimension& operator=(const GDimension& o) {
        width = o.width;
        height = o.height;
        return *this;
    }
    ~GDimension() override { count = kDestroying; }

    int16_t width;
    int16_t height;
};

}  // namespace UI
