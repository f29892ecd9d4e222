// The one object heap all script VMs share: slots of counted references
// reached through 32-bit handles that carry slot, element type and an 8-bit
// generation, a ring of 32 temporaries for system-call results, and a
// circular free list that hands out the slot free longest first. The arrays
// and containers scripts make are marked, counted against a total byte cap,
// and collected when only cycles among them keep them alive.
//
// Sections: slots and growth; script memory (marks, bytes, cycles); the
// heap's interface; following handles and element access.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vm/syscall.h"
#include "vm/services.h"
#include "vm/vm_internal.h"
#include "lib/check.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/sorthashtable.h"
#include "lib/vector.h"

std::atomic<bool> g_vmCollectDue{false};
_objectarr* dynamicHeap = nullptr;
_shortarr* freeSpaceList = nullptr;
int freeHead = 0;
int freeTail = 0;
int freeSpace = 0;
_bytearr* dynamicHeapGeneration = nullptr;
int tempSpace = 0;
int nextTemp = 0;

namespace {

constexpr int kInitialSlots = 128;

int type_bits_of(const _object* o) {
    switch (o->tag) {
    case TAG_BOOLEANARR: return 0;
    case TAG_BYTEARR: return 1 << 16;
    case TAG_SHORTARR: return 2 << 16;
    case TAG_INTARR: return 3 << 16;
    case TAG_OBJECTARR: return static_cast<int>(kHandleObjectArray);
    default: return 4 << 16;
    }
}

int slot_count() { return dynamicHeap ? dynamicHeap->length : 0; }

// Moves the three slot arrays into arrays of the new size and chains the new
// slots in behind the old tail.
bool grow_heap() {
    int n = slot_count();
    int grown = n + n / 2;
    if (grown > kHeapMaxSlots)
        grown = kHeapMaxSlots;
    if (grown <= n) {
        KAVRO_LOGE("uivm heap full at %d slots", n);
        return false;
    }
    _objectarr* slots = objectarr_create(grown);
    _shortarr* links = shortarr_create(grown);
    _bytearr* gens = bytearr_create(grown);
    if (!slots || !links || !gens) {
        object_free(as_object(slots));
        object_free(as_object(links));
        object_free(as_object(gens));
        return false;
    }
    // The references move; the old array must not release them.
    std::memcpy(slots->data, dynamicHeap->data, sizeof(_object*) * n);
    std::memset(dynamicHeap->data, 0, sizeof(_object*) * n);
    std::memcpy(links->data, freeSpaceList->data, sizeof(int16_t) * n);
    std::memcpy(gens->data, dynamicHeapGeneration->data, n);
    for (int i = n; i < grown - 1; ++i)
        links->data[i] = static_cast<int16_t>(i + 1);
    links->data[grown - 1] = static_cast<int16_t>(freeHead);
    links->data[freeTail] = static_cast<int16_t>(n);
    freeTail = grown - 1;
    freeSpace += grown - n;
    object_free(as_object(dynamicHeap));
    object_free(as_object(freeSpaceList));
    object_free(as_object(dynamicHeapGeneration));
    dynamicHeap = slots;
    freeSpaceList = links;
    dynamicHeapGeneration = gens;
    return true;
}

void set_owned_bit(_uivm* vm, int slot) {
    int need = (slot_count() + 7) / 8;
    _bytearr* bits = vm->ownedSlots;
    if (!bits || bits->length < need) {
        _bytearr* grown = bytearr_create(need);
        if (!grown)
            return;
        if (bits)
            std::memcpy(grown->data, bits->data, bits->length);
        object_free(as_object(bits));
        vm->ownedSlots = bits = grown;
    }
    bits->data[slot >> 3] = static_cast<int8_t>(bits->data[slot >> 3] | (1 << (slot & 7)));
}

void clear_owned_bit(_uivm* vm, int slot) {
    _bytearr* bits = vm ? vm->ownedSlots : nullptr;
    if (bits && (slot >> 3) < bits->length)
        bits->data[slot >> 3] = static_cast<int8_t>(bits->data[slot >> 3] & ~(1 << (slot & 7)));
}

int realize_into_new_slot(_uivm* vm, int handle, bool local) {
    _object* o = uivm_followPointer(vm, handle);
    if (!o)
        return 0;
    // The object must survive the temporary slot being emptied below.
    object_addref(o);
    int slot = uivm_heapAlloc();
    if (slot <= 0) {
        object_free(o);
        return 0;
    }
    dynamicHeap->data[slot] = o;
    uint32_t h = static_cast<uint32_t>(handle);
    if ((h & 0xA0000000u) == 0 && static_cast<int>(h & 0xFFFF) < kTempSlots)
        uivm_heapFreeTemp(static_cast<int>(h & 0xFFFF));
    if (local && vm)
        set_owned_bit(vm, slot);
    int generation = getGenerationMask(slot);
    // A string constant's handle carries its module id where object handles
    // carry type bits, so it is typed from the object like an element.
    if ((h & kHandleElement) == kHandleElement || (h & kHandleString))
        return slot | type_bits_of(o) | generation;
    return slot | static_cast<int>(h & 0x400F0000u) | generation;
}

// ---- script memory: marks, bytes, cycles ----

// The allocator-block mark of every array and container a script makes
// (lib/memory).
constexpr uint32_t kScriptArrayMark = 0x53435241u;
// Collect once this many containers have lost a reference but kept others
// since the last collection, so the candidate set stays small. A collection
// walks everything reachable from the candidates; the next one waits for at
// least as many new candidates as this one walked, so a large live
// structure that keeps losing references is not walked again and again (the
// work stays in proportion to the references dropped).
constexpr size_t kCollectAfterCandidates = 4096;
std::atomic<size_t> g_collectAt{kCollectAfterCandidates};

// Scripts run on the loop thread, but what they made may be released
// elsewhere (a request body dropped by the socket service's thread), so the
// count and the two tables take a lock of their own; nothing else is done
// under it.
std::atomic<int64_t> g_arrayBytes{0};
int64_t g_arrayBytesCap = kVmDefaultArrayBytesCap;
std::mutex g_arraysLock;
// Every live marked container (object array, vector, hash table, ordered
// table) with the bytes it is counted for now, and those that lost a
// reference and kept others since the last collection: only they can have
// become garbage held by a cycle.
std::unordered_map<_object*, int64_t> g_containers;
std::unordered_set<_object*> g_candidates;
bool g_collecting = false;
// Enough candidates, or a growth refused at the cap: collect at the next
// safe point (g_vmCollectDue, outside this namespace).
std::atomic<bool>& g_collectSoon = g_vmCollectDue;

bool is_container(uint16_t tag) {
    return tag == TAG_OBJECTARR || tag == TAG_VECTOR || tag == TAG_HASHTABLE || tag == TAG_SORTHASHTABLE;
}

int64_t array_bytes(const _object* o) {
    int64_t n = reinterpret_cast<const _intarr*>(o)->length;
    switch (o->tag) {
    case TAG_BOOLEANARR:
    case TAG_BYTEARR: return 8 + n;
    case TAG_SHORTARR: return 8 + 2 * n;
    case TAG_INTARR: return 8 + 4 * n;
    default: return static_cast<int64_t>(offsetof(_objectarr, data)) + static_cast<int64_t>(sizeof(void*)) * n;
    }
}

// What a container holds in memory of its own now. An ordered table's four
// parts are marked and counted each for itself.
int64_t container_bytes(const _object* o) {
    switch (o->tag) {
    case TAG_VECTOR: {
        auto* v = reinterpret_cast<const _vector*>(o);
        return static_cast<int64_t>(sizeof(_vector)) + static_cast<int64_t>(sizeof(_object*)) * v->capacity;
    }
    case TAG_HASHTABLE: {
        auto* t = reinterpret_cast<const _hashtable*>(o);
        int64_t index = t->index ? static_cast<int64_t>(t->indexMask) + 1 : 0;
        return static_cast<int64_t>(sizeof(_hashtable)) + static_cast<int64_t>(sizeof(_hashentry*)) * (t->bucketCount + index) +
               static_cast<int64_t>(sizeof(_hashentry)) * t->entryCount;
    }
    case TAG_SORTHASHTABLE: return static_cast<int64_t>(sizeof(tag_sorthashtable));
    default: return array_bytes(o);
    }
}

int watch_script_object(_object* o, int event, int64_t bytes) {
    if (Memory_Mark(o) != kScriptArrayMark)
        return 1;
    switch (event) {
    case kObjectLostReference: {
        std::lock_guard<std::mutex> hold(g_arraysLock);
        g_candidates.insert(o);
        if (g_candidates.size() >= g_collectAt.load())
            g_collectSoon = true;
        return 1;
    }
    case kObjectDestroyed: {
        if (!is_container(o->tag)) {
            g_arrayBytes.fetch_sub(array_bytes(o));
            return 1;
        }
        std::lock_guard<std::mutex> hold(g_arraysLock);
        auto found = g_containers.find(o);
        if (found != g_containers.end()) {
            g_arrayBytes.fetch_sub(found->second);
            g_containers.erase(found);
        }
        g_candidates.erase(o);
        return 1;
    }
    case kObjectResized: {
        std::lock_guard<std::mutex> hold(g_arraysLock);
        auto found = g_containers.find(o);
        if (found != g_containers.end()) {
            int64_t now = container_bytes(o);
            g_arrayBytes.fetch_add(now - found->second);
            found->second = now;
        }
        return 1;
    }
    case kObjectMayGrow:
        // No collection here: the container is in the middle of a change.
        if (g_arrayBytes.load() + bytes <= g_arrayBytesCap)
            return 1;
        g_collectSoon = true;
        return 0;
    default:
        return 1;
    }
}

struct InstallWatch {
    InstallWatch() { object_set_watch_hook(watch_script_object); }
} g_installWatch;

bool is_script_container(const _object* o) {
    return o && is_container(o->tag) && Memory_Mark(o) == kScriptArrayMark;
}

// Calls f on every counted reference a container holds.
template <typename F>
void for_each_child(_object* o, F&& f) {
    switch (o->tag) {
    case TAG_OBJECTARR: {
        auto* a = reinterpret_cast<_objectarr*>(o);
        for (int i = 0; i < a->length; ++i)
            f(a->data[i]);
        break;
    }
    case TAG_VECTOR: {
        auto* v = reinterpret_cast<_vector*>(o);
        for (int i = 0; v->items && i < v->size; ++i)
            f(v->items[i]);
        break;
    }
    case TAG_HASHTABLE: {
        auto* t = reinterpret_cast<_hashtable*>(o);
        for (uint32_t b = 0; t->buckets && b < t->bucketCount; ++b)
            for (_hashentry* e = t->buckets[b]; e; e = e->next) {
                f(e->key);
                f(e->value);
            }
        break;
    }
    case TAG_SORTHASHTABLE: {
        auto* m = reinterpret_cast<tag_sorthashtable*>(o);
        f(as_object(m->values));
        f(as_object(m->positions));
        f(as_object(m->keys));
        f(as_object(m->orderedValues));
        break;
    }
    default:
        break;
    }
}

// Empties a container through its own operations, each release counted.
void clear_container(_object* o) {
    switch (o->tag) {
    case TAG_OBJECTARR: {
        auto* a = reinterpret_cast<_objectarr*>(o);
        for (int i = 0; i < a->length; ++i)
            objectarr_set(a, i, nullptr);
        break;
    }
    case TAG_VECTOR: vector_clear(reinterpret_cast<_vector*>(o)); break;
    case TAG_HASHTABLE: hashtable_clear(reinterpret_cast<_hashtable*>(o)); break;
    case TAG_SORTHASHTABLE: sorthashtable_clear(reinterpret_cast<tag_sorthashtable*>(o)); break;
    default: break;
    }
}

// Trial deletion over the script containers reachable from the candidates:
// each node's whole count less the references from other nodes is what
// holds it from outside (heap slots, the temporaries, engine objects,
// containers of other kinds). Everything reachable from a node held from
// outside lives, so nothing the engine or a live handle holds is touched;
// the rest is held only by cycles among themselves and is freed. Counts are
// exact at any size (object_count), so a count past 16 bits is collected
// like any other. Explicit work lists: a chain of any length takes constant
// native stack.
int collect_from(const std::vector<_object*>& roots) {
    struct Node {
        int64_t outside;
        bool live;
    };
    std::unordered_map<_object*, Node> nodes;
    std::vector<_object*> work;
    for (_object* root : roots) {
        if (nodes.count(root))
            continue;
        nodes[root] = Node{object_count(root), false};
        work.push_back(root);
        while (!work.empty()) {
            _object* o = work.back();
            work.pop_back();
            for_each_child(o, [&](_object* child) {
                if (!is_script_container(child))
                    return;
                auto found = nodes.find(child);
                if (found == nodes.end()) {
                    found = nodes.emplace(child, Node{object_count(child), false}).first;
                    work.push_back(child);
                }
                --found->second.outside;
            });
        }
    }
    for (auto& entry : nodes) {
        if (entry.second.outside <= 0 || entry.second.live)
            continue;
        entry.second.live = true;
        work.push_back(entry.first);
        while (!work.empty()) {
            _object* o = work.back();
            work.pop_back();
            for_each_child(o, [&](_object* child) {
                auto found = nodes.find(child);
                if (found != nodes.end() && !found->second.live) {
                    found->second.live = true;
                    work.push_back(found->first);
                }
            });
        }
    }
    std::vector<_object*> garbage;
    for (auto& entry : nodes)
        if (!entry.second.live)
            garbage.push_back(entry.first);
    // Each piece of garbage is held here while all of them are emptied, so
    // none goes while another is still being emptied; letting go then frees
    // each in the normal way, with what it held.
    for (_object* o : garbage)
        object_addref(o);
    for (_object* o : garbage)
        clear_container(o);
    for (_object* o : garbage)
        object_free(o);
    g_collectAt = nodes.size() > kCollectAfterCandidates ? nodes.size() : kCollectAfterCandidates;
    return static_cast<int>(garbage.size());
}

int collect_cycles(bool everything) {
    if (g_collecting)
        return 0;
    g_collecting = true;
    g_collectSoon = false;
    std::vector<_object*> roots;
    {
        std::lock_guard<std::mutex> hold(g_arraysLock);
        if (everything) {
            roots.reserve(g_containers.size());
            for (const auto& entry : g_containers)
                roots.push_back(entry.first);
        } else {
            roots.assign(g_candidates.begin(), g_candidates.end());
        }
        g_candidates.clear();
    }
    int freed = collect_from(roots);
    g_collecting = false;
    return freed;
}

void collect_when_due() {
    if (g_collectSoon.load(std::memory_order_relaxed))
        collect_cycles(false);
}

bool over_cap(int64_t bytes) { return g_arrayBytes.load() + bytes > g_arrayBytesCap; }

// Room for bytes more under the cap, once a collection has had its chance.
bool room_for(int64_t bytes) {
    if (!over_cap(bytes))
        return true;
    collect_cycles(false);
    if (!over_cap(bytes))
        return true;
    KAVRO_LOGE("script memory: %lld bytes held, %lld more refused", static_cast<long long>(g_arrayBytes.load()),
               static_cast<long long>(bytes));
    return false;
}

// Marks and counts what a script is given; a container joins the table the
// collection starts from.
void adopt(_object* o) {
    Memory_SetMark(o, kScriptArrayMark);
    if (!is_container(o->tag)) {
        g_arrayBytes.fetch_add(array_bytes(o));
        return;
    }
    int64_t bytes = container_bytes(o);
    g_arrayBytes.fetch_add(bytes);
    {
        std::lock_guard<std::mutex> hold(g_arraysLock);
        g_containers[o] = bytes;
    }
    if (o->tag == TAG_SORTHASHTABLE) {
        auto* m = reinterpret_cast<tag_sorthashtable*>(o);
        for (_object* part : {as_object(m->values), as_object(m->positions), as_object(m->keys), as_object(m->orderedValues)})
            if (part && Memory_Mark(part) == 0)
                adopt(part);
    }
}

// A new zero-filled script array, marked and counted; null past the cap on
// one array or on all of them (after a collection has had its chance).
_object* new_script_array(int typeCode, int length) {
    if (typeCode < 0 || length < 0)
        return nullptr;
    int width = typeCode == 0 || typeCode == 1 ? 1 : typeCode == 2 ? 2 : typeCode == 3 ? 4 : static_cast<int>(sizeof(void*));
    // The cap keeps a count from script data from asking for any size.
    int64_t bytes = static_cast<int64_t>(length) * width;
    if (bytes > kVmMaxArrayBytes || !room_for(bytes))
        return nullptr;
    _object* array = nullptr;
    switch (typeCode) {
    case 0: array = as_object(booleanarr_create(length)); break;
    case 1: array = as_object(bytearr_create(length)); break;
    case 2: array = as_object(shortarr_create(length)); break;
    case 3: array = as_object(intarr_create(length)); break;
    default: array = as_object(objectarr_create(length)); break;
    }
    if (!array)
        return nullptr;
    adopt(array);
    return array;
}

}  // namespace

