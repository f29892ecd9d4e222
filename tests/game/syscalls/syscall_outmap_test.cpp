// The game's sprite, chase, net-player, outside-map, draw-offset and farm
// calls over the real registry, world and role: lookups by quest id, the
// sprite under a screen point, the carrier moving for the role, net players,
// the outside map made from a seed, the farm's values.
#include <gtest/gtest.h>

#include "game/world/gamekinds.h"
#include "kavro/ua/uasegment.h"
#include "kavro/world/worldservices.h"
#include "image/RukAnimateSet.h"
#include "image/animateplayer.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/spritescript.h"
#include "game/outmap/outmap.h"
#include "game/syscalls/syscall_outmap.h"
#include "game/syscalls/syscallex.h"
#include "lib/string.h"
#include "kavro/programs/gtlmanager.h"
#include "lib/random.h"
#include "lib/vector.h"
#include "tests/game/world/sprite_fixture.h"
#include "tests/kavro/world/world_fixture.h"
#include "tools/ctnwriter.h"

namespace {

// An animation set whose one edge covers rows 0 to 9 from x -5 to 5.
_RukAnimateSet* g_edged = nullptr;

_RukAnimateSet* edged_set() {
    fixtures::CtnDesc d;
    d.frames = {{fixtures::CtnPiece{}}};
    d.animates = {{fixtures::CtnEntry{}}};
    d.imageNames = {"a.ruk"};
    std::vector<std::pair<int, int>> rows(10, {-5, 5});
    d.chunks = {{"EDGE", fixtures::chunk_edge({{-1, -1, 0, rows}}, false)}};
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ctn_write(d));
    _RukAnimateSet* set = RukAnimateSet_create(bytes);
    object_free(&bytes->head);
    return set;
}

class OutMapCallTest : public game_test::SpritesTest {
protected:
    void SetUp() override {
        game_test::SpritesTest::SetUp();
        game->world = world;
        game->spriteManager = registry;
    }
    void TearDown() override {
        for (_object* o : kept_)
            object_free(o);
        game->world = nullptr;
        game->spriteManager = nullptr;
        game_test::SpritesTest::TearDown();
        CGLTextureManager::destroy();
    }
    int call(int number, std::vector<int32_t> words) {
        words.resize(16, 0);
        return syscall_ex(worldVm, number, words.data());
    }
    int handle(_object* o) {
        kept_.push_back(o);
        return uivm_realize(worldVm, uivm_makeTempObject(worldVm, o));
    }
    _object* at(int h) { return h ? uivm_followPointer(worldVm, h) : nullptr; }

    std::vector<_object*> kept_;
};

TEST_F(OutMapCallTest, NpcsByQuestId) {
    _mvsprite* a = makeNpc(11, 0, 0);
    _mvsprite* b = makeNpc(12, 0, 0);
    gamenpc_tail(mvsprite_object(a))->questId = 5;
    gamenpc_tail(mvsprite_object(b))->questId = 5;
    EXPECT_EQ(at(call(SC_FIND_NPC_BY_QUEST_ID, {5})), mvsprite_object(a)) << "the earlier one in the list";
    EXPECT_EQ(call(SC_FIND_NPC_BY_QUEST_ID, {6}), 0);
    EXPECT_EQ(call(SC_SPRITE_QUEST_ID, {handle(object_addref(mvsprite_object(b)))}), 5);
    EXPECT_EQ(call(SC_SPRITE_QUEST_ID, {0}), 0);
    _gamenetplayer* p = gamenetplayer_create_netplayer(13);
    EXPECT_EQ(call(SC_SPRITE_QUEST_ID, {handle(mvsprite_object(&p->base))}), 0) << "not an NPC";
    EXPECT_EQ(call(SC_SPRITE_QUEST_ID, {handle(&string_create4("x")->head)}), 0);
}

