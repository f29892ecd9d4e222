// test-labels: tsan
// test-links: cpci/threads
// The timer thread: its timing (first expiry 50 ms after a start, then the
// interval on absolute deadlines), a callback result of 0 ending it, and
// stop disarming at once while waiting for a callback in flight. The timing
// checks use wide bands: they catch a wrong schedule, not a slow machine.
#include "cpci/threads/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cpci/threads/semaphore.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Callbacks take no argument, so each test drives them through this state.
struct Probe {
    std::atomic<int> calls{0};
    std::atomic<int> endAt{0};  // the call that returns 0 (0: never)
    _semaphore* called = nullptr;
    _semaphore* release = nullptr;
    std::atomic<bool> finished{false};
    _timer* timer = nullptr;
    Clock::time_point stamps[256];
};
Probe* g_probe = nullptr;

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        probe.called = semaphore_create(0, 0);
        probe.release = semaphore_create(0, 0);
        g_probe = &probe;
    }
    void TearDown() override {
        object_free(reinterpret_cast<_object*>(probe.timer));
        g_probe = nullptr;
        object_free(&probe.called->head);
        object_free(&probe.release->head);
    }
    int waitCall() {
        semaphore_wait(probe.called);
        return probe.calls.load();
    }
    Probe probe;
};

uint8_t stamp_tick() {
    int n = g_probe->calls.load();
    if (n < 256)
        g_probe->stamps[n] = Clock::now();
    n = g_probe->calls.fetch_add(1) + 1;
    semaphore_signal(g_probe->called);
    return n == g_probe->endAt.load() ? 0 : 1;
}

TEST_F(TimerTest, StartSplitsTheIntervalAndAlwaysFirstExpiresAfter50ms) {
    struct Case {
        int ms;
        long seconds;
        long nanos;
    };
    const Case cases[] = {
        {1000, 1, 0}, {999, 0, 999000000}, {40, 0, 40000000}, {2500, 2, 500000000}, {1, 0, 1000000}, {0, 0, 0},
    };
    probe.timer = cpci_timer_create(40, stamp_tick);
    ASSERT_NE(probe.timer, nullptr);
    EXPECT_EQ(probe.timer->head.tag, TAG_TIMER);
    EXPECT_EQ(probe.timer->interval, 40);
    // Before any start the placeholder interval of 75 ms stands.
    EXPECT_EQ(probe.timer->timer->Interval().tv_sec, 0);
    EXPECT_EQ(probe.timer->timer->Interval().tv_nsec, 75000000);
    for (const Case& c : cases) {
        timer_set_interval(probe.timer, c.ms);
        EXPECT_EQ(timer_start(probe.timer), 0) << c.ms;
        timespec interval = probe.timer->timer->Interval();
        timespec first = probe.timer->timer->FirstExpiry();
        EXPECT_EQ(interval.tv_sec, c.seconds) << c.ms;
        EXPECT_EQ(interval.tv_nsec, c.nanos) << c.ms;
        EXPECT_EQ(first.tv_sec, 0) << c.ms;
        EXPECT_EQ(first.tv_nsec, 50000000) << c.ms;
        timer_stop(probe.timer);
    }
}

TEST_F(TimerTest, FirstExpiryAfter50msThenEveryInterval) {
    const int intervalMs = 10;
    const int ticks = 121;
    probe.endAt = ticks;
    probe.timer = cpci_timer_create(intervalMs, stamp_tick);
    Clock::time_point started = Clock::now();
    ASSERT_EQ(timer_start(probe.timer), 0);
    while (waitCall() < ticks) {
    }
    // The monotonic deadline is never early; a generous ceiling for a busy host.
    auto first = std::chrono::duration_cast<milliseconds>(probe.stamps[0] - started).count();
    EXPECT_GE(first, 50);
    EXPECT_LT(first, 50 + 250);
    // Absolute deadlines: the mean period is the interval, whatever the
    // jitter of single wake-ups (skipped deadlines only lengthen it).
    double span = std::chrono::duration<double, std::milli>(probe.stamps[ticks - 1] - probe.stamps[0]).count();
    double mean = span / (ticks - 1);
    EXPECT_GT(mean, intervalMs * 0.9);
    EXPECT_LT(mean, intervalMs * 1.6);
}

