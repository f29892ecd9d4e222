// _wstring: the engine's text type (UTF-16 code units), its constructors,
// the in-place append family, queries, derived strings and conversions
// between code units and bytes in the three numbered encodings.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring {
    _object head;
    int32_t length;   // in UTF-16 code units
    int16_t width;    // cached display width in pixels, -1 when unknown
    uint16_t* units;  // separate allocator buffer
};

_wstring* string_create1(_wstring* s);
_wstring* string_create4(const char* utf8);
_wstring* string_of_int(int value);
int string_equals(_wstring* a, _wstring* b);
uint32_t string_hash(_wstring* s);
