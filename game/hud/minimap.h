// The mini map: a small window in the top-right corner showing the picture
// of the current map centred on the player's role, with a mark for each
// sprite that asks for one. The map data makes one when it is built and
// recentres it when it rebuilds its buffers (MAP_SERVICES); the game view
// draws it after the map; the scripts read its layout and switch it on and
// off through the game's system calls. Loop thread only.
//
// Sections: the record, centring and the picture, drawing, sprite marks.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _MapData;
struct _graphic;
struct _imageset;
struct _rgbimage;
struct _sprite;
struct _wstring;

struct _MiniMap;
typedef void (*MiniMapDrawFunc)(_MiniMap* miniMap, _graphic* graphic);

struct _MiniMap {
    _object head;        // tag TAG_MINIMAP
    _MapData* mapData;   // not counted: the map data owns the mini map
    _object* reserved;   // counted; nothing sets it
    int32_t miniWidth, miniHeight;
    uint8_t shown;
    _rgbimage* picture;  // counted: the map picture as decoded, or its copy with the alpha
    int32_t pictureWidth, pictureHeight;
    // The layout, in this order (MiniMap_getConfig).
    int32_t alpha;
    int32_t x, y;
    int32_t width, height;
    int32_t pointSize;
    int32_t shift;
    int32_t pictureX, pictureY;
    MiniMapDrawFunc draw;
    // The picture uploaded as a texture: an image set of one frame bound in
    // the map pool (counted), drawn at the picture's corner.
    _imageset* pictureSet;
    // The map whose picture was last asked for, and when (retries wait
    // kMiniMapRetryMs); -1 before the first request.
    int32_t requestedMapId;
    int32_t requestStamp;
};

// Values of the layout.
constexpr int kMiniMapLayoutCount = 7;
// A picture not yet there is asked for again after this long.
constexpr int kMiniMapRetryMs = 2000;

// ---------------------------------------------------------------- the record
// The map data's mini map (a new runtime object); its x uses the view width now.
_MiniMap* MiniMap_create(_MapData* mapData);
// The destructor of TAG_MINIMAP: releases the picture, its texture and the
// reserved reference, then the record (never the map data).
void MiniMap_free(_MiniMap* miniMap);
// The seven layout values from alpha to shift, or null.
const int32_t* MiniMap_getConfig(_MiniMap* miniMap);
// Recentres on the role; returns the mini map when either argument is null.
_MiniMap* MiniMap_setConfig(_MiniMap* miniMap, _object* flag);
// A new int[2] {mini-map width, height}; null for null.
_intarr* MiniMap_getMiniMapSize(_MiniMap* miniMap);
void initMiniMapConfig(_MiniMap* miniMap);
int getProperScale(_MiniMap* miniMap);
// The mini map of the current view's map data (borrowed), or null.
_MiniMap* MiniMap_of_world();

// ---------------------------------------------------------------- centring and the picture
void MiniMap_rebuildMiniMap(_MiniMap* miniMap);
// Picture corner for the role at the window (left, top); nothing without a role.
void makeRoleCenter(_MiniMap* miniMap, int left, int top);
// "<id >> 4>_<id & 15 in upper-case hex>.png" (0x123 gives "18_3.png"), new.
_wstring* MiniMap_pictureName(int mapId);
// While no picture is loaded: asks for the current map's picture (once per
// map, again after kMiniMapRetryMs) and takes it when it is there.
void loadMiniMap(_MiniMap* miniMap);
// Takes a decoded picture: the copy with the alpha unless it is 255, its
// size, its texture, then centres on the role. 0 when nothing could be made.
int MiniMap_takePicture(_MiniMap* miniMap, _rgbimage* decoded);

// ---------------------------------------------------------------- drawing
void MiniMapEx_drawMiniMap(_MiniMap* miniMap, _graphic* graphic);

// ---------------------------------------------------------------- sprite marks
struct MiniMapMark {
    int style;
    int colour1, colour2;
    _object* picture;  // borrowed
    int frame;
};

// What the mini map asks of the layers above it; the entry bridge fills the
// slot with the game sprite kinds' answer (mvsprite_mini_map_mark).
struct MiniMapServices {
    // The mark a sprite asks for; false for a sprite that asks for none.
    bool (*markOf)(_sprite* sprite, MiniMapMark* mark);
};
extern MiniMapServices MINIMAP_SERVICES;
void minimap_services_reset();

// Marks by each game sprite's mark style: 1 and 3 a dot in colour 1 (3 kept
// inside the window), 2 a dot in colour 2, 4 the mark picture kept inside,
// 5 the mark picture where it falls; any other style none.
void miniMap_drawSpriteInMiniMap(_MiniMap* miniMap, _graphic* graphic);
// One dot of the point size at a map position; secondColour -1 for none.
void drawPoint(_MiniMap* miniMap, _graphic* graphic, int mapX, int mapY, int colour, int secondColour,
               uint8_t keepInside);
// A position moved inside the window along one axis, for a mark of that size.
int calcForcePosition(int position, int start, int length, int size);
// Whether a mark of that size at (x, y) lies outside the window.
int outOfMiniMap(_MiniMap* miniMap, int x, int y, int width, int height);

// Registers how TAG_MINIMAP records are freed (also done on first create).
void minimap_register_kind();
