// The engine-wide monitor. Keys are spread over shards, each guarding its own
// chain of entries; a shard guard is held only to find, create or count an
// entry, never while a thread waits on an entry's own mutex, so a blocked
// thread stalls no other key. The owner re-enters and leaves without any
// shard guard: only the owner writes an entry's owner and depth, and a thread
// remembers the entry it last took, which stays alive while it holds it.
#include "cpci/threads/monitor.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "cpci/services/services.h"
#include "lib/log.h"
#include "lib/memory.h"

struct _monitorentry {
    uintptr_t key;
    _monitorentry* next;
    pthread_mutex_t mutex;
    ThreadId owner;  // atomic: read by any thread deciding whether it owns the entry
    int32_t depth;   // atomic: written by the owner, read by inspection
    int32_t users;   // atomic: the holder and the waiters; the purge spares users
};

namespace {

// Above this many entries every leave purges the idle ones, which keeps the
// registry near the number of keys currently held or waited for.
constexpr int kPurgeAbove = 10;
constexpr ThreadId kNoOwner = -1;

template <typename T>
T load(const T& word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
template <typename T>
void store(T& word, T value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }

// The entry this thread last took, while it still holds it: leaving it, or
// re-entering it, needs no look-up.
struct HeldCache {
    _synchronized* registry;
    uintptr_t key;
    _monitorentry* entry;
};
thread_local HeldCache t_held = {nullptr, 0, nullptr};

ThreadId current_thread() {
    thread_local ThreadId self = thread_id_of_current();
    return self;
}

_monitorshard& shard_of(_synchronized* registry, uintptr_t key) {
    uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
    return registry->shards[h >> 58];
}

// Under the shard's guard.
_monitorentry* find_entry(_monitorshard& shard, uintptr_t key) {
    for (_monitorentry* e = shard.entries; e; e = e->next)
        if (e->key == key)
            return e;
    return nullptr;
}

// Under the shard's guard.
_monitorentry* create_entry(_synchronized* registry, _monitorshard& shard, uintptr_t key) {
    auto* entry = static_cast<_monitorentry*>(Memory_Malloc(sizeof(_monitorentry)));
    if (!entry)
        return nullptr;
    if (pthread_mutex_init(&entry->mutex, nullptr) != 0) {
        Memory_Free(entry);
        return nullptr;
    }
    entry->key = key;
    entry->owner = kNoOwner;
    entry->depth = 0;
    entry->users = 0;
    entry->next = shard.entries;
    shard.entries = entry;
    __atomic_add_fetch(&registry->entryCount, 1, __ATOMIC_RELAXED);
    return entry;
}

void destroy_entry(_monitorentry* entry) {
    pthread_mutex_destroy(&entry->mutex);
    Memory_Free(entry);
}

// Sweeps the shards one at a time: an entry is only found and counted under
// its own shard's guard, so that guard alone makes removing it safe, and no
// thread ever holds more than one shard guard.
void purge_idle(_synchronized* registry, bool always = false) {
    if (!always && load(registry->entryCount) <= kPurgeAbove)
        return;
    for (auto& shard : registry->shards) {
        pthread_mutex_lock(&shard.guard);
        int removed = 0;
        _monitorentry** link = &shard.entries;
        while (_monitorentry* e = *link) {
            if (__atomic_load_n(&e->users, __ATOMIC_ACQUIRE) == 0) {
                *link = e->next;
                destroy_entry(e);
                ++removed;
            } else {
                link = &e->next;
            }
        }
        store(shard.lockCount, 0u);
        __atomic_sub_fetch(&registry->entryCount, removed, __ATOMIC_RELAXED);
        pthread_mutex_unlock(&shard.guard);
    }
}

// A lock or leave with no registry comes from a start-up that skipped the
// services install: the guarded work would run with no locking at all. It
// stops where checks are on; otherwise it is logged once and fails.
int no_registry(const char* what, const void* key, const char* file, int line) {
#if defined(KAVRO_CHECKS) && KAVRO_CHECKS
    KAVRO_LOGE("monitor: %s of %p with no registry at %s:%d", what, key, file ? file : "?", line);
    std::abort();
#else
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        KAVRO_LOGE("monitor: %s of %p with no registry at %s:%d", what, key, file ? file : "?", line);
    return -1;
#endif
}

}  // namespace

_synchronized* synchronized_create() {
    auto* registry = static_cast<_synchronized*>(Memory_Malloc(sizeof(_synchronized)));
    if (!registry)
        return nullptr;
    int made = 0;
    for (; made < kMonitorShards; ++made) {
        _monitorshard& shard = registry->shards[made];
        if (pthread_mutex_init(&shard.guard, nullptr) != 0)
            break;
        shard.entries = nullptr;
        shard.lockCount = 0;
    }
    registry->entryCount = 0;
    if (made < kMonitorShards) {
        while (made-- > 0)
            pthread_mutex_destroy(&registry->shards[made].guard);
        Memory_Free(registry);
        return nullptr;
    }
    return registry;
}

int synchronized_lock(_synchronized* registry, const void* key, const char* file, int line) {
    if (!registry)
        return no_registry("lock", key, file, line);
    ThreadId self = current_thread();
    auto k = reinterpret_cast<uintptr_t>(key);
    _monitorshard& shard = shard_of(registry, k);
    HeldCache& held = t_held;
    if (held.registry == registry && held.key == k) {
        // Held by this thread: only it writes depth and owner.
        _monitorentry* entry = held.entry;
        store(entry->depth, load(entry->depth) + 1);
        __atomic_add_fetch(&shard.lockCount, 1u, __ATOMIC_RELAXED);
        return 0;
    }
    pthread_mutex_lock(&shard.guard);
    __atomic_add_fetch(&shard.lockCount, 1u, __ATOMIC_RELAXED);
    _monitorentry* entry = find_entry(shard, k);
    if (!entry)
        entry = create_entry(registry, shard, k);
    if (!entry) {
        pthread_mutex_unlock(&shard.guard);
        return -1;
    }
    if (load(entry->owner) == self) {
        store(entry->depth, load(entry->depth) + 1);
        pthread_mutex_unlock(&shard.guard);
        return 0;
    }
    // Counted before the guard is let go: from here the purge spares it.
    __atomic_add_fetch(&entry->users, 1, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&shard.guard);
    pthread_mutex_lock(&entry->mutex);
    store(entry->owner, self);
    store(entry->depth, 1);
    held = {registry, k, entry};
    return 0;
}

int synchronized_unlock(_synchronized* registry, const void* key, const char* file, int line) {
    if (!registry)
        return no_registry("unlock", key, file, line);
    ThreadId self = current_thread();
    auto k = reinterpret_cast<uintptr_t>(key);
    HeldCache& held = t_held;
    _monitorentry* entry = nullptr;
    if (held.registry == registry && held.key == k) {
        entry = held.entry;
    } else {
        _monitorshard& shard = shard_of(registry, k);
        pthread_mutex_lock(&shard.guard);
        entry = find_entry(shard, k);
        // An entry this thread owns cannot go while it holds it.
        if (entry && load(entry->owner) != self)
            entry = nullptr;
        pthread_mutex_unlock(&shard.guard);
    }
    if (entry) {
        int depth = load(entry->depth);
        if (depth > 1) {
            store(entry->depth, depth - 1);
        } else {
            if (held.entry == entry)
                held = {nullptr, 0, nullptr};
            store(entry->depth, 0);
            store(entry->owner, kNoOwner);
            pthread_mutex_unlock(&entry->mutex);
            // The last touch: once nobody uses it the purge may free it.
            __atomic_sub_fetch(&entry->users, 1, __ATOMIC_RELEASE);
        }
    }
    purge_idle(registry);
    return 0;
}

void synchronized_free(_synchronized* registry) {
    if (!registry)
        return;
    for (auto& shard : registry->shards) {
        while (_monitorentry* e = shard.entries) {
            shard.entries = e->next;
            destroy_entry(e);
        }
        pthread_mutex_destroy(&shard.guard);
    }
    if (t_held.registry == registry)
        t_held = {nullptr, 0, nullptr};
    Memory_Free(registry);
}

SynchronizedEntryState synchronized_entry_state(_synchronized* registry, const void* key) {
    SynchronizedEntryState state = {};
    auto k = reinterpret_cast<uintptr_t>(key);
    _monitorshard& shard = shard_of(registry, k);
    pthread_mutex_lock(&shard.guard);
    if (_monitorentry* e = find_entry(shard, k)) {
        state.exists = true;
        state.key = e->key;
        state.depth = load(e->depth);
        state.owner = load(e->owner);
        state.users = __atomic_load_n(&e->users, __ATOMIC_ACQUIRE);
        state.inUse = state.users > 0 ? 1 : 0;
    } else {
        state.owner = kNoOwner;
    }
    state.tableSize = load(registry->entryCount);
    pthread_mutex_unlock(&shard.guard);
    return state;
}

int synchronized_lock_count(_synchronized* registry) {
    uint32_t total = 0;
    for (auto& shard : registry->shards)
        total += load(shard.lockCount);
    return static_cast<int>(total);
}

// Without the services there is no engine to lock for: null, which callers
// read as "not running" and a lock through it stops.
_synchronized* synchronized_global() { return cpci_services().monitor ? cpci_services().monitor() : nullptr; }

void synchronized_purge(_synchronized* registry) {
    if (registry)
        purge_idle(registry, true);
}

void monitor_guard_failed(const void* key, const char* file, int line) {
    KAVRO_LOGE("monitor: could not enter %p at %s:%d", key, file ? file : "?", line);
}
