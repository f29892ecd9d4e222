// Object model: counting, destruction by tag, boxed values, arrays and the
// generic equality, hash and text form.
#include "lib/object.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "lib/check.h"
#include "lib/services.h"
#include "lib/string.h"

namespace {

// Both ends are included, so the table has 0x91 = 145 slots and tag 0x5510 uses slot 16. An engine
// tag outside this range needs its own case in slot_of, because object_set_destructor writes
// through the returned slot without testing it.
constexpr uint16_t kDenseFirst = 0x5500;
constexpr uint16_t kDenseLast = 0x5590;

// One dense table over the engine's range, plus the two trail tags that the
// engine destroys itself. Constant-initialised, so modules may install their
// destructors from static initialisers in any order.
ObjectDestructor g_dense[kDenseLast - kDenseFirst + 1];
ObjectDestructor g_track;
ObjectDestructor g_trackset;

void destroy_memory(_object* o) { Memory_Free(o); }

// Returns the slot's address rather than its content, so the same lookup serves installing and
// calling. Null means the tag has no slot here.
ObjectDestructor* slot_of(uint16_t tag) {
    if (tag >= kDenseFirst && tag <= kDenseLast)
        return &g_dense[tag - kDenseFirst];
    if (tag == TAG_TRACK)
        return &g_track;
    if (tag == TAG_TRACKSET)
        return &g_trackset;
    return nullptr;
}

// The tags the runtime itself frees as plain blocks.
struct BuiltinDestructors {
    // Fills only empty slots, so a destructor that another static initialiser installed earlier is
    // kept. The loop needs the tags from TAG_BLOCK to TAG_INTARR to be consecutive.
    BuiltinDestructors() {
        for (uint16_t t = TAG_BLOCK; t <= TAG_INTARR; ++t)
            if (!*slot_of(t))
                *slot_of(t) = destroy_memory;
        if (!*slot_of(TAG_BREAKPOINT))
            *slot_of(TAG_BREAKPOINT) = destroy_memory;
        // An object array holds references, so freeing only its block would leak its elements.
        if (!*slot_of(TAG_OBJECTARR))
            *slot_of(TAG_OBJECTARR) = objectarr_free;
    }
} g_builtin;

// The cases come from KAVRO_TAG_LIST, so a number inside the dense range that is not on the list
// is still refused.
bool is_engine_tag(uint16_t tag) {
    switch (tag) {
#define KAVRO_TAG_CASE(name, value) case value:
        KAVRO_TAG_LIST(KAVRO_TAG_CASE)
#undef KAVRO_TAG_CASE
        return true;
    default:
        return false;
    }
}

// A counted object of size bytes; only the header is written when clear is
// false.
_object* new_object(uint16_t tag, int size, bool clear) {
    // Raised to the header size so that writing count and tag below stays inside the block.
    if (size < static_cast<int>(sizeof(_object)))
        size = sizeof(_object);
    auto* o = static_cast<_object*>(clear ? Memory_Malloc(size) : Memory_MallocUncleared(size));
    if (o) {
        o->count = 1;
        o->tag = tag;
    }
    return o;
}

template <typename T>
T* array_create(uint16_t tag, int n, int elementSize, int headerSize, bool clear = true) {
    // The product is taken in 64 bits: 0x40000000 elements of 4 bytes would come to 0 in 32 bits
    // and pass. The test must come before the plain int size computed below.
    if (n < 0 || static_cast<int64_t>(n) * elementSize > kArrayMaxBytes)
        return nullptr;
    auto* a = reinterpret_cast<T*>(new_object(tag, headerSize + n * elementSize, clear));
    if (a)
        a->length = n;
    return a;
}

// The headerless counterpart of array_create: the block starts with the length and has no count or
// tag, so it must go to its s_ free function and never to object_free.
template <typename T>
T* s_array_create(int n, int elementSize, int headerSize) {
    if (n < 0 || static_cast<int64_t>(n) * elementSize > kArrayMaxBytes)
        return nullptr;
    auto* a = static_cast<T*>(Memory_Malloc(headerSize + n * elementSize));
    if (a)
        a->length = n;
    return a;
}

// The 64-bit hash: the eight bytes of (low, high), each word least
// significant byte first, with the multipliers 4, 7, ..., 25.
uint32_t hash64(uint32_t low, uint32_t high) {
    // The multiplier runs on across both words, so the high word starts at 16. With low = 1 the
    // first byte gives 1 ^ (1 * (4 + 1) + 256) = 260; zero bytes still change h through the shift.
    uint32_t h = 1;
    uint32_t k = 4;
    for (int w = 0; w < 2; ++w) {
        uint32_t word = w == 0 ? low : high;
        for (int i = 0; i < 4; ++i, k += 3) {
            uint32_t b = (word >> (8 * i)) & 0xFF;
            h = h ^ (b * (k + (h & 63)) + (h << 8));
        }
    }
    return h;
}

// The caller must have matched both tags to T already, and width must be the size of T's element,
// since the byte count comes from it.
template <typename T>
bool array_content_equal(_object* a, _object* b, int width) {
    auto* x = reinterpret_cast<T*>(a);
    auto* y = reinterpret_cast<T*>(b);
    if (x->length != y->length)
        return false;
    if (x->length <= 0)
        return true;
    return std::memcmp(x->data, y->data, static_cast<size_t>(x->length) * width) == 0;
}

_wstring* empty_string() {
    if (_wstring* shared = KAVRO_SERVICE(lib, emptyString, nullptr))
        return shared;
    return string_create4("");
}

_wstring* prefixed_address(const char* prefix, const void* address) {
    char text[64];
    // The address is printed as a signed decimal number, so a vector at 0x1000 reads
    // "vector@4096".
    std::snprintf(text, sizeof text, "%s%" PRIdPTR, prefix, reinterpret_cast<intptr_t>(address));
    return string_create4(text);
}

}  // namespace

