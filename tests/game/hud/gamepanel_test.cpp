// The HUD panel: its sorted list, removal by id, key bindings, records and
// their bounds, the cooldown sweep and its limits, the canvas clip around an
// item, movement, and items dying through the game's object hook.
#include "game/hud/gamepanel.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/graphic/graphic.h"
#include "cpci/system/system.h"
#include "game/world/gameworldex.h"
#include "game/base/objectex.h"
#include "image/imageset.h"
#include "kavro/world/worldservices.h"
#include "lib/services.h"
#include "tests/support/services_env.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"
#include "tests/support/canvas_fixture.h"

namespace {

// At namespace scope because the service hooks set in SetUp capture nothing and can reach the
// world and the canvas only through globals.
_GameWorld* g_world = nullptr;
CGLGraphics* g_canvas = nullptr;

class GamePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Items and records end through the game's hook, as in the engine.
        SERVICES_ENV_CHANGE(lib, [](LibServices& s) { s.freeUnknown = objectex_free; });
        // The hooks are in place before the world is made, so nothing the world creates can die
        // without them. The clock is fixed at a known value, so cooldowns move only when a test
        // advances it.
        gamepanel_install();
        engineclock_set(5000000);
        g_world = GameWorldEx_create();
        g_canvas = kavro_test::canvas_open(256, 256);
        WORLD_SERVICES.world = [] { return g_world; };
        WORLD_SERVICES.frameCanvas = [] { return g_canvas; };
        // Borrowed from the world: the pointer is good until TearDown frees the world and is never
        // released by a test.
        panel = GameWorldEx_of(g_world)->panel;
    }
    void TearDown() override {
        // The test's own references go first. An item still on the panel survives this and ends
        // with the world, while the canvas and the services are still there.
        for (GamePanelItem* item : made)
            object_free(item->asObject());
        GameWorldEx_free(g_world);
        kavro_test::canvas_close(g_canvas);
        worldservices_reset();
        engineclock_use_real();
    }

    // The fixture keeps the creating reference, so callers use the array freely and must not
    // release it. It is dropped when the fixture is destroyed, which is after TearDown, so the
    // arrays outlast the items and the world.
    _intarr* props(std::vector<int> values) {
        _intarr* a = intarr_create(static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            a->data[i] = values[i];
        arrays.push_back(a);
        return a;
    }
    // An item the test holds as a script handle would.
    GamePanelItem* item(int id, int layer, int x = 0, int y = 0, int w = 40, int h = 40) {
        // The first property is the layer. Each item gets an array of its own, so a test can
        // change one item's properties without touching another's. The two -1 arguments are the
        // key and the period.
        auto* it = new GamePanelItem(id, props({layer, 0, 0, 0, 0}));
        it->setPanelItem(x, y, w, h, -1, -1);
        made.push_back(it);
        return it;
    }
    std::vector<int> ids() const {
        std::vector<int> out;
        // itemAt only lends the item, so nothing is released here; getItem, by contrast, returns a
        // reference that the caller must give back.
        for (int i = 0; i < panel->itemCount(); ++i)
            out.push_back(panel->itemAt(i)->id);
        return out;
    }
    // The measure of drawing in these tests. Vertices pile up over successive draws until the
    // canvas is cleared, so a comparison needs a clear before each draw.
    int vertices() const { return g_canvas->getVertexCount(); }

    GamePanel* panel = nullptr;
    std::vector<GamePanelItem*> made;
    struct Arrays {
        std::vector<_intarr*> held;
        void push_back(_intarr* a) { held.push_back(a); }
        ~Arrays() {
            for (_intarr* a : held)
                object_free(&a->head);
        }
    } arrays;
};

