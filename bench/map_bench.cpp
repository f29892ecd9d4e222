// Maps: the grid path search against a textbook A* with a binary heap over
// the same grid and step costs (1,000 random queries on a 200 x 200 grid
// and 100 on a 1024 x 1024 one, 30 % of the cells blocked; both must find
// the same goals), and a full map build (package parse,
// inflation, auto-tiling of 256 x 256 tiles with 8 landforms, palettising,
// collision grid) against zlib inflating the same entries plus one pass over
// the tile memory. The counters report cells expanded per query.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <functional>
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

// Linear congruential step modulo 2^32, so a fixed seed gives the same corpus on every run. The
// low bits of such a generator repeat after short periods, so the lowest 8 are dropped and the
// result lies below 2^24.
uint32_t next(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

// ---------------------------------------------------------------- path search

struct PathCorpus {
    int side = 0;
    std::vector<uint8_t> cells;  // 2 walkable, 0 blocked
    // Engine copy of cells, one byte array per row. The struct has no destructor and copies share
    // this pointer.
    _objectarr* grid = nullptr;
    // Flat list, four ints per query: query q starts at index q * 4.
    std::vector<int> queries;    // start column, row, goal column, row
    std::vector<uint8_t> found;  // A*'s answer per query: the goal is reachable
    bool agree = true;           // ours found exactly the goals A* found
};

// A* with a binary heap, an admissible octile estimate for steps 2 and 3,
// a closed set, and the path rebuilt from parent links. Its arrays persist
// across queries; a generation stamp marks which entries belong to the
// current query, so nothing is cleared per query.
class AStar {
public:
    explicit AStar(int side)
        : side_(side), g_(static_cast<size_t>(side) * side), parent_(g_.size()), stamp_(g_.size(), 0) {}

    // Returns the number of cells expanded and fills path from the goal back to the cell after the
    // start. An empty path means the goal was not reached, so callers must not ask for a start
    // equal to the goal, which would also give an empty path. The start cell is not checked for
    // being blocked.
    int64_t search(const std::vector<uint8_t>& cells, int sc, int sr, int gc, int gr, std::vector<int>* path) {
        const int side = side_;
        if (++generation_ == 0) {
            std::fill(stamp_.begin(), stamp_.end(), 0);
            generation_ = 1;
        }
        // stamp == generation: reached (g valid); generation + 1 would be
        // ambiguous, so closed cells keep their stamp and carry a flag bit.
        const uint32_t open = generation_ * 2, closed = generation_ * 2 + 1;
        // Takes as many diagonal steps as the shorter distance allows and straight ones for the
        // rest: dx = 5 and dy = 3 give 3 * 3 + 2 * 2 = 13. Blocked cells can only make the real
        // cost higher, so the estimate never exceeds it.
        auto h = [gc, gr](int c, int r) {
            const int dx = std::abs(c - gc), dy = std::abs(r - gr);
            const int lo = dx < dy ? dx : dy, hi = dx < dy ? dy : dx;
            return 3 * lo + 2 * (hi - lo);
        };
        using Item = std::pair<int32_t, int32_t>;  // f, cell
        heap_.clear();
        auto push = [this](int32_t f, int32_t cell) {
            heap_.emplace_back(f, cell);
            // std::greater turns the standard max-heap into a min-heap. Pairs compare f first and
            // then the cell index, so ties are resolved the same way on each run.
            std::push_heap(heap_.begin(), heap_.end(), std::greater<Item>());
        };
        const int start = sr * side + sc, goal = gr * side + gc;
        g_[start] = 0;
        stamp_[start] = open;
        push(h(sc, sr), start);
        // Column offset, row offset, cost. A diagonal costs 3, less than the 4 of two straight
        // steps, and is taken without looking at the two cells beside it.
        static const int steps[8][3] = {{-1, 0, 2}, {1, 0, 2}, {0, -1, 2}, {0, 1, 2},
                                        {-1, -1, 3}, {1, -1, 3}, {-1, 1, 3}, {1, 1, 3}};
        int64_t expanded = 0;
        bool reached = false;
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), std::greater<Item>());
            const int cell = heap_.back().second;
            heap_.pop_back();
            // A cell whose cost improved is pushed again and its older entry stays in the heap.
            // The cheapest entry comes out first and closes the cell; later ones are dropped here.
            if (stamp_[cell] == closed)
                continue;
            // Tested when the goal is taken out, not when it is first seen, because a cheaper way
            // to it may still be waiting in the heap. The goal itself is not counted as expanded.
            if (cell == goal) {
                reached = true;
                break;
            }
            stamp_[cell] = closed;
            ++expanded;
            const int c = cell % side, r = cell / side;
            for (const auto& s : steps) {
                const int nc = c + s[0], nr = r + s[1];
                // Must come before the index is formed: column -1 would otherwise land on the last
                // cell of the row above.
                if (nc < 0 || nr < 0 || nc >= side || nr >= side)
                    continue;
                const int nb = nr * side + nc;
                if (stamp_[nb] == closed || !cells[nb])
                    continue;
                const int32_t ng = g_[cell] + s[2];
                // A stamp from another query means g_ holds an old cost, so the comparison with g_
                // counts only when the cell is already open in this query.
                if (stamp_[nb] != open || ng < g_[nb]) {
                    stamp_[nb] = open;
                    g_[nb] = ng;
                    parent_[nb] = cell;
                    push(ng + h(nc, nr), nb);
                }
            }
        }
        path->clear();
        if (!reached)
            return expanded;
        // Each cell reached in this query except the start has a parent written in this query, so
        // the walk ends at the start.
        for (int v = goal; v != start; v = parent_[v])
            path->push_back(v);
        return expanded;
    }

