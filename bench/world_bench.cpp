// The map view's per-tick depth order of a busy scene (100 to 10,000 moving
// sprites among 2,000 map objects in 7 layers) against a yardstick doing the
// same work: the sprites' (layer, y, x) keys gathered the same way, stably
// sorted and merged into each layer's already-sorted map objects (both sides'
// lists are compared before timing), and one tick of a 300-sprite scene:
// the world's cycle and frame on the canvas, replayed onto a recording
// backend (no GL), reported as a share of the 40 ms tick.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "kavro/map/GameMap.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/spritemethods.h"
#include "kavro/world/worldservices.h"
#include "lib/vector.h"
#include "bench/null_backend.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"
#include "tools/mapwriter.h"
#include "tools/pngfixture.h"

namespace {

using fixtures::Bytes;

constexpr int kObjects = 2000, kLayers = 7;
constexpr int kColumns = 60, kRows = 80, kTileW = 32, kTileH = 16;  // 1920 x 1280 pixels
constexpr int kViewW = 960, kViewH = 640;

uint32_t next(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

// A sprite as the view sees one: the header, the operation row, a point, a
// layer; it draws a small square.
struct BenchSprite {
    _spritehead h;
    int x, y, layer;
};

BenchSprite* self(_sprite* s) { return reinterpret_cast<BenchSprite*>(s); }

struct Scene {
    _GameWorld* world = nullptr;
    _vector* registry = nullptr;
    std::vector<BenchSprite> sprites;
    CGLGraphics* canvas = nullptr;
    uint32_t seed = 20241227u;

    explicit Scene(int spriteCount = 300) {
        fixtures::MapPackageDesc d;
        d.stage.tileWidth = kTileW;
        d.stage.tileHeight = kTileH;
        d.stage.packageNumber = 3;
        d.npcImages = {fixtures::sample_npc_image()};
        d.npcCtn = fixtures::sample_npc_ctn(5);
        d.landforms = {fixtures::ldf_write(fixtures::ldf_tiles_image(1, 4, 4), {{0, 1}})};
        fixtures::MapDesc m;
        m.key = 5;
        m.width = kColumns * kTileW;
        m.height = kRows * kTileH;
        m.terrain = true;
        m.landform = 0;
        m.terrainRows = std::vector<Bytes>(kRows, Bytes(kColumns, 0));
        m.layers.resize(kLayers);
        for (int i = 0; i < kObjects; ++i)
            m.layers[next(&seed) % kLayers].push_back(
                {static_cast<int>(next(&seed) % 5), static_cast<int>(next(&seed) % m.width),
                 static_cast<int>(next(&seed) % m.height), {}});
        d.maps = {{5, m}};

        static Scene* current;
        current = this;
        worldservices_reset();
        WORLD_SERVICES.world = [] { return current->world; };
        WORLD_SERVICES.viewWidth = [] { return kViewW; };
        WORLD_SERVICES.viewHeight = [] { return kViewH; };
        WORLD_SERVICES.spriteList = [] { return current->registry; };
        WORLD_SERVICES.frameCanvas = [] { return current->canvas; };

        world = GameWorld_create();
        world->targetMapKey = 53;
        _bytearr* bytes = fixtures::to_bytearr(fixtures::map_package_write(d));
        GameWorld_recvMap(world, bytes);
        object_free(&bytes->head);

        sprites.resize(static_cast<size_t>(spriteCount));
        registry = vector_create();
        for (BenchSprite& s : sprites) {
            s.h = {};
            s.h.head.count = 1000;
            s.h.head.tag = TAG_GAMENPC;
            s.h.methods.getx = [](_sprite* p) { return self(p)->x; };
            s.h.methods.gety = [](_sprite* p) { return self(p)->y; };
            s.h.methods.getLayerIndex = [](_sprite* p) { return self(p)->layer; };
            s.h.methods.draw = [](_sprite* p, _graphic* g, int cx, int cy) {
                if (CGLGraphics* c = CGLGraphics::fromObject(reinterpret_cast<_object*>(g)))
                    c->fillRect(self(p)->x - cx - 8, self(p)->y - cy - 24, 16, 24);
            };
            s.x = static_cast<int>(next(&seed) % (kColumns * kTileW));
            s.y = static_cast<int>(next(&seed) % (kRows * kTileH));
            s.layer = static_cast<int>(next(&seed) % kLayers);
            vector_add(registry, &s.h.head);
        }
        canvas = new CGLGraphics(60000);
    }
    ~Scene() {
        object_free(&world->head);
        object_free(&registry->head);
        object_free(canvas->asObject());
        worldservices_reset();
        CGLTextureManager::destroy();
    }
    // Every sprite takes a step, as walking sprites do between ticks.
    void walk() {
        for (BenchSprite& s : sprites) {
            s.y += static_cast<int>(next(&seed) % 5) - 2;
            s.x += static_cast<int>(next(&seed) % 5) - 2;
        }
    }
};

struct Key {
    int layer, y, x;
    _object* entry;
};

// The yardstick's lists: per layer, the map objects (which never move, so
// they stay sorted as the map gave them) merged with the sprites sorted
// stably by (y, x), in vectors of its own.
struct FairOrder {
    std::vector<Key> keys;
    std::vector<std::vector<_object*>> lists;

    void update(Scene& scene) {
        _objectarr* layers = scene.world->view->mapData->map->layers;
        lists.resize(static_cast<size_t>(layers->length));
        keys.clear();
        for (int i = 0; i < scene.registry->size; ++i) {
            auto* s = reinterpret_cast<_sprite*>(scene.registry->items[i]);
            _spritemethods* m = sprite_methods(s);
            const int layer = m->getLayerIndex(s);
            if (layer < 0 || layer >= layers->length)
                continue;
            keys.push_back({layer, m->gety(s), m->getx(s), &reinterpret_cast<_spritehead*>(s)->head});
        }
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.layer != b.layer)
                return a.layer < b.layer;
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        size_t k = 0;
        for (int l = 0; l < layers->length; ++l) {
            auto* list = reinterpret_cast<_vector*>(layers->data[l]);
            std::vector<_object*>& out = lists[static_cast<size_t>(l)];
            out.clear();
            int o = 0;
            for (; k < keys.size() && keys[k].layer == l; ++k) {
                for (; o < list->size; ++o) {
                    auto* r = reinterpret_cast<_shortarr*>(list->items[o]);
                    if (keys[k].y < r->data[2] || (keys[k].y == r->data[2] && keys[k].x < r->data[1]))
                        break;
                    out.push_back(list->items[o]);
                }
                out.push_back(keys[k].entry);
            }
            out.insert(out.end(), list->items + o, list->items + list->size);
        }
    }
};

// Both sides order the same walked scene; their lists must match entry for
// entry. The view's lists are left holding the map objects only.
bool same_order(Scene& scene, FairOrder& fair) {
    scene.walk();
    fair.update(scene);
    GameView_updateYOrder(scene.world->view);
    _objectarr* layers = scene.world->view->mapData->map->layers;
    bool same = true;
    for (int l = 0; l < layers->length; ++l) {
        auto* list = reinterpret_cast<_vector*>(layers->data[l]);
        const std::vector<_object*>& other = fair.lists[static_cast<size_t>(l)];
        same = same && static_cast<size_t>(list->size) == other.size() &&
               std::equal(other.begin(), other.end(), list->items);
    }
    GameView_clearYOrder(scene.world->view);
    return same;
}

void BM_DepthOrder_Ours(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    FairOrder fair;
    if (!same_order(scene, fair)) {
        state.SkipWithError("ours and the yardstick order the scene differently");
        return;
    }
    _GameView* view = scene.world->view;
    int placed = 0;
    for (auto _ : state) {
        scene.walk();
        placed = GameView_updateYOrder(view);
        benchmark::DoNotOptimize(placed);
    }
    state.counters["sprites_placed"] = placed;
}

void BM_DepthOrder_Base(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    FairOrder fair;
    if (!same_order(scene, fair)) {
        state.SkipWithError("ours and the yardstick order the scene differently");
        return;
    }
    for (auto _ : state) {
        scene.walk();
        fair.update(scene);
        benchmark::DoNotOptimize(fair.lists.data());
    }
}

void BM_WorldTick300Sprites(benchmark::State& state) {
    Scene scene;
    CGLGraphics::screenWidth = kViewW;
    CGLGraphics::screenHeight = kViewH;
    CGLGraphics::setViewScale(1.0f);
    NullBackend recorder;
    CGLBackend* previous = CGLBackend::install(&recorder);
    _GameWorld* world = scene.world;
    world->scrollX = -400;
    world->scrollY = -300;
    int64_t vertices = 0;
    for (auto _ : state) {
        scene.walk();
        GameWorld_cycle(world);
        GameWorld_draw(world, kViewW, kViewH);
        vertices += scene.canvas->getVertexCount();
        scene.canvas->apply();
        scene.canvas->clear();
    }
    CGLBackend::install(previous);
    state.counters["vertices_per_tick"] = benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kAvgIterations);
    state.counters["gl_calls_per_tick"] =
        benchmark::Counter(static_cast<double>(recorder.calls), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_DepthOrder_Ours)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DepthOrder_Base)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldTick300Sprites)->Unit(benchmark::kMillisecond);

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
