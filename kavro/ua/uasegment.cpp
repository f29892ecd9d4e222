// The segment codec: construction, the field writers and readers, and the
// byte views the connection stack frames and ciphers.
#include "kavro/ua/uasegment.h"


#include <climits>
#include <cstddef>
#include <cstring>

#include "kavro/ua/uaservices.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/streams.h"
#include "lib/string.h"

namespace {

// Room for the type, a request id and a few fields before the first growth.
constexpr int kInitialCapacity = 64;
// List counts are written as 16-bit numbers, so this is the longest list a segment can carry.
constexpr int kMaxListCount = 0xFFFF;

void destroy_segment(_object* o) { UASegment_free(reinterpret_cast<_UASegment*>(o)); }

// A received segment's block: the segment, then its reader, then the
// payload array (header and bytes).
constexpr int align8(size_t n) { return static_cast<int>((n + 7) & ~size_t{7}); }
// Rounding up to 8 keeps each part aligned behind the one before: 13 bytes take up 16, and 16 stay
// 16.
constexpr int kReaderOffset = align8(sizeof(_UASegment));
constexpr int kPayloadOffset = kReaderOffset + align8(sizeof(_InputStream));
// Everything in the block ahead of the payload's first byte, so a block is this plus the byte
// count.
constexpr int kReceivedOverhead = kPayloadOffset + static_cast<int>(offsetof(_bytearr, data));

// Addresses inside the segment's own block; only a received segment keeps
// its reader and payload there, other segments never point at them.
_InputStream* inline_reader(_UASegment* s) {
    return reinterpret_cast<_InputStream*>(reinterpret_cast<char*>(s) + kReaderOffset);
}
_bytearr* inline_payload(_UASegment* s) {
    return reinterpret_cast<_bytearr*>(reinterpret_cast<char*>(s) + kPayloadOffset);
}

_UASegment* segment_new(int type) {
    // The destructor has to be known before the first segment can be released.
    uasegment_register_kind();
    auto* s = reinterpret_cast<_UASegment*>(object_create(TAG_UASEGMENT, sizeof(_UASegment)));
    if (!s)
        return nullptr;
    s->type = static_cast<int16_t>(type);
    // -1 stands for no request id.
    s->requestId = -1;
    return s;
}

// ---- the read cursor ----
// Reads go straight to the stream's source bytes; the window bounds every
// read (see readable), the logical position may run past its end.

const uint8_t* window_base(const _UASegment* s) {
    // The read position and window_end are indexes into the whole source array, not relative to
    // the window's start, so they are added to this base as they are.
    return reinterpret_cast<const uint8_t*>(s->in->source->data);
}

int window_end(const _UASegment* s) { return s->in->start + s->in->length; }

// Bytes left from the read position; 0 once it has run past the end.
int left(const _UASegment* s) {
    // In 64 bits, because the read position may stand as high as INT32_MAX.
    int64_t n = static_cast<int64_t>(window_end(s)) - s->readPosition;
    return n > 0 ? static_cast<int>(n) : 0;
}

// The one check made before touching bytes: it also turns away a null segment, one without a
// reader and a negative length. n is 64-bit so that a count times its element width can be passed
// in whole.
bool readable(const _UASegment* s, int64_t n) { return s && s->in && n >= 0 && left(s) >= n; }

// Moves the logical position and keeps the stream's own position, which must
// stay inside its window, at the nearest point to it.
void advance(_UASegment* s, int64_t n) {
    int64_t p = static_cast<int64_t>(s->readPosition) + n;
    // Stopping at the largest value keeps repeated reads past the end from wrapping to a negative
    // position, which would look readable again.
    if (p > INT32_MAX)
        p = INT32_MAX;
    s->readPosition = static_cast<int32_t>(p);
    int end = window_end(s);
    s->in->position = s->readPosition < end ? s->readPosition : end;
}

// A fixed-width number: 0 when it does not fit, and the position moves anyway.
uint32_t read_fixed(_UASegment* s, int width) {
    if (!s || !s->in)
        return 0;
    uint32_t v = 0;
    if (left(s) >= width)
        v = getNumber(window_base(s), s->readPosition, width);
    // With one byte left, a two-byte read returns 0 and moves one past the end. From then on left
    // gives 0, so the following reads find nothing either instead of picking up stray bytes.
    advance(s, width);
    return v;
}

// A refused read: names the rule to a caller that asks (segment reads are
// the scripts' own, and a script may probe for an optional field, so
// nothing is logged here).
std::nullptr_t refused(Refusal* why, const char* text) {
    // The nullptr_t result converts to every pointer type, so a reader can refuse and return in
    // one statement.
    if (why)
        why->why = text;
    return nullptr;
}

// Clears why for a new read; false for a segment that has nothing to read.
bool begin_read(const _UASegment* s, Refusal* why) {
    // Clearing first means a reason left by an earlier read cannot be taken for this one's.
    if (why)
        why->why = nullptr;
    if (s && s->in)
        return true;
    refused(why, "not a received segment");
    return false;
}

// Reads a count of `width` bytes; false (nothing moved) when it is not there.
bool read_count(_UASegment* s, int width, uint32_t* count, Refusal* why) {
    if (!readable(s, width)) {
        refused(why, "count cut short");
        return false;
    }
    *count = getNumber(window_base(s), s->readPosition, width);
    // From here the count is consumed, even if the caller then refuses what follows it.
    advance(s, width);
    return true;
}

// ---- writing ----

_OutputStream* output(_UASegment* s) { return s ? s->out : nullptr; }

// A longer list loses its tail. The writers use the returned length both for the count and for the
// loop, so the two agree on the wire.
int list_count(int length, const char* what) {
    if (length <= kMaxListCount)
        return length;
    KAVRO_LOGE("segment: %s list of %d cut to %d", what, length, kMaxListCount);
    return kMaxListCount;
}

}  // namespace

