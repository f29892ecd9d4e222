// Flying strings: the queue's spacing, duplicates, the flight of rising,
// three-phase and path records, and the passes that draw them.
#include "kavro/sprite/flyingstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/graphic/graphic.h"
#include "config/gameconfig.h"
#include "kavro/sprite/sprite.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/PendingDrawItem.h"
#include "kavro/world/worldservices.h"
#include "lib/vector.h"
#include "tests/image/animateset_fixture.h"
#include "tests/support/canvas_fixture.h"

namespace {

using animateset_test::Box;
using animateset_test::recorded_box;
using animateset_test::release;

// The world hook installed in SetUp is a captureless lambda, which can reach a global but not a
// fixture member, so the world lives here and is shared between tests.
_GameWorld g_world;

// Holds one sprite without body layers, a canvas that records what is drawn, and a view whose
// queues collect what is put off for later. Tests add records to the sprite, cycle it to fly them,
// then draw and measure.
class FlyingStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedWorld = WORLD_SERVICES;
        savedConfig = GAME_CONFIG;
        GAME_CONFIG = &config;
        config.flyingTextSetting = 1;
        // The previous test's view pointer is still in this global after that view was released,
        // so the whole struct is wiped before a new view goes in.
        std::memset(static_cast<void*>(&g_world), 0, sizeof g_world);
        view = GameView_create(nullptr);
        g_world.view = view;
        WORLD_SERVICES.world = [] { return &g_world; };
        canvas = kavro_test::canvas_open(256, 256);
        graphic_set_font_height(g(), 20);
        s = reinterpret_cast<_sprite*>(object_create(TAG_GAMENPC, sizeof(_sprite)));
        sprite_init(s);
        text = string_create4("hit");
    }
    void TearDown() override {
        release(text);
        // The sprite must be torn down before its count is read: a count above 1 would mean
        // something still refers to memory that Memory_Free is about to give back.
        sprite_destroy(s);
        EXPECT_EQ(s->head.count, 1);
        Memory_Free(s);
        release(view);
        kavro_test::canvas_close(canvas);
        // The global points at a member of this fixture, so it has to be put back before the
        // fixture object goes away.
        GAME_CONFIG = savedConfig;
        WORLD_SERVICES = savedWorld;
    }
    _graphic* g() { return canvas->asGraphic(); }
    // Borrowed: no reference is added, so the record may be gone once its flight ends. A test that
    // reads it later must add a reference of its own.
    _flyingstringinfo* active(int i) {
        return reinterpret_cast<_flyingstringinfo*>(vector_get_noref(s->flyingTexts, i));
    }
    // Cycles until the first record is active.
    void activate() {
        // One cycle may not be enough, because the spacing setting holds records back. The second
        // condition ends the loop when nothing is left to activate.
        while (vector_size(s->flyingTexts) == 0 && vector_size(s->queuedFlyingTexts) > 0)
            sprite_cycle_flying_strings(s);
    }
    // The box covers whatever the sprite draws in the front pass, so it describes a single record
    // only while one is active.
    Box drawn(_flyingstringinfo* r) {
        canvas->clear();
        sprite_draw_fly_string(s, g(), 100, 120, 0);
        EXPECT_GT(canvas->getVertexCount(), 0);
        (void)r;
        return recorded_box(canvas);
    }

    GameConfig config;
    GameConfig* savedConfig = nullptr;
    WorldServices savedWorld{};
    _GameView* view = nullptr;
    CGLGraphics* canvas = nullptr;
    _sprite* s = nullptr;
    _wstring* text = nullptr;
};

TEST_F(FlyingStringTest, QueuedRecordsBecomeActiveOneSpacingApart) {
    // With a spacing of 3 the three records start at ticks 3, 6 and 9. SetUp's value of 1 lets the
    // other tests get their first record without a long wait.
    config.flyingTextSetting = 3;
    const char* texts[] = {"a", "b", "c"};
    for (const char* t : texts) {
        _wstring* w = string_create4(t);
        // The texts differ, so none is dropped as a duplicate, and a flight of 100 ticks outlasts
        // the loop, so the active list can only grow while it is being watched.
        sprite_add_flying_string1(s, 1, w, 0, -1, 10, 100, 1, 0);
        release(w);
    }
    std::vector<int> becameActive;
    for (int tick = 1; tick <= 12; ++tick) {
        const int before = vector_size(s->flyingTexts);
        sprite_cycle_flying_strings(s);
        if (vector_size(s->flyingTexts) > before)
            becameActive.push_back(tick);
    }
    EXPECT_EQ(becameActive, (std::vector<int>{3, 6, 9}));
}

