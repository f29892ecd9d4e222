// The cost of one tick of a started engine with an empty world: the logic
// step, the drawing step and the particle step as the loop step runs them,
// then the frame replayed onto a recording canvas (no GL), reported as a
// share of the 40 ms tick (scripts/bench.sh prints the share). Later scenes
// (maps, sprites, scripts) extend it.
#include <benchmark/benchmark.h>

#include "kavro/framework/gameservices.h"
#include "kavro/framework/gamemain.h"
#include "kavro/framework/entry/gmain.h"
#include "lib/object.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"

namespace {

// Takes every GL call of the replay and does nothing with it.
class RecordingBackend : public CGLBackend {
public:
    void setScissorTest(bool) override { ++calls; }
    void scissor(int, int, int, int) override { ++calls; }
    void viewport(int, int, int, int) override { ++calls; }
    void setBlend(bool) override { ++calls; }
    void blendFunc(int, int) override { ++calls; }
    void depthMask(bool) override { ++calls; }
    void bindTexture(CGLTexture*) override { ++calls; }
    void useProgram(CGLProgram*) override { ++calls; }
    void loadProjection(CGLProgram*, const CGLProjection&) override { ++calls; }
    void setSampler(CGLProgram*, int, int) override { ++calls; }
    void useVertexBuffer(CGLVertexBuffer*) override { ++calls; }
    void vertexAttributes(CGLProgram*, int, bool) override { ++calls; }
    void drawQuads(int) override { ++calls; }
    void drawArrays(int, int) override { ++calls; }
    int64_t calls = 0;
};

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
    RecordingBackend recorder;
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

BENCHMARK_MAIN();
