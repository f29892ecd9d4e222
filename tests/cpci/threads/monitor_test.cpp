// test-labels: tsan
// The engine-wide monitor: re-entry, leaves by threads that do not own the
// key, independent keys (at full address width), the purge of idle entries,
// and exclusion under several threads. Entry state is read under the key's
// shard guard, as the monitor itself reads it.
#include "tests/support/services_env.h"
#include "cpci/threads/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "cpci/services/services.h"
#include "cpci/threads/lock.h"
#include "cpci/threads/semaphore.h"
#include "framework/global.h"
#include "lib/hashtable.h"
#include "lib/memory.h"
#include "lib/string.h"

namespace {

// What the registry holds for one key, read under its shard's guard.
SynchronizedEntryState view(_synchronized* registry, const void* key) {
    return synchronized_entry_state(registry, key);
}

void wait_for_records(_synchronized* registry, const void* key, int records) {
    while (view(registry, key).users != records)
        std::this_thread::yield();
}

// Runs f on another thread and reports whether it finished: a monitor that
// wrongly serialised two keys would hang here, which this turns into a failure.
template <typename F>
bool finishes(F f) {
    auto done = std::async(std::launch::async, f);
    return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override { registry = synchronized_create(); }
    void TearDown() override { synchronized_free(registry); }
    void lock(const void* key) { synchronized_lock(registry, key, __FILE__, __LINE__); }
    void unlock(const void* key) { synchronized_unlock(registry, key, __FILE__, __LINE__); }
    // A distinct key address that no test object occupies.
    static const void* key(uintptr_t n) { return reinterpret_cast<const void*>(0x10000 + 16 * n); }
    // Enters and leaves n fresh keys, the first one numbered from.
    void cycleIdle(int from, int n) {
        for (int i = 0; i < n; ++i) {
            lock(key(from + i));
            unlock(key(from + i));
        }
    }
    _synchronized* registry = nullptr;
};

TEST_F(MonitorTest, CreatedRegistryIsEmpty) {
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(view(registry, key(1)).tableSize, 0);
    EXPECT_FALSE(view(registry, key(1)).exists);
    EXPECT_EQ(synchronized_lock_count(registry), 0);
}

TEST_F(MonitorTest, EntryIsNamedByTheFullAddressAndFreeAfterTheLastLeave) {
    const void* k = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x7f12345678f0ULL));
    lock(k);
    SynchronizedEntryState held = view(registry, k);
    EXPECT_TRUE(held.exists);
    EXPECT_EQ(held.key, static_cast<uintptr_t>(0x7f12345678f0ULL));
    EXPECT_EQ(held.depth, 1);
    EXPECT_EQ(held.owner, thread_id_of_current());
    EXPECT_EQ(held.inUse, 1);
    EXPECT_EQ(held.users, 1);
    EXPECT_EQ(synchronized_lock_count(registry), 1);

    unlock(k);
    SynchronizedEntryState freed = view(registry, k);
    EXPECT_TRUE(freed.exists);  // idle entries stay until the registry grows past ten
    EXPECT_EQ(freed.depth, 0);
    EXPECT_EQ(freed.owner, -1);
    EXPECT_EQ(freed.inUse, 0);
    EXPECT_EQ(freed.users, 0);
}

TEST_F(MonitorTest, ReentryHoldsTheKeyUntilTheLastLeave) {
    const void* k = key(1);
    lock(k);
    lock(k);  // returns at once
    EXPECT_EQ(view(registry, k).depth, 2);

    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock(k);
        entered = true;
        unlock(k);
    });
    wait_for_records(registry, k, 2);  // the other thread now waits for the key
    unlock(k);
    SynchronizedEntryState once = view(registry, k);
    EXPECT_EQ(once.depth, 1);
    EXPECT_EQ(once.owner, thread_id_of_current());
    EXPECT_FALSE(entered.load());  // still held: the other thread cannot be in
    unlock(k);
    other.join();
    EXPECT_TRUE(entered.load());
    SynchronizedEntryState after = view(registry, k);
    EXPECT_EQ(after.owner, -1);
    EXPECT_EQ(after.inUse, 0);
    EXPECT_EQ(after.users, 0);
}

TEST_F(MonitorTest, LeavesByOtherThreadsChangeNothing) {
    const void* k = key(1);
    lock(k);
    lock(k);
    std::thread stranger([&] {
        unlock(k);             // not the owner
        unlock(key(99));       // never entered by anyone
    });
    stranger.join();
    SynchronizedEntryState v = view(registry, k);
    EXPECT_EQ(v.depth, 2);
    EXPECT_EQ(v.owner, thread_id_of_current());
    EXPECT_EQ(v.inUse, 1);
    EXPECT_FALSE(view(registry, key(99)).exists);
    unlock(k);
    unlock(k);
    unlock(k);  // one leave too many: ignored
    EXPECT_EQ(view(registry, k).owner, -1);
}

