// The engine-wide monitor. One guard serialises the table of entries and
// their bookkeeping; it is never held while a thread waits on an entry's own
// mutex, so a blocked thread does not stall other keys.
#include "cpci/threads/monitor.h"

#include <cinttypes>
#include <cstdio>

#include "cpci/services/services.h"
#include "cpci/threads/lock.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Above this many entries every leave purges the idle ones, which keeps the
// table near the number of keys currently held or waited for.
constexpr int kPurgeAbove = 10;
constexpr ThreadId kNoOwner = -1;

// The owner is written by a thread that has just taken the entry's mutex,
// outside the guard, and read under the guard by others deciding whether
// they own the entry; the word is accessed atomically so that read is sound.
// Only the owner itself can find its own id there.
ThreadId owner_of(const _lock* entry) { return __atomic_load_n(&entry->owner, __ATOMIC_RELAXED); }
void set_owner(_lock* entry, ThreadId owner) { __atomic_store_n(&entry->owner, owner, __ATOMIC_RELAXED); }

// A key box on the stack for look-ups: equal to and hashed like the heap box
// stored in the table, so only a new entry allocates one.
_longger probe_of(const void* key) {
    auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
    _longger probe;
    probe.head.count = 1;
    probe.head.tag = TAG_LONGGER;
    probe.low = static_cast<uint32_t>(v);
    probe.high = static_cast<int32_t>(v >> 32);
    return probe;
}

// The entry of a key, borrowed: the table keeps it alive, and the purge
// spares it while a caller has it in use. Called under the guard.
_lock* find_entry(_synchronized* registry, _longger* probe) {
    _object* found = hashtable_search(registry->table, &probe->head);
    object_free(found);
    return reinterpret_cast<_lock*>(found);
}

_lock* create_entry(_synchronized* registry, const void* key) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIuPTR, reinterpret_cast<uintptr_t>(key));
    _wstring* name = string_create4(text);
    _lock* entry = lock_create(reinterpret_cast<_object*>(name));
    object_free(reinterpret_cast<_object*>(name));
    _longger* box = longger_from_pointer(key);
    if (!entry || !entry->lock || !entry->threadRecords || !box ||
        !hashtable_insert(registry->table, &box->head, &entry->head)) {
        object_free(reinterpret_cast<_object*>(box));
        object_free(reinterpret_cast<_object*>(entry));
        return nullptr;
    }
    object_free(&box->head);
    object_free(&entry->head);
    set_owner(entry, kNoOwner);
    return entry;
}

void purge_idle(_synchronized* registry) {
    if (hashtable_count(registry->table) <= kPurgeAbove)
        return;
    _vector* keys = hashtable_enumKeys(registry->table);
    int n = vector_size(keys);
    for (int i = 0; i < n; ++i) {
        _object* key = vector_get_noref(keys, i);
        _object* found = hashtable_search(registry->table, key);
        auto* entry = reinterpret_cast<_lock*>(found);
        bool idle = entry && entry->inUse == 0;
        object_free(found);
        if (idle)
            hashtable_remove(registry->table, key);
    }
    object_free(reinterpret_cast<_object*>(keys));
    registry->lockCount = 0;
}

}  // namespace

_synchronized* synchronized_create() {
    auto* registry = static_cast<_synchronized*>(Memory_Malloc(sizeof(_synchronized)));
    if (!registry)
        return nullptr;
    registry->table = hashtable_create(1);
    _wstring* name = string_create4("synchronized");
    registry->guard = lock_create(reinterpret_cast<_object*>(name));
    object_free(reinterpret_cast<_object*>(name));
    if (!registry->table || !registry->guard || !registry->guard->lock) {
        synchronized_free(registry);
        return nullptr;
    }
    return registry;
}

int synchronized_lock(_synchronized* registry, const void* key, const char*, int) {
    if (!registry)
        return 0;
    ThreadId self = thread_id_of_current();
    lock_wait(registry->guard);
    ++registry->lockCount;
    _longger probe = probe_of(key);
    _lock* entry = find_entry(registry, &probe);
    if (!entry)
        entry = create_entry(registry, key);
    if (!entry) {
        lock_signal(registry->guard);
        return -1;
    }
    // Registered before the guard is let go: from here the purge spares it.
    lock_update_thread_record(entry, self);
    entry->inUse = 1;
    if (owner_of(entry) == self) {
        ++entry->depth;
        lock_signal(registry->guard);
        return 0;
    }
    lock_signal(registry->guard);
    lock_wait(entry);
    set_owner(entry, self);
    entry->depth = 1;
    return 0;
}

int synchronized_unlock(_synchronized* registry, const void* key, const char*, int) {
    if (!registry)
        return 0;
    ThreadId self = thread_id_of_current();
    lock_wait(registry->guard);
    _longger probe = probe_of(key);
    _lock* entry = find_entry(registry, &probe);
    if (entry && owner_of(entry) == self) {
        if (entry->depth > 1) {
            --entry->depth;
        } else {
            // Nobody else waits: the entry may go at the next purge.
            if (lock_thread_num(entry) == 1)
                entry->inUse = 0;
            entry->depth = 0;
            set_owner(entry, kNoOwner);
            lock_remove_thread_record(entry, self);
            lock_signal(entry);
        }
    }
    purge_idle(registry);
    return lock_signal(registry->guard);
}

void synchronized_free(_synchronized* registry) {
    if (!registry)
        return;
    object_free(reinterpret_cast<_object*>(registry->table));
    object_free(reinterpret_cast<_object*>(registry->guard));
    Memory_Free(registry);
}

_synchronized* synchronized_global() { return cpci_services().monitor(); }

void monitor_guard_failed(const void* key, const char* file, int line) {
    KAVRO_LOGE("monitor: could not enter %p at %s:%d", key, file ? file : "?", line);
}
