// One frame of the game's overlays on a busy screen: the HUD panel with 50
// items (a label, a filled slot, its outline and a translucent badge each),
// every one of them in a cooldown at its own angle, the mini map with its
// picture and 50 sprite dots, and a scrolling ticker message, drawn on the
// frame canvas and replayed onto a recording backend (no GL). Reported as a
// share of the 40 ms tick (scripts/bench.sh prints the share).
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <vector>

#include "bench/null_backend.h"
#include "cpci/gl/GLTextureManager.h"
#include "cpci/system/system.h"
#include "cpci/text/offscreen.h"
#include "game/hud/gamepanel.h"
#include "game/hud/minimap.h"
#include "game/world/mvsprite.h"
#include "game/hud/ticker.h"
#include "codec/rgbimage.h"
#include "kavro/map/GameMap.h"
#include "kavro/world/worldservices.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLBackend.h"
#include "render/GLGraphics.h"

namespace {

constexpr int kViewW = 960, kViewH = 640;
constexpr int kItems = 50, kDots = 50;

struct Scene {
    CGLGraphics* canvas = nullptr;
    GamePanel panel;
    std::vector<_object*> held;
    _MapData* md = nullptr;
    _GameMap* map = nullptr;
    _MiniMap* mini = nullptr;
    _vector* sprites = nullptr;
    // Keeps the dot records for the destructor, which frees them by hand after the sprite list has
    // been emptied.
    std::vector<_mvsprite*> dots;
    _gamesprite* role = nullptr;

    // Lets the captureless service lambdas find the scene. The constructor sets it before it
    // installs them.
    static Scene* current;

    Scene() {
        current = this;
        // Pins the engine clock to a fixed value, so cooldown progress depends on explicit
        // advances and not on how fast the benchmark runs.
        engineclock_set(1000000);
        CGLGraphics::screenWidth = kViewW;
        CGLGraphics::screenHeight = kViewH;
        CGLGraphics::setViewScale(1.0f);
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 3, 1);
        canvas = new CGLGraphics(60000);
        sprites = vector_create();
        role = reinterpret_cast<_gamesprite*>(mvsprite_alloc(TAG_GAMEROLE, sizeof(_mvsprite)));
        role->base.x = 700;
        role->base.y = 500;
        worldservices_reset();
        WORLD_SERVICES.frameCanvas = [] { return current->canvas; };
        WORLD_SERVICES.viewWidth = [] { return kViewW; };
        WORLD_SERVICES.viewHeight = [] { return kViewH; };
        WORLD_SERVICES.role = [] { return reinterpret_cast<_sprite*>(current->role); };
        WORLD_SERVICES.spriteList = [] { return current->sprites; };
        MINIMAP_SERVICES.markOf = mvsprite_mini_map_mark;

        for (int i = 0; i < kItems; ++i) {
            _intarr* props = intarr_create(5);
            // Alternates 120 and 20, so that each of the two ranges passed to panel.draw, 0 to 100
            // and 100 to 200, contains one of the values.
            props->data[0] = i % 2 ? 20 : 120;
            props->data[2] = 0xFFFFFF;
            props->data[4] = 1;
            auto* item = new GamePanelItem(i, props);
            object_free(&props->head);
            // Ten columns and five rows at a pitch of 56 leave 8 pixels between the 48 pixel
            // items. Item 49 lands at x 20 + 9 x 56 = 524 and y 300 + 4 x 56 = 524, so the grid
            // ends at 572 and fits the 960 x 640 view.
            item->setPanelItem(20 + (i % 10) * 56, 300 + (i / 10) * 56, 48, 48, -1, -1);
            _intarr* box = intarr_create(2);
            box->data[0] = box->data[1] = 48;
            _intarr* badge = intarr_create(2);
            badge->data[0] = badge->data[1] = 12;
            _wstring* label = string_create4("12");
            item->addItemData(&box->head, 0, 0, 6, 0x404040);
            item->addItemData(&box->head, 0, 0, 5, 0xC0C0C0);
            // The 12 pixel badge at x 36 ends flush with the slot's right edge at 48. The top byte
            // 0x80 makes it about half transparent. The cast is there because the literal exceeds
            // the range of int.
            item->addItemData(&badge->head, 36, 0, 7, static_cast<int>(0x80FF0000u));
            item->addItemData(&label->head, 4, 30, 0, 0);
            object_free(&box->head);
            object_free(&badge->head);
            object_free(&label->head);
            panel.addItem(item);
            // Gives up the creating reference. The panel goes on using the item through itemAt, so
            // it has to hold one of its own.
            object_free(item->asObject());
        }

