// Image sets: the sprite sheets every picture of the game is drawn from.
// A set is cut from one decoded source (a palette image, a PNG or JPEG
// picture, or the pictures of a merge image), bound once into a named
// texture pool, and then drawn frame by frame through the frame canvas.
// Animation sets, map tiles, sprites, widgets, skins and particles use them.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _hashtable;
struct _pngimage;
struct _rukimage;
struct _rgbimage;
struct _graphic;
class CGLTextureWrapper;

enum ImagesetKind : uint8_t {
    IMAGESET_PALETTE = 0,
    IMAGESET_PICTURE = 1,
    IMAGESET_SIDE_FILE = 2,
};

struct _imageset {
    _object head;                   // tag TAG_IMAGESET
    uint8_t kind;                   // ImagesetKind
    uint8_t sideTableKind;          // side-file sets only: 1, 2 or 3
    _objectarr* sources;            // counted; released at binding
    _s_shortarr* frameRects;        // picture sets: x, y, w, h per frame (x bits 14-15 pick the picture)
    _s_bytearr* frameMap;           // side-file sets only
    _s_bytearr* entryFlags;         // side-file sets only
    _s_intarr* minimapColours;      // side-file sets only
    _s_shortarr* entryRects;        // side-file sets only
    _s_objectarr_2d* entryChildren; // side-file sets only
    _hashtable* frameCache;         // counted, or null
    _s_bytearr* singleColour;       // per image frame, taken over at binding, or null
    CGLTextureWrapper* texture;     // owned; set at binding
    _wstring* poolName;             // counted
    _wstring* textureName;          // counted
    int32_t frameCount;
    uint8_t grayFlag;               // the resource name held "_gray."
    CGLTextureWrapper* grayTexture; // owned, or null
};

// ---------------------------------------------------------------- creation
// Each returns a new reference, or null (with a log line where data is bad).
// PNG, then JPEG, by their first bytes; anything else is a palette image.
_imageset* imageset_create3(_bytearr* bytes);
// A set over an already decoded palette image (held by the set, not taken
// over), as imageset_create3 makes one from its bytes; null without one.
_imageset* imageset_create_from_ruk(_rukimage* image);
// The bytes of a resource, looked up through the installed finder.
_imageset* imageset_create2(_wstring* resourceName);
// PNG or JPEG bytes cut into rows x columns equal frames, row by row. Null
// for other data and for rows or columns below 1.
_imageset* imageset_create8(_bytearr* bytes, int rows, int columns);
// The set becomes a picture set over picture cut into rows x columns frames
// of frameWidth x frameHeight. 0 (set unchanged) for a count below 1.
int init_simple_imageset(_imageset* set, _pngimage* picture, int frameWidth, int frameHeight, int rows, int columns);
// The set becomes a picture set over the pictures of a merge image. 0 (set
// unchanged, a log line) when a rectangle names a missing picture or does
// not lie wholly inside its picture.
int imageset_init_merg_ruk(_imageset* set, _rukimage* image);

// Further creators from files and C strings: the bytes of a file (a path as
// a C string or a string; a file the path cannot open falls back to the
// package entry it maps to), of a resource named by a C string, a file cut
// into a grid, and a picture file with its side file.
_imageset* imageset_create1(const char* path);
_imageset* imageset_create4(_wstring* path);
_imageset* imageset_create6(const char* resourceName);
_imageset* imageset_create7(const char* path, int rows, int columns);
_imageset* imageset_create11(const char* picturePath, const char* sidePath);

// A picture (any bytes imageset_create3 reads) with a side file of per-entry
// tables. The side file, all numbers big-endian:
//   u8   table kind K: 1, 2 or 3
//   u16  entry count N, 1 to kSideFileMaxEntries
//   N    frame map bytes: per entry the frame it shows
//   N    flag bytes: bit 7 always on top, bits 3-6 mini-map colour index
//   64   sixteen mini-map colours, int32 0xAARRGGBB each
//   K 2: N rectangles of four int16 (x, y, w, h)
//   K 3: per entry a u8 child count c, then c child entry numbers
// and nothing after. The set is a side-file set: never drawn, binding only
// records its names. Null with a log line for a side file that is cut short,
// longer than its tables, of another kind or with another count, and for a
// picture that does not read.
constexpr int kSideFileMaxEntries = 4096;
_imageset* imageset_create_side_file(_bytearr* picture, _bytearr* side);