int tag_is_engine_destroyed(uint16_t tag) {
    return is_engine_tag(tag) ? 1 : 0;
}

_object* object_create(uint16_t tag, int size) { return new_object(tag, size, true); }

namespace {

// The part of each count above kObjectCountSaturated. Objects may be
// released on other threads (a request body dropped by the socket service),
// so the table takes a lock; only counts that big ever reach it.
std::mutex g_overflowLock;
// The table is allocated once and never deleted, so objects released while statics are being
// destroyed can still reach it.
std::unordered_map<const _object*, int64_t>& overflow_table() {
    static auto* table = new std::unordered_map<const _object*, int64_t>();
    return *table;
}

// A missing entry starts at 0, so the first holder past the limit makes it 1.
void overflow_add(const _object* o) {
    std::lock_guard<std::mutex> hold(g_overflowLock);
    ++overflow_table()[o];
}

// True when a holder above the header's count let go.
bool overflow_take(const _object* o) {
    std::lock_guard<std::mutex> hold(g_overflowLock);
    auto& table = overflow_table();
    auto found = table.find(o);
    if (found == table.end())
        return false;
    // The entry goes as soon as it reaches 0. From then on the header's count is exact again, and
    // no stale entry can be met by a later object at the same address.
    if (--found->second == 0)
        table.erase(found);
    return true;
}

}  // namespace

_object* object_addref(_object* object) {
    if (object) {
        // At the limit the header's count stays put and the excess goes to the table; stepping on
        // could wrap to 0, which object_free takes for a dead object.
        if (object->count != kObjectCountSaturated)
            ++object->count;
        else
            overflow_add(object);
    }
    return object;
}

int64_t object_count(const _object* object) {
    if (!object)
        return 0;
    if (object->count != kObjectCountSaturated)
        return object->count;
    std::lock_guard<std::mutex> hold(g_overflowLock);
    auto& table = overflow_table();
    auto found = table.find(object);
    return kObjectCountSaturated + (found == table.end() ? 0 : found->second);
}

