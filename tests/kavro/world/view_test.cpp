// The map view: zoom limits, the depth order of sprites among the map's
// placed animations, map objects advancing and looping as they are drawn,
// multi-part visibility against the view's offset, the walkable areas
// sprites carry, the path calls, and maps at the size limits.
#include "kavro/world/GameView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "kavro/map/pathsearch.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

using namespace world_test;
using fixtures::MapObjectDesc;

// The fixture adds a canvas to the world fixture's fakes. Tests hand it to the draw calls and
// clear it between frames. The base class owns the rest: world, sprite list and collision object
// hang on fakes() and are released by its tear-down.
struct ViewTest : WorldTest {
    // A canvas for recording only: nothing here replays it.
    void SetUp() override {
        WorldTest::SetUp();
        canvas.reset(new CGLGraphics(4096));
    }
    // The canvas goes first, while the texture manager, which the base tear-down destroys last,
    // still exists.
    void TearDown() override {
        canvas.reset();
        WorldTest::TearDown();
    }
    std::unique_ptr<CGLGraphics> canvas;
};

// The lowest scale is the larger of view / map over the two axes. For 8 x 3 tiles that is max(128
// / 256, 48 / 48) = 1, and for 16 x 12 it is max(128 / 512, 48 / 192) = 0.25.
TEST_F(ViewTest, ZoomingOutStopsWhereTheMapFillsTheView) {
    struct Case {
        int columns, rows;
        uint8_t scalable;
        float asked, kept;
        // 1 when the asked scale stands, 0 when the call had to replace it.
        int accepted;
        const char* what;
    };
    // View 128 x 48; tiles 32 x 16.
    const Case cases[] = {
        {8, 6, 1, 0.5f, 0.5f, 1, "map twice the view: 0.5 kept"},
        {4, 3, 1, 0.5f, 1.0f, 0, "map as large as the view: raised to 1"},
        {8, 3, 1, 0.5f, 1.0f, 0, "the tighter axis decides"},
        {16, 12, 1, 0.2f, 0.25f, 0, "raised to where the map fills the view"},
        {8, 6, 1, 2.0f, 2.0f, 1, "zooming in is always accepted"},
        {8, 6, 0, 0.5f, 1.0f, 0, "not scalable: 1 only"},
        {8, 6, 0, 2.0f, 1.0f, 0, "not scalable: 1 only"},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh fakes. This overwrites the pointers in fakes() without
        // releasing them, so the loop has to release its own world before coming round again.
        install_fakes();
        _GameWorld* world = world_showing(package_bytes({}, c.columns, c.rows));
        _GameView* view = world->view;
        view->scalable = c.scalable;
        // Passed by address: the call reads the asked scale and writes the kept one back here.
        float s = c.asked;
        EXPECT_EQ(GameView_testScale(view, &s), c.accepted) << c.what;
        EXPECT_FLOAT_EQ(s, c.kept) << c.what;
        release(world);
        // Without this the tear-down would release the last case's world a second time.
        fakes().world = nullptr;
        CGLTextureManager::destroy();
    }
}

TEST_F(ViewTest, SettingTheScaleMovesTheMinimumAndRaisesTheWorldsScroll) {
    _GameWorld* world = world_showing(package_bytes());  // 256 x 96
    _GameView* view = world->view;
    // The minimum is the view's size at the current scale less the map's size: 128 - 256 = -128
    // across and 48 - 96 = -48 down.
    EXPECT_EQ(view->minimumX, -128);
    EXPECT_EQ(view->minimumY, -48);
    world->scrollX = -120;
    world->scrollY = -40;
    // At scale 2 the view covers 128 / 2 = 64 map pixels, so the minimum drops to -192 and the
    // scroll of -120 stays within it. At 0.5 it covers 256, the minimum becomes 0 and -120 falls
    // below it.
    GameWorld_setMapScale(world, 2.0f);
    EXPECT_FLOAT_EQ(view->scale, 2.0f);
    EXPECT_EQ(view->minimumX, 64 - 256);
    GameWorld_setMapScale(world, 0.5f);
    EXPECT_EQ(view->minimumX, 0);
    EXPECT_EQ(world->scrollX, 0) << "raised to the new minimum";
    EXPECT_EQ(world->scrollY, -40) << "y is left as it is";
    // A scale of 0 is expected to end at 1, not at the 0.5 that a map of this size would allow.
    GameView_setScale(view, 0.0f);
    EXPECT_FLOAT_EQ(view->scale, 1.0f);
}

