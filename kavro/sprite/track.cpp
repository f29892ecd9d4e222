// Trail images: track sets, their tick and the tracks' slots.
#include "kavro/sprite/track.h"

#include <algorithm>

#include "image/MathUtils.h"
#include "image/SystemUtils.h"
#include "image/imageset.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/world/GameView.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "lib/ref.h"
#include "lib/vector.h"

namespace {

// Keeps trails of short image animations running from one sprite towards another. add_a_track_set
// hangs a set with one first track on the map view's list. Each track_cycle then drops expired
// tracks, moves the set's head towards the target, lays a new track there and removes sets left
// without tracks. Tracks carry a sprite method row, so the view can ask their position and layer
// and have them drawn. The list belongs to the current world's view, so without a world or view
// nothing is made or ticked.
_track* as_track(_sprite* s) { return reinterpret_cast<_track*>(s); }

// A track owns nothing but its own memory: its set pointer is uncounted, so it is not released
// here.
void destroy_track(_object* o) { Memory_Free(o); }

// Releasing the vector lets go of the tracks, and the image set reference taken in add_a_track_set
// is given back. The null checks matter for a set whose vector could not be made, which
// track_set_create frees with tracks still null.
void destroy_set(_object* o) {
    auto* set = reinterpret_cast<_trackset*>(o);
    if (set->tracks)
        object_free(&set->tracks->head);
    if (set->imageSet)
        object_free(reinterpret_cast<_object*>(set->imageSet));
    Memory_Free(set);
}

_GameWorld* world() { return WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr; }

// Null when there is no world or no view; callers take that as nothing to do.
_vector* track_sets() {
    _GameWorld* w = world();
    return w && w->view ? w->view->trackSets : nullptr;
}

// The sprite's position on screen, or false when it is gone.
bool sprite_on_screen(int instanceId, int* x, int* y) {
    SpriteManager* registry = SpriteManager::getInstance();
    Ref<_object> sprite(registry ? reinterpret_cast<_object*>(registry->GetSprite(instanceId)) : nullptr);
    if (!sprite)
        return false;
    _sprite* s = reinterpret_cast<_sprite*>(sprite.get());
    // World coordinates become screen coordinates by taking off the camera; without a world the
    // camera counts as 0.
    _GameWorld* w = world();
    *x = sprite_methods(s)->getx(s) - (w ? w->cameraX : 0);
    *y = sprite_methods(s)->gety(s) - (w ? w->cameraY : 0);
    return true;
}

bool add_track(_trackset* set, int now) {
    Ref<_track> track(track_create());
    if (!track)
        return false;
    track->x = set->headX;
    track->y = set->headY;
    track->startTime = now;
    track->set = set;
    // The vector's reference keeps the track alive after the local one ends, so a failed add drops
    // the track.
    return vector_add(set->tracks, &track->head) != nullptr;
}

// Moves one axis of the head towards the target, stopping on it.
int32_t advance(int32_t head, int32_t target, int64_t elapsed, int64_t travel) {
    // The 64-bit product keeps a long distance times a long gap from overflowing. With head 0,
    // target 50, elapsed 100 and travel 501, the step is 5000 / 501 = 9.
    int64_t next = head + (static_cast<int64_t>(target) - head) * elapsed / travel;
    if ((target >= head && next > target) || (target <= head && next < target))
        next = target;
    return static_cast<int32_t>(next);
}

void cycle_set(_trackset* set, int now) {
    // Runs from the end so that a removal does not shift the entries still to be visited.
    for (int i = vector_size(set->tracks) - 1; i >= 0; --i) {
        auto* t = reinterpret_cast<_track*>(vector_get_noref(set->tracks, i));
        if (static_cast<int64_t>(now) - t->startTime >= set->life)
            vector_remove(set->tracks, i);
    }
    // Besides ending the emission, this return guarantees a last track for the lookup below. A set
    // whose tracks all expired in one tick therefore ends even if its emission time is not over.
    if (vector_size(set->tracks) == 0 || static_cast<int64_t>(now) - set->startTime >= set->emissionTime)
        return;
    int tx, ty;
    // When the target sprite is gone, the head keeps heading for the last position stored.
    if (sprite_on_screen(set->targetId, &tx, &ty)) {
        set->targetX = tx;
        set->targetY = ty;
    }
    set->speed = 100;
    // New tracks are appended, so the last one was laid at the previous move and its start time
    // tells how long the head has stood still.
    auto* last = reinterpret_cast<_track*>(vector_get_noref(set->tracks, vector_size(set->tracks) - 1));
    int64_t d = MathUtils::distance(set->headX, set->headY, set->targetX, set->targetY);
    int64_t elapsed = static_cast<int64_t>(now) - last->startTime;
    // Milliseconds needed for the remaining distance; the 1 added keeps advance from dividing by
    // zero once the head is on the target. 50 pixels at 100 per second give 501.
    int64_t travel = d * 1000 / set->speed + 1;
    set->headX = advance(set->headX, set->targetX, elapsed, travel);
    set->headY = advance(set->headY, set->targetY, elapsed, travel);
    add_track(set, now);
}

}  // namespace

