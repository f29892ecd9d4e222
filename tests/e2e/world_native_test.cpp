// The sample world's first minute inside the engine without a Java VM, so
// that the sanitizers see every native part: the same scripts and the same
// loopback game server as the run command, the package's files served from
// a folder. The connecting script is resumed with 1, the world program asks
// for its map and gets it, touches reach it as VM events, the heartbeat
// follows the engine clock and the exit segment ends the session.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cpci/system/system.h"
#include "kavro/framework/entry/gmain.h"
#include "kavro/framework/gamemain.h"
#include "kavro/framework/gameservices.h"
#include "kavro/map/GameMap.h"
#include "kavro/world/GameWorld.h"
#include "tests/support/gameserver.h"
#include "tests/support/socket_service_env.h"
#include "tools/sampleworld.h"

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
        gameserver::Script script;
        for (const auto& f : files.server)
            script.files[f.first] = gameserver::ResourceFile{1, f.second};
        script.afterKey.push_back(gameserver::frame('A', gameserver::Seg(72).i32(0).i32(5000).data));
        server = std::make_unique<gameserver::GameServer>(script);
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

    // The heartbeat follows the engine clock: none before 30 s, one after.
    EXPECT_TRUE(of_type(*server, 71).empty());
    engineclock_advance(30001);
    ASSERT_TRUE(stepUntil([&] { return of_type(*server, 71).size() == 1; }));

    gmain_exit();
    gmain_free();
    ASSERT_TRUE(server->waitForType(0)) << "the exit segment reaches the server";
    EXPECT_EQ(server->received().back().type, 0);
}

}  // namespace
