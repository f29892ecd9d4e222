// Decoded picture files: a PNG (decoded by our own decoder, pngdecoder.cpp)
// or a JPEG picture holding one _rgbimage. Image sets cut their frames out
// of it; merge palette images hold several.
#pragma once

#include <cstdint>

#include "codec/rgbimage.h"
#include "lib/object.h"
#include "lib/reason.h"

// Scratch of one PNG decoding: the palette, an unused word and the unpacked
// indices. Decoding frees it before it returns.
struct PngWorkArea {
    int32_t* palette;
    int32_t unused;
    uint8_t* indices;
};

struct _pngimage {
    _object head;               // tag TAG_PNGIMAGE
    int32_t colourType;         // 3, 4 or 6 for PNG; 0 for a JPEG picture
    PngWorkArea* work;          // null once decoding has ended
    _rgbimage* picture;         // counted
    uint8_t transparencySeen;   // a tRNS chunk was applied to the palette
};

// The PNG decoder (pngdecoder.cpp): a new picture, or null with a log line.
_pngimage* pngimage_create2(_bytearr* bytes, Refusal* why = nullptr);
// The same from a file.
_pngimage* pngimage_create1(const char* path);
// A picture from JPEG data (colour type 0, opaque, no alpha rows); null when
// the data does not decode, the decoder's reason then in *why when given.
_pngimage* pngimage_create_from_jpg(_bytearr* bytes, Refusal* why = nullptr);
// A new _rgbimage of the rectangle (x, y, w, h) of the picture turned by the
// sprite transform; the rectangle is cut at the right and bottom edges. The
// whole picture untransformed is the picture's own _rgbimage, one reference
// more. Null for a missing picture, one without pixels, a negative origin or
// a rectangle with nothing inside the picture.
_rgbimage* pngimage_create_rgbimage(_pngimage* picture, int x, int y, int w, int h, int transform);
// The destructor of TAG_PNGIMAGE.
void pngimage_free(_pngimage* picture);

// A new record holding picture (whose reference it takes), for the decoders.
_pngimage* pngimage_create_holding(_rgbimage* picture, int colourType);

// Registers how TAG_PNGIMAGE records are freed (also done on first create).
void pngimage_register_kind();