// ---- construction ----

_UASegment* UASegment_create2(int type, unsigned char withRequestId) {
    // Lays down the start of every outgoing segment: two bytes of type, then four bytes of request
    // id if asked for. Fields written later follow directly.
    _UASegment* s = segment_new(type);
    if (!s)
        return nullptr;
    s->out = OutputStream_Create2(kInitialCapacity);
    if (!s->out) {
        // Freeing through object_free runs UASegment_free, which copes with a segment that got no
        // stream.
        object_free(&s->head);
        return nullptr;
    }
    OutputStream_Write_Short(s->out, type);
    if (withRequestId) {
        // With no hook, or a negative id from it, the four id bytes are left out altogether and
        // requestId stays -1; the segment is still returned.
        int id = g_uaServices.nextRequestId ? g_uaServices.nextRequestId() : -1;
        if (id >= 0) {
            s->requestId = id;
            OutputStream_Write_Int(s->out, id);
        } else {
            KAVRO_LOGE("segment %d: no request key maker, sent without id", type);
        }
    }
    return s;
}

_UASegment* UASegment_create1(int type) { return UASegment_create2(type, 0); }

_UASegment* UASegment_create_received(const uint8_t* bytes, int count, Refusal* why) {
    if (why)
        why->why = nullptr;
    if (!bytes)
        return refused(why, "no payload");
    // The type takes the first two bytes, so a payload of exactly 2 is a valid segment without
    // fields.
    if (count < 2)
        return refused(why, "payload shorter than its type");
    // Comparing with the limit less the overhead avoids adding to count, which could overflow.
    if (count > kArrayMaxBytes - kReceivedOverhead)
        return refused(why, "payload larger than an array");
    // One block per received segment: the segment, its reader and the
    // payload copy behind it. The reader and the copy are borrowed views
    // (see uasegment.h), released with the block.
    uasegment_register_kind();
    auto* s = reinterpret_cast<_UASegment*>(object_create(TAG_UASEGMENT, kReceivedOverhead + count));
    if (!s)
        return refused(why, "no memory");
    // The type is read from the caller's bytes. No request id is looked for, so requestId stays -1
    // and an id in the payload would be read as an ordinary field.
    s->type = static_cast<int16_t>(getNumber(bytes, 0, 2));
    s->requestId = -1;
    _bytearr* copy = inline_payload(s);
    // These two records are filled by hand because they do not come from object_create. They have
    // no memory of their own to release; it goes with the segment's block.
    copy->head.count = 1;
    copy->head.tag = TAG_BYTEARR;
    copy->length = count;
    std::memcpy(copy->data, bytes, static_cast<size_t>(count));
    _InputStream* in = inline_reader(s);
    in->head.count = 1;
    in->head.tag = TAG_INPUTSTREAM;
    in->source = copy;
    in->start = 0;
    in->length = count;
    in->position = 0;
    s->raw = copy;
    s->in = in;
    s->received = 1;
    s->readPosition = in->start;
    // Skips the type, so the first read returns the first field.
    advance(s, 2);
    return s;
}