TEST_F(GamePanelTest, LayersOrderTheListAndEqualLayersKeepTheirOrder) {
    // Layers 150, 20, 20, 90 sort to items 2, 3, 4, 1. Item 5 of layer 20 then goes in behind 2
    // and 3, and item 6 of layer 30 behind 5 and ahead of 4.
    for (auto [id, layer] : {std::pair{1, 150}, {2, 20}, {3, 20}, {4, 90}})
        panel->addItem(item(id, layer));
    EXPECT_EQ(ids(), (std::vector<int>{2, 3, 4, 1}));
    panel->addItem(item(5, 20));
    EXPECT_EQ(ids(), (std::vector<int>{2, 3, 5, 4, 1})) << "a new item goes after the items of its layer";
    EXPECT_EQ(panel->itemAt(0)->shown, 1) << "adding shows the item";
    // The sort key is the layer at construction; a later change of the
    // script's array moves nothing.
    panel->itemAt(0)->properties->data[0] = 500;
    panel->addItem(item(6, 30));
    EXPECT_EQ(ids(), (std::vector<int>{2, 3, 5, 6, 4, 1}));
}

TEST_F(GamePanelTest, RemovalByIdTakesTheFirstOfTwoAdjacentAndGetItemTheFirst) {
    GamePanelItem* a = item(7, 10);
    GamePanelItem* b = item(7, 10);
    GamePanelItem* c = item(8, 10);
    GamePanelItem* d = item(7, 10);
    for (GamePanelItem* it : {a, b, c, d})
        panel->addItem(it);
    GamePanelItem* found = panel->getItem(7);
    EXPECT_EQ(found, a);
    EXPECT_EQ(a->count, 3) << "the test, the list and the new reference";
    object_free(found->asObject());
    EXPECT_EQ(panel->getItem(99), nullptr);

    // The list is a, b, c, d with ids 7, 7, 8, 7. Taking a out moves b into slot 0 while the walk
    // steps on to slot 1, where c stays, and then d is removed. What remains is b, c.
    panel->removeItem(7);
    ASSERT_EQ(panel->itemCount(), 2);
    EXPECT_EQ(panel->itemAt(0), b) << "the walk goes on after the removed item";
    EXPECT_EQ(panel->itemAt(1), c);
    // Removal by pointer drops c, and the null call after it changes nothing, so only b is left
    // for clear.
    panel->removeItem(c);
    panel->removeItem(static_cast<GamePanelItem*>(nullptr));
    EXPECT_EQ(panel->itemCount(), 1);
    panel->clear();
    EXPECT_EQ(panel->itemCount(), 0);
    EXPECT_EQ(a->count, 1) << "the list gave its references back";
}

TEST_F(GamePanelTest, AKeyInTheHighByteBindsWithoutConsuming) {
    // In these cases a value whose low 24 bits are all zero is shifted down by 24 with its sign,
    // and the item does not consume the key: 0xFE000000 becomes -2, and 0 stays 0. A value with
    // low bits set, such as 5 or -1, is kept as it is and consumes.
    struct {
        int key, bound, consume;
    } cases[] = {{5 << 24, 5, 0}, {5, 5, 1}, {-1, -1, 1}, {-2, -2, 1}, {0, 0, 0}, {static_cast<int>(0xFE000000u), -2, 0}};
    for (auto c : cases) {
        GamePanelItem* it = item(1, 0);
        it->setPanelItem(3, 4, 30, 20, c.key, 12);
        EXPECT_EQ(it->key, c.bound) << c.key;
        EXPECT_EQ(it->consumeKey, c.consume) << c.key;
        EXPECT_EQ(it->x + it->y + it->width + it->height + it->period, 3 + 4 + 30 + 20 + 12);
    }
}