TEST_F(OutMapCallTest, SpriteUnderAScreenPoint) {
    _mvsprite* low = makeNpc(21, 100, 100);
    _mvsprite* high = makeNpc(22, 110, 100);
    setBox(low, 0, 0, 40, 40);
    setBox(high, 0, 0, 40, 40);
    EXPECT_EQ(call(SC_SPRITE_AT_POINT, {120, 120}), 0) << "no view";
    showMap();
    world->cameraX = world->cameraY = 0;
    world->scrollX = world->scrollY = world->dragX = world->dragY = 0;
    struct Case {
        int x, y;
        _object* expected;
    };
    const Case cases[] = {
        {120, 120, mvsprite_object(high)},  // both: the later one in the list
        {105, 140, mvsprite_object(low)},   // the bottom-left edge belongs to the box
        {151, 100, nullptr},
        {99, 100, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {c.x, c.y})), c.expected) << c.x << "," << c.y;
    // The camera (the view's top-left in map pixels) and the draw offset
    // move the test point: map x = screen x + camera x - scroll x.
    world->cameraX = 50;
    world->scrollX = -10;
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {45, 120})), mvsprite_object(low));
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {195, 120})), nullptr) << "the camera counts against the scroll";
    world->cameraX = 0;
    world->scrollX = 0;
    // The role wins when its box holds the point.
    _gamerole* role = makeRole(1, 115, 105);
    setBox(&role->base, 0, 0, 5, 5);
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {118, 108})), mvsprite_object(&role->base));
    // Far into the map the camera follows the role, which stays at the
    // screen's centre across: a touch there finds it (the map is only as
    // tall as the view, so the camera keeps y 0).
    sprite_set_position(&role->base.base.base, 700, 400);
    setBox(&role->base, -5, -5, 10, 10);
    GameWorld_moveMap(world);
    const int cx = world->view->width / 2;
    ASSERT_EQ(world->cameraX, 700 - cx);
    ASSERT_EQ(world->cameraY, 0);
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {cx, 400})), mvsprite_object(&role->base));
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {700, 400})), nullptr) << "the role's map point is off its screen point";
    world->cameraX = world->cameraY = 0;
    sprite_set_position(&role->base.base.base, 115, 105);
    setBox(&role->base, 0, 0, 5, 5);
    // A sprite whose current animation set has no edges is never returned.
    mvsprite_sprite(high)->methods.currentAnimatePlayer = [](_sprite*) -> _animateplayer* {
        _animateplayer* p = animateplayer_create(nullptr);
        p->animateSet = reinterpret_cast<_RukAnimateSet*>(object_create(TAG_RUKANIMATESET, sizeof(_RukAnimateSet)));
        return p;
    };
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {145, 120})), nullptr);
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {120, 120})), mvsprite_object(low));
    // With edges, the edges decide inside the box.
    g_edged = edged_set();
    ASSERT_NE(g_edged, nullptr);
    ASSERT_NE(g_edged->edgeExtension, nullptr);
    _mvsprite* edged = makeNpc(23, 300, 300);
    setBox(edged, -20, -20, 40, 40);
    mvsprite_sprite(edged)->methods.currentAnimatePlayer = [](_sprite*) -> _animateplayer* {
        _animateplayer* p = animateplayer_create(nullptr);
        animateplayer_init(p, g_edged);
        return p;
    };
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {303, 305})), mvsprite_object(edged));
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {310, 305})), nullptr) << "in the box, off the edge";
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {300, 295})), nullptr) << "above the edge's rows";
    // With the camera moved the edges are tested at the map point too.
    world->cameraX = 200;
    world->cameraY = 100;
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {103, 205})), mvsprite_object(edged));
    EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {110, 205})), nullptr) << "in the box, off the edge";
    world->cameraX = world->cameraY = 0;
    object_free(&g_edged->head);
    g_edged = nullptr;
}

