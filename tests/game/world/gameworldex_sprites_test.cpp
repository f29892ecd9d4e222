// The game world's sprite look-ups over the real registry and a shown map:
// the sprite under a screen point (through the view's scale and the camera)
// and the package request that clears the sprites first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/world/gamekinds.h"
#include "kavro/world/GameView.h"
#include "lib/string.h"
#include "tests/game/world/sprite_fixture.h"
#include "tests/game/world/wire.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

using game_test::Wire;

std::vector<std::string> g_requests;

class GameWorldExSprites : public game_test::SpritesTest {
protected:
    void SetUp() override {
        game_test::SpritesTest::SetUp();
        g_requests.clear();
        WORLD_SERVICES.requestResource = [](_wstring* name) {
            char* c = string_to_char(name);
            g_requests.push_back(c ? c : "");
            Memory_Free(c);
        };
    }
    void TearDown() override {
        game_test::SpritesTest::TearDown();
        CGLTextureManager::destroy();
    }
    int touched(int x, int y) {
        _gamesprite* g = getTouchedSprite(x, y);
        const int id = g ? g->instanceId : -1;
        if (g)
            object_free(&g->base.head);
        return id;
    }
};

TEST_F(GameWorldExSprites, TheTouchedSpriteIsTheFirstWhoseBoxHoldsTheMappedPoint) {
    EXPECT_EQ(touched(0, 0), -1) << "no view";
    showMap();
    setBox(makeNpc(7, 100, 100), -10, -20, 20, 20);  // map box 90..110 x 80..100
    setBox(makeNpc(8, 100, 100), -40, -40, 80, 80);  // map box 60..140 x 60..140
    GameView_setScale(world->view, 2.0f);
    world->cameraX = 5;
    world->cameraY = -10;
    struct Case {
        int x, y;  // screen
        int expected;
    };
    // Map point = screen / 2 + camera: the camera is the view's top-left.
    const Case cases[] = {
        {170, 180, 7},   // (90, 80): the corner, inside
        {210, 220, 7},   // (110, 100): the far corner
        {212, 220, 8},   // (111, 100): only the larger box
        {170, 178, 8},   // (90, 79)
        {110, 140, 8},   // (60, 60)
        {100, 140, -1},  // (55, 60)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(touched(c.x, c.y), c.expected);
    }
}

TEST_F(GameWorldExSprites, LoadPkgClearsTheSpritesAndAsksForThePackageOfTheKey) {
    showMap();
    const int here = world->map->key << 12 | 1;
    for (int id : {0x1001, here})
        object_free(mvsprite_object(&gamenpc_createGameNpc(kSpriteTypeNpc, id)->base));
    ASSERT_NE(mvsprite_find(0x1001), nullptr);
    Wire w(0);
    w.s32(4).s32(0x35);  // map key 53: package 3
    _UASegment* s = w.segment();
    GameWorldEx_loadPkg(s);
    object_free(&s->head);
    EXPECT_EQ(mvsprite_find(0x1001), nullptr) << "an NPC of another map goes";
    EXPECT_NE(mvsprite_find(here), nullptr) << "one of this map stays";
    EXPECT_EQ(g_requests, (std::vector<std::string>{"3.pkg"}));

    g_requests.clear();
    Wire cut(0);
    cut.s32(3).u8(0).u8(0).u8(0x35);
    s = cut.segment();
    GameWorldEx_loadPkg(s);
    object_free(&s->head);
    Wire none(0);
    s = none.segment();
    GameWorldEx_loadPkg(s);
    object_free(&s->head);
    GameWorldEx_loadPkg(nullptr);
    EXPECT_TRUE(g_requests.empty()) << "a block too short for a key asks for nothing";
}

}  // namespace