        // Both kinds are registered before objects with their tags are created below.
        gamemap_register_kind();
        mapdata_register_kind();
        map = reinterpret_cast<_GameMap*>(object_create(TAG_GAMEMAP, sizeof(_GameMap)));
        map->key = 0x35;
        md = reinterpret_cast<_MapData*>(object_create(TAG_MAPDATA, sizeof(_MapData)));
        md->map = map;
        mini = MiniMap_create(md);
        auto* pixels = static_cast<int32_t*>(Memory_Malloc(300 * 300 * 4));
        // Each row is the same ramp from left to right. The sum carries out of the low byte:
        // column 159 gives 0xFF there, and column 160 gives 0x00 with the next byte up from 0x40
        // to 0x41. The top byte stays 0xFF.
        for (int i = 0; i < 300 * 300; ++i)
            pixels[i] = static_cast<int32_t>(0xFF204060u + (i % 300));
        _rgbimage* picture = rgbimage_create(pixels, nullptr, 300, 300);
        MiniMap_takePicture(mini, picture);
        object_free(&picture->head);
        uint32_t seed = 20241228u;
        for (int i = 0; i < kDots; ++i) {
            _mvsprite* s = mvsprite_alloc(TAG_GAMENPC, sizeof(_mvsprite));
            seed = seed * 1664525u + 1013904223u;
            // The shift comes before the cast, so the value fits 24 bits and the remainder lies in
            // 0 to 2399, never below zero.
            s->base.base.x = static_cast<int>(seed >> 8) % 2400;
            seed = seed * 1664525u + 1013904223u;
            s->base.base.y = static_cast<int>(seed >> 8) % 2400;
            // Cycles through styles 1, 2 and 3, so the dots are spread almost evenly over them.
            s->markStyle = static_cast<uint8_t>(1 + i % 3);
            s->markColour1 = 0xFF0000;
            s->markColour2 = 0xFFFFFF;
            // The high count lets the sprite list drop its references without freeing the record,
            // which the destructor does itself.
            s->base.base.head.count = 1000;
            dots.push_back(s);
            vector_add(sprites, &s->base.base.head);
        }

        // Ticker state is global to the process, so messages or layout from an earlier run are
        // dropped before this one is set up.
        gamepanel_reset_system_msg();
        gamepanel_set_system_msg_layout(0, 40, 60, 0);
        _wstring* message = string_create4("The gates of the eastern keep open at dusk: all travellers welcome");
        gamepanel_add_system_msg(message);
        object_free(&message->head);
    }

    ~Scene() {
        gamepanel_reset_system_msg();
        panel.clear();
        // The mini map goes before md and map, the records it was created from.
        object_free(&mini->head);
        // The list is emptied while the dots are still valid memory, because they are freed just
        // after.
        vector_removeall(sprites);
        object_free(&sprites->head);
        for (_mvsprite* s : dots)
            Memory_Free(s);
        Memory_Free(role);
        Memory_Free(md);
        Memory_Free(map);
        worldservices_reset();
        minimap_services_reset();
        // The canvas is released after the services are reset, so frameCanvas can no longer hand
        // out a dead pointer.
        object_free(canvas->asObject());
        object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
        CGLGraphics::gc = nullptr;
        CGLTextureManager::destroy();
        // Undoes the pinned clock, which would otherwise stay in force for code that runs after
        // this scene.
        engineclock_use_real();
    }

    // Second-long cooldowns started 19 ms apart: the frame shows the sweep
    // at angles from 0 to 340 degrees, every quarter of it.
    void startCooldowns() {
        // After the loop item 0 has run 50 x 19 = 950 ms of its 1000 and item 49 has run 19 ms, so
        // all are still active. The benchmark loop does not advance the clock itself. With more
        // than 52 items the first cooldown would be over before drawing starts, as 53 x 19 is
        // 1007.
        for (int i = 0; i < panel.itemCount(); ++i) {
            panel.itemAt(i)->setCd(1000);
            engineclock_advance(19);
        }
    }
};

Scene* Scene::current = nullptr;

void BM_HudFrame50ItemsMiniMapTicker(benchmark::State& state) {
    Scene scene;
    NullBackend recorder;
    // The recorder takes the place of the current backend, which is put back after the loop. That
    // has to happen before the function returns, since the recorder is a local object.
    CGLBackend* previous = CGLBackend::install(&recorder);
    scene.startCooldowns();
    int64_t vertices = 0;
    for (auto _ : state) {
        scene.panel.draw(nullptr, 0, 100);
        scene.panel.draw(nullptr, 100, 200);
        scene.mini->draw(scene.mini, scene.canvas->asGraphic());
        gamepanel_draw_system_msg();
        // Read before clear, which empties the canvas for the next frame.
        vertices += scene.canvas->getVertexCount();
        scene.canvas->apply();
        scene.canvas->clear();
    }
    CGLBackend::install(previous);
    // kAvgIterations divides the total by the number of iterations, so a sum over all frames is
    // reported as a figure for one frame.
    state.counters["vertices_per_frame"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kAvgIterations);
    state.counters["gl_calls_per_frame"] =
        benchmark::Counter(static_cast<double>(recorder.calls), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_HudFrame50ItemsMiniMapTicker)->Unit(benchmark::kMicrosecond);

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