namespace {

ObjectWatchHook g_watch;

// Relies on the array tags being consecutive from TAG_BOOLEANARR to TAG_OBJECTARR.
bool is_array_tag(uint16_t tag) { return tag >= TAG_BOOLEANARR && tag <= TAG_OBJECTARR; }
bool is_container_tag(uint16_t tag);

// Only arrays and containers are watched, and only their blocks are read
// for the mark: each comes from its own create, so its header block is there.
bool watched(const _object* o) {
    return g_watch && (is_array_tag(o->tag) || is_container_tag(o->tag)) && Memory_Mark(o) != 0;
}

// Containers whose destructors only release their elements and their own
// blocks. Destroying one inside another's destruction is deferred to the
// outermost call on the thread, which drains them one by one: a chain of
// any length, built by a script or by data, is freed in constant native
// stack depth. Any other destructor runs at once and outside the drain, so
// what it releases is gone when its own release returns, as its owner
// expects.
bool is_container_tag(uint16_t tag) {
    return tag == TAG_OBJECTARR || tag == TAG_VECTOR || tag == TAG_HASHTABLE || tag == TAG_SORTHASHTABLE;
}

// Containers whose count reached 0 but whose destructors have not run yet. The list lives on the
// stack of the outermost destroy_container call.
struct PendingList {
    _object** items = nullptr;
    int size = 0;
    int capacity = 0;
};
// Set only while a container is being destroyed on this thread, which is how a nested release
// knows to queue instead of recursing.
thread_local PendingList* t_pending = nullptr;

bool pending_push(PendingList* list, _object* o) {
    // Capacity goes 64, 128, 256 and so on; the first push passes a null block, which
    // Memory_Realloc treats as a new one. On failure the old list is intact and the object is not
    // queued, so the caller must destroy it itself.
    if (list->size == list->capacity) {
        int grown = list->capacity ? list->capacity * 2 : 64;
        auto* items = static_cast<_object**>(Memory_Realloc(list->items, grown * static_cast<int>(sizeof(_object*))));
        if (!items)
            return false;
        list->items = items;
        list->capacity = grown;
    }
    list->items[list->size++] = o;
    return true;
}

// Tags that are not the engine's, and engine tags without a destructor, go to the freeUnknown
// service, whose default result is 0.
int destroy_by_tag(_object* object) {
    uint16_t tag = object->tag;
    if (is_engine_tag(tag)) {
        ObjectDestructor* slot = slot_of(tag);
        if (slot && *slot) {
            (*slot)(object);
            return 0;
        }
    }
    return KAVRO_SERVICE(lib, freeUnknown, 0, object);
}

int destroy_outside_drain(_object* object) {
    // Hiding the list makes a container released by this destructor start a drain of its own and
    // be gone before the release returns. The outer list is put back afterwards so that its drain
    // can go on.
    PendingList* drain = t_pending;
    t_pending = nullptr;
    int result = destroy_by_tag(object);
    t_pending = drain;
    return result;
}

int destroy_container(_object* object) {
    if (t_pending) {
        // Out of memory for the list: destroy in place, one level deeper.
        if (!pending_push(t_pending, object))
            destroy_by_tag(object);
        return 0;
    }
    PendingList list;
    // Must be set before the first destructor runs, so that the containers it releases are queued
    // here.
    t_pending = &list;
    destroy_by_tag(object);
    // The size drops before the destructor runs, so new pushes reuse the freed place, and items is
    // read afresh each round because a push may move it. In a chain of 1000 object arrays, each
    // holding just the next, the list never exceeds one entry.
    while (list.size > 0)
        destroy_by_tag(list.items[--list.size]);
    // Cleared before the list leaves scope; otherwise the next container release would push into a
    // dead stack frame.
    t_pending = nullptr;
    Memory_Free(list.items);
    return 0;
}

}  // namespace

int object_free(_object* object) {
    // A count of 0 also marks an object that is queued or inside its destructor, so a further
    // release of it then is ignored instead of destroying it twice.
    if (!object || object->count == 0)
        return -1;
    // Excess holders leave first. With two above the limit, two releases empty the table entry and
    // the third is the first to lower the header's count.
    if (object->count == kObjectCountSaturated && overflow_take(object))
        return static_cast<int16_t>(object->count);
    --object->count;
    if (object->count != 0) {
        // Only containers report a lost reference; destruction below is reported for the other
        // watched arrays too.
        if (is_container_tag(object->tag) && watched(object))
            g_watch(object, kObjectLostReference, 0);
        return static_cast<int16_t>(object->count);
    }
    // The hook runs before any destructor, while the object's contents and mark can still be read.
    if (watched(object))
        g_watch(object, kObjectDestroyed, 0);
    if (is_container_tag(object->tag))
        return destroy_container(object);
    return destroy_outside_drain(object);
}

