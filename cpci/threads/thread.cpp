// Threads over POSIX threads: the platform class and the runtime record.
#include "cpci/threads/thread.h"

#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cinttypes>
#include <new>

#include "lib/log.h"
#include "lib/string.h"

namespace {

// Starts system threads through a trampoline that gives each one an alternate signal stack before
// its entry function runs, and ties them to runtime records. A record's state decides whether a
// resume reaches CRuKThread, which itself tracks whether the system thread was started and joined.
// Freeing a record does not wait for its thread, so an owner whose data the thread uses has to
// join first.
void destroy_thread(_object* o) { thread_free(reinterpret_cast<_thread*>(o)); }

// Room for the crash handler's own frames and the dump buffers, with a
// guard page below so that overflowing it faults instead of writing on.
constexpr size_t kSignalStackBytes = 64 * 1024;
constexpr size_t kGuardBytes = 4096;

// The calling thread's alternate stack, released at thread end.
struct SignalStack {
    void* mapping = nullptr;
    size_t size = 0;
    ~SignalStack() {
        if (!mapping)
            return;
        stack_t current{};
        // Switched off only while it is still the installed one; a stack someone else set since
        // stays in place. This must precede the munmap, or a signal could be delivered onto
        // unmapped memory.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(mapping) + kGuardBytes) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(mapping, size);
    }
};
thread_local SignalStack t_signalStack;

// Lives on the heap because Resume may return before the new thread reads it. The trampoline frees
// it after a successful start, Resume after a failed one.
struct ThreadStart {
    ThreadFunc entry;
    void* argument;
};

void* thread_trampoline(void* argument) {
    ThreadStart start = *static_cast<ThreadStart*>(argument);
    delete static_cast<ThreadStart*>(argument);
    thread_prepare_signal_stack();
    return start.entry(start.argument);
}

}  // namespace

void thread_prepare_signal_stack() {
    if (t_signalStack.mapping)
        return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;  // the thread's owner gave it one already
    // 65536 + 4096 = 69632 bytes are mapped; the usable stack begins 4096 bytes in, above the
    // guard page.
    size_t size = kSignalStackBytes + kGuardBytes;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    mprotect(mapping, kGuardBytes, PROT_NONE);
    stack_t alt{};
    alt.ss_sp = static_cast<char*>(mapping) + kGuardBytes;
    alt.ss_size = kSignalStackBytes;
    if (sigaltstack(&alt, nullptr) != 0) {
        munmap(mapping, size);
        return;
    }
    // Recorded only once the stack is installed, so after a failure the mapping stays null: the
    // destructor has nothing to release and a later call tries again.
    t_signalStack.mapping = mapping;
    t_signalStack.size = size;
}

CRuKThread::CRuKThread(_wstring*, ThreadFunc entry, void* argument) : m_entry(entry), m_argument(argument) {}

CRuKThread::~CRuKThread() {
    // A joined handle is no longer valid and an unstarted one never was, so neither may be
    // detached.
    if (m_started && !m_joined)
        pthread_detach(m_handle);
}

int CRuKThread::Resume() {
    if (m_started)
        return 0;
    auto* start = new (std::nothrow) ThreadStart{m_entry, m_argument};
    m_result = start ? pthread_create(&m_handle, nullptr, thread_trampoline, start) : ENOMEM;
    if (m_result != 0)
        delete start;
    // Only a thread that exists counts as started: after a failure a later
    // Resume tries again instead of leaving the thread dead for good.
    if (m_result == 0)
        m_started = 1;
    KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagThreadResume, "m_identifier=%" PRIdPTR " m_isSuccess=%d",
                        Handle(), m_result);
    return m_result;
}

int CRuKThread::Join() {
    if (!m_started || m_joined)
        return 0;
    // m_joined stays 0 here, so the destructor still detaches the thread.
    if (pthread_equal(m_handle, pthread_self()))
        return EDEADLK;
    int r = pthread_join(m_handle, nullptr);
    if (r == 0)
        m_joined = 1;
    return r;
}

ThreadId CRuKThread::Handle() const {
    return m_started ? static_cast<ThreadId>(m_handle) : 0;
}

ThreadId CRuKThread::Id() const { return Handle(); }

ThreadId CRuKThread::CurrentThreadId() { return static_cast<ThreadId>(pthread_self()); }

int CRuKThread::Kill(int) {
    KAVRO_LOGE("thread %" PRIdPTR " cannot be killed alone; left running", Handle());
    return ENOTSUP;
}

_thread* thread_create(_wstring* name, ThreadFunc entry, void* argument) {
    thread_register_kind();
    auto* t = reinterpret_cast<_thread*>(object_create(TAG_THREAD, sizeof(_thread)));
    if (!t)
        return nullptr;
    t->state = THREAD_CREATED;
    t->name = string_create1(name);
    // If this allocation fails the record is still returned; resume and join then return 0, and
    // the state stays THREAD_CREATED.
    t->thread = new (std::nothrow) CRuKThread(name, entry, argument);
    return t;
}

int thread_resume(_thread* thread) {
    if (!thread || thread->state != THREAD_CREATED || !thread->thread)
        return 0;
    int r = thread->thread->Resume();
    if (r == 0)
        thread->state = THREAD_RUNNING;
    return r;
}

int thread_join(_thread* thread) {
    if (!thread || !thread->thread)
        return 0;
    return thread->thread->Join();
}

void thread_init(_thread*) {}

void thread_suspend(_thread* thread) {
    // Only the state changes. A following thread_resume reaches Resume, which returns 0 because
    // the thread was already started, and the state becomes THREAD_RUNNING again with no second
    // thread.
    if (thread && thread->state == THREAD_RUNNING)
        thread->state = THREAD_CREATED;
}

void thread_kill(_thread* thread) {
    if (!thread)
        return;
    if (thread->thread)
        thread->thread->Kill(9);
    // The system thread runs on, but thread_resume now ignores the record; thread_join can still
    // wait for it.
    thread->state = THREAD_KILLED;
}

ThreadId thread_id_of_current() { return CRuKThread::CurrentThreadId(); }

void thread_free(_thread* thread) {
    if (!thread)
        return;
    object_free(reinterpret_cast<_object*>(thread->name));
    delete thread->thread;
    Memory_Free(thread);
}

void thread_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_THREAD, destroy_thread);
        return true;
    }();
    (void)done;
}
