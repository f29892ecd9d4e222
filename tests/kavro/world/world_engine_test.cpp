// The world inside a started engine: the game main object makes the
// engine's world, a go-to-map request asks the resource manager for the
// package, the server's whole-resource segment reaches the world through
// the received queue and builds the view over the map the key names, and
// the tick cycles and draws it.
#include <gtest/gtest.h>

#include "jni/entry/gmain.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "kavro/map/GameMap.h"
#include "kavro/ua/uasegment.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "render/GLGraphics.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

using namespace world_test;

// A received segment 101: name, version, then the file's bytes.
_UASegment* whole_resource(const std::string& name, int version, const Bytes& file) {
    Bytes b = {0, 101, 0, static_cast<uint8_t>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(version >> shift));
    const uint32_t n = static_cast<uint32_t>(file.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(n >> shift));
    b.insert(b.end(), file.begin(), file.end());
    return UASegment_create_received(b.data(), static_cast<int>(b.size()));
}

TEST(WorldEngineTest, ARequestedPackageArrivesAndTheTickDrawsIt) {
    gmain_create(960, 640);
    GameMain* game = GameMain::getInstance();
    ASSERT_NE(game, nullptr);
    _GameWorld* world = GameMain::getWorldNR();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->head.tag, TAG_GAMEWORLDEX) << "the game's world";
    EXPECT_FALSE(g_gameServices.world.hasCurrentMap(world));

    GameWorld_recvGoMap(53, 4, 100, 80);
    EXPECT_EQ(world->recentre, 1);
    std::vector<std::vector<fixtures::MapObjectDesc>> layers(7);
    layers[3] = {{0, 100, 80, {}}};
    _UASegment* segment = whole_resource("3.pkg", 1, package_bytes(layers));
    game->addSegment(segment);
    game->cycle();
    EXPECT_EQ(segment->handled, 1);
    release(segment);

    ASSERT_TRUE(g_gameServices.world.hasCurrentMap(world));
    EXPECT_EQ(world->map->key, 53);
    ASSERT_NE(world->view, nullptr);
    EXPECT_EQ(world->view->width, game->viewWidth);
    EXPECT_EQ(world->view->height, game->viewHeight);
    EXPECT_EQ(MapData_cellValue(world->view->mapData, 0, 0), 2) << "the grid of the map the key names";

    // The first frame after the request is recentred on the arrival point.
    CGLGraphics* canvas = GameMain::getGraphicNR();
    canvas->clear();
    game->paint();
    EXPECT_EQ(world->recentre, 0);
    EXPECT_EQ(world->scrollX, (game->viewWidth - 256) >> 1);
    EXPECT_GT(canvas->getVertexCount(), 0) << "the map object at the arrival point";
    canvas->clear();
    gmain_free();
}

}  // namespace