// At every map scale the camera centres the role, and a touch finds what
// the frame shows under it: the role at the screen's centre, a sprite off
// centre where the scale puts it; a walk to a screen point goes to the map
// point under it.
TEST_F(OutMapCallTest, TouchesFindWhatTheFrameShowsAtEveryScale) {
    showMap(80, 80);  // 2560 x 1280 map pixels under the 853 x 640 view
    const int w = GameMain::getViewWidth(), h = GameMain::getViewHeight();
    ASSERT_EQ(w, 853);
    ASSERT_EQ(h, 640);
    _gamerole* role = makeRole(1, 1280, 640);
    setBox(&role->base, -5, -5, 10, 10);
    _mvsprite* npc = makeNpc(41, 1381, 690);
    setBox(npc, -10, -10, 20, 20);
    struct Case {
        float scale;
        int cameraX, cameraY;  // the role less half of (view / scale), rounded up
    };
    const Case cases[] = {{0.5f, 1280 - 853, 0}, {1.0f, 1280 - 426, 640 - 320}, {2.0f, 1280 - 213, 640 - 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        GameView_setScale(world->view, c.scale);
        ASSERT_EQ(world->view->scale, c.scale);
        GameWorld_moveMap(world);
        EXPECT_EQ(world->cameraX, c.cameraX);
        EXPECT_EQ(world->cameraY, c.cameraY);
        EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {w / 2, h / 2})), mvsprite_object(&role->base));
        // Where the frame draws the NPC's point, and just right of its box.
        const int nx = static_cast<int>(c.scale * (1381 - c.cameraX));
        const int ny = static_cast<int>(c.scale * (690 - c.cameraY));
        EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {nx, ny})), mvsprite_object(npc));
        EXPECT_EQ(at(call(SC_SPRITE_AT_POINT, {nx + static_cast<int>(12 * c.scale), ny})), nullptr);
        ASSERT_EQ(call(SC_ROLE_WALK_TO_SCREEN_POINT, {nx, ny}), 1);
        _vector* path = role->base.base.chasePath;
        ASSERT_GT(vector_size(path), 0);
        auto* end = reinterpret_cast<_shortarr*>(vector_get_noref(path, vector_size(path) - 1));
        EXPECT_EQ(end->data[0], 1381);
        EXPECT_EQ(end->data[1], 690);
        gamesprite_clear_chase(&role->base.base);
    }
}

TEST_F(OutMapCallTest, TheCarrierWalksForItsRider) {
    EXPECT_EQ(call(SC_ROLE_WALK_TO_SCREEN_POINT, {10, 10}), 0) << "no role";
    EXPECT_EQ(call(SC_ROLE_CHASE_POSITION, {0, 10, 10, -1, 0, 0}), 0);
    EXPECT_EQ(call(SC_ROLE_CHASE_SPRITE, {0, -1, 0, 0, 0}), 0);
    _gamerole* role = makeRole(1, 40, 40);
    EXPECT_EQ(call(SC_ROLE_WALK_TO_SCREEN_POINT, {200, 40}), 0) << "no view";
    showMap();
    world->cameraX = world->cameraY = 0;
    EXPECT_EQ(call(SC_ROLE_WALK_TO_SCREEN_POINT, {200, 40}), 1);
    EXPECT_EQ(role->base.base.chasing, 1);
    gamesprite_clear_chase(&role->base.base);

    _gamecarrier* carrier = gameCarrier_createGameCarrier(0, 30);
    sprite_set_position(mvsprite_sprite(&carrier->base), 40, 40);
    gamesprite_set_onHookSpriteOwner(&role->base.base, &carrier->base.base);
    EXPECT_EQ(call(SC_ROLE_WALK_TO_SCREEN_POINT, {200, 40}), 1);
    EXPECT_EQ(carrier->base.base.chasing, 1);
    EXPECT_EQ(role->base.base.chasing, 0);
    gamesprite_clear_chase(&carrier->base.base);
    EXPECT_EQ(call(SC_ROLE_CHASE_POSITION, {0, 200, 80, -1, 0, 1}), 1);
    EXPECT_EQ(carrier->base.base.chasing, 1);
    _mvsprite* target = makeNpc(31, 300, 80);
    EXPECT_EQ(call(SC_ROLE_CHASE_SPRITE, {10, -1, handle(object_addref(mvsprite_object(target))), 0, 1}), 1);
    EXPECT_EQ(call(SC_ROLE_CHASE_SPRITE, {10, -1, 0, 0, 1}), 0) << "no target";
    object_free(mvsprite_object(&carrier->base));
}

TEST_F(OutMapCallTest, NetPlayersAreMadeAndDestroyed) {
    const int h = call(SC_CREATE_NET_PLAYER, {7, 42});
    _object* p = at(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->tag, TAG_GAMENETPLAYER);
    auto* g = reinterpret_cast<_gamesprite*>(p);
    EXPECT_EQ(g->instanceId, 42);
    EXPECT_EQ(g->collision, 1);
    Ref<_object> found(reinterpret_cast<_object*>(registry->GetSprite(42)));
    EXPECT_EQ(found.get(), p);
    found.reset();
    EXPECT_EQ(call(SC_DESTROY_SPRITE, {h}), 0);
    EXPECT_EQ(registry->GetSprite(42), nullptr);
    EXPECT_EQ(call(SC_DESTROY_SPRITE, {0}), 0);
}