TEST_F(GamePanelTest, RecordOperationsOutsideTheRecordsChangeNothing) {
    GamePanelItem* it = item(1, 0);
    _wstring* text = string_create4("x");
    _intarr* box = props({4, 4});
    it->addItemData(&text->head, 1, 2, 0, 0);
    it->addItemData(&box->head, 3, 4, 6, 0x00FF00);
    ASSERT_EQ(it->getItemDataCount(), 2);
    EXPECT_EQ(text->head.count, 2) << "the record holds the object";
    // Covers just below the first record, just past the last, and both far ends of the range.
    // Every setter has to leave the two records alone, and the lookup has to give null.
    for (int bad : {-1, 2, 1000000, INT32_MIN}) {
        it->setData(bad, nullptr);
        it->setSubData(bad, 9);
        it->setDataPosition(bad, 9, 9);
        it->removeItemData(bad);
        EXPECT_EQ(it->dataAt(bad), nullptr);
    }
    ASSERT_EQ(it->getItemDataCount(), 2);
    EXPECT_EQ(it->dataAt(0)->object, &text->head);
    EXPECT_EQ(it->dataAt(1)->parameter, 0x00FF00);
    EXPECT_EQ(it->dataAt(1)->x, 3);

    it->setData(0, &box->head);
    EXPECT_EQ(text->head.count, 1) << "the replaced object is released";
    it->setSubData(1, 7);
    it->setDataPosition(1, -5, 6);
    EXPECT_EQ(it->dataAt(1)->parameter, 7);
    EXPECT_EQ(it->dataAt(1)->x, -5);
    EXPECT_EQ(it->dataAt(1)->y, 6);
    // Removing record 0 moves the later one down, so the parameter 7 set on record 1 is now found
    // at index 0.
    it->removeItemData(0);
    EXPECT_EQ(it->getItemDataCount(), 1);
    EXPECT_EQ(it->dataAt(0)->parameter, 7);
    // The text is not among the fixture's arrays, so the test gives back the creating reference
    // itself.
    object_free(&text->head);
}

TEST_F(GamePanelTest, ShortArraysAndObjectsOfTheWrongKindDrawNothing) {
    // Property arrays of 0 to 3 elements read 0 past their end; geometry
    // records with fewer numbers than they need, and records whose object is
    // of another kind, draw nothing.
    _imageset* set = reinterpret_cast<_imageset*>(object_create(TAG_IMAGESET, sizeof(_imageset)));
    _wstring* text = string_create4("7");
    for (int n = 0; n <= 3; ++n) {
        std::vector<int> values(n, 1);
        // With n = 0 there is no property array at all, which must read as zeros just like a short
        // one. The layer is then 0, or 1 for the others, so all four items lie in the range drawn
        // below and none is skipped for its layer.
        auto* it = new GamePanelItem(n, n == 0 ? nullptr : props(values));
        made.push_back(it);
        it->setPanelItem(0, 0, 50, 50, -1, -1);
        EXPECT_EQ(it->property(4), 0);
        EXPECT_EQ(it->property(-1), 0);
        _intarr* numbers = props(std::vector<int>(n, 10));
        // Type 4 needs four numbers and types 5 to 7 need two, so type 4 is added on every pass
        // and the rest only for n = 0 and 1. The colour is fully opaque, so an empty result cannot
        // come from the alpha.
        for (int type = 4; type <= 7; ++type)
            if (n < (type == 4 ? 4 : 2))
                it->addItemData(&numbers->head, 0, 0, type, static_cast<int>(0xFFFFFFFFu));
        it->addItemData(&set->head, 0, 0, 8, 0);    // a sprite id that is an image set
        it->addItemData(&text->head, 0, 0, 2, 0);   // an image set that is a string
        it->addItemData(&text->head, 0, 0, 9, 0);   // a number that is a string
        it->addItemData(&set->head, 0, 0, 0, 0);    // a text that is an image set
        it->addItemData(&text->head, 0, 0, 4, 0);   // a line that is a string
        it->addItemData(nullptr, 0, 0, 3, 0);
        it->addItemData(&text->head, 0, 0, 10, 0);  // no such type
        it->addItemData(&text->head, 0, 0, -1, 0);
        panel->addItem(it);
    }
    panel->draw(nullptr, 0, 100);
    EXPECT_EQ(vertices(), 0);
    // Drops only the test's reference; the records still hold both objects until the items end in
    // TearDown.
    object_free(&set->head);
    object_free(&text->head);
}

