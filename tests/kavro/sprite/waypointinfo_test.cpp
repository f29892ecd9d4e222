// Timed way points: the end time from speed and add-on, the position by
// elapsed time (100 ms ahead), snapping in the end cell or when the time is
// up, death, walks at no effective speed, the face angle and the packed
// end.
#include "kavro/sprite/waypointinfo.h"

#include <climits>

#include "tests/kavro/sprite/walker_fixture.h"

namespace {

using namespace sprite_test;

// Adds a way-point record to the walker set-up. The tests add a walk, set the clock with at() and
// process a tick, then read the result from the walker, which the installed sprite operations
// write to.
struct WayPointTest : WalkerTest {
    Walker walker{"w", 10, 20};
    _waypointinfo* info = nullptr;
    void SetUp() override {
        // The base goes first: it sets the clock, the configuration and the operations table that
        // the walks read. TearDown runs the other way round, so the record is freed while these
        // still exist.
        WalkerTest::SetUp();
        info = waypointinfo_create(walker.sprite());
        ASSERT_NE(info, nullptr);
    }
    void TearDown() override {
        object_free(&info->head);
        WalkerTest::TearDown();
    }
    // Counts from the fixed start of 1000000, not from the current time, so at(0) after at(5000)
    // turns the clock back for a new walk.
    void at(int ms) { engineclock_set(1000000 + ms); }
};

TEST_F(WayPointTest, NinetyPixelsAtSpeed45TakeTwoSecondsAndMoveByElapsedTime) {
    waypointinfo_add_way_point1(info, 100, 20, 45);
    EXPECT_EQ(info->active, 1);
    EXPECT_EQ(info->distance, 90);
    EXPECT_EQ(info->endTime - info->startTime, 2000);
    EXPECT_EQ(walker.direction, 1);
    EXPECT_EQ(walker.moving, 1);

    at(900);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 10 + 45);  // 45 x (900 + 100) / 1000
    EXPECT_EQ(walker.y, 20);

    // 45 x (1890 + 100) / 1000 is 89.55, cut to 89, so x is 99. In 5-pixel cells that is cell 19,
    // while the end at 100 is in cell 20.
    at(1890);  // 89 pixels along: not yet in the end's 5-pixel cell
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 10 + 89);
    EXPECT_EQ(info->active, 1);
    // The lead of 100 ms makes this 2000 ms, the full 90 pixels. The tick that reaches the end
    // still leaves the walk active; the next one, at the same clock time, finds the sprite in the
    // end's cell and stops it.
    at(1900);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 100);
    EXPECT_EQ(info->active, 1);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 100);
    EXPECT_EQ(info->active, 0);
    EXPECT_EQ(walker.moving, 0);
}

TEST_F(WayPointTest, TheTimeRunningOutSnapsToTheEnd) {
    // 200 pixels at speed 45 take about 4.4 s, so at 5 s a single tick both places the sprite and
    // ends the walk, without the extra tick that arriving by position takes.
    waypointinfo_add_way_point1(info, 10, 220, 45);
    at(5000);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 10);
    EXPECT_EQ(walker.y, 220);
    EXPECT_EQ(info->active, 0);
    EXPECT_EQ(walker.direction, 0);  // four-way: straight down
}

TEST_F(WayPointTest, TheAddOnScalesTheSpeed) {
    struct Case {
        int addOn, duration, xAt400;
    };
    // 90 pixels; add-on 100 doubles the speed, -50 halves it.
    for (Case c : {Case{0, 2000, 10 + 22}, Case{100, 1000, 10 + 45}, Case{-50, 4090, 10 + 11}}) {
        walker.x = 10;
        walker.addOn = c.addOn;
        at(0);
        waypointinfo_add_way_point1(info, 100, 20, 45);
        EXPECT_EQ(info->endTime - info->startTime, c.duration) << c.addOn;
        at(400);
        waypointinfo_process_way_point(info);
        EXPECT_EQ(walker.x, c.xAt400) << c.addOn;
    }
}

TEST_F(WayPointTest, AWalkAtNoEffectiveSpeedSnapsToItsEndOnTheNextTick) {
    struct Case {
        int speed, addOn;
    };
    // Speed 45 with add-on -99 rounds to 0 pixels a second.
    for (Case c : {Case{0, 0}, Case{45, -100}, Case{45, -99}, Case{45, -250}, Case{-45, 0}}) {
        walker.x = 10;
        walker.y = 20;
        walker.addOn = c.addOn;
        at(0);
        waypointinfo_add_way_point1(info, 100, 20, c.speed);
        EXPECT_EQ(waypointinfo_effective_speed(info), 0);
        // A walk without speed has no duration. A tick at that very time leaves it running, and
        // one 40 ms later finds the end time passed and snaps.
        EXPECT_EQ(info->endTime, info->startTime);
        waypointinfo_process_way_point(info);
        EXPECT_EQ(walker.x, 10) << "the tick the walk was added on: " << c.speed << " " << c.addOn;
        EXPECT_EQ(info->active, 1);
        at(40);
        waypointinfo_process_way_point(info);
        EXPECT_EQ(walker.x, 100) << c.speed << " " << c.addOn;
        EXPECT_EQ(walker.y, 20);
        EXPECT_EQ(info->active, 0);
        EXPECT_EQ(walker.moving, 0);
    }
    // Add-on -99 on a fast walk still moves, slowly.
    walker.x = 10;
    walker.addOn = -99;
    at(0);
    // 500 x 1 / 100 leaves 5 pixels a second, so 2000 ms with the lead move the sprite 10 pixels,
    // from 10 to 20.
    waypointinfo_add_way_point1(info, 100, 20, 500);
    EXPECT_EQ(waypointinfo_effective_speed(info), 5);
    at(1900);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 20);
}

