// Landform auto-tiling: tile sets and their tails, the weighted tile choice,
// corner codes, the fallbacks of the type map, layer codes and their merging,
// and the cell words built for a whole terrain.
#include <gtest/gtest.h>

#include <functional>

#include "lib/random.h"
#include "tests/kavro/map/map_fixture.h"
#include "tests/support/refusal.h"

namespace {

using namespace map_test;

struct LandformTest : PoolsReset {};

_LandformImage* make_set(const Bytes& bytes) {
    _bytearr* a = fixtures::to_bytearr(bytes);
    _LandformImage* set = LandformImage_create(a);
    release(a);
    return set;
}

_RUKINT64 seeded(int32_t seed) {
    _RUKINT64 s = INT64InitV(seed);
    Random_SetSeed(&s);
    return s;
}

TEST_F(LandformTest, SetReadsTypesAndWeightsFromTheTail) {
    _LandformImage* set = make_set(landform({3, 0, 9}, {1, 40000, 7}));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->types->length, 3);
    EXPECT_EQ(set->types->data[0], 3);
    EXPECT_EQ(set->types->data[2], 9);
    EXPECT_EQ(static_cast<uint16_t>(set->weights->data[1]), 40000);
    LandformImage_generateSearchTable(set);
    auto* zeros = reinterpret_cast<_intarr*>(set->searchTable->data[0]);
    ASSERT_EQ(zeros->length, 1);
    EXPECT_EQ(zeros->data[0], 1);
    EXPECT_EQ(reinterpret_cast<_intarr*>(set->searchTable->data[5])->length, 0);
    release(set);
}

TEST_F(LandformTest, SetsWithoutTheirTailAreRefused) {
    const Bytes image = fixtures::ldf_tiles_image(3, 4, 4);
    kavro_test::expect_refused_by([&] { return make_set(image); }, "", "no tail: the image alone");
    kavro_test::expect_refused_by([&] { return make_set(fixtures::ldf_write(image, {{0, 1}})); }, "",
                                  "one pair short");
    kavro_test::expect_refused_by([&] { return make_set(Bytes{0, 0, 0, 1}); }, "tile images", "not an image");
}

// Draws the generator would give, replayed on a copy of the seed.
std::vector<int> draws(int32_t seed, int bound, int n) {
    _RUKINT64 s = seeded(seed);
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Random_nextInt(&s, bound));
    return out;
}

TEST_F(LandformTest, WeightedChoiceGivesEachFrameItsShare) {
    struct Case {
        std::vector<int> weights;
        std::function<int(int)> frameOfDraw;
    };
    const Case cases[] = {
        {{3, 1}, [](int r) { return r < 3 ? 0 : 1; }},
        {{1, 3}, [](int r) { return r < 1 ? 0 : 1; }},
        {{0, 2, 0, 5}, [](int r) { return r < 2 ? 1 : 3; }},
    };
    for (const Case& c : cases) {
        std::vector<int> types(c.weights.size(), 6);
        _LandformImage* set = make_set(landform(types, c.weights));
        ASSERT_NE(set, nullptr);
        LandformImage_generateSearchTable(set);
        int sum = 0;
        for (int w : c.weights)
            sum += w;
        const std::vector<int> expected = draws(11, sum, 64);
        _RUKINT64 s = seeded(11);
        std::vector<int> seen(c.weights.size(), 0);
        for (int i = 0; i < 64; ++i) {
            const int frame = LandformImage_randomChooseTile(set, &s, 6);
            EXPECT_EQ(frame, c.frameOfDraw(expected[static_cast<size_t>(i)]));
            ++seen[static_cast<size_t>(frame)];
        }
        for (size_t k = 0; k < c.weights.size(); ++k)
            EXPECT_EQ(seen[k] > 0, c.weights[k] > 0) << "frame " << k;
        release(set);
    }
}

TEST_F(LandformTest, ChoiceWithoutFramesOrWeight) {
    _LandformImage* set = make_set(landform({2, 2}, {0, 0}));
    LandformImage_generateSearchTable(set);
    _RUKINT64 s = seeded(1);
    const _RUKINT64 before = s;
    EXPECT_EQ(LandformImage_randomChooseTile(set, &s, -1), -1);
    EXPECT_EQ(LandformImage_randomChooseTile(set, &s, 4), -2);
    EXPECT_EQ(LandformImage_randomChooseTile(set, &s, 2), -1);
    // Nothing was drawn from the generator.
    EXPECT_TRUE(INT64Equal(s, before));
    release(set);
}