TEST_F(GamePanelTest, ARecordOfAlphaZeroDrawsNothing) {
    GamePanelItem* it = item(1, 0);
    _intarr* box = props({10, 10});
    // For type 7 the top byte is the alpha: 0x00FFFFFF draws nothing, and 0x01FFFFFF, the smallest
    // alpha above zero, draws. Type 6 records in the other tests do draw with a top byte of 0, so
    // this rule must not be carried over to them.
    it->addItemData(&box->head, 0, 0, 7, 0x00FFFFFF);
    panel->addItem(it);
    panel->draw(nullptr, 0, 100);
    EXPECT_EQ(vertices(), 0);
    it->setSubData(0, static_cast<int>(0x01FFFFFFu));
    panel->draw(nullptr, 0, 100);
    EXPECT_GT(vertices(), 0);
}

TEST_F(GamePanelTest, TheCooldownAngleRunsFrom0To359ThenEnds) {
    // The angle is elapsed * 360 / duration, rounded down: 600 of 1000 gives 216, and 999 gives
    // 359.64, so 359. A clock that went back counts as 0. A finished cooldown or a duration of
    // zero or less gives -1. The last case needs 64-bit arithmetic, as 1999999999 * 360 does not
    // fit in 32 bits.
    struct {
        int64_t elapsed;
        int duration, angle;
    } cases[] = {{600, 1000, 216}, {0, 1000, 0},    {999, 1000, 359}, {1000, 1000, -1}, {5000, 1000, -1},
                 {-20, 1000, 0},   {1, 0, -1},      {1, -5, -1},      {0, -5, -1},      {1999999999, 2000000000, 359}};
    for (auto c : cases)
        EXPECT_EQ(gamepanel_cooldown_angle(c.elapsed, c.duration), c.angle) << c.elapsed << " of " << c.duration;
}

// The share of the swept quarter the hand has passed, from the row spans.
double cleared_share(int angle, int side) {
    int64_t cleared = 0;
    for (int r = 0; r < side; ++r) {
        int from = 0, to = 0;
        gamepanel_cooldown_cleared(angle, side, side, r, &from, &to);
        EXPECT_LE(0, from);
        EXPECT_LE(to, side);
        if (to > from)
            cleared += to - from;
    }
    return static_cast<double>(cleared) / (side * side);
}

TEST_F(GamePanelTest, TheHandClearsWhatItHasPassedInEachQuarter) {
    // On a square quarter the passed part is the triangle the hand cuts off:
    // a share of tan(b) / 2 of the quarter for b up to 45 degrees into it.
    struct {
        int angle;
        double share;
    } cases[] = {{0, 0.0},   {45, 0.5},  {90, 1.0},  {91, 0.0},   {135, 0.5}, {180, 1.0}, {181, 0.0},
                 {225, 0.5}, {270, 1.0}, {271, 0.0}, {315, 0.5},  {359, 1.0}, {30, 0.289}, {300, 0.289}};
    for (auto c : cases)
        EXPECT_NEAR(cleared_share(c.angle, 200), c.share, 0.02) << c.angle;
    // Within a quarter, the passed part only grows.
    for (int q = 0; q < 4; ++q)
        for (int a = q * 90 + 1; a < q * 90 + 90; ++a)
            EXPECT_LE(cleared_share(a, 64), cleared_share(a + 1, 64) + 1e-9) << a;
}

