// The engine-wide monitor: one re-entrant lock per guarded object, keyed by
// the object's full address and created on first use. Everything the
// engine's threads share is bracketed by synchronized_lock/unlock.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "cpci/threads/thread.h"

// The registry is split into shards by key address, each with its own small
// mutex and chain of entries, so threads on different keys do not meet on
// one guard. An entry is one key's re-entrant lock: its owner and depth are
// changed only by the owning thread, so re-entry takes no shard lock.
struct _monitorentry;

constexpr int kMonitorShards = 64;

struct _monitorshard {
    pthread_mutex_t guard;    // the chain, the users counts' increments, lockCount
    _monitorentry* entries;   // chain of this shard's entries
    uint32_t lockCount;       // enters since the last purge (atomic access)
    char pad[64 - (sizeof(pthread_mutex_t) + sizeof(void*) + sizeof(uint32_t)) % 64];
};

// The registry (a plain heap record, no object header).
struct _synchronized {
    _monitorshard shards[kMonitorShards];
    int32_t entryCount;       // entries in every shard (atomic access)
};

// What the registry holds for one key, read under the key's shard guard
// (for tests and diagnostics).
struct SynchronizedEntryState {
    bool exists;
    uintptr_t key;     // the full address the entry is named by
    int depth;         // entries by the owner not yet left
    ThreadId owner;    // -1 when free
    int inUse;         // 1 while some thread holds or waits for it
    int users;         // the holder and the waiters
    int tableSize;     // entries in the whole registry
};
SynchronizedEntryState synchronized_entry_state(_synchronized* registry, const void* key);
// Enters since the last purge, over every shard.
int synchronized_lock_count(_synchronized* registry);

_synchronized* synchronized_create();
// Enters the monitor of the key (re-entrant); 0 when entered. A null registry
// stops the program where checks are on, and otherwise fails (-1), logged once.
int synchronized_lock(_synchronized* registry, const void* key, const char* file, int line);
// Leaves it once; a caller that does not own the key changes nothing. A null
// registry is treated as in the lock.
int synchronized_unlock(_synchronized* registry, const void* key, const char* file, int line);
void synchronized_free(_synchronized* registry);
// Frees every entry no thread holds or waits for (tests that count blocks).
void synchronized_purge(_synchronized* registry);

// The engine-wide registry: the process object's, or before it stands and
// after it is gone the services install's own; null only without the install.
_synchronized* synchronized_global();

#define KAVRO_LOCK(key) synchronized_lock(synchronized_global(), (key), __FILE__, __LINE__)
#define KAVRO_LOCK_AT(key, file, line) synchronized_lock(synchronized_global(), (key), (file), (line))
#define KAVRO_UNLOCK(key) synchronized_unlock(synchronized_global(), (key), __FILE__, __LINE__)

// Logs a lock the monitor could not take; the guarded work then runs
// unguarded, as it did before the entry could not be made.
void monitor_guard_failed(const void* key, const char* file, int line);

// Holds the monitor of a key for one scope: early returns cannot leave it
// held. It enters the process object's registry or the one it is given, and
// leaves the registry it entered, even if the process object's registry has
// changed since. A lock the monitor could not take (no memory
// for the key's entry) is not held: check held() where the guarded work must
// not run without it; the destructor leaves only what was entered.
class MonitorGuard {
public:
    explicit MonitorGuard(const void* key, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : MonitorGuard(synchronized_global(), key, file, line) {}
    MonitorGuard(_synchronized* registry, const void* key, const char* file = __builtin_FILE(),
                 int line = __builtin_LINE())
        : registry_(registry),
          key_(key),
          file_(file),
          line_(line),
          held_(synchronized_lock(registry_, key, file, line) == 0) {
        if (!held_)
            monitor_guard_failed(key, file, line);
    }
    ~MonitorGuard() {
        if (held_)
            synchronized_unlock(registry_, key_, file_, line_);
    }
    MonitorGuard(const MonitorGuard&) = delete;
    MonitorGuard& operator=(const MonitorGuard&) = delete;
    bool held() const { return held_; }

private:
    _synchronized* registry_;
    const void* key_;
    const char* file_;
    int line_;
    bool held_;
};

#define KAVRO_GUARD_CONCAT2(a, b) a##b
#define KAVRO_GUARD_CONCAT(a, b) KAVRO_GUARD_CONCAT2(a, b)
// Holds the monitor of key to the end of the enclosing scope.
#define KAVRO_SYNCHRONIZED(key) MonitorGuard KAVRO_GUARD_CONCAT(kavroGuard, __LINE__)((key), __FILE__, __LINE__)
