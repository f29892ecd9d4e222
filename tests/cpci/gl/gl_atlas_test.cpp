// Atlas pages without GL: placement, waste, merge plans, image sets placed
// all or nothing, release and merging, borders and edge colours, and the
// areas and texture coordinates of wrappers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cpci/gl/GLTextures.h"
#include "lib/object.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tests/support/canvas_fixture.h"

namespace {

constexpr unsigned kRgba8888 = 5121;

// The bitmap starts out as the caller's. A test stops deleting it once addImage or addImages has
// accepted it, and deletes it itself when the call turned it away.
CGLBitmapData* make_bitmap(int w, int h, uint32_t fill = 0xFF0000FFu) { return kavro_test::solid_bitmap(w, h, fill); }

// Builds the four-element form x, y, width, height that pages return and releaseArea reads. The
// caller frees it with object_free.
_intarr* rect_array(int x, int y, int w, int h) {
    _intarr* r = intarr_create(4);
    r->data[0] = x;
    r->data[1] = y;
    r->data[2] = w;
    r->data[3] = h;
    return r;
}

// Reads four elements without checking, so the array must not be null and must hold at least four.
CGLRect as_rect(const _intarr* a) { return CGLRect{a->data[0], a->data[1], a->data[2], a->data[3]}; }

// Hands the page a rectangle of the test's choosing, not necessarily one addImage returned. On a
// full page this opens free holes of known size and place.
void release_rect(CGLMutableTexture& page, int x, int y, int w, int h) {
    _intarr* r = rect_array(x, y, w, h);
    page.releaseArea(r);
    object_free(reinterpret_cast<_object*>(r));
}

// A page with nothing free: one bitmap over the whole page.
void fill_page(CGLMutableTexture& page) {
    // A failed ASSERT in this helper leaves only the helper, so the calling test would still run
    // on.
    _intarr* all = page.addImage(make_bitmap(page.getWidth(), page.getHeight()));
    ASSERT_NE(all, nullptr);
    // Freeing the array does not give the area back. Only releaseArea does that, and the check
    // below still expects no free area.
    object_free(reinterpret_cast<_object*>(all));
    ASSERT_TRUE(page.freeAreas().empty());
}

// Every texel of the page is either free once or used once, the free list is
// sorted by x then y, and every rectangle lies inside the page.
::testing::AssertionResult covers_page_once(const CGLMutableTexture& page, const std::vector<CGLRect>& used) {
    const int w = page.getWidth(), h = page.getHeight();
    // One counter per texel. paint returns as soon as a counter passes 1, so the eight bits cannot
    // wrap.
    std::vector<uint8_t> cover(static_cast<size_t>(w) * h, 0);
    // Free and used rectangles go through the same counters, so a free rectangle lying under a
    // placed image is found as well as two of one kind overlapping.
    auto paint = [&](const CGLRect& r, const char* what) -> ::testing::AssertionResult {
        // This check has to come before the loops, because r.x and r.y index cover directly.
        if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || r.right() > w || r.bottom() > h)
            return ::testing::AssertionFailure() << what << " rectangle (" << r.x << ", " << r.y << ", " << r.width
                                                 << ", " << r.height << ") is not inside the page";
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x)
                if (++cover[static_cast<size_t>(y) * w + x] > 1)
                    return ::testing::AssertionFailure() << what << " rectangle (" << r.x << ", " << r.y << ", "
                                                         << r.width << ", " << r.height << ") overlaps at (" << x
                                                         << ", " << y << ")";
        return ::testing::AssertionSuccess();
    };
    const std::vector<CGLRect>& free = page.freeAreas();
    for (size_t i = 0; i < free.size(); ++i) {
        // The comparison is strict, so two free rectangles with the same corner also count as out
        // of order.
        if (i > 0 && !(free[i - 1].x < free[i].x || (free[i - 1].x == free[i].x && free[i - 1].y < free[i].y)))
            return ::testing::AssertionFailure() << "free list out of order at " << i;
        auto ok = paint(free[i], "free");
        if (!ok)
            return ok;
    }
    for (const CGLRect& r : used) {
        auto ok = paint(r, "used");
        if (!ok)
            return ok;
    }
    // A counter still at 0 belongs to no rectangle. The index is turned back into a position for
    // the message: on a page 256 wide, 515 is x 3, y 2.
    for (size_t i = 0; i < cover.size(); ++i)
        if (cover[i] == 0)
            return ::testing::AssertionFailure() << "texel (" << i % w << ", " << i / w << ") is lost";
    return ::testing::AssertionSuccess();
}