// Map objects of layer 2 at (10, 20), (30, 20), (5, 40); a sprite at the
// same point as a map object comes after it.
TEST_F(ViewTest, SpritesAreSortedAmongTheMapObjectsEveryTick) {
    std::vector<std::vector<MapObjectDesc>> layers(7);
    // Given out of order on purpose: the loaded layer must come back sorted by y, then by x.
    layers[2] = {{0, 30, 20, {}}, {0, 5, 40, {}}, {0, 10, 20, {}}};
    _GameWorld* world = world_showing(package_bytes(layers));
    _GameView* view = world->view;
    EXPECT_EQ(layer_order(view, 2), (std::vector<std::string>{"10,20", "30,20", "5,40"}));

    // a and f share one point, so their order in the list shows how ties between sprites are
    // settled. d and g name layers outside the seven.
    FakeSprite &a = make_sprite("a", 30, 20, 2), &b = make_sprite("b", 10, 20, 2), &c = make_sprite("c", 0, 0, 2),
               &d = make_sprite("d", 1, 1, 99), &e = make_sprite("e", 0, 0, 0), &f = make_sprite("f", 30, 20, 2),
               &g = make_sprite("g", 50, 50, -1);
    fakes().sprites = vector_create();
    for (FakeSprite* s : {&a, &b, &c, &d, &e, &f, &g})
        vector_add(fakes().sprites, s->object());
    EXPECT_EQ(GameView_updateYOrder(view), 5) << "layers 99 and -1 are skipped";
    EXPECT_EQ(layer_order(view, 2), (std::vector<std::string>{"c", "10,20", "b", "30,20", "a", "f", "5,40"}));
    EXPECT_EQ(layer_order(view, 0), (std::vector<std::string>{"e"}));

    // The next tick starts again from the map objects.
    a.y = 41;
    // With y 41, a now belongs behind the map object at y 40. c joins e at (0, 0) in layer 0 and
    // precedes it because it was registered first.
    c.layer = 0;
    view->cycle(view, 0, 0);
    EXPECT_EQ(layer_order(view, 2), (std::vector<std::string>{"10,20", "b", "30,20", "f", "5,40", "a"}));
    EXPECT_EQ(layer_order(view, 0), (std::vector<std::string>{"c", "e"})) << "registry order at one point";
    // Taken while a is in both the registry and a layer list. Clearing may drop only the layer's
    // reference, hence exactly one less.
    const uint16_t count = a.h.head.count;
    GameView_clearYOrder(view);
    EXPECT_EQ(a.h.head.count, count - 1) << "cleared entries give their reference back";
    EXPECT_EQ(layer_order(view, 2), (std::vector<std::string>{"10,20", "30,20", "5,40"}));
}