void uivm_set_array_bytes_cap(int64_t bytes) { g_arrayBytesCap = bytes < 0 ? 0 : bytes; }
int64_t uivm_array_bytes_cap() { return g_arrayBytesCap; }
int64_t uivm_array_bytes() { return g_arrayBytes.load(); }
int uivm_collect_cycles() { return collect_cycles(false); }
int uivm_collect_all() { return collect_cycles(true); }

_object* vm_new_script_array(int typeCode, int length) { return new_script_array(typeCode, length); }
void vm_collect_due() { collect_when_due(); }

_object* vm_adopt_script_object(_object* fresh) {
    if (!fresh)
        return nullptr;
    if (Memory_Mark(fresh) == kScriptArrayMark)
        return fresh;
    int64_t bytes = is_container(fresh->tag) ? container_bytes(fresh) : array_bytes(fresh);
    if (!room_for(bytes)) {
        object_free(fresh);
        return nullptr;
    }
    adopt(fresh);
    return fresh;
}

void uivm_init_runtime_environment() {
    if (dynamicHeap)
        return;
    tempSpace = kTempSlots;
    nextTemp = 0;
    dynamicHeap = objectarr_create(kInitialSlots);
    freeSpaceList = shortarr_create(kInitialSlots);
    dynamicHeapGeneration = bytearr_create(kInitialSlots);
    if (!dynamicHeap || !freeSpaceList || !dynamicHeapGeneration) {
        uivm_free_runtime_environment();
        return;
    }
    // The entry of slot 31 doubles as the list head: 31 -> 32 -> ... -> 127 -> 31.
    freeHead = kTempSlots - 1;
    freeTail = kInitialSlots - 1;
    for (int i = freeHead; i < freeTail; ++i)
        freeSpaceList->data[i] = static_cast<int16_t>(i + 1);
    freeSpaceList->data[freeTail] = static_cast<int16_t>(freeHead);
    freeSpace = kInitialSlots - kTempSlots;
}

