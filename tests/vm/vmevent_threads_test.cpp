// test-labels: tsan
// Three producer threads post VM events while the loop thread runs event
// cycles: every event that arrives is delivered once, on the loop thread,
// in each producer's order; the inbox never holds more than its cap (so
// some are dropped when the loop falls behind).
#include <atomic>
#include <thread>

#include "tests/kavro/programs/program_fixture.h"

namespace {

class EventThreads : public ProgramTest {};

TEST_F(EventThreads, ThreeProducersPostWhileTheLoopDelivers) {
    constexpr int kThreads = 3, kEach = 100000;
    store("sink", program_text("sink", {{6, "SYSCALL 0x0707 0 1\nSYSCALL 0x0708 0 1\nADD\nSYSCALL 0x0700 1 0\nRETURN"}}));
    ASSERT_GT(load("sink", kGtlGameLogic), 0);
    _GTL* sink = program("sink");
    for (int t = 0; t < kThreads; ++t)
        regEvent(t, sink);
    trace_.clear();
    std::atomic<int> running{kThreads};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([t, &running] {
            // The parameter carries the sequence number; type + parameter
            // encodes both in the trace (sequence * 4 + type).
            for (int i = 0; i < kEach; ++i)
                vmevent_post(t, i * 4);
            --running;
        });
    int maxInbox = 0;
    while (running > 0) {
        maxInbox = std::max(maxInbox, vmevent_inbox_size());
        vmeventcycle();
    }
    for (auto& p : producers)
        p.join();
    vmeventcycle();
    EXPECT_EQ(vmevent_inbox_size(), 0);
    EXPECT_LE(maxInbox, kVmEventInboxCap);
    ASSERT_FALSE(trace_.empty());
    int last[kThreads] = {-1, -1, -1};
    for (const Traced& e : trace_) {
        int type = e.value & 3, sequence = e.value >> 2;
        ASSERT_LT(type, kThreads);
        EXPECT_GT(sequence, last[type]) << "each producer's events arrive in order, once";
        last[type] = sequence;
    }
    object_free(&sink->head);
}

}  // namespace