_UASegment* UASegment_create3(_bytearr* payload, Refusal* why) {
    // Checked here because the call below already reads the array's data and length. The bytes are
    // copied, so the segment does not depend on the caller's array afterwards.
    if (!payload) {
        if (why)
            why->why = "no payload";
        return nullptr;
    }
    return UASegment_create_received(reinterpret_cast<const uint8_t*>(payload->data), payload->length, why);
}

void UASegment_free(_UASegment* segment) {
    if (!segment)
        return;
    // A reader or payload inside the segment's own block must not be released on its own, as its
    // address is no separate allocation. After UASegment_flush the reader is a separate object and
    // is released here.
    if (segment->in != inline_reader(segment))
        release_field(segment->in);
    release_field(segment->out);
    if (segment->raw != inline_payload(segment))
        release_field(segment->raw);
    Memory_Free(segment);
}

// ---- writing ----

void UASegment_writeBoolean(_UASegment* segment, int value) {
    // A segment without an output stream, such as a received or flushed one, ignores the write;
    // the other writers do the same.
    if (_OutputStream* o = output(segment))
        OutputStream_Write_Byte(o, value ? 1 : 0);
}

void UASegment_writeByte(_UASegment* segment, int value) {
    if (_OutputStream* o = output(segment))
        OutputStream_Write_Byte(o, value);
}

void UASegment_writeShort(_UASegment* segment, int value) {
    if (_OutputStream* o = output(segment))
        OutputStream_Write_Short(o, value);
}

void UASegment_writeInt(_UASegment* segment, int value) {
    if (_OutputStream* o = output(segment))
        OutputStream_Write_Int(o, value);
}

void UASegment_writeLong(_UASegment* segment, int64_t value) {
    if (_OutputStream* o = output(segment)) {
        // Sent as two halves, high one first, the order UASegment_readLong expects. Unsigned
        // shifting keeps the sign out of it: -2 goes out as 0xFFFFFFFF and 0xFFFFFFFE.
        const uint64_t v = static_cast<uint64_t>(value);
        OutputStream_Write_Int(o, static_cast<int>(static_cast<uint32_t>(v >> 32)));
        OutputStream_Write_Int(o, static_cast<int>(static_cast<uint32_t>(v)));
    }
}

// Overwrites four bytes already written, for a value known only later. The offset counts from the
// start of the buffer, type included: with 10 bytes written, 0 to 6 are accepted. It returns 0
// when nothing was changed.
int UASegment_patchInt(_UASegment* segment, int offset, int value) {
    _OutputStream* o = output(segment);
    if (!o || !o->buffer || offset < 0 || offset > o->position - 4)
        return 0;
    setNumber(static_cast<uint32_t>(value), o->buffer, offset, 4);
    return 1;
}

