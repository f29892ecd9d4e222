// test-labels: tsan
// test-links: lib cpci/threads
// Locks: the record's fields, the thread records (no duplicates, full-width
// ids) and mutual exclusion between threads.
#include "cpci/threads/lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Checks the lock record from creation to release, first on one thread and then under contention.
// The early tests look at the record's fields and its list of thread ids, which grows and shrinks
// through the update and remove calls and is counted by lock_thread_num. The last test uses the
// lock for its real purpose, pairing lock_wait with lock_signal around a shared counter.
TEST(Lock, NewRecordHoldsItsNameAndNoThreads) {
    _wstring* name = string_create4("synchronized");
    _lock* l = lock_create(&name->head);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->head.tag, TAG_LOCK);
    EXPECT_EQ(l->name, &name->head);
    EXPECT_EQ(name->head.count, 2);
    EXPECT_EQ(l->reserved, 0);
    EXPECT_EQ(l->depth, 0);
    EXPECT_EQ(l->owner, 0);
    EXPECT_EQ(l->inUse, 0);
    EXPECT_EQ(lock_thread_num(l), 0);
    EXPECT_EQ(object_free(&l->head), 0);
    EXPECT_EQ(name->head.count, 1);
    object_free(&name->head);
}

TEST(Lock, ThreadRecordsHoldEachIdOnce) {
    _lock* l = lock_create(nullptr);
    // Ids that agree in their low 32 bits are still different threads.
    const ThreadId a = static_cast<ThreadId>(0x7f0000001000LL);
    const ThreadId b = static_cast<ThreadId>(0x7f0100001000LL);
    struct Step {
        enum { Add, Remove } op;
        ThreadId id;
        // Expected number of records after the step, so repeating an add or a remove must leave it
        // as it was.
        int records;
    };
    const Step steps[] = {
        {Step::Add, a, 1},    {Step::Add, a, 1},    {Step::Add, b, 2},  {Step::Add, b, 2},
        {Step::Remove, a, 1}, {Step::Remove, a, 1}, {Step::Add, a, 2},  {Step::Remove, b, 1},
        {Step::Remove, a, 0}, {Step::Remove, a, 0},
    };
    int i = 0;
    for (const Step& s : steps) {
        if (s.op == Step::Add)
            EXPECT_EQ(lock_update_thread_record(l, s.id), s.records) << "step " << i;
        else
            lock_remove_thread_record(l, s.id);
        EXPECT_EQ(lock_thread_num(l), s.records) << "step " << i;
        ++i;
    }
    object_free(&l->head);
}

TEST(Lock, WithoutRecordVectorNothingIsRecorded) {
    _lock* l = lock_create(nullptr);
    object_free(reinterpret_cast<_object*>(l->threadRecords));
    // Cleared so that releasing the lock below does not free the vector a second time.
    l->threadRecords = nullptr;
    EXPECT_EQ(lock_update_thread_record(l, 42), 0);
    lock_remove_thread_record(l, 42);
    EXPECT_EQ(lock_thread_num(l), 0);
    object_free(&l->head);
}

TEST(Lock, WaitAndSignalExcludeOtherThreads) {
    _lock* l = lock_create(nullptr);
    long counter = 0;  // plain: only the lock orders the increments
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                EXPECT_EQ(lock_wait(l), 0);
                ++counter;
                EXPECT_EQ(lock_signal(l), 0);
            }
        });
    for (auto& t : threads)
        t.join();
    // Two threads reading the same old value would lose an increment and leave the total below
    // 20000. The joins come first, so no thread still uses the counter or the lock when it is
    // released.
    EXPECT_EQ(counter, 4 * 5000);
    object_free(&l->head);
}

}  // namespace
