// One tick of 200 game sprites walking into the walls of a map with the
// collision walk and its sliding, through the sprite registry's cycle, against
// the same sprites walking the same tick without collision checks; reported
// in ms per tick and as a share of the 40 ms tick.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstdint>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "config/gameconfig.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/vector.h"
#include "tools/mapwriter.h"
#include "tools/pngfixture.h"

namespace {

using fixtures::Bytes;

constexpr int kSprites = 200;
constexpr int kColumns = 40, kRows = 30;  // tiles of 32 x 16: 80 x 60 collision cells
// A cell is half a tile each way, 16 x 8 pixels. The blocked test divides by these same sizes, so
// a change to the tile size has to be carried over there.
constexpr int kCellColumns = kColumns * 2, kCellRows = kRows * 2;

// The shift discards the generator's weakest low bits and leaves a 24-bit value, so the casts to
// int below never turn negative.
uint32_t next(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

struct Scene {
    _GameWorld* world = nullptr;
    SpriteManager* registry = nullptr;
    GameConfig* config = nullptr;
    std::vector<_gamesprite*> sprites;
    std::vector<Bytes> grid;
    uint32_t seed = 20261227u;

    explicit Scene(bool collision) {
        // A static local can be used in a lambda without capturing it, so the service lambdas stay
        // captureless and still find the scene.
        static Scene* current;
        current = this;
        config = new GameConfig();
        GAME_CONFIG = config;
        worldservices_reset();
        WORLD_SERVICES.world = [] { return current->world; };
        SPRITE_SERVICES.spriteManager = [] { return current->registry; };
        gamesprite_install_ops();
        registry = new SpriteManager();

        // Horizontal walls every eight cell rows with a few gaps, and short
        // vertical stubs: sprites meet walls head-on and along their sides.
        grid.assign(kCellRows, Bytes(kCellColumns, 2));
        // Walls lie on rows 6, 14 and so on up to 54, seven in all. Columns where c % 13 is 0 or 1
        // stay open, which leaves gaps two cells or 32 pixels wide at columns 0 and 1, 13 and 14,
        // and so on.
        for (int r = 6; r < kCellRows; r += 8)
            for (int c = 0; c < kCellColumns; ++c)
                if (c % 13 > 1)
                    grid[r][c] = 0;
        // Stubs stand on columns 5, 14, 23 and so on, and fill the first three of each eight rows,
        // 24 pixels in height.
        for (int c = 5; c < kCellColumns; c += 9)
            for (int r = 0; r < kCellRows; ++r)
                if (r % 8 < 3)
                    grid[r][c] = 0;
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
        // The map gets the very grid that blocked reads, so the starting positions are checked
        // against the walls the sprites will meet.
        d.collisions = {{5, fixtures::collision_write(grid)}};
        world = GameWorld_create();
        // This is 5 + 48 = 53: map 5 of package 3, the same numbers as in the description above.
        world->targetMapKey = 5 | (3 << 4);
        _bytearr* bytes = fixtures::to_bytearr(fixtures::map_package_write(d));
        GameWorld_recvMap(world, bytes);
        object_free(&bytes->head);

        for (int i = 0; i < kSprites; ++i) {
            auto* g = reinterpret_cast<_gamesprite*>(object_create(TAG_GAMENPC, sizeof(_gamesprite)));
            // With so high a count, releases made elsewhere do not bring the record to zero before
            // the destructor frees it by hand.
            g->base.head.count = 1000;  // the bench owns the records
            gamesprite_init(g, 1, 1000 + i);
            int x, y;
            // Draws again until the spot is free, so no sprite starts inside a wall. x stays in 8
            // to 1271 and y in 8 to 471, which keeps each cell index in blocked within the grid.
            do {
                x = 8 + static_cast<int>(next(&seed) % (m.width - 16));
                y = 8 + static_cast<int>(next(&seed) % (m.height - 16));
            } while (blocked(x, y));
            sprite_set_position(&g->base, x, y);
            // Just this flag differs between the two runs. The seed and the blocked test are the
            // same, so the sprites start from the same positions.
            gamesprite_set_collision(g, collision ? 1 : 0);
            gamesprite_process_action(&g->base, static_cast<int>(next(&seed) % 4), 1, 1);
            sprites.push_back(g);
        }
    }
    // Tests the corners of a footprint 8 pixels wide and 4 high that ends just above y. It is
    // smaller than a cell, so the corners reach each cell it touches. At x 100, y 50 the rows are
    // 46 / 8 = 5 and 49 / 8 = 6 and the column is 6; row 6 is a wall there, so the result is true.
    // There is no bounds check: the caller keeps the point inside the map.
    bool blocked(int x, int y) const {
        for (int py : {y - 4, y - 1})
            for (int px : {x - 4, x + 3})
                if (grid[py / 8][px / 16] == 0)
                    return true;
        return false;
    }
    // Every sprite turns now and then so that the scene keeps meeting walls.
    void tick(int n) {
        // The constructor has already set the sprites walking, so the first turn can wait until
        // tick 25. The turns take the same draws from the seed with and without collision.
        if (n % 25 == 0)
            for (_gamesprite* g : sprites)
                gamesprite_process_action(&g->base, static_cast<int>(next(&seed) % 4), 1, 0);
        registry->Cycle();
    }
    ~Scene() {
        // The registry is emptied and deleted before the sprites, so it never holds pointers to
        // freed records.
        registry->Clear();
        delete registry;
        for (_gamesprite* g : sprites) {
            gamesprite_destroy(g);
            // The records are freed directly because their count of 1000 would keep a single
            // object_free from releasing them. gamesprite_destroy has to come first, while the
            // record is still valid.
            Memory_Free(g);
        }
        object_free(&world->head);
        // Cleared before the delete, so the global does not point at a freed config.
        GAME_CONFIG = nullptr;
        delete config;
        worldservices_reset();
        SPRITE_SERVICES = {};
        CGLTextureManager::destroy();
    }
};

void run(benchmark::State& state, bool collision) {
    Scene scene(collision);
    int n = 0;
    for (auto _ : state)
        scene.tick(++n);
    state.counters["ms_per_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Percent of the tick is ms / 40 x 100, or seconds x 2500 / ticks, which is what inverting
    // ticks / 2500 per second yields. At 1000 ticks in 2 seconds that is 5 percent.
    state.counters["percent_of_40ms_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 2500.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Both variants share run and differ in the collision flag alone, so the gap between them is the
// price of the collision walk.
void BM_SpritesWalkIntoWalls_Ours(benchmark::State& state) { run(state, true); }
void BM_SpritesWalkIntoWalls_Base(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_SpritesWalkIntoWalls_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesWalkIntoWalls_Base)->Unit(benchmark::kMicrosecond);

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
