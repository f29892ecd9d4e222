// test-labels: sweep slow
// Allocation failure sweep of the sample world's start-up without a Java
// VM: the engine is made and runs its first loop steps with each of their
// allocations failing in turn. It either runs, or reports the failure; both
// shut down clean, leaving nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cpci/system/system.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "jni/entry/gmain.h"
#include "tests/support/gameserver.h"
#include "tests/support/socket_service_env.h"
#include "tests/support/sweep.h"
#include "tools/sampleworld.h"
#include "tools/sampleworld_server.h"

namespace {

namespace sw = fixtures::sampleworld;

// How long a start-up may take to reach the running world (the server
// answers in real time); one that has not got there by then has stopped.
constexpr int kStartMs = 3000;

class StartupSweep : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = std::string(KAVRO_TEST_OUTPUT) + "/startup-sweep-" + std::to_string(getpid());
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
    sw::Files files;
    std::unique_ptr<gameserver::GameServer> server;
};

int g_running = 0;

void stop_engine() {
    gmain_exit();
    gmain_free();
}

TEST_F(StartupSweep, EveryAllocationOfStartUpFailsInTurn) {
    // The engine up and stepped until the world program runs: a marker
    // then, null when it stopped before.
    size_t seen = 0;
    auto start_engine = [&]() -> int* {
        gmain_create(960, 640);
        auto running = [&] {
            const std::vector<gameserver::Received> all = server->received();
            for (size_t i = seen; i < all.size(); ++i)
                if (all[i].type == sw::kSegWorldRunning)
                    return true;
            return false;
        };
        const bool ran = kavro_test::wait_until(
            [&] {
                gmain_loop();
                return running();
            },
            kStartMs);
        seen = server->received().size();
        return ran ? &g_running : nullptr;
    };
    // What start-up keeps for the whole process is made once, before the
    // sweep counts.
    testing::internal::CaptureStderr();
    ASSERT_NE(start_engine(), nullptr) << testing::internal::GetCapturedStderr();
    stop_engine();
    testing::internal::GetCapturedStderr();

    kavro_test::Sweep<int> s;
    s.what = "start-up";
    s.make = start_engine;
    s.describe = [](int*) { return std::string("runs"); };
    s.release = [](int*) {};
    s.settle = stop_engine;
    s.refusalLogged = true;
    s.keptStateMayGo = true;
    kavro_test::SweepTally t = kavro_test::run_sweep(s);
    EXPECT_GT(t.cleanAllocations, 1000);
}

}  // namespace
