// The map data over a tile map: collision geometry and the grid taken from
// the package, the palettised terrain buffer, the view size over the map,
// the collision test's limit and the walkable areas sprites mark.
#include <gtest/gtest.h>

#include <set>

#include "lib/vector.h"
#include "tests/kavro/map/map_fixture.h"

namespace {

using namespace map_test;

// Tests set hooks in MAP_SERVICES and leave them set; the inherited TearDown calls
// MapServices_reset after each test, so a view size or target key does not reach the next one.
struct MapDataTest : PoolsReset {};

// Owns one reference to each of the three objects. A local Data is destroyed before TearDown runs,
// so the map data and package go before the texture manager is destroyed. Members that make did
// not reach stay null, which release ignores.
struct Data {
    _GamePackage* package = nullptr;
    _GameMap* map = nullptr;
    _MapData* md = nullptr;
    ~Data() {
        release(md);
        release(map);
        release(package);
    }
};

// Returns void because the ASSERT macros use a bare return. They leave only make, not the calling
// test, and what was made up to then is still released by the Data.
void make(Data* d, fixtures::MapPackageDesc desc, int number = 1) {
    d->package = load_package(fixtures::map_package_write(desc));
    ASSERT_NE(d->package, nullptr);
    d->map = GamePackage_loadMap(d->package, number);
    ASSERT_NE(d->map, nullptr);
    d->md = MapData_create(d->map);
    ASSERT_NE(d->md, nullptr);
}

// A collision grid of the given rows, for a 4 x 3 tile terrain of set 0.
fixtures::MapPackageDesc with_grid(const std::vector<Bytes>& rows) {
    // Both the map and its grid are stored under number 1. Collision cells are half a tile each
    // way, so a full grid for 4 x 3 tiles is 6 rows of 8 bytes; callers may pass fewer.
    fixtures::MapPackageDesc d = package_desc();
    d.landforms = {landform({0}, {1})};
    d.maps = {{1, terrain_map(1, std::vector<Bytes>(3, Bytes(4, 0)), 0)}};
    d.collisions = {{1, fixtures::collision_write(rows)}};
    return d;
}

TEST_F(MapDataTest, GeometryAndCollisionGridFromThePackage) {
    std::vector<Bytes> rows;
    for (int r = 0; r < 6; ++r) {
        Bytes row;
        // Each cell gets its own value from 0 to 47, so swapped columns and rows would show:
        // column 3, row 2 holds 19, while column 2, row 3 holds 26.
        for (int c = 0; c < 8; ++c)
            row.push_back(static_cast<uint8_t>(r * 8 + c));
        rows.push_back(row);
    }
    Data d;
    make(&d, with_grid(rows));
    _MapData* md = d.md;
    EXPECT_EQ(md->tileWidth, 32);
    EXPECT_EQ(md->tileHeight, 16);
    EXPECT_EQ(md->columns, 4);
    EXPECT_EQ(md->rows, 3);
    EXPECT_EQ(md->cellWidth, 16);
    EXPECT_EQ(md->cellHeight, 8);
    EXPECT_EQ(md->collisionColumns, 8);
    EXPECT_EQ(md->collisionRows, 6);
    ASSERT_EQ(md->collision->length, 6);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(MapData_cellValue(md, c, r), r * 8 + c);
    // Pixels divide down to whole tiles or cells: 70 / 32 gives tile 2, and 17 / 8 gives cell 2.
    EXPECT_EQ(MapData_getTileX(md, 70), 2);
    EXPECT_EQ(MapData_getCellY(md, 17), 2);
    EXPECT_EQ(MapData_getMapWidth(md), 128);
    EXPECT_NE(md->npcAnimations, nullptr);
    EXPECT_EQ(md->mapObjectsPending, 0);
    ASSERT_NE(md->palette, nullptr);
    EXPECT_EQ(md->palette->length, 1);  // one full tile everywhere
}

TEST_F(MapDataTest, TheGridComesFromTheTargetMapKey) {
    fixtures::MapPackageDesc desc = with_grid({Bytes(8, 2)});
    desc.collisions.emplace_back(5, Bytes(8 * 6, 4));
    // Static, so that the lambda can read it without a capture and still see later changes.
    static int target = 0;
    MAP_SERVICES.targetMapKey = [](int) { return target; };
    // A map key is the package number shifted left by 4, or'ed with the map number: here 197. Map
    // 1 is loaded, yet its cells must come from grid 5, which is filled with 4.
    target = 12 << 4 | 5;
    Data d;
    make(&d, desc);
    EXPECT_EQ(MapData_cellValue(d.md, 7, 5), 4);
    target = 12 << 4 | 1;
    // A new target key takes effect when the grid is rebuilt; the map data itself is kept.
    MapData_rebuildMapCollisionData(d.md);
    EXPECT_EQ(MapData_cellValue(d.md, 7, 0), 2);
    EXPECT_EQ(MapData_cellValue(d.md, 7, 1), 0);  // the short grid's rest
}

TEST_F(MapDataTest, ViewSizeAddsAColumnForAPartTile) {
    struct Case {
        int viewWidth, viewHeight, columns, rows;
    };
    // With tiles of 64 x 16, 800 / 64 is 12.5, so the part tile adds a column, while 480 / 16 is
    // exactly 30 and adds no row. 768 is 12 whole columns, but 472 / 16 is 29.5 and adds a row.
    // The base is the map's own 4 x 3 tiles, as the view is larger than the map or zero.
    const Case cases[] = {{800, 480, 4 + 1, 3}, {768, 472, 4, 3 + 1}, {0, 0, 4, 3}};
    for (const Case& c : cases) {
        static int w, h;
        w = c.viewWidth;
        h = c.viewHeight;
        MAP_SERVICES.viewWidth = [] { return w; };
        MAP_SERVICES.viewHeight = [] { return h; };
        fixtures::MapPackageDesc desc = with_grid({});
        desc.stage.tileWidth = 64;
        desc.stage.tileHeight = 16;
        desc.maps = {{1, terrain_map(1, std::vector<Bytes>(3, Bytes(4, 0)), 0)}};
        // terrain_map reckons 32 pixels per column, so the width is set again to 4 * 64 to keep
        // four columns.
        desc.maps[0].second.width = 256;
        Data d;
        make(&d, desc);
        EXPECT_EQ(d.md->viewColumns, c.columns) << c.viewWidth;
        EXPECT_EQ(d.md->viewRows, c.rows) << c.viewHeight;
        EXPECT_EQ(d.md->bufferWidth, 64 * c.columns);
        EXPECT_EQ(d.md->bufferHeight, 16 * c.rows);
    }
}

TEST_F(MapDataTest, MapWithoutTerrainHasNoBufferAndAnEmptyGrid) {
    fixtures::MapPackageDesc desc = with_grid({Bytes(8, 2)});
    fixtures::MapDesc m;
    m.key = 1;
    m.width = 300;
    m.height = 200;
    m.layers = empty_layers();
    desc.maps = {{1, m}};
    Data d;
    make(&d, desc);
    EXPECT_EQ(d.map->terrain, nullptr);
    EXPECT_EQ(d.md->palette, nullptr);
    EXPECT_EQ(d.md->bufferRows, nullptr);
    // The package does hold a grid for map 1, but without terrain there are no cells to fill. The
    // result is an empty array and not null. With no cells, the collision test returns its limit
    // of 9 unchanged, canMove answers 0, and erasing must touch nothing.
    ASSERT_NE(d.md->collision, nullptr);
    EXPECT_EQ(d.md->collision->length, 0);
    EXPECT_EQ(MapData_collisionMap(d.md, 0, 0, 40, 40, 0, 5, 0, 0, 9, 2), 9);
    EXPECT_EQ(MapData_canMove(d.md, 5, 5, 0), 0);
    MapData_eraseCollision(d.md, 0, 0, 10, 10);
}

TEST_F(MapDataTest, PaletteTurnsSixteenBitAtTheRowOfThe256thWord) {
    // Eight sets of many frames of every type over a mixed terrain give far
    // more than 256 distinct cell words.
    std::vector<int> types, weights;
    for (int k = 0; k < 30; ++k) {
        types.push_back(k % 10);
        weights.push_back(1 + k % 3);
    }
    fixtures::MapPackageDesc desc = package_desc();
    desc.landforms.assign(8, landform(types, weights));
    std::vector<Bytes> rows;
    for (int r = 0; r < 24; ++r) {
        Bytes row;
        for (int c = 0; c < 24; ++c)
            row.push_back(static_cast<uint8_t>((r * 5 + c * 3 + r * c) % 8));
        rows.push_back(row);
    }
    desc.maps = {{1, terrain_map(1, rows, 0, 99)}};
    Data d;
    make(&d, desc);
    // Works the cell words out a second time from the same map and sets. The comparison below
    // needs this to give the same words as the run inside MapData_create.
    _objectarr* words = GameMap_createBlurMapBuffer(d.map, d.md->landforms);
    // The row in which the 256th distinct word first appears.
    std::set<int> seen;
    int wideFrom = -1;
    for (int r = 0; r < 24 && wideFrom < 0; ++r)
        for (int c = 0; c < 24; ++c) {
            seen.insert(reinterpret_cast<_intarr*>(words->data[r])->data[c]);
            // The row that brings in the 256th word is expected to be 16-bit as a whole, although
            // that word's index, 255, would still fit a byte.
            if (seen.size() == 256) {
                wideFrom = r;
                break;
            }
        }
    // At least one byte row must come before the switch, or only one of the two row forms would be
    // checked. It also fails if 256 words were never reached.
    ASSERT_GT(wideFrom, 0);
    ASSERT_NE(d.md->bufferRows, nullptr);
    for (int r = 0; r < 24; ++r) {
        _object* row = d.md->bufferRows->data[r];
        ASSERT_EQ(row->tag, r < wideFrom ? TAG_BYTEARR : TAG_SHORTARR) << r;
        for (int c = 0; c < 24; ++c) {
            // The casts to unsigned types keep indices of 128 and up in a byte row from being read
            // as negative.
            const int index = r < wideFrom ? static_cast<uint8_t>(reinterpret_cast<_bytearr*>(row)->data[c])
                                           : static_cast<uint16_t>(reinterpret_cast<_shortarr*>(row)->data[c]);
            ASSERT_LT(index, d.md->palette->length);
            EXPECT_EQ(d.md->palette->data[index], reinterpret_cast<_intarr*>(words->data[r])->data[c]);
        }
    }
    // Palette order is the order of first appearance, for full-tile words
    // (one code, the low 22 bits 0) and border words alike.
    std::vector<int> firstSeen;
    std::set<int> met;
    int fullTiles = 0;
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 24; ++c) {
            const int w = reinterpret_cast<_intarr*>(words->data[r])->data[c];
            fullTiles += (w & 0x3FFFFF) == 0;
            if (met.insert(w).second)
                firstSeen.push_back(w);
        }
    EXPECT_GT(fullTiles, 0);
    EXPECT_LT(fullTiles, 24 * 24);
    ASSERT_EQ(d.md->palette->length, static_cast<int>(firstSeen.size()));
    for (size_t i = 0; i < firstSeen.size(); ++i)
        ASSERT_EQ(d.md->palette->data[i], firstSeen[i]) << i;
    release(words);
    // The rows can be dropped and made again during the life of the map data; bufferReleased marks
    // the state in between.
    releaseMapDataBuffer(d.md);
    EXPECT_EQ(d.md->bufferRows, nullptr);
    EXPECT_EQ(d.md->bufferReleased, 1);
    rebuildMapDataBuffer(d.md);
    EXPECT_NE(d.md->bufferRows, nullptr);
}

