// Semaphores over POSIX unnamed semaphores.
#include "cpci/threads/semaphore.h"

#include <cerrno>
#include <new>

namespace {

// Wraps a process-private POSIX semaphore in a class and in a runtime record that owns it. The
// record functions forward to the class, and return 0 when the record or its inner object is null.
// The kind's destructor is registered before a record is made, so freeing it through the object
// system also ends in semaphore_free.
void destroy_semaphore(_object* o) { semaphore_free(reinterpret_cast<_semaphore*>(o)); }

}  // namespace

CRuKSemaphore::CRuKSemaphore(int, int) : m_semaphore(new (std::nothrow) sem_t) {
    // If sem_init fails, the pointer goes back to null, so Wait and Signal return -1, Value
    // returns 0 and the destructor never destroys an uninitialised semaphore.
    if (m_semaphore && sem_init(m_semaphore, 0, 0) != 0) {
        delete m_semaphore;
        m_semaphore = nullptr;
    }
}

CRuKSemaphore::~CRuKSemaphore() {
    if (m_semaphore) {
        sem_destroy(m_semaphore);
        delete m_semaphore;
    }
}

int CRuKSemaphore::Wait() {
    if (!m_semaphore)
        return -1;
    // A signal arriving at the waiting thread is not a post: wait again.
    while (sem_wait(m_semaphore) != 0 && errno == EINTR) {
    }
    int value;
    return sem_getvalue(m_semaphore, &value);
}

int CRuKSemaphore::Signal() {
    if (!m_semaphore)
        return -1;
    // Nothing of the semaphore is touched after the post: the woken thread
    // may destroy it at once.
    return sem_post(m_semaphore);
}

int CRuKSemaphore::Value() const {
    int value = 0;
    if (m_semaphore)
        sem_getvalue(m_semaphore, &value);
    return value;
}

_semaphore* semaphore_create(int initial, int maximum) {
    semaphore_register_kind();
    auto* s = reinterpret_cast<_semaphore*>(object_create(TAG_SEMAPHORE, sizeof(_semaphore)));
    if (s)
        s->semaphore = new (std::nothrow) CRuKSemaphore(initial, maximum);
    return s;
}

int semaphore_wait(_semaphore* semaphore) {
    if (!semaphore || !semaphore->semaphore)
        return 0;
    return semaphore->semaphore->Wait();
}

int semaphore_signal(_semaphore* semaphore) {
    if (!semaphore || !semaphore->semaphore)
        return 0;
    return semaphore->semaphore->Signal();
}

void semaphore_free(_semaphore* semaphore) {
    if (!semaphore)
        return;
    delete semaphore->semaphore;
    Memory_Free(semaphore);
}

void semaphore_register_kind() {
    static const bool done = [] {
        // Runs once, when the static is first initialised; later calls cost only a check.
        object_set_destructor(TAG_SEMAPHORE, destroy_semaphore);
        return true;
    }();
    (void)done;
}
