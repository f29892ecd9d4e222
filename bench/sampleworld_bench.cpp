// The sample world's tick against the 40 ms budget: the engine started on
// the sample world against the loopback game server and timed once the
// whole scene a player sees stands (map, role, NPC, HUD and mini map), one
// tick every 40 ms as the loop timer runs them; one tick is the loop step's
// cycle, paint and particle step with the frame's canvas replayed onto a
// counting backend (no GL), and beside it the same tick with the real
// glDraw on llvmpipe, finished on the GPU. Also the whole start-up, from
// creating the process to the first drawn frame. scripts/bench.sh prints
// the ticks as shares of the 40 ms tick.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_gl.h"
#include "bench/null_backend.h"
#include "jni/entry/gmain.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "kavro/world/GameWorld.h"
#include "lib/memory.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"
#include "tests/support/gameserver.h"
#include "tests/support/sampleworld_scene.h"
#include "tools/sampleworld.h"
#include "tools/sampleworld_server.h"

namespace {

namespace sw = fixtures::sampleworld;

constexpr int kWidth = 960, kHeight = 640;
constexpr auto kTick = std::chrono::milliseconds(40);
// Paced ticks measured per repetition (4 s of play).
constexpr int kTicks = 100;

const sw::Files& files() {
    static const sw::Files f = sw::build(std::string(KAVRO_SOURCE_DIR) + "/sample/scripts");
    return f;
}

// The loopback server, serving the world's files, for the whole run.
gameserver::GameServer& server() {
    static gameserver::GameServer* s = [] {
        gameserver::Script script = sw::server_script(files());
        script.idleExitMs = 600000;
        return new gameserver::GameServer(script);
    }();
    return *s;
}

// Starts the engine on the world; false when no GL context stands.
bool start_world() {
    if (!bench_gl_context(kWidth, kHeight))
        return false;
    gameservices_reset();
    const std::string dir = "/tmp/kavro-bench-sampleworld-" + std::to_string(getpid());
    sw::serve_from_folders(files(), dir, server().address());
    gmain_create(kWidth, kHeight);
    gmain_initGL();
    return true;
}

// Loop steps until the whole scene stands (the server answers in real time).
bool wait_for_scene() {
    for (int i = 0; i < 2000; ++i) {
        gmain_loop();
        if (kavro_test::sampleworld_scene_ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void stop_world() {
    gmain_exit();
    gmain_free();
    gameservices_reset();
}

// Runs the timed ticks one every 40 ms, the wait outside the clock, and
// reports the slowest tick and the allocations a tick makes.
template <typename Tick>
void paced_ticks(benchmark::State& state, Tick tick) {
    using clock = std::chrono::steady_clock;
    clock::time_point next = clock::now();
    double slowest = 0;
    const int64_t allocationsBefore = Memory_Stats().totalAllocations;
    for (auto _ : state) {
        const clock::time_point start = clock::now();
        tick();
        const clock::time_point end = clock::now();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(end - start).count());
        state.PauseTiming();
        next += kTick;
        if (next > end)
            std::this_thread::sleep_until(next);
        else
            next = end;
        state.ResumeTiming();
    }
    state.counters["slowest_tick_ms"] = slowest;
    state.counters["allocations_per_tick"] =
        benchmark::Counter(static_cast<double>(Memory_Stats().totalAllocations - allocationsBefore),
                           benchmark::Counter::kAvgIterations);
}

void BM_SampleWorldTick(benchmark::State& state) {
    const bool started = start_world();
    if (!started || !wait_for_scene()) {
        if (started)
            stop_world();
        state.SkipWithError("the sample world did not start");
        return;
    }
    GameMain* game = GameMain::getInstance();
    CGLGraphics* canvas = GameMain::getGraphicNR();
    NullBackend recorder;
    CGLBackend* previous = CGLBackend::install(&recorder);
    paced_ticks(state, [&] {
        canvas->clear();
        game->cycle();
        game->paint();
        g_gameServices.engine.particlesUpdate(0.04f);
        canvas->apply();
        canvas->clear();
    });
    CGLBackend::install(previous);
    state.counters["gl_calls_per_tick"] =
        benchmark::Counter(static_cast<double>(recorder.calls), benchmark::Counter::kAvgIterations);
    stop_world();
}

void BM_SampleWorldTickWithGlDraw(benchmark::State& state) {
    const bool started = start_world();
    if (!started || !wait_for_scene()) {
        if (started)
            stop_world();
        state.SkipWithError("the sample world did not start");
        return;
    }
    // Each frame is finished on the GPU inside its tick, so no frame queues
    // behind the next.
    paced_ticks(state, [] {
        gmain_loop();
        glFinish();
    });
    stop_world();
}

void BM_SampleWorldStartupToFirstFrame(benchmark::State& state) {
    if (!bench_gl_context(kWidth, kHeight)) {
        state.SkipWithError("no GL context");
        return;
    }
    server();
    for (auto _ : state) {
        start_world();
        gmain_loop();
        glFinish();
        state.PauseTiming();
        stop_world();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_SampleWorldTick)->Unit(benchmark::kMicrosecond)->Iterations(kTicks);
BENCHMARK(BM_SampleWorldTickWithGlDraw)->Unit(benchmark::kMicrosecond)->Iterations(kTicks);
BENCHMARK(BM_SampleWorldStartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