_track* track_create() {
    track_register_kinds();
    auto* track = reinterpret_cast<_track*>(object_create(TAG_TRACK, sizeof(_track)));
    if (!track)
        return nullptr;
    // These entries are what lets the map view treat the record as a sprite.
    track->methods.getx = track_get_x;
    track->methods.gety = track_get_y;
    track->methods.draw = track_draw;
    track->methods.getLayerIndex = trace_get_layer_index;
    return track;
}

_trackset* track_set_create() {
    track_register_kinds();
    auto* set = reinterpret_cast<_trackset*>(object_create(TAG_TRACKSET, sizeof(_trackset)));
    if (!set)
        return nullptr;
    set->tracks = vector_create();
    if (!set->tracks) {
        object_free(&set->head);
        return nullptr;
    }
    return set;
}

void add_a_track_set(int, int sourceId, int targetId, int, int yOffset, int speed, int life, int emissionTime,
                     _imageset* imageSet) {
    _vector* sets = track_sets();
    if (!sets)
        return;
    Ref<_trackset> set(track_set_create());
    if (!set)
        return;
    set->sourceId = sourceId;
    set->targetId = targetId;
    set->yOffset = static_cast<int16_t>(yOffset);
    // The set keeps these values in 16 bits, so times above 32767 ms do not fit.
    set->speed = static_cast<int16_t>(speed);
    set->life = static_cast<int16_t>(life);
    set->emissionTime = static_cast<int16_t>(emissionTime);
    if (imageSet)
        set->imageSet = reinterpret_cast<_imageset*>(object_addref(reinterpret_cast<_object*>(imageSet)));
    int x, y;
    if (sprite_on_screen(sourceId, &x, &y)) {
        set->headX = x;
        set->headY = y - 30;
    }
    // One time stamp serves both the set and its first track, so emission and track age start
    // together.
    int now = SystemUtils::getTimeStamp();
    set->startTime = now;
    // A set joins the list only with a track in it, since track_cycle removes sets that have none.
    if (add_track(set.get(), now))
        vector_add(sets, &set->head);
}

void track_cycle() {
    _vector* sets = track_sets();
    if (!sets)
        return;
    int now = SystemUtils::getTimeStamp();
    // Backwards again, because finished sets are removed during the walk.
    for (int i = vector_size(sets) - 1; i >= 0; --i) {
        auto* set = reinterpret_cast<_trackset*>(vector_get_noref(sets, i));
        if (!object_has_tag(&set->head, TAG_TRACKSET))
            continue;
        cycle_set(set, now);
        if (vector_size(set->tracks) == 0)
            vector_remove(sets, i);
    }
}

int track_get_x(_sprite* s) { return as_track(s)->x; }

int track_get_y(_sprite* s) {
    _track* t = as_track(s);
    // track_draw uses the plain y, so the offset and the 20 change only the position reported to
    // the view, not where the image appears.
    return t->y + (t->set ? t->set->yOffset : 0) + 20;
}

int trace_get_layer_index(_sprite*) { return 2; }

void track_free(_sprite*) {}

int track_frame(int elapsed, int life, int frameCount) {
    // A life of 0 or less would divide by zero below.
    if (life <= 0 || elapsed > life)
        return -1;
    // With 10 frames and a life of 1000, age 0 gives 10 - 10 = 0 and age 250 gives 10 - 7 = 3, as
    // the division truncates towards zero.
    return static_cast<int16_t>(frameCount + static_cast<int64_t>(frameCount) * (elapsed - life) / life);
}

void track_draw(_sprite* s, _graphic* graphic, int, int) {
    // The camera arguments go unused because a track's position is already in screen coordinates.
    _track* t = as_track(s);
    if (!t->set || !t->set->imageSet)
        return;
    int frame = track_frame(SystemUtils::getTimeStamp() - t->startTime, t->set->life,
                            imageset_get_frame_count(t->set->imageSet));
    if (frame >= 0)
        imageset_draw_frame3(t->set->imageSet, graphic, frame, static_cast<float>(t->x), static_cast<float>(t->y), 0,
                             0, -1, -1);
}

void track_register_kinds() {
    static const bool done = [] {
        object_set_destructor(TAG_TRACK, destroy_track);
        object_set_destructor(TAG_TRACKSET, destroy_set);
        return true;
    }();
    (void)done;
}
