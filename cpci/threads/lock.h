// Locks: CRuKLock over one plain POSIX mutex, and the _lock runtime record,
// which also carries the bookkeeping the engine-wide monitor keeps per key
// (thread records, depth, owner, in-use flag).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "cpci/threads/thread.h"
#include "lib/object.h"

struct _vector;

// A plain, non-recursive mutex: a thread that waits on a lock it already
// holds blocks itself. Re-entrant locking is the monitor's job.
class CRuKLock {
public:
    CRuKLock();
    ~CRuKLock();
    CRuKLock(const CRuKLock&) = delete;
    CRuKLock& operator=(const CRuKLock&) = delete;

    // Locks the mutex; returns the system result.
    int Wait();
    // Unlocks the mutex; returns the system result.
    int Signal();

private:
    pthread_mutex_t* m_mutex;
};

struct _lock {
    _object head;
    int32_t reserved;
    _object* name;           // counted reference to the name given at creation
    _vector* threadRecords;  // boxed ids (pointer-width _longger) of holders and waiters, no duplicates
    int32_t depth;           // monitor: entries by the owner not yet left
    ThreadId owner;          // monitor: owning thread, -1 when free, 0 when never entered
    uint8_t inUse;           // monitor: 1 while some thread holds or waits for it
    CRuKLock* lock;
};

_lock* lock_create(_object* name);
int lock_wait(_lock* lock);
int lock_signal(_lock* lock);
// Adds the id unless it is already recorded; returns the number of records
// (0 and no change when the lock has no record vector).
int lock_update_thread_record(_lock* lock, ThreadId id);
void lock_remove_thread_record(_lock* lock, ThreadId id);
int lock_thread_num(_lock* lock);
// Destructor of TAG_LOCK: destroys the mutex, releases name and records.
void lock_free(_lock* lock);

// Registers how TAG_LOCK records are freed (also done on first create).
void lock_register_kind();
