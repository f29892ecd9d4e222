// Growable array of the toolkit: growth by 10 slots, removal closing the
// gap in place, capacity kept by clear.
#include "ui/gvector.h"

#include <algorithm>
#include <cstring>

#include "lib/memory.h"

namespace UI {

namespace {
constexpr int kGrowStep = 10;

intptr_t* new_slots(int n) { return static_cast<intptr_t*>(Memory_Malloc(n * static_cast<int>(sizeof(intptr_t)))); }
}  // namespace

// Wraps the allocator's free with a null test, so an array that never got a block can be passed as
// it is.
void hack_free(void* pointer) {
    if (pointer)
        Memory_Free(pointer);
}

// The requested capacity is held between 0 and the maximum. If the allocation fails the capacity
// stays 0, and a later add goes through the growth path again.
GVector::GVector(int capacity, int kind) : kind_(kind) {
    capacity = std::max(0, std::min(capacity, kMaxSize));
    if (capacity > 0) {
        slots_ = new_slots(capacity);
        if (slots_)
            capacity_ = static_cast<int16_t>(capacity);
    }
}

// The count is marked first because releasing the elements can run code that comes back to this
// vector. The block goes last, since clear still reads it.
GVector::~GVector() {
    count = kDestroying;
    clear();
    hack_free(slots_);
}

// Only object vectors hold references. In an integer vector the slot is a plain number and must
// not be treated as a pointer.
void GVector::release(intptr_t slot) const {
    if (objects())
        GObject::free(reinterpret_cast<GObject*>(slot));
}

// Sets the capacity to n and cuts the size only when it is larger. With size 3 and capacity 10,
// resize(5) keeps three elements and leaves five slots, while resize(2) releases the third. When n
// equals the size nothing happens, even if spare capacity exists.
void GVector::resize(int n) {
    n = std::min(n, kMaxSize);
    if (n == size_)
        return;
    if (n < size_) {
        for (int i = size_ - 1; i >= std::max(n, 0); --i) {
            intptr_t old = slots_[i];
            // The slot is emptied before its reference goes, so code run by the release reads null
            // here and not a dying object.
            slots_[i] = 0;
            release(old);
        }
        size_ = static_cast<int16_t>(std::max(n, 0));
    }
    if (n <= 0) {
        hack_free(slots_);
        slots_ = nullptr;
        size_ = 0;
        capacity_ = 0;
        return;
    }
    // The block is resized in place where the allocator can; the slots from
    // the size on are cleared either way.
    auto* fresh = static_cast<intptr_t*>(Memory_Realloc(slots_, n * static_cast<int>(sizeof(intptr_t))));
    // After a failed reallocation the old block and capacity stay in use. Callers that need room
    // must test for it, as checkOverflow does.
    if (!fresh)
        return;
    std::memset(fresh + size_, 0, static_cast<size_t>(n - size_) * sizeof(intptr_t));
    slots_ = fresh;
    capacity_ = static_cast<int16_t>(n);
}

// The size never exceeds the capacity, so a resize from here can only grow and drops no element.
void GVector::ensureCapacity(int n) {
    if (capacity_ < n)
        resize(n);
}

// Near the limit the step is cut short: 32760 + 10 becomes 32767. The capacity is compared again
// afterwards because resize does not report failure.
bool GVector::checkOverflow(int step) {
    if (size_ < capacity_)
        return true;
    if (size_ >= kMaxSize)
        return false;
    resize(capacity_ + step);
    return size_ < capacity_;
}

GObject* GVector::add(GObject* object) {
    if (!checkOverflow(kGrowStep))
        return nullptr;
    release(slots_[size_]);
    GObject::addRef(object);
    slots_[size_++] = reinterpret_cast<intptr_t>(object);
    return object;
}

int GVector::add(intptr_t value) {
    if (!checkOverflow(kGrowStep))
        return 0;
    slots_[size_++] = value;
    return 1;
}

// Growth comes before the index test. With size and capacity both 10, index 15 passes because the
// capacity is now 20, and the value is stored at 10. Index 25 is refused, though the array has
// already grown.
int GVector::insert(intptr_t value, int index) {
    if (!checkOverflow(kGrowStep))
        return 0;
    if (index >= capacity_)
        return 0;
    // An index between the size and the capacity appends: storing it where
    // it points would leave empty slots inside the size, which the child
    // lists never expect.
    index = std::max(0, std::min(index, static_cast<int>(size_)));
    std::memmove(slots_ + index + 1, slots_ + index, static_cast<size_t>(size_ - index) * sizeof(intptr_t));
    slots_[index] = value;
    ++size_;
    return 1;
}

int GVector::insert(GObject* object, int index) {
    if (size_ >= kMaxSize)
        return 0;
    GObject::addRef(object);
    // The cast selects the raw insert, which counts nothing, so the reference is taken beforehand
    // and given back if nothing was stored.
    if (!insert(reinterpret_cast<intptr_t>(object), index)) {
        GObject::releaseRef(object);
        return 0;
    }
    return 1;
}

int GVector::set(int index, GObject* object) {
    if (index < 0 || index >= size_)
        return 0;
    // The new reference is taken before the old one is dropped. Otherwise, storing an object over
    // itself could destroy it when this slot held the last reference.
    GObject::addRef(object);
    intptr_t old = slots_[index];
    slots_[index] = reinterpret_cast<intptr_t>(object);
    release(old);
    return 1;
}

int GVector::set(int index, intptr_t value) {
    if (index < 0 || index >= size_)
        return 0;
    slots_[index] = value;
    return 1;
}

GObject* GVector::getObjectByIndex(int index) const { return GObject::ref(objectAtNR(index)); }

GObject* GVector::objectAtNR(int index) const {
    if (index < 0 || index >= size_)
        return nullptr;
    return reinterpret_cast<GObject*>(slots_[index]);
}

// A stored 0 and an index out of range look the same, so callers that must tell them apart check
// the size.
intptr_t GVector::getValueByIndex(int index) const {
    if (index < 0 || index >= size_)
        return 0;
    return slots_[index];
}

int GVector::getObjectIndex(const GObject* object) const { return getValueIndex(reinterpret_cast<intptr_t>(object)); }

int GVector::getValueIndex(intptr_t value) const {
    for (int i = 0; i < size_; ++i)
        if (slots_[i] == value)
            return i;
    return -1;
}

// Removing index 1 from A, B, C moves C down, clears the third slot and leaves size 2 before B is
// released. The clearing matters because the move leaves a second copy of C there.
int GVector::removeByIndex(int index) {
    if (index < 0 || index >= size_)
        return size_;
    intptr_t old = slots_[index];
    std::memmove(slots_ + index, slots_ + index + 1, static_cast<size_t>(size_ - index - 1) * sizeof(intptr_t));
    slots_[--size_] = 0;
    // Released last: a destructor it runs may come back to this vector.
    release(old);
    return size_;
}

int GVector::remove(const GObject* object) { return remove(reinterpret_cast<intptr_t>(object)); }

// Removes only the first match. A result of 0 means the vector is now empty, while -1 means the
// value was not found.
int GVector::remove(intptr_t value) {
    int i = getValueIndex(value);
    return i < 0 ? -1 : removeByIndex(i);
}

// Going from the back means no element has to be moved, and the size is read again on each turn in
// case a release changed it.
void GVector::clear() {
    while (size_ > 0)
        removeByIndex(size_ - 1);
}

}  // namespace UI
