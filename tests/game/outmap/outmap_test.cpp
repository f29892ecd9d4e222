// The outside world map: terrain from a seed, the view origin and its
// clamp, the rows of blocks drawn, building-point markers and the
// selection, touches, taps and flings, the scale and the point buffer, and
// what the map asks of the engine (recorded by a fake of its seams).
#include "game/outmap/outmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/outmap/outmapres.h"
#include "kavro/ua/uasegment.h"
#include "kavro/ua/uaservices.h"
#include "kavro/programs/gtl.h"
#include "lib/string.h"
#include "tests/game/outmap/outmap_fixture.h"

namespace {

using namespace outmap_test;

TEST_F(OutMapTest, SameSeedSameTerrainAndGoldenMaps) {
    // Golden hashes of the block maps of three seeds on a 64 x 48 map:
    // they only guard against change (the structure checks below carry the
    // rules).
    const struct {
        int seed;
        uint32_t hash;
    } golden[] = {{1, kGoldenSeed1}, {2, kGoldenSeed2}, {77, kGoldenSeed77}};
    for (const auto& g : golden) {
        SCOPED_TRACE(g.seed);
        _OutMap* a = made(64, 48, g.seed);
        _OutMap* b = made(64, 48, g.seed);
        ASSERT_EQ(a->blockMap->length, 16 * 12);
        EXPECT_EQ(std::memcmp(a->blockMap->data, b->blockMap->data, 16 * 12), 0);
        EXPECT_EQ(hash_of(a), g.hash);

        expect_sound_terrain(a);
        release(a);
        release(b);
    }
    _OutMap* one = made(64, 48, 1);
    _OutMap* two = made(64, 48, 2);
    EXPECT_NE(std::memcmp(one->blockMap->data, two->blockMap->data, 16 * 12), 0);
    release(one);
    release(two);
}

TEST_F(OutMapTest, FeatureCountsFollowTheBlockCount) {
    struct Case {
        int tiles;
        int big, small;  // features of kind 144 and 128
    };
    // 10 x 10 blocks: 100 / 90 = 1 of 144 and 800 / 900 = 0 of 128;
    // 40 x 40 blocks: 17 and 14.
    const Case cases[] = {{40, 1, 0}, {160, 17, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tiles);
        _OutMap* m = made(c.tiles, c.tiles, 5);
        EXPECT_EQ(count_blocks(m, 0x94), c.big);
        EXPECT_EQ(count_blocks(m, 0x84), c.small);
        expect_sound_terrain(m);
        release(m);
    }
}

TEST_F(OutMapTest, SizesOutsideTheRangeAreRefused) {
    for (int tiles : {0, 3, -5, 11, 100000}) {
        SCOPED_TRACE(tiles);
        _OutMap* m = OutMap_create();
        _RUKINT64 seed = INT64Init(0, 9);
        EXPECT_EQ(OutMap_initMap(m, tiles, 40, &seed, nullptr, nullptr, nullptr, 10, 10, 1), 0);
        EXPECT_EQ(OutMap_initMap(m, 40, tiles, &seed, nullptr, nullptr, nullptr, 10, 10, 1), 0);
        EXPECT_EQ(OutMap_isInitialised(m), 0);
        // Nothing happens on an uninitialised map.
        OutMap_pointerPressed(m, 100, 100);
        OutMap_pointerReleased(m);
        OutMap_draw(m, env.canvas);
        OutMap_cycle(m);
        EXPECT_EQ(env.canvas->getVertexCount(), 0);
        EXPECT_TRUE(fake.log.empty());
        release(m);
    }
    // A placement that cannot find room stops: 12 x 12 tiles leave one
    // candidate block, which the first feature takes.
    _OutMap* tight = made(12, 12, 3);
    EXPECT_EQ(OutMap_isInitialised(tight), 1);
    release(tight);
}

TEST_F(OutMapTest, GoToPositionAndCentre) {
    _OutMap* m = made(40, 40, 1);
    const int tiles[][2] = {{10, 20}, {1, 1}, {33, 4}, {0, 0}};
    for (const auto& t : tiles) {
        OutMap_GoToPosition(m, t[0], t[1]);
        EXPECT_EQ(m->ox, (t[1] - t[0] - 6) * 80);
        EXPECT_EQ(m->oy, 400 - (t[0] + t[1]) * 40);
        _intarr* c = OutMap_getCenterPoint(m);
        EXPECT_EQ(c->data[0], (-m->ox - 2 * m->oy) / 160 + 2);
        EXPECT_EQ(c->data[1], (m->ox - 2 * m->oy) / 160 + 8);
        release(c);
    }
    OutMap_GoToPosition(m, 10, 20);
    _intarr* c = OutMap_getCenterPoint(m);
    EXPECT_EQ(c->data[0], 10);
    EXPECT_EQ(c->data[1], 20);
    release(c);
    release(m);
}

TEST_F(OutMapTest, RowsOfBlocksAndBuildingMarkers) {
    _OutMap* m = shown(40, 40);
    OutMap_GoToPosition(m, 20, 20);
    OutMap_RefreshMapInfo(m, 1);
    OutMap_ShowBuindPoint(m, 1);
    fake.builtTiles = {{4 * 5 + 4, 4 * 5 + 4}};
    fake.log.clear();
    draw(m);
    // Every drawn block asks for its four building points, row by row.
    const std::vector<std::pair<int, int>> blocks = blocks_asked();
    EXPECT_EQ(blocks, expected_blocks(m));
    ASSERT_FALSE(blocks.empty());
    // One marker (frame 24) per unbuilt point; the built one has none.
    const auto markers = canvas_record::only(frames("U24"), "frame U24");
    EXPECT_EQ(markers.size(), blocks.size() * 4 - 1);
    // The castles are drawn last, with the origin.
    ASSERT_FALSE(fake.log.empty());
    EXPECT_EQ(fake.log.back(), "callback OutMap_drawCastle " + std::to_string(m->ox) + " " + std::to_string(m->oy));
    release(m);
}

TEST_F(OutMapTest, PressSelectsATileAndDrawsTheDiamond) {
    _OutMap* m = shown(40, 40);
    OutMap_GoToPosition(m, 20, 20);
    // The press lands on the bottom half of tile (sx, sy): the selected
    // tile follows from the diamond's bottom vertex formula.
    OutMap_pointerPressed(m, 400, 240);
    ASSERT_TRUE(m->selectionValid);
    const int t = (m->selectedY - m->selectedX) * 80 - m->ox, b = m->oy + (m->selectedX + m->selectedY) * 40;
    EXPECT_LE(std::abs(400 - t) * 2 + std::abs(240 - (b - 40)) * 4, 160 + 4);
    draw(m);
    const auto lines = canvas_record::only(primitives(), "line");
    auto l = [](int x1, int y1, int x2, int y2) {
        return "line " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
               std::to_string(y2) + " ffffffff";
    };
    EXPECT_EQ(lines, (Lines{l(t - 80, b - 40, t, b - 80), l(t - 80, b - 40, t, b), l(t + 80, b - 40, t, b - 80),
                            l(t + 80, b - 40, t, b)}));
    release(m);
}

TEST_F(OutMapTest, TapsOpenEvenEmptyTilesOnly) {
    _OutMap* m = shown(40, 40);
    OutMap_GoToPosition(m, 20, 20);
    struct Case {
        int sx, sy;
        bool opens;
    };
    const Case cases[] = {{20, 20, true}, {21, 20, false}, {20, 19, false}, {2, 38, true}, {40, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + "," + std::to_string(c.sy));
        fake.log.clear();
        tap_tile(m, c.sx, c.sy);
        const int kind = (OutMap_getBlock(m, (c.sx - 1) / 4, (c.sy - 1) / 4) >> 4) & 7;
        if (c.opens)
            EXPECT_EQ(fake.opened, "zelbar_outmapinfo 2 " + std::to_string(c.sx) + " " + std::to_string(c.sy) + " " +
                                       std::to_string(kind) + " - - -");
        else
            EXPECT_EQ(fake.opened, "");
        fake.opened.clear();
    }
    // The map's own slots are cleared after every opening.
    for (int i = 0; i < kOutMapParameters; ++i)
        EXPECT_EQ(m->infoParameters->data[i], nullptr);
    release(m);
}

TEST_F(OutMapTest, ACastleTapOrAMoveOpensNothing) {
    _OutMap* m = shown(40, 40);
    OutMap_GoToPosition(m, 20, 20);
    fake.castleTiles = {{20, 20}};
    tap_tile(m, 20, 20);
    EXPECT_EQ(fake.opened, "");
    fake.castleTiles.clear();
    // A drag in between: no opening.
    press_tile(m, 20, 20);
    OutMap_pointerDraged(m, tile_x(m, 20, 20), tile_y(m, 20, 20));
    OutMap_pointerReleased(m);
    EXPECT_EQ(fake.opened, "");
    // A reply arriving during the tap marks it moved.
    press_tile(m, 20, 20);
    _UASegment* reply = points_reply(m->pointRequest ? m->pointRequest->requestId : 0, {});
    OutMap_recvResPointInfo(m, reply);
    release(reply);
    OutMap_pointerReleased(m);
    EXPECT_EQ(fake.opened, "");
    release(m);
}

TEST_F(OutMapTest, FlingsRunAndATapThatStopsOneOpensNothing) {
    _OutMap* m = shown(40, 40);
    OutMap_GoToPosition(m, 20, 20);
    OutMap_pointerPressed(m, 400, 240);
    OutMap_pointerDraged(m, 380, 250);
    OutMap_pointerDraged(m, 350, 262);
    OutMap_pointerReleased(m);
    ASSERT_EQ(m->flingActive, 1);
    EXPECT_EQ(m->vx, 30);
    EXPECT_EQ(m->vy, 12);
    const int ox = m->ox, oy = m->oy;
    OutMap_cycle(m);
    EXPECT_EQ(m->ox, ox + 30);
    EXPECT_EQ(m->oy, oy + 12);
    EXPECT_EQ(m->vx, 24);
    EXPECT_EQ(m->vy, 12 - 6 * 12 / 30);
    // A tap now stops the fling and opens nothing.
    fake.opened.clear();
    OutMap_pointerPressed(m, 400, 240);
    EXPECT_EQ(m->flingActive, 0);
    OutMap_pointerReleased(m);
    EXPECT_EQ(fake.opened, "");
    // The next tap opens again.
    tap_tile(m, 20, 20);
    EXPECT_NE(fake.opened, "");

    // A last step only across starts a fling that ends at once.
    OutMap_pointerPressed(m, 400, 240);
    OutMap_pointerDraged(m, 380, 250);
    OutMap_pointerDraged(m, 360, 250);
    OutMap_pointerReleased(m);
    ASSERT_EQ(m->flingActive, 1);
    const int ox2 = m->ox, oy2 = m->oy;
    OutMap_cycle(m);
    EXPECT_EQ(m->flingActive, 0);
    EXPECT_EQ(m->ox, ox2);
    EXPECT_EQ(m->oy, oy2);
    release(m);
}

TEST_F(OutMapTest, WildDragsAndTinyScalesStayInRange) {
    _OutMap* m = shown(40, 40);
    OutMap_GoToPosition(m, 20, 20);
    OutMap_pointerPressed(m, 400, 240);
    ASSERT_TRUE(m->selectionValid);
    OutMap_pointerDraged(m, 401, 2000000000);
    OutMap_pointerDraged(m, 400, -2000000000);
    OutMap_pointerReleased(m);
    for (int i = 0; i < 5; ++i)
        OutMap_cycle(m);
    OutMap_setScale(m, 1e-6f, 1);
    OutMap_pointerPressed(m, 2000000000, -2000000000);
    OutMap_pointerDraged(m, -2000000000, 2000000000);
    OutMap_pointerReleased(m);
    OutMap_cycle(m);
    draw(m);
    EXPECT_LE(std::abs(m->ox), kOutMapCoordinateLimit);
    EXPECT_LE(std::abs(m->oy), kOutMapCoordinateLimit);
    OutMap_GoToPosition(m, 2147483647, -2147483647);
    _intarr* c = OutMap_getCenterPoint(m);
    release(c);
    release(m);
}

TEST_F(OutMapTest, InvalidSelectionsDoNotScroll) {
    _OutMap* m = shown(40, 40);
    OutMap_GoToPosition(m, 1, 1);
    // Far to the top-left of the map: no tile there.
    OutMap_pointerPressed(m, 0, 0);
    ASSERT_FALSE(m->selectionValid);
    const int ox = m->ox, oy = m->oy;
    OutMap_pointerDraged(m, 200, 100);
    EXPECT_EQ(m->ox, ox);
    EXPECT_EQ(m->oy, oy);
    EXPECT_EQ(m->moved, 1);
    release(m);
}

TEST_F(OutMapTest, TheClampKeepsTheViewOnTheMap) {
    _OutMap* m = shown(40, 40);
    const int f = 640 * m->blocksDown, g = 640 * m->blocksAcross;
    const int w = m->viewWidth, h = m->viewHeight;
    const int origins[][2] = {{0, 0}, {-100000, 50000}, {100000, -100000}, {3000, -3000}, {-2000, -500}};
    for (const auto& o : origins) {
        SCOPED_TRACE(std::to_string(o[0]) + "," + std::to_string(o[1]));
        m->ox = o[0];
        m->oy = o[1];
        OutMap_setBoundary(m);
        // Step 1 and 2 bounds, then the diagonal edges of the diamond.
        EXPECT_LE(m->oy, 0 + std::max(0, ((-m->ox - g) >> 1) + 320));
        EXPECT_LE(2 * m->oy - 640 - m->ox, 0);
        EXPECT_LE(((-m->ox - g) >> 1) + 320 - m->oy, 0);
        EXPECT_LE(((w + m->ox - g) >> 1) + 320 - m->oy, 0);
        (void)f;
        (void)h;
    }
    // A worked example: the origin at (0, 0) is first held by the top edge
    // (oy 0), then the right diagonal moves ox by d2 = 0 + 0 + 320.
    m->ox = 0;
    m->oy = 0;
    OutMap_setBoundary(m);
    EXPECT_EQ(m->ox, -320);
    release(m);
}

TEST_F(OutMapTest, CrossingABlockSendsBothRequests) {
    _OutMap* m = shown(40, 40);
    OutMap_GoToPosition(m, 20, 20);
    OutMap_RefreshMapInfo(m, 1);
    fake.sent.clear();
    // Inside the same block column and row: nothing.
    m->ox += 10;
    OutMap_cycle(m);
    EXPECT_TRUE(fake.sent.empty());
    // The next column: 827 first, then 73, with the same fields.
    const int a = m->firstBlockA;
    m->ox -= 700;
    m->oy -= 350;
    OutMap_RefreshMapInfo(m, 0);
    ASSERT_NE(m->firstBlockA, a);
    ASSERT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(fake.sent[0].type, 827);
    EXPECT_EQ(fake.sent[1].type, 73);
    EXPECT_EQ(fake.sent[0].fields, fake.sent[1].fields);
    EXPECT_EQ(fake.sent[0].fields,
              (std::vector<int>{m->firstBlockA * 4 - 4, m->firstBlockB * 4 - 1, 20, 20}));
    EXPECT_NE(fake.sent[0].requestId, fake.sent[1].requestId);
    EXPECT_EQ(fake.sent[1].requestId, m->pointRequest->requestId);
    // At the top-left the origin is negative and goes out as 0.
    fake.sent.clear();
    OutMap_GoToPosition(m, 0, 0);
    OutMap_RefreshMapInfo(m, 1);
    ASSERT_EQ(fake.sent.size(), 2u);
    ASSERT_LT(m->lastOriginX, 0);
    EXPECT_EQ(fake.sent[0].fields[0], 0);
    EXPECT_EQ(fake.sent[1].fields[0], 0);
    release(m);
}

TEST_F(OutMapTest, ScaleResizesTheBufferWithinBounds) {
    _OutMap* m = shown(40, 40);
    fake.log.clear();
    OutMap_setScale(m, 0.5f, 1);
    EXPECT_EQ(m->requestSize, 40);
    EXPECT_EQ(m->points->length, 1200);
    EXPECT_EQ(m->pointCount, 0);
    EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "callback OutMap_requestBufferSizeChanged 400"),
              fake.log.end());
    // 0 and -1 are ignored; a tiny scale is held at the smallest one the map allows.
    for (float bad : {0.0f, -1.0f}) {
        OutMap_setScale(m, bad, 1);
        EXPECT_EQ(m->scale, 0.5f);
        EXPECT_EQ(m->requestSize, 40);
    }
    OutMap_setScale(m, 1e-6f, 1);
    float least = 1e-6f;
    EXPECT_EQ(OutMap_testScale(m, &least), 0);
    EXPECT_EQ(m->requestSize, static_cast<int>(20.0f / least));
    EXPECT_EQ(m->points->length, (m->requestSize * m->requestSize / 4) * 3);
    // Not scalable: only 1.0 passes.
    OutMap_setScalable(m, 0);
    float s = 0.7f;
    EXPECT_EQ(OutMap_testScale(m, &s), 0);
    EXPECT_EQ(s, 1.0f);
    release(m);
}

