// The outside world map as it runs while shown: every frame a drag step,
// the map's tick (the information refresh and the clamp) and its frame of
// terrain rows and 1,200 resource points with their plates and labels on
// the frame canvas, replayed onto a recording backend (no GL). Reported as
// a share of the 40 ms tick.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstdint>
#include <vector>

#include "bench/null_backend.h"
#include "cpci/gl/GLTextureManager.h"
#include "render/graphic/graphic.h"
#include "cpci/text/offscreen.h"
#include "cpci/text/textraster.h"
#include "game/outmap/outmap.h"
#include "game/outmap/outmapres.h"
#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/ua/uasegment.h"
#include "kavro/ua/uaservices.h"
#include "kavro/programs/gtl.h"
#include "lib/object.h"
#include "lib/random.h"
#include "lib/string.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"
#include "tools/ctnwriter.h"
#include "tools/rukwriter.h"

namespace {

constexpr int kViewW = 960, kViewH = 640;
constexpr int kPoints = 1200;

// Copies into an engine array that the caller must release. Its elements are signed, so 0xFF is
// stored as -1 with the same bits.
_bytearr* bytes_of(const fixtures::Bytes& b) {
    _bytearr* a = bytearr_create(static_cast<int>(b.size()));
    for (size_t i = 0; i < b.size(); ++i)
        a->data[i] = static_cast<int8_t>(b[i]);
    return a;
}

// Makes an image set of diagonal stripes and binds it as a texture under the given name; the
// caller owns the result. Pixel values are (x + y + i) % 3, so they stay inside the three-colour
// palette and the stripes shift by one from frame to frame.
_imageset* palette_set(int frames, int w, int h, const char* name) {
    fixtures::RukPlainDesc desc;
    desc.palettes = {{0xFF336699u, 0xFF000000u, 0xFF88AA22u}};
    for (int i = 0; i < frames; ++i) {
        fixtures::RukFrameDesc f;
        f.width = w;
        f.height = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.data.push_back(static_cast<uint8_t>((x + y + i) % 3));
        desc.frames.push_back(f);
    }
    _bytearr* b = bytes_of(fixtures::ruk_write_plain(desc));
    _imageset* set = imageset_create3(b);
    object_free(&b->head);
    _wstring* pool = string_create4("outmap");
    _wstring* n = string_create4(name);
    imageset_bindTexture(set, pool, n, 0, 1);
    object_free(&pool->head);
    object_free(&n->head);
    return set;
}

// Sixteen one-piece frames over the frames of a bound tile image.
_object* tile_set(_imageset* image) {
    fixtures::CtnDesc desc;
    for (int f = 0; f < 16; ++f)
        desc.frames.push_back({fixtures::CtnPiece{0, f, 0, -32, -32}});
    desc.animates = {{fixtures::CtnEntry{0, 0, 0, 1}}};
    desc.imageNames = {"tiles.ruk"};
    _objectarr* images = objectarr_create(1);
    objectarr_set(images, 0, &image->head);
    _bytearr* b = bytes_of(fixtures::ctn_write(desc));
    _RukAnimateSet* set = RukAnimateSet_create1(images, b);
    object_free(&b->head);
    object_free(&images->head);
    // The cast relies on the object header lying at the start of the set.
    return reinterpret_cast<_object*>(set);
}

// Everything the map needs to run without the game: images, canvas, host hooks and the map itself.
// The hooks capture nothing and reach the instance through me, so only one Env may be alive at a
// time.
struct Env {
    _imageset* ui = nullptr;
    _imageset* tiles = nullptr;
    _imageset* resources[3] = {};
    _object* tileSet = nullptr;
    CGLGraphics* canvas = nullptr;
    _OutMap* map = nullptr;
    int64_t requests = 0;
    int nextId = 0;

    static Env* me;
    static _GTL* panel() {
        alignas(_GTL) static unsigned char storage[sizeof(_GTL)] = {};
        auto* p = reinterpret_cast<_GTL*>(storage);
        p->head.count = kObjectCountSaturated;
        p->head.tag = TAG_GTL;
        return p;
    }

