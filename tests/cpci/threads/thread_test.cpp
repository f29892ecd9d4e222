// test-labels: tsan
// test-links: lib cpci/threads
// Threads: the record's state machine, one system thread per record however
// often it is resumed, joining, and the pointer-width thread identity.
#include "cpci/threads/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "cpci/threads/semaphore.h"
#include "lib/string.h"

namespace {

struct Runs {
    std::atomic<int> count{0};
    std::atomic<ThreadId> seenId{0};
};

void* count_run(void* argument) {
    auto* runs = static_cast<Runs*>(argument);
    runs->seenId = thread_id_of_current();
    runs->count.fetch_add(1);
    return nullptr;
}

struct SignalStackSeen {
    void* base = nullptr;
    bool enabled = false;
};

SignalStackSeen current_signal_stack() {
    stack_t s{};
    sigaltstack(nullptr, &s);
    return SignalStackSeen{s.ss_sp, !(s.ss_flags & SS_DISABLE)};
}

// Both threads stay alive until both have looked, so neither can reuse the
// other's released stack.
pthread_barrier_t g_bothLooked;

void* record_signal_stack(void* argument) {
    *static_cast<SignalStackSeen*>(argument) = current_signal_stack();
    pthread_barrier_wait(&g_bothLooked);
    return nullptr;
}

void* prepare_twice(void* argument) {
    auto* seen = static_cast<SignalStackSeen*>(argument);
    seen[0] = current_signal_stack();
    thread_prepare_signal_stack();
    seen[1] = current_signal_stack();
    thread_prepare_signal_stack();
    seen[2] = current_signal_stack();
    return nullptr;
}

// A stack overflow leaves the crash handler no room on the thread's own
// stack, so every engine thread runs with an alternate one of its own.
TEST(Thread, EachEngineThreadHasASignalStackOfItsOwn) {
    SignalStackSeen seen[2];
    pthread_barrier_init(&g_bothLooked, nullptr, 2);
    CRuKThread first(nullptr, record_signal_stack, &seen[0]);
    CRuKThread second(nullptr, record_signal_stack, &seen[1]);
    ASSERT_EQ(first.Resume(), 0);
    ASSERT_EQ(second.Resume(), 0);
    first.Join();
    second.Join();
    pthread_barrier_destroy(&g_bothLooked);
    EXPECT_TRUE(seen[0].enabled);
    EXPECT_TRUE(seen[1].enabled);
    EXPECT_NE(seen[0].base, seen[1].base);

    // A thread the engine did not start gets one when it asks; one it had
    // already (the sanitizers give every thread theirs) is kept, and asking
    // again changes nothing.
    SignalStackSeen host[3];
    pthread_t handle;
    ASSERT_EQ(pthread_create(&handle, nullptr, prepare_twice, host), 0);
    pthread_join(handle, nullptr);
    EXPECT_TRUE(host[1].enabled);
    EXPECT_TRUE(host[2].enabled);
    EXPECT_EQ(host[1].base, host[2].base);
    if (host[0].enabled) {
        EXPECT_EQ(host[1].base, host[0].base);
    }
}

TEST(Thread, CreatedRecordKeepsItsOwnNameAndDoesNotRun) {
    _wstring* name = string_create4("SocketThread");
    Runs runs;
    _thread* t = thread_create(name, count_run, &runs);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->head.tag, TAG_THREAD);
    EXPECT_EQ(t->state, THREAD_CREATED);
    EXPECT_EQ(t->handle, 0);
    EXPECT_EQ(t->id, 0);
    EXPECT_EQ(t->thread->Handle(), 0);
    ASSERT_NE(t->name, nullptr);
    EXPECT_NE(t->name, name);
    EXPECT_TRUE(string_equals(t->name, name));
    object_free(&name->head);
    EXPECT_EQ(runs.count.load(), 0);
    EXPECT_EQ(object_free(&t->head), 0);
}