TEST_F(TimerTest, CallbackResultZeroEndsTheTimerForGood) {
    probe.endAt = 3;
    probe.timer = cpci_timer_create(5, stamp_tick);
    ASSERT_EQ(timer_start(probe.timer), 0);
    while (waitCall() < 3) {
    }
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(probe.calls.load(), 3);
    // A spent timer cannot be armed again (a logged failure, not an exit);
    // stopping it is harmless.
    EXPECT_EQ(timer_start(probe.timer), -1);
    timer_stop(probe.timer);
    std::this_thread::sleep_for(milliseconds(80));
    EXPECT_EQ(probe.calls.load(), 3);
}

uint8_t slow_tick() {
    g_probe->calls.fetch_add(1);
    semaphore_signal(g_probe->called);
    // Long enough that a stop which did not wait would return first.
    std::this_thread::sleep_for(milliseconds(100));
    g_probe->finished = true;
    return 1;
}

TEST_F(TimerTest, StopWaitsForTheCallbackInFlightAndRestartRearms) {
    probe.timer = cpci_timer_create(5, slow_tick);
    ASSERT_EQ(timer_start(probe.timer), 0);
    waitCall();
    timer_stop(probe.timer);
    EXPECT_TRUE(probe.finished.load());
    std::this_thread::sleep_for(milliseconds(80));
    EXPECT_EQ(probe.calls.load(), 1);

    probe.finished = false;
    Clock::time_point restarted = Clock::now();
    ASSERT_EQ(timer_start(probe.timer), 0);
    waitCall();
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(Clock::now() - restarted).count(), 50);
    timer_stop(probe.timer);
    EXPECT_TRUE(probe.finished.load());
}

uint8_t stop_self_tick() {
    g_probe->calls.fetch_add(1);
    timer_stop(g_probe->timer);
    semaphore_signal(g_probe->called);
    return 1;
}

TEST_F(TimerTest, StopFromTheCallbackDoesNotWaitForItself) {
    probe.timer = cpci_timer_create(5, stop_self_tick);
    ASSERT_EQ(timer_start(probe.timer), 0);
    waitCall();
    std::this_thread::sleep_for(milliseconds(80));
    EXPECT_EQ(probe.calls.load(), 1);
    ASSERT_EQ(timer_start(probe.timer), 0);
    EXPECT_EQ(waitCall(), 2);
}

uint8_t free_self_tick() {
    g_probe->calls.fetch_add(1);
    _timer* t = g_probe->timer;
    g_probe->timer = nullptr;
    object_free(&t->head);
    semaphore_signal(g_probe->called);
    return 1;
}

TEST_F(TimerTest, CallbackMayFreeItsOwnTimer) {
    probe.timer = cpci_timer_create(5, free_self_tick);
    ASSERT_EQ(timer_start(probe.timer), 0);
    waitCall();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(probe.calls.load(), 1);
}

TEST_F(TimerTest, IntervalZeroExpiresOnceAndMayStartAgain) {
    probe.timer = cpci_timer_create(0, stamp_tick);
    ASSERT_EQ(timer_start(probe.timer), 0);
    waitCall();
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(probe.calls.load(), 1);
    ASSERT_EQ(timer_start(probe.timer), 0);
    EXPECT_EQ(waitCall(), 2);
}

TEST_F(TimerTest, FreeingAnArmedTimerStopsItsThread) {
    probe.timer = cpci_timer_create(5, stamp_tick);
    ASSERT_EQ(timer_start(probe.timer), 0);
    waitCall();
    object_free(&probe.timer->head);
    probe.timer = nullptr;
    int after = probe.calls.load();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(probe.calls.load(), after);
}

TEST_F(TimerTest, NegativeIntervalIsRefusedAndNullRecordsTolerated) {
    probe.timer = cpci_timer_create(-1, stamp_tick);
    EXPECT_EQ(timer_start(probe.timer), -1);
    EXPECT_EQ(timer_start(nullptr), -1);
    timer_stop(nullptr);
    timer_set_interval(nullptr, 40);
    timer_pause();
    timer_resume();
    timer_free(nullptr);
    EXPECT_EQ(probe.calls.load(), 0);
}

}  // namespace