    Env() {
        me = this;
        CGLTextureManager::fontScale = 1.0f;
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
        // The cast is unchecked and needs the fake rasteriser behind this context. The fixed 9 per
        // glyph agrees with the stringWidth hook below, where a text of 4 characters measures 36.
        static_cast<CFakeTextRasteriser*>(graphic_text_context(CGLGraphics::gc))->glyphWidth = [](int, int) {
            return 9;
        };
        CGLGraphics::screenWidth = kViewW;
        CGLGraphics::screenHeight = kViewH;
        CGLGraphics::setViewScale(1.0f);
        canvas = new CGLGraphics(4096);
        canvas->setFont(16);
        ui = palette_set(25, 16, 16, "ui_outmap.ruk");
        tiles = palette_set(16, 64, 32, "tiles.ruk");
        for (int i = 0; i < 3; ++i)
            resources[i] = palette_set(8, 24, 24, ("maps_res_" + std::to_string(i + 1) + ".ruk").c_str());
        tileSet = tile_set(tiles);

        // The hooks are filled in before the map is created, because its set-up and every later
        // tick go through them.
        OUTMAP_HOST = {};
        OUTMAP_HOST.viewWidth = [] { return kViewW; };
        OUTMAP_HOST.viewHeight = [] { return kViewH; };
        OUTMAP_HOST.findProgram = [](_wstring*) { return panel(); };
        OUTMAP_HOST.callback = [](_GTL*, _wstring*, _intarr*) { return 0; };
        OUTMAP_HOST.sendRequest = [](_UASegment*) { ++me->requests; };
        g_uaServices.nextRequestId = [] { return ++me->nextId; };
        OUTMAP_HOST.serverTime = [] { return 1000; };
        OUTMAP_HOST.loadAnimateSet = [](_wstring*) { return object_addref(me->tileSet); };
        // Picks a resource set by the end of the name: one ending in _2.ruk gives resources[1],
        // and a name with none of the three endings gives the ui set. The added reference belongs
        // to the caller, while Env keeps its own.
        OUTMAP_HOST.loadImageSet = [](_wstring* name) {
            _imageset* s = me->ui;
            for (int i = 0; i < 3; ++i)
                if (string_ends_with_char(name, ("_" + std::to_string(i + 1) + ".ruk").c_str()))
                    s = me->resources[i];
            object_addref(&s->head);
            return s;
        };
        OUTMAP_HOST.stringWidth = [](_wstring* t) { return t ? 9 * t->length : 0; };

        map = OutMap_create();
        // A fixed seed, so each run draws the same terrain.
        _RUKINT64 seed = INT64Init(0, 7);
        Random_SetSeed(&seed);
        _wstring* uiName = string_create4("ui_outmap.ruk");
        OutMap_initMap(map, 160, 160, &seed, nullptr, nullptr, uiName, 80, 80, 3);
        object_free(&uiName->head);
        OutMap_show(map, 1);
        OutMap_setScale(map, 0.5f, 1);
        OutMap_GoToPosition(map, 80, 80);
        // Must come before receive_points, which answers the request left pending here by copying
        // its id.
        OutMap_RefreshMapInfo(map, 1);
        receive_points();
    }
    ~Env() {
        g_uaServices.nextRequestId = nullptr;
        // The map goes first, while the hooks are still in place; the images it drew from are
        // released after it.
        object_free(&map->head);
        outmap_host_reset();
        object_free(tileSet);
        object_free(&tiles->head);
        object_free(&ui->head);
        for (_imageset* s : resources)
            object_free(&s->head);
        object_free(canvas->asObject());
        object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
        CGLGraphics::gc = nullptr;
        CGLTextureManager::destroy();
    }

    // 1,200 points over the tiles round the view, some of them the
    // player's own.
    void receive_points() {
        std::vector<uint8_t> b;
        auto u8 = [&](int v) { b.push_back(static_cast<uint8_t>(v)); };
        // Numbers are written with the high byte first: 5000 as s32 becomes 0, 0, 19, 136.
        auto s16 = [&](int v) {
            u8(v >> 8);
            u8(v);
        };
        auto s32 = [&](int v) {
            s16(v >> 16);
            s16(v);
        };
        s16(74);
        s32(map->pointRequest ? map->pointRequest->requestId : 0);
        s16(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            // Set number and frame, for example "2,2" for i = 10. The ranges match the three
            // resource sets of eight frames each.
            const std::string picture = std::to_string(1 + i % 3) + "," + std::to_string(i % 8);
            // Forty points per row: columns 60 to 99 and rows 60 to 89, so no two points share a
            // tile and all lie round position 80, 80.
            s32(60 + i % 40);
            s32(60 + i / 40);
            s16(static_cast<int>(picture.size()));
            for (char c : picture)
                u8(c);
            u8(i % 5);
            u8(1 + i % 30);
            s32(5000);
            // Every seventh point carries 3, the number given last to OutMap_initMap; the others
            // carry 9.
            s32(i % 7 == 0 ? 3 : 9);
        }
        _UASegment* s = UASegment_create_received(b.data(), static_cast<int>(b.size()));
        OutMap_recvResPointInfo(map, s);
        object_free(&s->head);
    }
};

Env* Env::me = nullptr;

void BM_OutMapDragAndDrawTick1200Points(benchmark::State& state) {
    Env env;
    NullBackend recorder;
    // The previous backend is kept and put back after the loop, before recorder goes out of scope.
    CGLBackend* previous = CGLBackend::install(&recorder);
    if (env.map->pointCount != kPoints)
        state.SkipWithError("the points were not taken");
    // Drops the requests sent during set-up, so the counter covers the timed frames only.
    env.requests = 0;
    int x = kViewW / 2, y = kViewH / 2, step = 4;
    // The drag steps in the loop continue from this press, so it has to come first.
    OutMap_pointerPressed(env.map, x, y);
    int64_t vertices = 0;
    int frame = 0;
    for (auto _ : state) {
        // Back and forth across a block edge, so requests go out too.
        if (++frame % 60 == 0)
            step = -step;
        // The direction flips before the move on every 60th frame, so x swings between 476 and 716
        // and y between 318 and 438, both inside the view however long the run lasts.
        x += step;
        y += step / 2;
        OutMap_pointerDraged(env.map, x, y);
        OutMap_cycle(env.map);
        OutMap_draw(env.map, env.canvas);
        // Read before clear empties the canvas for the next frame; without the clear, vertices
        // would pile up from frame to frame.
        vertices += env.canvas->getVertexCount();
        env.canvas->apply();
        env.canvas->clear();
    }
    CGLBackend::install(previous);
    // kAvgIterations divides the totals by the number of passes, which makes them values per tick.
    state.counters["vertices_per_tick"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kAvgIterations);
    state.counters["requests_per_tick"] =
        benchmark::Counter(static_cast<double>(env.requests), benchmark::Counter::kAvgIterations);
    state.counters["gl_calls_per_tick"] =
        benchmark::Counter(static_cast<double>(recorder.calls), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_OutMapDragAndDrawTick1200Points)->Unit(benchmark::kMillisecond);

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