TEST(AtlasPlacement, AWholePageBitmapFillsThePage) {
    CGLMutableTexture page(kRgba8888, 1024, 1024, 1);
    _intarr* all = page.addImage(make_bitmap(1024, 1024));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(as_rect(all), (CGLRect{0, 0, 1024, 1024}));
    EXPECT_TRUE(page.freeAreas().empty());
    // With no free area left, even a single texel has to be refused.
    for (int size : {1, 7, 1024}) {
        CGLBitmapData* more = make_bitmap(size, size);
        EXPECT_EQ(page.addImage(more), nullptr) << size;
        delete more;
    }
    // Only the accepted bitmap waits for upload; the three refused ones must not have been queued.
    EXPECT_EQ(page.pendingCount(), 1);
    object_free(reinterpret_cast<_object*>(all));
}

TEST(AtlasPlacement, FirstBitmapSplitsThePageBelowAndRight) {
    CGLMutableTexture page(kRgba8888, 1024, 1024, 1);
    _intarr* r = page.addImage(make_bitmap(100, 50));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(as_rect(r), (CGLRect{0, 0, 100, 50}));
    // The strip below is only as wide as the bitmap, 1024 - 50 = 974 high. The strip to the right
    // takes the full page height and is 1024 - 100 = 924 wide.
    const std::vector<CGLRect> expected = {{0, 50, 100, 974}, {100, 0, 924, 1024}};
    EXPECT_EQ(page.freeAreas(), expected);
    EXPECT_FALSE(page.isEmpty());
    object_free(reinterpret_cast<_object*>(r));
}

TEST(AtlasPlacement, ABitmapTooLargeForThePageFitsNowhere) {
    struct Case { int w, h; };
    // One texel too wide, one texel too high, and too large both ways. Each case gets a new page,
    // so an earlier refusal cannot affect the next one.
    for (Case c : {Case{1025, 1}, Case{1, 1025}, Case{2000, 2000}}) {
        CGLMutableTexture page(kRgba8888, 1024, 1024, 1);
        CGLBitmapData* bitmap = make_bitmap(c.w, c.h);
        EXPECT_EQ(page.addImage(bitmap), nullptr) << c.w << "x" << c.h;
        EXPECT_TRUE(page.isEmpty());
        EXPECT_EQ(page.pendingCount(), 0);
        delete bitmap;
    }
}

// Strips narrower than 40 texels count as waste; wider ones cost nothing.
TEST(AtlasPlacement, ARectangleFortyWiderBeatsOneThirtyWider) {
    CGLMutableTexture page(kRgba8888, 200, 100, 1);
    fill_page(page);
    // For a bitmap 30 wide this hole leaves a strip of 30 by 20, which is 600 texels of waste. The
    // 70-wide hole leaves exactly 40, which costs nothing. The narrow hole comes first in the
    // list, so taking the first fit would give x 0 and fail the test.
    release_rect(page, 0, 0, 60, 20);
    release_rect(page, 100, 0, 70, 20);
    // The used texels between x 60 and x 100 keep the two holes from merging into one.
    ASSERT_EQ(page.freeAreas().size(), 2u);
    _intarr* r = page.addImage(make_bitmap(30, 20));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(as_rect(r), (CGLRect{100, 0, 30, 20}));
    object_free(reinterpret_cast<_object*>(r));
}

TEST(AtlasPlacement, AnExactFitIsTakenAtOnce) {
    CGLMutableTexture page(kRgba8888, 200, 100, 1);
    fill_page(page);
    release_rect(page, 0, 0, 60, 20);    // 30 wider: waste 600
    release_rect(page, 100, 0, 30, 20);  // exact: waste 0, taken
    release_rect(page, 150, 50, 50, 50); // would also be free of waste, but later
    // The exact hole is the second by x, so a search that stopped at the first fit would answer x
    // 0 instead of 100.
    _intarr* r = page.addImage(make_bitmap(30, 20));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(as_rect(r), (CGLRect{100, 0, 30, 20}));
    object_free(reinterpret_cast<_object*>(r));
}