void uivm_free_runtime_environment() {
    KAVRO_AUDIT(uivm_heap_audit());
    // The globals go first: a destructor that runs while the slots are
    // released and frees a slot of its own finds no heap and does nothing.
    _objectarr* slots = dynamicHeap;
    _shortarr* links = freeSpaceList;
    _bytearr* gens = dynamicHeapGeneration;
    dynamicHeap = nullptr;
    freeSpaceList = nullptr;
    dynamicHeapGeneration = nullptr;
    freeHead = freeTail = freeSpace = 0;
    nextTemp = 0;
    KAVRO_SERVICE_DO(vm, debugHeapReleased);
    object_free(as_object(slots));
    object_free(as_object(links));
    object_free(as_object(gens));
    // With no slot left, arrays still alive are held by the engine or by
    // cycles only; the cycles go now.
    collect_cycles(true);
}

int uivm_heapSize() { return slot_count(); }
int uivm_heapFreeSpace() { return freeSpace; }

int uivm_heapAlloc() {
    if (!dynamicHeap)
        return 0;
    int s = freeSpaceList->data[freeHead];
    if (s == freeTail) {
        // One free slot left: grow before handing out a slot, so the tail
        // always stays on the list.
        if (!grow_heap())
            return 0;
        s = freeSpaceList->data[freeHead];
    }
    freeSpaceList->data[freeHead] = freeSpaceList->data[s];
    freeSpaceList->data[s] = 0;
    --freeSpace;
    return s;
}