void UASegment_writeString(_UASegment* segment, _wstring* s) {
    // An object that is not a string is written the way a null one is, so the field is still
    // present for the reader.
    if (_OutputStream* o = output(segment))
        OutputStream_Write_UTF(o, s && s->head.tag == TAG_WSTRING ? s : nullptr);
}

void UASegment_writeBytes(_UASegment* segment, _bytearr* bytes) {
    _OutputStream* o = output(segment);
    if (!o)
        return;
    // Null and empty both go out as a count of 0, so the receiver cannot tell them apart. This
    // count has four bytes, unlike the two of the list writers.
    int n = bytes ? bytes->length : 0;
    OutputStream_Write_Int(o, n);
    if (n > 0)
        OutputStream_Write_ByteArray(o, bytes, 0, n);
}

void UASegment_writeBooleans(_UASegment* segment, _booleanarr* values) {
    _OutputStream* o = output(segment);
    if (!o)
        return;
    // A null list is sent as an empty one; the field is not left out, which would shift every
    // later field.
    int n = values ? list_count(values->length, "boolean") : 0;
    OutputStream_Write_Short(o, n);
    // Each value is reduced to 0 or 1 because the readers accept only 1 as true; a stored 2 would
    // otherwise arrive as false.
    for (int i = 0; i < n; ++i)
        OutputStream_Write_Byte(o, values->data[i] ? 1 : 0);
}

void UASegment_writeShorts(_UASegment* segment, _shortarr* values) {
    _OutputStream* o = output(segment);
    if (!o)
        return;
    int n = values ? list_count(values->length, "short") : 0;
    OutputStream_Write_Short(o, n);
    for (int i = 0; i < n; ++i)
        OutputStream_Write_Short(o, values->data[i]);
}

void UASegment_writeInts(_UASegment* segment, _intarr* values) {
    _OutputStream* o = output(segment);
    if (!o)
        return;
    // The cut applies to elements, not bytes: up to 65535 numbers of four bytes each may follow
    // the count.
    int n = values ? list_count(values->length, "int") : 0;
    OutputStream_Write_Short(o, n);
    for (int i = 0; i < n; ++i)
        OutputStream_Write_Int(o, values->data[i]);
}

void UASegment_writeStrings(_UASegment* segment, _objectarr* strings) {
    _OutputStream* o = output(segment);
    if (!o)
        return;
    int n = strings ? list_count(strings->length, "string") : 0;
    OutputStream_Write_Short(o, n);
    for (int i = 0; i < n; ++i) {
        _object* e = strings->data[i];
        // An entry that is null or of another kind still writes a field, so the number of strings
        // matches the count sent before.
        OutputStream_Write_UTF(o, object_has_tag(e, TAG_WSTRING) ? reinterpret_cast<_wstring*>(e) : nullptr);
    }
}

// ---- reading ----

int UASegment_readBoolean(_UASegment* segment) {
    // The single-byte readers test first and leave the position alone at the end of the data,
    // whereas read_fixed would move it.
    if (!readable(segment, 1))
        return 0;
    // Only 1 is true; any other byte, 2 or 255 for example, is false.
    return read_fixed(segment, 1) == 1 ? 1 : 0;
}

int UASegment_readByte(_UASegment* segment) {
    if (!readable(segment, 1))
        return 0;
    // The byte is signed: 0xFF gives -1, where UASegment_readUnsignedByte gives 255.
    return static_cast<int8_t>(read_fixed(segment, 1));
}

int UASegment_readUnsignedByte(_UASegment* segment) {
    if (!readable(segment, 1))
        return 0;
    return static_cast<int>(read_fixed(segment, 1));
}

int UASegment_readShort(_UASegment* segment) { return static_cast<int>(read_fixed(segment, 2)); }

int UASegment_readUnsignedShort(_UASegment* segment) { return static_cast<int>(read_fixed(segment, 2)); }

// The cast restores the sign, so 0xFFFFFFFF reads as -1.
int UASegment_readInt(_UASegment* segment) { return static_cast<int32_t>(read_fixed(segment, 4)); }

