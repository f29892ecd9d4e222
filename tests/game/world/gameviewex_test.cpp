// The game's view: the camera path moves the world's camera on the engine
// clock, and the map against it; it ends once, and survives zero, negative
// and many durations.
#include "game/world/gameviewex.h"

#include <gtest/gtest.h>

#include <vector>

#include "cpci/system/system.h"
#include "game/world/gameworldex.h"
#include "kavro/world/worldservices.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

_GameWorld* g_world = nullptr;

class GameViewExTest : public ::testing::Test {
protected:
    void SetUp() override {
        engineclock_set(1000000);
        g_world = GameWorldEx_create();
        WORLD_SERVICES.world = [] { return g_world; };
        view = GameViewEx_create(nullptr);
        ex = reinterpret_cast<_GameViewEx*>(view);
    }
    void TearDown() override {
        // Game records die through the process object's hook, which these
        // tests do not start: free them directly.
        GameViewEx_free(view);
        GameWorldEx_free(g_world);
        worldservices_reset();
        engineclock_use_real();
    }
    // One frame: the camera where the path puts it.
    void frame() { view->draw(view, nullptr, g_world->cameraX, g_world->cameraY); }
    _GameView* view = nullptr;
    _GameViewEx* ex = nullptr;
};

TEST_F(GameViewExTest, SlotsAreTheGames) {
    EXPECT_EQ(view->head.tag, TAG_GAMEVIEWEX);
    EXPECT_EQ(view->draw, GameViewEx_draw);
    EXPECT_EQ(view->drawYOrder, GameViewEx_drawYOrder);
    EXPECT_EQ(view->cycle, GameViewEx_cycle);
    EXPECT_EQ(view->needYOrder(), 1);
    EXPECT_EQ(view->updateYOrder, GameView_updateYOrder);
}

TEST_F(GameViewExTest, TwoPointsMoveTheCameraForOneSecondThenEnd) {
    const GameCameraPoint path[] = {{0, 0, 1000}, {100, 50, 0}};
    ASSERT_EQ(GameViewEx_startPath(view, path, 2, 0x1003), 1);
    struct {
        int advance, x, y;
        bool active;
    } steps[] = {{0, 0, 0, true}, {250, 25, 12, true}, {500, 75, 37, true}, {250, 100, 50, true}, {1, 100, 50, false}};
    for (auto& s : steps) {
        engineclock_advance(s.advance);
        frame();
        EXPECT_EQ(g_world->cameraX, s.x) << s.advance;
        EXPECT_EQ(g_world->cameraY, s.y) << s.advance;
        EXPECT_EQ(ex->pathActive != 0, s.active) << s.advance;
    }
    EXPECT_EQ(ex->pathPoints, nullptr) << "the points are freed when it ends";
    engineclock_advance(5000);
    frame();
    EXPECT_EQ(g_world->cameraX, 100) << "the camera stays where the path left it";
}

TEST_F(GameViewExTest, BadPaths) {
    const GameCameraPoint one[] = {{5, 5, 0}};
    EXPECT_EQ(GameViewEx_startPath(view, one, 0, 1), 0);
    EXPECT_EQ(GameViewEx_startPath(view, one, -3, 1), 0);
    EXPECT_EQ(GameViewEx_startPath(view, nullptr, 1, 1), 0);
    EXPECT_EQ(ex->pathActive, 0);

    // Zero and negative durations are jumps: nothing divides by them.
    const GameCameraPoint jumps[] = {{0, 0, 0}, {10, 10, -50}, {20, 20, 100}, {30, 30, 0}};
    ASSERT_EQ(GameViewEx_startPath(view, jumps, 4, 1), 1);
    EXPECT_EQ(ex->pathTotal, 100);
    struct {
        int elapsed, x;
    } at[] = {{0, 0}, {1, 20}, {50, 25}, {100, 30}, {1000, 30}};
    for (auto& c : at) {
        int x = -1, y = -1;
        GameViewEx_pathPosition(ex, c.elapsed, &x, &y);
        EXPECT_EQ(x, c.x) << c.elapsed;
    }

    // 40,000 points of 1 ms: the whole takes 39,999 ms, not a 16-bit wrap.
    std::vector<GameCameraPoint> many(40000);
    for (int i = 0; i < 40000; ++i)
        many[i] = {static_cast<int16_t>(i % 1000), 0, 1};
    ASSERT_EQ(GameViewEx_startPath(view, many.data(), 40000, 1), 1);
    EXPECT_EQ(ex->pathTotal, 39999);
    engineclock_advance(20000);
    frame();
    EXPECT_EQ(ex->pathActive, 1);
    EXPECT_EQ(g_world->cameraX, 20000 % 1000);
    engineclock_advance(20000);
    frame();
    EXPECT_EQ(ex->pathActive, 0);
}

// The path's camera is the view's top-left in map pixels: half-way along a
// path from (0, 0) to (100, 50) the map's corner lies at (-50, -25).
TEST(GameViewExMap, TheMapMovesAgainstThePathsCamera) {
    using namespace world_test;
    install_fakes();
    engineclock_set(1000000);
    CGLGraphics canvas(4096);
    fakes().canvas = &canvas;
    _GameWorld* world = GameWorldEx_create();
    fakes().world = world;
    world->targetMapKey = 53;
    _bytearr* bytes = fixtures::to_bytearr(package_bytes());
    GameWorld_recvMap(world, bytes);
    release(bytes);
    ASSERT_NE(world->view, nullptr);
    ASSERT_EQ(world->view->draw, GameViewEx_draw);
    FakeSprite corner("corner", 0, 0, 1);
    fakes().sprites = vector_create();
    vector_add(fakes().sprites, corner.object());
    GameView_updateYOrder(world->view);
    const GameCameraPoint path[] = {{0, 0, 1000}, {100, 50, 0}};
    ASSERT_EQ(GameViewEx_startPath(world->view, path, 2, 0), 1);
    engineclock_advance(500);
    log().clear();
    GameWorld_draw(world, 128, 48);
    EXPECT_EQ(world->cameraX, 50);
    std::vector<std::string> draws;
    for (const std::string& line : log())
        if (line.rfind("draw ", 0) == 0)
            draws.push_back(line);
    EXPECT_EQ(draws, (std::vector<std::string>{"draw corner 50,25"})) << "drawn at (0 - 50, 0 - 25)";
    canvas.clear();
    // The game view dies through the process object's hook, which this
    // test does not start: free it directly.
    _GameView* view = world->view;
    world->view = nullptr;
    GameViewEx_free(view);
    GameWorldEx_free(world);
    release(fakes().sprites);
    fakes() = Fakes();
    worldservices_reset();
    engineclock_use_real();
    CGLTextureManager::destroy();
}

}  // namespace
