// _UASegment: one message of the game-server protocol, a 16-bit type and
// big-endian fields. The engine, the scripts and the game layer build
// outgoing segments field by field and read received ones the same way; the
// connection stack (kavro/ua/uastack.h) frames, ciphers and carries them.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _InputStream;
struct _OutputStream;
struct Refusal;

// The engine's own segment types; every other type belongs to the scripts
// and the game layer. The types sent without a request id: 0, 71, 98, 100
// and 2000 (the server reads their fields right after the type).
enum UASegmentType : int {
    UASEG_EXIT = 0,               // to server: no fields
    UASEG_HEARTBEAT = 71,         // to server: int server time in seconds
    UASEG_SERVER_TIME = 72,       // from server: int (ignored), int server seconds
    UASEG_RESOURCE_POINTS = 74,   // from server: resource-point information
    UASEG_REQUEST_PARTS = 98,     // to server: string UI model, string name, int argument
    UASEG_RESOURCE_PART = 99,     // from server: string name, int version, int count, int index (from 1), bytes
    UASEG_REQUEST_WHOLE = 100,    // to server: string UI model, string name
    UASEG_RESOURCE_WHOLE = 101,   // from server: string name, int version, bytes
    UASEG_VERSION_SYNC = 2000,    // both ways: see the resource manager
    UASEG_SESSION_KEY = 30003,    // from server: bytes masked key, int cipher length
    UASEG_ERROR = 0xFFFF,         // from server: int, short, string
};

// Received types carrying this bit arrive ciphered; the type is type & 0x3FFF.
constexpr int kUASegmentCipheredBit = 0x4000;

// A received segment keeps raw and in inside its own block: they are
// borrowed for as long as the segment is held, never given a reference of
// their own.
struct _UASegment {
    _object head;
    _bytearr* raw;         // received: a copy of the payload; null for outgoing
    _InputStream* in;      // received: reader over the payload; null for outgoing
    _OutputStream* out;    // outgoing: type, optional request id, fields
    int16_t type;
    int32_t requestId;     // -1 when the segment has none
    uint8_t handled;       // set by the script program that consumes it
    uint8_t received;      // 1 when made from received bytes
    // The read position within in's window. Fixed-width reads that run out
    // still move it (so it may pass the end); every read checks it against
    // the window, so nothing is read outside.
    int32_t readPosition;
};

// Construction and release. Every constructor returns a new reference.
// An outgoing segment; with a non-zero flag the next request id (from the
// configuration's request key maker, g_uaServices.nextRequestId) follows the
// type.
_UASegment* UASegment_create2(int type, unsigned char withRequestId);
_UASegment* UASegment_create1(int type);
// A received segment over a copy of a payload that begins with the type,
// positioned after the type. Null for a null payload or one shorter than 2.
// Here and in the readers below that give null, *why (when given) names
// the rule that refused and is cleared on success; nothing is logged.
_UASegment* UASegment_create3(_bytearr* payload, Refusal* why = nullptr);
// Same, from plain bytes (the frame reader cuts payloads out of its buffer).
_UASegment* UASegment_create_received(const uint8_t* bytes, int count, Refusal* why = nullptr);
// The destructor of TAG_UASEGMENT.
void UASegment_free(_UASegment* segment);

