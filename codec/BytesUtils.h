// BytesUtils: gzip inflation through the engine's own decoder, and
// big-endian reads from byte arrays. Static operations only.
#pragma once

#include <cstdint>

#include "lib/object.h"

class BytesUtils {
public:
    // The inflated content of a gzip member as a new array; null when the
    // data is not gzip or cannot be inflated.
    static _bytearr* gzipInflate(_bytearr* bytes);
    // The big-endian 16-bit value at index (high byte sign-extended); 0 when
    // the two bytes are not inside the array.
    static int getShort(_bytearr* bytes, int index);
    // The big-endian 32-bit value at index; 0 when the four bytes are not
    // inside the array.
    static int getInt(_bytearr* bytes, int index);
    // One UTF-16 unit as a zero-terminated 1-, 2- or 3-byte UTF-8 text in
    // runtime memory (Memory_Free it).
    static char* Unicode2UTF8(int unit);
};
