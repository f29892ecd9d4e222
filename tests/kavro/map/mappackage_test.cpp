// Map packages and tile maps made by our own writer: what a package holds,
// map keys and object order, and every package and map file the readers
// refuse.
#include <gtest/gtest.h>

#include "image/RukAnimateSet.h"
#include "lib/gzip.h"
#include "lib/hashtable.h"
#include "lib/reason.h"
#include "lib/vector.h"
#include "tests/kavro/map/map_fixture.h"
#include "tests/support/refusal.h"

namespace {

using namespace map_test;
using fixtures::MapObjectDesc;

// Loading a package binds its images into the texture pool, and some tests set caps or a layer
// count in MAP_SERVICES. The inherited TearDown clears both, so each test starts from the
// defaults.
struct MapPackageTest : PoolsReset {};

TEST_F(MapPackageTest, PackageHoldsStageNpcsAndLandformCount) {
    fixtures::MapPackageDesc d = package_desc();
    d.stage.a = -3;
    d.stage.b = 9;
    // The top bit of the 16 is set, so a signed read would give -16 and not 65520.
    d.stage.packageNumber = 0xFFF0;
    d.stage.name = "harbour";
    d.stage.npcs = {{1, 2, 3, 40}, {-5, 6, 7, 41}};
    d.landforms = {landform_all_types(), landform_all_types()};
    // Its name ends in ".ldf", so it adds to the landform count, but it is not one of the numbered
    // names the loader looks for. Its three bytes are no valid set and must not matter.
    fixtures::PkgEntry stray;
    stray.name = "x.ldf";
    stray.data = {1, 2, 3};
    fixtures::PkgEntry ref;
    ref.name = "ref";
    ref.kind = 1;
    ref.value = 77;
    d.extra = {stray, ref};
    _GamePackage* p = load_package(fixtures::map_package_write(d));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->a, -3);
    EXPECT_EQ(p->b, 9);
    EXPECT_EQ(p->tileWidth, 32);
    EXPECT_EQ(p->tileHeight, 16);
    EXPECT_EQ(p->packageNumber, 0xFFF0);  // zero-extended
    EXPECT_TRUE(string_equals_with_char(p->stageName, "harbour"));
    ASSERT_EQ(p->npcCount, 2);
    ASSERT_EQ(vector_size(p->npcs), 2);
    // vector_get_noref lends the element without a reference of its own, so it is not released
    // here and is valid only while the list lives.
    auto* second = reinterpret_cast<_intarr*>(vector_get_noref(p->npcs, 1));
    EXPECT_EQ(second->data[0], -5);
    EXPECT_EQ(second->data[3], 41);

    // Three names end in ".ldf"; the sets are looked for as l0 to l2.
    EXPECT_EQ(p->landformCount, 3);
    _objectarr* sets = GamePackage_loadAllLandformImage(p);
    ASSERT_NE(sets, nullptr);
    ASSERT_EQ(sets->length, 3);
    EXPECT_NE(sets->data[0], nullptr);
    EXPECT_NE(sets->data[1], nullptr);
    // A set that is not found leaves a null slot and does not fail the whole load, so users of the
    // array must check each slot.
    EXPECT_EQ(sets->data[2], nullptr);
    // The second call hands out the same array, with one more reference. Each call therefore needs
    // its own release.
    _objectarr* again = GamePackage_loadAllLandformImage(p);
    EXPECT_EQ(again, sets);
    release(again);
    release(sets);

    // A reference entry holds a boxed int and no bytes.
    _object* r = getFileFromPackageC(p->entries, "ref");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->tag, TAG_INTEGER);
    EXPECT_EQ(reinterpret_cast<_integer*>(r)->value, 77);
    release(r);
    _intarr* refs = GamePackage_reportRef(p);
    ASSERT_EQ(refs->length, 1);
    EXPECT_EQ(refs->data[0], 77);
    release(refs);

    _objectarr* anims = GamePackage_loadNPCAnimates(p);
    ASSERT_NE(anims, nullptr);
    ASSERT_EQ(anims->length, 1);
    auto* set = reinterpret_cast<_RukAnimateSet*>(anims->data[0]);
    EXPECT_EQ(RukAnimateSet_getAnimateCount(set), 2);
    EXPECT_EQ(RukAnimateSet_getAnimateLength(set, 1), 2);
    release(anims);
    release(p);
}