TEST_F(LandformTest, TypeMapFallbacks) {
    // Code 4 (top-right only): type 9 as drawn, else type 5 with transform 1,
    // else type 0 untransformed, else nothing.
    struct Case {
        std::vector<int> types;
        int frame, transform;
    };
    const Case cases[] = {
        {{0, 5, 9}, 2, 0},
        {{0, 5}, 1, 1},
        {{0, 3}, 0, 0},
        {{3}, -1, 0},
    };
    for (const Case& c : cases) {
        _LandformImage* set = make_set(landform(c.types, std::vector<int>(c.types.size(), 1)));
        LandformImage_generateSearchTable(set);
        _RUKINT64 s = seeded(3);
        _intarr* out = intarr_create(2);
        LandformImage_getTile(set, &s, 4, out);
        EXPECT_EQ(out->data[0], c.frame) << c.types.size();
        EXPECT_EQ(out->data[1], c.transform) << c.types.size();
        release(out);
        release(set);
    }
    // Every row of the map against its own table.
    _LandformImage* set = make_set(landform_all_types());
    LandformImage_generateSearchTable(set);
    _RUKINT64 s = seeded(3);
    _intarr* out = intarr_create(2);
    for (int code = 0; code < 16; ++code) {
        LandformImage_getTile(set, &s, code, out);
        EXPECT_EQ(out->data[0], TYPE_MAP[code][0]) << code;  // frame k has type k
        EXPECT_EQ(out->data[1], TYPE_MAP[code][1]) << code;
    }
    release(out);
    release(set);
}

int code_at(_objectarr* grid, int r, int c) { return reinterpret_cast<_bytearr*>(grid->data[r])->data[c]; }

