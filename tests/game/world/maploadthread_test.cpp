// test-labels: tsan
// A map load on the loader thread while the loop keeps cycling the
// sprites: the load leaves the clearing and the role to the loop, which
// does them on its next cycle.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/game/world/sprite_fixture.h"

namespace {

using game_test::Command;

class MapLoadThread : public game_test::SpritesTest {};

TEST_F(MapLoadThread, TheLoopClearsAndPlacesAfterALoadOnAnotherThread) {
    _gamerole* role = makeRole(1, 100, 100);
    _mvsprite* npc = makeNpc(3, 0, 0);
    mvsprite_set_target(&role->base, npc);
    _gamenetplayer* player = gamenetplayer_create_netplayer(2);
    object_free(mvsprite_object(&player->base));
    std::atomic<bool> done{false};
    std::thread loader([&] {
        GameWorldEx_loadMap(world);
        done = true;
    });
    while (!done)
        world->cycle(world);
    loader.join();
    world->cycle(world);
    EXPECT_EQ(mvsprite_find(2), nullptr) << "the net player was cleared on the loop";
    EXPECT_EQ(mvsprite_get_target(&role->base), nullptr);
    EXPECT_EQ(take(), (std::vector<Command>{{3, 10100, "int 0"}}));
}

}  // namespace