TEST_F(FlyingStringTest, EqualTextsAreDroppedWhileNumbersAllFly) {
    sprite_add_flying_string1(s, 1, text, 0, 0xFFFF0000, 10, 100, 1, 0);
    sprite_add_flying_string1(s, 1, text, 0, 0xFFFF0000, 10, 100, 1, 0);
    EXPECT_EQ(vector_size(s->queuedFlyingTexts), 1);
    sprite_add_flying_string1(s, 1, text, 0, 0xFF00FF00, 10, 100, 1, 0);  // another colour
    sprite_add_flying_string1(s, 2, text, 0, 0xFFFF0000, 10, 100, 1, 0);  // another kind
    EXPECT_EQ(vector_size(s->queuedFlyingTexts), 3);
    // Kind 0 carries a number (7) and no text. Both equal numbers are queued, taking the count
    // from 3 to 5.
    sprite_add_flying_string1(s, 0, nullptr, 7, 1, 10, 100, 1, 0);
    sprite_add_flying_string1(s, 0, nullptr, 7, 1, 10, 100, 1, 0);
    EXPECT_EQ(vector_size(s->queuedFlyingTexts), 5);
    activate();
    ASSERT_EQ(vector_size(s->flyingTexts), 1);
    // Activation moved one record out of the queue, 5 to 4, and this text is refused because its
    // equal is already flying, so the count stays at 4.
    sprite_add_flying_string1(s, 1, text, 0, 0xFFFF0000, 10, 100, 1, 0);
    EXPECT_EQ(vector_size(s->queuedFlyingTexts), 4) << "equal to an active one";
}

TEST_F(FlyingStringTest, ARisingTextStandsHalfItsRiseUpHalfwayThrough) {
    // A rise of 40 over 20 ticks is 2 a tick, so ten ticks give 20. Up is negative y, hence -20
    // below.
    sprite_add_flying_string1(s, 1, text, 0, -1, 40, 20, 1, 0);
    activate();
    const Box start = drawn(active(0));
    for (int i = 0; i < 10; ++i)
        sprite_cycle_flying_strings(s);
    const Box half = drawn(active(0));
    EXPECT_FLOAT_EQ(half.top - start.top, -20);
    EXPECT_FLOAT_EQ(half.left, start.left);
}

TEST_F(FlyingStringTest, AThreePhaseRecordRisesPausesAndRisesAgain) {
    // Five ticks at 2 a tick, a pause of ten, then five ticks at 4 make the duration of 20. At
    // tick 18 the height is 5 * 2 + 3 * 4 = 22, while the sideways move keeps the 10 it reached in
    // the first phase.
    sprite_add_flying_string2(s, 1, text, 0, -1, 1, 5, 2, 10, 5, 4, 1, 0, 0);
    activate();
    _flyingstringinfo* r = active(0);
    EXPECT_EQ(r->duration, 20);
    const Box start = drawn(r);
    struct Case {
        int tick;
        float dx, dy;
    } cases[] = {{5, 10, -10}, {12, 10, -10}, {15, 10, -10}, {18, 10, -22}};
    int at = 0;
    // The tick count carries over from case to case, so the cases must stay in ascending order.
    for (const Case& c : cases) {
        for (; at < c.tick; ++at)
            sprite_cycle_flying_strings(s);
        // The borrowed record is read next, so the test stops here if the flight has already
        // ended.
        ASSERT_EQ(vector_size(s->flyingTexts), 1) << c.tick;
        const Box b = drawn(r);
        EXPECT_FLOAT_EQ(b.left - start.left, c.dx) << c.tick;
        EXPECT_FLOAT_EQ(b.top - start.top, c.dy) << c.tick;
    }
    for (; at < 19; ++at)
        sprite_cycle_flying_strings(s);
    EXPECT_EQ(vector_size(s->flyingTexts), 1);
    sprite_cycle_flying_strings(s);
    EXPECT_EQ(vector_size(s->flyingTexts), 0) << "its flight ends at tick 20";
}