// ---------------------------------------------------------------- binding
// Registers every frame in the pool under a name unique to the set (and a
// grey twin when resourceName contains "_gray."), then releases the sources.
// A bound set ignores further calls. A set whose frames cannot be converted
// or placed stays unbound (a log line) and keeps its sources. 1 when the set
// is bound, 0 when it stays unbound.
int imageset_bindTexture(_imageset* set, _wstring* pool, _wstring* resourceName, uint8_t addBorder, int repeat);

// ---------------------------------------------------------------- sizes
int imageset_get_frame_count(_imageset* set);
int imageset_get_width(_imageset* set, int frame);
int imageset_get_height(_imageset* set, int frame);
int imageset_get_frame_width(_imageset* set, int frame);
int imageset_get_frame_height(_imageset* set, int frame);
int imageset_is_simple_color(_imageset* set, int frame);

// Side tables of side-file sets, by entry. The colour is the mini-map colour
// the entry's flags select (0 without tables or for an entry outside them);
// the tests answer 1 or 0.
int imageset_get_minimap_color(_imageset* set, int entry);
int imageset_always_on_top(_imageset* set, int entry);
int imageset_has_children(_imageset* set, int entry);
// Entries of a side-file set; frames per palette of a palette set that
// holds its image; otherwise the frame count.
int imageset_get_block_count(_imageset* set);
// The extra value stored with a palette image's frame (frame modulo its
// frames) as a new _bytearr of four bytes, high byte first; null once the
// image is released, for other sets and negative frames.
_bytearr* imageset_get_collision(_imageset* set, int frame);
// Selects a palette of the held palette image: values below 20 (and not
// below -128) are kept, others ignored.
void imageset_set_palette_index(_imageset* set, int index);

// ---------------------------------------------------------------- software frames
// The pixels of frame turned by a sprite transform (codes outside 0 to 7
// count as 0), converted once from the held source and then kept in the
// frame cache: a new reference, or null for a frame outside the set, a
// compressed image, or a frame not cached before the set was bound.
_rgbimage* imageset_createBuffer(_imageset* set, int frame, int transform);
// The frame (from imageset_createBuffer) anchored at (x, y) and blended into
// the bitmap behind an offscreen graphic, every pixel's alpha scaled by
// alpha / 255 (clamped to 0..255). Nothing for the screen canvas.
void imageset_draw_frame_alpha(_imageset* set, _graphic* graphic, int frame, int x, int y, int transform, int anchor,
                               int alpha);

// ---------------------------------------------------------------- palette colour operations
// Pending operations on the palette image of an unbound palette set.
void imageset_lighter(_imageset* set, int amount);
void imageset_darker(_imageset* set, int amount);
void imageset_mask(_imageset* set, int colour);
void imageset_gray(_imageset* set);

// ---------------------------------------------------------------- drawing
// graphic is the frame canvas; -1 for w or h means the frame's own size.
void imageset_adjust_draw_position(_imageset* set, int frame, int anchor, int transform, float* x, float* y, float w,
                                   float h);
void imageset_draw_frame3(_imageset* set, _graphic* graphic, int frame, float x, float y, int transform, int anchor,
                          float w, float h);
void imageset_draw_frame4(_imageset* set, _graphic* graphic, int frame, float x, float y, int transform,
                          uint8_t rightAligned, float w, float h);
void imageset_draw_frame2(_imageset* set, _graphic* graphic, int frame, float x, float y, int transform, float w,
                          float h);
void imageset_draw_frame1(_imageset* set, _graphic* graphic, int frame, float x, float y, float w, float h);
void imageset_draw_frameRotate(_imageset* set, _graphic* graphic, int frame, float x, float y, int angle, int anchor,
                               float w, float h);

// ---------------------------------------------------------------- lifetime
// The destructor of TAG_IMAGESET: unregisters the set's names from its pool.
void imageset_free(_imageset* set);
// Bit 0 of flags frees the frame rectangles.
void imageset_freememory(_imageset* set, int flags);

// Registers how TAG_IMAGESET records are freed (also done on first create).
void imageset_register_kind();
