// Big-endian streams: _InputStream reads numbers and the two string forms
// from a window of a _bytearr, _OutputStream builds bytes in a growing buffer
// and can patch bytes already written. Every binary format goes through them.
#pragma once

#include <cstdint>

#include "lib/object.h"
#include "lib/string.h"

struct Refusal;

// A reader over the window [start, start + length) of its source. The window
// always lies inside the array (creation clamps it), and the position always
// inside the window, so no read can leave the array.
struct _InputStream {
    _object head;
    _bytearr* source;  // counted reference
    int32_t start;
    int32_t length;
    int32_t position;  // next byte; start <= position <= start + length
};

// A writer: bytes [0, position) are the data written so far.
struct _OutputStream {
    _object head;
    uint8_t* buffer;  // runtime allocator block
    int32_t capacity;
    int32_t position;
    // Set when a write could not grow the buffer (the bytes are lost);
    // cleared by OutputStream_Clear_Data.
    uint8_t lost;
};

// Construction and release.
// Null for a null array (or when allocation fails). A window reaching outside
// the array is cut to the part inside it.
_InputStream* InputStream_Create_FromByteArray2(_bytearr* bytes, int offset, int length);
_InputStream* InputStream_Create_FromByteArray(_bytearr* bytes);
// A reader over a copy of a headerless array's bytes.
_InputStream* InputStream_Create_From_S_ByteArray(_s_bytearr* bytes);
// A reader over a copy of a whole file; null when it cannot be read.
_InputStream* InputStream_Create_FromFile(const char* path);
// The destructor: releases the source reference and the record.
void InputStream_Close(_InputStream* stream);
// Closes the stream and also drops the caller's own reference to its source.
void InputStream_CloseWithByteArray(_InputStream* stream);
void InputStream_Reset(_InputStream* stream);

// Reading. Numbers give -1 at the end of the window, and a fixed-width number
// that does not fit in what is left consumes nothing.
int InputStream_Read_Byte(_InputStream* stream);
int InputStream_Read_UnsignedByte(_InputStream* stream);
int InputStream_Read_Boolean(_InputStream* stream);
int InputStream_Read_Short(_InputStream* stream);
int InputStream_Read_UnsignedShort(_InputStream* stream);
int InputStream_Read_Int(_InputStream* stream);
// 16-bit byte count, then the UTF-8 bytes; null when short. When why is
// given it names what was missing ("no string count" or "string length
// beyond the data"), and is cleared when a string is read.
_wstring* InputStream_Read_UTF(_InputStream* stream, Refusal* why = nullptr);
// Unit count in one byte (< 128) or two (top bit set), then UTF-16BE units;
// null when short, with why as for InputStream_Read_UTF.
_wstring* InputStream_Read_UTF16(_InputStream* stream, Refusal* why = nullptr);
int InputStream_Read_Fully(_InputStream* stream, _bytearr* bytes, int offset, int n);
int InputStream_Skip(_InputStream* stream, int n);
int InputStream_Available(_InputStream* stream);
int InputStream_Get_RemainData(_InputStream* stream);

// Writer construction and release.
_OutputStream* OutputStream_Create2(int capacity);
_OutputStream* OutputStream_Create();
// The destructor: releases the buffer and the record.
void OutputStream_Close(_OutputStream* stream);

// Writing. A write that cannot get room (beyond the largest array, or out of
// memory) writes nothing and logs.
void OutputStream_Write_Byte(_OutputStream* stream, int value);
void OutputStream_Write_Boolean(_OutputStream* stream, int flag);
void OutputStream_Write_Short(_OutputStream* stream, int value);
void OutputStream_Write_Int(_OutputStream* stream, int value);
void OutputStream_Write_ByteArray(_OutputStream* stream, _bytearr* bytes, int offset, int n);
void OutputStream_Write_S_ByteArray(_OutputStream* stream, _s_bytearr* bytes, int offset, int n);
void OutputStream_Write_UTF(_OutputStream* stream, _wstring* s);
void OutputStream_Write_UTF16(_OutputStream* stream, _wstring* s);
void OutputStream_Append_Data(_OutputStream* stream, int n, int fill);
void OutputStream_Set_Pos_Data(_OutputStream* stream, int offset, int value);
int OutputStream_Move_Pointer(_OutputStream* stream, int delta);
int OutputStream_Move_Pointer_abs(_OutputStream* stream, int position);
int OutputStream_Get_Pointer_Pos(_OutputStream* stream);
void OutputStream_Clear_Data(_OutputStream* stream);
_bytearr* OutputStream_ToByteArray(_OutputStream* stream);
_s_bytearr* OutputStream_To_S_ByteArray(_OutputStream* stream);
// Whether a write since creation (or the last clear) could not grow the
// buffer and wrote nothing: a reader building its result in a stream checks
// it, since the bytes it holds then are not the whole result.
int OutputStream_Lost(_OutputStream* stream);
void OutputStream_Flush(_OutputStream* stream);

// The longest string each form can carry.
constexpr int kUtfMaxBytes = 65535;
constexpr int kUtf16MaxUnits = 32767;

// Registers how TAG_INPUTSTREAM/TAG_OUTPUTSTREAM records are freed (also done on first create).
void streams_register_kinds();