void uivm_heapFree(_uivm* vm, int slot) {
    // A slot already on the list would be linked twice and corrupt it; a
    // temporary never enters it.
    if (!dynamicHeap || slot < kTempSlots || slot >= slot_count() || freeSpaceList->data[slot] != 0)
        return;
    _object* o = dynamicHeap->data[slot];
    dynamicHeap->data[slot] = nullptr;
    freeSpaceList->data[freeTail] = static_cast<int16_t>(slot);
    freeSpaceList->data[slot] = static_cast<int16_t>(freeHead);
    freeTail = slot;
    ++freeSpace;
    if (vm && vm->debugger)
        KAVRO_SERVICE_DO(vm, debugHeapFree, vm, slot);
    object_free(o);
    collect_when_due();
}

void uivm_freeAddr(_uivm* vm, int handle) {
    uint32_t h = static_cast<uint32_t>(handle);
    int slot = static_cast<int>(h & 0xFFFF);
    if (!dynamicHeap || handle < 0 || slot < kTempSlots || slot >= slot_count())
        return;
    if ((h & kHandleElement) == kHandleElement || freeSpaceList->data[slot] != 0)
        return;
    if (static_cast<uint8_t>(dynamicHeapGeneration->data[slot]) != ((h >> kHandleGenerationShift) & 0xFF))
        return;
    clear_owned_bit(vm, slot);
    uivm_heapFree(vm, slot);
}

