// The engine-wide monitor: one re-entrant lock per guarded object, keyed by
// the object's full address and created on first use. Everything the
// engine's threads share is bracketed by synchronized_lock/unlock.
#pragma once

#include <cstdint>

struct _hashtable;
struct _lock;

// The registry (a plain heap record, no object header).
struct _synchronized {
    _hashtable* table;  // boxed key address (_longger) -> monitor entry (_lock)
    _lock* guard;       // serialises the table and the entries' bookkeeping
    int32_t lockCount;  // enters since the last purge
};

_synchronized* synchronized_create();
// Enters the monitor of the key (re-entrant); a null registry does nothing.
int synchronized_lock(_synchronized* registry, const void* key, const char* file, int line);
// Leaves it once; a caller that does not own the key changes nothing.
int synchronized_unlock(_synchronized* registry, const void* key, const char* file, int line);
void synchronized_free(_synchronized* registry);

// The process object's registry (null before start-up and after shutdown).
_synchronized* synchronized_global();

#define KAVRO_LOCK(key) synchronized_lock(synchronized_global(), (key), __FILE__, __LINE__)
#define KAVRO_UNLOCK(key) synchronized_unlock(synchronized_global(), (key), __FILE__, __LINE__)