TEST_F(MonitorTest, DifferentKeysNeverBlockEachOther) {
    // Two addresses equal in their low 32 bits are two keys.
    const void* low = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x100000040ULL));
    const void* high = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x200000040ULL));
    lock(low);
    EXPECT_TRUE(finishes([&] {
        lock(high);
        lock(key(7));
        unlock(key(7));
        unlock(high);
    }));
    EXPECT_EQ(view(registry, low).owner, thread_id_of_current());
    EXPECT_EQ(view(registry, high).owner, -1);
    EXPECT_EQ(view(registry, low).tableSize, 3);
    unlock(low);
}

TEST_F(MonitorTest, ABlockedThreadDoesNotStallOtherKeys) {
    const void* held = key(1);
    lock(held);
    std::thread waiter([&] {
        lock(held);
        unlock(held);
    });
    wait_for_records(registry, held, 2);
    EXPECT_TRUE(finishes([&] { cycleIdle(100, 3); }));
    unlock(held);
    waiter.join();
}

TEST_F(MonitorTest, EleventhIdleKeyPurgesEveryIdleEntry) {
    cycleIdle(1, 10);
    EXPECT_EQ(view(registry, key(1)).tableSize, 10);  // ten idle entries stay
    lock(key(11));
    EXPECT_EQ(view(registry, key(1)).tableSize, 11);
    unlock(key(11));
    EXPECT_EQ(view(registry, key(1)).tableSize, 0);
    EXPECT_EQ(synchronized_lock_count(registry), 0);
    // A purged key comes back on its next use and works as before.
    lock(key(3));
    lock(key(3));
    SynchronizedEntryState again = view(registry, key(3));
    EXPECT_TRUE(again.exists);
    EXPECT_EQ(again.depth, 2);
    EXPECT_EQ(again.owner, thread_id_of_current());
    unlock(key(3));
    unlock(key(3));
    EXPECT_EQ(view(registry, key(3)).owner, -1);
}

TEST_F(MonitorTest, HeldKeySurvivesThePurge) {
    const void* held = key(50);
    lock(held);
    cycleIdle(1, 10);
    SynchronizedEntryState v = view(registry, held);
    EXPECT_EQ(v.tableSize, 1);
    EXPECT_TRUE(v.exists);
    EXPECT_EQ(v.depth, 1);
    EXPECT_EQ(v.inUse, 1);
    unlock(held);
}

TEST_F(MonitorTest, QueuedWaiterKeepsTheEntryInUseUntilItLeaves) {
    const void* k = key(50);
    _semaphore* entered = semaphore_create(0, 0);
    _semaphore* release = semaphore_create(0, 0);
    std::atomic<ThreadId> waiterId{0};
    lock(k);
    std::thread waiter([&] {
        waiterId = thread_id_of_current();
        lock(k);
        semaphore_signal(entered);
        semaphore_wait(release);
        unlock(k);
        semaphore_signal(entered);
    });
    wait_for_records(registry, k, 2);
    cycleIdle(1, 10);  // purges while the key is held and waited for
    EXPECT_TRUE(view(registry, k).exists);

    unlock(k);  // final leave with a waiter queued: still in use
    semaphore_wait(entered);
    SynchronizedEntryState handed = view(registry, k);
    EXPECT_EQ(handed.inUse, 1);
    EXPECT_EQ(handed.owner, waiterId.load());
    EXPECT_EQ(handed.users, 1);
    cycleIdle(20, 10);
    EXPECT_TRUE(view(registry, k).exists);

    semaphore_signal(release);
    semaphore_wait(entered);
    EXPECT_EQ(view(registry, k).inUse, 0);
    cycleIdle(40, 10);  // now it is purgeable like any idle entry
    EXPECT_FALSE(view(registry, k).exists);
    waiter.join();
    object_free(&entered->head);
    object_free(&release->head);
}

TEST_F(MonitorTest, ThreadsCountingUnderSharedKeysLoseNothing) {
    // Sixteen keys, so the table keeps crossing the purge limit while
    // threads hold, wait for and re-enter keys.
    constexpr int kKeys = 16;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    long counters[kKeys] = {};  // plain: only the monitor orders them
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                int a = (i * 7 + t) % kKeys;
                int b = (i * 3 + t * 5 + 1) % kKeys;
                if (b == a)
                    b = (b + 1) % kKeys;
                // One global order between keys, as callers keep it.
                int first = a < b ? a : b;
                int second = a < b ? b : a;
                lock(&counters[first]);
                lock(&counters[second]);
                lock(&counters[first]);  // re-entry while holding another key
                ++counters[first];
                ++counters[second];
                unlock(&counters[first]);
                unlock(&counters[second]);
                unlock(&counters[first]);
            }
        });
    for (auto& t : threads)
        t.join();
    long total = 0;
    for (long c : counters)
        total += c;
    EXPECT_EQ(total, 2L * kThreads * kRounds);
    for (int k = 0; k < kKeys; ++k)
        EXPECT_EQ(view(registry, &counters[k]).inUse, 0) << k;
}