void uivm_heapFreeTemp(int slot) {
    if (!dynamicHeap || slot < 0 || slot >= kTempSlots)
        return;
    _object* o = dynamicHeap->data[slot];
    dynamicHeap->data[slot] = nullptr;
    object_free(o);
}

int getGenerationMask(int slot) {
    auto* g = reinterpret_cast<uint8_t*>(dynamicHeapGeneration->data);
    g[slot] = static_cast<uint8_t>(g[slot] + 1);
    return g[slot] << kHandleGenerationShift;
}

int uivm_makePointer(_object* object, int slot) {
    return slot | (object ? type_bits_of(object) : 0);
}

int uivm_makeTempObject(_uivm* vm, _object* object) {
    (void)vm;
    if (!object || !dynamicHeap)
        return 0;
    int slot = nextTemp;
    nextTemp = (nextTemp + 1) % kTempSlots;
    object_addref(object);
    _object* old = dynamicHeap->data[slot];
    dynamicHeap->data[slot] = object;
    object_free(old);
    return uivm_makePointer(object, slot) | getGenerationMask(slot);
}

int uivm_realize(_uivm* vm, int handle) { return realize_into_new_slot(vm, handle, false); }
int uivm_localRealize(_uivm* vm, int handle) { return realize_into_new_slot(vm, handle, vm != nullptr); }

