// The palette image (".ruk"): the engine's own picture format of numbered
// frames stored as palette indices, true-colour pixels, one JPEG with an
// alpha plane, a compressed GPU texture, or a merge image over several PNG
// pictures. Image sets read these files and convert every frame to pixels;
// the mini map asks them for frame sizes.
#pragma once

#include <cstdint>

#include "codec/rgbimage.h"
#include "lib/object.h"
#include "lib/reason.h"

struct _InputStream;
struct _hashtable;
struct _wstring;

// Pending palette operations.
enum RukColourOp {
    RUK_OP_NONE = 0,
    RUK_OP_LIGHTER = 1,
    RUK_OP_DARKER = 2,
    RUK_OP_MASK = 3,
    RUK_OP_CHANGE_COLOUR = 4,
    RUK_OP_GRAY = 5,
};

struct _rukimage {
    _object head;                  // tag TAG_RUKIMAGE
    uint8_t eFlag;                 // magic byte 2 was "E"
    _s_objectarr_2d* palettes;     // palette-count _s_intarr blocks of pixels in memory order
    _s_intarr* frameWords;         // per frame: bits 28-30 and 20-27 kept, 10-19 width, 0-9 height;
                                   // a merge image holds two words per frame
    _s_bytearr* singleColour;      // per frame, 1 once the frame is known to be one colour
    int32_t paletteCount;
    int32_t frameCount;            // frames per palette (merge image: twice its frames)
    _objectarr* indexData;         // palette images: per frame its index bytes (_bytearr)
    uint8_t trueColour;            // magic byte 1 was "T"
    _objectarr* pixelData;         // true colour: per frame width x height pixels (_bytearr)
    _s_intarr* extraValues;        // per frame an optional value from the file, unused
    uint8_t mergeFlag;             // magic byte 2 was "M"
    _objectarr* mergePictures;     // _pngimage of a merge image, or null
    uint8_t colourOp;              // RukColourOp pending for the next conversion
    int32_t opArgument;
    int32_t replacement;
    _hashtable* paletteMap;        // never filled by the reader
    int8_t paletteIndex;
    int8_t defaultPaletteIndex;
    uint8_t bytesPerIndex;         // 1, 2, or 4 for true colour
    uint8_t compressed;            // a compressed texture
    _wstring* formatName;          // compressed texture: "etc1", "etc2", "pvrtc4", "pvrtc42" or other
    int32_t textureWidth;
    int32_t textureHeight;
    _bytearr* textureData;         // compressed texture data (inflated for the four names above)
    _s_intarr* areaX;              // compressed texture: per frame its rectangle
    _s_intarr* areaY;
    _s_intarr* areaW;
    _s_intarr* areaH;
};

// Reading. Null, with a log line, for any file that is truncated, damaged or
// names things it does not hold (a frame that is not gzip, data shorter than
// its frame, an index beyond a palette, no frames, a missing merge picture,
// a JPEG whose size differs from its header); why, when given, receives the
// rule that refused.
_rukimage* rukimage_create3(_bytearr* bytes, Refusal* why = nullptr);
_rukimage* rukimage_create4(_InputStream* stream, Refusal* why = nullptr);

// The same from a file (read whole first); null when it cannot be read.
_rukimage* rukimage_create1(const char* path);
_rukimage* rukimage_create2(_wstring* path);

// Sizes. The frame length is palette count x frame count; frame k of it is
// frame k modulo the frame count drawn with palette k / frame count.
int rukimage_get_frame_length(_rukimage* image);
int rukimage_get_frame_count(_rukimage* image);
int rukimage_get_palette_count(_rukimage* image);
// The frame count under its other name.
int rukimage_get_block_count(_rukimage* image);
// Selects a palette: values below 20 are taken, others leave it as it was.
void rukimage_set_palette_index(_rukimage* image, int index);
// A frame's extra value from the file as four bytes, high byte first (a new
// array); null for a missing image or a frame outside the frame count.
_bytearr* rukimage_get_collision(_rukimage* image, int frame);
// The entries of one palette as pixels in memory order (borrowed; a
// true-colour image has one empty palette); null for a missing image or a
// palette outside the palette count.
_s_intarr* rukimage_get_palette_data(_rukimage* image, int palette);
// A compressed texture's rectangle of one frame as a new array {x, y,
// width, height}; null for a missing image, one without rectangles (not a
// compressed texture, or one whose binding has taken them) or a frame
// outside the frame count.
_intarr* rukimage_get_area(_rukimage* image, int frame);
// Bits 10-19 and 0-9 of the word of frame modulo the frame count; 0 for a
// missing image or a negative frame.
int rukimage_get_width(_rukimage* image, int frame);
int rukimage_get_height(_rukimage* image, int frame);

// Merge images: the flag, the frame words (borrowed; their number through
// count), and the pictures (a new reference).
int rukimage_is_merge_image(_rukimage* image);
int32_t* rukimage_get_merge_frame_info(_rukimage* image, int* count);
_objectarr* rukimage_get_merge_image(_rukimage* image);

// Conversion to 32-bit pixels in memory order. rukimage_make2 converts frame
// of palette into a new allocator block (with alphaRows given, it also
// returns span-form alpha rows there); null for a frame or palette out of
// range or a frame without pixel data. rukimage_get_image_data converts frame
// k of the frame length and sets alphaRows to null.
int32_t* rukimage_make2(_rukimage* image, int palette, int frame, _s_bytearr*** alphaRows);
// The same pixels as rukimage_make2 written into the caller's rows instead:
// row r of the frame at out + r * stride (stride at least the frame's width,
// rukimage_get_width). 1 when written; 0, with nothing written, where
// rukimage_make2 gives null.
int rukimage_make_into(_rukimage* image, int palette, int frame, int32_t* out, int stride);
int32_t* rukimage_get_image_data(_rukimage* image, int frame, _s_bytearr*** alphaRows);
// Frame k of the frame length as a new picture turned by the sprite
// transform (with alpha rows when turned).
_rgbimage* rukimage_create_rgbimage(_rukimage* image, int frame, int transform);

// Pending colour operations: each recolours exactly the next conversion.
void rukimage_lighter(_rukimage* image, int amount);
void rukimage_darker(_rukimage* image, int amount);
void rukimage_mask(_rukimage* image, int colour);
void rukimage_gray(_rukimage* image);
void rukimage_change_color(_rukimage* image, int colour, int replacement);
// A recoloured copy of palette by the pending operation, which is cleared.
_s_intarr* rukimage_perform_color_op(_rukimage* image, _s_intarr* palette);

// The reader's parts, one per block of the file; each answers 0 on failure.
_s_intarr* rukimage_read_palette(_InputStream* stream);
int rukimage_read_frame(_rukimage* image, _InputStream* stream, int frame);
int readCompressedTexture(_rukimage* image, _InputStream* stream);
int readMergeJPEG(_rukimage* image, _InputStream* stream);

// The destructor of TAG_RUKIMAGE.
void rukimage_free(_rukimage* image);

// Registers how TAG_RUKIMAGE records are freed (also done on first create).
void rukimage_register_kind();
