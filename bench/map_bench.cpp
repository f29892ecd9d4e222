// Maps: the grid path search against a textbook A* with a binary heap over
// the same grid and step costs (1,000 random queries on a 200 x 200 grid
// with 30 % of its cells blocked), and a full map build (package parse,
// inflation, auto-tiling of 256 x 256 tiles with 8 landforms, palettising,
// collision grid) against zlib inflating the same entries plus one pass over
// the tile memory. The counters report cells expanded per query.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <queue>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"
#include "kavro/map/pathsearch.h"
#include "tools/mapwriter.h"
#include "tools/pngfixture.h"

namespace {

using fixtures::Bytes;

uint32_t next(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

// ---------------------------------------------------------------- path search

constexpr int kSide = 200, kQueries = 1000;

struct PathCorpus {
    std::vector<uint8_t> cells;  // 2 walkable, 0 blocked
    _objectarr* grid = nullptr;
    std::vector<int> queries;    // start column, row, goal column, row
};

const PathCorpus& path_corpus() {
    static PathCorpus c = [] {
        PathCorpus p;
        uint32_t s = 20240611u;
        p.cells.resize(kSide * kSide);
        for (auto& v : p.cells)
            v = next(&s) % 100 < 30 ? 0 : 2;
        p.grid = objectarr_create(kSide);
        for (int r = 0; r < kSide; ++r) {
            _bytearr* line = bytearr_create(kSide);
            std::memcpy(line->data, &p.cells[static_cast<size_t>(r) * kSide], kSide);
            p.grid->data[r] = &line->head;
        }
        while (static_cast<int>(p.queries.size()) < kQueries * 4) {
            const int sc = static_cast<int>(next(&s) % kSide), sr = static_cast<int>(next(&s) % kSide);
            const int gc = static_cast<int>(next(&s) % kSide), gr = static_cast<int>(next(&s) % kSide);
            if (!p.cells[static_cast<size_t>(sr) * kSide + sc] || !p.cells[static_cast<size_t>(gr) * kSide + gc] ||
                (sc == gc && sr == gr))
                continue;
            p.queries.insert(p.queries.end(), {sc, sr, gc, gr});
        }
        return p;
    }();
    return c;
}

void BM_PathSearch_Ours(benchmark::State& state) {
    const PathCorpus& c = path_corpus();
    const PathGrid grid{c.grid, kSide, kSide};
    PathSearchStats stats;
    int64_t found = 0;
    for (auto _ : state)
        for (int q = 0; q < kQueries; ++q) {
            const int* k = &c.queries[static_cast<size_t>(q) * 4];
            _objectarr* path = PathGrid_search(grid, k[0], k[1], k[2], k[3], 2, &stats);
            if (path) {
                ++found;
                object_free(&path->head);
            }
        }
    const double queries = static_cast<double>(state.iterations()) * kQueries;
    state.counters["expanded_per_query"] = static_cast<double>(stats.expanded) / queries;
    state.counters["found_per_query"] = static_cast<double>(found) / queries;
    state.counters["broken_walks_per_query"] = static_cast<double>(stats.brokenWalks) / queries;
}

// A* with a binary heap, an admissible octile estimate for steps 2 and 3,
// a closed set, and the path rebuilt from parent links.
int64_t astar(const std::vector<uint8_t>& cells, int sc, int sr, int gc, int gr, std::vector<int>* path) {
    const int n = kSide * kSide;
    std::vector<int32_t> g(n, INT32_MAX);
    std::vector<int32_t> parent(n, -1);
    std::vector<uint8_t> closed(n, 0);
    auto h = [gc, gr](int c, int r) {
        const int dx = std::abs(c - gc), dy = std::abs(r - gr);
        const int lo = dx < dy ? dx : dy, hi = dx < dy ? dy : dx;
        return 3 * lo + 2 * (hi - lo);
    };
    using Item = std::pair<int32_t, int32_t>;  // f, cell
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    const int start = sr * kSide + sc, goal = gr * kSide + gc;
    g[start] = 0;
    open.emplace(h(sc, sr), start);
    static const int steps[8][3] = {{-1, 0, 2}, {1, 0, 2}, {0, -1, 2}, {0, 1, 2},
                                    {-1, -1, 3}, {1, -1, 3}, {-1, 1, 3}, {1, 1, 3}};
    int64_t expanded = 0;
    while (!open.empty()) {
        const int cell = open.top().second;
        open.pop();
        if (closed[cell])
            continue;
        if (cell == goal)
            break;
        closed[cell] = 1;
        ++expanded;
        const int c = cell % kSide, r = cell / kSide;
        for (const auto& s : steps) {
            const int nc = c + s[0], nr = r + s[1];
            if (nc < 0 || nr < 0 || nc >= kSide || nr >= kSide)
                continue;
            const int nb = nr * kSide + nc;
            if (closed[nb] || !cells[nb])
                continue;
            const int32_t ng = g[cell] + s[2];
            if (ng < g[nb]) {
                g[nb] = ng;
                parent[nb] = cell;
                open.emplace(ng + h(nc, nr), nb);
            }
        }
    }
    path->clear();
    if (g[goal] == INT32_MAX)
        return expanded;
    for (int v = goal; v != start; v = parent[v])
        path->push_back(v);
    return expanded;
}

void BM_PathSearch_Base(benchmark::State& state) {
    const PathCorpus& c = path_corpus();
    int64_t expanded = 0, found = 0;
    std::vector<int> path;
    for (auto _ : state)
        for (int q = 0; q < kQueries; ++q) {
            const int* k = &c.queries[static_cast<size_t>(q) * 4];
            expanded += astar(c.cells, k[0], k[1], k[2], k[3], &path);
            found += !path.empty();
            benchmark::DoNotOptimize(path.data());
        }
    const double queries = static_cast<double>(state.iterations()) * kQueries;
    state.counters["expanded_per_query"] = static_cast<double>(expanded) / queries;
    state.counters["found_per_query"] = static_cast<double>(found) / queries;
}

BENCHMARK(BM_PathSearch_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathSearch_Base)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- map build

constexpr int kTiles = 256, kSets = 8;

struct BuildCorpus {
    Bytes package;
    std::vector<Bytes> members;  // the gzip entries the build inflates
    std::vector<size_t> sizes;   // and their inflated sizes
    std::vector<uint8_t> terrain;
};

const BuildCorpus& build_corpus() {
    static BuildCorpus c = [] {
        BuildCorpus b;
        fixtures::MapPackageDesc d;
        d.stage.tileWidth = 32;
        d.stage.tileHeight = 16;
        d.stage.packageNumber = 3;
        d.npcImages = {fixtures::sample_npc_image()};
        d.npcCtn = fixtures::sample_npc_ctn(4);
        std::vector<std::pair<int, int>> tw;
        for (int k = 0; k < 20; ++k)
            tw.emplace_back(k % 10, 1 + k % 4);
        for (int i = 0; i < kSets; ++i)
            d.landforms.push_back(fixtures::ldf_write(fixtures::ldf_tiles_image(20, 32, 16), tw));
        // Landform blobs: each tile takes the set of the nearest of 64 seeds.
        uint32_t s = 7u;
        std::vector<int> sx, sy, sk;
        for (int i = 0; i < 64; ++i) {
            sx.push_back(static_cast<int>(next(&s) % kTiles));
            sy.push_back(static_cast<int>(next(&s) % kTiles));
            sk.push_back(static_cast<int>(next(&s) % kSets));
        }
        fixtures::MapDesc m;
        m.key = 1;
        m.width = 32 * kTiles;
        m.height = 16 * kTiles;
        m.terrain = true;
        m.seed = 4242;
        m.landform = 0;
        for (int r = 0; r < kTiles; ++r) {
            Bytes row;
            for (int col = 0; col < kTiles; ++col) {
                int best = 0, bestD = INT32_MAX;
                for (int i = 0; i < 64; ++i) {
                    const int dd = (sx[i] - col) * (sx[i] - col) + (sy[i] - r) * (sy[i] - r);
                    if (dd < bestD) {
                        bestD = dd;
                        best = sk[i];
                    }
                }
                row.push_back(static_cast<uint8_t>(best));
                b.terrain.push_back(static_cast<uint8_t>(best));
            }
            m.terrainRows.push_back(row);
        }
        m.layers.resize(7);
        for (int i = 0; i < 400; ++i)
            m.layers[static_cast<size_t>(i % 7)].push_back(fixtures::MapObjectDesc{
                static_cast<int>(i % 4), static_cast<int>(next(&s) % 8000), static_cast<int>(next(&s) % 4000), {},
                INT_MIN});
        Bytes grid;
        for (int i = 0; i < kTiles * 2 * kTiles * 2; ++i)
            grid.push_back(b.terrain[static_cast<size_t>((i / (kTiles * 2)) / 2 * kTiles + (i % (kTiles * 2)) / 2)] == 3
                               ? 0
                               : 2);
        d.maps = {{1, m}};
        d.collisions = {{1, grid}};
        b.package = fixtures::map_package_write(d);
        const Bytes raw[] = {fixtures::map_write(m), grid, d.npcCtn};
        for (const Bytes& r : raw) {
            b.members.push_back(fixtures::gzip_compress(r));
            b.sizes.push_back(r.size());
        }
        return b;
    }();
    return c;
}

void BM_MapBuild_Ours(benchmark::State& state) {
    const BuildCorpus& c = build_corpus();
    _bytearr* bytes = fixtures::to_bytearr(c.package);
    for (auto _ : state) {
        _GamePackage* p = GamePackage_create(bytes);
        _GameMap* map = p ? GamePackage_loadMap(p, 1) : nullptr;
        _MapData* md = map ? MapData_create(map) : nullptr;
        if (!md || !md->bufferRows || md->collisionRows != 2 * kTiles)
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(md);
        if (md)
            object_free(&md->head);
        if (map)
            object_free(&map->head);
        if (p)
            object_free(&p->head);
        CGLTextureManager::destroy();
    }
    object_free(&bytes->head);
}

void BM_MapBuild_Base(benchmark::State& state) {
    const BuildCorpus& c = build_corpus();
    std::vector<uint32_t> tiles(static_cast<size_t>(kTiles) * kTiles);
    for (auto _ : state) {
        for (size_t m = 0; m < c.members.size(); ++m) {
            const Bytes& member = c.members[m];
            std::unique_ptr<uint8_t[]> out(new uint8_t[c.sizes[m]]);
            z_stream s;
            std::memset(&s, 0, sizeof s);
            inflateInit2(&s, 31);
            s.next_in = const_cast<Bytef*>(member.data());
            s.avail_in = static_cast<uInt>(member.size());
            s.next_out = out.get();
            s.avail_out = static_cast<uInt>(c.sizes[m]);
            if (inflate(&s, Z_FINISH) != Z_STREAM_END)
                state.SkipWithError("zlib failed");
            inflateEnd(&s);
            benchmark::DoNotOptimize(out.get());
        }
        for (size_t i = 0; i < tiles.size(); ++i)
            tiles[i] = static_cast<uint32_t>(c.terrain[i]) << 22 | static_cast<uint32_t>(i);
        benchmark::DoNotOptimize(tiles.data());
    }
}

BENCHMARK(BM_MapBuild_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapBuild_Base)->Unit(benchmark::kMillisecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
