// _vector: growable array of counted references.
//
// Elements are detached from the array before their reference is released,
// so a destructor that runs during a removal sees a consistent vector.
#include "lib/vector.h"

#include <climits>
#include <cstring>

#include "lib/check.h"
#include "lib/log.h"

namespace {

// Vectors grow by this many slots at a time.
constexpr int kGrowth = 10;

void destroy_vector(_object* o) { vector_free(reinterpret_cast<_vector*>(o)); }

// Moves the vector to a new array of n slots. Elements from n on are released
// first. False (and nothing changed) when the new array cannot be allocated.
bool set_capacity(_vector* v, int n) {
    _object** items = nullptr;
    // A vector a script made grows only inside the scripts' memory cap.
    if (n > v->capacity && !object_watch_may_grow(&v->head, (static_cast<int64_t>(n) - v->capacity) * sizeof(_object*)))
        return false;
    if (n > 0) {
        items = static_cast<_object**>(Memory_Calloc(n, static_cast<int>(sizeof(_object*))));
        if (!items) {
            KAVRO_LOGE("vector: cannot allocate %d slots", n);
            return false;
        }
    }
    while (v->size > n) {
        int last = v->size - 1;
        _object* e = v->items[last];
        v->items[last] = nullptr;
        v->size = last;
        object_free(e);
    }
    if (v->size > 0)
        std::memcpy(items, v->items, sizeof(_object*) * static_cast<size_t>(v->size));
    Memory_Free(v->items);
    v->items = items;
    v->capacity = n;
    object_watch_resized(&v->head);
    return true;
}

// Makes room for one more element.
bool ensure_room(_vector* v) {
    if (v->size < v->capacity)
        return true;
    if (v->capacity > INT_MAX - kGrowth)
        return false;
    return set_capacity(v, v->capacity + kGrowth);
}

bool in_range(const _vector* v, int index) { return v && index >= 0 && index < v->size; }

}  // namespace

_vector* vector_create() {
    vector_register_kind();
    return reinterpret_cast<_vector*>(object_create(TAG_VECTOR, sizeof(_vector)));
}

_vector* vector_create1(int capacity) {
    if (capacity < 0)
        return nullptr;
    _vector* v = vector_create();
    if (v && capacity > 0 && !set_capacity(v, capacity)) {
        object_free(&v->head);
        return nullptr;
    }
    return v;
}

int vector_audit(_vector* vector) {
    if (!vector)
        return 1;
    if (vector->size < 0 || vector->size > vector->capacity || (vector->capacity > 0 && !vector->items))
        return 0;
    for (int i = 0; i < vector->size; ++i)
        if (!object_held(vector->items[i]))
            return 0;
    return 1;
}

void vector_free(_vector* vector) {
    if (!vector)
        return;
    KAVRO_AUDIT(vector_audit(vector));
    vector_clear(vector);
    Memory_Free(vector->items);
    Memory_Free(vector);
}

int vector_size(_vector* vector) { return vector ? vector->size : 0; }

_object* vector_get(_vector* vector, int index) {
    return object_addref(vector_get_noref(vector, index));
}

_object* vector_get_noref(_vector* vector, int index) {
    return in_range(vector, index) ? vector->items[index] : nullptr;
}

int vector_get_int(_vector* vector, int index) {
    _object* e = vector_get_noref(vector, index);
    // Only a boxed int has a payload to lend; anything else reads as 0 rather
    // than reinterpreting another kind's fields.
    if (!object_has_tag(e, TAG_INTEGER))
        return 0;
    return reinterpret_cast<_integer*>(e)->value;
}

int vector_indexof(_vector* vector, _object* object) {
    if (!vector)
        return -1;
    for (int i = 0; i < vector->size; ++i)
        if (object_equals(vector->items[i], object))
            return i;
    return -1;
}

int vector_contain(_vector* vector, _object* object) { return vector_indexof(vector, object) >= 0 ? 1 : 0; }

_object* vector_add(_vector* vector, _object* element) {
    if (!vector || !ensure_room(vector))
        return nullptr;
    vector->items[vector->size++] = object_addref(element);
    return element;
}

void vector_insert(_vector* vector, int index, _object* element) {
    // An index outside 0 .. size would write outside the elements: refused.
    if (!vector || index < 0 || index > vector->size || !ensure_room(vector))
        return;
    std::memmove(vector->items + index + 1, vector->items + index,
                 sizeof(_object*) * static_cast<size_t>(vector->size - index));
    vector->items[index] = object_addref(element);
    ++vector->size;
}