ObjectWatchHook object_set_watch_hook(ObjectWatchHook hook) {
    ObjectWatchHook previous = g_watch;
    g_watch = hook;
    return previous;
}

// Answers 1 when the container is null or not watched, so growth is refused only when the hook
// itself returns 0.
int object_watch_may_grow(_object* container, int64_t bytes) {
    if (!container || !watched(container))
        return 1;
    return g_watch(container, kObjectMayGrow, bytes) != 0 ? 1 : 0;
}

void object_watch_resized(_object* container) {
    if (container && watched(container))
        g_watch(container, kObjectResized, 0);
}

ObjectDestructor object_set_destructor(uint16_t tag, ObjectDestructor destructor) {
    // Tested before slot_of so that foreign tags change nothing. Null is also the answer when the
    // slot was empty, so it does not by itself mean refusal.
    if (!is_engine_tag(tag))
        return nullptr;
    ObjectDestructor* slot = slot_of(tag);
    ObjectDestructor previous = *slot;
    *slot = destructor;
    return previous;
}

// Null equals nothing, not even another null. Kinds without a case compare by identity.
int object_equals(_object* a, _object* b) {
    if (!a || !b)
        return 0;
    switch (a->tag) {
    case TAG_BYTE2:
    case TAG_BYTE:
        // The two byte tags are interchangeable here, and object_hash agrees by hashing both by
        // value.
        if (b->tag != TAG_BYTE && b->tag != TAG_BYTE2)
            return 0;
        return reinterpret_cast<_byte*>(a)->value == reinterpret_cast<_byte*>(b)->value;
    // Keys of one table are always of one kind; a boxed number met by an
    // object of another kind compares unequal rather than reading past it.
    case TAG_SHORT:
        return b->tag == TAG_SHORT && reinterpret_cast<_short*>(a)->value == reinterpret_cast<_short*>(b)->value;
    case TAG_INTEGER:
        return b->tag == TAG_INTEGER &&
               reinterpret_cast<_integer*>(a)->value == reinterpret_cast<_integer*>(b)->value;
    case TAG_LONGGER: {
        if (b->tag != TAG_LONGGER)
            return 0;
        auto* x = reinterpret_cast<_longger*>(a);
        auto* y = reinterpret_cast<_longger*>(b);
        return x->low == y->low && x->high == y->high;
    }
    case TAG_BYTEARR:
        return b->tag == a->tag && array_content_equal<_bytearr>(a, b, 1);
    case TAG_SHORTARR:
        return b->tag == a->tag && array_content_equal<_shortarr>(a, b, 2);
    case TAG_INTARR:
        return b->tag == a->tag && array_content_equal<_intarr>(a, b, 4);
    case TAG_WSTRING:
        return b->tag == TAG_WSTRING &&
               string_equals(reinterpret_cast<_wstring*>(a), reinterpret_cast<_wstring*>(b));
    default:
        return a == b;
    }
}

uint32_t object_hash(_object* object) {
    if (!object)
        return 0;
    switch (object->tag) {
    case TAG_BYTE2:
    case TAG_BYTE:
        return reinterpret_cast<_byte*>(object)->value;
    case TAG_SHORT:
        // Widened with its sign, so a short of -1 hashes to 0xFFFFFFFF, just as an integer of -1
        // does.
        return static_cast<uint32_t>(static_cast<int32_t>(reinterpret_cast<_short*>(object)->value));
    case TAG_INTEGER:
        return static_cast<uint32_t>(reinterpret_cast<_integer*>(object)->value);
    case TAG_LONGGER: {
        auto* l = reinterpret_cast<_longger*>(object);
        return hash64(l->low, static_cast<uint32_t>(l->high));
    }
    case TAG_WSTRING:
        return string_hash(reinterpret_cast<_wstring*>(object));
    default: {
        // The address, folded to 32 bits so that a 64-bit address keeps its
        // high bits in the hash.
        auto p = reinterpret_cast<uintptr_t>(object);
        // Address 0x7F00001000 gives 0x1000 ^ 0x7F = 0x107F. The widening to 64 bits keeps the
        // shift by 32 defined where addresses have 32 bits.
        return static_cast<uint32_t>(p ^ (static_cast<uint64_t>(p) >> 32));
    }
    }
}

