// Per-tick walking: the step sequence from speed, factor and add-on with its
// carried remainder, and the collision walk that slides along a wall into a
// corridor, on a map whose collision grid the test draws.
#include "kavro/sprite/spritemove.h"

#include "tests/kavro/sprite/walker_fixture.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

using namespace world_test;
using fixtures::Bytes;

// 16 x 12 collision cells of 16 x 8 pixels (map 256 x 96). '#' blocks.
const char* const kCorridor[12] = {
    "######..########",  // a corridor up through the wall at x 96-127
    "######..########", "######..########", "######..########", "######..########",
    "####............",  // the wall ends at y 40; a wall on the left, x < 64
    "####............", "####............", "####............", "####............",
    "####............", "####............",
};

// Feet 8 pixels wide have 4 pixels to spare on each side when x is 72, so the sprite has room to
// shift but no way out upwards.
const char* const kPocket[12] = {
    "################", "################", "################", "################", "################",
    "####.##.........",  // one cell wide at x 64-79, walled on three sides
    "####.##.........", "####.##.........", "####.##.........", "####.##.........",
    "####.##.........", "####.##.........",
};

// Builds a map of 8 x 6 tiles of 32 x 16 pixels, which gives the same 256 x 96 pixels as the drawn
// grid, so each tile covers 2 x 2 collision cells. A '#' is written as 0 and an open cell as 2.
// Map, npc and collision entries all use id 5 and have to agree.
Bytes package_with(const char* const grid[12]) {
    fixtures::MapPackageDesc d;
    d.stage.tileWidth = 32;
    d.stage.tileHeight = 16;
    d.stage.packageNumber = 3;
    d.npcImages = {fixtures::sample_npc_image()};
    d.npcCtn = fixtures::sample_npc_ctn(5);
    d.landforms = {fixtures::ldf_write(fixtures::ldf_tiles_image(1, 4, 4), {{0, 1}})};
    d.maps = {{5, open_map(5, 8, 6)}};
    std::vector<Bytes> rows;
    for (int r = 0; r < 12; ++r) {
        Bytes row;
        for (int c = 0; c < 16; ++c)
            row.push_back(grid[r][c] == '#' ? 0 : 2);
        rows.push_back(row);
    }
    d.collisions = {{5, fixtures::collision_write(rows)}};
    return fixtures::map_package_write(d);
}

// Checks the feet pixel by pixel against the drawn grid, apart from the walk under test. The box
// runs from x - 4 to x + 3 and from y - 4 to y - 1, and anything off the map counts as blocked. At
// x 70, y 44 it covers rows 40 to 43 and is free; at y 43 it touches row 39, which is wall.
bool feet_blocked(const char* const grid[12], int x, int y) {
    for (int py = y - 4; py < y; ++py)
        for (int px = x - 4; px < x + 4; ++px) {
            if (px < 0 || py < 0 || px >= 256 || py >= 96)
                return true;
            if (grid[py / 8][px / 16] == '#')
                return true;
        }
    return false;
}

struct MoveTest : WorldTest {
    GameConfig* config = nullptr;
    void SetUp() override {
        WorldTest::SetUp();
        config = new GameConfig();
        // The step calculation works with the global config, so every test gets a fresh one and
        // leaves no computed state to the next.
        GAME_CONFIG = config;
    }
    void TearDown() override {
        GAME_CONFIG = nullptr;
        delete config;
        WorldTest::TearDown();
    }
};

