// Deferred draw items: the normal queue drawn before the top queue, each in
// the order of queuing, both empty after every frame; the flying text's
// three-phase point; animations placed by the view's offset words.
#include "kavro/world/PendingDrawItem.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/kavro/world/world_fixture.h"

namespace {

using namespace world_test;

// A flying-text stand-in: the motion the pending queue reads.
struct Flight {
    _intarr* record;  // its first word names it in the log
    FlyingTextMotion motion;
};
// The service lambdas in SetUp capture nothing, so the motions they look up live in this
// function-local static instead of the fixture.
std::vector<Flight>& flights() {
    static std::vector<Flight> f;
    return f;
}

struct PendingTest : WorldTest {
    void SetUp() override {
        WorldTest::SetUp();
        flights().clear();
        canvas.reset(new CGLGraphics(1024));
        fakes().canvas = canvas.get();
        // Matches a record by the address of its head. When it is found, the motion is copied out
        // and the result is 1; otherwise m is left untouched and the result is 0.
        WORLD_SERVICES.flyingTextMotion = [](_object* record, FlyingTextMotion* m) {
            for (Flight& f : flights())
                if (&f.record->head == record) {
                    *m = f.motion;
                    return 1;
                }
            return 0;
        };
        // Writes one log line per draw: the record's name, the point, then number, colour, rise,
        // progress and tick. FlyingTextPoints compares the whole line, so a change of format here
        // breaks its table.
        WORLD_SERVICES.drawFlyingText = [](_object* record, _graphic*, int x, int y, int number, int colour, int rise,
                                           int progress, int tick) {
            log().push_back("fly " + std::to_string(reinterpret_cast<_intarr*>(record)->data[0]) + " at " +
                            std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(number) + " " +
                            std::to_string(colour) + " " + std::to_string(rise) + " " + std::to_string(progress) +
                            " " + std::to_string(tick));
        };
        WORLD_SERVICES.drawAnimatePlayer = [](_object* player, _graphic*, int x, int y, int ox, int oy) {
            log().push_back("animate " + std::to_string(reinterpret_cast<_intarr*>(player)->data[0]) + " at " +
                            std::to_string(x) + "," + std::to_string(y) + " offset " + std::to_string(ox) + "," +
                            std::to_string(oy));
        };
        view = GameView_create(nullptr);
        fakes().world = GameWorld_create();
        fakes().world->view = view;
    }
    void TearDown() override {
        // Gives back the reference that flight() left in the list for each record a test did not
        // pop itself.
        for (Flight& f : flights())
            release(f.record);
        flights().clear();
        canvas.reset();
        WorldTest::TearDown();
    }
    // The fixture keeps the creation reference until it is destroyed, after TearDown, so a test
    // may queue the result without releasing it.
    _intarr* named(int n) {
        _intarr* a = intarr_create(1);
        a->data[0] = n;
        owned.emplace_back(a, [](_intarr* p) { release(p); });
        return a;
    }
    // The creation reference goes into flights(). The returned head address is what the motion
    // lookup compares, so two records with the same number stay distinct.
    _object* flight(int n, FlyingTextMotion m) {
        _intarr* r = intarr_create(1);
        r->data[0] = n;
        flights().push_back({r, m});
        return &r->head;
    }
    _GameView* view = nullptr;
    std::unique_ptr<CGLGraphics> canvas;
    std::vector<std::unique_ptr<_intarr, void (*)(_intarr*)>> owned;
};

TEST_F(PendingTest, NormalQueueFirstThenTopEachInOrder) {
    // The last argument picks the queue: 0 for normal, 1 for top. Items 1, 2 and 4 end up in the
    // normal queue, 3 and 5 in the top one.
    PendingDrawItem_addPendingAnimate(view, &named(1)->head, 0, 0, 0);
    PendingDrawItem_addPendingFlyString(view, flight(2, {}), 0, 0);
    PendingDrawItem_addPendingAnimate(view, &named(3)->head, 0, 0, 1);
    PendingDrawItem_addPendingAnimate(view, &named(4)->head, 0, 0, 0);
    PendingDrawItem_addPendingAnimate(view, &named(5)->head, 0, 0, 1);
    EXPECT_EQ(vector_size(view->normalQueue), 3);
    EXPECT_EQ(vector_size(view->topQueue), 2);
    PendingDrawItem_drawPendingItems(view);
    ASSERT_EQ(log().size(), 5u);
    const char* order[] = {"animate 1", "fly 2", "animate 4", "animate 3", "animate 5"};
    // rfind from position 0 is a prefix test, so the points and offsets further along each log
    // line do not matter here.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(log()[i].rfind(order[i], 0), 0u) << log()[i];
    EXPECT_EQ(vector_size(view->normalQueue), 0);
    EXPECT_EQ(vector_size(view->topQueue), 0);
}

TEST_F(PendingTest, ItemsHoldTheirObjectUntilDrawnAndQueuesEmptyWithoutACanvas) {
    _intarr* player = named(1);
    _wstring* text = string_create4("name");
    PendingDrawItem_addPendingAnimate(view, &player->head, 0, 0, 0);
    PendingDrawItem_addPendingHeadString(view, text, 1, 2, -1, 0, 0, 1, 1, 9);
    PendingDrawItem_addPendingImage(view, &text->head, 3, 0, 0, 0, 0);  // not an image set: not drawn
    // Neither a null object nor a null view queues anything: the player's count below rises only
    // from 1 to 2.
    PendingDrawItem_addPendingAnimate(view, nullptr, 0, 0, 0);
    PendingDrawItem_addPendingAnimate(nullptr, &player->head, 0, 0, 0);
    EXPECT_EQ(player->head.count, 2);
    // One reference from string_create4, one from the head string and one from the image item,
    // which holds its object even though it will not be drawn.
    EXPECT_EQ(text->head.count, 3);
    // The pointer is borrowed from the queue, so it is read before the draw empties the queue and
    // is not released.
    auto* head = reinterpret_cast<_PendingDrawItem*>(vector_get_noref(view->topQueue, 0));
    EXPECT_EQ(head->kind, kPendingHeadString);
    EXPECT_EQ(head->extra, 9);
    EXPECT_EQ(head->outlined, 1);
    fakes().canvas = nullptr;
    PendingDrawItem_drawPendingItems(view);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(vector_size(view->normalQueue) + vector_size(view->topQueue), 0);
    EXPECT_EQ(player->head.count, 1);
    EXPECT_EQ(text->head.count, 1);
    release(text);

    // A view over no map still empties its queues every frame.
    fakes().canvas = canvas.get();
    PendingDrawItem_addPendingAnimate(view, &player->head, 0, 0, 1);
    GameView_draw(view, canvas.get(), 0, 0);
    EXPECT_EQ(vector_size(view->topQueue), 0);
    // The log was still empty after the draw without a canvas, so this one line is the animation
    // that GameView_draw drew.
    EXPECT_EQ(log().size(), 1u);
}

// Three-phase example at tick 17: 10 ticks at 2 pixels give 20, the 5-tick pause adds nothing, and
// the last 2 ticks at 3 give 6, so y is 100 - 26 = 74. With an x factor of 1, x moves right by as
// much as the text has risen: at tick 5 that is 10 pixels, giving 60,90.
TEST_F(PendingTest, FlyingTextPoints) {
    struct Case {
        FlyingTextMotion m;
        int queuedX, queuedY;
        // Three-phase lines end in zeros for rise, progress and tick. A plain flight keeps its
        // queued point and gets a percentage: tick 6 of 24 is 25, and the tick is logged as 5.
        const char* expected;
        const char* what;
    };
    // tick, duration, rise, number, colour, three-phase, x factor,
    // phase-1 ticks, rise per tick, phase-2 ticks, phase-3 rise per tick.
    const Case cases[] = {
        {{17, 0, 0, 7, 5, 1, 0, 10, 2, 5, 3}, 50, 100, "fly 0 at 50,74 7 5 0 0 0", "20 + 6 = 26 pixels up"},
        {{5, 0, 0, 7, 5, 1, 1, 10, 2, 5, 3}, 50, 100, "fly 0 at 60,90 7 5 0 0 0", "rising, x by the factor"},
        {{12, 0, 0, 7, 5, 1, 1, 10, 2, 5, 3}, 50, 100, "fly 0 at 70,80 7 5 0 0 0", "the pause"},
        {{15, 0, 0, 7, 5, 1, 0, 10, 2, 5, 3}, 50, 100, "fly 0 at 50,80 7 5 0 0 0", "phase 3 starts"},
        {{6, 24, 30, 7, 5, 0, 0, 0, 0, 0, 0}, 50, 100, "fly 0 at 50,100 7 5 30 25 5", "plain: progress"},
        {{6, 0, 30, 7, 5, 0, 0, 0, 0, 0, 0}, 50, 100, "fly 0 at 50,100 7 5 30 0 5", "no duration: no progress"},
    };
    for (const Case& c : cases) {
        log().clear();
        _object* record = flight(0, c.m);
        PendingDrawItem_addPendingFlyString(view, record, c.queuedX, c.queuedY);
        auto* item = reinterpret_cast<_PendingDrawItem*>(vector_get_noref(view->normalQueue, 0));
        // Drawing empties the queue and drops its reference, so this extra one keeps the item
        // alive for the check of its point below.
        object_addref(&item->head);
        PendingDrawItem_drawPendingItems(view);
        ASSERT_EQ(log().size(), 1u) << c.what;
        EXPECT_EQ(log()[0], c.expected) << c.what;
        if (c.m.threePhase) {
            // "fly 0" is five characters long, so the point's text has to start at index 5.
            EXPECT_EQ(log()[0].find(" at " + std::to_string(item->x) + "," + std::to_string(item->y)), 5u)
                << "the point is written into the item";
        }
        release(item);
        release(flights().back().record);
        // The record has just been released, so its entry must go too, or TearDown would release
        // it a second time.
        flights().pop_back();
    }
}

TEST_F(PendingTest, AnimationsAreMovedByTheViewOffset) {
    view->offsetX = 7;
    view->offsetY = 9;
    PendingDrawItem_addPendingAnimate(view, &named(1)->head, 30, 40, 0);
    PendingDrawItem_drawPendingItems(view);
    // The point moves by the view offset, 30 + 7 and 40 + 9, while the player is handed the same
    // offset negated.
    EXPECT_EQ(log(), (std::vector<std::string>{"animate 1 at 37,49 offset -7,-9"}));
}

}  // namespace
