// test-labels: tsan valgrind
// The window: host key and touch code mapping, direct delivery to the
// callbacks, and the input queue that carries host-thread input to the loop
// in order, bounded, releasing what it holds.
#include "cpci/window/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cpci/threads/monitor.h"
#include "framework/global.h"

namespace {

// One callback call flattened to a kind and three numbers, so calls of different callbacks compare
// in one ordered list. What a, b and c mean depends on the kind, and numbers a callback does not
// have are 0.
struct Delivered {
    std::string kind;
    int a, b, c;
    bool operator==(const Delivered& o) const { return kind == o.kind && a == o.a && b == o.b && c == o.c; }
};
// Has no lock of its own: in the threaded test only the loop thread appends, and the test reads it
// after joining that thread.
std::vector<Delivered> g_delivered;

void on_key(int key, unsigned char state) { g_delivered.push_back({"key", key, state, 0}); }
void on_touch(int x, int y, unsigned char type) { g_delivered.push_back({"touch", x, y, type}); }
// Keeps the length of xs and the first element of ys, with -1 for a null array. A non-null ys
// needs at least one element.
void on_multi(_intarr* xs, _intarr* ys, _intarr* ids, int action) {
    g_delivered.push_back({"multi", xs ? xs->length : -1, ys ? ys->data[0] : -1, action});
    (void)ids;
}
void on_size(int16_t w, int16_t h) { g_delivered.push_back({"size", w, h, 0}); }

// The queue is guarded by the process object's monitor.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GLOBAL, nullptr);
        // Counted before the monitor and the window are made, so the comparison in TearDown covers
        // both.
        blocks = Memory_Stats().liveBlocks;
        GLOBAL = &process;
        process.monitor = synchronized_create();
        window = window_create(720, 480);
        ASSERT_NE(window, nullptr);
        window->key = on_key;
        window->touch = on_touch;
        window->multiTouch = on_multi;
        window->sizeChanged = on_size;
        g_delivered.clear();
    }
    void TearDown() override {
        // The window goes while the monitor and GLOBAL still stand, and the blocks are counted
        // last, once both are released.
        object_free(&window->head);
        synchronized_free(process.monitor);
        process.monitor = nullptr;
        GLOBAL = nullptr;
        EXPECT_EQ(Memory_Stats().liveBlocks, blocks) << "runtime blocks leaked";
    }
    CGlobal process;
    _window* window = nullptr;
    int64_t blocks = 0;
};

TEST(WindowMapping, HostKeys) {
    struct Case {
        int host, game;
    };
    // Codes 7, 12 and 16 each gain 4, and 19 to 23 become 0 to 4. The neighbours 6, 17 and 24 must
    // give -1, which pins the ends of those ranges.
    const Case cases[] = {
        {4, 24}, {19, 0}, {20, 1}, {21, 2}, {22, 3}, {23, 4}, {7, 11}, {12, 16}, {16, 20},
        {17, -1}, {6, -1}, {3, -1}, {0, -1}, {-1, -1}, {24, -1}, {66, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRuKWindow::MapToGameKey(c.host), c.game) << c.host;
}

TEST(WindowMapping, HostTouchActions) {
    const int expected[] = {6, 7, 8, -1, -1, -1};
    for (int action = 0; action < 6; ++action)
        EXPECT_EQ(CRuKWindow::MapToGameTouch(action), expected[action]) << action;
    EXPECT_EQ(CRuKWindow::MapToGameTouch(-1), -1);
    // The unmapped result -1 becomes 255 as an unsigned char, a touch type the queue test below
    // also posts.
    EXPECT_EQ(static_cast<unsigned char>(CRuKWindow::MapToGameTouch(3)), 255);
}

TEST_F(WindowTest, CreationKeepsTheSizeInSixteenBits) {
    // 70000 does not fit in sixteen bits: 70000 - 65536 = 4464.
    _window* w = window_create(70000, 480);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->width, 4464);
    EXPECT_EQ(w->height, 480);
    EXPECT_EQ(w->key, nullptr);
    EXPECT_EQ(w->touch, nullptr);
    EXPECT_EQ(window_get_dc(w), 0);
    window_flush(w);
    window_handle_touch_event(w, 1, 2, 6);  // no callbacks: nothing
    window_handle_size_changed(nullptr, 1, 2);
    object_free(&w->head);
}

