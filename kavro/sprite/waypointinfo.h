// Timed way points: a game sprite told where to go (by the server, a chase,
// a forced list or its leader) walks the straight line from where it stood
// to the end by elapsed engine time, snapping to the end when it comes close
// or its time is up, and may end facing a given angle. One record per game
// sprite. Loop thread only.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _gamesprite;

struct _waypointinfo {
    _object head;          // tag TAG_WAYPOINTINFO
    _gamesprite* sprite;   // not counted: the record lives inside its sprite
    int32_t startX, startY;
    int32_t endX, endY;
    int32_t startTime, endTime;  // engine time stamp, ms
    int32_t speed;               // pixels per second before the add-on
    int32_t distance;
    uint8_t secondLeg;
    int32_t legX, legY, legSpeed;
    uint8_t faceAtEnd;
    int32_t faceAngle;  // 0-359
    uint8_t active;
};

_waypointinfo* waypointinfo_create(_gamesprite* sprite);
// Only frees the record.
void waypointinfo_free(_waypointinfo* info);

// packedEnd above 0 gives the end as (packedEnd >> 16, packedEnd & 0xFFFF).
// The extrapolating form is not used by the system: extrapolate and
// serverTime are accepted and ignored.
void waypointinfo_add_way_point2(_waypointinfo* info, int x, int y, uint8_t extrapolate, int angle, int serverTime,
                                 int speed, uint8_t faceAtEnd, int packedEnd);
void waypointinfo_add_way_point1(_waypointinfo* info, int x, int y, int speed);
// Times the stored walk; the direction towards its end.
int waypointinfo_start_way_point(_waypointinfo* info);
void waypointinfo_process_way_point(_waypointinfo* info);
void waypointinfo_finish_way_point(_waypointinfo* info, uint8_t stop);

// The walk's speed after the sprite's add-on; 0 when it does not move
// (speed 0, add-on -100 or below).
int waypointinfo_effective_speed(_waypointinfo* info);
// The angle reduced to 0-359 (-90 is 270).
int waypointinfo_normalise_angle(int angle);

// Switches every layer of the record's game sprite whose animate count is
// the first layer's to the animate index; a dead sprite keeps its layers.
void waypointinfo_set_way_point_animate(_waypointinfo* info, int index);

// Registers how TAG_WAYPOINTINFO records are freed (also done on first create).
void waypointinfo_register_kind();