TEST_F(OutMapCallTest, OutsideMapsFromTheSeed) {
    GameMain* saved = GLOBAL->gameMain;
    game->world = nullptr;
    EXPECT_EQ(call(SC_OUTMAP_CREATE, {40, 40, 5, 0, 0, 0, 10, 10, 7}), 0);
    EXPECT_EQ(call(SC_OUTMAP_SHOW, {1}), 0);
    game->world = world;
    EXPECT_EQ(call(SC_OUTMAP_SHOW, {1}), 0) << "no outside map yet";
    const int name = handle(&string_create4("ui_outmap.ruk")->head);
    EXPECT_EQ(call(SC_OUTMAP_CREATE, {40, 40, 5, 0, 0, name, 10, 10, 7}), 0);
    _OutMap* first = OutMap_of(world);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(OutMap_isInitialised(first), 1);
    EXPECT_EQ(first->ownId, 7);
    EXPECT_EQ(first->startX, 12);
    EXPECT_EQ(string_equals_with_char(first->uiImageSetName, "ui_outmap.ruk"), 1);
    std::vector<int8_t> bytes(first->blockMap->data, first->blockMap->data + first->blockMap->length);
    // Each call replaces the map; the same seed gives the same terrain.
    EXPECT_EQ(call(SC_OUTMAP_CREATE, {40, 40, 5, 0, 0, name, 10, 10, 7}), 0);
    _OutMap* second = OutMap_of(world);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::vector<int8_t>(second->blockMap->data, second->blockMap->data + second->blockMap->length), bytes);
    EXPECT_EQ(call(SC_OUTMAP_CREATE, {40, 40, 6, 0, 0, name, 10, 10, 7}), 0);
    EXPECT_NE(std::vector<int8_t>(OutMap_of(world)->blockMap->data, OutMap_of(world)->blockMap->data + 100), bytes);
    // Showing and hiding through the call; the world's slots reach the map.
    OutMap_bindWorld(&WORLD_SERVICES);
    EXPECT_EQ(call(SC_OUTMAP_SHOW, {2}), 0);
    EXPECT_EQ(OutMap_of(world)->shown, 1);
    EXPECT_EQ(WORLD_SERVICES.outMapShown(world->outMap), 1);
    OutMap_of(world)->moved = 0;
    const uint8_t reply[] = {0, 74, 0, 0, 0, 1, 0, 0};
    _UASegment* s74 = UASegment_create_received(reply, sizeof reply);
    world->processPacket(world, s74);
    object_free(&s74->head);
    EXPECT_EQ(OutMap_of(world)->moved, 1) << "segment 74 reached the map";
    EXPECT_EQ(call(SC_OUTMAP_SHOW, {0}), 0);
    EXPECT_EQ(OutMap_of(world)->shown, 0);
    // A refused size leaves an uninitialised map in the slot.
    EXPECT_EQ(call(SC_OUTMAP_CREATE, {3, 40, 5, 0, 0, name, 10, 10, 7}), 0);
    EXPECT_EQ(OutMap_isInitialised(OutMap_of(world)), 0);
    EXPECT_EQ(GLOBAL->gameMain, saved);
}

TEST_F(OutMapCallTest, DrawOffsetRecordsAndFlags) {
    EXPECT_EQ(call(SC_SET_DRAW_OFFSET, {10, -4}), 0);
    auto* offset = reinterpret_cast<_intarr*>(at(call(SC_DRAW_OFFSET, {})));
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->data[0], 10);
    EXPECT_EQ(offset->data[1], -4);
    EXPECT_EQ(call(SC_SET_NEED_REC_EVENT, {5}), 0);
    EXPECT_TRUE(game->isNeedRecEvent());
    call(SC_SET_NEED_REC_EVENT, {0});
    EXPECT_FALSE(game->isNeedRecEvent());
    EXPECT_EQ(call(SC_NPC_RECORDS, {}), 0) << "no NPC message yet";
    ex->npcRecords = vector_create();
    EXPECT_EQ(at(call(SC_NPC_RECORDS, {})), &ex->npcRecords->head);
    EXPECT_EQ(call(SC_SET_WORLD_CREATED, {3}), 0);
    EXPECT_EQ(ex->created, 1);
    EXPECT_EQ(call(SC_SET_FARM_SHOWN, {1}), 0);
    ASSERT_NE(ex->farm, nullptr);
    EXPECT_EQ(ex->farm->showFarms, 1);
}

