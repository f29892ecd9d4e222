// The map view's terrain: recording the batch table (one canvas per cell of
// the map) for the sample world's map (48 x 40 tiles of 32 x 16) and for a
// 256 x 256 map of 64 x 64 tiles, against recording the same tiles onto one
// canvas; and one frame's terrain on a 960 x 640 view, replayed from the
// table, against recording the visible tiles one by one every frame. Both
// frames are replayed onto a recording backend (no GL).
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include "bench/null_backend.h"
#include "cpci/gl/GLTextureManager.h"
#include "kavro/map/GameMap.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"
#include "tools/pngfixture.h"
#include "tools/samplemaps.h"

namespace {

constexpr int kViewW = 960, kViewH = 640;

struct Area {
    int columns, rows, tile;
};
// Range argument 0: the sample world's map; 1: the large map.
Area area(int which) { return which == 0 ? Area{48, 40, 32} : Area{256, 256, 64}; }

struct Scene {
    _GameWorld* world = nullptr;
    CGLGraphics* canvas = nullptr;

    explicit Scene(int which) {
        const Area a = area(which);
        fixtures::SampleMapOptions o;
        o.package = 1;
        o.maps = 1;
        o.columns = a.columns;
        o.rows = a.rows;
        o.tileWidth = a.tile;
        o.tileHeight = which == 0 ? 16 : a.tile;
        o.objectsPerLayer = 0;
        static Scene* current;
        current = this;
        worldservices_reset();
        WORLD_SERVICES.world = [] { return current->world; };
        WORLD_SERVICES.viewWidth = [] { return kViewW; };
        WORLD_SERVICES.viewHeight = [] { return kViewH; };
        WORLD_SERVICES.frameCanvas = [] { return current->canvas; };
        world = GameWorld_create();
        world->targetMapKey = 16;
        _bytearr* bytes = fixtures::to_bytearr(fixtures::sample_map_package(o));
        GameWorld_recvMap(world, bytes);
        object_free(&bytes->head);
        canvas = new CGLGraphics(60000);
    }
    ~Scene() {
        object_free(&world->head);
        object_free(canvas->asObject());
        worldservices_reset();
        CGLTextureManager::destroy();
    }
    _GameView* view() const { return world->view; }
};

void cells_counter(benchmark::State& state, _GameView* view) {
    int cells = 0, vertices = 0;
    _objectarr* table = view ? view->batchTable : nullptr;
    for (int r = 0; table && r < table->length; ++r) {
        auto* row = reinterpret_cast<_objectarr*>(table->data[r]);
        for (int c = 0; c < row->length; ++c)
            if (CGLGraphics* cell = CGLGraphics::fromObject(row->data[c])) {
                ++cells;
                vertices += cell->getVertexCount();
            }
    }
    state.counters["cells"] = cells;
    state.counters["vertices"] = vertices;
}

void BM_TerrainTableBuild_Ours(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GameView_rebuildBatchTable(scene.view());
        benchmark::DoNotOptimize(scene.view()->batchTable);
    }
    cells_counter(state, scene.view());
}

// The yardstick: the same tiles recorded onto one canvas, tile by tile.
void BM_TerrainTableBuild_Base(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    _GameView* view = scene.view();
    const int w = view->width, h = view->height;
    view->width = view->mapData->map->width;
    view->height = view->mapData->map->height;
    CGLGraphics one(60000);
    for (auto _ : state) {
        one.clear();
        GameView_drawMapNoBuffer(view, &one, 0, 0);
        benchmark::DoNotOptimize(one.getVertexCount());
    }
    view->width = w;
    view->height = h;
    state.counters["vertices"] = one.getVertexCount();
}

// One frame of terrain in the middle of the map, replayed.
template <bool kTable>
void terrain_frame(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    _GameView* view = scene.view();
    CGLGraphics::screenWidth = kViewW;
    CGLGraphics::screenHeight = kViewH;
    CGLGraphics::setViewScale(1.0f);
    NullBackend recorder;
    CGLBackend* previous = CGLBackend::install(&recorder);
    const int x = (view->mapData->map->width - kViewW) / 2 + 37, y = (view->mapData->map->height - kViewH) / 2 + 21;
    for (auto _ : state) {
        if (kTable)
            GameView_drawMap(view, scene.canvas, x, y);
        else
            GameView_drawMapNoBuffer(view, scene.canvas, x, y);
        scene.canvas->apply();
        scene.canvas->clear();
    }
    CGLBackend::install(previous);
    state.counters["gl_calls_per_frame"] =
        benchmark::Counter(static_cast<double>(recorder.calls), benchmark::Counter::kAvgIterations);
}

void BM_TerrainFrame_Ours(benchmark::State& state) { terrain_frame<true>(state); }
void BM_TerrainFrame_Base(benchmark::State& state) { terrain_frame<false>(state); }

BENCHMARK(BM_TerrainTableBuild_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainTableBuild_Base)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainFrame_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainFrame_Base)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
