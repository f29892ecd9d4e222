// test-labels: tsan
// The host notification queue without a Java VM: notifications posted from
// many threads while the loop thread dispatches all arrive once, in each
// thread's order; nothing is queued without a running engine.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cpci/services/services.h"
#include "tests/support/services_env.h"
#include "cpci/host/hostdialog.h"
#include "cpci/host/hostform.h"
#include "cpci/host/hostnotify.h"
#include "cpci/threads/monitor.h"
#include "config/gameconfig.h"
#include "framework/global.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/tags.h"
#include "lib/vector.h"

namespace {

// Sets up just the globals these tests touch: GLOBAL with its monitor, and GAME_CONFIG, whose
// vmEventQueue receives the dispatched payment events.
class HostNotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        GLOBAL = new CGlobal();
        GLOBAL->monitor = synchronized_create();
        GAME_CONFIG = new GameConfig();
    }
    void TearDown() override {
        // The queue is not a member of the fixture, so entries left here would reach the next
        // test; they are dropped while the globals still exist.
        host_notify_clear();
        delete GAME_CONFIG;
        GAME_CONFIG = nullptr;
        delete GLOBAL;
        GLOBAL = nullptr;
    }
};

TEST_F(HostNotifyTest, PostsFromManyThreadsAllArriveOnTheDispatchingThread) {
    constexpr int kThreads = 4, kEach = 200;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                HostNotification n;
                n.kind = kHostPaymentCancelled;
                EXPECT_TRUE(host_notify_post(n));
            }
            --running;
        });
    // Dispatching while the threads still post is the point of the test, as it makes both sides
    // use the queue at once.
    while (running > 0)
        host_notify_dispatch();
    for (auto& t : threads)
        t.join();
    // A thread can post its last entry and count itself out after the loop's final dispatch has
    // returned, so one more pass is needed after the joins. Then all 4 * 200 = 800 events must be
    // there.
    host_notify_dispatch();
    EXPECT_EQ(host_notify_pending(), 0);
    ASSERT_EQ(vector_size(GAME_CONFIG->vmEventQueue), kThreads * kEach);
    for (int i = 0; i < kThreads * kEach; ++i) {
        auto* ev = reinterpret_cast<_intarr*>(vector_get_noref(GAME_CONFIG->vmEventQueue, i));
        ASSERT_EQ(ev->data[0], 20128);
        ASSERT_EQ(ev->data[1], 0);
    }
}

TEST_F(HostNotifyTest, AConfirmAnswerWaitsForTheNextDispatch) {
    auto* vm = reinterpret_cast<_uivm*>(object_create(TAG_UIVM, sizeof(_uivm)));
    // Index 5 is read below, so the saved stack needs at least six slots.
    vm->savedStack = intarr_create(6);
    showSystemConfirm(nullptr, nullptr, nullptr, vm);
    std::thread host([] {
        HostNotification n;
        n.kind = kHostConfirmAnswered;
        n.number = 1;
        host_notify_post(n);
    });
    host.join();
    // The poster has been joined, so the answer is already queued; the script still must not
    // resume on the posting thread.
    EXPECT_EQ(vm->continued, 0);
    host_notify_dispatch();
    EXPECT_EQ(vm->continued, 1);
    EXPECT_EQ(vm->savedStack->data[5], 0);
    // The reference held for the open confirm is gone after the answer, leaving the test's own.
    EXPECT_EQ(vm->head.count, 1);
    object_free(reinterpret_cast<_object*>(vm));
}

TEST_F(HostNotifyTest, ShutdownLetsGoOfWaitingScriptsAndQueuedAnswers) {
    auto* vm = reinterpret_cast<_uivm*>(object_create(TAG_UIVM, sizeof(_uivm)));
    vm->savedStack = intarr_create(6);
    showSystemConfirm(nullptr, nullptr, nullptr, vm);
    Form::setWaitingVM(vm);
    // One reference is the test's, one belongs to the confirm and one to the waiting form.
    EXPECT_EQ(vm->head.count, 3);
    HostNotification n;
    n.kind = kHostConfirmAnswered;
    // Posted before the shutdown, so that the shutdown finds an answer to drop.
    host_notify_post(n);
    host_services_shutdown();
    EXPECT_EQ(vm->head.count, 1);
    EXPECT_EQ(host_notify_pending(), 0);
    host_notify_dispatch();
    EXPECT_EQ(vm->continued, 0) << "the dropped answer resumes nothing";
    object_free(reinterpret_cast<_object*>(vm));
}

// This is a plain TEST without the fixture, so the globals are not created; the post reports false
// and leaves the queue empty.
TEST(HostNotifyWithoutEngine, IsDropped) {
    SERVICES_ENV_LEAVE_OUT(cpci);
    HostNotification n;
    n.kind = kHostFormClosed;
    EXPECT_FALSE(host_notify_post(n));
    EXPECT_EQ(host_notify_pending(), 0);
    host_notify_dispatch();
}

}  // namespace
