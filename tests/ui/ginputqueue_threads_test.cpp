// test-labels: tsan
// Inputs queued from a host thread while the tick offers and empties the
// queue: the queue's lock keeps the two apart, nothing is lost beyond the
// cap, and nothing is shared unguarded.
#include "tests/ui/ui_fixture.h"

#include <atomic>
#include <thread>

namespace {

TEST_F(UiTest, InputsQueuedFromAnotherThreadWhileTheTickRuns) {
    _GTL* p = loadUi("");
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    (void)u;
    UI::GInputManager* queue = UI::GGui::instance->inputManagerNR();
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < 2000; ++i) {
            queue->gatherInput(UI::kInputTouchPress, i % 100, 5);
            queue->gatherInput(UI::kInputTouchRelease, i % 100, 5);
            if (i % 100 == 0)
                queue->clearInputQueue();
        }
        done = true;
    });
    int cycles = 0;
    while (!done || cycles < 10) {
        GTLM_cycle(manager_);
        ++cycles;
    }
    host.join();
    GTLM_cycle(manager_);
    EXPECT_TRUE(queue->isInputQueueEmpty());
}

TEST_F(UiTest, TheQueueKeepsTheNewestUpToItsCap) {
    UI::GInputManager* queue = UI::GGui::instance->inputManagerNR();
    for (int i = 0; i < UI::GInputManager::kQueueCap + 10; ++i)
        queue->gatherInput(UI::kInputTouchDrag, i, 0);
    // Types outside the list are ignored.
    queue->gatherInput(0xC0, 1, 1);
    queue->gatherInput(11, 1, 1);
    EXPECT_EQ(queue->getInputSize(), UI::GInputManager::kQueueCap);
    UI::GInput* oldest = queue->dequeueInput();
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(static_cast<UI::GTouchInput*>(oldest)->getTouchInputPosition().x, 10);
    UI::GObject::free(oldest);
    UI::GInput* copy = queue->getInputByIndex(0);
    EXPECT_EQ(copy->getInputType(), UI::kInputTouchDrag);
    UI::GObject::free(copy);
    EXPECT_EQ(queue->getInputByIndex(UI::GInputManager::kQueueCap), nullptr);
    queue->clearInputQueue();
    EXPECT_EQ(queue->dequeueInput(), nullptr);
    EXPECT_TRUE(queue->isInputQueueEmpty());
}

}  // namespace
