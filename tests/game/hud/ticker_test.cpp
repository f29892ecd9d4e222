// The system-message ticker on the engine clock: a message scrolls until its
// end has left the screen, the next waits its turn, an eleventh replaces ten,
// speed 0 keeps the band, and nothing is drawn before the first message.
#include "game/hud/ticker.h"

#include <gtest/gtest.h>

#include <string>

#include "render/graphic/graphic.h"
#include "cpci/system/system.h"
#include "image/SystemUtils.h"
#include "kavro/world/worldservices.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"
#include "tests/support/canvas_fixture.h"

namespace {

// The lambda installed as frameCanvas captures nothing, so the canvas has to be reachable from
// here. Text is measured on the same canvas that the ticker draws on.
CGLGraphics* g_canvas = nullptr;
constexpr int kViewWidth = 960;

class TickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests step from this fixed time with engineclock_advance, which lets them check both
        // sides of an exact millisecond.
        engineclock_set(3000000);
        // The message manager is a global, so whatever an earlier test queued or laid out has to
        // go first.
        gamepanel_reset_system_msg();
        g_canvas = kavro_test::canvas_open(kViewWidth, 640);
        WORLD_SERVICES.frameCanvas = [] { return g_canvas; };
        WORLD_SERVICES.viewWidth = [] { return kViewWidth; };
    }
    void TearDown() override {
        gamepanel_reset_system_msg();
        kavro_test::canvas_close(g_canvas);
        worldservices_reset();
        engineclock_use_real();
    }
    // Queues a message; the test keeps no reference.
    _wstring* add(const std::string& text) {
        _wstring* s = string_create4(text.c_str());
        gamepanel_add_system_msg(s);
        // The queue's own reference keeps the message alive from here on. The returned pointer is
        // only good until that message is retired or replaced.
        object_free(&s->head);
        return s;
    }
    int width(_wstring* s) { return graphic_get_string_width(g_canvas->asGraphic(), s); }
    int width(const std::string& text) {
        _wstring* s = string_create4(text.c_str());
        const int w = width(s);
        object_free(&s->head);
        return w;
    }
    // A text of exactly that width on this canvas, built from wide letters
    // down to narrow ones.
    std::string textOfWidth(int target) {
        std::string text;
        for (char c : std::string("WMwmaeonrtil.")) {
            // Each letter repeats while the whole text still fits, so the result can end short of
            // the target if no narrow letter fills the gap. The caller therefore asserts the width
            // it got.
            while (width(text + c) <= target)
                text += c;
        }
        return text;
    }
    // One frame: whether anything was drawn.
    bool drawn() {
        // Without this, vertices of an earlier frame would count as drawn now.
        g_canvas->clear();
        // Drawing also retires a finished message, so a test calls this before it looks in the
        // queue for the effect of passing time.
        gamepanel_draw_system_msg();
        return g_canvas->getVertexCount() > 0;
    }
    _wstring* shown() {
        const int n = vector_size(asystem_msg_manager.queue);
        // The message on the screen is the last element: after adding "message 0" to "message 9",
        // "message 0" is found here. The pointer is borrowed, so callers don't free it.
        return n ? reinterpret_cast<_wstring*>(vector_get_noref(asystem_msg_manager.queue, n - 1)) : nullptr;
    }
    // The first millisecond after the start at which the message is retired:
    // its end has moved past the left edge, offset - width >= view width.
    static int64_t retireAt(int textWidth, int speed) {
        // Division rounded up: 1000 pixels at speed 7 give 1000000 / 7 = 142857 with a remainder,
        // so 142858 ms. The speed must not be 0. The product is 64-bit because very long texts
        // could overflow an int.
        return (int64_t{kViewWidth} + textWidth) * 1000 / speed + ((int64_t{kViewWidth} + textWidth) * 1000 % speed != 0);
    }
};

TEST_F(TickerTest, NothingIsDrawnBeforeTheFirstMessage) {
    gamepanel_set_system_msg_layout(1, 50, 100, 2);
    EXPECT_FALSE(drawn());
    EXPECT_EQ(asystem_msg_manager.queue, nullptr);
    EXPECT_EQ(asystem_msg_manager.setting0, 1);
    EXPECT_EQ(asystem_msg_manager.y, 50);
    EXPECT_EQ(asystem_msg_manager.speed, 100);
    EXPECT_EQ(asystem_msg_manager.setting3, 2);
    // A null message must not create the queue either.
    gamepanel_add_system_msg(nullptr);
    EXPECT_EQ(asystem_msg_manager.queue, nullptr);
}