TEST_F(GamePanelTest, CooldownsStartNowEndOnceAndLeaveTheClipAsTheyFoundIt) {
    GamePanelItem* it = item(1, 0, 10, 10, 40, 40);
    _intarr* box = props({40, 40});
    it->addItemData(&box->head, 0, 0, 6, 0xFFFFFF);
    panel->addItem(it);
    // Four different values that do not match the item's box, so a clip left behind by the item
    // cannot pass for the restored one.
    graphic_set_clip(g_canvas->asGraphic(), 3, 4, 100, 90);
    // The vertex count of the item without a cooldown, taken once and used as the baseline: more
    // means that an overlay was drawn, and the same number means that none was.
    const int plain = [&] {
        panel->draw(nullptr, 0, 100);
        int v = vertices();
        g_canvas->clear();
        return v;
    }();
    graphic_set_clip(g_canvas->asGraphic(), 3, 4, 100, 90);

    it->setCd(1000);
    engineclock_advance(600);
    panel->draw(nullptr, 0, 100);
    EXPECT_GT(vertices(), plain) << "the overlay is drawn while the cooldown runs";
    EXPECT_EQ(it->cooldownDuration, 1000);
    _graphic* g = g_canvas->asGraphic();
    EXPECT_EQ(graphic_get_clip_x(g), 3);
    EXPECT_EQ(graphic_get_clip_y(g), 4);
    EXPECT_EQ(graphic_get_clip_width(g), 100);
    EXPECT_EQ(graphic_get_clip_height(g), 90);

    g_canvas->clear();
    graphic_set_clip(g, 3, 4, 100, 90);
    // With the 600 before it the clock has now moved by the full 1000, so the angle is -1. It is
    // the draw that notices this and sets the duration to 0.
    engineclock_advance(400);
    panel->draw(nullptr, 0, 100);
    EXPECT_EQ(it->cooldownDuration, 0) << "a cooldown that has run out is cleared";
    EXPECT_EQ(vertices(), plain);
    EXPECT_EQ(graphic_get_clip_x(g), 3);
    EXPECT_EQ(graphic_get_clip_width(g), 100);

    for (int bad : {-5, 0}) {
        g_canvas->clear();
        it->setCd(bad);
        panel->draw(nullptr, 0, 100);
        EXPECT_EQ(vertices(), plain) << bad;
    }
}

TEST_F(GamePanelTest, AHugeCooldownBoxDrawsABoundedOverlay) {
    GamePanelItem* it = item(1, 0, 0, 0, 100000, 100000);
    _intarr* box = props({1, 1});
    it->addItemData(&box->head, 0, 0, 6, 0xFFFFFF);
    panel->addItem(it);
    // The cooldown restarts on each pass, so the elapsed time is the listed value itself: angles
    // 0, 108, 216 and 324, one in each quarter.
    for (int at : {1, 300, 600, 900}) {
        it->setCd(1000);
        engineclock_advance(at);
        g_canvas->clear();
        panel->draw(nullptr, 0, 100);
        // Two rectangles a row at most over the capped quarter, and the fills.
        EXPECT_LT(vertices(), 6 * (2 * (kCooldownMaxSide / 2) + 8)) << at;
        // A clipped or capped box must still show something, so a count of zero would be as wrong
        // as an unbounded one.
        EXPECT_GT(vertices(), 0);
    }
    // The box starts 10 below the largest int and is 64 wide, so its far edge lies beyond the int
    // range, and so does the record placed 20 into it.
    GamePanelItem* edge = item(2, 0, INT32_MAX - 10, INT32_MAX - 10, 64, 64);
    edge->addItemData(&box->head, 20, 20, 6, 0xFFFFFF);
    edge->setCd(1000);
    panel->addItem(edge);
    panel->draw(nullptr, 0, 100);  // coordinates near the end of the range do not wrap
}

TEST_F(GamePanelTest, OnlyItemsOfTheRangeAreDrawnAndOnlyWhileShown) {
    _intarr* box = props({4, 4});
    for (auto [id, layer] : {std::pair{1, 250}, {2, -1}, {3, 100}, {4, 99}}) {
        GamePanelItem* it = item(id, layer);
        it->addItemData(&box->head, 0, 0, 6, 0xFFFFFF);
        panel->addItem(it);
    }
    // The range is half open: 99 to 100 draws item 4 alone, 0 to 99 draws nothing, and 100 to 200
    // draws item 3. The items are alike, so one item's vertex count can be multiplied to count
    // items.
    auto drawn = [&](int from, int to) {
        g_canvas->clear();
        panel->draw(nullptr, from, to);
        return vertices();
    };
    const int one = drawn(99, 100);
    EXPECT_GT(one, 0);
    EXPECT_EQ(drawn(0, 99), 0);
    EXPECT_EQ(drawn(100, 200), one);
    EXPECT_EQ(drawn(0, 200), 2 * one) << "layers 250 and -1 lie in neither band";
    // getItem adds a reference, which is given back as soon as the flag is set; the list keeps the
    // item alive.
    GamePanelItem* four = panel->getItem(4);
    four->shown = 0;
    object_free(four->asObject());
    EXPECT_EQ(drawn(0, 200), one);
    // The switch is static and shared by all panels, so it is set back to 1 before the next test
    // draws.
    GamePanel::show = 0;
    EXPECT_EQ(drawn(0, 200), 0);
    GamePanel::show = 1;
}