// Two free rectangles side by side, neither wide enough, whose shared
// vertical range is tall enough: the bitmap spans both.
TEST(AtlasPlacement, NeighbouringRectanglesJoinForAWideBitmap) {
    CGLMutableTexture page(kRgba8888, 200, 100, 1);
    fill_page(page);
    // The holes touch at x 50 but cover different rows, 0 to 40 and 10 to 50, so releasing them
    // leaves two rectangles. They share rows 10 to 40, which is 30 high and enough for a bitmap 20
    // high.
    release_rect(page, 0, 0, 50, 40);
    release_rect(page, 50, 10, 50, 40);
    std::vector<CGLRect> before = page.freeAreas();
    ASSERT_EQ(before.size(), 2u);

    _intarr* r = page.addImage(make_bitmap(80, 20));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(as_rect(r), (CGLRect{0, 10, 80, 20}));
    // The bitmap takes 50 columns from the left hole and 30 from the right. What remains is the
    // left hole's rows above and below it, the part under it in the right hole, and the 20 columns
    // to its right: 500 + 500 + 600 + 800 = 2400 texels, which is 4000 - 1600.
    const std::vector<CGLRect> expected = {{0, 0, 50, 10}, {0, 30, 50, 10}, {50, 30, 30, 20}, {80, 10, 20, 40}};
    EXPECT_EQ(page.freeAreas(), expected);
    object_free(reinterpret_cast<_object*>(r));

    // Too little shared height: no plan, no place.
    CGLMutableTexture other(kRgba8888, 200, 100, 1);
    fill_page(other);
    // These holes share only rows 30 to 40. That is 10 high, too little for the 20 the bitmap
    // needs, and each hole alone is 50 wide where 80 are needed.
    release_rect(other, 0, 0, 50, 40);
    release_rect(other, 50, 30, 50, 40);
    CGLBitmapData* tall = make_bitmap(80, 20);
    EXPECT_EQ(other.addImage(tall), nullptr);
    delete tall;
}

TEST(AtlasPlacement, RefusesBitmapsWithoutPixels) {
    CGLMutableTexture page(kRgba8888, 64, 64, 1);
    EXPECT_EQ(page.addImage(nullptr), nullptr);
    CGLBitmapData* empty = make_bitmap(0, 5);
    EXPECT_EQ(page.addImage(empty), nullptr);
    delete empty;
    // Three words cannot fill a 2 x 2 bitmap, so the page has to compare the array length with the
    // size and not only test for null.
    _intarr* few = intarr_create(3);
    CGLBitmapData shortArray(few, 2, 2);
    object_free(reinterpret_cast<_object*>(few));
    EXPECT_EQ(page.addImage(&shortArray), nullptr);
    EXPECT_TRUE(page.isEmpty());
}

TEST(AtlasImageSets, PlacesWidestFirstAndStoresEachAtItsOwnIndex) {
    CGLMutableTexture page(kRgba8888, 256, 256, 1);
    CGLBitmapData* bitmaps[3] = {make_bitmap(10, 10), make_bitmap(200, 20), make_bitmap(50, 30)};
    // addImages gets no count. The bitmaps come as a bare pointer, so the length of this array is
    // the only one passed along, and it must match the number of bitmaps.
    _objectarr* areas = objectarr_create(3);
    ASSERT_EQ(page.addImages(bitmaps, areas), 1);
    // Widest first: 200 at the origin, then 50 below it, then 10.
    EXPECT_EQ(as_rect(reinterpret_cast<_intarr*>(areas->data[1])), (CGLRect{0, 0, 200, 20}));
    EXPECT_EQ(as_rect(reinterpret_cast<_intarr*>(areas->data[2])).width, 50);
    EXPECT_EQ(as_rect(reinterpret_cast<_intarr*>(areas->data[0])).width, 10);
    std::vector<CGLRect> used;
    // The positions of the two narrower bitmaps are left open above. This check still requires
    // that all three lie apart and that the free list covers exactly the rest.
    for (int i = 0; i < 3; ++i)
        used.push_back(as_rect(reinterpret_cast<_intarr*>(areas->data[i])));
    EXPECT_TRUE(covers_page_once(page, used));
    EXPECT_EQ(page.pendingCount(), 3);
    object_free(reinterpret_cast<_object*>(areas));
}

