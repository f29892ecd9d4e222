// The outside map's resource points: the server's reply read into the
// point buffer (stale replies, capacity, damaged bodies), each point drawn
// with its picture, plate and label, expired points, and the information
// program opened for a tapped point.
#include "game/outmap/outmapres.h"

#include <gtest/gtest.h>

#include "game/outmap/outmap.h"
#include "tests/game/outmap/outmap_fixture.h"

namespace {

using namespace outmap_test;

class ResPointTest : public OutMapTest {
protected:
    void SetUp() override {
        OutMapTest::SetUp();
        m = shown(40, 40);
        OutMap_GoToPosition(m, 20, 20);
        OutMap_RefreshMapInfo(m, 1);
        fake.log.clear();
    }
    void TearDown() override {
        release(m);
        OutMapTest::TearDown();
    }
    // The reply to the pending request.
    void receive(const std::vector<Point>& points, int count = -2, size_t cut = 0) {
        _UASegment* s = points_reply(m->pointRequest->requestId, points, count, cut);
        OutMap_recvResPointInfo(m, s);
        release(s);
    }
    ResPoint* point(int i) { return reinterpret_cast<ResPoint*>(m->points->data[i]); }

    _OutMap* m = nullptr;
};

TEST_F(ResPointTest, ReplyFillsThePointsAndRaisesTheEvent) {
    receive({{21, 20, "2,3", 5, 12, 2000, 7}, {22, 22, "1", -1, -2, 3000, 9}});
    ASSERT_EQ(m->pointCount, 2);
    const ResPoint* a = point(0);
    EXPECT_EQ(a->tileX, 21);
    EXPECT_EQ(a->tileY, 20);
    EXPECT_EQ(a->setNumber, 2);
    EXPECT_EQ(a->frame, 3);
    EXPECT_EQ(a->type, 5);
    EXPECT_EQ(a->level, 12);
    EXPECT_EQ(a->endTime, 2000);
    EXPECT_EQ(a->ownerId, 7);
    EXPECT_EQ(text_of(a->label), "Lv12");
    EXPECT_EQ(a->labelWidth, 40);
    // A missing frame number is 0; the bytes are signed.
    const ResPoint* b = point(1);
    EXPECT_EQ(b->setNumber, 1);
    EXPECT_EQ(b->frame, 0);
    EXPECT_EQ(b->type, -1);
    EXPECT_EQ(text_of(b->label), "Lv-2");
    EXPECT_EQ(fake.log, Lines{"event 84 0"});
    EXPECT_EQ(m->moved, 1);
}

TEST_F(ResPointTest, StaleRepliesAndDamagedBodies) {
    receive({{21, 20, "2,3", 5, 12, 2000, 7}});
    ASSERT_EQ(m->pointCount, 1);
    // An answer to an older request changes nothing but the moved byte.
    m->moved = 0;
    fake.log.clear();
    _UASegment* stale = points_reply(m->pointRequest->requestId - 1, {{1, 1, "1,1", 0, 0, 5000, 0}});
    OutMap_recvResPointInfo(m, stale);
    release(stale);
    EXPECT_EQ(m->pointCount, 1);
    EXPECT_EQ(m->moved, 1);
    EXPECT_TRUE(fake.log.empty());

    struct Case {
        const char* what;
        int count;
        size_t cut;
        int kept;
    };
    const std::vector<Point> three = {{1, 2, "1,1", 0, 1, 5000, 0}, {3, 4, "2,2", 0, 2, 5000, 0},
                                      {5, 6, "3,3", 0, 3, 5000, 0}};
    const Case cases[] = {
        {"a count of -1 counts as 0", -1, 0, 0},
        {"a count of 32,767 over three entries keeps the three", 32767, 0, 3},
        {"a body cut inside the last entry keeps the whole ones", 3, 3, 2},
        {"a body cut inside the second string", 3, 30, 1},
        {"a count past the body, cut as well", 32767, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        receive(three, c.count, c.cut);
        EXPECT_EQ(m->pointCount, c.kept);
        for (int i = 0; i < c.kept; ++i)
            EXPECT_EQ(point(i)->level, i + 1);
    }
}

TEST_F(ResPointTest, TileNumbersFromTheServerAtTheIntLimits) {
    receive({{2147483647, -2147483647 - 1, "1,1", 0, 127, 5000, 0},
             {-2147483647, 2147483647, "2,2", 0, -128, 5000, 7}});
    ASSERT_EQ(m->pointCount, 2);
    draw(m);
    tap_tile(m, 20, 20);
    EXPECT_EQ(fake.opened.substr(0, 20), "zelbar_outmapinfo 2 ");
}

TEST_F(ResPointTest, CapacityIsHonoured) {
    OutMap_initResPointBuffer(m, 2);
    receive({{1, 2, "1,1", 0, 1, 5000, 0}, {3, 4, "1,1", 0, 2, 5000, 0}, {5, 6, "1,1", 0, 3, 5000, 0}});
    EXPECT_EQ(m->pointCount, 2);
    EXPECT_EQ(point(1)->level, 2);
    EXPECT_EQ(m->points->length, 2);
}

TEST_F(ResPointTest, PointsDrawPictureAndPlate) {
    struct Case {
        const char* what;
        std::string picture;
        int owner;
        Lines expected;
    };
    // Tile (20, 21) at origin (ox, oy): x = 80 - ox, y = oy + 1640; the
    // label "Lv3" is 30 wide: plate from x - 30 over 60 x 39.
    const int x = (21 - 20) * 80 - m->ox, y = m->oy + 41 * 40;
    auto f = [](const std::string& what, int fx, int fy, int w, int h) {
        return "frame " + what + " t0 " + std::to_string(fx) + " " + std::to_string(fy) + " " + std::to_string(w) +
               " " + std::to_string(h);
    };
    const int left = x - 15 - 15, top = y - 39;
    const Lines otherPlate = {f("U17", left, top, 4, 4), f("U18", left + 15, top, 30, 39),
                              f("U19", left + 60 - 4, top, 4, 4)};
    const Lines ownPlate = {f("U20", left, top, 4, 4), f("U21", left + 15, top, 30, 39),
                            f("U22", left + 60 - 4, top, 4, 4)};
    Lines own = ownPlate;
    own.insert(own.begin(), f("R2:1", x - 2, y - 4, 4, 4));
    own.push_back(f("U23", left - 4, top + 5, 4, 4));
    Lines other = otherPlate;
    other.insert(other.begin(), f("R3:2", x - 2, y - 4, 4, 4));
    const Case cases[] = {
        {"own point: plate 20, 21, 22 and marker 23", "2,1", 7, own},
        {"another player's point: plate 17, 18, 19", "3,2", 8, other},
        {"set number 0: no picture", "0,1", 8, otherPlate},
        {"set number 4: no picture", "4,1", 8, otherPlate},
        {"set number -1: no picture", "-1,1", 8, otherPlate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        receive({{20, 21, c.picture, 0, 3, 2000, c.owner}});
        draw(m);
        const Lines all = primitives();
        Lines pictures;
        for (const std::string& l : all)
            if (l.rfind("frame U", 0) == 0 || l.rfind("frame R", 0) == 0)
                if (l.rfind("frame U24", 0) != 0)
                    pictures.push_back(l);
        EXPECT_EQ(pictures, c.expected);
        // The label, black, centred on the plate.
        EXPECT_EQ(canvas_record::only(all, "text").size(), 1u);
    }
}

TEST_F(ResPointTest, ExpiredPointsAreNeitherDrawnNorOpened) {
    receive({{20, 20, "1,1", 6, 3, 1000, 8}, {22, 22, "1,1", 6, 4, 1001, 8}});
    // Server time 1000: the first point's end time is now.
    draw(m);
    EXPECT_EQ(canvas_record::only(primitives(), "frame U17").size(), 1u);
    tap_tile(m, 20, 20);
    // The tap falls through to the empty tile.
    EXPECT_EQ(fake.opened.substr(0, 20), "zelbar_outmapinfo 2 ");
    fake.opened.clear();
    tap_tile(m, 22, 22);
    EXPECT_EQ(fake.opened, "zelbar_outmapinfo 0 6 4 22 22 1 1");
    // Both are gone later.
    fake.now = 5000;
    draw(m);
    EXPECT_TRUE(canvas_record::only(primitives(), "frame U17").empty());
    // They stay in the buffer until the next reply.
    EXPECT_EQ(m->pointCount, 2);
}

TEST_F(ResPointTest, OpeningAPointKeepsThePanelFirst) {
    receive({{22, 22, "3,2", 6, 4, 9000, 8}});
    fake.castleTiles = {{22, 22}};
    tap_tile(m, 22, 22);
    EXPECT_EQ(fake.opened, "");
    fake.castleTiles.clear();
    tap_tile(m, 22, 22);
    EXPECT_EQ(fake.opened, "zelbar_outmapinfo 0 6 4 22 22 3 2");
    // An empty tile with the indicator: the exile byte is cleared.
    OutMap_setExile(m, 1);
    tap_tile(m, 24, 24);
    ASSERT_NE(m->indicatorPlayer, nullptr);
    EXPECT_EQ(m->exile, 0);
}

TEST_F(ResPointTest, AResizeEmptiesTheBuffer) {
    receive({{22, 22, "3,2", 6, 4, 9000, 8}});
    ASSERT_EQ(m->pointCount, 1);
    OutMap_setScale(m, 0.5f, 1);
    EXPECT_EQ(m->pointCount, 0);
    EXPECT_EQ(m->points->length, 1200);
    // The forced request carries the new size.
    ASSERT_GE(fake.sent.size(), 2u);
    EXPECT_EQ(fake.sent.back().fields[2], 40);
}

}  // namespace
