// The map view's terrain, read back from the recording canvas: cell words
// drawn as up to three frames of their landform sets in order, the batch
// table's cells holding the tiles that overlap them, the view's draw showing
// the cells it covers at the draw origin (zoomed out too), the table
// recorded again when the terrain buffer is rebuilt, the tile-by-tile path,
// and maps without terrain.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <tuple>
#include <vector>

#include "cpci/gl/GLTextures.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "image/imageset.h"
#include "kavro/map/Landform.h"
#include "kavro/world/GameView.h"
#include "render/GLAtomicPaint.h"
#include "render/GLPaint.h"
#include "tests/kavro/world/world_fixture.h"
#include "tools/samplemaps.h"

namespace {

using namespace world_test;

// One textured quad as the canvas will replay it: its top-left corner on
// the canvas, its texture and the texture coordinates of its four vertices.
struct Quad {
    int left, top;
    const CGLTexture* texture;
    std::vector<float> uv;
    bool operator<(const Quad& o) const {
        return std::tie(top, left, texture, uv) < std::tie(o.top, o.left, o.texture, o.uv);
    }
    bool operator==(const Quad& o) const {
        return left == o.left && top == o.top && texture == o.texture && uv == o.uv;
    }
};

void PrintTo(const Quad& q, std::ostream* os) {
    *os << "(" << q.left << "," << q.top << " uv";
    for (float f : q.uv)
        *os << " " << f;
    *os << ")";
}

// Every quad of the canvas in replay order, through the replayed batches of
// other canvases too, moved by each batch's translation and offset; only
// those of replayed batches when `replayed` is set.
std::vector<Quad> quads_of(CGLGraphics* canvas, bool replayed = false) {
    std::vector<Quad> out;
    for (int i = 0; i < canvas->getPaintCount(); ++i) {
        CGLPaint* paint = canvas->getPaint(i);
        CGLGraphics* owner = paint->getOwner();
        if (replayed && owner == canvas)
            continue;
        for (int k = 0; owner && k < paint->atomicCount; ++k) {
            CGLAtomicPaint* run = owner->getAtomic(paint->firstAtomic + k);
            if (!run || run->getKind() != CGLAtomicPaint::KIND_QUADS)
                continue;
            const _VERTEX* v = owner->getVertexBuffer()->head() + run->getFirstVertex();
            for (int q = 0; q < run->getCount(); ++q, v += 4) {
                Quad quad{static_cast<int>(v[2].x + paint->transX + paint->offsetX),
                          static_cast<int>(-v[2].y + paint->transY + paint->offsetY), run->getTexture(), {}};
                for (int j = 0; j < 4; ++j) {
                    quad.uv.push_back(v[j].u);
                    quad.uv.push_back(v[j].v);
                }
                out.push_back(quad);
            }
        }
    }
    return out;
}

_imageset* set_images(_MapData* md, int set) {
    return reinterpret_cast<_LandformImage*>(md->landforms->data[set])->images;
}

// The quad a frame of a landform set leaves at (x, y) with a transform.
Quad frame_quad(_MapData* md, int set, int frame, int transform, int x, int y) {
    CGLTextureWrapper* wrapper = set_images(md, set)->texture;
    _VERTEX v[4] = {};
    wrapper->getAreaParam(frame, transform, v);
    Quad q{x, y, wrapper->getTexture(), {}};
    for (const _VERTEX& corner : v) {
        q.uv.push_back(corner.u);
        q.uv.push_back(corner.v);
    }
    return q;
}

// What a cell word shows, read from the word's bit layout: the first code
// in bits 22-31, the second in 11-21 when they are not 0, and the third in
// 0-10 when the second is there and they are not 0; each code holds
// frame + 1, the transform and the set.
std::vector<Quad> word_quads(_MapData* md, uint32_t word, int x, int y) {
    std::vector<Quad> out;
    if (word < 0x400000u)
        return out;
    std::vector<uint32_t> codes = {word >> 22};
    if ((word >> 11) & 0x7FF) {
        codes.push_back((word >> 11) & 0x7FF);
        if (word & 0x7FF)
            codes.push_back(word & 0x7FF);
    }
    for (uint32_t code : codes) {
        const int frame = static_cast<int>(code & 31) - 1, set = static_cast<int>(code >> 7);
        if (frame >= 0 && set < md->landforms->length)
            out.push_back(frame_quad(md, set, frame, static_cast<int>(code >> 5) & 3, x, y));
    }
    return out;
}

// The terrain a frame shows: the batches replayed from the table's cells
// (the layer lists draw on the canvas itself).
std::vector<Quad> terrain_quads(CGLGraphics* canvas) { return quads_of(canvas, true); }

// The sample area: four landform sets of twelve frames of every shape,
// blobs of landforms 1 to 3 on landform 0, map objects on every layer.
fixtures::SampleMapOptions sample_options(int columns, int rows, int tileWidth = 32, int tileHeight = 16) {
    fixtures::SampleMapOptions o;
    o.package = 1;
    o.maps = 1;
    o.columns = columns;
    o.rows = rows;
    o.tileWidth = tileWidth;
    o.tileHeight = tileHeight;
    return o;
}

struct TerrainTest : WorldTest {
    void SetUp() override {
        WorldTest::SetUp();
        canvas.reset(new CGLGraphics(4096));
        fakes().canvas = canvas.get();
        fakes().viewWidth = 300;
        fakes().viewHeight = 200;
    }
    void TearDown() override {
        canvas.reset();
        WorldTest::TearDown();
    }
    _GameView* show(const fixtures::SampleMapOptions& o) {
        _GameWorld* world = world_showing(fixtures::sample_map_package(o), 16);
        return world ? world->view : nullptr;
    }
    // The cell words as the auto-tiler makes them for the view's map.
    std::vector<std::vector<uint32_t>> words(_GameView* view) {
        std::vector<std::vector<uint32_t>> out;
        _objectarr* rows = GameMap_createBlurMapBuffer(view->mapData->map, view->mapData->landforms);
        for (int r = 0; rows && r < rows->length; ++r) {
            auto* line = reinterpret_cast<_intarr*>(rows->data[r]);
            out.emplace_back(line->data, line->data + line->length);
        }
        release(rows);
        return out;
    }
    // The quads of every tile whose top-left lies in [left, right) x [top,
    // bottom) of the map, at its position less (dx, dy), sorted.
    std::vector<Quad> expected(_GameView* view, int left, int top, int right, int bottom, int dx, int dy) {
        _MapData* md = view->mapData;
        std::vector<Quad> out;
        const auto w = words(view);
        for (size_t r = 0; r < w.size(); ++r)
            for (size_t c = 0; c < w[r].size(); ++c) {
                const int x = static_cast<int>(c) * md->tileWidth, y = static_cast<int>(r) * md->tileHeight;
                if (x < left || x >= right || y < top || y >= bottom)
                    continue;
                for (const Quad& q : word_quads(md, w[r][c], x - dx, y - dy))
                    out.push_back(q);
            }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::unique_ptr<CGLGraphics> canvas;
};

std::vector<Quad> sorted(std::vector<Quad> q) {
    std::sort(q.begin(), q.end());
    return q;
}

TEST(TerrainCellSize, IsAMultipleOfBothTileSidesNear256) {
    struct Case {
        int tileWidth, tileHeight, cell;
    } cases[] = {
        {32, 16, 256}, {64, 64, 256}, {48, 24, 288}, {100, 60, 300}, {300, 300, 300},
        {1024, 512, 1024}, {33, 35, 256}, {2000, 16, 256}, {0, 16, 256}, {-8, 8, 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameView_batchCellSize(c.tileWidth, c.tileHeight), c.cell) << c.tileWidth << " x " << c.tileHeight;
}

TEST_F(TerrainTest, CellWordsDrawTheirLayerCodesInOrder) {
    _GameView* view = show(sample_options(8, 8));
    ASSERT_NE(view, nullptr);
    _MapData* md = view->mapData;
    ASSERT_EQ(md->landforms->length, 4);
    auto top = [](int set, int frame, int transform) {
        return static_cast<uint32_t>(makeLayerBits(set, frame, transform)) << 22;
    };
    auto code = [](int set, int frame, int transform) { return static_cast<uint32_t>(makeLayerBits(set, frame, transform)); };
    struct Case {
        const char* what;
        uint32_t word;
        std::vector<Quad> quads;
    } cases[] = {
        {"below 0x400000: nothing", 0x3FFFFFu, {}},
        {"the first code alone", top(1, 4, 2), {frame_quad(md, 1, 4, 2, 40, 30)}},
        {"first and second, in that order", top(0, 0, 0) | code(2, 3, 1) << 11,
         {frame_quad(md, 0, 0, 0, 40, 30), frame_quad(md, 2, 3, 1, 40, 30)}},
        {"all three codes", top(3, 11, 3) | code(1, 7, 2) << 11 | code(2, 10, 1),
         {frame_quad(md, 3, 11, 3, 40, 30), frame_quad(md, 1, 7, 2, 40, 30), frame_quad(md, 2, 10, 1, 40, 30)}},
        {"a third code without a second is not drawn", top(2, 5, 0) | code(1, 1, 0),
         {frame_quad(md, 2, 5, 0, 40, 30)}},
        {"a first code without a frame draws nothing of its own", 1u << 29 | code(3, 2, 0) << 11,
         {frame_quad(md, 3, 2, 0, 40, 30)}},
        {"a set the package does not have is skipped", top(1, 0, 0) | code(9, 0, 0) << 11 | code(0, 6, 0),
         {frame_quad(md, 1, 0, 0, 40, 30), frame_quad(md, 0, 6, 0, 40, 30)}},
    };
    for (const Case& c : cases) {
        canvas->clear();
        GameView_drawMapTile(view, canvas.get(), c.word, 40, 30);
        EXPECT_EQ(quads_of(canvas.get()), c.quads) << c.what;
    }
}

TEST_F(TerrainTest, TheTableHoldsEveryTileInTheCellItLiesIn) {
    // 20 x 40 tiles of 32 x 16: 640 x 640 pixels, 3 x 3 cells of 256.
    _GameView* view = show(sample_options(20, 40));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->batchTable, nullptr);
    EXPECT_EQ(view->batchCellSize, 256);
    ASSERT_EQ(view->batchTable->length, 3);
    for (int r = 0; r < 3; ++r) {
        auto* row = reinterpret_cast<_objectarr*>(view->batchTable->data[r]);
        ASSERT_EQ(row->length, 3);
        for (int c = 0; c < 3; ++c) {
            CGLGraphics* cell = CGLGraphics::fromObject(row->data[c]);
            ASSERT_NE(cell, nullptr) << r << "," << c;
            EXPECT_EQ(sorted(quads_of(cell)), expected(view, c * 256, r * 256, (c + 1) * 256, (r + 1) * 256, 0, 0))
                << "cell " << r << "," << c;
        }
    }
    // The auto-tiler's borders are on the map: more frames and transforms
    // than one set's twelve frames untransformed.
    std::set<std::vector<float>> corners;
    for (const Quad& q : expected(view, 0, 0, 640, 640, 0, 0))
        corners.insert(q.uv);
    EXPECT_GT(corners.size(), 12u);
}

TEST_F(TerrainTest, TheViewShowsTheCellsItCoversAtTheDrawOrigin) {
    _GameView* view = show(sample_options(20, 40));
    ASSERT_NE(view, nullptr);
    _GameWorld* world = fakes().world;
    struct Case {
        const char* what;
        int scrollX, scrollY;
        float scale;
        int cellLeft, cellTop, cellRight, cellBottom;  // cells, right and bottom excluded
    } cases[] = {
        {"at the origin", 0, 0, 1.0f, 0, 0, 2, 1},
        {"scrolled inside the first cells", -100, -70, 1.0f, 0, 0, 2, 2},
        {"scrolled past the first cell", -300, -260, 1.0f, 1, 1, 3, 2},
        {"zoomed out to a half: twice the pixels", 0, 0, 0.5f, 0, 0, 3, 2},
    };
    for (const Case& c : cases) {
        GameView_setScale(view, c.scale);
        world->scrollX = c.scrollX;
        world->scrollY = c.scrollY;
        canvas->clear();
        GameWorld_draw(world, 300, 200);
        // Terrain moves with the map objects: map pixel p lands at p + scroll.
        EXPECT_EQ(sorted(terrain_quads(canvas.get())),
                  expected(view, c.cellLeft * 256, c.cellTop * 256, c.cellRight * 256, c.cellBottom * 256,
                           -c.scrollX, -c.scrollY))
            << c.what;
    }
}

TEST_F(TerrainTest, ARebuiltTerrainBufferIsRecordedAgain) {
    _GameView* view = show(sample_options(20, 40));
    ASSERT_NE(view, nullptr);
    _MapData* md = view->mapData;
    GameView_drawMap(view, canvas.get(), 0, 0);
    const std::vector<Quad> before = sorted(terrain_quads(canvas.get()));
    // Flood the first rows with landform 2 and rebuild the buffer.
    for (int r = 0; r < 4; ++r) {
        auto* row = reinterpret_cast<_bytearr*>(md->map->terrain->data[r]);
        std::fill(row->data, row->data + row->length, 2);
    }
    rebuildMapDataBuffer(md);
    canvas->clear();
    GameView_drawMap(view, canvas.get(), 0, 0);
    const std::vector<Quad> after = sorted(terrain_quads(canvas.get()));
    EXPECT_NE(after, before);
    EXPECT_EQ(after, expected(view, 0, 0, 512, 256, 0, 0));
    EXPECT_EQ(view->batchSource, md->bufferRows);
    // The same buffer again: the table stays.
    _objectarr* table = view->batchTable;
    GameView_drawMap(view, canvas.get(), 0, 0);
    EXPECT_EQ(view->batchTable, table);
}

TEST_F(TerrainTest, TilesCrossingACellEdgeAreRecordedInBothCells) {
    // 33 x 35 tiles share no multiple up to 1024: cells of 256, and tile
    // column 7 (231 to 264) crosses the first cell edge.
    _GameView* view = show(sample_options(12, 12, 33, 35));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->batchCellSize, 256);
    auto cell = [&](int r, int c) {
        return CGLGraphics::fromObject(reinterpret_cast<_objectarr*>(view->batchTable->data[r])->data[c]);
    };
    // Tile left edges from 256 - 32 (the crossing tile) belong to cell 1 too.
    EXPECT_EQ(sorted(quads_of(cell(0, 0))), expected(view, 0, 0, 256, 256, 0, 0));
    EXPECT_EQ(sorted(quads_of(cell(0, 1))), expected(view, 256 - 32, 0, 512, 256, 0, 0));
    EXPECT_EQ(sorted(quads_of(cell(1, 1))), expected(view, 256 - 32, 256 - 34, 512, 512, 0, 0));
}

TEST_F(TerrainTest, TheTileByTilePathDrawsWhatTheViewShows) {
    _GameView* view = show(sample_options(20, 40));
    ASSERT_NE(view, nullptr);
    // The view at (100, 70) shows tiles from column 3 and row 4 up to the
    // ones holding pixel (399, 269).
    GameView_drawMapNoBuffer(view, canvas.get(), 100, 70);
    EXPECT_EQ(sorted(quads_of(canvas.get())), expected(view, 96, 64, 400, 270, 100, 70));
    // One batch cell on its own: its tiles at their map positions.
    canvas->clear();
    GameView_drawCellMap(view, canvas.get(), 2, 1);
    EXPECT_EQ(sorted(quads_of(canvas.get())), expected(view, 256, 512, 512, 640, 0, 0));
    canvas->clear();
    GameView_drawCellMap(view, canvas.get(), 3, 0);
    EXPECT_TRUE(quads_of(canvas.get()).empty()) << "below the map";
}

TEST_F(TerrainTest, AMapTooLargeForATableIsDrawnTileByTile) {
    // 1025 x 1024 tiles of 2 x 2 pixels: one row more than the table takes.
    _GameView* view = show(sample_options(1025, 1024, 2, 2));
    ASSERT_NE(view, nullptr);
    ASSERT_GT(int64_t{1025} * 1024, kBatchTableMaxTiles);
    EXPECT_EQ(view->batchTable, nullptr);
    EXPECT_EQ(view->batchSource, view->mapData->bufferRows) << "not tried again every frame";
    GameView_drawMap(view, canvas.get(), 600, 400);
    EXPECT_EQ(sorted(quads_of(canvas.get())), expected(view, 600, 400, 900, 600, 600, 400));
    EXPECT_EQ(view->batchSource, view->mapData->bufferRows);
}

TEST_F(TerrainTest, AMapWithoutTerrainHasNoTable) {
    fixtures::MapPackageDesc d = fixtures::sample_map_package_desc(sample_options(8, 8));
    d.maps[0].second.terrain = false;
    d.maps[0].second.terrainRows.clear();
    _GameWorld* world = world_showing(fixtures::map_package_write(d), 16);
    ASSERT_NE(world->view, nullptr);
    EXPECT_EQ(world->view->batchTable, nullptr);
    EXPECT_EQ(world->view->batchCellSize, 0);
    GameWorld_draw(world, 300, 200);
    EXPECT_TRUE(terrain_quads(canvas.get()).empty());
    canvas->clear();
    GameView_drawMapNoBuffer(world->view, canvas.get(), 0, 0);
    GameView_drawCellMap(world->view, canvas.get(), 0, 0);
    EXPECT_TRUE(quads_of(canvas.get()).empty());
}

}  // namespace