// A program that skipped the services install would run with no locking.
TEST(MonitorDeathTest, ALockOrLeaveWithNoRegistryStops) {
    int k = 0;
    EXPECT_DEATH(synchronized_lock(nullptr, &k, "here.cpp", 12), "monitor: lock of .* with no registry at here.cpp:12");
    EXPECT_DEATH(synchronized_unlock(nullptr, &k, "here.cpp", 13), "monitor: unlock of .* with no registry at here.cpp:13");
    SERVICES_ENV_LEAVE_OUT(cpci);
    EXPECT_EQ(synchronized_global(), nullptr);
    EXPECT_DEATH(KAVRO_LOCK(&k), "monitor: lock of .* with no registry");
    synchronized_free(nullptr);
}

TEST(Monitor, GlobalRegistryIsTheProcessObjects) {
    ASSERT_EQ(GLOBAL, nullptr);
    _synchronized* installs = synchronized_global();
    EXPECT_NE(installs, nullptr) << "no process object: the install's own registry";
    int k = 0;
    CGlobal global;
    global.monitor = synchronized_create();
    GLOBAL = &global;
    EXPECT_EQ(synchronized_global(), global.monitor);
    KAVRO_LOCK(&k);
    EXPECT_EQ(synchronized_lock_count(global.monitor), 1);
    KAVRO_UNLOCK(&k);
    GLOBAL = nullptr;
    EXPECT_EQ(synchronized_global(), installs);
    synchronized_free(global.monitor);
    global.monitor = nullptr;
}

TEST(Monitor, FreeReleasesEveryEntry) {
    MemoryStats before = Memory_Stats();
    _synchronized* registry = synchronized_create();
    int keys[8];
    for (int& k : keys) {
        synchronized_lock(registry, &k, __FILE__, __LINE__);
        synchronized_lock(registry, &k, __FILE__, __LINE__);
        synchronized_unlock(registry, &k, __FILE__, __LINE__);
        synchronized_unlock(registry, &k, __FILE__, __LINE__);
    }
    synchronized_free(registry);
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(Memory_Stats().liveBytes, before.liveBytes);
}

}  // namespace

namespace {

_synchronized* g_guardRegistry = nullptr;

// Enters key through a guard and leaves by the return that `early` picks.
int guarded(const void* key, bool early) {
    KAVRO_SYNCHRONIZED(key);
    if (early)
        return 1;
    return 2;
}

TEST_F(MonitorTest, GuardLeavesOnEveryExitAndSkipsWhatItCouldNotEnter) {
    g_guardRegistry = registry;
    SERVICES_ENV_CHANGE(cpci, [](CpciServices& s) { s.monitor = [] { return g_guardRegistry; }; });

    EXPECT_EQ(guarded(key(1), true), 1);
    EXPECT_EQ(guarded(key(1), false), 2);
    EXPECT_EQ(view(registry, key(1)).depth, 0) << "both returns left the key";
    {
        MonitorGuard outer(key(2));
        MonitorGuard inner(key(2));
        EXPECT_TRUE(outer.held() && inner.held());
        EXPECT_EQ(view(registry, key(2)).depth, 2);
    }
    EXPECT_EQ(view(registry, key(2)).depth, 0);

    // A guard given its own registry enters that one, not the process's.
    _synchronized* own = synchronized_create();
    {
        MonitorGuard g(own, key(3));
        EXPECT_TRUE(g.held());
        EXPECT_EQ(view(own, key(3)).depth, 1);
        EXPECT_EQ(view(registry, key(3)).depth, 0);
    }
    EXPECT_EQ(view(own, key(3)).depth, 0);
    synchronized_free(own);

    // New keys with the nth allocation failing: a guard either holds its key
    // or, when the entry could not be made, logs, holds nothing and leaves
    // nothing behind; the key works on the next try.
    int refused = 0;
    for (int n = 1; n <= 12; ++n) {
        const void* k = key(100 + n);
        bool held = false;
        int depthInside = -1;
        testing::internal::CaptureStderr();
        Memory_FailAfter(n);
        {
            MonitorGuard g(k);
            Memory_FailAfter(0);
            held = g.held();
            depthInside = view(registry, k).depth;
        }
        std::string log = testing::internal::GetCapturedStderr();
        if (held) {
            EXPECT_EQ(depthInside, 1) << "allocation " << n;
        } else {
            ++refused;
            EXPECT_NE(log.find("monitor: could not enter"), std::string::npos) << log;
            EXPECT_EQ(depthInside, 0) << "allocation " << n;
        }
        EXPECT_EQ(view(registry, k).depth, 0) << "allocation " << n;
        {
            MonitorGuard again(k);
            EXPECT_TRUE(again.held()) << "allocation " << n;
        }
    }
    EXPECT_GT(refused, 0) << "some allocation of a new entry must be able to fail";
}

}  // namespace