TEST_F(MapDataTest, CollisionLimitCountsOverlappingBlockedCellsOnly) {
    // Cells 16 x 8; only cell (3, 2) at (48, 16)-(64, 24) is blocked.
    std::vector<Bytes> rows(6, Bytes(8, 2));
    rows[2][3] = 0;
    Data d;
    make(&d, with_grid(rows));
    // x and y are where the mover wants to be, fromX and fromY where it stands. The result is the
    // smaller of the limit and the free distance to a blocked cell under the wanted box.
    struct Case {
        const char* what;
        int x, y, w, h, direction, fromX, fromY, limit, expected;
    };
    // Edges that only meet do not overlap: a box at x 28, 20 wide, ends at 48, just where the
    // blocked cell begins, so the limit stays 99. At x 30 it ends at 50 and is cut to 48 - 40 = 8.
    const Case cases[] = {
        // Moving right from x 20: the blocked cell's left edge is 48 px away
        // from the mover's right edge at 40.
        {"overlapping, right", 30, 16, 20, 8, 1, 20, 16, 99, 8},
        {"overlapping, limit already lower", 30, 16, 20, 8, 1, 20, 16, 3, 3},
        {"touching the left edge only", 28, 16, 20, 8, 1, 20, 16, 99, 99},
        {"touching the top edge only", 48, 8, 16, 8, 0, 48, 0, 99, 99},
        {"no blocked cell under the box", 0, 0, 40, 8, 1, 0, 0, 99, 99},
        {"box off the grid", 500, 500, 10, 10, 1, 490, 500, 99, 99},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapData_collisionMap(d.md, c.x, c.y, c.w, c.h, c.direction, 0, c.fromX, c.fromY, c.limit, 2),
                  c.expected)
            << c.what;
    // The second walk bit is not set anywhere: every cell blocks for mask 4.
    EXPECT_LT(MapData_collisionMap(d.md, 0, 0, 10, 4, 1, 0, 0, 0, 99, 4), 99);
}

TEST_F(MapDataTest, EraseCollisionClampsToTheGrid) {
    Data d;
    make(&d, with_grid(std::vector<Bytes>(6, Bytes(8, 0))));
    // Arguments are column, row, width and height in cells. Columns -2 to 1 and rows 4 to 13 are
    // clamped to columns 0 to 1 and rows 4 to 5.
    MapData_eraseCollision(d.md, -2, 4, 4, 10);
    MapData_eraseCollision(d.md, 7, -5, 100, 6);
    // Start plus width passes the 32-bit range here. A wrapped sum must not mark a cell.
    MapData_eraseCollision(d.md, 0x7FFFFFF0, 0, 0x7FFFFFF0, 1);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool walk = (c < 2 && r >= 4) || (c == 7 && r == 0);
            EXPECT_EQ(MapData_cellValue(d.md, c, r), walk ? 2 : 0) << c << "," << r;
            // canMove takes pixels, so the test picks a point inside each cell: column 7, row 0 is
            // asked at (115, 1).
            EXPECT_EQ(MapData_canMove(d.md, c * 16 + 3, r * 8 + 1, 0), walk ? 1 : 0);
        }
}

}  // namespace