private:
    int side_;
    std::vector<int32_t> g_, parent_;
    std::vector<uint32_t> stamp_;
    uint32_t generation_ = 0;
    std::vector<std::pair<int32_t, int32_t>> heap_;
};

// Runs one query through the engine's search and reports only whether it returned a path, which is
// released at once. stats may be null, as the corpus check passes it.
bool ours_finds(const PathCorpus& p, int q, PathSearchStats* stats) {
    const int* k = &p.queries[static_cast<size_t>(q) * 4];
    _objectarr* path = PathGrid_search(PathGrid{p.grid, p.side, p.side}, k[0], k[1], k[2], k[3], 2, stats);
    if (!path)
        return false;
    object_free(&path->head);
    return true;
}

// 30 % of the cells blocked; the queries' endpoints are open cells. Both
// sides answer every query once here and must find the same goals.
PathCorpus make_path_corpus(int side, int queries, uint32_t seed) {
    PathCorpus p;
    p.side = side;
    uint32_t s = seed;
    p.cells.resize(static_cast<size_t>(side) * side);
    for (auto& v : p.cells)
        v = next(&s) % 100 < 30 ? 0 : 2;
    p.grid = objectarr_create(side);
    for (int r = 0; r < side; ++r) {
        _bytearr* line = bytearr_create(side);
        std::memcpy(line->data, &p.cells[static_cast<size_t>(r) * side], static_cast<size_t>(side));
        // The row's creating reference goes straight into the array and is not released here, so
        // the array holds it from now on.
        p.grid->data[r] = &line->head;
    }
    // Draws until enough queries are accepted. Equal endpoints are rejected because AStar would
    // answer them with an empty path, which reads as not found.
    while (static_cast<int>(p.queries.size()) < queries * 4) {
        const int sc = static_cast<int>(next(&s) % side), sr = static_cast<int>(next(&s) % side);
        const int gc = static_cast<int>(next(&s) % side), gr = static_cast<int>(next(&s) % side);
        if (!p.cells[static_cast<size_t>(sr) * side + sc] || !p.cells[static_cast<size_t>(gr) * side + gc] ||
            (sc == gc && sr == gr))
            continue;
        p.queries.insert(p.queries.end(), {sc, sr, gc, gr});
    }
    AStar astar(side);
    std::vector<int> path;
    for (int q = 0; q < queries; ++q) {
        const int* k = &p.queries[static_cast<size_t>(q) * 4];
        astar.search(p.cells, k[0], k[1], k[2], k[3], &path);
        p.found.push_back(!path.empty());
        // Once a query disagrees, agree stays false and the && skips the engine's search for the
        // remaining ones. Both path benchmarks then refuse to run, since timings of different
        // answers could not be compared.
        p.agree = p.agree && ours_finds(p, q, nullptr) == !path.empty();
    }
    return p;
}

// 1,000 queries on a 200 x 200 grid, 100 on a 1024 x 1024 one.
const PathCorpus& path_corpus(int side) {
    if (side == 200) {
        static const PathCorpus small = make_path_corpus(200, 1000, 20240611u);
        return small;
    }
    static const PathCorpus large = make_path_corpus(1024, 100, 20261228u);
    return large;
}

