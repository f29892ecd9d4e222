// The sample world's first minute inside the engine without a Java VM, so
// that the sanitizers see every native part: the same scripts and the same
// loopback game server as the run command, the package's files served from
// a folder. The connecting script is resumed with 1, the world program asks
// for its map and gets it, the server's NPC and the role get their
// animations, the terrain, the mini map and the HUD item are there,
// touches reach the program as VM events, the heartbeat follows the engine
// clock and the exit segment ends the session. A quest event closing in the
// engine reaches the server as segment 174, through the one install.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpci/system/system.h"
#include "jni/entry/gmain.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "kavro/map/GameMap.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/programs/gtlmanager.h"
#include "cpci/window/window.h"
#include "game/world/gamekinds.h"
#include "game/hud/gamepanel.h"
#include "game/world/gameworldex.h"
#include "game/hud/minimap.h"
#include "game/outmap/outmap.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/sprite.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/programs/gtl.h"
#include "kavro/quest/quest.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "tests/support/gameserver.h"
#include "tests/support/socket_service_env.h"
#include "tools/sampleworld.h"
#include "tools/sampleworld_server.h"

namespace {

namespace sw = fixtures::sampleworld;
using gameserver::Bytes;
using gameserver::Received;
using kavro_test::wait_until;

int32_t int_at(const Bytes& b, size_t at) {
    if (b.size() < at + 4)
        return INT32_MIN;
    return static_cast<int32_t>(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
                                b[at + 3]);
}

// Whether the registered sprite of that instance id has a shown "body" layer.
bool has_body(int instanceId) {
    SpriteManager* registry = GameMain::getSpriteManagerNR();
    Ref<_gamesprite> sprite(registry ? registry->GetSprite(instanceId) : nullptr);
    if (!sprite)
        return false;
    Ref<_wstring> body(string_create4("body"));
    Ref<_animateplayer> player(sprite_get_animate_player(&sprite->base, body.get()));
    return player && animateplayer_is_shown(player.get());
}

std::vector<Received> of_type(const gameserver::GameServer& server, uint16_t type) {
    std::vector<Received> out;
    for (const Received& r : server.received())
        if (r.type == type)
            out.push_back(r);
    return out;
}

class WorldNativeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = std::string(KAVRO_TEST_OUTPUT) + "/e2e-native-" + std::to_string(getpid());
        mkdir(KAVRO_TEST_OUTPUT, 0755);
        files = sw::build(std::string(KAVRO_SOURCE_DIR) + "/sample/scripts");
        server = std::make_unique<gameserver::GameServer>(sw::server_script(files));
        ASSERT_FALSE(server->stopped());
        gameservices_reset();
        ASSERT_TRUE(sw::serve_from_folders(files, dir, server->address()));
        engineclock_set(1000000);
    }
    void TearDown() override {
        gameservices_reset();
        engineclock_use_real();
    }
    // Loop steps until the condition holds (the server answers in real time).
    template <typename Done>
    bool stepUntil(Done done) {
        return wait_until([&] {
            gmain_loop();
            return done();
        });
    }
    sw::Files files;
    std::unique_ptr<gameserver::GameServer> server;
};

