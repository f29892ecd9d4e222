// The cost of one tick of a started engine with an empty world: the logic
// step, the drawing step and the particle step as the loop step runs them,
// then the frame replayed onto a recording canvas (no GL), reported as a
// share of the 40 ms tick (scripts/bench.sh prints the share). Later scenes
// (maps, sprites, scripts) extend it.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include "framework/gameservices.h"
#include "framework/gamemain.h"
#include "jni/entry/gmain.h"
#include "lib/object.h"
#include "bench/null_backend.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"

namespace {

// A world with nothing in it: its slots run and do nothing.
void install_empty_world() {
    GameServices& s = g_gameServices;
    s.world.create = [] { return reinterpret_cast<_GameWorld*>(integer_create(0)); };
    s.world.cycle = [](_GameWorld*) {};
    s.world.moveMap = [](_GameWorld*) {};
    s.world.draw = [](_GameWorld*, int, int) {};
    s.world.processPacket = [](_GameWorld*, _UASegment*) {};
    s.world.hasCurrentMap = [](_GameWorld*) { return false; };
}

void BM_TickEmptyWorld(benchmark::State& state) {
    install_empty_world();
    gmain_create(960, 640);
    GameMain* game = GameMain::getInstance();
    CGLGraphics* canvas = GameMain::getGraphicNR();
    NullBackend recorder;
    CGLBackend* previous = CGLBackend::install(&recorder);
    for (auto _ : state) {
        // The loop step's own order, with the replay onto the recorder.
        canvas->clear();
        game->cycle();
        game->paint();
        g_gameServices.engine.particlesUpdate(0.04f);
        canvas->apply();
        canvas->clear();
    }
    CGLBackend::install(previous);
    gmain_free();
    gameservices_reset();
    state.counters["gl_calls_per_tick"] =
        benchmark::Counter(static_cast<double>(recorder.calls), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_TickEmptyWorld)->Unit(benchmark::kMicrosecond);

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