// The third bitmap (in placement order) fits nowhere: the first two are given
// back, their uploads dropped and every slot left empty.
TEST(AtlasImageSets, AFailedSetRollsBackEveryPlacement) {
    CGLMutableTexture page(kRgba8888, 256, 256, 1);
    _intarr* keep = page.addImage(make_bitmap(16, 16));
    const std::vector<CGLRect> before = page.freeAreas();

    // Beside the 16 x 16 image a column 240 wide remains. By width the order is 240 x 200, then
    // 200 x 56. Together they use its full height, 200 + 56 = 256, which leaves no room for the
    // 100 x 100 bitmap that comes last.
    CGLBitmapData* bitmaps[3] = {make_bitmap(100, 100), make_bitmap(240, 200), make_bitmap(200, 56)};
    _objectarr* areas = objectarr_create(3);
    EXPECT_EQ(page.addImages(bitmaps, areas), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(areas->data[i], nullptr) << i;
    // The one upload left is that of keep, which was placed before the set and must survive the
    // rollback.
    EXPECT_EQ(page.pendingCount(), 1);
    EXPECT_TRUE(covers_page_once(page, {as_rect(keep)}));

    // The page takes what fitted before as if nothing had happened.
    _intarr* again = page.addImage(bitmaps[1]);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(covers_page_once(page, {as_rect(keep), as_rect(again)}));
    delete bitmaps[0];
    delete bitmaps[2];
    object_free(reinterpret_cast<_object*>(areas));
    object_free(reinterpret_cast<_object*>(again));
    object_free(reinterpret_cast<_object*>(keep));
}

TEST(AtlasImageSets, RefusesASetWithAMissingBitmap) {
    CGLMutableTexture page(kRgba8888, 256, 256, 1);
    CGLBitmapData* one = make_bitmap(8, 8);
    // The missing bitmap comes second, so a valid one ahead of it must not be left placed or
    // queued.
    CGLBitmapData* bitmaps[2] = {one, nullptr};
    _objectarr* areas = objectarr_create(2);
    EXPECT_EQ(page.addImages(bitmaps, areas), 0);
    EXPECT_EQ(page.addImages(nullptr, areas), 0);
    EXPECT_EQ(page.addImages(bitmaps, nullptr), 0);
    EXPECT_TRUE(page.isEmpty());
    EXPECT_EQ(page.pendingCount(), 0);
    delete one;
    object_free(reinterpret_cast<_object*>(areas));
}

TEST(AtlasRelease, ReleasingTheOnlyImageMergesBackToTheWholePage) {
    CGLMutableTexture page(kRgba8888, 1024, 1024, 1);
    _intarr* r = page.addImage(make_bitmap(100, 50));
    // The released 100 x 50 joins the strip below it into a column 100 x 1024, and that joins the
    // 924 wide strip on the right into the full page.
    page.releaseArea(r);
    EXPECT_TRUE(page.isEmpty());
    EXPECT_EQ(page.freeAreas(), (std::vector<CGLRect>{{0, 0, 1024, 1024}}));
    object_free(reinterpret_cast<_object*>(r));
}

TEST(AtlasRelease, ReleasingAWholeImageSetEmptiesThePage) {
    CGLMutableTexture page(kRgba8888, 512, 512, 1);
    CGLBitmapData* bitmaps[4] = {make_bitmap(30, 90), make_bitmap(130, 20), make_bitmap(64, 64),
                                 make_bitmap(7, 300)};
    _objectarr* areas = objectarr_create(4);
    ASSERT_EQ(page.addImages(bitmaps, areas), 1);
    // Reads the rectangles stored in the slots, so it has to run before the array is freed.
    page.releaseAreas(areas);
    EXPECT_TRUE(page.isEmpty());
    object_free(reinterpret_cast<_object*>(areas));
}

TEST(AtlasRelease, IgnoresRectanglesThatAreNotThePages) {
    CGLMutableTexture page(kRgba8888, 64, 64, 1);
    _intarr* r = page.addImage(make_bitmap(10, 10));
    const std::vector<CGLRect> before = page.freeAreas();
    struct Case { int x, y, w, h; };
    // In order: past the right edge, since 60 + 10 is more than 64; above the top; no width;
    // negative height. Adding any of these to the free list would break its tiling of the page.
    for (Case c : {Case{60, 0, 10, 10}, Case{0, -1, 4, 4}, Case{0, 0, 0, 4}, Case{0, 0, 4, -4}}) {
        release_rect(page, c.x, c.y, c.w, c.h);
        EXPECT_EQ(page.freeAreas(), before) << c.x << " " << c.y << " " << c.w << " " << c.h;
    }
    _intarr* shortArray = intarr_create(3);
    page.releaseArea(shortArray);
    page.releaseArea(nullptr);
    page.releaseAreas(nullptr);
    EXPECT_EQ(page.freeAreas(), before);
    object_free(reinterpret_cast<_object*>(shortArray));
    object_free(reinterpret_cast<_object*>(r));
}

TEST(AtlasRelease, ReinitForgetsEveryPlacement) {
    // The last argument is 0 so that the check after reinit shows the smooth-scale setting is kept
    // while the placements go.
    CGLMutableTexture page(kRgba8888, 128, 64, 0);
    _intarr* r = page.addImage(make_bitmap(10, 10));
    page.reinit();
    EXPECT_TRUE(page.isEmpty());
    EXPECT_EQ(page.isSmoothScale(), 0);
    // After reinit this rectangle no longer stands for a placement, so its array is freed without
    // being released to the page.
    object_free(reinterpret_cast<_object*>(r));
}

// Random image sets placed and released on a small page: after every step
// the free and used rectangles tile the page exactly, and once everything is
// released the page is one free rectangle again.
TEST(AtlasProperty, RandomPlaceAndReleaseNeverOverlapsOrLosesTexels) {
    // Fixed seeds let a failing sequence be run again.
    for (unsigned seed : {1u, 7u, 2024u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        CGLMutableTexture page(kRgba8888, 256, 256, 1);
        std::vector<_objectarr*> sets;
        // Builds the list afresh on each call from the sets now alive. as_rect needs every slot
        // filled, so only sets that addImages accepted may be in sets.
        auto used = [&] {
            std::vector<CGLRect> all;
            for (_objectarr* set : sets)
                for (int i = 0; i < set->length; ++i)
                    all.push_back(as_rect(reinterpret_cast<_intarr*>(set->data[i])));
            return all;
        };
        for (int step = 0; step < 400; ++step) {
            // About one step in three releases a set, the others add one. The page therefore tends
            // to fill up, and refused sets with their rollback get tested too.
            if (!sets.empty() && random() % 3 == 0) {
                size_t pick = random() % sets.size();
                // The page reads the rectangles from this array, so the release comes before the
                // free.
                page.releaseAreas(sets[pick]);
                object_free(reinterpret_cast<_object*>(sets[pick]));
                sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(pick));
            } else {
                const int n = 1 + static_cast<int>(random() % 3);
                std::vector<CGLBitmapData*> bitmaps;
                for (int i = 0; i < n; ++i)
                    bitmaps.push_back(make_bitmap(1 + static_cast<int>(random() % 80), 1 + static_cast<int>(random() % 80)));
                _objectarr* areas = objectarr_create(n);
                if (page.addImages(bitmaps.data(), areas)) {
                    sets.push_back(areas);
                } else {
                    // The page took none of the bitmaps of a refused set, so all of them are
                    // deleted here.
                    for (CGLBitmapData* b : bitmaps)
                        delete b;
                    object_free(reinterpret_cast<_object*>(areas));
                }
            }
            // Checked after refused sets too, where used() is unchanged and a rollback that lost
            // or kept a texel would show. ASSERT stops at the first bad step.
            ASSERT_TRUE(covers_page_once(page, used())) << "step " << step;
        }
        for (_objectarr* set : sets) {
            page.releaseAreas(set);
            object_free(reinterpret_cast<_object*>(set));
        }
        // With nothing used, the free rectangles alone must tile the page. That would still allow
        // several pieces; isEmpty then asks that they have merged.
        EXPECT_TRUE(covers_page_once(page, {}));
        EXPECT_TRUE(page.isEmpty()) << page.freeAreas().size() << " free rectangles left";
    }
}

TEST(Bitmap, AddBorderRepeatsTheEdgesAndFixesOnlyTheInnerBlock) {
    // Only a has alpha 0. For this rule d, with alpha 0x80, counts as opaque just like b and c.
    const uint32_t a = 0x00000000u, b = 0xFF00FF00u, c = 0xFFFF0000u, d = 0x80123456u;
    _intarr* pixels = intarr_create(4);
    const uint32_t source[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        pixels->data[i] = static_cast<int32_t>(source[i]);
    CGLBitmapData bitmap(pixels, 2, 2);
    object_free(reinterpret_cast<_object*>(pixels));
    bitmap.addBorder();
    ASSERT_EQ(bitmap.width, 4);
    ASSERT_EQ(bitmap.height, 4);
    // The transparent inner pixel takes the colour of its first opaque
    // neighbour: left is the border copy of itself, right is b.
    const uint32_t fixed = b & 0xFFFFFFu;
    // The inner block is indices 5, 6, 9 and 10. The copies of a at 0, 1 and 4 lie in the border
    // and stay as copied, although 1 lies beside an opaque b.
    const uint32_t expected[16] = {a, a, b, b,
                                   a, fixed, b, b,
                                   c, c, d, d,
                                   c, c, d, d};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<uint32_t>(bitmap.pixels->data[i]), expected[i]) << i;
}

TEST(Bitmap, FixEdgeColorTakesTheFirstOpaqueNeighbourInOrder) {
    // Neighbour positions in a 3 x 3 block around the centre (index 4).
    enum { UL = 0, UP = 1, UR = 2, LEFT = 3, RIGHT = 5, DL = 6, DOWN = 7, DR = 8 };
    struct Case {
        std::vector<int> opaque;
        int source;
    };
    // The ranking is left, right, up, down, then upper left, upper right, lower left, lower right.
    // Each pair sets a neighbour against the one ranked just below it, so swapping two adjacent
    // ranks fails a case.
    const Case cases[] = {
        {{DR}, DR},           {{DL, DR}, DL},      {{UR, DL}, UR},     {{UL, UR}, UL},
        {{DOWN, UL}, DOWN},   {{UP, DOWN}, UP},    {{RIGHT, UP}, RIGHT}, {{LEFT, RIGHT, UP}, LEFT},
        {{}, -1},
    };
    for (const Case& c : cases) {
        _intarr* pixels = intarr_create(9);
        // Each neighbour's colour tells its index: RIGHT, index 5, is 0x060606. Adding 1 keeps
        // index 0 apart from the black of unset pixels. The centre and unlisted neighbours rely on
        // intarr_create giving zeros.
        for (int i : c.opaque)
            pixels->data[i] = static_cast<int32_t>(0xFF000000u | (0x010101u * static_cast<uint32_t>(i + 1)));
        CGLBitmapData bitmap(pixels, 3, 3);
        object_free(reinterpret_cast<_object*>(pixels));
        bitmap.fixEdgeColor();
        // Without an opaque neighbour the centre keeps its value, here 0.
        const uint32_t expected = c.source < 0 ? 0 : 0x010101u * static_cast<uint32_t>(c.source + 1);
        EXPECT_EQ(static_cast<uint32_t>(bitmap.pixels->data[4]), expected) << c.source;
    }
}

// A picture whose alpha is 0 where (x, y) hits one of the given holes,
// each pixel's colour its own.
std::vector<uint32_t> picture_with_holes(int w, int h, const std::vector<std::pair<int, int>>& holes) {
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    // The product wraps at 32 bits and the shift leaves 24 bits of colour, so alpha is exactly
    // 0x80. Pixel 1 becomes 0x809E3779.
    for (int i = 0; i < w * h; ++i)
        p[static_cast<size_t>(i)] = 0x80000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    // A hole loses its alpha but keeps its colour, so a hole that must not be filled can be told
    // from one wrongly set to 0. Holes past the right or bottom edge are skipped; negative
    // coordinates are not checked and must not be passed.
    for (const auto& hole : holes)
        if (hole.first < w && hole.second < h)
            p[static_cast<size_t>(hole.second) * w + hole.first] &= 0x00FFFFFFu;
    return p;
}

CGLBitmapData* bitmap_of(const std::vector<uint32_t>& p, int w, int h) {
    _intarr* words = intarr_create(w * h);
    for (int i = 0; i < w * h; ++i)
        words->data[i] = static_cast<int32_t>(p[static_cast<size_t>(i)]);
    CGLBitmapData* bitmap = new CGLBitmapData(words, w, h);
    // The bitmap is used after this free, so it must not depend on the caller's hold on the array.
    // The caller deletes the bitmap.
    object_free(reinterpret_cast<_object*>(words));
    return bitmap;
}

// The edge-colour rule pixel by pixel, from a copy of the picture as it was.
std::vector<uint32_t> fixed_by_rule(const std::vector<uint32_t>& p, int w, int h) {
    std::vector<uint32_t> out = p;
    // Read as pairs: left, right, up, down, then the four diagonals. The order decides which
    // colour wins, so both arrays must change together.
    const int dx[8] = {-1, 1, 0, 0, -1, 1, -1, 1}, dy[8] = {0, 0, -1, 1, -1, -1, 1, 1};
    // The outer ring is left alone, because its pixels lack some of the eight neighbours. A
    // picture less than 3 wide or high comes back unchanged.
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            if (p[static_cast<size_t>(y) * w + x] >> 24)
                continue;
            for (int k = 0; k < 8; ++k) {
                const uint32_t n = p[static_cast<size_t>(y + dy[k]) * w + x + dx[k]];
                if (n >> 24) {
                    // The filled pixel keeps alpha 0, so it can never serve as a source for the
                    // next hole. That is why filling in place can give the same result as this
                    // copy.
                    out[static_cast<size_t>(y) * w + x] = n & 0xFFFFFFu;
                    break;
                }
            }
        }
    return out;
}

