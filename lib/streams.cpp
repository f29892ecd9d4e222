// Big-endian reader and writer. Sections: reader construction, reader
// numbers, the two string forms, reader bulk operations, writer
// construction and growth, writer numbers and strings, patching and output.
#include "lib/streams.h"

#include <cstdio>
#include <cstring>

#include "lib/log.h"
#include "lib/reason.h"

namespace {

// Spare room added past each shortfall in ensure. It counts towards the size limit there, so a
// larger value also lowers the largest output that growth can reach.
constexpr int kGrowSlack = 200;

// Adapters for the destructor table: object_free hands over an _object*, and the cast back works
// because head is the first member of both stream records.
void destroy_input(_object* o) { InputStream_Close(reinterpret_cast<_InputStream*>(o)); }
void destroy_output(_object* o) { OutputStream_Close(reinterpret_cast<_OutputStream*>(o)); }

// Unread bytes in the window. With start 10, length 20 and position 14 it gives 16. It cannot go
// negative while every reader moves the position only after checking this count.
int left(const _InputStream* s) { return s->start + s->length - s->position; }

// The position counts from the start of the array, not of the window, so start is not added here.
// Take this pointer before advancing the position.
const uint8_t* at(const _InputStream* s) {
    return reinterpret_cast<const uint8_t*>(s->source->data) + s->position;
}

// A short string read is no error of the stream's own (the format that
// holds it decides), so it only names the reason to a caller that asks.
_wstring* short_string(Refusal* why, const char* text) {
    // The null result lets a reader report the reason and leave in one return statement.
    if (why)
        why->why = text;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reader construction

_InputStream* InputStream_Create_FromByteArray2(_bytearr* bytes, int offset, int length) {
    if (!bytes) {
        KAVRO_LOGE("InputStream: no byte array");
        return nullptr;
    }
    // Keep the window inside the array: every read below relies on it.
    int64_t start = offset;
    // Summed in 64 bits, so a large offset plus a large length cannot wrap and slip past the test
    // below.
    int64_t end = start + length;
    if (start < 0 || length < 0 || end > bytes->length) {
        KAVRO_LOGE("InputStream: window %d+%d cut to an array of %d", offset, length, bytes->length);
        // The end was computed from the offset as given, so cutting the front does not shift the
        // window: offset -4 with length 10 becomes bytes 0 to 6, not 0 to 10.
        if (start < 0)
            start = 0;
        if (start > bytes->length)
            start = bytes->length;
        if (end > bytes->length)
            end = bytes->length;
        // A window wholly outside the array ends up empty instead of negative: offset -10 with
        // length 4 has end -6, which is raised to start 0.
        if (end < start)
            end = start;
    }
    // The destructor has to be known before the first record exists, or object_free would not know
    // how to release the source.
    streams_register_kinds();
    auto* s = reinterpret_cast<_InputStream*>(object_create(TAG_INPUTSTREAM, sizeof(_InputStream)));
    if (!s)
        return nullptr;
    // The stream takes its own reference and the caller keeps its own. This comes after the
    // allocation check, so a failed creation leaves the array's count untouched.
    s->source = reinterpret_cast<_bytearr*>(object_addref(&bytes->head));
    s->start = static_cast<int32_t>(start);
    s->length = static_cast<int32_t>(end - start);
    s->position = s->start;
    return s;
}

_InputStream* InputStream_Create_FromByteArray(_bytearr* bytes) {
    return InputStream_Create_FromByteArray2(bytes, 0, bytes ? bytes->length : 0);
}

namespace {
// A reader that owns the only reference to a fresh array.
_InputStream* reader_over_new_array(_bytearr* a) {
    if (!a)
        return nullptr;
    _InputStream* s = InputStream_Create_FromByteArray(a);
    // Dropped whether or not the reader was made: on success the reader's own reference keeps the
    // array, on failure this releases it.
    object_free(&a->head);
    return s;
}
}  // namespace

_InputStream* InputStream_Create_From_S_ByteArray(_s_bytearr* bytes) {
    if (!bytes || bytes->length < 0)
        return nullptr;
    _bytearr* a = bytearr_create(bytes->length);
    if (a && bytes->length > 0)
        std::memcpy(a->data, bytes->data, static_cast<size_t>(bytes->length));
    return reader_over_new_array(a);
}

_InputStream* InputStream_Create_FromFile(const char* path) {
    if (!path)
        return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    _bytearr* a = nullptr;
    // Stays -1 when seeking fails, which the range test below rejects along with an ftell error.
    // That test also makes the narrowing to int lossless.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size >= 0 && size <= kArrayMaxBytes && std::fseek(f, 0, SEEK_SET) == 0) {
        a = bytearr_create(static_cast<int>(size));
        // A short read discards the whole array, so a caller never gets a reader over a partly
        // filled buffer. An empty file passes, since zero bytes are wanted and zero are read.
        if (a && std::fread(a->data, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
            object_free(&a->head);
            a = nullptr;
        }
    }
    std::fclose(f);
    if (!a)
        KAVRO_LOGE("InputStream: cannot read a file");
    return reader_over_new_array(a);
}

// Runs as the destructor, so it frees the record without looking at its reference count. A direct
// call suits only the holder of the last reference.
void InputStream_Close(_InputStream* stream) {
    if (!stream)
        return;
    if (stream->source)
        object_free(&stream->source->head);
    Memory_Free(stream);
}

void InputStream_CloseWithByteArray(_InputStream* stream) {
    if (!stream)
        return;
    // The stream's own reference keeps the array alive until the close below.
    if (stream->source)
        object_free(&stream->source->head);
    InputStream_Close(stream);
}

void InputStream_Reset(_InputStream* stream) {
    if (stream)
        stream->position = stream->start;
}

// ---------------------------------------------------------------------------
// Reader numbers

int InputStream_Read_Byte(_InputStream* stream) {
    // The byte is sign-extended, so a stored 0xFF also reads as -1. A caller that must tell it
    // from the end of the window asks InputStream_Available first.
    if (!stream || left(stream) < 1)
        return -1;
    return static_cast<int8_t>(stream->source->data[stream->position++]);
}

int InputStream_Read_UnsignedByte(_InputStream* stream) {
    if (!stream || left(stream) < 1)
        return -1;
    return static_cast<uint8_t>(stream->source->data[stream->position++]);
}

int InputStream_Read_Boolean(_InputStream* stream) { return InputStream_Read_Byte(stream) != 0 ? 1 : 0; }

int InputStream_Read_Short(_InputStream* stream) {
    if (!stream || left(stream) < 2)
        return -1;
    const uint8_t* p = at(stream);
    stream->position += 2;
    // The cast to 16 bits brings the sign back: bytes FF FE make 0xFFFE, which becomes -2, while
    // the unsigned reader below gives 65534.
    return static_cast<int16_t>(p[0] << 8 | p[1]);
}

int InputStream_Read_UnsignedShort(_InputStream* stream) {
    if (!stream || left(stream) < 2)
        return -1;
    const uint8_t* p = at(stream);
    stream->position += 2;
    return p[0] << 8 | p[1];
}

int InputStream_Read_Int(_InputStream* stream) {
    if (!stream || left(stream) < 4)
        return -1;
    const uint8_t* p = at(stream);
    stream->position += 4;
    // Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more
    // shifted by 24 would overflow a signed int.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

// ---------------------------------------------------------------------------
// The two string forms

_wstring* InputStream_Read_UTF(_InputStream* stream, Refusal* why) {
    // Cleared first, so a null result with no reason means that there was no stream or that the
    // string could not be created, not that data was short.
    if (why)
        why->why = nullptr;
    if (!stream)
        return nullptr;
    if (left(stream) < 2)
        return short_string(why, "no string count");
    int count = InputStream_Read_UnsignedShort(stream);
    if (left(stream) < count)
        return short_string(why, "string length beyond the data");  // the count stays consumed
    // At most 65535 bytes, all inside the window: the decoder reads only those.
    _wstring* s = string_create3(stream->source->data, stream->position, count, STRING_UTF8);
    // The position passes the text only once the string exists. If creation fails, the stream
    // stays just after the count. A count of 0 gives an empty string, not null.
    if (s)
        stream->position += count;
    return s;
}

_wstring* InputStream_Read_UTF16(_InputStream* stream, Refusal* why) {
    if (why)
        why->why = nullptr;
    if (!stream)
        return nullptr;
    if (left(stream) < 1)
        return short_string(why, "no string count");
    int count = InputStream_Read_UnsignedByte(stream);
    // The top bit marks a two-byte count whose low seven bits are the high part: 81 05 gives 1 <<
    // 8 | 5 = 261 units, so 522 bytes of text must follow.
    if (count & 0x80) {
        if (left(stream) < 1)
            return short_string(why, "no string count");
        count = (count & 0x7F) << 8 | InputStream_Read_UnsignedByte(stream);
    }
    // count <= 32767, so 2 * count cannot overflow; checked before allocating.
    if (left(stream) < 2 * count)
        return short_string(why, "string length beyond the data");
    _wstring* s = string_create3(stream->source->data, stream->position, 2 * count, STRING_UTF16BE);
    if (s)
        stream->position += 2 * count;
    return s;
}

// ---------------------------------------------------------------------------
// Reader bulk operations

int InputStream_Read_Fully(_InputStream* stream, _bytearr* bytes, int offset, int n) {
    if (!stream || !bytes || offset < 0 || n <= 0 || offset > bytes->length)
        return 0;
    // The smallest of three limits wins: for n 10 with 6 bytes left in the window and an array of
    // 8 written from offset 5, 3 bytes are copied. The return value tells the caller how many
    // arrived.
    int count = n;
    if (count > left(stream))
        count = left(stream);
    if (count > bytes->length - offset)
        count = bytes->length - offset;
    if (count <= 0)
        return 0;
    // The target may be the stream's own source array, so the two ranges can overlap, which memcpy
    // does not allow.
    std::memmove(bytes->data + offset, at(stream), static_cast<size_t>(count));
    stream->position += count;
    return count;
}

int InputStream_Skip(_InputStream* stream, int n) {
    if (!stream || n <= 0)
        return 0;  // never backwards
    int remaining = left(stream);
    // Comparing n with what is left, instead of adding it to the position first, keeps a huge n
    // from overflowing.
    if (remaining > n) {
        stream->position += n;
        return n;
    }
    stream->position += remaining;
    return remaining;
}

int InputStream_Available(_InputStream* stream) { return stream ? left(stream) : 0; }

int InputStream_Get_RemainData(_InputStream* stream) { return InputStream_Available(stream); }

// ---------------------------------------------------------------------------
// Writer construction and growth

_OutputStream* OutputStream_Create2(int capacity) {
    if (capacity < 0)
        capacity = 0;
    if (capacity > kArrayMaxBytes) {
        KAVRO_LOGE("OutputStream: capacity %d refused", capacity);
        return nullptr;
    }
    streams_register_kinds();
    auto* s = reinterpret_cast<_OutputStream*>(object_create(TAG_OUTPUTSTREAM, sizeof(_OutputStream)));
    if (!s)
        return nullptr;
    s->buffer = static_cast<uint8_t*>(Memory_Malloc(capacity));
    // Only the record exists at this point, so it is freed directly and not through the stream's
    // destructor.
    if (!s->buffer) {
        Memory_Free(s);
        return nullptr;
    }
    s->capacity = capacity;
    s->position = 0;
    return s;
}

_OutputStream* OutputStream_Create() { return OutputStream_Create2(100); }

void OutputStream_Close(_OutputStream* stream) {
    if (!stream)
        return;
    Memory_Free(stream->buffer);
    Memory_Free(stream);
}

namespace {

// Makes the buffer hold at least `needed` bytes: when short, it grows to the
// shortfall plus 200, so runs of small appends reallocate rarely. The written
// data never exceeds what one _bytearr can hold, so ToByteArray always works.
bool ensure(_OutputStream* s, int64_t needed) {
    // Example: with capacity 100 and position 98, a 4-byte write needs 102, so the buffer grows to
    // 302.
    if (needed <= s->capacity)
        return true;
    int64_t size = needed + kGrowSlack;
    // Tested with the slack included, which keeps the later casts to int in range. Growth
    // therefore stops 200 bytes short of kArrayMaxBytes, though a buffer created larger can still
    // be filled.
    if (size > kArrayMaxBytes) {
        KAVRO_LOGE("OutputStream: %lld bytes refused", static_cast<long long>(needed));
        s->lost = 1;
        return false;
    }
    // Held in a separate pointer until checked, so a failed growth leaves the stream with its old
    // buffer and the data written so far.
    auto* grown = static_cast<uint8_t*>(Memory_Realloc(s->buffer, static_cast<int>(size)));
    if (!grown) {
        KAVRO_LOGE("OutputStream: out of memory growing to %lld", static_cast<long long>(size));
        s->lost = 1;
        return false;
    }
    s->buffer = grown;
    s->capacity = static_cast<int32_t>(size);
    return true;
}

// Room for n more bytes at the position; the caller fills them.
uint8_t* reserve(_OutputStream* s, int n) {
    // The common gate for writes: a null stream or a count of zero or less ends here without
    // setting lost. The sum is made in 64 bits so it cannot wrap.
    if (!s || n <= 0 || !ensure(s, static_cast<int64_t>(s->position) + n))
        return nullptr;
    uint8_t* p = s->buffer + s->position;
    // The position moves before the bytes are there, so the caller must fill all n. The returned
    // pointer holds only until the next growth, which may move the buffer.
    s->position += n;
    return p;
}

void append(_OutputStream* s, const void* bytes, int n) {
    if (uint8_t* p = reserve(s, n))
        std::memcpy(p, bytes, static_cast<size_t>(n));
}

// Moves forward over n bytes, clearing them: the resized part of the buffer
// is not cleared, and no stale or uninitialised byte may reach the output.
int skip_forward(_OutputStream* s, int n) {
    // When no room can be had the position stays put, and the caller sees that in the returned
    // value.
    if (uint8_t* p = reserve(s, n))
        std::memset(p, 0, static_cast<size_t>(n));
    return s->position;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer numbers and strings

void OutputStream_Write_Byte(_OutputStream* stream, int value) {
    // Keeps the low eight bits: 300 is written as 44 and -1 as 255.
    uint8_t b = static_cast<uint8_t>(value);
    append(stream, &b, 1);
}

void OutputStream_Write_Boolean(_OutputStream* stream, int flag) {
    // Only the low byte of the flag decides: 2 writes 1, 0x100 writes 0.
    OutputStream_Write_Byte(stream, (flag & 0xFF) != 0 ? 1 : 0);
}

void OutputStream_Write_Short(_OutputStream* stream, int value) {
    uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    // Both bytes go in one append, so a refused write never leaves half a number behind.
    append(stream, b, 2);
}

void OutputStream_Write_Int(_OutputStream* stream, int value) {
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v)};
    append(stream, b, 4);
}

namespace {
// The part of [offset, offset + n) that lies inside an array of `length`.
int clamp_range(int length, int offset, int n) {
    if (offset < 0 || n <= 0 || offset >= length)
        return 0;
    // Compares with the room left instead of adding offset and n, which could overflow. Length 10,
    // offset 7 and n 5 give 3.
    return n < length - offset ? n : length - offset;
}
}  // namespace

void OutputStream_Write_ByteArray(_OutputStream* stream, _bytearr* bytes, int offset, int n) {
    // A null array or a range outside it writes nothing and does not count as lost. A range partly
    // outside writes the part inside.
    int count = bytes ? clamp_range(bytes->length, offset, n) : 0;
    if (count > 0)
        append(stream, bytes->data + offset, count);
}

void OutputStream_Write_S_ByteArray(_OutputStream* stream, _s_bytearr* bytes, int offset, int n) {
    int count = bytes ? clamp_range(bytes->length, offset, n) : 0;
    if (count > 0)
        append(stream, bytes->data + offset, count);
}

void OutputStream_Write_UTF(_OutputStream* stream, _wstring* s) {
    if (!stream)
        return;
    int units = s ? s->length : 0;
    // A null string is written like an empty one, as a count of 0 and no text.
    int64_t size = units > 0 ? string_utf8_size(s->units, units) : 0;
    if (size > kUtfMaxBytes) {
        // The 16-bit count cannot say more: keep the longest prefix of whole
        // units that fits, so a reader stays in step with the data after it.
        KAVRO_LOGE("OutputStream: UTF string of %lld bytes cut to %d", static_cast<long long>(size), kUtfMaxBytes);
        size = 0;
        int i = 0;
        for (; i < units; ++i) {
            // These widths must match string_utf8_size and string_utf8_write, or the count would
            // disagree with the bytes after it. Example: 21846 units of three bytes need 65538, so
            // 21845 are kept, exactly 65535 bytes.
            int w = s->units[i] < 0x80 ? 1 : s->units[i] < 0x800 ? 2 : 3;
            if (size + w > kUtfMaxBytes)
                break;
            size += w;
        }
        units = i;
    }
    // Count and text are reserved together, so either both reach the output or neither does.
    if (uint8_t* p = reserve(stream, 2 + static_cast<int>(size))) {
        p[0] = static_cast<uint8_t>(size >> 8);
        p[1] = static_cast<uint8_t>(size);
        if (units > 0)
            string_utf8_write(s->units, units, p + 2);
    }
}

void OutputStream_Write_UTF16(_OutputStream* stream, _wstring* s) {
    if (!stream)
        return;
    int units = s ? s->length : 0;
    if (units > kUtf16MaxUnits) {
        KAVRO_LOGE("OutputStream: UTF16 string of %d units cut to %d", units, kUtf16MaxUnits);
        units = kUtf16MaxUnits;
    }
    // Counts below 128 fit the one-byte form. 300 units (0x12C) take two bytes, 81 2C, and 602
    // bytes in all. The limit of 32767 leaves the top bit free as the marker.
    int head = units < 0x80 ? 1 : 2;
    if (uint8_t* p = reserve(stream, head + 2 * units)) {
        if (head == 1) {
            *p++ = static_cast<uint8_t>(units);
        } else {
            *p++ = static_cast<uint8_t>(0x80 | units >> 8);
            *p++ = static_cast<uint8_t>(units);
        }
        for (int i = 0; i < units; ++i) {
            *p++ = static_cast<uint8_t>(s->units[i] >> 8);
            *p++ = static_cast<uint8_t>(s->units[i]);
        }
    }
}

void OutputStream_Append_Data(_OutputStream* stream, int n, int fill) {
    if (uint8_t* p = reserve(stream, n))
        std::memset(p, fill & 0xFF, static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------
// Patching and output

void OutputStream_Set_Pos_Data(_OutputStream* stream, int offset, int value) {
    if (!stream || offset < 0)
        return;
    // May grow the buffer, but the position does not move: a byte set at or past it is not yet
    // part of the output, and writing or skipping forward over it replaces it.
    if (!ensure(stream, static_cast<int64_t>(offset) + 1))
        return;
    stream->buffer[offset] = static_cast<uint8_t>(value);
}

int OutputStream_Move_Pointer(_OutputStream* stream, int delta) {
    if (!stream || delta == 0)
        return 0;
    if (delta < 0) {
        // Stops at the start: position 5 with delta -8 gives 0. Moving back also shortens the
        // output, since the data end at the position, and moving forward again clears the bytes
        // passed over. To patch a byte and keep what follows, use OutputStream_Set_Pos_Data.
        int64_t p = static_cast<int64_t>(stream->position) + delta;
        stream->position = p < 0 ? 0 : static_cast<int32_t>(p);
        return stream->position;
    }
    return skip_forward(stream, delta);
}

int OutputStream_Move_Pointer_abs(_OutputStream* stream, int position) {
    if (!stream)
        return 0;
    // A negative target is ignored and the current position is returned.
    if (position < 0)
        return stream->position;
    if (position <= stream->position) {
        stream->position = position;
        return position;
    }
    // Both values are non-negative here, so the difference fits an int.
    return skip_forward(stream, position - stream->position);
}

int OutputStream_Get_Pointer_Pos(_OutputStream* stream) { return stream ? stream->position : 0; }

void OutputStream_Clear_Data(_OutputStream* stream) {
    if (!stream)
        return;
    // The buffer and its capacity are kept for reuse. Bytes beyond the position need no clearing,
    // because every write or forward move fills them before they can become output.
    if (stream->position > 0)
        std::memset(stream->buffer, 0, static_cast<size_t>(stream->position));
    stream->position = 0;
    stream->lost = 0;
}

// The mark stays set even when later, smaller writes succeed, so one check after the last write
// covers the whole run.
int OutputStream_Lost(_OutputStream* stream) { return stream && stream->lost ? 1 : 0; }

_bytearr* OutputStream_ToByteArray(_OutputStream* stream) {
    if (!stream)
        return nullptr;
    // The result is a separate copy of the bytes up to the position, so the stream can go on being
    // written or be closed without affecting it. Null when the array cannot be allocated.
    _bytearr* a = bytearr_create(stream->position);
    if (a && stream->position > 0)
        std::memcpy(a->data, stream->buffer, static_cast<size_t>(stream->position));
    return a;
}

_s_bytearr* OutputStream_To_S_ByteArray(_OutputStream* stream) {
    if (!stream)
        return nullptr;
    _s_bytearr* a = s_bytearr_create(stream->position);
    if (a && stream->position > 0)
        std::memcpy(a->data, stream->buffer, static_cast<size_t>(stream->position));
    return a;
}

// Does nothing, as writes go straight into the memory buffer and there is nothing pending.
void OutputStream_Flush(_OutputStream*) {}

void streams_register_kinds() {
    // A function-local static runs its initialiser once, even when several threads arrive
    // together, so each create call can come through here cheaply.
    static const bool done = [] {
        object_set_destructor(TAG_INPUTSTREAM, destroy_input);
        object_set_destructor(TAG_OUTPUTSTREAM, destroy_output);
        return true;
    }();
    (void)done;
}