_wstring* object_to_string(_object* object) {
    if (!object)
        return string_create4("null");
    char text[32];
    switch (object->tag) {
    case TAG_BYTE2:
    case TAG_BYTE:
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(reinterpret_cast<_byte*>(object)->value));
        return string_create4(text);
    case TAG_SHORT:
        return string_of_int(reinterpret_cast<_short*>(object)->value);
    case TAG_INTEGER:
        return string_of_int(reinterpret_cast<_integer*>(object)->value);
    case TAG_WSTRING:
        return string_create1(reinterpret_cast<_wstring*>(object));
    case TAG_BOOLEANARR: return prefixed_address("boolean[]@", object);
    case TAG_BYTEARR: return prefixed_address("byte[]@", object);
    case TAG_SHORTARR: return prefixed_address("short[]@", object);
    case TAG_INTARR: return prefixed_address("int[]@", object);
    case TAG_OBJECTARR: return prefixed_address("object[]@", object);
    case TAG_VECTOR: return prefixed_address("vector@", object);
    case TAG_HASHTABLE: return prefixed_address("hashtable@", object);
    case TAG_INPUTSTREAM: return prefixed_address("InputStream@", object);
    case TAG_OUTPUTSTREAM: return prefixed_address("OutputStream@", object);
    case TAG_UIVM: return prefixed_address("uivm@", object);
    case TAG_GRAPHIC: return prefixed_address("Graphics@", object);
    default:
        // Boxed 64-bit values have no case above, so they take this path too.
        if (_wstring* text = KAVRO_SERVICE(lib, toStringUnknown, nullptr, object))
            return text;
        return empty_string();
    }
}

// The width comes from the source's tag alone, so the destination must be an array of the same
// kind, and the caller must keep both ranges inside their arrays.
void array_copy(_object* source, int sourceIndex, _object* destination, int destinationIndex, int count) {
    if (!source || !destination || count <= 0)
        return;
    int width = 0;
    switch (source->tag) {
    case TAG_BOOLEANARR:
    case TAG_BYTEARR: width = 1; break;
    case TAG_SHORTARR: width = 2; break;
    case TAG_INTARR: width = 4; break;
    case TAG_OBJECTARR: {
        auto* s = reinterpret_cast<_objectarr*>(source);
        auto* d = reinterpret_cast<_objectarr*>(destination);
        // Elements go through objectarr_set one by one so that reference counts follow the copy;
        // moving the raw pointers would leave them uncounted.
        for (int i = 0; i < count; ++i)
            objectarr_set(d, destinationIndex + i, s->data[sourceIndex + i]);
        return;
    }
    default:
        return;
    }
    // Every typed array keeps its elements 8 bytes after the header start.
    auto* s = reinterpret_cast<uint8_t*>(source) + 8;
    auto* d = reinterpret_cast<uint8_t*>(destination) + 8;
    // Source and destination may be the same array with overlapping ranges, which memmove allows.
    // Element 3 of a short array lies at byte 8 + 3 * 2 = 14.
    std::memmove(d + static_cast<int64_t>(destinationIndex) * width, s + static_cast<int64_t>(sourceIndex) * width,
                 static_cast<size_t>(count) * width);
}

void objectarr_set(_objectarr* array, int index, _object* element) {
    if (!array)
        return;
    // The new element is counted before the old one is released: storing an element over itself at
    // count 1 would otherwise destroy it. The slot is updated before the release, so a destructor
    // never finds the dying element there.
    object_addref(element);
    _object* old = array->data[index];
    array->data[index] = element;
    object_free(old);
}

_byte* byte_create(int value) {
    auto* b = reinterpret_cast<_byte*>(object_create(TAG_BYTE, sizeof(_byte)));
    if (b)
        b->value = static_cast<uint8_t>(value);
    return b;
}

