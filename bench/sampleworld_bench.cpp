// The sample world's tick against the 40 ms budget: the engine started on
// the sample world against the loopback game server, its map loaded and
// the scripts running; one tick is the loop step's cycle, paint and
// particle step with the frame's canvas replayed onto a recording backend
// (no GL), and beside it the same tick with the real glDraw on llvmpipe.
// Also the whole start-up, from creating the process to the first drawn
// frame. scripts/bench.sh prints the ticks as shares of the 40 ms tick.
#include <benchmark/benchmark.h>

#include <unistd.h>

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
#include "render/GLBackend.h"
#include "render/GLGraphics.h"
#include "tests/support/gameserver.h"
#include "tools/sampleworld.h"
#include "tools/sampleworld_server.h"

namespace {

namespace sw = fixtures::sampleworld;

constexpr int kWidth = 960, kHeight = 640;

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

// Loop steps until the world shows its map (the server answers in real time).
bool wait_for_map() {
    for (int i = 0; i < 2000; ++i) {
        gmain_loop();
        _GameWorld* world = GameMain::getWorldNR();
        if (world && world->map)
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

void BM_SampleWorldTick(benchmark::State& state) {
    if (!start_world() || !wait_for_map()) {
        state.SkipWithError("the sample world did not start");
        return;
    }
    GameMain* game = GameMain::getInstance();
    CGLGraphics* canvas = GameMain::getGraphicNR();
    NullBackend recorder;
    CGLBackend* previous = CGLBackend::install(&recorder);
    for (auto _ : state) {
        canvas->clear();
        game->cycle();
        game->paint();
        g_gameServices.engine.particlesUpdate(0.04f);
        canvas->apply();
        canvas->clear();
    }
    CGLBackend::install(previous);
    state.counters["gl_calls_per_tick"] =
        benchmark::Counter(static_cast<double>(recorder.calls), benchmark::Counter::kAvgIterations);
    stop_world();
}

void BM_SampleWorldTickWithGlDraw(benchmark::State& state) {
    if (!start_world() || !wait_for_map()) {
        state.SkipWithError("the sample world did not start");
        return;
    }
    for (auto _ : state)
        gmain_loop();
    // The last frame is on the GPU before the clock stops.
    glFinish();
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

BENCHMARK(BM_SampleWorldTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleWorldTickWithGlDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleWorldStartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
