// Semaphores: CRuKSemaphore over one unnamed POSIX semaphore, and the
// _semaphore runtime record the script debugger waits on.
#pragma once

#include <semaphore.h>

#include "lib/object.h"

class CRuKSemaphore {
public:
    // The count always starts at 0; both arguments are accepted and unused.
    CRuKSemaphore(int initial, int maximum);
    ~CRuKSemaphore();
    CRuKSemaphore(const CRuKSemaphore&) = delete;
    CRuKSemaphore& operator=(const CRuKSemaphore&) = delete;

    // Decrements, blocking while the count is 0. Returns the result of
    // reading the count afterwards (0 on success).
    int Wait();
    // Increments; returns the system result (0 on success).
    int Signal();
    // The current count (for diagnostics and tests).
    int Value() const;

private:
    sem_t* m_semaphore;
};

struct _semaphore {
    _object head;
    CRuKSemaphore* semaphore;
};

_semaphore* semaphore_create(int initial, int maximum);
// A null record returns 0 at once.
int semaphore_wait(_semaphore* semaphore);
// A null record does nothing and returns 0.
int semaphore_signal(_semaphore* semaphore);
// Destructor of TAG_SEMAPHORE; null does nothing.
void semaphore_free(_semaphore* semaphore);

// Registers how TAG_SEMAPHORE records are freed (also done on first create).
void semaphore_register_kind();