TEST_F(GamePanelTest, MovementFollowsThePathThenTheDirection) {
    GamePanelItem* it = item(1, 0, 100, 100);
    panel->addItem(it);
    _bytearr* path = bytearr_create(5);  // two pairs and a stray byte
    // Each pair is subtracted from the position: 100 - 3 = 97 and 100 + 4 = 104, then 97 + 1 = 98
    // and 104 - 2 = 102. The direction's step of 7 is not added while the path lasts, and the
    // fifth byte, having no partner, is never used.
    const int8_t steps[] = {3, -4, -1, 2, 9};
    for (int i = 0; i < 5; ++i)
        path->data[i] = steps[i];
    it->setMove(1, 7, path);
    // The item holds its own reference to the path, so the test can let go before the first cycle.
    object_free(&path->head);
    panel->cycle(0, 100);
    EXPECT_EQ(it->x, 97);
    EXPECT_EQ(it->y, 104);
    panel->cycle(0, 100);
    EXPECT_EQ(it->x, 98);
    EXPECT_EQ(it->y, 102);
    EXPECT_EQ(it->movePath, nullptr) << "the path is released at its end";
    panel->cycle(0, 100);
    EXPECT_EQ(it->x, 105) << "then direction 1 adds the step to x";
    // Direction 0 adds the step to y, 2 takes it from x and 3 takes it from y; a number outside 0
    // to 3 leaves the item in place.
    struct {
        int direction, dx, dy;
    } cases[] = {{0, 0, 7}, {2, -7, 0}, {3, 0, -7}, {4, 0, 0}, {-1, 0, 0}};
    for (auto c : cases) {
        const int x0 = it->x, y0 = it->y;
        it->setMove(c.direction, 7, nullptr);
        panel->cycle(0, 100);
        EXPECT_EQ(it->x - x0, c.dx) << c.direction;
        EXPECT_EQ(it->y - y0, c.dy) << c.direction;
    }
    it->shown = 0;
    const int x0 = it->x;
    it->setMove(1, 7, nullptr);
    panel->cycle(0, 100);
    EXPECT_EQ(it->x, x0) << "a hidden item does not move";
}

TEST_F(GamePanelTest, ItemsLiveWhileTheListOrAHandleHoldsThem) {
    // Made directly and not through the fixture's helper, which would keep a reference until
    // TearDown and stop clear from dropping the last one.
    auto* it = new GamePanelItem(3, nullptr);
    EXPECT_EQ(GamePanelItem::fromObject(it->asObject()), it);
    EXPECT_EQ(it->asObject()->tag, TAG_GAMEPANELITEM);
    _wstring* text = string_create4("held");
    it->addItemData(&text->head, 0, 0, 0, 0);
    panel->addItem(it);
    object_free(it->asObject());  // the script's handle goes; the list keeps it
    ASSERT_EQ(panel->itemCount(), 1);
    EXPECT_EQ(panel->itemAt(0)->id, 3);
    panel->clear();  // the last reference: the hook deletes the item and its records
    // The text outlives the item, so its count can show that the record let go: back to 1, the
    // test's own reference.
    EXPECT_EQ(text->head.count, 1);
    object_free(&text->head);

    _intarr* other = props({1});
    // The conversion checks the object's tag, so an object of another kind gives null instead of a
    // wrongly typed pointer.
    EXPECT_EQ(GamePanelItem::fromObject(&other->head), nullptr);
    EXPECT_EQ(GamePanelItem::fromObject(nullptr), nullptr);
}

}  // namespace