void vector_add1(_vector* vector, _object* element) { vector_insert(vector, 0, element); }

void vector_add_int(_vector* vector, int value) {
    if (!vector)
        return;
    _integer* box = integer_create(value);
    if (!box)
        return;
    vector_add(vector, &box->head);
    object_free(&box->head);
}

int vector_set(_vector* vector, int index, _object* element) {
    if (!in_range(vector, index))
        return 0;
    object_addref(element);
    _object* old = vector->items[index];
    vector->items[index] = element;
    object_free(old);
    return 1;
}

void vector_remove(_vector* vector, int index) {
    if (!in_range(vector, index))
        return;
    _object* e = vector->items[index];
    std::memmove(vector->items + index, vector->items + index + 1,
                 sizeof(_object*) * static_cast<size_t>(vector->size - index - 1));
    --vector->size;
    vector->items[vector->size] = nullptr;
    object_free(e);
}

int vector_reserve(_vector* vector, int n) {
    if (!vector || n < 0)
        return 0;
    return n <= vector->capacity || set_capacity(vector, n) ? 1 : 0;
}

void vector_remove_range(_vector* vector, int index, int count) {
    if (!vector || index < 0 || index >= vector->size || count <= 0)
        return;
    if (count > vector->size - index)
        count = vector->size - index;
    // The elements leave the vector before any is released (a release may
    // come back to it); a short range is held on the stack.
    constexpr int kOnStack = 16;
    _object* onStack[kOnStack];
    _object** taken =
        count <= kOnStack ? onStack : static_cast<_object**>(Memory_Calloc(count, static_cast<int>(sizeof(_object*))));
    if (!taken) {
        // Without room to hold them, one at a time from the end.
        for (int i = index + count - 1; i >= index; --i)
            vector_remove(vector, i);
        return;
    }
    std::memcpy(taken, vector->items + index, sizeof(_object*) * static_cast<size_t>(count));
    std::memmove(vector->items + index, vector->items + index + count,
                 sizeof(_object*) * static_cast<size_t>(vector->size - index - count));
    vector->size -= count;
    for (int i = 0; i < count; ++i)
        vector->items[vector->size + i] = nullptr;
    for (int i = 0; i < count; ++i)
        object_free(taken[i]);
    if (taken != onStack)
        Memory_Free(taken);
}

void vector_remove_int(_vector* vector, int value) {
    if (!vector)
        return;
    for (int i = 0; i < vector->size; ++i) {
        _object* e = vector->items[i];
        if (object_has_tag(e, TAG_INTEGER) && reinterpret_cast<_integer*>(e)->value == value) {
            vector_remove(vector, i);
            return;
        }
    }
}

int vector_remove_element(_vector* vector, _object* object) {
    int index = vector_indexof(vector, object);
    if (index >= 0)
        vector_remove(vector, index);
    return index;
}

void vector_removeall(_vector* vector) {
    if (!vector)
        return;
    for (int i = vector->size - 1; i >= 0; --i)
        vector_remove(vector, i);
}

void vector_clear(_vector* vector) {
    if (!vector)
        return;
    while (vector->size > 0) {
        int last = vector->size - 1;
        _object* e = vector->items[last];
        vector->items[last] = nullptr;
        vector->size = last;
        object_free(e);
    }
}

void vector_copyinto(_vector* vector, _objectarr* array) {
    if (!vector || !array)
        return;
    // The array is expected to have room for every element; a shorter one
    // receives only what fits instead of being written past its end.
    int n = vector->size < array->length ? vector->size : array->length;
    for (int i = 0; i < n; ++i)
        objectarr_set(array, i, vector->items[i]);
}

_vector* vector_copy(_vector* vector) {
    if (!vector)
        return nullptr;
    return vector_merge(vector, nullptr);
}

_vector* vector_merge(_vector* a, _vector* b) {
    int na = vector_size(a);
    int nb = vector_size(b);
    if (na > INT_MAX - nb)
        return nullptr;
    _vector* v = vector_create1(na + nb);
    if (!v)
        return nullptr;
    for (int i = 0; i < na; ++i)
        v->items[i] = object_addref(a->items[i]);
    for (int i = 0; i < nb; ++i)
        v->items[na + i] = object_addref(b->items[i]);
    v->size = na + nb;
    return v;
}

void vector_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_VECTOR, destroy_vector);
        return true;
    }();
    (void)done;
}