TEST_F(TickerTest, AMessageScrollsUntilItsEndHasLeftTheScreen) {
    // A text 200 pixels wide at speed 100 in a 960-pixel view scrolls for
    // 11,599 ms and goes at 11,600.
    gamepanel_set_system_msg_layout(0, 10, 100, 0);
    _wstring* m = add(textOfWidth(200));
    // The literal 11600 below is (960 + 200) * 1000 / 100, so it holds for this width alone.
    ASSERT_EQ(width(m), 200);
    const int64_t end = 11600;
    engineclock_advance(end - 1);
    EXPECT_TRUE(drawn()) << "still on the screen at " << end - 1 << " ms";
    engineclock_advance(1);
    EXPECT_FALSE(drawn()) << "retired at " << end << " ms, with nothing drawn";
    EXPECT_EQ(asystem_msg_manager.queue, nullptr) << "the last message takes the queue with it";
    EXPECT_FALSE(drawn());
}

TEST_F(TickerTest, TheRetireRuleHoldsForOtherSpeedsAndWidths) {
    struct {
        const char* text;
        // Speed 1000 moves one pixel per millisecond; 7 and 333 do not divide 1000, so the
        // rounding up in retireAt is exercised too.
        int speed;
    } cases[] = {{"a", 1000}, {"a", 7}, {"sixteen letters!", 333}, {"two words", 960}};
    for (auto c : cases) {
        // The clock is not set back between cases, because each end time counts from the add.
        gamepanel_reset_system_msg();
        gamepanel_set_system_msg_layout(0, 0, c.speed, 0);
        _wstring* m = add(c.text);
        const int64_t end = retireAt(width(m), c.speed);
        engineclock_advance(end - 1);
        EXPECT_TRUE(drawn()) << c.text << " at speed " << c.speed;
        engineclock_advance(1);
        EXPECT_FALSE(drawn()) << c.text << " at speed " << c.speed;
        EXPECT_EQ(asystem_msg_manager.queue, nullptr);
    }
}

TEST_F(TickerTest, ALaterMessageWaitsAndThenStartsAtTheRightEdge) {
    gamepanel_set_system_msg_layout(0, 0, 100, 0);
    _wstring* first = add("first");
    const int32_t started = asystem_msg_manager.startTime;
    engineclock_advance(5000);
    _wstring* second = add("second");
    EXPECT_EQ(asystem_msg_manager.startTime, started) << "the shown message keeps scrolling";
    EXPECT_EQ(shown(), first);
    const int64_t end = retireAt(width(first), 100);
    // 5000 ms have already passed since the first message started, so only the rest is added.
    engineclock_advance(end - 5000);
    // The frame that retires a message draws nothing; its successor appears in the next frame.
    EXPECT_FALSE(drawn()) << "the first goes";
    EXPECT_EQ(shown(), second);
    EXPECT_EQ(asystem_msg_manager.startTime, started + end) << "and the second starts now";
    EXPECT_TRUE(drawn());
}

TEST_F(TickerTest, TheEleventhMessageReplacesTheTenWaiting) {
    gamepanel_set_system_msg_layout(0, 0, 100, 0);
    for (int i = 0; i < kSystemMsgQueueMax; ++i)
        add("message " + std::to_string(i));
    EXPECT_EQ(vector_size(asystem_msg_manager.queue), 10);
    EXPECT_EQ(string_equals_with_char(shown(), "message 0"), 1) << "oldest first";
    // Moves the clock off the start time of the ten, so that a start time left unchanged would be
    // noticed below.
    engineclock_advance(3000);
    _wstring* last = add("the eleventh");
    EXPECT_EQ(vector_size(asystem_msg_manager.queue), 1);
    EXPECT_EQ(shown(), last);
    EXPECT_EQ(asystem_msg_manager.startTime, SystemUtils::getTimeStamp()) << "it starts scrolling at once";
}

TEST_F(TickerTest, AtSpeed0TheBandStaysAndTheTextWaitsAtTheEdge) {
    gamepanel_set_system_msg_layout(0, 30, 0, 0);
    add("stuck");
    for (int i = 0; i < 3; ++i) {
        // With speed 0 the offset stays 0 and can never reach view width plus text width, however
        // long the wait.
        engineclock_advance(1000000);
        EXPECT_TRUE(drawn());
    }
    EXPECT_NE(asystem_msg_manager.queue, nullptr);
}

TEST_F(TickerTest, AVeryLongMessageScrollsAndGoesLikeAnyOther) {
    // This is 1000 pixels per millisecond, so even 50,000 letters pass in a short time.
    gamepanel_set_system_msg_layout(0, 0, 1000000, 0);
    _wstring* m = add(std::string(50000, 'w'));
    EXPECT_EQ(m->length, 50000);
    const int64_t end = retireAt(width(m), 1000000);
    EXPECT_TRUE(drawn());
    engineclock_advance(end);
    EXPECT_FALSE(drawn());
    EXPECT_EQ(asystem_msg_manager.queue, nullptr);
}

}  // namespace
