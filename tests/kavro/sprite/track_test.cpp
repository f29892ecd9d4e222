// Trail images: a set made between two registered sprites, its head running
// towards the target and laying tracks while it emits, tracks expiring, the
// set leaving the view's list with its last track, the frame by age, and the
// slots the view sorts tracks by.
#include "kavro/sprite/track.h"

#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/world/GameView.h"
#include "lib/vector.h"
#include "tests/kavro/sprite/walker_fixture.h"
#include "tests/kavro/world/world_fixture.h"

namespace {

SpriteManager* g_registry = nullptr;

struct TrackTest : world_test::WorldTest {
    GameConfig* config = nullptr;
    SpriteManager* registry = nullptr;
    sprite_test::Walker source{"source", 100, 80}, target{"target", 300, 50};
    _GameWorld* world = nullptr;

    void SetUp() override {
        WorldTest::SetUp();
        engineclock_set(5000000);
        config = new GameConfig();
        config->startTime = 5000000;
        GAME_CONFIG = config;
        sprite_test::install_walker_ops();
        registry = new SpriteManager();
        g_registry = registry;
        SPRITE_SERVICES.spriteManager = [] { return g_registry; };
        source.id = 7;
        target.id = 8;
        registry->AddSprite(source.sprite());
        registry->AddSprite(target.sprite());
        world = world_test::world_showing(world_test::package_bytes());
        world->cameraX = 20;
        world->cameraY = 10;
    }
    void TearDown() override {
        delete registry;
        g_registry = nullptr;
        GAME_CONFIG = nullptr;
        delete config;
        engineclock_use_real();
        WorldTest::TearDown();
    }
    _vector* sets() { return world->view->trackSets; }
    _trackset* set(int i) { return reinterpret_cast<_trackset*>(vector_get_noref(sets(), i)); }
    void at(int ms) { engineclock_set(5000000 + ms); }
};

TEST_F(TrackTest, TheHeadRunsTowardsTheTargetLayingTracksUntilTheyAllExpire) {
    add_a_track_set(0, 7, 8, 0, 6, 0, 500, 200, nullptr);
    ASSERT_EQ(vector_size(sets()), 1);
    _trackset* s = set(0);
    EXPECT_EQ(s->headX, 100 - 20);
    EXPECT_EQ(s->headY, 80 - 10 - 30);
    ASSERT_EQ(vector_size(s->tracks), 1);

    at(40);
    track_cycle();
    EXPECT_EQ(s->targetX, 300 - 20);
    EXPECT_EQ(s->targetY, 50 - 10);
    EXPECT_EQ(s->speed, 100);
    // d = 200, travel = 200 x 1000 / 100 + 1 ms: 40 ms move the head 3 pixels.
    EXPECT_EQ(s->headX, 80 + 200 * 40 / 2001);
    EXPECT_EQ(s->headY, 40);
    ASSERT_EQ(vector_size(s->tracks), 2);
    auto* last = reinterpret_cast<_track*>(vector_get_noref(s->tracks, 1));
    EXPECT_EQ(last->x, s->headX);
    EXPECT_EQ(last->startTime, 40);

    // A head about to pass the target stops on it.
    s->headX = 279;
    at(1000 / 5);
    target.x = 1000;
    track_cycle();  // at 200 the emission ends: no move, no track
    EXPECT_EQ(s->headX, 279);
    EXPECT_EQ(vector_size(s->tracks), 2);

    at(520);  // the first track (0 ms) is past its 500 ms life
    track_cycle();
    EXPECT_EQ(vector_size(s->tracks), 1);
    at(540);
    track_cycle();
    EXPECT_EQ(vector_size(sets()), 0) << "the set went with its last track";
}

TEST_F(TrackTest, ASetWhoseSpritesAreGoneKeepsItsLastPositions) {
    add_a_track_set(0, 70, 80, 0, 0, 0, 500, 400, nullptr);
    _trackset* s = set(0);
    EXPECT_EQ(s->headX, 0);
    s->targetX = 50;
    at(100);
    track_cycle();
    EXPECT_EQ(s->targetX, 50);
    EXPECT_EQ(s->headX, 50 * 100 / 501);

    // Without a map view there is no list to add to.
    world_test::release(world->view);
    world->view = nullptr;
    add_a_track_set(0, 7, 8, 0, 0, 0, 500, 400, nullptr);
    track_cycle();
}

TEST_F(TrackTest, TracksSortByTheirOffsetDepthOnLayerTwo) {
    add_a_track_set(0, 7, 8, 0, 6, 0, 500, 200, nullptr);
    _sprite* t = reinterpret_cast<_sprite*>(vector_get_noref(set(0)->tracks, 0));
    EXPECT_EQ(sprite_methods(t)->getx(t), 80);
    EXPECT_EQ(sprite_methods(t)->gety(t), 40 + 6 + 20);
    EXPECT_EQ(sprite_methods(t)->getLayerIndex(t), 2);
    EXPECT_NE(sprite_methods(t)->draw, nullptr);
}

TEST(TrackFrame, TheFrameRunsWithTheAgeAndTheLastStretchShowsNothing) {
    struct Case {
        int elapsed, life, frames, want;
    };
    const Case cases[] = {
        {0, 1000, 4, 0},    {250, 1000, 4, 1},  {749, 1000, 4, 3},  {750, 1000, 4, 3},
        {751, 1000, 4, 4},  // n itself: outside the set, nothing drawn
        {1000, 1000, 4, 4}, {1001, 1000, 4, -1}, {0, 0, 4, -1},     {10, 1000, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(track_frame(c.elapsed, c.life, c.frames), c.want) << c.elapsed << " " << c.life;
}

}  // namespace