TEST_F(LandformTest, SingleTileSpreadsItsCorners) {
    _objectarr* terrain = objectarr_create(3);
    for (int r = 0; r < 3; ++r) {
        _bytearr* row = bytearr_create(3);
        for (int c = 0; c < 3; ++c)
            row->data[c] = (r == 1 && c == 1) ? 2 : 1;
        terrain->data[r] = &row->head;
    }
    _objectarr* codes = makeLayer(terrain, 2);
    ASSERT_EQ(codes->length, 5);
    const int expected[3][3] = {{1, 3, 2}, {5, 15, 10}, {4, 12, 8}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(code_at(codes, r + 1, c + 1), expected[r][c]);
    release(codes);
    // The whole landform 1 ring covers every corner of its own tiles but the
    // middle's, which only its neighbours reach.
    codes = makeLayer(terrain, 1);
    EXPECT_EQ(code_at(codes, 2, 2), 15);
    EXPECT_EQ(code_at(codes, 1, 1), 15);
    EXPECT_EQ(code_at(codes, 0, 0), 1);
    release(codes);
    release(terrain);
    _objectarr* rect = makeRectangle(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(code_at(rect, r, c), expected[r][c]);
    release(rect);
}

TEST_F(LandformTest, LayerCodesAndMerging) {
    EXPECT_EQ(makeLayerBits(3, 4, 2), 3 << 7 | 5 | 2 << 5);
    const int a = makeLayerBits(1, 0, 0), b = makeLayerBits(2, 1, 1), c = makeLayerBits(3, 2, 2),
              d = makeLayerBits(4, 3, 3);
    int w = mergeGridData(nullptr, 0, a);
    EXPECT_EQ(w, a << 22);
    w = mergeGridData(nullptr, w, b);
    EXPECT_EQ(w, a << 22 | b << 11);
    w = mergeGridData(nullptr, w, c);
    EXPECT_EQ(w, a << 22 | b << 11 | c);
    // A fourth code replaces the third; the first two stay.
    w = mergeGridData(nullptr, w, d);
    EXPECT_EQ(w, a << 22 | b << 11 | d);
    // A first code of a set from 4 on sets bit 31: still a first code.
    const int high = static_cast<int>(static_cast<uint32_t>(makeLayerBits(5, 0, 0)) << 22);
    EXPECT_LT(high, 0);
    EXPECT_EQ(mergeGridData(nullptr, high, a), high | a << 11);
}

// A package with these landform sets and one terrain map, built into cell words.
struct Built {
    _GamePackage* package = nullptr;
    _GameMap* map = nullptr;
    _objectarr* sets = nullptr;
    _objectarr* words = nullptr;
    int word(int r, int c) const { return reinterpret_cast<_intarr*>(words->data[r])->data[c]; }
    ~Built() {
        release(words);
        release(sets);
        release(map);
        release(package);
    }
};

void build(Built* b, const std::vector<Bytes>& landforms, const fixtures::MapDesc& m) {
    fixtures::MapPackageDesc d = package_desc();
    d.landforms = landforms;
    d.maps = {{1, m}};
    b->package = load_package(fixtures::map_package_write(d));
    ASSERT_NE(b->package, nullptr);
    b->map = GamePackage_loadMap(b->package, 1);
    ASSERT_NE(b->map, nullptr);
    b->sets = GamePackage_loadAllLandformImage(b->package);
    b->words = GameMap_createBlurMapBuffer(b->map, b->sets);
    ASSERT_NE(b->words, nullptr);
}

TEST_F(LandformTest, BaseLayerAndBordersMakeCellWords) {
    // Base set 0 (one full tile, frame 0) under a single tile of set 1
    // whose frames have the types of their number.
    Built b;
    build(&b, {landform({0}, {1}), landform_all_types()},
          terrain_map(1, {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0));
    const int base = makeLayerBits(0, 0, 0) << 22;
    const int expected[3][3] = {{1, 3, 2}, {5, 15, 10}, {4, 12, 8}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int k = expected[r][c];
            const int frame = TYPE_MAP[k][0], transform = TYPE_MAP[k][1];
            const int code = makeLayerBits(1, frame, transform);
            const int want = k == 15 ? code << 22 : base | code << 11;
            EXPECT_EQ(b.word(r, c), want) << r << "," << c;
        }
}

TEST_F(LandformTest, NoBaseLayerWhenTheIndexIsMinusOne) {
    Built b;
    build(&b, {landform({0}, {1}), landform_all_types()}, terrain_map(1, {{0, 0}, {0, 1}}, -1));
    // Set 0 covers three tiles fully (and set 1 touches their corners).
    EXPECT_EQ(b.word(0, 0) >> 22, makeLayerBits(0, 0, 0));
    EXPECT_EQ(b.word(0, 0) >> 11 & 0x7FF, makeLayerBits(1, TYPE_MAP[1][0], TYPE_MAP[1][1]));
    EXPECT_EQ(b.word(1, 1) >> 22, makeLayerBits(1, 0, 0));
    // Without a base, the tile of set 1 got its own full tile only: one code.
    EXPECT_EQ(b.word(1, 1) & 0x3FFFFF, 0);
}

TEST_F(LandformTest, CodesOutOfReachAreSkipped) {
    // Set 8 cannot be held by a layer code, and frames above 30 neither.
    std::vector<Bytes> sets(9, landform({0}, {1}));
    std::vector<int> types(33, 5);
    types[32] = 0;
    std::vector<int> weights(33, 0);
    weights[32] = 1;  // only frame 32 can be chosen for a full tile
    sets[1] = landform(types, weights);
    Built b;
    build(&b, sets, terrain_map(1, {{8, 1, 0}}, -1));
    EXPECT_EQ(b.word(0, 0) >> 22, 0) << "set 8 left no first code";
    EXPECT_NE(b.word(0, 1) >> 22, makeLayerBits(1, 32, 0));
    EXPECT_EQ(static_cast<uint32_t>(b.word(0, 2)) >> 22, static_cast<uint32_t>(makeLayerBits(0, 0, 0)));
}

TEST_F(LandformTest, SeededChoicesAreEqualAcrossRunsAndDifferBySeed) {
    std::vector<Bytes> rows;
    for (int r = 0; r < 12; ++r) {
        Bytes row;
        for (int c = 0; c < 16; ++c)
            row.push_back(static_cast<uint8_t>((r * 7 + c * 3 + (r * c) % 5) % 4));
        rows.push_back(row);
    }
    const std::vector<int> types = {0, 0, 0, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 5, 6};
    const std::vector<int> weights = {5, 1, 2, 1, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 4, 2};
    const std::vector<Bytes> sets(4, landform(types, weights));
    auto snapshot = [&](int32_t seed) {
        Built b;
        build(&b, sets, terrain_map(1, rows, 2, seed));
        std::vector<int> out;
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 16; ++c)
                out.push_back(b.word(r, c));
        return out;
    };
    const std::vector<int> first = snapshot(12345);
    EXPECT_EQ(snapshot(12345), first);
    EXPECT_NE(snapshot(54321), first);
}

}  // namespace

namespace {

// The cell words built step by step from the public pieces: the tile choice
// of LandformImage_getTile, the corner codes of makeLayer and mergeGridData.
std::vector<int> reference_words(_GameMap* map, _objectarr* sets) {
    const int rows = map->terrain->length;
    const int columns = reinterpret_cast<_bytearr*>(map->terrain->data[0])->length;
    std::vector<int> words(static_cast<size_t>(rows * columns), 0);
    _intarr* out = intarr_create(2);
    auto code_of = [](int set, int frame, int transform) {
        return set < 8 && frame >= 0 && frame <= 30 ? makeLayerBits(set, frame, transform) : -1;
    };
    if (map->landform >= 0 && map->landform < sets->length && sets->data[map->landform]) {
        auto* base = reinterpret_cast<_LandformImage*>(sets->data[map->landform]);
        _RUKINT64 s = seeded(map->seed);
        LandformImage_generateSearchTable(base);
        for (int& w : words) {
            LandformImage_getTile(base, &s, 15, out);
            const int code = code_of(map->landform, out->data[0], out->data[1]);
            if (code >= 0)
                w = code << 22;
        }
    }
    for (int i = 0; i < sets->length; ++i) {
        auto* set = reinterpret_cast<_LandformImage*>(sets->data[i]);
        if (i == map->landform || !set)
            continue;
        _RUKINT64 s = seeded(map->seed);
        _objectarr* codes = makeLayer(map->terrain, i);
        LandformImage_generateSearchTable(set);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const int k = code_at(codes, r + 1, c + 1);
                LandformImage_getTile(set, &s, k, out);
                const int code = out->data[0] < 0 ? -1 : code_of(i, out->data[0], out->data[1]);
                int& w = words[static_cast<size_t>(r * columns + c)];
                if (code >= 0)
                    w = k == 15 ? static_cast<int>(static_cast<uint32_t>(code) << 22) : mergeGridData(map, w, code);
            }
        release(codes);
    }
    release(out);
    return words;
}

TEST_F(LandformTest, CellWordsEqualTheStepByStepBuild) {
    // Sets with missing types (so fallbacks run), zero weights, and more
    // than 31 frames; a terrain wider than a machine word, with indexes of
    // no set.
    std::vector<Bytes> sets = {
        landform({0, 0, 5, 9, 3}, {2, 1, 1, 1, 4}),
        landform_all_types(),
        landform({0, 1, 2, 6, 6, 8}, {1, 0, 3, 2, 0, 1}),
        landform({2, 5}, {0, 1}),
        landform(std::vector<int>(40, 0), std::vector<int>(40, 1)),
    };
    uint32_t x = 99;
    std::vector<Bytes> rows;
    for (int r = 0; r < 17; ++r) {
        Bytes row;
        for (int c = 0; c < 21; ++c) {
            x = x * 1103515245u + 12345u;
            row.push_back(static_cast<uint8_t>((x >> 16) % 7));  // 5 and 6 are no set
        }
        rows.push_back(row);
    }
    for (int base : {-1, 1, 4}) {
        Built b;
        build(&b, sets, terrain_map(1, rows, base, 31337));
        const std::vector<int> expected = reference_words(b.map, b.sets);
        for (int r = 0; r < 17; ++r)
            for (int c = 0; c < 21; ++c)
                ASSERT_EQ(b.word(r, c), expected[static_cast<size_t>(r * 21 + c)]) << base << ": " << r << "," << c;
    }
}

TEST_F(LandformTest, RowsOfOtherLengthsBuildLikeTheStepByStepBuild) {
    // Terrain rows set from outside need not all be as wide as the first:
    // a shorter row has no landform past its end, a longer one is cut at the
    // first row's width, and a missing row holds none.
    const std::vector<Bytes> sets = {landform({0, 0, 5, 9, 3}, {2, 1, 1, 1, 4}), landform_all_types(),
                                     landform({0, 1, 2, 6, 6, 8}, {1, 0, 3, 2, 0, 1})};
    std::vector<Bytes> rows;
    for (int r = 0; r < 9; ++r) {
        Bytes row;
        for (int c = 0; c < 20; ++c)
            row.push_back(static_cast<uint8_t>((r / 3 + c / 4) % 3));
        rows.push_back(row);
    }
    Built b;
    build(&b, sets, terrain_map(1, rows, 0, 4711));
    auto replace_row = [&](int r, int length) {
        release(b.map->terrain->data[r]);
        b.map->terrain->data[r] = nullptr;
        if (length < 0)
            return;
        _bytearr* line = bytearr_create(length);
        for (int c = 0; c < length; ++c)
            line->data[c] = static_cast<int8_t>((c / 3 + r) % 3);
        b.map->terrain->data[r] = &line->head;
    };
    replace_row(2, 7);
    replace_row(4, 26);
    replace_row(6, -1);
    release(b.words);
    b.words = GameMap_createBlurMapBuffer(b.map, b.sets);
    ASSERT_NE(b.words, nullptr);
    const std::vector<int> expected = reference_words(b.map, b.sets);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 20; ++c)
            ASSERT_EQ(b.word(r, c), expected[static_cast<size_t>(r * 20 + c)]) << r << "," << c;
}