// Holes are x, then y. Those on the outer ring, such as (11, 2) in 12 x 5, must stay as they are.
// Of the neighbours (17, 5) and (18, 5) the second has to pass over the first and take its colour
// from (19, 5). In the last case (2, 2) sees only holes and keeps its own colour.
const struct HoleCase {
    int w, h;
    std::vector<std::pair<int, int>> holes;
} kHoleCases[] = {
    {3, 3, {{1, 1}}},
    {6, 3, {{4, 1}}},
    {7, 4, {{5, 2}, {1, 1}}},
    {9, 3, {{7, 1}}},
    {10, 4, {{8, 2}, {0, 1}}},
    {12, 5, {{11, 2}, {10, 3}, {3, 1}}},
    {34, 18, {{32, 9}, {29, 3}, {1, 16}, {17, 5}, {18, 5}}},
    {34, 18, {}},
    {6, 4, {{0, 1}, {5, 2}, {2, 0}, {3, 3}}},
    {5, 5, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
};

// Rows with and without transparent pixels, and such pixels in every lane of
// a row's groups and in the pixels after them, are filled as the rule says.
TEST(Bitmap, FixEdgeColorFollowsTheRuleInEveryRowAndColumn) {
    for (const HoleCase& c : kHoleCases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.holes.size() << " holes");
        const std::vector<uint32_t> p = picture_with_holes(c.w, c.h, c.holes);
        CGLBitmapData* bitmap = bitmap_of(p, c.w, c.h);
        bitmap->fixEdgeColor();
        const std::vector<uint32_t> expected = fixed_by_rule(p, c.w, c.h);
        // Compares the whole picture, so a changed opaque pixel or outer ring fails as well as a
        // wrong fill.
        for (int i = 0; i < c.w * c.h; ++i)
            EXPECT_EQ(static_cast<uint32_t>(bitmap->pixels->data[i]), expected[static_cast<size_t>(i)]) << i;
        delete bitmap;
    }
}