// The one-pass order equals inserting the registry's sprites one by one
// (GameView_insertYOrder), ties and all.
TEST_F(ViewTest, OrderEqualsInsertingOneByOne) {
    // A fixed seed gives the same number sequence on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::vector<MapObjectDesc>> layers(7);
    // Coordinates are multiples of 4 from 0 to 28, only 64 points per layer, so that many objects
    // and sprites fall on the same point and the tie rules get exercised.
    for (int i = 0; i < 60; ++i)
        layers[random() % 7].push_back({0, static_cast<int>(random() % 8) * 4, static_cast<int>(random() % 8) * 4, {}});
    _GameWorld* world = world_showing(package_bytes(layers));
    _GameView* view = world->view;
    // Pointers into the sprite pool stay valid while it grows, because a deque does not move its
    // elements when one is added at the end.
    std::vector<FakeSprite*> sprites;
    fakes().sprites = vector_create();
    static const char* names[] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"};
    for (int i = 0; i < 80; ++i) {
        // Layers run from 0 to 7, and 7 is one past the last, so some sprites must be left out by
        // both ways of ordering.
        sprites.push_back(&make_sprite(names[i % 10], static_cast<int>(random() % 8) * 4,
                                       static_cast<int>(random() % 8) * 4, static_cast<int>(random() % 8)));
        vector_add(fakes().sprites, sprites.back()->object());
    }
    for (int tick = 0; tick < 3; ++tick) {
        GameView_updateYOrder(view);
        std::vector<std::vector<_object*>> fast(7);
        for (int l = 0; l < 7; ++l) {
            _vector* list = reinterpret_cast<_vector*>(view->mapData->map->layers->data[l]);
            fast[l].assign(list->items, list->items + list->size);
        }
        // Takes the sprites out again, so that the one-by-one insertion starts from the map
        // objects alone.
        GameView_clearYOrder(view);
        // Insertion has to follow registry order, since that order decides ties between sprites.
        for (auto& s : sprites)
            if (s->layer < 7)
                GameView_insertYOrder(reinterpret_cast<_vector*>(view->mapData->map->layers->data[s->layer]),
                                      s->object());
        for (int l = 0; l < 7; ++l) {
            _vector* list = reinterpret_cast<_vector*>(view->mapData->map->layers->data[l]);
            // Compares the objects' addresses, not their coordinates, so two entries swapped at
            // one point still count as a difference.
            EXPECT_EQ(fast[l], std::vector<_object*>(list->items, list->items + list->size)) << "layer " << l;
        }
        // Only y changes. The lists still hold the sprites inserted one by one, so the next
        // round's update must drop those before it builds the new order.
        for (auto& s : sprites)
            s->y = static_cast<int>(random() % 8) * 4;
    }
}

// Draws the given number of frames and returns the record's tick, word 3, as it stood before each
// draw. The first entry is therefore the state on entry, and the last draw's effect is not in the
// result.
std::vector<int> ticks_over_frames(_GameView* view, _shortarr* record, int frames, CGLGraphics* canvas) {
    std::vector<int> shown;
    for (int i = 0; i < frames; ++i) {
        shown.push_back(record->data[3]);
        GameView_drawYOrder(view, canvas, 0, 0);
        canvas->clear();
    }
    return shown;
}

TEST_F(ViewTest, DrawnMapObjectsAdvanceAndLoop) {
    std::vector<std::vector<MapObjectDesc>> layers(7);
    // Animation a lasts a + 1 ticks, so these last 5, 5 and 2. Sorting by x puts the one at 500
    // last, which is why the list indexes below differ from this order.
    layers[1] = {{4, 10, 10, {}}, {4, 500, 10, {}}, {1, 20, 10, {}}};
    _GameWorld* world = world_showing(package_bytes(layers, 20, 6));
    _GameView* view = world->view;
    _vector* list = reinterpret_cast<_vector*>(view->mapData->map->layers->data[1]);
    auto* five = reinterpret_cast<_shortarr*>(list->items[0]);
    auto* two = reinterpret_cast<_shortarr*>(list->items[1]);
    auto* away = reinterpret_cast<_shortarr*>(list->items[2]);
    ASSERT_EQ(away->data[1], 500);
    EXPECT_EQ(ticks_over_frames(view, five, 6, canvas.get()), (std::vector<int>{0, 1, 2, 3, 4, 0}));
    EXPECT_EQ(two->data[3], 0) << "a two-tick animation after six frames";
    EXPECT_EQ(away->data[3], 0) << "outside the view: not drawn, not advanced";
    // From origin 400 the view spans x 400 to 528, which takes in the object at 500.
    GameView_drawYOrder(view, canvas.get(), 400, 0);
    EXPECT_EQ(away->data[3], 1);
}