TEST_F(OutMapCallTest, FarmValues) {
    auto info = [&](int id) {
        auto* a = reinterpret_cast<_intarr*>(at(call(SC_FARM_INFO, {id})));
        return a ? std::vector<int>(a->data, a->data + a->length) : std::vector<int>{};
    };
    EXPECT_EQ(info(50), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(call(SC_SET_BUILDING, {1, 2, 3, 4}), 0) << "no farm yet";
    _gamefarm* farm = gamefarm_createGameFarm(0, 50);
    gamefarm_init(farm, 3, 1, 7, 8, 9);
    ex->lastFarmId = 50;
    EXPECT_EQ(info(50), (std::vector<int>{50, 1, 7, 8, 9}));
    makeNpc(51, 0, 0);
    EXPECT_EQ(info(51), (std::vector<int>{0, 0, 0, 0, 0})) << "not a farm";
    EXPECT_EQ(call(SC_SET_BUILDING, {6, 2, 70000, 4}), 0);
    EXPECT_EQ(farm->landPosition, 6);
    EXPECT_EQ(farm->buildingState, 2);
    EXPECT_EQ(farm->tail.imageValue, 4464);
    EXPECT_EQ(farm->landKind, 4);
    object_free(mvsprite_object(&farm->base));
}

}  // namespace

namespace {

// The panel program the outside map asks: building points with tile x 24
// are built, and the castle covers the tile whose numbers add up to 40.
const char* kPanelScript = R"(
export "OutMap_isBuildingPointBuilt" @built
export "OutMap_isTouchedCastle" @castle
func built args 2 locals 0
  PUSH_LOCAL 0
  PUSH_BYTE 24
  EQ
  RETURN_VALUE
end
func castle args 2 locals 0
  PUSH_LOCAL 0
  PUSH_LOCAL 1
  ADD
  PUSH_BYTE 40
  EQ
  RETURN_VALUE
end
)";

TEST_F(OutMapCallTest, TheEnginesSeamsReachThePanelAndTheProgramManager) {
    outmap_host_reset();
    game->gtlManager = manager_;
    store("zelbar_panel", program_text("zelbar_panel", {}, kPanelScript, 8));
    ASSERT_GT(load("zelbar_panel", kGtlGameLogic), 0);
    _OutMap* m = OutMap_create();
    _RUKINT64 seed = INT64Init(0, 3);
    Random_SetSeed(&seed);
    ASSERT_EQ(OutMap_initMap(m, 40, 40, &seed, nullptr, nullptr, nullptr, 10, 10, 7), 1);
    EXPECT_EQ(m->viewWidth, GameMain::getViewWidth());
    OutMap_show(m, 1);
    ASSERT_NE(m->panel, nullptr);
    EXPECT_EQ(outmap_callback(m, m->buildingPointBuiltName, 24, 1), 1);
    EXPECT_EQ(outmap_callback(m, m->buildingPointBuiltName, 23, 1), 0);

    OutMap_GoToPosition(m, 20, 20);
    auto tap = [&](int sx, int sy) {
        OutMap_pointerPressed(m, (sy - sx) * 80 - m->ox, m->oy + (sx + sy) * 40 - 40);
        ASSERT_EQ(m->selectedX, sx);
        OutMap_pointerReleased(m);
    };
    _wstring* info = string_create4("zelbar_outmapinfo");
    // The castle's tile: the panel takes the tap.
    tap(20, 20);
    EXPECT_EQ(GTLM_getVMParam(manager_, info), nullptr);
    // An empty even tile: the information program is asked for with its
    // parameters, which stay whole after the map clears its own slots.
    tap(22, 20);
    _object* handed = GTLM_getVMParam(manager_, info);
    ASSERT_NE(handed, nullptr);
    auto* a = reinterpret_cast<_objectarr*>(handed);
    ASSERT_EQ(a->length, kOutMapParameters);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(a->data[i], nullptr);
        EXPECT_EQ(reinterpret_cast<_integer*>(a->data[i])->value, (std::vector<int>{2, 22, 20})[i]);
    }
    EXPECT_EQ(m->infoParameters->data[0], nullptr);
    object_free(handed);
    object_free(&info->head);
    OutMap_show(m, 0);
    EXPECT_EQ(m->panel, nullptr);
    object_free(&m->head);
    game->gtlManager = nullptr;
}

}  // namespace