int uivm_arrAlloc(_uivm* vm, int typeCode, int length) {
    if (!dynamicHeap)
        return 0;
    collect_when_due();
    _object* array = new_script_array(typeCode, length);
    if (!array)
        return 0;
    int slot = uivm_heapAlloc();
    if (slot <= 0) {
        object_free(array);
        return 0;
    }
    dynamicHeap->data[slot] = array;
    if (vm && vm->debugger)
        KAVRO_SERVICE_DO(vm, debugHeapAlloc, vm, slot);
    int bits = typeCode >= 4 ? static_cast<int>(kHandleObjectArray) : typeCode << 16;
    return slot | bits | getGenerationMask(slot);
}

// The object in a handle's slot after the slot tests (range, in use,
// generation); element handles carry no generation and skip that test.
static _object* vm_slot_object(_uivm* vm, uint32_t h) {
    int slot = static_cast<int>(h & 0xFFFF);
    if (slot >= slot_count()) {
        if (vm)
            vm_raise_abort(vm, "handle slot", slot);
        return nullptr;
    }
    if (slot >= kTempSlots && freeSpaceList->data[slot] != 0)
        return nullptr;
    bool element = (h & kHandleElement) == kHandleElement;
    if (!element && static_cast<uint8_t>(dynamicHeapGeneration->data[slot]) != ((h >> kHandleGenerationShift) & 0xFF))
        return nullptr;
    return dynamicHeap->data[slot];
}

