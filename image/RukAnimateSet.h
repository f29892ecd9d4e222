// Animation sets: frames built from pieces of image-set frames and animates
// made of timed entries, read from ".ctn" data or ".ak" body files (which add
// the images and a hook layout), bound to their image sets as they arrive,
// and drawn by RukAnimateSetDraw. Sprites, UI icons, map objects, equipment
// and 2D effects all draw through them.
//
// Sections: the record; construction and loading; image binding; queries;
// drawing, sizes and hook points (RukAnimateSetDraw.cpp); release.
#pragma once

#include <cstdint>

#include "lib/object.h"
#include "lib/reason.h"

struct _wstring;
struct _imageset;
struct _graphic;
struct _InputStream;
class CEdgeExtension;
class CHeadExtension;
class CCharacterActionExtension;
class CHookPointExtension;
class CPieceTransformExtension;
class CAnimateFrameTransformExtension;

struct _RukAnimateSet {
    _object head;                  // tag TAG_RUKANIMATESET
    _wstring* bodyName;            // counted, or null for a plain set
    uint8_t version;               // 0 to 3
    _objectarr* images;            // counted; one _imageset slot per image, null = not supplied yet
    _intarr* pieces;               // packed piece words, frame after frame
    _shortarr* pieceExtras;        // versions 2 and 3: the extra word of each piece
    _shortarr* frameStarts;        // per frame, index of its first piece
    _bytearr* framePieceCounts;    // per frame, its piece count (unsigned)
    _intarr* pieceTransforms;      // per piece, its piece-transform record number (0 = none), or null
    _intarr* entries;              // packed entry words, animate after animate
    _bytearr* entryFrameHighs;     // version 3: per entry, the high byte of its frame
    _shortarr* animateStarts;      // per animate, index of its first entry
    _bytearr* animateEntryCounts;  // per animate, its entry count (unsigned)
    _intarr* entryTransforms;      // per entry, its frame-transform record number (0 = none), or null
    _objectarr* imageNames;        // counted; _wstring per image
    uint8_t ready;                 // every image slot filled
    _objectarr* animateBoxes;      // per animate, cached _intarr {x, y, w, h}
    _shortarr* animateLengths;     // per animate, cached length in ticks; -1 = not computed
    int32_t hookFrame;             // frame field of a hook placeholder: 4095 (version 3) or 255
    uint8_t hasBody;               // a body layout was merged in
    int32_t hookCount;             // 0 to 63
    _bytearr* hookIds;             // hook id per hook index
    uint8_t mirror;                // draw mirrored horizontally
    _object* hookPainter;          // counted: the equipment record painting the hooks, or null
    CEdgeExtension* edgeExtension;                        // owned
    CHeadExtension* headExtension;                        // owned
    CCharacterActionExtension* actionExtension;           // owned
    CHookPointExtension* hookPointExtension;              // owned
    CPieceTransformExtension* pieceTransformExtension;    // owned
    CAnimateFrameTransformExtension* frameTransformExtension;  // owned
};

// One piece unpacked.
struct _RukAnimateFramePiece {
    int image;       // image slot
    int frame;       // frame of that image set
    int transform;   // sprite transform code 0-7
    int x, y;        // top-left of the image frame relative to the frame origin
    int hasTransform;  // the six values below are valid
    int pivotX, pivotY;
    int rotation;    // degrees
    int scaleX, scaleY;  // percent
    int color;       // ARGB multiplier, -1 = none
};

// Largest tables the record can address: starts are signed 16-bit, counts
// unsigned bytes.
constexpr int kAnimateSetMaxPieces = 32767;
constexpr int kAnimateSetMaxEntries = 32767;

// ---------------------------------------------------------------- construction and loading
// Each creator returns a new reference, or null with a log line when the
// data is malformed (truncated tables, a chunk running past the data, an
// entry showing a frame the set does not have, tables beyond the limits).
// Every reader here puts the rule that refused in *why when given.
_RukAnimateSet* RukAnimateSet_create(_bytearr* bytes, Refusal* why = nullptr);
_RukAnimateSet* RukAnimateSet_create3(_bytearr* bytes, Refusal* why = nullptr);
// Image slots are the given array (a reference is taken); ready at once.
_RukAnimateSet* RukAnimateSet_create1(_objectarr* images, _bytearr* bytes, Refusal* why = nullptr);
// 1 when the bytes were read into the set; 0 (set tables unchanged) when
// they are malformed.
int RukAnimateSet_init(_RukAnimateSet* set, _bytearr* bytes, uint8_t postLoad, Refusal* why = nullptr);
int RukAnimateSet_load(_RukAnimateSet* set, _InputStream* stream, Refusal* why = nullptr);
void RukAnimateSet_postLoad(_RukAnimateSet* set);
// A ready set with its images and hook placeholders from a body file; name
// becomes bodyName. Null (a log line) for a malformed file, one with fewer
// than two entries, or a layout that does not fit the set; the first rule
// that refused, the set's or the layout's included, in *why.
_RukAnimateSet* RukAnimateSet_loadBodyFile(_wstring* name, _bytearr* bytes, Refusal* why = nullptr);
// Merges a body layout: 1, or 0 (set unchanged, a log line) when the layout
// is malformed, its frame count differs from the set's, a position does not
// fit the set's piece layout, or the tables would pass their limits.
int RukAnimateSet_createBody(_RukAnimateSet* set, _wstring* name, _bytearr* layout, Refusal* why = nullptr);
void RukAnimateSet_initAnimateBoxCache(_RukAnimateSet* set);