int64_t UASegment_readLong(_UASegment* segment) {
    if (!segment || !segment->in)
        return 0;
    // All eight bytes must be there. With six left, reading the halves separately would join a
    // real high half with a low half of 0, so the whole field is skipped and gives 0.
    if (left(segment) < 8) {
        advance(segment, 8);
        return 0;
    }
    // Two statements fix the order of the reads; inside one expression the halves could be taken
    // in either order.
    const uint64_t high = read_fixed(segment, 4);
    const uint64_t low = read_fixed(segment, 4);
    return static_cast<int64_t>(high << 32 | low);
}

namespace {

_bytearr* read_byte_block(_UASegment* s, int width, Refusal* why) {
    uint32_t count;
    if (!begin_read(s, why) || !read_count(s, width, &count, why))
        return nullptr;
    // A 4-byte count is signed on the wire: a "negative" one is refused like
    // any count larger than what is left.
    if (count > static_cast<uint32_t>(left(s)))
        return refused(why, "count beyond the data");
    // The count is no larger than what is left, so it fits an int and the allocation is bounded by
    // the data received.
    _bytearr* a = bytearr_create(static_cast<int>(count));
    if (!a)
        return refused(why, "no memory");
    // A count of 0 yields an empty array, not null, so null means a refusal.
    if (count > 0)
        std::memcpy(a->data, window_base(s) + s->readPosition, count);
    advance(s, count);
    return a;
}

}  // namespace

_bytearr* UASegment_readBytes(_UASegment* segment, Refusal* why) { return read_byte_block(segment, 4, why); }

_bytearr* UASegment_readBytes2(_UASegment* segment, int width, Refusal* why) {
    // Tested before anything is read, so the position does not move. getNumber returns 0 for such
    // widths, which would pass for an empty block.
    if (width < 1 || width > 4) {
        if (why)
            why->why = "count width outside 1 to 4";
        return nullptr;
    }
    return read_byte_block(segment, width, why);
}

namespace {

// Reads an array's 16-bit count and checks that its elements of `width`
// bytes are all there.
bool read_elements(_UASegment* s, int width, uint32_t* n, Refusal* why) {
    if (!begin_read(s, why) || !read_count(s, 2, n, why))
        return false;
    // All elements are checked at once, before the array is made, so callers can copy without
    // testing each one. On a refusal the position stays just behind the count.
    if (!readable(s, static_cast<int64_t>(*n) * width)) {
        refused(why, "elements beyond the data");
        return false;
    }
    return true;
}

}  // namespace

_booleanarr* UASegment_readBooleans(_UASegment* segment, Refusal* why) {
    uint32_t n;
    if (!read_elements(segment, 1, &n, why))
        return nullptr;
    _booleanarr* a = booleanarr_create(static_cast<int>(n));
    if (!a)
        return refused(why, "no memory");
    // Taken after read_elements has moved past the count, so it points at the first element.
    const uint8_t* p = window_base(segment) + segment->readPosition;
    // The same rule as for a single boolean: only a byte of 1 is true.
    for (uint32_t i = 0; i < n; ++i)
        a->data[i] = p[i] == 1 ? 1 : 0;
    advance(segment, n);
    return a;
}

_shortarr* UASegment_readShorts(_UASegment* segment, Refusal* why) {
    uint32_t n;
    if (!read_elements(segment, 2, &n, why))
        return nullptr;
    _shortarr* a = shortarr_create(static_cast<int>(n));
    if (!a)
        return refused(why, "no memory");
    const uint8_t* p = window_base(segment) + segment->readPosition;
    // getNumber puts each element together byte by byte, so the data needs no alignment. The cast
    // restores the sign: 0xFFFE is stored as -2.
    for (uint32_t i = 0; i < n; ++i)
        a->data[i] = static_cast<int16_t>(getNumber(p, static_cast<int>(2 * i), 2));
    // The loop reads through its own pointer, so the position is moved here once, by two bytes for
    // each element.
    advance(segment, static_cast<int64_t>(n) * 2);
    return a;
}