TEST_F(WayPointTest, LongWalksAndLateTicksKeepTheirArithmetic) {
    walker.x = 0;
    walker.y = 0;
    waypointinfo_add_way_point1(info, 30000, 0, 1);
    EXPECT_EQ(info->endTime - info->startTime, 30000000);  // distance x 1000 in 64 bits
    at(20000000);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 20000);

    // travelled x (end - start) is 6e17 here.
    walker.x = -500000000;
    at(0);
    // The distance is 1000000000 pixels; times 1000 it no longer fits 32 bits. Divided by 30000 it
    // gives 33333333 ms.
    waypointinfo_add_way_point1(info, 500000000, 0, 30000);
    EXPECT_EQ(info->endTime - info->startTime, 33333333);
    // 20000100 ms at 30000 pixels a second are 600003000 pixels, and -500000000 + 600003000 =
    // 100003000.
    at(20000000);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 100003000);
}

TEST_F(WayPointTest, DeadSpritesGetNoWalkAndADyingWalkerLandsOnTheEnd) {
    walker.dead = 1;
    waypointinfo_add_way_point1(info, 100, 20, 45);
    EXPECT_EQ(info->active, 0);
    EXPECT_EQ(walker.moving, 0);

    walker.dead = 0;
    waypointinfo_add_way_point1(info, 100, 20, 45);
    // At 400 ms the walk is far from its 2000 ms, so the jump to the end 40 ms later can come from
    // the death alone.
    at(400);
    waypointinfo_process_way_point(info);
    walker.dead = 1;
    at(440);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 100);
    EXPECT_EQ(info->active, 0);
}

TEST_F(WayPointTest, ThePackedEndWinsOverTheGivenPoint) {
    // The last argument holds x in its high half and y in its low half: 0x0064 is 100 and 0x0032
    // is 50. They replace the given 7 and 8. The face-angle test passes -1, which leaves the given
    // point in force.
    waypointinfo_add_way_point2(info, 7, 8, 0, 0, 0, 45, 0, 0x00640032);
    EXPECT_EQ(info->endX, 100);
    EXPECT_EQ(info->endY, 50);
    at(10000);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 100);
    EXPECT_EQ(walker.y, 50);
}

TEST_F(WayPointTest, FaceAnglesAreReducedAndTurnTheSpriteAtTheEnd) {
    struct Case {
        int angle, stored;
    };
    // Angles are brought into 0 to 359, negative ones by adding 360 to the remainder. INT_MIN
    // leaves -128, which becomes 232; negating it first would overflow.
    for (Case c : {Case{-90, 270}, Case{-360, 0}, Case{725, 5}, Case{359, 359}, Case{INT_MIN, 232},
                   Case{INT_MAX, 127}}) {
        waypointinfo_add_way_point2(info, 100, 20, 0, c.angle, 0, 45, 1, -1);
        EXPECT_EQ(info->faceAngle, c.stored) << c.angle;
        EXPECT_EQ(waypointinfo_normalise_angle(c.angle), c.stored);
    }

    // With the way-point setting 0 the face vector is empty: right.
    walker.x = 10;
    at(0);
    // The walk goes straight down (direction 0), so direction 1 after the last tick comes from the
    // face step and not from the walk.
    waypointinfo_add_way_point2(info, 10, 200, 0, 180, 0, 45, 1, -1);
    EXPECT_EQ(walker.direction, 0);
    at(10000);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.direction, 1);
    EXPECT_EQ(walker.animateDirection, 1);

    // With a length, the angle decides: 270 degrees points up (negative y).
    config->wayPointSetting = 100000;
    struct Face {
        int angle, direction;
    };
    // These walks lead 50 pixels to the right, direction 1, so results 0, 2 and 3 must come from
    // the angle. As y grows downwards, 90 degrees faces down.
    for (Face f : {Face{0, 1}, Face{90, 0}, Face{180, 2}, Face{270, 3}}) {
        at(0);
        waypointinfo_add_way_point2(info, walker.x + 50, walker.y, 0, f.angle, 0, 45, 1, -1);
        at(10000);
        waypointinfo_process_way_point(info);
        EXPECT_EQ(walker.direction, f.direction) << f.angle;
        EXPECT_EQ(walker.moving, 0);
    }
}

TEST_F(WayPointTest, ASecondLegContinuesWithoutStopping) {
    waypointinfo_add_way_point1(info, 100, 20, 45);
    // The leg is attached to a walk already under way. When the first end is reached the flag is
    // cleared and a new walk to (100, 200) starts in the same tick: 180 pixels at speed 90 take
    // 2000 ms.
    info->secondLeg = 1;
    info->legX = 100;
    info->legY = 200;
    info->legSpeed = 90;
    at(3000);
    waypointinfo_process_way_point(info);
    EXPECT_EQ(walker.x, 100);
    EXPECT_EQ(info->active, 1);
    EXPECT_EQ(info->secondLeg, 0);
    EXPECT_EQ(walker.direction, 0);
    EXPECT_EQ(walker.moving, 1);
    EXPECT_EQ(info->endTime - info->startTime, 2000);
}

}  // namespace
