// Threads: CRuKThread over one system thread, and the _thread runtime record
// through which the socket service and the background loader run their
// threads. Thread identity is the system handle, kept at pointer width.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "lib/object.h"

struct _wstring;

typedef void* (*ThreadFunc)(void* argument);

// Gives the calling thread an alternate signal stack of its own unless it
// has one already, so that the crash handler still has a stack to run on
// when the thread overflows its own. Every thread the engine starts does
// this first (CRuKThread, the timer, the name lookups); the bridge does it
// for the host's threads where it first sees them. The stack is released
// when the thread ends. Cheap to call again.
void thread_prepare_signal_stack();

// A thread id: the system handle of a thread, never narrowed to 32 bits.
typedef intptr_t ThreadId;

class CRuKThread {
public:
    // The name is not kept here; the _thread record keeps its own copy.
    CRuKThread(_wstring* name, ThreadFunc entry, void* argument);
    // Neither stops nor joins the thread; one nobody joined is detached so
    // the system reclaims it when it ends.
    ~CRuKThread();
    CRuKThread(const CRuKThread&) = delete;
    CRuKThread& operator=(const CRuKThread&) = delete;

    // Starts the system thread once; later calls do nothing and return 0.
    // Returns the creation result (0 on success). A failed creation leaves
    // the thread unstarted, so it may be resumed again.
    int Resume();
    // Waits for the started thread to end; 0 when it has ended (or never
    // started), else the system's error (a thread cannot join itself).
    int Join();

    ThreadId Handle() const;
    ThreadId Id() const;
    static ThreadId CurrentThreadId();
    void init() {}
    void Suspend() {}
    // A single thread cannot be ended from outside without ending the whole
    // process, so this refuses (logs, returns ENOTSUP) instead of signalling.
    int Kill(int signal);

private:
    int m_result = 0;
    pthread_t m_handle{};
    ThreadFunc m_entry;
    void* m_argument;
    uint8_t m_started = 0;
    uint8_t m_joined = 0;
};

enum ThreadState : uint8_t {
    THREAD_RUNNING = 0,
    THREAD_CREATED = 1,
    THREAD_KILLED = 2,
};

struct _thread {
    _object head;
    ThreadId handle;  // taken at creation, before the start: 0
    ThreadId id;      // likewise 0; the live handle is the CRuKThread's
    uint8_t state;    // ThreadState
    _wstring* name;   // private copy
    CRuKThread* thread;
};

// New record in state 1 over a new, not yet running CRuKThread.
_thread* thread_create(_wstring* name, ThreadFunc entry, void* argument);
// In state 1 starts the thread and moves to state 0; in states 0 and 2 does
// nothing. Returns the creation result: on failure the state stays 1.
int thread_resume(_thread* thread);
// Waits for the thread to end, so its owner may free what the thread uses.
int thread_join(_thread* thread);
void thread_init(_thread* thread);
// Marks a running thread as created again without pausing it.
void thread_suspend(_thread* thread);
// Marks the thread killed (state 2); see CRuKThread::Kill.
void thread_kill(_thread* thread);
ThreadId thread_id_of_current();
// Destructor of TAG_THREAD: releases the name and the CRuKThread, then the record.
void thread_free(_thread* thread);

// Registers how TAG_THREAD records are freed (also done on first create).
void thread_register_kind();