TEST_F(WorldNativeTest, TheFirstMinuteOfTheSampleWorld) {
    gmain_create(960, 640);
    ASSERT_NE(GameMain::getInstance(), nullptr);
    Ref<_wstring> info(string_create4("zelbar_outmapinfo"));

    ASSERT_TRUE(stepUntil([&] { return !of_type(*server, sw::kSegConnected).empty(); }));
    EXPECT_EQ(int_at(of_type(*server, sw::kSegConnected)[0].body, 0), 1) << "the session key resumes the script with 1";
    ASSERT_TRUE(stepUntil([&] { return !of_type(*server, sw::kSegWorldRunning).empty(); })) << "the world program ran";

    // The map's package is asked for and arrives: the world shows map 0.
    ASSERT_TRUE(stepUntil([&] { return !of_type(*server, 100).empty(); }));
    const Bytes request = of_type(*server, 100)[0].body;
    EXPECT_NE(std::string(request.begin(), request.end()).find("1.pkg"), std::string::npos);
    ASSERT_TRUE(stepUntil([] {
        _GameWorld* world = GameMain::getWorldNR();
        return world && world->map;
    }));
    EXPECT_EQ(GameMain::getWorldNR()->map->width, sw::map_options().columns * sw::map_options().tileWidth);

    // Once the map has loaded the server sends the town's NPC; the world
    // program gives it the animation set named after the record, and the
    // role its body file: both get a body layer to draw.
    ASSERT_TRUE(stepUntil([&] { return !of_type(*server, sw::kSegMapLoaded).empty(); }));
    ASSERT_TRUE(stepUntil([] { return has_body(sw::kNpcId); })) << "the NPC and its animation set";
    {
        SpriteManager* registry = GameMain::getSpriteManagerNR();
        Ref<_gamesprite> npc(registry->GetSprite(sw::kNpcId));
        EXPECT_EQ(npc->type, kSpriteTypeNpc);
        EXPECT_EQ(npc->base.x, sw::kNpcX);
        EXPECT_EQ(npc->base.y, sw::kNpcY);
    }
    _gamesprite* role = reinterpret_cast<_gamesprite*>(GameMain::getInstance()->getRoleNR());
    ASSERT_NE(role, nullptr) << "the world program made the role";
    ASSERT_TRUE(stepUntil([&] { return has_body(role->instanceId); })) << "the role's body file";
    {
        Ref<_wstring> body(string_create4("body")), helm(string_create4("helm"));
        Ref<_animateplayer> player(sprite_get_animate_player(&role->base, body.get()));
        EXPECT_TRUE(stepUntil([&] { return animateplayer_is_equiped(player.get(), helm.get()); }))
            << "the role wears its helm";
    }
    EXPECT_EQ(role->base.x, sw::kRoleX);
    EXPECT_EQ(role->base.y, sw::kRoleY);
    // The view recorded the map's terrain, and the mini map the script
    // switched on took the package's picture of the map, centred on the
    // role (who stands far enough from the map's corner).
    _GameView* view = GameMain::getWorldNR()->view;
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->batchTable, nullptr) << "no terrain recorded";
    _MiniMap* mini = MiniMap_of_world();
    ASSERT_NE(mini, nullptr);
    ASSERT_TRUE(stepUntil([&] { return mini->picture != nullptr; })) << "the mini map's picture";
    EXPECT_EQ(mini->shown, 1);
    EXPECT_EQ(mini->pictureWidth, sw::map_options().columns * sw::map_options().tileWidth >> sw::kMiniMapShift);
    EXPECT_EQ(mini->pictureX, mini->x + mini->width / 2 - (sw::kRoleX >> sw::kMiniMapShift));
    EXPECT_EQ(mini->pictureY, mini->y + mini->height / 2 - (sw::kRoleY >> sw::kMiniMapShift));
    // The HUD bar is an item of the game panel: the band, the HP and MP
    // bars (each a full bar over the spent one) and the portrait.
    GamePanel* panel = gamepanel_of_world();
    ASSERT_NE(panel, nullptr);
    GamePanelItem* hud = panel->getItem(1);
    ASSERT_NE(hud, nullptr) << "the HUD item is on the panel";
    EXPECT_EQ(hud->getItemDataCount(), 6);
    EXPECT_EQ(hud->x, sw::kHudX);
    EXPECT_EQ(hud->width, sw::kHudWidth);
    object_free(hud->asObject());

    // A press and a release outside every UI reach the world program as VM
    // events 6 and 7 with y | x << 16.
    gmain_handle_touchevent(300, 200, 6);
    gmain_loop();
    gmain_handle_touchevent(310, 204, 7);
    ASSERT_TRUE(stepUntil([&] { return of_type(*server, sw::kSegTouch).size() >= 2; }));
    std::vector<Received> touches = of_type(*server, sw::kSegTouch);
    EXPECT_EQ(int_at(touches[0].body, 0), 6);
    EXPECT_EQ(int_at(touches[0].body, 4), 200 | 300 << 16);
    EXPECT_EQ(int_at(touches[1].body, 0), 7);
    EXPECT_EQ(int_at(touches[1].body, 4), 204 | 310 << 16);
    ASSERT_TRUE(stepUntil([&] { return !of_type(*server, sw::kSegWalk).empty(); })) << "the release asks for a walk";
    EXPECT_EQ(int_at(of_type(*server, sw::kSegWalk)[0].body, 0), 1) << "the role set off";

    // The heartbeat follows the engine clock: none before 30 s, one after.
    EXPECT_TRUE(of_type(*server, 71).empty());
    engineclock_advance(30001);
    ASSERT_TRUE(stepUntil([&] { return of_type(*server, 71).size() == 1; }));

    // The centre key switches to the outside map, which asks for what lies
    // in view; the server names a resource point, and a tap on its tile
    // runs the information program.
    gmain_handle_keyevent(4, WINDOW_KEY_PRESSED);
    gmain_loop();
    gmain_handle_keyevent(4, WINDOW_KEY_RELEASED);
    ASSERT_TRUE(stepUntil([&] { return !of_type(*server, sw::kSegOutside).empty(); }));
    _OutMap* outside = OutMap_of(GameMain::getWorldNR());
    ASSERT_NE(outside, nullptr);
    ASSERT_TRUE(stepUntil([&] { return !of_type(*server, 73).empty() && !of_type(*server, 827).empty(); }));
    ASSERT_TRUE(stepUntil([&] { return outside->pointCount == 1; }));
    // A tap where tile (12, 12) lies: press, then release in the next tick.
    const int tapX = -outside->ox, tapY = outside->oy + 920;
    gmain_handle_touchevent(tapX, tapY, WINDOW_TOUCH_PRESSED);
    gmain_loop();
    gmain_handle_touchevent(tapX, tapY, WINDOW_TOUCH_RELEASED);
    ASSERT_TRUE(stepUntil([&] { return Ref<_GTL>(GTLM_getVMGame(GameMain::getGTLManagerNR(), info.get())).get(); }))
        << "the resource point's information program";

    gmain_exit();
    gmain_free();
    ASSERT_TRUE(server->waitForType(0)) << "the exit segment reaches the server";
    EXPECT_EQ(server->received().back().type, 0);
}

TEST_F(WorldNativeTest, AQuestEventClosingReachesTheServer) {
    gmain_create(960, 640);
    ASSERT_NE(GameMain::getInstance(), nullptr);
    ASSERT_TRUE(stepUntil([&] { return !of_type(*server, sw::kSegConnected).empty(); }));
    // A quest dialog closes with its three event values: the quest's id and
    // the second, first and third value go to the server.
    _Quest* quest = Quest_addQuest1(0x01020304, 0, nullptr, nullptr);
    ASSERT_NE(quest, nullptr);
    Ref<_intarr> values(intarr_create(3));
    values->data[0] = 7;
    values->data[1] = 8;
    values->data[2] = -1;
    Quest_eventClosed(quest, values.get());
    ASSERT_TRUE(stepUntil([&] { return !of_type(*server, 174).empty(); })) << "segment 174 reached the server";
    EXPECT_EQ(of_type(*server, 174)[0].body, (Bytes{1, 2, 3, 4, 8, 7, 0xFF}));
    Quest_clear();
    gmain_exit();
    gmain_free();
    ASSERT_TRUE(server->waitForType(0));
}

}  // namespace
