// The outside map's resource points and its requests for what lies in view:
// the castle and resource-point requests sent when the view origin crosses
// a block, the server's resource-point reply read into the point buffer,
// each point drawn with its picture and level plate, and the information
// program opened for a tapped point or an empty tile.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _graphic;
struct _wstring;
struct _OutMap;
struct _UASegment;

// Segment types of the requests and the reply.
constexpr int kOutMapCastleRequest = 827;
constexpr int kOutMapPointRequest = 73;
constexpr int kOutMapPointReply = 74;
// The VM event raised when a reply was taken.
constexpr int kOutMapPointsEvent = 84;

struct ResPoint {
    _object head;  // tag TAG_RESPOINT
    int32_t level;
    int32_t type;
    int32_t endTime;  // server clock in seconds; gone at and after it
    int32_t ownerId;
    int32_t tileX, tileY;
    _wstring* label;  // "Lv" and the level
    int32_t labelWidth;
    int32_t setNumber;  // 1 to 3 draw a picture
    int32_t frame;
};

// A zero-filled record (null without memory).
ResPoint* ResPoint_create();
void ResPoint_free(ResPoint* point);

// A fresh buffer of count records replaces the old one; no valid points.
void OutMap_initResPointBuffer(_OutMap* map, int count);
// Sends a new castle and resource-point request pair when the tile origin
// changed, or when forced; 1 when the block column changed.
int OutMap_RefreshMapInfo(_OutMap* map, int force);
// Takes a reply to the pending resource-point request.
void OutMap_recvResPointInfo(_OutMap* map, _UASegment* segment);
void OutMap_drawResPoint(_OutMap* map, _graphic* g, int ox, int oy, ResPoint* point);
// Opens what lies at a tile: a castle (the panel's answer), a live point,
// or an empty even tile of the selection.
void OutMap_pointerOpenManually(_OutMap* map, int tileX, int tileY);
// The first live point at the tile (lent), or null.
ResPoint* OutMap_findPoint(_OutMap* map, int tileX, int tileY);
