// The engine's own DEFLATE and gzip decoder: gzip members (palette images,
// map packages, maps, script images, body files, particle templates) and raw
// DEFLATE streams (PNG image data) decoded from a whole _bytearr in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/object.h"

struct _InputStream;
struct Refusal;

// gzip member header flags.
constexpr int FTEXT_MASK = 1;
constexpr int FHCRC_MASK = 2;
constexpr int FEXTRA_MASK = 4;
constexpr int FNAME_MASK = 8;
constexpr int FCOMMENT_MASK = 16;

// DEFLATE block types.
constexpr int BTYPE_NONE = 0;
constexpr int BTYPE_FIXED = 1;
constexpr int BTYPE_DYNAMIC = 2;
constexpr int BTYPE_RESERVED = 3;

constexpr int MAX_CODE_LITERALS = 287;
constexpr int MAX_CODE_DISTANCES = 31;
constexpr int MAX_CODE_LENGTHS = 18;
constexpr int EOB_CODE = 256;

// Reader state: a plain allocator block, used for one decoding on one thread.
struct _gzip {
    _bytearr* source;     // counted reference
    int32_t bytePosition;  // input bytes consumed by the last decoding
    int32_t currentByte;   // the last byte whose bits were consumed
    int32_t bitOffset;     // bits of that byte already used (0-7)
    int32_t outputPosition;
    const char* error;     // why the last decoding failed; null after a success
};

// New reader over the array (takes a reference on it); null for null.
_gzip* create_gzipforbytes(_bytearr* bytes);
// New reader over the whole source array of a stream (whatever its window
// and position); null for null.
_gzip* create_gzipforstream(_InputStream* stream);
// Decodes the gzip member at the start of the source. The trailer's size
// only sizes the first allocation (see gzip_set_size_hint_cap); the result
// has exactly the decoded length, which together with the CRC-32 must match
// the trailer. Null on any malformed, truncated or mismatching input; the
// reason is kept in the reader's error and, when why is given, in *why.
_bytearr* gzip_inflate(_gzip* reader, Refusal* why = nullptr);
// gzip_inflate for a caller that takes at most limit bytes: a member that
// decodes to more is refused as soon as its output would pass the limit.
_bytearr* gzip_inflate_at_most(_gzip* reader, int64_t limit, Refusal* why = nullptr);
// Decodes a raw DEFLATE stream that must produce exactly size bytes; null
// when it is malformed, truncated, or decodes to fewer or more bytes (the
// reason kept as gzip_inflate keeps it).
_bytearr* gzip_inflate_noheader(_gzip* reader, int size, Refusal* why = nullptr);
// Releases the reader's reference on its array and the reader; null ignored.
void gzip_free_with_zipbytes(_gzip* reader);

// The largest first allocation a gzip trailer may ask for; the output grows
// beyond it only as data actually inflates. Returns the previous setting.
int gzip_set_size_hint_cap(int bytes);

// CRC-32 (the gzip polynomial) of a byte range, continuing from crc
// (0 to start).
uint32_t gzip_crc32(uint32_t crc, const void* data, size_t length);