TEST_F(LandformTest, CellWordsOfALargeMapEqualTheStepByStepBuild) {
    // Wider than a chunk of draws, in rows of no whole number of machine
    // words; blobs of each set with long borders. Totals past the draw
    // table's reach, near 2^21, make steps fall in the uneven tail (about
    // one draw in a thousand), and frames past 30 cannot be held.
    std::vector<int> bigTypes, bigWeights;
    for (int k = 0; k < 400; ++k) {
        bigTypes.push_back(k % 10);
        bigWeights.push_back(65535 - 7 * k);
    }
    std::vector<int> smallTypes, smallWeights;
    for (int k = 0; k < 20; ++k) {
        smallTypes.push_back(k % 10);
        smallWeights.push_back(1 + k % 4);
    }
    const std::vector<Bytes> sets = {
        landform(bigTypes, bigWeights),
        landform(smallTypes, smallWeights),
        landform({0, 0, 5, 9, 3}, {2, 1, 1, 1, 4}),
        landform({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {700, 300, 24, 1, 1, 1, 2, 3, 5, 8}),
        landform(bigTypes, std::vector<int>(400, 1)),
    };
    constexpr int kRows = 260, kColumns = 300;
    uint32_t x = 4242;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    std::vector<int> sx, sy, sk;
    for (int i = 0; i < 48; ++i) {
        sx.push_back(static_cast<int>(next() % kColumns));
        sy.push_back(static_cast<int>(next() % kRows));
        sk.push_back(static_cast<int>(next() % 6));  // 5 is no set
    }
    std::vector<Bytes> rows;
    for (int r = 0; r < kRows; ++r) {
        Bytes row;
        for (int c = 0; c < kColumns; ++c) {
            int best = 0, bestD = INT32_MAX;
            for (size_t i = 0; i < sx.size(); ++i) {
                const int d = (sx[i] - c) * (sx[i] - c) + (sy[i] - r) * (sy[i] - r);
                if (d < bestD) {
                    bestD = d;
                    best = sk[i];
                }
            }
            row.push_back(static_cast<uint8_t>(best));
        }
        rows.push_back(row);
    }
    // Set 1's full tiles weigh 4 in all, a power of two, whose draws never
    // fall in the tail.
    for (int base : {-1, 0, 1, 3}) {
        Built b;
        build(&b, sets, terrain_map(1, rows, base, 977));
        const std::vector<int> expected = reference_words(b.map, b.sets);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                ASSERT_EQ(b.word(r, c), expected[static_cast<size_t>(r * kColumns + c)]) << base << ": " << r << "," << c;
    }
}

}  // namespace