static _object* vm_string_constant(_uivm* vm, uint32_t h) {
    if (!vm)
        return nullptr;
    int m = static_cast<int>((h >> 16) & 0x7FFF);
    int i = static_cast<int>(h & 0xFFFF);
    _uivm* module = nullptr;
    if (m == 0) {
        module = vm;
    } else {
        _uivm* current = vm_module_at(vm, vm->curModule);
        if (current && current->moduleId == m) {
            module = current;
        } else {
            _objectarr* list = vm->linkedModules;
            for (int k = 1; list && k < list->length && !module; ++k) {
                auto* candidate = reinterpret_cast<_uivm*>(list->data[k]);
                if (candidate && candidate->moduleId == m)
                    module = candidate;
            }
        }
    }
    if (!module || !module->strings)
        return nullptr;
    if (i >= module->strings->length) {
        vm_raise_abort(vm, "string constant index", i);
        return nullptr;
    }
    return module->strings->data[i];
}

_object* vm_follow(_uivm* vm, uint32_t h) {
    if (h == 0 || !dynamicHeap)
        return nullptr;
    if (h & kHandleString)
        return vm_string_constant(vm, h);
    _object* o = vm_slot_object(vm, h);
    if (!o)
        return nullptr;
    if (h & kHandleObjectArray) {
        if (o->tag != TAG_OBJECTARR)
            return nullptr;
        if ((h & kHandleElement) == kHandleElement) {
            auto* array = reinterpret_cast<_objectarr*>(o);
            int index = static_cast<int>((h >> 16) & 0x1FFF);
            if (index >= array->length) {
                if (vm)
                    vm_raise_abort(vm, "element handle index", index);
                return nullptr;
            }
            return array->data[index];
        }
    }
    return o;
}

_object* uivm_followPointer(_uivm* vm, int handle) { return vm_follow(vm, static_cast<uint32_t>(handle)); }

_intarr* vm_int_array(_uivm* vm, uint32_t handle) {
    _object* o = vm_follow(vm, handle);
    return o && o->tag == TAG_INTARR ? reinterpret_cast<_intarr*>(o) : nullptr;
}

int uivm_arrLoad(_uivm* vm, int handle, int index) {
    uint32_t h = static_cast<uint32_t>(handle);
    if (h & kHandleObjectArray) {
        if (h & kHandleString)
            return 0;
        // An object array's element is named by a handle, followed later.
        return static_cast<int>((h & 0x4000FFFFu) | 0x20000000u | ((static_cast<uint32_t>(index) & 0x1FFF) << 16));
    }
    _object* o = vm_follow(vm, h);
    if (!o)
        return 0;
    switch ((h >> 16) & 0xF) {
    case 0: {
        if (o->tag != TAG_BOOLEANARR)
            return 0;
        auto* a = reinterpret_cast<_booleanarr*>(o);
        if (!assertArrayBound(a->length, index, vm))
            return 0;
        return a->data[index] ? 1 : 0;
    }
    case 1: {
        if (o->tag != TAG_BYTEARR)
            return 0;
        auto* a = reinterpret_cast<_bytearr*>(o);
        if (!assertArrayBound(a->length, index, vm))
            return 0;
        return static_cast<uint8_t>(a->data[index]);
    }
    case 2: {
        if (o->tag != TAG_SHORTARR)
            return 0;
        auto* a = reinterpret_cast<_shortarr*>(o);
        if (!assertArrayBound(a->length, index, vm))
            return 0;
        return a->data[index];
    }
    case 3: {
        if (o->tag != TAG_INTARR)
            return 0;
        auto* a = reinterpret_cast<_intarr*>(o);
        if (!assertArrayBound(a->length, index, vm))
            return 0;
        return a->data[index];
    }
    default:
        return 0;
    }
}