TEST_F(MapPackageTest, NoNpcCountMeansNoList) {
    _GamePackage* p = load_package(fixtures::map_package_write(package_desc()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->npcCount, 0);
    EXPECT_EQ(p->npcs, nullptr);
    EXPECT_EQ(GamePackage_loadMap(p, 0), nullptr);  // no "0.m"
    release(p);
}

TEST_F(MapPackageTest, LaterEntryOfTheSameNameReplacesTheEarlier) {
    _bytearr* bytes = fixtures::to_bytearr(fixtures::pkg_of({{"a", {1}}, {"a", {2, 3}}}));
    _hashtable* t = parseOnePackage(bytes);
    // The input is released before the lookups, so the table must hold by itself whatever it needs
    // of the bytes.
    release(bytes);
    ASSERT_NE(t, nullptr);
    auto* a = reinterpret_cast<_bytearr*>(getFileFromPackageC(t, "a"));
    ASSERT_NE(a, nullptr);
    // The length tells the entries apart: the first holds one byte, the second two.
    EXPECT_EQ(a->length, 2);
    release(a);
    release(t);
}

TEST_F(MapPackageTest, MapKeyTerrainAndObjectOrder) {
    fixtures::MapPackageDesc d = package_desc();
    // The terrain names sets 0 to 2, though this package holds no landform set at all. Reading a
    // map keeps the codes as they are and does not look up the sets.
    fixtures::MapDesc m = terrain_map(3, {{0, 1, 1, 0}, {1, 1, 0, 0}, {2, 2, 2, 2}}, 0, -99);
    m.name = "dock";
    // File order is (9, 5), (2, 5), (7, 1) in x and y. The layer must come out sorted by y and
    // then x, which reverses it. The object with -1 as its first value carries a list of parts.
    m.layers[2] = {MapObjectDesc{4, 9, 5, {}, INT_MIN}, MapObjectDesc{1, 2, 5, {}, INT_MIN},
                   MapObjectDesc{-1, 7, 1, {{3, 10, 11}, {5, 12, 13}}, INT_MIN}};
    // Layer 6 is the last of the seven. Its part list is the second one in the file, so it shows
    // that numbering runs on across layers and does not restart in each.
    m.layers[6] = {MapObjectDesc{-1, 0, 0, {{8, 1, 1}}, INT_MIN}};
    d.maps = {{3, m}};
    _GamePackage* p = load_package(fixtures::map_package_write(d));
    ASSERT_NE(p, nullptr);
    _GameMap* map = GamePackage_loadMap(p, 3);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->key, 195);  // 12 << 4 | 3
    EXPECT_TRUE(string_equals_with_char(map->name, "dock"));
    EXPECT_EQ(map->width, 128);
    EXPECT_EQ(map->height, 48);
    EXPECT_EQ(map->seed, -99);
    EXPECT_EQ(map->landform, 0);
    ASSERT_NE(map->terrain, nullptr);
    ASSERT_EQ(map->terrain->length, 3);
    EXPECT_EQ(reinterpret_cast<_bytearr*>(map->terrain->data[1])->data[1], 1);
    ASSERT_EQ(map->layers->length, 7);

    _vector* layer = GameMap_getNpcsByLayer(map, 2);
    ASSERT_EQ(vector_size(layer), 3);
    // For the object with parts, the fourth value is the index of its list in map->parts, here 0.
    // Plain objects have 0 there too, so the first value of -1 is what tells that the index
    // counts.
    const int expected[3][4] = {{-1, 7, 1, 0}, {1, 2, 5, 0}, {4, 9, 5, 0}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(at(vector_get_noref(layer, i), k), expected[i][k]) << i << "," << k;
    release(layer);
    // Part lists in file order; the later object's fourth value indexes list 1.
    ASSERT_EQ(vector_size(map->parts), 2);
    auto* parts = reinterpret_cast<_objectarr*>(vector_get_noref(map->parts, 0));
    ASSERT_EQ(parts->length, 2);
    EXPECT_EQ(at(parts->data[1], 0), 5);
    EXPECT_EQ(at(parts->data[1], 2), 13);
    EXPECT_EQ(at(parts->data[1], 3), 0);
    _vector* last = GameMap_getNpcsByLayer(map, 6);
    EXPECT_EQ(at(vector_get_noref(last, 0), 3), 1);
    release(last);
    // An index one past the last layer gives null, not an empty list.
    EXPECT_EQ(GameMap_getNpcsByLayer(map, 7), nullptr);
    release(map);
    release(p);
}

TEST_F(MapPackageTest, OrderInsertKeepsYThenXWithEqualsFirst) {
    _vector* list = vector_create();
    auto obj = [](int a, int x, int y) {
        _shortarr* o = shortarr_create(4);
        o->data[0] = static_cast<int16_t>(a);
        o->data[1] = static_cast<int16_t>(x);
        o->data[2] = static_cast<int16_t>(y);
        return &o->head;
    };
    // Sorted by y, then x. Objects 0 and 3 share (5, 5), and the later one goes behind the one
    // already there. Object 4 at (0, 5) comes last but moves ahead of both, so the order is 2, 4,
    // 0, 3, 1.
    const int adds[][3] = {{0, 5, 5}, {1, 1, 9}, {2, 9, 1}, {3, 5, 5}, {4, 0, 5}};
    for (const auto& a : adds) {
        _object* o = obj(a[0], a[1], a[2]);
        GameMap_orderInsert(list, o);
        // The list keeps its own reference, so the caller's can go at once.
        release(o);
    }
    const int order[] = {2, 4, 0, 3, 1};
    ASSERT_EQ(vector_size(list), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(at(vector_get_noref(list, i), 0), order[i]);
    release(list);
}

// ---------------------------------------------------------------- refusals

Bytes good_package() {
    // Holds no maps. The map file tests read their raw files against this package, which gives
    // them the tile size and the package number.
    fixtures::MapPackageDesc d = package_desc();
    d.landforms = {landform_all_types()};
    return fixtures::map_package_write(d);
}

TEST_F(MapPackageTest, DamagedPackagesAreRefusedWhole) {
    // The undamaged package must load first; otherwise the refusals below could have a cause other
    // than the damage.
    _GamePackage* good = load_package(good_package());
    ASSERT_NE(good, nullptr);
    release(good);
    // Empties the pool of the good package's images. The loop does the same after each case, so no
    // case starts with images bound by an earlier one.
    CGLTextureManager::destroy();
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* logged;
    };
    // Builds the two entries a package cannot do without and lets the case spoil one thing. The
    // order matters, because cases reach the stage as entries[0] and the map-object package as
    // entries[1].
    auto with = [](std::function<void(fixtures::PkgDesc&)> damage) {
        fixtures::PkgDesc pkg;
        for (const auto& [name, data] :
             std::vector<std::pair<std::string, Bytes>>{{"0.stg", fixtures::stg_write({})},
                                                        {"npc.anp", fixtures::anp_write({fixtures::sample_npc_image()},
                                                                                        fixtures::sample_npc_ctn(1))}}) {
            fixtures::PkgEntry e;
            e.name = name;
            e.data = data;
            pkg.entries.push_back(e);
        }
        damage(pkg);
        return fixtures::pkg_write(pkg);
    };
    // Each logged text names the check that must refuse the package, so a case that fails for
    // another reason is noticed. An entry under the right name is not enough: npc.anp as a
    // reference holds a number and no bytes, and counts as absent.
    const Case cases[] = {
        {"negative entry length", [&] { return with([](auto& p) { p.entries[0].lengthOverride = -1; }); },
         "entry length"},
        {"overlong entry length", [&] { return with([](auto& p) { p.entries[1].lengthOverride = 1 << 20; }); },
         "entry length"},
        {"last entry cut short", [&] { return with([](auto& p) { p.truncateLast = true; }); }, "entry length"},
        {"more entries than written", [&] { return with([](auto& p) { p.countOverride = 3; }); }, "cut short"},
        {"no 0.stg", [&] { return with([](auto& p) { p.entries[0].name = "1.stg"; }); }, "no \"0.stg\""},
        {"no npc.anp", [&] { return with([](auto& p) { p.entries.pop_back(); }); }, "no \"npc.anp\""},
        {"npc.anp as a reference entry", [&] { return with([](auto& p) { p.entries[1].kind = 1; }); },
         "no \"npc.anp\""},
        {"stage cut short", [&] { return with([](auto& p) { p.entries[0].data.resize(9); }); }, "stage header"},
        {"stage with more NPCs than it holds",
         [&] {
             return with([](auto& p) {
                 fixtures::StageDesc s;
                 s.npcs = {{1, 2, 3, 4}};
                 // The stage holds one NPC but claims two, so the reader must check the count
                 // against the bytes left.
                 s.npcCountOverride = 2;
                 p.entries[0].data = fixtures::stg_write(s);
             });
         },
         "more NPCs"},
        {"map-object image missing",
         [&] {
             return with([](auto& p) {
                 p.entries[1].data = fixtures::anp_write({Bytes{1, 2, 3}}, fixtures::sample_npc_ctn(1));
             });
         },
         "map-object image"},
        {"map-object set not gzip",
         [&] {
             return with([](auto& p) {
                 // The image is good and only the animation set goes in unpacked, so the refusal
                 // must come from the set.
                 p.entries[1].data = fixtures::pkg_of(
                     {{"0.ruk", fixtures::sample_npc_image()}, {"0.ctn", fixtures::sample_npc_ctn(1)}});
             });
         },
         "animation set"},
        {"empty file", [] { return Bytes{}; }, "cut short"},
    };
    for (const Case& c : cases) {
        const Bytes bytes = c.make();
        kavro_test::expect_refused_by([&] { return load_package(bytes); }, c.logged, c.what);
        CGLTextureManager::destroy();
    }
}

TEST_F(MapPackageTest, DamagedMapFilesAreRefused) {
    _GamePackage* p = load_package(good_package());
    ASSERT_NE(p, nullptr);
    // A 2 x 2 tile map of 64 x 32 pixels, the smallest file here with terrain and all seven
    // layers. Each case damages its own copy.
    const fixtures::MapDesc good = terrain_map(1, {{0, 0}, {0, 0}});
    int ok = 0;
    release(read_map(p, fixtures::map_write(good), &ok));
    ASSERT_EQ(ok, 1);
    // The length of the undamaged file. One case cuts a single byte from it, which must already be
    // enough to refuse the last layer.
    const size_t full = fixtures::map_write(good).size();
    struct Case {
        const char* what;
        std::function<void(fixtures::MapDesc&)> damage;
        const char* logged;
    };
    const Case cases[] = {
        {"zero width", [](auto& m) { m.width = 0; }, "map size"},
        {"negative height", [](auto& m) { m.height = -16; }, "map size"},
        {"terrain flag without terrain", [](auto& m) {
             // The flag promises terrain that is not written, so the reader takes the bytes after
             // it for rows and runs out.
             m.terrain = false;
             m.terrainFlag = 1;
         }, "cut short"},
        {"six layers", [](auto& m) { m.layers.pop_back(); }, "fewer object layers"},
        {"eight layers", [](auto& m) { m.layers.emplace_back(); }, "more object layers"},
        {"header cut in the name", [](auto& m) { m.cutAt = 3; }, "header cut short"},
        {"terrain cut short", [](auto& m) { m.cutAt = 14; }, "terrain cut short"},
        {"last layer cut short", [full](auto& m) { m.cutAt = full - 1; }, "cut short"},
        {"object list cut short", [](auto& m) {
             m.layers[0] = {MapObjectDesc{1, 2, 3, {}, INT_MIN}};
             m.cutAt = 27;
         }, "object list cut short"},
        {"part lists past a 16-bit index", [](auto& m) {
             // List indices are kept in a 16-bit value and run on across layers. Layer 0 uses up 0
             // to 32766; the first object of layer 1 gets 32767, the highest that fits, and the
             // second would need 32768.
             m.layers[0].assign(32767, MapObjectDesc{-1, 0, 0, {}, INT_MIN});
             m.layers[1].assign(2, MapObjectDesc{-1, 0, 0, {}, INT_MIN});
         }, "16-bit index"},
        {"parts cut short", [](auto& m) {
             // One part is written, but the last field claims three, so the file ends inside the
             // part list.
             m.layers = {{MapObjectDesc{-1, 2, 3, {{1, 1, 1}}, 3}}};
         }, "cut short"},
    };
    for (const Case& c : cases) {
        fixtures::MapDesc m = good;
        c.damage(m);
        const Bytes raw = fixtures::map_write(m);
        kavro_test::expect_refused_by(
            [&]() -> _GameMap* {
                int loaded = 1;
                _GameMap* map = read_map(p, raw, &loaded);
                // read_map returns the map object even when the load failed, so ok decides and not
                // the pointer. A loaded map is passed on and counts as not refused; a failed one
                // has to be released here.
                if (loaded)
                    return map;
                release(map);
                return nullptr;
            },
            c.logged, c.what);
    }
    release(p);
}

TEST_F(MapPackageTest, MapsNeedATileSizeOfTwo) {
    // Collision cells are half a tile, so a side of 1 would give cells of 1 / 2 = 0 pixels. Each
    // side is tried alone, then zero and negative sizes. The package itself still loads; the
    // refusal comes with the map.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 16}, {32, 1}, {0, 0}, {-2, 8}}) {
        fixtures::MapPackageDesc d = package_desc();
        d.stage.tileWidth = w;
        d.stage.tileHeight = h;
        fixtures::MapDesc m;
        m.width = 64;
        m.height = 64;
        m.layers = empty_layers();
        d.maps = {{0, m}};
        _GamePackage* p = load_package(fixtures::map_package_write(d));
        ASSERT_NE(p, nullptr);
        kavro_test::expect_refused_by([&] { return GamePackage_loadMap(p, 0); }, "tile size", "tile size");
        release(p);
    }
}