TEST_F(OutMapTest, WithoutThePanelEveryMarkerIsDrawnAndNothingIsAsked) {
    fake.panelLoaded = false;
    _OutMap* m = shown(40, 40);
    OutMap_GoToPosition(m, 20, 20);
    OutMap_RefreshMapInfo(m, 1);
    OutMap_ShowBuindPoint(m, 1);
    fake.log.clear();
    draw(m);
    EXPECT_TRUE(canvas_record::only(fake.log, "callback").empty());
    EXPECT_EQ(frames("U24").size(), expected_blocks(m).size() * 4);
    // A tap still opens an empty even tile.
    tap_tile(m, 20, 20);
    EXPECT_NE(fake.opened, "");
    release(m);
}

TEST_F(OutMapTest, ShowingLoadsAndHidingReleases) {
    _OutMap* m = made(40, 40, 1);
    OutMap_show(m, 1);
    EXPECT_EQ(m->shown, 1);
    EXPECT_NE(m->panel, nullptr);
    EXPECT_NE(m->uiImageSet, nullptr);
    EXPECT_NE(m->resourceSets->data[0], nullptr);
    EXPECT_EQ(canvas_record::only(fake.log, "clear world").size(), 1u);
    // Forced requests on show.
    EXPECT_EQ(fake.sent.size(), 2u);
    OutMap_show(m, 1);
    EXPECT_EQ(canvas_record::only(fake.log, "clear world").size(), 1u);
    OutMap_show(m, 0);
    EXPECT_EQ(m->shown, 0);
    EXPECT_EQ(m->panel, nullptr);
    EXPECT_EQ(m->uiImageSet, nullptr);
    EXPECT_EQ(m->resourceSets->data[0], nullptr);
    EXPECT_EQ(m->resourceSets->length, kOutMapResourceSets);
    release(m);
}

TEST_F(OutMapTest, RelationshipsFromTheIdLists) {
    _OutMap* m = made(40, 40, 1);
    EXPECT_EQ(OutMap_getRelationship(m, 5), 2);
    m->friendIds = ints({4, 5});
    m->enemyIds = ints({5, 6});
    EXPECT_EQ(OutMap_getRelationship(m, 5), 1);
    EXPECT_EQ(OutMap_getRelationship(m, 6), 3);
    EXPECT_EQ(OutMap_getRelationship(m, 7), 2);
    release(m);
}

}  // namespace