TEST_F(WindowTest, DirectDeliveryNarrowsTheSize) {
    window_handle_size_changed(window, 70000, 480);
    // The code arrives as 4, not as the 24 that MapToGameKey gives for it: delivery does not map.
    window_handle_key_event(window, 4, 2);
    window_handle_touch_event(window, 3, 5, 7);
    EXPECT_EQ(g_delivered, (std::vector<Delivered>{{"size", 4464, 480, 0}, {"key", 4, 2, 0}, {"touch", 3, 5, 7}}));
}

TEST_F(WindowTest, QueuedInputArrivesInOrderOnDelivery) {
    window_post_touch_event(window, 1, 2, 6);
    window_post_key_event(window, -1, 2);
    _intarr* xs = intarr_create(2);
    _intarr* ys = intarr_create(2);
    _intarr* ids = intarr_create(2);
    // A marker that on_multi reads back, showing that the posted array itself arrives.
    ys->data[0] = 77;
    window_post_multi_touch_event(window, xs, ys, ids, 8);
    // The test gives up its references while the event is pending, so delivery relies on those the
    // queue took.
    object_free(&xs->head);
    object_free(&ys->head);
    object_free(&ids->head);
    window_post_touch_event(window, 9, 9, 255);
    EXPECT_TRUE(g_delivered.empty());
    EXPECT_EQ(window_deliver_input(window), 4);
    EXPECT_EQ(g_delivered, (std::vector<Delivered>{
                               {"touch", 1, 2, 6}, {"key", -1, 2, 0}, {"multi", 2, 77, 8}, {"touch", 9, 9, 255}}));
    EXPECT_EQ(window_deliver_input(window), 0);
}

TEST_F(WindowTest, AFullQueueDropsNewEventsAndRecovers) {
    // x carries the posting index, so the last event kept shows which end of the overflow was
    // dropped.
    for (int i = 0; i < kWindowInputCapacity + 10; ++i)
        window_post_touch_event(window, i, 0, 8);
    _intarr* xs = intarr_create(1);
    window_post_multi_touch_event(window, xs, xs, xs, 8);  // dropped: its references go back
    EXPECT_EQ(xs->head.count, 1);
    object_free(&xs->head);
    EXPECT_EQ(window_deliver_input(window), kWindowInputCapacity);
    EXPECT_EQ(g_delivered.back().a, kWindowInputCapacity - 1) << "the oldest events are kept";
    window_post_touch_event(window, 5, 5, 6);
    EXPECT_EQ(window_deliver_input(window), 1);
}

TEST_F(WindowTest, PendingInputIsReleasedWithTheWindow) {
    _intarr* xs = intarr_create(3);
    window_post_multi_touch_event(window, xs, xs, xs, 6);
    // One reference from creation and one for each of the three parameters, though all name the
    // same array.
    EXPECT_EQ(xs->head.count, 4);
    object_free(&xs->head);
    // TearDown frees the window with the event still queued.
}

TEST_F(WindowTest, HostThreadsPostWhileTheLoopDelivers) {
    constexpr int kPerThread = 2000;
    std::atomic<bool> done{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 3; ++t) {
        hosts.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // x names the posting thread and y its sequence number, which the order check at
                // the end relies on.
                window_post_touch_event(window, t, i, 8);
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });
    }
    std::thread loop([&] {
        // Yield between passes: under memcheck's one-thread-at-a-time
        // scheduler a bare spin would starve the posting threads.
        while (!done.load()) {
            window_deliver_input(window);
            std::this_thread::yield();
        }
        // Takes what was posted after the last pass in the loop; done is set only after the hosts
        // are joined, so nothing can follow.
        window_deliver_input(window);
    });
    for (auto& h : hosts)
        h.join();
    done = true;
    loop.join();
    // Per host thread, events arrive in the order they were posted (events
    // beyond a full queue may be dropped, never reordered).
    int last[3] = {-1, -1, -1};
    for (const Delivered& d : g_delivered) {
        // Strictly greater allows gaps from dropped events but fails on a repeat or a step back;
        // starting from -1 lets sequence number 0 pass.
        ASSERT_GT(d.b, last[d.a]);
        last[d.a] = d.b;
    }
}

}  // namespace