_intarr* UASegment_readInts(_UASegment* segment, Refusal* why) {
    uint32_t n;
    if (!read_elements(segment, 4, &n, why))
        return nullptr;
    _intarr* a = intarr_create(static_cast<int>(n));
    if (!a)
        return refused(why, "no memory");
    const uint8_t* p = window_base(segment) + segment->readPosition;
    // At most 65535 elements, so the byte offset 4 * i stays far inside an int.
    for (uint32_t i = 0; i < n; ++i)
        a->data[i] = static_cast<int32_t>(getNumber(p, static_cast<int>(4 * i), 4));
    advance(segment, static_cast<int64_t>(n) * 4);
    return a;
}

_wstring* UASegment_readString(_UASegment* segment, Refusal* why) {
    if (!begin_read(segment, why))
        return nullptr;
    if (!readable(segment, 2))
        return refused(why, "string count cut short");
    const uint8_t* base = window_base(segment);
    // Looks at the two-byte head without moving. Its top bit picks the encoding and the other 15
    // bits give the length in bytes: 0x8004 is four bytes of UTF-16BE, two units, while 0x0004 is
    // four bytes of UTF-8.
    uint32_t head = getNumber(base, segment->readPosition, 2);
    if (head & 0x8000) {
        int count = static_cast<int>(head & 0x7FFF);
        // In this form only the head is consumed when the text is refused; the position moves over
        // the text only after the string was made.
        advance(segment, 2);
        if (!readable(segment, count))
            return refused(why, "string beyond the data");
        // An odd last byte is no whole unit: it is skipped with the field.
        _wstring* s = string_create3(base, segment->readPosition, count, STRING_UTF16BE);
        if (!s)
            return refused(why, "no memory");
        advance(segment, count);
        return s;
    }
    int count = static_cast<int>(head);
    _wstring* s = nullptr;
    const char* refusal = "string beyond the data";
    // The head is still unread here, so its two bytes are taken off what is left; the check above
    // ensures there are at least two.
    if (left(segment) - 2 >= count) {
        s = string_create3(base, segment->readPosition + 2, count, STRING_UTF8);
        refusal = "no memory";
    }
    // Unlike the form above, this one passes the head and the full declared length whether or not
    // a string came out. A length beyond the data therefore leaves the position past the end, and
    // the reads after it find nothing.
    advance(segment, 2 + static_cast<int64_t>(count));
    return s ? s : refused(why, refusal);
}

_objectarr* UASegment_readStrings(_UASegment* segment, Refusal* why) {
    uint32_t n;
    if (!begin_read(segment, why) || !read_count(segment, 2, &n, why))
        return nullptr;
    // The count is not compared with the bytes left: a list announcing 5 strings with data for 3
    // comes back with 5 entries, the missing ones null.
    _objectarr* a = objectarr_create(static_cast<int>(n));
    if (!a)
        return refused(why, "no memory");
    for (uint32_t i = 0; i < n; ++i) {
        // Each element gets its own refusal, so a missing string does not reach the caller as a
        // failure of the whole list.
        Refusal element;
        _wstring* text = UASegment_readString(segment, &element);
        // An element that is not there stays null; one that could not be
        // made would read as missing, so it fails the list.
        if (!text && element.why && std::strcmp(element.why, "no memory") == 0) {
            // Releases the strings read so far along with the array. The test above compares the
            // text itself, so the wording here and in UASegment_readString has to stay the same.
            object_free(&a->head);
            return refused(why, "no memory");
        }
        a->data[i] = reinterpret_cast<_object*>(text);
    }
    return a;
}

// ---- other operations ----

int UASegment_available(_UASegment* segment) { return segment && segment->in ? left(segment) : 0; }