// A bordered bitmap written in place ends as addBorder makes it; sizes out
// of range give none, bordered or not.
TEST(Bitmap, BorderedBitmapWrittenInPlaceEqualsAddBorder) {
    std::vector<HoleCase> cases(std::begin(kHoleCases), std::end(kHoleCases));
    // With its border a 1 x 1 picture becomes 3 x 3, so even its single pixel is an inner one and
    // subject to the fill. If it is transparent, so are all its border copies, and it keeps its
    // colour.
    cases.push_back({1, 1, {}});
    cases.push_back({1, 1, {{0, 0}}});
    cases.push_back({1, 5, {{0, 2}}});
    cases.push_back({5, 1, {{3, 0}}});
    for (const HoleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.holes.size() << " holes");
        const std::vector<uint32_t> p = picture_with_holes(c.w, c.h, c.holes);
        CGLBitmapData* grown = bitmap_of(p, c.w, c.h);
        grown->addBorder();
        CGLBitmapData* placed = CGLBitmapData::createBordered(c.w, c.h);
        ASSERT_NE(placed, nullptr);
        ASSERT_EQ(placed->width, c.w + 2);
        ASSERT_EQ(placed->height, c.h + 2);
        ASSERT_EQ(placed->pixels->length, (c.w + 2) * (c.h + 2));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                placed->innerRow(y)[x] = static_cast<int32_t>(p[static_cast<size_t>(y) * c.w + x]);
        // Must come after every inner row is written, since the border is copied from those
        // pixels. innerRow counts x and y without the border.
        placed->closeBorder();
        ASSERT_EQ(grown->width, placed->width);
        ASSERT_EQ(grown->height, placed->height);
        for (int i = 0; i < placed->width * placed->height; ++i)
            EXPECT_EQ(placed->pixels->data[i], grown->pixels->data[i]) << i;
        delete grown;
        delete placed;
    }
    // Taken once the bitmaps above are deleted, so the comparison at the end shows whether a
    // refused or failed creation left a block behind.
    const MemoryStats before = Memory_Stats();
    for (auto size : {std::make_pair(0, 3), std::make_pair(3, 0), std::make_pair(-1, 2), std::make_pair(0x8000, 1),
                      std::make_pair(1, 0x8000)})
        EXPECT_EQ(CGLBitmapData::createBordered(size.first, size.second), nullptr) << size.first << " x " << size.second;
    // The size 4 x 4 is in range, so null here comes from the failed allocation. The setting has
    // to be turned off again before the creations below.
    Memory_FailAfter(1);
    EXPECT_EQ(CGLBitmapData::createBordered(4, 4), nullptr);
    Memory_FailAfter(0);
    // 0x10000 times 0x10000 is 2 to the power 32, which wraps to 0 in 32 bits, so the product
    // alone would not show that the size is too large.
    for (auto size : {std::make_pair(0, 3), std::make_pair(3, -1), std::make_pair(0x10000, 0x10000)})
        EXPECT_EQ(CGLBitmapData::createUncleared(size.first, size.second), nullptr) << size.first << " x " << size.second;
    // Only the sizes are checked, because the pixels of an uncleared bitmap have no defined
    // content yet.
    CGLBitmapData* plain = CGLBitmapData::createUncleared(5, 3);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->width, 5);
    EXPECT_EQ(plain->height, 3);
    EXPECT_EQ(plain->pixels->length, 15);
    delete plain;
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
}

