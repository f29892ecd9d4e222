// The root of the widget toolkit's classes: one reference-counting
// discipline for widgets, events, inputs, layouts, geometry values and the
// toolkit's own containers, apart from the runtime's tagged values.
#pragma once

#include <cstdint>

#include "lib/object.h"

namespace UI {

class GObject : public BaseObject {
public:
    // What a destructor writes into the count: addRef and free leave a
    // saturated count alone, so an object being torn down is never freed a
    // second time by the references its own teardown takes and drops.
    static constexpr uint16_t kDestroying = kObjectCountSaturated;

    GObject() = default;
    ~GObject() override = 0;

    // All four are null-safe. A count at kObjectCountSaturated stays there,
    // so a count that would wrap never frees an object early.
    static GObject* addRef(GObject* object);
    static GObject* releaseRef(GObject* object);
    static void free(GObject* object);
    // Stores value in *field with a reference taken before the old one is
    // released, so storing the held value keeps it alive.
    template <typename T>
    static T* set(T** field, T* value) {
        addRef(value);
        T* old = *field;
        *field = value;
        free(old);
        return value;
    }
    // The same for a runtime value (string, array, image set) in a field.
    template <typename T>
    static T* keepValue(T** field, T* value) {
        object_addref(reinterpret_cast<_object*>(value));
        T* old = *field;
        *field = value;
        object_free(reinterpret_cast<_object*>(old));
        return value;
    }
    uint16_t GetRef() const { return count; }

    // Typed forms of addRef for the accessors that hand out references.
    template <typename T>
    static T* ref(T* object) {
        addRef(object);
        return object;
    }
};

}  // namespace UI
