// The sample world's steady ticks, counted with the allocator's own figures:
// once the town's whole scene stands and has settled, a tick of the loop
// (cycle, paint, particles, frame) allocates no more than the few blocks
// named below, which the game's own per-tick work makes. The allocator's
// figures are the whole process's, and the socket and loader threads pass
// by the wall clock, which the sanitizer build stretches: the count is the
// optimised build's.
// test-labels: noasan
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "cpci/system/system.h"
#include "jni/entry/gmain.h"
#include "lib/memory.h"
#include "tests/support/gameserver.h"
#include "tests/support/sampleworld_scene.h"
#include "tests/support/socket_service_env.h"
#include "tools/sampleworld.h"
#include "tools/sampleworld_server.h"

namespace {

namespace sw = fixtures::sampleworld;

constexpr int kSettleTicks = 50, kCountedTicks = 100;
// What a steady tick still allocates, 15 blocks: the sprites' cycle takes
// each sprite's table of layers as a list of keys and a copy (3 for each of
// the two sprites), the separate animations their keys (2), the program
// manager its programs' values (3), the role's collision and position
// checks three small int arrays, and the role's name over its head one
// pending draw item. The goal is none.
constexpr int64_t kAllocationsPerTick = 15;

TEST(WorldSteadyTest, ASteadyTickOfTheTownAllocatesOnlyWhatIsNamed) {
    const std::string dir = std::string(KAVRO_TEST_OUTPUT) + "/e2e-steady-" + std::to_string(getpid());
    mkdir(KAVRO_TEST_OUTPUT, 0755);
    sw::Files files = sw::build(std::string(KAVRO_SOURCE_DIR) + "/sample/scripts");
    auto server = std::make_unique<gameserver::GameServer>(sw::server_script(files));
    ASSERT_FALSE(server->stopped());
    ASSERT_TRUE(sw::serve_from_folders(files, dir, server->address()));
    engineclock_set(1000000);

    gmain_create(960, 640);
    ASSERT_TRUE(kavro_test::wait_until([] {
        gmain_loop();
        engineclock_advance(40);
        return kavro_test::sampleworld_scene_ready();
    }, 20000)) << "the town's scene did not stand";
    for (int i = 0; i < kSettleTicks; ++i) {
        gmain_loop();
        engineclock_advance(40);
    }
    const MemoryStats before = Memory_Stats();
    for (int i = 0; i < kCountedTicks; ++i) {
        gmain_loop();
        engineclock_advance(40);
    }
    const MemoryStats after = Memory_Stats();
    const int64_t made = after.totalAllocations - before.totalAllocations;
    RecordProperty("allocations_per_tick", std::to_string(made / kCountedTicks));
    EXPECT_LE(made, kAllocationsPerTick * kCountedTicks) << made << " allocations in " << kCountedTicks << " ticks";
    EXPECT_LE(after.liveBlocks, before.liveBlocks + 8) << "steady ticks keep what they make";

    gmain_exit();
    gmain_free();
    engineclock_use_real();
}

}  // namespace