TEST(Wrapper, AreasGrowPastTheCapacityAndKeepTheirCoordinates) {
    CGLMutableTexture page(kRgba8888, 1024, 512, 1);
    // Room for one area only, so the four further defineArea calls must make the arrays grow
    // without disturbing area 0.
    CGLTextureWrapper wrapper(&page, 1);
    EXPECT_EQ(wrapper.defineArea(256, 128, 64, 32), 0);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(wrapper.defineArea(i, i * 2, 3, 4), i);
    EXPECT_EQ(wrapper.getAreaCount(), 5);
    EXPECT_EQ(wrapper.getAreaX(0), 256);
    EXPECT_EQ(wrapper.getAreaY(0), 128);
    EXPECT_EQ(wrapper.getAreaWidth(0), 64);
    EXPECT_EQ(wrapper.getAreaHeight(0), 32);
    EXPECT_EQ(wrapper.getAreaY(4), 8);
    // Index 5 is one past the last area and gives 0.
    EXPECT_EQ(wrapper.getAreaX(5), 0);
    // The order is left, bottom, right, top: 256 / 1024, (128 + 32) / 512, (256 + 64) / 1024 and
    // 128 / 512. Width and height of the page differ, so dividing by the wrong one would show.
    EXPECT_FLOAT_EQ(wrapper.coordinates[0], 0.25f);
    EXPECT_FLOAT_EQ(wrapper.coordinates[1], 160.0f / 512);
    EXPECT_FLOAT_EQ(wrapper.coordinates[2], 0.3125f);
    EXPECT_FLOAT_EQ(wrapper.coordinates[3], 0.25f);
    EXPECT_EQ(wrapper.getTexture(), &page);
    wrapper.clear();
    EXPECT_EQ(wrapper.getAreaCount(), 0);
}