void uivm_arrSave(_uivm* vm, int handle, int index, int value) {
    uint32_t h = static_cast<uint32_t>(handle);
    if (h == 0 || (h & kHandleString) || !dynamicHeap)
        return;
    // Stores go to the array in the handle's slot; for an object array that
    // is also what an element handle of it names (its index bits are not
    // an element type).
    _object* o = vm_slot_object(vm, h);
    if (!o)
        return;
    if (h & kHandleObjectArray) {
        if (o->tag != TAG_OBJECTARR)
            return;
        auto* a = reinterpret_cast<_objectarr*>(o);
        if (!assertArrayBound(a->length, index, vm))
            return;
        objectarr_set(a, index, vm_follow(vm, static_cast<uint32_t>(value)));
        return;
    }
    switch ((h >> 16) & 0xF) {
    case 0:
        if (o->tag == TAG_BOOLEANARR && assertArrayBound(reinterpret_cast<_booleanarr*>(o)->length, index, vm))
            reinterpret_cast<_booleanarr*>(o)->data[index] = value ? 1 : 0;
        return;
    case 1:
        if (o->tag == TAG_BYTEARR && assertArrayBound(reinterpret_cast<_bytearr*>(o)->length, index, vm))
            reinterpret_cast<_bytearr*>(o)->data[index] = static_cast<int8_t>(value);
        return;
    case 2:
        if (o->tag == TAG_SHORTARR && assertArrayBound(reinterpret_cast<_shortarr*>(o)->length, index, vm))
            reinterpret_cast<_shortarr*>(o)->data[index] = static_cast<int16_t>(value);
        return;
    case 3:
        if (o->tag == TAG_INTARR && assertArrayBound(reinterpret_cast<_intarr*>(o)->length, index, vm))
            reinterpret_cast<_intarr*>(o)->data[index] = value;
        return;
    default:
        return;
    }
}

_object* getHeapObj(int slot) {
    if (!dynamicHeap || slot < 0 || slot >= slot_count())
        return nullptr;
    return dynamicHeap->data[slot];
}

int uivm_heap_audit() {
    if (!dynamicHeap)
        return 1;
    const int n = slot_count();
    if (freeHead < 0 || freeHead >= n || freeTail < kTempSlots || freeTail >= n)
        return 0;
    std::vector<uint8_t> seen(static_cast<size_t>(n), 0);
    int listed = 0;
    int last = freeHead;
    for (int s = freeSpaceList->data[freeHead]; s != freeHead; s = freeSpaceList->data[s]) {
        // Each free slot once, outside the temporaries, holding nothing.
        if (s < kTempSlots || s >= n || seen[s] || dynamicHeap->data[s] || ++listed > freeSpace)
            return 0;
        seen[s] = 1;
        last = s;
    }
    if (listed != freeSpace || last != freeTail)
        return 0;
    // A slot that is not on the ring has no link: a stray link means a slot
    // the list lost, which would never be handed out again.
    for (int s = kTempSlots; s < n; ++s)
        if (!seen[s] && freeSpaceList->data[s] != 0)
            return 0;
    return 1;
}

int uivm_inFreeSpaceList(_uivm* vm, int slot) {
    (void)vm;
    if (!dynamicHeap)
        return 0;
    // At most one visit per slot, so a damaged list cannot loop forever.
    int n = slot_count();
    for (int s = freeSpaceList->data[freeHead], steps = 0; s != freeHead && steps < n; s = freeSpaceList->data[s], ++steps) {
        if (s == slot)
            return 1;
        if (s < 0 || s >= n)
            break;
    }
    return 0;
}