void BM_PathSearch_Ours(benchmark::State& state) {
    const PathCorpus& c = path_corpus(static_cast<int>(state.range(0)));
    if (!c.agree) {
        state.SkipWithError("ours and A* find different goals");
        return;
    }
    const int queries = static_cast<int>(c.found.size());
    // Handed to every search without a reset, so the counters below divide by iterations times
    // queries.
    PathSearchStats stats;
    int64_t found = 0;
    for (auto _ : state)
        for (int q = 0; q < queries; ++q)
            found += ours_finds(c, q, &stats);
    const double n = static_cast<double>(state.iterations()) * queries;
    state.counters["expanded_per_query"] = static_cast<double>(stats.expanded) / n;
    state.counters["found_per_query"] = static_cast<double>(found) / n;
    state.counters["broken_walks_per_query"] = static_cast<double>(stats.brokenWalks) / n;
    // Rate plus invert yields seconds per query: 10 passes of 1,000 queries in 2 s are 5,000 per
    // second, inverted 0.0002 s.
    state.counters["time_per_query"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PathSearch_Base(benchmark::State& state) {
    const PathCorpus& c = path_corpus(static_cast<int>(state.range(0)));
    if (!c.agree) {
        state.SkipWithError("ours and A* find different goals");
        return;
    }
    const int queries = static_cast<int>(c.found.size());
    // Built once outside the loop, so the baseline does not pay for allocating its arrays, and the
    // heap keeps its capacity from query to query.
    AStar astar(c.side);
    int64_t expanded = 0, found = 0;
    std::vector<int> path;
    for (auto _ : state)
        for (int q = 0; q < queries; ++q) {
            const int* k = &c.queries[static_cast<size_t>(q) * 4];
            expanded += astar.search(c.cells, k[0], k[1], k[2], k[3], &path);
            found += !path.empty();
            benchmark::DoNotOptimize(path.data());
        }
    const double n = static_cast<double>(state.iterations()) * queries;
    state.counters["expanded_per_query"] = static_cast<double>(expanded) / n;
    state.counters["found_per_query"] = static_cast<double>(found) / n;
    state.counters["time_per_query"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PathSearch_Ours)->Arg(200)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathSearch_Base)->Arg(200)->Arg(1024)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- map build

constexpr int kTiles = 256, kSets = 8;

struct BuildCorpus {
    Bytes package;
    std::vector<Bytes> members;  // the gzip entries the build inflates
    std::vector<size_t> sizes;   // and their inflated sizes
    // Landform index of each tile, row by row, kTiles * kTiles entries with values 0 to 7.
    std::vector<uint8_t> terrain;
};

const BuildCorpus& build_corpus() {
    // The lambda runs once, on the first call. Both build benchmarks fetch the corpus before their
    // loop, so generating it is not timed.
    static BuildCorpus c = [] {
        BuildCorpus b;
        fixtures::MapPackageDesc d;
        d.stage.tileWidth = 32;
        d.stage.tileHeight = 16;
        d.stage.packageNumber = 3;
        d.npcImages = {fixtures::sample_npc_image()};
        d.npcCtn = fixtures::sample_npc_ctn(4);
        // Twenty pairs, one for each of the 20 tiles in the landform image: k = 0 gives (0, 1) and
        // k = 11 gives (1, 4).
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
                    // Squared distances are enough to rank the seeds. The strict comparison keeps
                    // the seed with the lower index on a tie, so the terrain is the same on every
                    // run.
                    if (dd < bestD) {
                        bestD = dd;
                        best = sk[i];
                    }
                }
                row.push_back(static_cast<uint8_t>(best));
                // The same index goes into the map's row and into the flat copy, which the
                // collision grid and the baseline's tile pass read.
                b.terrain.push_back(static_cast<uint8_t>(best));
            }
            m.terrainRows.push_back(row);
        }
        m.layers.resize(7);
        // Objects go round the seven layers in turn: the first layer gets 58 of the 400 and the
        // others 57.
        for (int i = 0; i < 400; ++i)
            m.layers[static_cast<size_t>(i % 7)].push_back(fixtures::MapObjectDesc{
                static_cast<int>(i % 4), static_cast<int>(next(&s) % 8000), static_cast<int>(next(&s) % 4000), {},
                INT_MIN});
        Bytes grid;
        // The grid has two cells per tile each way, 512 x 512, and tiles of landform 3 are
        // blocked. For i = 1541 the cell is row 3, column 5, which lies in tile row 1, column 2,
        // so terrain[258] decides.
        for (int i = 0; i < kTiles * 2 * kTiles * 2; ++i)
            grid.push_back(b.terrain[static_cast<size_t>((i / (kTiles * 2)) / 2 * kTiles + (i % (kTiles * 2)) / 2)] == 3
                               ? 0
                               : 2);
        d.maps = {{1, m}};
        d.collisions = {{1, grid}};
        b.package = fixtures::map_package_write(d);
        const Bytes raw[] = {fixtures::map_write(m), grid, d.npcCtn};
        // Compressed separately from the package so that the baseline can inflate the members
        // without parsing it; sizes keeps the exact room each needs.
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
        // Each stage runs only if the one before it gave an object, so a failed parse reaches the
        // check below as a null md. collisionRows must be 512, two per tile row.
        _GamePackage* p = GamePackage_create(bytes);
        _GameMap* map = p ? GamePackage_loadMap(p, 1) : nullptr;
        _MapData* md = map ? MapData_create(map) : nullptr;
        if (!md || !md->bufferRows || md->collisionRows != 2 * kTiles)
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(md);
        // Released in the reverse order of creation: map data, map, package.
        if (md)
            object_free(&md->head);
        if (map)
            object_free(&map->head);
        if (p)
            object_free(&p->head);
        // Part of each pass, so that the next build does not start with the texture manager this
        // one used.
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
            // Plain new[] leaves the bytes unset, so the baseline is not charged for zeroing a
            // buffer that inflate overwrites.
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
        // Stands for the least work of filling the tile memory: one read and one write per tile.
        // The index stays below 65,536 and so clear of the landform at bit 22; landform 3 at index
        // 258 gives 12,583,170.
        for (size_t i = 0; i < tiles.size(); ++i)
            tiles[i] = static_cast<uint32_t>(c.terrain[i]) << 22 | static_cast<uint32_t>(i);
        benchmark::DoNotOptimize(tiles.data());
    }
}

BENCHMARK(BM_MapBuild_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapBuild_Base)->Unit(benchmark::kMillisecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
