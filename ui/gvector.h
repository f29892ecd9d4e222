// The toolkit's growable array: counted UI object references (kind 0) or
// raw integers (any other kind). Widget containers keep their children in
// one, the input manager its queue, programs their canvas units and
// callback lists. Elements match by identity.
#pragma once

#include <cstdint>

#include "ui/gobject.h"

namespace UI {

class GVector : public GObject {
public:
    enum EVectorType { kObjects = 0, kIntegers = 1 };
    // The size is a signed 16-bit count, so growth stops here.
    static constexpr int kMaxSize = 32767;

    GVector(int capacity, int kind);
    ~GVector() override;

    void setVectorType(int kind) { kind_ = kind; }
    int getSize() const { return size_; }
    int getAllocatedSize() const { return capacity_; }
    bool isEmpty() const { return size_ == 0; }

    // The object forms take a reference; add returns the object (null when
    // the vector is full at kMaxSize), insert and the integer add return 1
    // on success and 0 when nothing was stored.
    GObject* add(GObject* object);
    int add(intptr_t value);
    // Grows when full first; an index at or past the capacity then stores
    // nothing (0), one past the size appends, a negative one goes first.
    int insert(GObject* object, int index);
    int insert(intptr_t value, int index);
    int set(int index, GObject* object);
    int set(int index, intptr_t value);

    // A new reference, null out of range.
    GObject* getObjectByIndex(int index) const;
    // Lent, null out of range (for the loops of the toolkit).
    GObject* objectAtNR(int index) const;
    // The raw slot; 0 out of range.
    intptr_t getValueByIndex(int index) const;
    int getObjectIndex(const GObject* object) const;
    int getValueIndex(intptr_t value) const;
    int containsInVector(const GObject* object) const { return getObjectIndex(object) >= 0; }
    int containsInVector(intptr_t value) const { return getValueIndex(value) >= 0; }

    // Returns the new size; an index out of range changes nothing.
    int removeByIndex(int index);
    int remove(const GObject* object);
    int remove(intptr_t value);
    void clear();

    void resize(int n);
    void ensureCapacity(int n);
    // Grows by step when full; false when the vector cannot hold one more.
    bool checkOverflow(int step);

private:
    bool objects() const { return kind_ == kObjects; }
    void release(intptr_t slot) const;

    int16_t size_ = 0;
    int16_t capacity_ = 0;
    intptr_t* slots_ = nullptr;
    int kind_;
};

// Returns memory to the runtime allocator; null is ignored.
void hack_free(void* pointer);

}  // namespace UI
