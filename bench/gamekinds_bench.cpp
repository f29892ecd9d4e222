// One tick of the game's world of 200 sprites (the role, NPCs, net players
// and pets) walking over an open map through the sprite registry's cycle:
// ours runs the kinds' own cycles (head strings near the role, the random
// script tick, the role's target passes and touching-sprite check) with the
// role cycling its target every few ticks; the yardstick runs the same
// sprites through the engine's plain game-sprite cycle. Reported in ms per
// tick and as a share of the 40 ms tick.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstdint>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/threads/monitor.h"
#include "game/base/gameconfigex.h"
#include "game/world/gamekinds.h"
#include "game/world/gamerole.h"
#include "game/world/gameworldex.h"
#include "game/base/objectex.h"
#include "framework/global.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/ref.h"
#include "lib/services.h"
#include "lib/vector.h"
#include "tools/mapwriter.h"
#include "tools/pngfixture.h"

namespace {

using fixtures::Bytes;

// The total includes the role: the creation loop starts at 1 and adds the other 199.
constexpr int kSprites = 200;
constexpr int kColumns = 40, kRows = 40;  // tiles of 32 x 16: a 1280 x 640 map

// A linear congruential step modulo 2^32. The low bits of such a generator repeat after short
// periods, so the lowest 8 are dropped. The result is below 2^24 and stays non-negative when cast
// to int. The state lives with the caller, so a fixed seed gives a repeatable sequence.
uint32_t next(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

Bytes open_package() {
    fixtures::MapPackageDesc d;
    d.stage.tileWidth = 32;
    d.stage.tileHeight = 16;
    d.stage.packageNumber = 3;
    d.npcImages = {fixtures::sample_npc_image()};
    d.npcCtn = fixtures::sample_npc_ctn(5);
    d.landforms = {fixtures::ldf_write(fixtures::ldf_tiles_image(1, 4, 4), {{0, 1}})};
    fixtures::MapDesc m;
    m.key = 5;
    m.width = kColumns * 32;
    m.height = kRows * 16;
    m.terrain = true;
    m.landform = 0;
    m.terrainRows = std::vector<Bytes>(kRows, Bytes(kColumns, 0));
    m.layers.resize(7);
    d.maps = {{5, m}};
    // The collision grid has two cells per tile each way: 80 x 80 cells over 1280 x 640 pixels, so
    // a cell is 16 x 8 pixels. Each cell holds the same value. The key 5 has to match the map's
    // own key and the one in targetMapKey.
    d.collisions = {{5, fixtures::collision_write(std::vector<Bytes>(kRows * 2, Bytes(kColumns * 2, 2)))}};
    return fixtures::map_package_write(d);
}

struct Scene {
    // The service lambdas capture nothing and reach the scene through this pointer. Two scenes
    // alive at once would both be served from the one built last.
    static Scene* current;
    _GameWorld* world = nullptr;
    SpriteManager* registry = nullptr;
    _gamerole* role = nullptr;
    std::vector<_mvsprite*> sprites;
    uint32_t seed = 20261228u;
    bool game;

    explicit Scene(bool gameCycles) : game(gameCycles) {
        current = this;
        GLOBAL = new CGlobal();
        GLOBAL->monitor = synchronized_create();
        GLOBAL->objectFreeFuncPtr = objectex_free;
        GAME_CONFIG = new GameConfigEx();
        worldservices_reset();
        WORLD_SERVICES.world = [] { return current->world; };
        WORLD_SERVICES.spriteList = [] { return current->registry->spriteList(); };
        SPRITE_SERVICES.spriteManager = [] { return current->registry; };
        gamesprite_install_ops();
        gamesprites_install();
        registry = new SpriteManager();
        world = GameWorldEx_create();
        // The map key sits in the low bits and the package number above it: 5 | (3 << 4) is 5 + 48
        // = 53. Both parts match open_package, and the key is set before the package is received.
        world->targetMapKey = 5 | (3 << 4);
        _bytearr* bytes = fixtures::to_bytearr(open_package());
        GameWorld_recvMap(world, bytes);
        object_free(&bytes->head);

        role = gamerole_create_role(1, nullptr);
        GameWorldEx_of(world)->role = mvsprite_object(&role->base);
        place(&role->base);
        for (int i = 1; i < kSprites; ++i) {
            _mvsprite* m = nullptr;
            // For i from 1 to 199 this makes 66 NPCs, 67 net players and 66 pets. Their ids run
            // from 1001 to 1199 and so never meet the role's id 1.
            if (i % 3 == 0)
                m = &gamenpc_createGameNpc(0, 1000 + i)->base;
            else if (i % 3 == 1)
                m = &gamenetplayer_create_netplayer(1000 + i)->base;
            else
                m = &gamepet_create(0, 1000 + i)->base;
            m->faction = static_cast<int8_t>(next(&seed) % 4);
            m->randomInterval = 500;
            place(m);
            sprites.push_back(m);
        }
        if (!game) {
            // The yardstick keeps the same sprites, positions and map and replaces just the cycle
            // entry. This comes after creation, so that it overrides what the creating calls
            // installed.
            sprite_methods(mvsprite_sprite(&role->base))->cycle = gamesprite_cycle;
            for (_mvsprite* m : sprites)
                sprite_methods(mvsprite_sprite(m))->cycle = gamesprite_cycle;
        }
    }
    void place(_mvsprite* m) {
        // The 16 pixel margin keeps sprites off the map's edge: x falls in 16 to 1263 and y in 16
        // to 623.
        sprite_set_position(mvsprite_sprite(m), 16 + static_cast<int>(next(&seed) % (kColumns * 32 - 32)),
                            16 + static_cast<int>(next(&seed) % (kRows * 16 - 32)));
        sprite_set_show(mvsprite_sprite(m), 1);
    }
    void walk(_mvsprite* m) {
        _sprite* s = mvsprite_sprite(m);
        // Picks one of four values for the action's second argument. Each call takes one number
        // from the shared seed.
        gamesprite_process_action(s, static_cast<int>(next(&seed) % 4), 1, 0);
    }
    void tick(int n) {
        // n starts at 1, so the first walk is given on tick 25, which is one second of 40 ms
        // ticks. Walking is not tied to the game flag, so both variants spend the same draws from
        // the seed on it.
        if (n % 25 == 0) {
            walk(&role->base);
            for (_mvsprite* m : sprites)
                walk(m);
        }
        // Retargeting belongs to the measured game cycles, so the yardstick skips it. On ticks
        // such as 25 the sprites get their new walk first and the role then changes its target.
        if (game && n % 5 == 0)
            gemerole_changeNextTarget(role);
        registry->Cycle();
    }
    ~Scene() {
        // The sprites are released while the world, the registry and GLOBAL still exist, so code
        // reached from their release can still use the services.
        for (_mvsprite* m : sprites)
            object_free(mvsprite_object(m));
        object_free(&world->head);
        registry->Clear();
        delete registry;
        delete GAME_CONFIG;
        GAME_CONFIG = nullptr;
        delete GLOBAL;
        GLOBAL = nullptr;
        worldservices_reset();
        // The installed lambdas read the scene through current, so they must not stay in place
        // once it is gone.
        SPRITE_SERVICES = {};
        gamespriteactions_reset();
        CGLTextureManager::destroy();
    }
};

Scene* Scene::current = nullptr;

void run(benchmark::State& state, bool game) {
    Scene scene(game);
    int n = 0;
    for (auto _ : state)
        scene.tick(++n);
    // A rate counter is divided by the measured seconds and kInvert then takes the reciprocal. For
    // 500 ticks in 1 second, 500 / 1000 = 0.5 per second becomes 2 ms per tick.
    state.counters["ms_per_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The divisor 2500 is 1000 ms times 100 percent over 40 ms. The same 500 ticks in 1 second
    // give 0.2, inverted to 5, and 2 ms is indeed 5 percent of 40 ms.
    state.counters["percent_of_40ms_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 2500.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GameWorldTargeting_Ours(benchmark::State& state) { run(state, true); }
void BM_GameWorldTargeting_Base(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_GameWorldTargeting_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameWorldTargeting_Base)->Unit(benchmark::kMicrosecond);

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
