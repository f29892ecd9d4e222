// The 12-bit LZW coder of the version-sync request: the listing of the local
// resource index is compressed with it before it goes to the server, so its
// output bytes are part of the wire protocol.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct Refusal;

// Coder state: a plain allocator block.
struct _lzw {
    _shortarr* codes;    // 5021 hash slots: -1 free, else the dictionary code
    _shortarr* prefixes; // prefix code of each slot's string
    _shortarr* appends;  // last byte of each slot's string
    _bytearr* decodeBuffer;  // 4000 bytes, used by the expander
    int32_t inputBitBuffer;
    int32_t inputBitCount;
    int32_t outputBitCount;
    int32_t outputBitBuffer;
};

constexpr int LZW_TABLE_SIZE = 5021;
constexpr int LZW_BITS = 12;
constexpr int LZW_MAX_CODE = 4094;  // the last code a dictionary string gets
constexpr int LZW_END_CODE = 4095;  // marks the end of the data

_lzw* lzw_create();
// Releases the four arrays and the block; null is ignored.
void lzw_free(_lzw* coder);
// A new array with the compressed bytes; null for a null or empty input or
// when the coder cannot be made.
_bytearr* lzw_compress(_bytearr* input);
// The matching decompressor: a new array with the expanded bytes; null for
// malformed or truncated data, with the rule that refused in *why when given.
_bytearr* lzw_expand(_bytearr* input, Refusal* why = nullptr);