void UASegment_reset(_UASegment* segment) {
    if (!segment || !segment->in)
        return;
    // Goes back to the first field behind the type, also from a position that had run past the
    // end.
    segment->readPosition = segment->in->start;
    advance(segment, 2);
}

void UASegment_flush_out(_UASegment* segment) {
    _OutputStream* o = output(segment);
    // Writes the segment's present type over the first two bytes, so a type changed after creation
    // reaches the wire. Shorter output has no room for it and is left alone.
    if (o && o->position >= 2)
        setNumber(static_cast<uint16_t>(segment->type), o->buffer, 0, 2);
}

void UASegment_flush(_UASegment* segment) {
    _OutputStream* o = output(segment);
    if (!o)
        return;
    // The type must be brought up to date before the bytes are taken below.
    UASegment_flush_out(segment);
    _bytearr* bytes = OutputStream_ToByteArray(o);
    _InputStream* in = bytes ? InputStream_Create_FromByteArray(bytes) : nullptr;
    if (bytes)
        object_free(&bytes->head);
    // On failure the output stream is kept, so the segment can still be written to and flushed
    // again.
    if (!in) {
        KAVRO_LOGE("segment %d: no memory to turn it into a reader", segment->type);
        return;
    }
    if (segment->in != inline_reader(segment))
        release_field(segment->in);
    segment->in = in;
    // Reading starts on the type itself, two bytes earlier than in a received segment;
    // UASegment_reset moves past it.
    segment->readPosition = in->start;
    // From here the segment is a reader, and the write functions do nothing to it.
    release_field(segment->out);
}

_bytearr* UASegment_ToByteArray(_UASegment* segment) {
    // Gives the output as it stands, type included, without refreshing the type;
    // UASegment_flush_out does that. Null for a segment that has no output stream.
    _OutputStream* o = output(segment);
    return o ? OutputStream_ToByteArray(o) : nullptr;
}

uint8_t* UASegment_getBuffer(_UASegment* segment, int* length) {
    if (length)
        *length = 0;
    if (!segment)
        return nullptr;
    // Lends a pointer into the segment's own memory, not a copy. For a reader it covers the unread
    // bytes, for a writer all that follows the type; a later write may move the writer's buffer.
    if (segment->in) {
        int n = left(segment);
        if (length)
            *length = n;
        // A position past the end is brought back to the window's end, so the pointer stays inside
        // the array or just behind it, with length 0.
        int at = n > 0 ? segment->readPosition : window_end(segment);
        return reinterpret_cast<uint8_t*>(segment->in->source->data) + at;
    }
    if (segment->out) {
        // Leaves out the type: with 10 bytes written, the result is 8 bytes from index 2.
        int n = segment->out->position - 2;
        if (length)
            *length = n > 0 ? n : 0;
        return segment->out->buffer + (n > 0 ? 2 : segment->out->position);
    }
    return nullptr;
}

uint32_t getNumber(const uint8_t* bytes, int offset, int width) {
    // Only the pointer and the width are checked; the caller must know that offset and width lie
    // inside the data, as it is given no length.
    if (!bytes || width < 1 || width > 4)
        return 0;
    const uint8_t* p = bytes + offset;
    uint32_t v = 0;
    // Most significant byte first: 01 02 gives 1 * 256 + 2 = 258.
    for (int i = 0; i < width; ++i)
        v = v << 8 | p[i];
    return v;
}

void setNumber(uint32_t value, uint8_t* bytes, int offset, int width) {
    if (!bytes || width < 1 || width > 4)
        return;
    uint8_t* p = bytes + offset;
    // Fills from the last byte backwards, the reverse of getNumber: 258 in four bytes becomes 00
    // 00 01 02. Bits that do not fit the width are dropped.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

void uasegment_register_kind() {
    // The static's initialiser runs once, on the first call, so calling this before each creation
    // costs next to nothing.
    static const bool done = [] {
        object_set_destructor(TAG_UASEGMENT, destroy_segment);
        return true;
    }();
    (void)done;
}
