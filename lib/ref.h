// A holder for one counted reference: the reference is given up when the
// holder goes, so early returns cannot leak it. Ref<T>(p) adopts a reference
// the caller already owns (a new object, a search result); Ref<T>::addref(p)
// takes one of its own to an object someone else holds; release() hands it
// back out.
#pragma once

#include "lib/object.h"

template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* owned) : p_(owned) {}
    // Holds a new reference to borrowed (null holds nothing), so the object
    // outlives whatever the holder's scope does to its other owners.
    static Ref addref(T* borrowed) {
        if (borrowed)
            object_addref(reinterpret_cast<_object*>(borrowed));
        return Ref(borrowed);
    }
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(other.release()) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives the reference up to the caller.
    T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    // Drops the held reference and holds owned instead.
    void reset(T* owned = nullptr) {
        T* old = p_;
        p_ = owned;
        if (old)
            object_free(reinterpret_cast<_object*>(old));
    }

private:
    T* p_ = nullptr;
};

// Drops the reference a field holds and clears the field. The field is
// cleared first, so a destructor that looks at it sees no half-freed object.
template <typename T>
void release_field(T*& field) {
    T* old = field;
    field = nullptr;
    if (old)
        object_free(reinterpret_cast<_object*>(old));
}

// Makes a field hold owned (a reference the caller gives up) and drops the
// one it held. The field names the new object before the old one can go, so
// a destructor that looks at the field never sees a freed object.
template <typename T>
void replace_field(T*& field, T* owned) {
    T* old = field;
    field = owned;
    if (old)
        object_free(reinterpret_cast<_object*>(old));
}

// Drops the reference a field holds and clears the field only when that freed
// the object: a field whose free failed, or whose object other holders keep,
// still names it.
template <typename T>
void release_field_if_freed(T*& field) {
    if (field && object_free(reinterpret_cast<_object*>(field)) == 0)
        field = nullptr;
}
