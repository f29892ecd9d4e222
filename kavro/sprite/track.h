// Trail images: a point that runs from one sprite towards another leaves
// short image animations behind it. A track is not a sprite, but its record
// begins with the sprite row's first four slots so that the map view sorts
// and draws it like one; the view holds the list of track sets, so they live
// and die with the map they were made on. Loop thread only.
#pragma once

#include <cstdint>

#include "kavro/world/spritemethods.h"

struct _vector;
struct _imageset;
struct _trackset;

struct _track {
    _object head;  // tag TAG_TRACK
    _spritemethods methods;
    int32_t x, y;       // screen position
    int32_t startTime;  // ms
    _trackset* set;     // not counted: the set holds the track
};

struct _trackset {
    _object head;  // tag TAG_TRACKSET
    int32_t sourceId, targetId;
    int32_t headX, headY;      // screen position of the moving head
    int32_t targetX, targetY;  // screen position of the target
    int16_t speed;             // pixels per second
    int16_t yOffset;           // depth offset
    int16_t emissionTime;      // ms
    int16_t life;              // ms, of each track
    int32_t startTime;
    _vector* tracks;
    _imageset* imageSet;  // counted
};

_track* track_create();
_trackset* track_set_create();
// Makes a set from the source towards the target sprite, with its first
// track at the head, and appends it to the view's track-set list.
void add_a_track_set(int unused1, int sourceId, int targetId, int unused2, int yOffset, int speed, int life,
                     int emissionTime, _imageset* imageSet);
// The view's tick: drops old tracks and empty sets, moves the heads and lays
// new tracks while the sets still emit.
void track_cycle();

int track_get_x(_sprite* track);
int track_get_y(_sprite* track);
int trace_get_layer_index(_sprite* track);
void track_draw(_sprite* track, _graphic* graphic, int cameraX, int cameraY);
// Leaves the track as it is: a track goes with its last reference, which
// its set holds.
void track_free(_sprite* track);
// The frame a track of this age shows, -1 once it is older than its life.
int track_frame(int elapsed, int life, int frameCount);

// Registers how TAG_TRACK/TAG_TRACKSET records are freed (also done on first create).
void track_register_kinds();