// A multi-part object is tested against the view's own offset words, not
// the draw origin.
TEST_F(ViewTest, MultiPartObjectsAreTestedAgainstTheViewOffset) {
    std::vector<std::vector<MapObjectDesc>> layers(7);
    // An object with parts: they lie at (300, 10) and (200, 60), so each can be brought into view
    // without the other.
    layers[3] = {{-1, 0, 0, {{4, 300, 10}, {4, 200, 60}}}};
    _GameWorld* world = world_showing(package_bytes(layers, 20, 6));
    _GameView* view = world->view;
    ASSERT_EQ(vector_size(view->mapData->map->parts), 1);
    auto* parts = reinterpret_cast<_objectarr*>(vector_get_noref(view->mapData->map->parts, 0));
    auto* first = reinterpret_cast<_shortarr*>(parts->data[0]);
    struct Case {
        int offsetX, offsetY, originX;
        uint8_t visible;
        const char* what;
    };
    // Offset (200, 0) covers x 200 to 328 and y 0 to 48, which meets only the first part. Offset
    // (100, 20) covers x 100 to 228 and y 20 to 68, which meets only the second.
    const Case cases[] = {
        {0, 0, 0, 0, "offset 0: no part meets (0, 0, 128, 48)"},
        {0, 0, 250, 0, "the draw origin does not count"},
        {200, 0, 0, 1, "the first part meets the moved rectangle"},
        {100, 20, 0, 1, "the second part's box meets it"},
    };
    for (const Case& c : cases) {
        view->offsetX = c.offsetX;
        view->offsetY = c.offsetY;
        EXPECT_EQ(GameView_checkMultiAnimNPCInView(view, parts), c.visible) << c.what;
        const int before = first->data[3];
        GameView_drawYOrder(view, canvas.get(), c.originX, 0);
        canvas->clear();
        // The first part must advance even when only the second is in view: one visible part draws
        // the whole object. Its animation has five ticks, so a single advance is sure to change
        // the word.
        EXPECT_EQ(first->data[3] != before, c.visible != 0) << c.what;
    }
}

TEST_F(ViewTest, SpritesWithACollisionObjectKeepTheirAreaWalkable) {
    _GameWorld* world = world_showing(package_bytes());
    _GameView* view = world->view;
    _MapData* md = view->mapData;
    // Block the whole grid, then let a sprite at (40, 20) open 2 x 3 cells
    // from one cell right of its own (cells of 16 x 8).
    for (int r = 0; r < md->collisionRows; ++r)
        memset(reinterpret_cast<_bytearr*>(md->collision->data[r])->data, 0, static_cast<size_t>(md->collisionColumns));
    FakeSprite& s = make_sprite("s", 40, 20, 2);
    fakes().collisionObject = bytearr_create(3);
    GameView_registerAntiBlock(view, s.sprite());
    EXPECT_EQ(view->collisionChanged, 0) << "three bytes are not an area";
    release(fakes().collisionObject);
    // The four bytes act as column offset, row offset, width and height in cells. The sprite's own
    // cell is (40 / 16, 20 / 8) = (2, 2), so 1, 0, 2, 3 opens columns 3 to 4 and rows 2 to 4.
    fakes().collisionObject = bytearr_create(4);
    fakes().collisionObject->data[0] = 1;
    fakes().collisionObject->data[2] = 2;
    fakes().collisionObject->data[3] = 3;
    GameView_registerAntiBlock(view, s.sprite());
    EXPECT_EQ(view->collisionChanged, 1);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(MapData_cellValue(md, c, r) != 0, c >= 3 && c < 5 && r >= 2 && r < 5) << c << "," << r;

    // The refresh reloads the package's open grid, then marks the
    // registry's sprites again.
    fakes().sprites = vector_create();
    vector_add(fakes().sprites, s.object());
    GameView_refreshCollisionData(view);
    // This cell was blocked above and lies outside the sprite's area, so the value 2 can only come
    // from the reloaded grid.
    EXPECT_EQ(MapData_cellValue(md, 0, 0), 2);
    EXPECT_EQ(view->collisionChanged, 1) << "set again by the sprite";
}