// For each transform, which area corner (0 top-left, 1 top-right, 2
// bottom-left, 3 bottom-right) shows at the screen's top-left, top-right,
// bottom-left and bottom-right.
TEST(Wrapper, TextureCornersFollowTheSpriteTransforms) {
    CGLMutableTexture page(kRgba8888, 100, 100, 1);
    CGLTextureWrapper wrapper(&page, 4);
    wrapper.defineArea(10, 20, 30, 40);
    // Indexed by area corner. The area spans 10 to 40 across and 20 to 60 down on a page of 100,
    // so no two corners share both values.
    const float u[4] = {0.1f, 0.4f, 0.1f, 0.4f};
    const float v[4] = {0.2f, 0.2f, 0.6f, 0.6f};
    // Transforms 0 to 3 keep rows as rows; 4 to 7 swap the axes. Under transform 4 the screen's
    // top-right shows corner 2, the area's bottom-left.
    const int corners[8][4] = {
        {0, 1, 2, 3}, {2, 3, 0, 1}, {1, 0, 3, 2}, {3, 2, 1, 0},
        {0, 2, 1, 3}, {2, 0, 3, 1}, {1, 3, 0, 2}, {3, 1, 2, 0},
    };
    for (int t = 0; t < 8; ++t) {
        // Zeroed so that a vertex left unwritten fails, as 0 is none of the expected coordinates.
        _VERTEX quad[4] = {};
        wrapper.getAreaParam(0, t, quad);
        // The quad's vertex at each screen corner (top-left, top-right,
        // bottom-left, bottom-right) as getRectVertex lays them out.
        const int vertexAt[4] = {t < 4 ? 2 : 0, t < 4 ? 3 : 2, t < 4 ? 0 : 1, t < 4 ? 1 : 3};
        for (int s = 0; s < 4; ++s) {
            EXPECT_NEAR(quad[vertexAt[s]].u, u[corners[t][s]], 1e-6) << "transform " << t << " corner " << s;
            EXPECT_NEAR(quad[vertexAt[s]].v, v[corners[t][s]], 1e-6) << "transform " << t << " corner " << s;
        }
    }
}

TEST(Wrapper, WritesNothingForAnUnknownTransformOrArea) {
    CGLMutableTexture page(kRgba8888, 100, 100, 1);
    CGLTextureWrapper wrapper(&page, 4);
    wrapper.defineArea(10, 20, 30, 40);
    for (int transform : {8, -1}) {
        // No texture coordinate inside a page is -7, so any write shows up.
        _VERTEX quad[4];
        for (_VERTEX& q : quad)
            q.u = q.v = -7.0f;
        wrapper.getAreaParam(0, transform, quad);
        // Transform 0 is valid, so here the area index alone must stop the write. Area 1 is within
        // the capacity of 4 but was never defined.
        wrapper.getAreaParam(1, 0, quad);
        wrapper.getAreaParam(-1, 0, quad);
        for (const _VERTEX& q : quad) {
            EXPECT_EQ(q.u, -7.0f) << transform;
            EXPECT_EQ(q.v, -7.0f) << transform;
        }
    }
}

}  // namespace