// Writing: each appends to the output stream; nothing on a received segment.
void UASegment_writeBoolean(_UASegment* segment, int value);
void UASegment_writeByte(_UASegment* segment, int value);
void UASegment_writeShort(_UASegment* segment, int value);
void UASegment_writeInt(_UASegment* segment, int value);
// Eight bytes, the high word first.
void UASegment_writeLong(_UASegment* segment, int64_t value);
// Overwrites the four bytes at offset of what was written so far (offset 0
// is the type's first byte) with the value; 0 when they are not all there.
int UASegment_patchInt(_UASegment* segment, int offset, int value);
// Modified UTF-8 behind a 16-bit byte count; null writes count 0.
void UASegment_writeString(_UASegment* segment, _wstring* s);
// Int count, then the bytes; null writes count 0.
void UASegment_writeBytes(_UASegment* segment, _bytearr* bytes);
// 16-bit count, then the elements; null writes count 0. An array longer than
// 65535 elements is written as its first 65535, so count and data agree.
void UASegment_writeBooleans(_UASegment* segment, _booleanarr* values);
void UASegment_writeShorts(_UASegment* segment, _shortarr* values);
void UASegment_writeInts(_UASegment* segment, _intarr* values);
// Elements that are not strings are written as empty strings.
void UASegment_writeStrings(_UASegment* segment, _objectarr* strings);

// Reading, from the read position. A segment without input stream gives 0
// or null. Booleans and bytes that run out give 0 and do not move; shorts
// and ints that run out give 0 and still move by their width.
int UASegment_readBoolean(_UASegment* segment);
int UASegment_readByte(_UASegment* segment);
int UASegment_readUnsignedByte(_UASegment* segment);
// Both give 0 to 65535; callers that want a signed value narrow it.
int UASegment_readShort(_UASegment* segment);
int UASegment_readUnsignedShort(_UASegment* segment);
int UASegment_readInt(_UASegment* segment);
// As an int: 0 when the eight bytes are not all there, and the position
// still moves by 8.
int64_t UASegment_readLong(_UASegment* segment);
// Arrays: null when the count itself is not there (nothing moves), when the
// count is negative or the elements are not all there (the position stays
// after the count).
_bytearr* UASegment_readBytes(_UASegment* segment, Refusal* why = nullptr);
// A count of `width` bytes (1 to 4, unsigned); any other width gives null.
_bytearr* UASegment_readBytes2(_UASegment* segment, int width, Refusal* why = nullptr);
_booleanarr* UASegment_readBooleans(_UASegment* segment, Refusal* why = nullptr);
_shortarr* UASegment_readShorts(_UASegment* segment, Refusal* why = nullptr);
_intarr* UASegment_readInts(_UASegment* segment, Refusal* why = nullptr);
// First byte's top bit clear: the UTF form (16-bit byte count, modified
// UTF-8). Set: a 16-bit length whose low 15 bits count bytes of UTF-16BE
// text; an odd count is malformed (null).
_wstring* UASegment_readString(_UASegment* segment, Refusal* why = nullptr);
// 16-bit count of strings; elements that cannot be read are null, and
// null (the reason "no memory") when one cannot be made for want of memory.
_objectarr* UASegment_readStrings(_UASegment* segment, Refusal* why = nullptr);

// Bytes left from the read position: 0 past the end or without a reader
// (a fixed-width read that ran out also gives 0, so check this first when 0
// is a valid value).
int UASegment_available(_UASegment* segment);

// Other operations.
// Moves the read position back to right after the type.
void UASegment_reset(_UASegment* segment);
// Writes the current type into the first two output bytes.
void UASegment_flush_out(_UASegment* segment);
// Turns a segment being written into one being read, positioned at its
// first byte (the type); the current type is written first.
void UASegment_flush(_UASegment* segment);
// The complete output bytes (type, request id, fields), or null.
_bytearr* UASegment_ToByteArray(_UASegment* segment);
// The bytes the session cipher covers, borrowed: with an input stream, from
// the read position to the end; else the output bytes after the type. Null
// (and length 0) when the segment has neither stream.
uint8_t* UASegment_getBuffer(_UASegment* segment, int* length);

// A big-endian unsigned number of 1 to 4 bytes at an offset; the caller
// guarantees the bytes lie inside its buffer. Other widths read 0 and write
// nothing.
uint32_t getNumber(const uint8_t* bytes, int offset, int width);
void setNumber(uint32_t value, uint8_t* bytes, int offset, int width);

// Registers how TAG_UASEGMENT records are freed (also done on first create).
void uasegment_register_kind();