TEST_F(MoveTest, StepsCarryTheirHundredths) {
    struct Case {
        int speed, addOn;
        std::vector<int> steps;
    };
    // The add-on is a percentage on top of 100: -100 stops the sprite and 100 doubles 360 to 720
    // hundredths. A negative speed rounds towards zero and carries a negative remainder, so -360
    // gives -3 and leaves -60.
    const Case cases[] = {
        {45, 0, {3, 4, 3, 4, 4, 3, 4, 3, 4, 4}},  // 360, 420, 380, 440, 400, then again
        {45, -100, {0, 0, 0, 0, 0}},
        {45, 100, {7, 7, 7, 7, 8}},  // 720 per tick
        {-45, 0, {-3, -4, -3, -4, -4}},
        {0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The remainder starts at 0 for each case and must then live across its ticks. Without it,
        // speed 45 would move 30 pixels in ten ticks and not 36.
        int32_t remainder = 0;
        std::vector<int> steps;
        for (size_t i = 0; i < c.steps.size(); ++i)
            steps.push_back(spritemove_calculate_step(c.speed, c.addOn, &remainder));
        EXPECT_EQ(steps, c.steps) << c.speed << " " << c.addOn;
    }
    // Still 1 after 28 calls, so this is a flag and not a count of calls.
    EXPECT_EQ(config->stepComputed, 1);
    int32_t remainder = 0;
    // 32767 x 80 x 32867 does not fit 32 bits.
    EXPECT_EQ(spritemove_calculate_step(32767, 32767, &remainder), 861562);
}

TEST_F(MoveTest, AWallAheadSlidesTheSpriteAlongItIntoTheCorridor) {
    world_showing(package_with(kCorridor));
    ASSERT_NE(fakes().world->view, nullptr);
    int32_t x = 70, y = 50, remainder = 0;
    bool slid = false;
    // Direction 3 lowers y. The walk ends once y is below 40, inside the corridor, and the limit
    // of 200 ticks keeps a stuck sprite from looping forever.
    for (int tick = 0; tick < 200 && y >= 40; ++tick) {
        const int step = spritemove_calculate_step(45, 0, &remainder);
        const int32_t oldX = x, oldY = y;
        spritemove_handle_move(fakes().world, &x, &y, 3, step, true);
        ASSERT_FALSE(feet_blocked(kCorridor, x, y)) << x << "," << y;
        // A tick that changes x but not y is a slide, since the sprite was only told to go up.
        if (y == oldY && x != oldX) {
            slid = true;
            EXPECT_GT(x, oldX) << "towards the open side";
            EXPECT_LE(x - oldX, step) << "at most one step a tick";
        }
    }
    EXPECT_TRUE(slid);
    EXPECT_LT(y, 40) << "went up the corridor";
    // The corridor spans x 96 to 127 and the feet reach from x - 4 to x + 3, so only x 100 to 124
    // fits.
    EXPECT_GE(x, 100);
    EXPECT_LE(x, 124);
}

TEST_F(MoveTest, WalksThatMeetNoWallOrCannotSlide) {
    struct Case {
        const char* name;
        const char* const* grid;
        int x, y, direction, step;
        bool collision;
        int wantX, wantY;
    };
    // From y 46 a step of 4 is cut to 2, because at y 44 the feet already touch the wall's lower
    // edge at 40. Without collision the sprite ends at y 38, with its feet inside the wall.
    const Case cases[] = {
        {"open ground", kCorridor, 150, 80, 2, 4, true, 146, 80},
        {"no collision walks through walls", kCorridor, 70, 42, 3, 4, false, 70, 38},
        {"up to the wall, open on both sides", kCorridor, 150, 46, 3, 4, true, 150, 44},
        {"a pocket walled on three sides", kPocket, 72, 44, 3, 4, true, 72, 44},
        {"step 0", kCorridor, 150, 80, 2, 0, true, 150, 80},
    };
    for (const Case& c : cases) {
        world_showing(package_with(c.grid));
        int32_t x = c.x, y = c.y;
        spritemove_handle_move(fakes().world, &x, &y, c.direction, c.step, c.collision);
        EXPECT_EQ(x, c.wantX) << c.name;
        EXPECT_EQ(y, c.wantY) << c.name;
        // Each case opens its own world. Clearing the pointer after the release keeps a stale one
        // from being used later.
        release(fakes().world);
        fakes().world = nullptr;
    }
}

// The earlier walk goes as far as it may; only a sprite that cannot move at
// all steps aside, by half a step and without asking for a corridor.
TEST_F(MoveTest, TheEarlierWalkStepsAsideHalfAStepOnlyWhenFullyBlocked) {
    struct Case {
        const char* name;
        const char* const* grid;
        int x, y, direction, step;
        int wantX, wantY;    // spritemove_handle_move1
        int slideX, slideY;  // spritemove_handle_move, for comparison
    };
    // In the third case the wall on the left leaves only the right side open: the earlier walk
    // shifts by 4 / 2 = 2 pixels to 72, the newer one by the full 4 to 74. In the pocket both stay
    // put, although 2 pixels aside would still fit.
    const Case cases[] = {
        {"open ground", kCorridor, 150, 80, 2, 4, 146, 80, 146, 80},
        {"part of a step up to the wall", kCorridor, 150, 46, 3, 4, 150, 44, 150, 44},
        {"blocked, the open side to the right", kCorridor, 70, 44, 3, 4, 72, 44, 74, 44},
        {"a pocket walled on three sides", kPocket, 72, 44, 3, 4, 72, 44, 72, 44},
        {"step 0", kCorridor, 150, 80, 2, 0, 150, 80, 150, 80},
    };
    for (const Case& c : cases) {
        world_showing(package_with(c.grid));
        int32_t x = c.x, y = c.y;
        spritemove_handle_move1(fakes().world, &x, &y, c.direction, c.step, true);
        EXPECT_EQ(x, c.wantX) << c.name;
        EXPECT_EQ(y, c.wantY) << c.name;
        // The walks write through the pointers, so the start has to be restored before the second
        // one runs.
        x = c.x;
        y = c.y;
        spritemove_handle_move(fakes().world, &x, &y, c.direction, c.step, true);
        EXPECT_EQ(x, c.slideX) << c.name;
        EXPECT_EQ(y, c.slideY) << c.name;
        release(fakes().world);
        fakes().world = nullptr;
    }
    int32_t x = 70, y = 42;
    // With collision off the world is not needed, so null is accepted here and y goes from 42 to
    // 38.
    spritemove_handle_move1(nullptr, &x, &y, 3, 4, false);
    EXPECT_EQ(y, 38) << "without collision it walks straight";
}

}  // namespace
