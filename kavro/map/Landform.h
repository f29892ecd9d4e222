// Landform auto-tiling: landform tile sets (an image set whose file ends in
// one {type, weight} pair per frame) and the builder that turns a map's
// terrain grid into cell words of up to three layer codes, choosing tiles by
// weight from a generator seeded by the map so every client draws the same.
// The map data runs it when a view is made.
#pragma once

#include <cstdint>

#include "lib/int64.h"
#include "lib/object.h"

struct _imageset;
struct _GameMap;
struct Refusal;

struct _LandformImage {
    _object head;            // tag TAG_LANDFORMIMAGE
    _shortarr* types;        // shape type per frame
    _shortarr* weights;      // weight per frame (read unsigned)
    _objectarr* searchTable; // per shape type 0-9 an _intarr of its frames, or null
    _imageset* images;
};

// Corner codes: 8 top-left, 4 top-right, 2 bottom-left, 1 bottom-right.
constexpr int kLandformShapeTypes = 10;
// A layer code holds the set index in bits 7-10 and frame + 1 in bits 0-4;
// the first code of a cell word keeps only 3 bits of the set. Codes beyond
// these are not made.
constexpr int kLandformMaxSets = 8;
constexpr int kLandformMaxFrame = 30;

// Per corner code: {shape type, transform, fallback type, fallback transform}.
extern const int8_t TYPE_MAP[16][4];

// ---------------------------------------------------------------- tile sets
// Null (a log line, the reason in *why when given; kOutOfMemory for want of
// memory) when the image set does not read or the file is shorter than its
// image data plus four bytes per frame.
_LandformImage* LandformImage_create(_bytearr* bytes, Refusal* why = nullptr);
void landformImage_free(_LandformImage* set);
// Makes the set's frames-by-shape-type table: 1, or 0 (the set keeps no
// table) without types or memory.
int LandformImage_generateSearchTable(_LandformImage* set);
// A frame of that type chosen by weight, -1 for type -1 or a zero weight
// sum, -2 when the type has no frames.
int LandformImage_randomChooseTile(_LandformImage* set, _RUKINT64* seed, int type);
// out = {frame or -1, transform} for a corner code (out holds 2 values).
void LandformImage_getTile(_LandformImage* set, _RUKINT64* seed, int code, _intarr* out);

// ---------------------------------------------------------------- building
// rows x columns rows of the spread mask (the engine uses 3 x 3).
_objectarr* makeRectangle(int columns, int rows);
// Corner codes of landform `set` over the terrain (_bytearr rows).
_objectarr* makeLayer(_objectarr* terrain, int set);
int makeLayerBits(int set, int frame, int transform);
int mergeGridData(_GameMap* map, int word, int code);
// Per terrain row an _intarr of cell words, or null without terrain.
_objectarr* GameMap_createBlurMapBuffer(_GameMap* map, _objectarr* sets);
// The same words palettised, as the map data keeps them: *palette the
// distinct words in order of first appearance, *rows per terrain row the
// words' indexes, a _bytearr per row until the 256th word appears and a
// _shortarr per row from that row on. False (nothing made) without terrain
// or memory, or for more than 65536 distinct words (then *tooManyWords, when
// given, is set).
bool GameMap_buildPaletteRows(_GameMap* map, _objectarr* sets, _objectarr** rows, _intarr** palette,
                              bool* tooManyWords = nullptr);

// Registers how TAG_LANDFORMIMAGE records are freed (also done on first create).
void landform_register_kind();