TEST_F(ViewTest, PathCallsSearchTheViewsGrid) {
    _GameWorld* world = world_showing(package_bytes());
    _GameView* view = world->view;
    // A straight run over open cells comes back as two points, without the cells between.
    _objectarr* path = GameView_searchPathAStar(view, 0, 0, 5, 0, 2);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->length, 2);
    EXPECT_EQ(reinterpret_cast<_shortarr*>(path->data[1])->data[0], 5);
    // The result carries its own reference, so it and the path it was made from are released
    // separately.
    _objectarr* again = GameView_optimizePath(view, path, 2);
    EXPECT_EQ(again->length, 2);
    release(again);
    release(path);
    EXPECT_EQ(GameView_availablePath(view, 0, 0, 9, 3, 2), 1);
    EXPECT_EQ(GameView_availablePath(view, 0, 0, 9, 3, 4), 0);
    EXPECT_EQ(GameView_searchPathAStar(nullptr, 0, 0, 5, 0, 2), nullptr);
}

// Maps at the edges of the allowed size, and views over nothing.
TEST_F(ViewTest, ExtremeMapsAndMissingPieces) {
    for (auto size : {std::pair<int, int>{1, 1}, std::pair<int, int>{32767, 1}}) {
        install_fakes();
        fixtures::MapPackageDesc d;
        d.stage.tileWidth = 2;
        d.stage.tileHeight = 2;
        d.stage.packageNumber = 3;
        d.npcImages = {fixtures::sample_npc_image()};
        d.npcCtn = fixtures::sample_npc_ctn(1);
        // No terrain and no collision grid are given, so the calls below also run on a map that
        // lacks both.
        fixtures::MapDesc m;
        m.key = 5;
        m.width = size.first;
        m.height = size.second;
        m.layers.resize(7);
        m.layers[0] = {{0, size.first - 1, 0, {}}};
        d.maps = {{5, m}};
        _GameWorld* world = world_showing(fixtures::map_package_write(d));
        ASSERT_NE(world->view, nullptr) << size.first;
        // Lives on the stack for one round only, so the world and the sprite list that refer to it
        // must be released before the round ends.
        FakeSprite s("s", size.first, 0, 0);
        fakes().sprites = vector_create();
        vector_add(fakes().sprites, s.object());
        fakes().canvas = canvas.get();
        GameWorld_setMapScale(world, 0.1f);
        EXPECT_GE(world->view->scale, 0.1f);
        GameWorld_cycle(world);
        GameWorld_draw(world, 128, 48);
        GameWorld_pointerPressed(world, 5, 5);
        GameWorld_pointerDragged(world, 1, 1);
        GameWorld_pointerReleased(world, 1, 1);
        GameWorld_draw(world, 128, 48);
        EXPECT_EQ(GameWorld_collisionWorld(world, 0, 0, 1, 1, 1, 3, 0, 0), size.first == 1 ? 0 : 3)
            << "only the right edge box limits a map without a grid";
        EXPECT_EQ(GameView_searchPathAStar(world->view, 0, 0, 1, 0, 2), nullptr);
        canvas->clear();
        release(world);
        fakes().world = nullptr;
        release(fakes().sprites);
        fakes().sprites = nullptr;
        CGLTextureManager::destroy();
    }
    // A view without map data: the calls below must return without touching a map.
    _GameView* bare = GameView_create(nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(GameView_updateYOrder(bare), 0);
    GameView_draw(bare, canvas.get(), 0, 0);
    float s = 0.5f;
    EXPECT_EQ(GameView_testScale(bare, &s), 1) << "no buffer sets no limit";
    GameView_refreshCollisionData(bare);
    release(bare);
}

}  // namespace
