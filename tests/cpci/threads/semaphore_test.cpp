// test-labels: tsan
// test-links: cpci/threads
// Semaphores: the count starts at 0 whatever the arguments, posts wake a
// waiting thread, and null records are tolerated.
#include "cpci/threads/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Checks the counting semaphore through its record, reading the inner count directly where no
// thread is involved. Signals raise the count and waits lower it; the threaded test then uses two
// semaphores as a request and reply pair.
TEST(Semaphore, CountStartsAtZeroWhateverTheArguments) {
    const int arguments[][2] = {{0, 0}, {1, 1}, {5, 10}, {-3, 2}};
    for (const auto& a : arguments) {
        _semaphore* s = semaphore_create(a[0], a[1]);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->head.tag, TAG_SEMAPHORE);
        EXPECT_EQ(s->semaphore->Value(), 0) << a[0] << "," << a[1];
        object_free(&s->head);
    }
}

TEST(Semaphore, PostsAreCountedAndConsumed) {
    _semaphore* s = semaphore_create(0, 0);
    EXPECT_EQ(semaphore_signal(s), 0);
    EXPECT_EQ(semaphore_signal(s), 0);
    EXPECT_EQ(s->semaphore->Value(), 2);
    // Two stored posts let both waits return at once; with a lower count this single thread would
    // block forever.
    EXPECT_EQ(semaphore_wait(s), 0);
    EXPECT_EQ(semaphore_wait(s), 0);
    EXPECT_EQ(s->semaphore->Value(), 0);
    object_free(&s->head);
}

TEST(Semaphore, SignalWakesAWaitingThread) {
    _semaphore* request = semaphore_create(0, 0);
    _semaphore* reply = semaphore_create(0, 0);
    std::atomic<int> handled{0};
    std::thread peer([&] {
        // Must run as many rounds as the loop below, or one side waits forever and join never
        // returns.
        for (int i = 0; i < 100; ++i) {
            semaphore_wait(request);
            handled.fetch_add(1);
            semaphore_signal(reply);
        }
    });
    for (int i = 0; i < 100; ++i) {
        semaphore_signal(request);
        semaphore_wait(reply);
        // The peer adds before it signals the reply, so after round i = 0 the count is already 1.
        EXPECT_EQ(handled.load(), i + 1);
    }
    peer.join();
    object_free(&request->head);
    object_free(&reply->head);
}

TEST(Semaphore, NullRecordDoesNothing) {
    EXPECT_EQ(semaphore_signal(nullptr), 0);
    EXPECT_EQ(semaphore_wait(nullptr), 0);
    semaphore_free(nullptr);
}

}  // namespace
