// Fixed-size reference array of the toolkit.
#include "ui/gobjectarr.h"

#include "lib/memory.h"

namespace UI {

GObjectArr::GObjectArr(int size) {
    if (size > 0)
        items_ = static_cast<GObject**>(Memory_Calloc(size, sizeof(GObject*)));
    // A failed allocation leaves size_ at 0, so get and set refuse every index.
    size_ = items_ ? size : 0;
}

GObjectArr::~GObjectArr() {
    count = kDestroying;
    // Storing null drops the array's reference to each entry before the block goes.
    for (int i = 0; i < size_; ++i)
        set(i, nullptr);
    Memory_Free(items_);
}

GObject* GObjectArr::get(int index) const {
    if (index < 0 || index >= size_)
        return nullptr;
    return GObject::ref(items_[index]);
}

// An index out of range stores nothing and takes no reference, yet object is still returned.
GObject* GObjectArr::set(int index, GObject* object) {
    if (index < 0 || index >= size_)
        return object;
    GObject::set(&items_[index], object);
    return object;
}

}  // namespace UI