TEST(Thread, ResumeStartsOneSystemThreadWhateverTheState) {
    Runs runs;
    _thread* t = thread_create(nullptr, count_run, &runs);
    ASSERT_EQ(thread_resume(t), 0);
    EXPECT_EQ(t->state, THREAD_RUNNING);
    ThreadId handle = t->thread->Handle();
    EXPECT_NE(handle, 0);
    EXPECT_EQ(t->thread->Id(), handle);

    // Running: nothing. Suspended (state 1 again, not paused): Resume finds
    // the thread started and does not create another one.
    EXPECT_EQ(thread_resume(t), 0);
    EXPECT_EQ(t->thread->Resume(), 0);
    thread_suspend(t);
    EXPECT_EQ(t->state, THREAD_CREATED);
    EXPECT_EQ(thread_resume(t), 0);
    EXPECT_EQ(t->state, THREAD_RUNNING);
    EXPECT_EQ(t->thread->Handle(), handle);

    EXPECT_EQ(thread_join(t), 0);
    EXPECT_EQ(thread_join(t), 0);
    EXPECT_EQ(runs.count.load(), 1);
    // The identity the thread saw for itself is its full handle.
    EXPECT_EQ(runs.seenId.load(), handle);
    object_free(&t->head);
}

TEST(Thread, KilledRecordIsNeverStarted) {
    Runs runs;
    _thread* t = thread_create(nullptr, count_run, &runs);
    thread_kill(t);
    EXPECT_EQ(t->state, THREAD_KILLED);
    EXPECT_EQ(thread_resume(t), 0);
    EXPECT_EQ(t->state, THREAD_KILLED);
    EXPECT_EQ(t->thread->Handle(), 0);
    EXPECT_EQ(thread_join(t), 0);
    EXPECT_EQ(runs.count.load(), 0);
    object_free(&t->head);
}

TEST(Thread, NullRecordsAreTolerated) {
    EXPECT_EQ(thread_resume(nullptr), 0);
    EXPECT_EQ(thread_join(nullptr), 0);
    thread_init(nullptr);
    thread_suspend(nullptr);
    thread_kill(nullptr);
    thread_free(nullptr);
}

struct SelfJoin {
    _thread* record = nullptr;
    _semaphore* go = nullptr;
    std::atomic<int> result{-1};
};

void* join_self(void* argument) {
    auto* s = static_cast<SelfJoin*>(argument);
    semaphore_wait(s->go);
    s->result = thread_join(s->record);
    return nullptr;
}

TEST(Thread, AThreadCannotJoinItself) {
    SelfJoin s;
    s.go = semaphore_create(0, 1);
    s.record = thread_create(nullptr, join_self, &s);
    ASSERT_EQ(thread_resume(s.record), 0);
    semaphore_signal(s.go);
    EXPECT_EQ(thread_join(s.record), 0);
    EXPECT_NE(s.result.load(), 0);
    object_free(&s.record->head);
    object_free(&s.go->head);
}

// A record freed while its thread still runs leaves the thread running to
// its end (it is detached, not joined and not stopped).
struct Outliving {
    _semaphore* release = nullptr;
    _semaphore* finished = nullptr;
};

void* outlive(void* argument) {
    auto* o = static_cast<Outliving*>(argument);
    semaphore_wait(o->release);
    semaphore_signal(o->finished);
    return nullptr;
}

TEST(Thread, FreeingTheRecordLeavesTheThreadRunning) {
    Outliving o;
    o.release = semaphore_create(0, 1);
    o.finished = semaphore_create(0, 1);
    _thread* t = thread_create(nullptr, outlive, &o);
    ASSERT_EQ(thread_resume(t), 0);
    object_free(&t->head);
    semaphore_signal(o.release);
    semaphore_wait(o.finished);
    object_free(&o.release->head);
    object_free(&o.finished->head);
}

TEST(Thread, CurrentIdIsTheSystemHandleAtFullWidth) {
    static_assert(sizeof(ThreadId) == sizeof(void*), "thread ids are pointer-width");
    EXPECT_EQ(thread_id_of_current(), static_cast<ThreadId>(pthread_self()));
    EXPECT_EQ(CRuKThread::CurrentThreadId(), thread_id_of_current());
}

}  // namespace