TEST_F(MapPackageTest, CollisionGridReadsRowsAndLeavesShortFilesZero) {
    // Seven bytes for nine cells, taken row by row: 2, 0, 4, then 6, 2, 2, then a single 0. The
    // last two cells have no byte and must read as 0, which is blocked.
    const Bytes raw = {2, 0, 4, 6, 2, 2, 0};
    _bytearr* packed = fixtures::to_bytearr(fixtures::gzip_compress(raw));
    _objectarr* grid = GamePackage_loadCollision(nullptr, packed, 3, 3);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->length, 3);
    const int expected[3][3] = {{2, 0, 4}, {6, 2, 2}, {0, 0, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(reinterpret_cast<_bytearr*>(grid->data[r])->data[c], expected[r][c]);
    release(grid);
    EXPECT_EQ(GamePackage_loadCollision(nullptr, packed, -1, 3), nullptr);
    // 2^15 * 2^15 is 1,073,741,824 cells. The product still fits an int, so the grid must be
    // refused for its size and not because the number turned negative.
    EXPECT_EQ(GamePackage_loadCollision(nullptr, packed, 1 << 15, 1 << 15), nullptr);
    release(packed);
    // Damaged gzip: every cell blocked, and said so.
    _bytearr* junk = fixtures::to_bytearr({1, 2, 3, 4});
    std::string log = kavro_test::stderr_of([&] { grid = GamePackage_loadCollision(nullptr, junk, 2, 2); });
    EXPECT_NE(log.find("collision grid"), std::string::npos);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(reinterpret_cast<_bytearr*>(grid->data[1])->data[1], 0);
    release(grid);
    release(junk);
}

}  // namespace