// ---------------------------------------------------------------- image binding
void RukAnimateSet_setImage(_RukAnimateSet* set, _wstring* name, _imageset* images);
_objectarr* RukAnimateSet_getMissingImage(_RukAnimateSet* set);
_objectarr* RukAnimateSet_getAllImageName(_RukAnimateSet* set);
int RukAnimateSet_ready(_RukAnimateSet* set);
int RukAnimateSet_getImageCount(_RukAnimateSet* set);
void RukAnimateSet_setImages(_RukAnimateSet* set, _objectarr* images);
void RukAnimateSet_changeImageset(_RukAnimateSet* set, int slot, _imageset* images);
int RukAnimateSet_getImageFrameCount(_RukAnimateSet* set, int slot);

// ---------------------------------------------------------------- queries
int RukAnimateSet_getFrameCount(_RukAnimateSet* set);
int RukAnimateSet_getAnimateCount(_RukAnimateSet* set);
int RukAnimateSet_getAnimateFrameCount(_RukAnimateSet* set, int animate);
int RukAnimateSet_getFrameDelay(_RukAnimateSet* set, int entry);
int RukAnimateSet_getAnimateLength(_RukAnimateSet* set, int animate);
// 1 with the piece unpacked; 0 (piece cleared) for an index outside pieces.
int RukAnimateSet_selectPiece(_RukAnimateSet* set, int index, uint8_t withTransform, _RukAnimateFramePiece* piece);
// The entry word's fields: frame (with the version-3 high byte), offsets.
int RukAnimateSet_getEntryFrame(_RukAnimateSet* set, int entry);
int RukAnimateSet_getEntryX(_RukAnimateSet* set, int entry);
int RukAnimateSet_getEntryY(_RukAnimateSet* set, int entry);
// The edge, head, action or hook-point extension with that type id.
class CRukAnimateSetExtension;
CRukAnimateSetExtension* RukAnimateSet_findExtension(_RukAnimateSet* set, _wstring* typeId);
int RukAnimateSet_getHookCount(_RukAnimateSet* set);
int RukAnimateSet_findHook(_RukAnimateSet* set, int hookId);
void RukAnimateSet_setMirror(_RukAnimateSet* set, uint8_t mirror);
int RukAnimateSet_getMirror(_RukAnimateSet* set);
void RukAnimateSet_setHookPainter(_RukAnimateSet* set, _object* painter);
_objectarr* RukAnimateSet_ReadStringArray(_InputStream* stream, uint8_t oneByteCount);

// ---------------------------------------------------------------- release
void RukAnimateSet_free(_RukAnimateSet* set);
void RukAnimateSet_clearStaticData();

// ---------------------------------------------------------------- drawing, sizes and hook points
// Process-wide scale of every offset, piece position and drawn piece size.
extern float animateScale;

// What the equipment module does for hook placeholders comes through the
// image library's services table (image/services.h).

int mulComp(int a, int b);
int mulColor(int c1, int c2);
int getInternValue(int a, int b, float t);
int getInternColor(int c1, int c2, float t);
// Progress (0 at t = 0, 1 at t = f) of tick t of an eased entry of f ticks.
float RukAnimateSet_easeProgress(int t, int f, int ease);

void RukAnimateSet_drawAnimateFrame(_RukAnimateSet* set, _graphic* g, int animate, int tick, float x, float y);
// The same as drawAnimateFrame at each of count places (x, y pairs), in
// order; the entry current at the tick is looked up once.
void RukAnimateSet_drawAnimateFrameAt(_RukAnimateSet* set, _graphic* g, int animate, int tick, const float* places,
                                      int count);
void RukAnimateSet_drawFrame(_RukAnimateSet* set, _graphic* g, int frame, float x, float y, int rotation,
                             int scaleX, int scaleY, int color);
void RukAnimateSet_drawFrameTransform(_RukAnimateSet* set, _graphic* g, int frame, float x, float y, int target,
                                      float progress, int rotation, int scaleX, int scaleY, int color);
void RukAnimateSet_drawPiece(_RukAnimateSet* set, _graphic* g, int frame, _RukAnimateFramePiece* piece, float x,
                             float y, int rotation, int scaleX, int scaleY, int color);
int RukAnimateSet_findPieceInFrame(_RukAnimateSet* set, int frame, int image, int imageFrame, int transform,
                                   _RukAnimateFramePiece* piece);
void RukAnimateSet_getFrameSize(_RukAnimateSet* set, int frame, _intarr* box);
void RukAnimateSet_getAnimateSize(_RukAnimateSet* set, int animate, _intarr* box);
void RukAnimateSet_getAnimateBox(_RukAnimateSet* set, _intarr* box, int animate);
void rukanimateset_store_animatebox(_RukAnimateSet* set);
int RukAnimateSet_findParticleHookPoint(_RukAnimateSet* set, int animate, int tick, _wstring* name, int* x, int* y,
                                        int* angle);
void RukAnimateSet_transformHookPoint(int* x, int* y, int* angle, int rotation, int scaleX, int scaleY, int dx,
                                      int dy);

// Registers how TAG_RUKANIMATESET records are freed (also done on first create).
void rukanimateset_register_kind();
