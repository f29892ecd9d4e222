// Locks over POSIX mutexes, and the thread records the monitor keeps in them.
#include "cpci/threads/lock.h"

#include <cerrno>
#include <new>

#include "lib/vector.h"

namespace {

// Wraps a POSIX mutex in a runtime object and keeps a list of thread ids beside it. lock_create
// registers this destructor, so a released lock ends in lock_free, which drops the mutex, the name
// and the list. The record functions do not take the mutex themselves, so callers must keep
// changes to the list from overlapping.
void destroy_lock(_object* o) { lock_free(reinterpret_cast<_lock*>(o)); }

// A look-up key on the stack: equal to (and hashed like) a heap box of the
// same id, so a search allocates nothing.
_longger probe_of(ThreadId id) {
    auto v = static_cast<uint64_t>(id);
    _longger probe;
    probe.head.count = 1;
    probe.head.tag = TAG_LONGGER;
    // The id is split as low and high halves: 0x100000002 gives low 2 and high 1.
    probe.low = static_cast<uint32_t>(v);
    probe.high = static_cast<int32_t>(v >> 32);
    return probe;
}

}  // namespace

CRuKLock::CRuKLock() : m_mutex(new (std::nothrow) pthread_mutex_t) {
    // A mutex that fails to initialise is dropped, so Wait and Signal answer EINVAL instead of
    // using it. Default attributes are used, so a thread must not lock it again while holding it.
    if (m_mutex && pthread_mutex_init(m_mutex, nullptr) != 0) {
        delete m_mutex;
        m_mutex = nullptr;
    }
}

CRuKLock::~CRuKLock() {
    if (m_mutex) {
        // POSIX requires the mutex to be unlocked at this point.
        pthread_mutex_destroy(m_mutex);
        delete m_mutex;
    }
}

int CRuKLock::Wait() { return m_mutex ? pthread_mutex_lock(m_mutex) : EINVAL; }

int CRuKLock::Signal() { return m_mutex ? pthread_mutex_unlock(m_mutex) : EINVAL; }

_lock* lock_create(_object* name) {
    lock_register_kind();
    auto* l = reinterpret_cast<_lock*>(object_create(TAG_LOCK, sizeof(_lock)));
    if (!l)
        return nullptr;
    // The lock takes its own reference to the name, which lock_free gives back.
    l->name = object_addref(name);
    l->threadRecords = vector_create();
    l->depth = 0;
    l->owner = 0;
    l->inUse = 0;
    l->lock = new (std::nothrow) CRuKLock();
    return l;
}

int lock_wait(_lock* lock) { return lock && lock->lock ? lock->lock->Wait() : EINVAL; }

int lock_signal(_lock* lock) { return lock && lock->lock ? lock->lock->Signal() : EINVAL; }

int lock_update_thread_record(_lock* lock, ThreadId id) {
    if (!lock || !lock->threadRecords)
        return 0;
    _longger probe = probe_of(id);
    // Searching first keeps each id in the list once, so the returned size counts distinct
    // threads: recording the same id twice on a new lock gives 1 both times.
    if (vector_indexof(lock->threadRecords, &probe.head) < 0) {
        _longger* box = longger_from_pointer(reinterpret_cast<const void*>(id));
        if (box) {
            vector_add(lock->threadRecords, &box->head);
            // Gives up the local reference once the box has been added to the list.
            object_free(&box->head);
        }
    }
    return vector_size(lock->threadRecords);
}

void lock_remove_thread_record(_lock* lock, ThreadId id) {
    if (!lock || !lock->threadRecords)
        return;
    _longger probe = probe_of(id);
    int index = vector_indexof(lock->threadRecords, &probe.head);
    if (index >= 0)
        vector_remove(lock->threadRecords, index);
}

int lock_thread_num(_lock* lock) { return lock ? vector_size(lock->threadRecords) : 0; }

void lock_free(_lock* lock) {
    if (!lock)
        return;
    // The parts go first, as their pointers live in the record freed last.
    delete lock->lock;
    object_free(lock->name);
    object_free(reinterpret_cast<_object*>(lock->threadRecords));
    Memory_Free(lock);
}

void lock_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_LOCK, destroy_lock);
        return true;
    }();
    (void)done;
}
