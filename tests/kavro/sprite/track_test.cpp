// test-links: lib kavro/sprite
// Trail records: the slots the map view sorts and draws a track by, and a
// track that stays whole until its last reference goes.
#include "kavro/sprite/track.h"

#include <gtest/gtest.h>

#include "lib/object.h"

namespace {

TEST(Track, TheSlotsAnswerPositionDepthAndLayerAndFreeLeavesTheTrackWhole) {
    _track* track = track_create();
    _trackset* set = track_set_create();
    ASSERT_NE(track, nullptr);
    ASSERT_NE(set, nullptr);
    track->x = 40;
    track->y = 60;
    track->set = set;
    set->yOffset = 5;
    _sprite* s = reinterpret_cast<_sprite*>(track);
    EXPECT_EQ(track->methods.getx(s), 40);
    EXPECT_EQ(track->methods.gety(s), 85) << "y, the set's offset and 20";
    EXPECT_EQ(track->methods.getLayerIndex(s), 2);

    track_free(s);
    EXPECT_EQ(track->head.count, 1);
    EXPECT_EQ(track->head.tag, TAG_TRACK);
    EXPECT_EQ(track->methods.getx(s), 40);
    EXPECT_EQ(track->set, set);

    object_free(&track->head);
    object_free(&set->head);
}

}  // namespace