namespace {

TEST_F(MapPackageTest, LayerCountComesFromTheConfiguration) {
    _GamePackage* p = load_package(good_package());
    ASSERT_NE(p, nullptr);
    // The configured count is exact, not an upper limit: a file of three layers loads, while one
    // of seven, the count the other tests use, is refused below with the hook still in place.
    MAP_SERVICES.mapLayerCount = [] { return 3; };
    fixtures::MapDesc m;
    m.width = 64;
    m.height = 32;
    m.layers = empty_layers(3);
    m.layers[2] = {MapObjectDesc{6, 1, 2, {}, INT_MIN}};
    int ok = 0;
    _GameMap* map = read_map(p, fixtures::map_write(m), &ok);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(map->layers->length, 3);
    _vector* last = GameMap_getNpcsByLayer(map, 2);
    EXPECT_EQ(vector_size(last), 1);
    release(last);
    release(map);
    m.layers = empty_layers(7);
    kavro_test::expect_refused_by(
        [&]() -> _GameMap* {
            int loaded = 0;
            _GameMap* seven = read_map(p, fixtures::map_write(m), &loaded);
            if (loaded)
                return seven;
            release(seven);
            return nullptr;
        },
        "more object layers", "seven layers against three");
    release(p);
}

}  // namespace

namespace {

// Globals, because the hooks are lambdas without captures. They are installed once and read these
// at the time of the load, so each row only has to change the values.
int64_t g_tileCap = 0;
int64_t g_dataCap = 0;

// The tile count and the bytes made from the file, each at its cap and one
// past it: a 4 x 3 tile map of five map objects (one of two parts).
TEST_F(MapPackageTest, MapLimitsHoldAtTheCapAndRefuseOnePast) {
    fixtures::MapDesc m = terrain_map(0, std::vector<Bytes>(3, Bytes(4, 0)));
    // Parts count towards the data size like objects: three objects and two parts give the factor
    // of 5 used below.
    m.layers[1] = {MapObjectDesc{4, 9, 5, {}, INT_MIN}, MapObjectDesc{1, 2, 5, {}, INT_MIN},
                   MapObjectDesc{-1, 7, 1, {{3, 10, 11}, {5, 12, 13}}, INT_MIN}};
    fixtures::MapPackageDesc d = package_desc();
    d.maps = {{0, m}};
    _GamePackage* p = load_package(fixtures::map_package_write(d));
    ASSERT_NE(p, nullptr);
    const int64_t raw = static_cast<int64_t>(fixtures::map_write(m).size());
    // The data cap covers the file's own bytes plus a fixed charge for each tile and each object
    // or part. This sum is the lowest cap under which the map still loads.
    const int64_t derived = raw + 12 * kMapBytesPerTile + 5 * kMapBytesPerObject;
    MAP_SERVICES.mapTileCap = [] { return g_tileCap; };
    MAP_SERVICES.mapDataCap = [] { return g_dataCap; };
    // The first row sits exactly on both caps. The others take away one tile, one byte, the whole
    // charge for objects, then the charge for tiles as well. With raw - 1 the file itself no
    // longer fits, so unpacking stops first and gives a different reason.
    struct Row {
        int64_t tiles, bytes;
        const char* why;  // null: the map loads
    } rows[] = {
        {12, derived, nullptr},
        {11, derived, "more tiles than the map tile cap"},
        {12, derived - 1, "derived map data beyond the map data cap"},
        {12, raw + 12 * kMapBytesPerTile, "derived map data beyond the map data cap"},
        {12, raw, "derived map data beyond the map data cap"},
        {12, raw - 1, "decoded size beyond the caller's limit"},
    };
    for (const Row& r : rows) {
        g_tileCap = r.tiles;
        g_dataCap = r.bytes;
        // Made anew for each row, so a reason from the row before cannot pass for this one's.
        Refusal why;
        _GameMap* map = nullptr;
        kavro_test::stderr_of([&] { map = GamePackage_loadMap(p, 0, &why); });
        const std::string label = std::to_string(r.tiles) + " tiles, " + std::to_string(r.bytes) + " bytes";
        if (!r.why) {
            EXPECT_NE(map, nullptr) << label;
            EXPECT_FALSE(why.refused()) << label;
        } else {
            EXPECT_EQ(map, nullptr) << label;
            EXPECT_STREQ(why.why, r.why) << label;
        }
        release(map);
    }
    release(p);
}

// A package of some 1.4 MB whose one map claims 16,383 x 16,383 tiles of
// two pixels: refused under the default limits before its terrain is held.
TEST_F(MapPackageTest, AHugeMapOfTwoPixelTilesIsRefusedWithinTheDataCap) {
    fixtures::MapPackageDesc d = package_desc();
    d.stage.tileWidth = 2;
    d.stage.tileHeight = 2;
    fixtures::MapDesc m;
    // 32766 / 2 makes 16,383 tiles a side, or 268,402,689 in all, and the side still fits a signed
    // 16-bit value.
    m.width = 32766;
    m.height = 32766;
    m.layers = empty_layers();
    d.packedMaps = {{0, fixtures::map_write_gzip_flat(m, 16383, 16383, 0)}};
    const Bytes package = fixtures::map_package_write(d);
    // Keeps the input itself small, under 2,097,152 bytes, so the test is about the size after
    // unpacking.
    EXPECT_LT(package.size(), 2u << 20);
    _GamePackage* p = load_package(package);
    ASSERT_NE(p, nullptr);
    Refusal why;
    // Taken once the package is loaded, so its memory is in both readings. The refused map must
    // leave no live byte behind.
    const MemoryStats before = Memory_Stats();
    _GameMap* map = nullptr;
    kavro_test::stderr_of([&] { map = GamePackage_loadMap(p, 0, &why); });
    EXPECT_EQ(map, nullptr);
    // The inflated file alone passes the data cap.
    EXPECT_STREQ(why.why, "decoded size beyond the caller's limit");
    EXPECT_EQ(Memory_Stats().liveBytes, before.liveBytes);
    release(map);
    release(p);
}

}  // namespace