TEST_F(FlyingStringTest, APathOfFourPairsFliesFiveTicks) {
    // Four x,y pairs of (1, 3). Used up completely they add 4 to x and 12 to y.
    _bytearr* path = bytearr_create(8);
    for (int i = 0; i < 8; ++i)
        path->data[i] = static_cast<int8_t>(i % 2 ? 3 : 1);
    sprite_add_flying_string(s, 1, text, 0, 0, -1, 0, 10, 1, 0, 0, nullptr, nullptr, path, 0, 0);
    activate();
    _flyingstringinfo* r = active(0);
    // The record leaves the active list at the end of its flight but is still read afterwards, so
    // the test keeps its own reference.
    object_addref(&r->head);
    int flown = 0;
    // The bound of 20 turns a flight that does not end into a failed check instead of a hang. The
    // fifth cycle removes the record, so it is drawn after the first four, once for each pair.
    while (vector_size(s->flyingTexts) > 0 && flown < 20) {
        sprite_cycle_flying_strings(s);
        ++flown;
        if (vector_size(s->flyingTexts) > 0)
            sprite_draw_fly_string(s, g(), 100, 120, 0);
    }
    EXPECT_EQ(flown, 5);
    EXPECT_EQ(r->tick, 5);
    EXPECT_EQ(r->pathX, 4) << "one pair per drawn tick";
    EXPECT_EQ(r->pathY, 12);
    // An index past the path adds nothing.
    r->tick = 9;
    // Drawn directly, because the record has left the sprite's list and the sprite would no longer
    // draw it.
    flyingstringinfo_draw_flying(r, g(), 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(r->pathX, 4);
    release(r);
    release(path);
}

TEST_F(FlyingStringTest, DrawModesChooseThePassAndTheQueue) {
    struct Case {
        int mode;
        int behindDraws, frontDraws;  // in quads of a single draw
        // Mode 2 is drawn in both passes, mode 1 in the front pass alone; mode 0 goes to the
        // view's normal queue and mode 3 to its top queue.
        size_t normal, top;
    } cases[] = {{2, 1, 1, 0, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {3, 0, 0, 0, 1}};
    int single = 0;
    for (const Case& c : cases) {
        // activate() does nothing while a record is active, so the last case's record has to go
        // first. The view's queues are emptied so that their sizes count this case alone.
        vector_removeall(s->flyingTexts);
        vector_removeall(view->normalQueue);
        vector_removeall(view->topQueue);
        sprite_add_flying_string1(s, 1, text, 0, -1, 10, 100, c.mode, 0);
        activate();
        canvas->clear();
        sprite_draw_fly_string(s, g(), 100, 120, 1);
        const int behind = canvas->getVertexCount();
        canvas->clear();
        sprite_draw_fly_string(s, g(), 100, 120, 0);
        const int front = canvas->getVertexCount();
        if (c.mode == 1)
            single = front;
        if (c.mode == 2) {
            EXPECT_GT(behind, 0);
            EXPECT_EQ(behind, front) << "drawn before the body and again after it";
        } else {
            EXPECT_EQ(behind, 0) << c.mode;
            EXPECT_EQ(front > 0, c.frontDraws > 0) << c.mode;
        }
        // Counted after both passes, so a size of 1 also shows that just one of the two passes
        // queued the record.
        EXPECT_EQ(static_cast<size_t>(vector_size(view->normalQueue)), c.normal) << c.mode;
        EXPECT_EQ(static_cast<size_t>(vector_size(view->topQueue)), c.top) << c.mode;
        if (c.normal) {
            auto* item = reinterpret_cast<_PendingDrawItem*>(vector_get_noref(view->normalQueue, 0));
            EXPECT_EQ(item->x, 100);
            EXPECT_EQ(item->y, 100);
        }
    }
    EXPECT_GT(single, 0);
    // A record still in its delay is neither drawn nor advanced in flight.
    vector_removeall(s->flyingTexts);
    sprite_add_flying_string1(s, 1, text, 0, -1, 10, 100, 1, 3);
    activate();
    canvas->clear();
    sprite_draw_fly_string(s, g(), 100, 120, 0);
    EXPECT_EQ(canvas->getVertexCount(), 0);
    // The delay of 3 uses up these three cycles with the flight still at tick 0; the fourth cycle
    // makes it 1.
    for (int i = 0; i < 3; ++i)
        sprite_cycle_flying_strings(s);
    EXPECT_EQ(active(0)->tick, 0);
    sprite_cycle_flying_strings(s);
    EXPECT_EQ(active(0)->tick, 1);
}

}  // namespace