// Keeps the low 16 bits: 40000 is stored as -25536.
_short* short_create(int value) {
    auto* s = reinterpret_cast<_short*>(object_create(TAG_SHORT, sizeof(_short)));
    if (s)
        s->value = static_cast<int16_t>(value);
    return s;
}

_integer* integer_create(int value) {
    auto* i = reinterpret_cast<_integer*>(object_create(TAG_INTEGER, sizeof(_integer)));
    if (i)
        i->value = value;
    return i;
}

_longger* longger_create(uint32_t low, int32_t high) {
    auto* l = reinterpret_cast<_longger*>(object_create(TAG_LONGGER, sizeof(_longger)));
    if (l) {
        l->low = low;
        l->high = high;
    }
    return l;
}

// The box stores only the address and takes no reference, so it does not keep the target alive.
// Address 0x7F00001000 splits into low 0x1000 and high 0x7F.
_longger* longger_from_pointer(const void* pointer) {
    auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
    return longger_create(static_cast<uint32_t>(v), static_cast<int32_t>(v >> 32));
}

void* longger_to_pointer(const _longger* box) {
    if (!box)
        return nullptr;
    uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(box->high)) << 32) | box->low;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}

_booleanarr* booleanarr_create(int n) { return array_create<_booleanarr>(TAG_BOOLEANARR, n, 1, 8); }
_bytearr* bytearr_create(int n) { return array_create<_bytearr>(TAG_BYTEARR, n, 1, 8); }
_shortarr* shortarr_create(int n) { return array_create<_shortarr>(TAG_SHORTARR, n, 2, 8); }
_intarr* intarr_create(int n) { return array_create<_intarr>(TAG_INTARR, n, 4, 8); }
// Only the count, tag and length are set; the caller must write every element before reading it.
_intarr* intarr_create_uncleared(int n) { return array_create<_intarr>(TAG_INTARR, n, 4, 8, false); }
_objectarr* objectarr_create(int n) {
    // Taking the offset of data includes any padding the layout puts before the pointers. The
    // block is cleared, so all elements start null.
    return array_create<_objectarr>(TAG_OBJECTARR, n, sizeof(void*), offsetof(_objectarr, data));
}

int objectarr_audit(const _objectarr* array) {
    if (!array)
        return 1;
    if (array->length < 0)
        return 0;
    for (int i = 0; i < array->length; ++i)
        if (!object_held(array->data[i]))
            return 0;
    return 1;
}

void objectarr_free(_object* array) {
    if (!array)
        return;
    auto* a = reinterpret_cast<_objectarr*>(array);
    // Checked before the loop, because after it the elements may point to freed objects.
    KAVRO_AUDIT(objectarr_audit(a));
    // Null elements are ignored by object_free. During a drain, child containers that reach 0 are
    // normally just queued here, so this array's block is freed before they are destroyed.
    for (int i = 0; i < a->length; ++i)
        object_free(a->data[i]);
    Memory_Free(a);
}

_s_bytearr* s_bytearr_create(int n) { return s_array_create<_s_bytearr>(n, 1, 4); }
_s_shortarr* s_shortarr_create(int n) { return s_array_create<_s_shortarr>(n, 2, 4); }
_s_intarr* s_intarr_create(int n) { return s_array_create<_s_intarr>(n, 4, 4); }
_s_objectarr_2d* s_objectarr_2d_create(int n) {
    return s_array_create<_s_objectarr_2d>(n, sizeof(void*), offsetof(_s_objectarr_2d, data));
}

void s_bytearr_free(_s_bytearr* array) { Memory_Free(array); }
void s_shortarr_free(_s_shortarr* array) { Memory_Free(array); }
void s_intarr_free(_s_intarr* array) { Memory_Free(array); }

// Rows are released as plain allocator blocks, with no count or destructor involved, so they must
// not be counted objects. Null rows are skipped by Memory_Free.
void s_objectarr_2d_free(_s_objectarr_2d* array) {
    if (!array)
        return;
    for (int i = 0; i < array->length; ++i)
        Memory_Free(array->data[i]);
    Memory_Free(array);
}
