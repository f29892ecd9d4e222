// Counting of the toolkit's objects (loop thread only; the count is plain).
#include "ui/gobject.h"

namespace UI {

GObject::~GObject() { count = kDestroying; }

GObject* GObject::addRef(GObject* o) {
    if (o && o->count != kObjectCountSaturated)
        ++o->count;
    return o;
}

GObject* GObject::releaseRef(GObject* o) {
    if (o && o->count != 0 && o->count != kObjectCountSaturated)
        --o->count;
    return o;
}

void GObject::free(GObject* o) {
    if (!o || o->count == 0 || o->count == kObjectCountSaturated)
        return;
    if (--o->count == 0)
        delete o;
}

}  // namespace UI
