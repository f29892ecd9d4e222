// One PNG chunk read from a stream on its own: the four type letters as a
// string and the data, checked against the chunk's CRC. The decoder walks
// its chunks in place; this is the stand-alone reader for other callers.
#pragma once

#include "lib/reason.h"

struct _InputStream;
struct _bytearr;
struct _wstring;

// A transient plain record (not a runtime object): both fields counted.
struct _pngtrunk {
    _wstring* name;
    _bytearr* data;
};

// Reads a 32-bit length L, the type letters and L data bytes, and a 32-bit
// CRC that must equal CRC_32 over the letters and the data. Null (the
// stream's position then undefined) for a length beyond the bytes left, a
// CRC mismatch or a short stream, the rule that refused then in *why when
// given.
_pngtrunk* pngtrunk_read(_InputStream* stream, Refusal* why = nullptr);
// New references to the fields; null for a null chunk.
_wstring* pngtrunk_get_name(_pngtrunk* chunk);
_bytearr* pngtrunk_get_data(_pngtrunk* chunk);
// The data's length; 0 for a null chunk.
int pngtrunk_get_data_length(_pngtrunk* chunk);
// Releases both fields and the record; null does nothing.
void pngtrunk_free(_pngtrunk* chunk);
