// test-labels: valgrind sweep
// test-links: lib kavro/ua
// The segment codec: the bytes every field kind writes, longs and the int
// patched in place, both string forms,
// request ids, the readers' running-out rules and their refusals of
// malformed counts, and the byte views the connection stack uses.
#include "kavro/ua/uasegment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kavro/ua/uaservices.h"
#include "lib/reason.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "tests/support/sweep.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The whole segment as bytes, type included. UASegment_ToByteArray hands over an array that the
// caller must free, so it is copied and released here.
Bytes out_bytes(_UASegment* s) {
    _bytearr* a = UASegment_ToByteArray(s);
    Bytes b(reinterpret_cast<uint8_t*>(a->data), reinterpret_cast<uint8_t*>(a->data) + a->length);
    object_free(&a->head);
    return b;
}

// Makes a received segment from a payload that starts with the two-byte type. The tests pass
// temporaries that are gone by the next statement, so the segment has to keep its own copy of the
// bytes.
_UASegment* received(const Bytes& b) {
    return UASegment_create_received(b.data(), static_cast<int>(b.size()));
}

// Goes by the length and not by a terminator, so a NUL inside the string is kept and compared.
std::u16string text(_wstring* s) { return std::u16string(reinterpret_cast<char16_t*>(s->units), s->length); }

// Lets objects of different types be released in one loop. It relies on the _object head being the
// first member of each, and the tests for failing reads also hand it null.
void drop(void* o) { object_free(static_cast<_object*>(o)); }

int g_lastId = 0;
// Increments before returning, so the first id after SetUp is 1. A test that wants another id
// calls it beforehand.
int next_id() { return ++g_lastId; }

// Installs a predictable source of request ids for each test and takes it away afterwards, so that
// no counter is left behind for the tests that run without this fixture.
class SegmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lastId = 0;
        g_uaServices.nextRequestId = next_id;
    }
    void TearDown() override { uaservices_reset(); }
};

TEST_F(SegmentTest, RequestIdFollowsTheTypeOnlyWhenAsked) {
    next_id();  // the next id is 2
    _UASegment* withId = UASegment_create2(101, 1);
    EXPECT_EQ(withId->requestId, 2);
    // The type 101 is 00 65 in two bytes, and the id 2 follows in four, ahead of any field.
    EXPECT_EQ(out_bytes(withId), (Bytes{0x00, 0x65, 0, 0, 0, 2}));
    EXPECT_EQ(withId->received, 0);
    EXPECT_EQ(withId->in, nullptr);
    drop(withId);

    _UASegment* plain = UASegment_create1(71);
    UASegment_writeInt(plain, 7);
    EXPECT_EQ(plain->requestId, -1);
    EXPECT_EQ(out_bytes(plain), (Bytes{0x00, 0x47, 0, 0, 0, 7}));
    drop(plain);
}

// Writes one field of each kind into a single segment and compares the whole result, so a wrong
// width or order in one field shows up in everything after it.
TEST_F(SegmentTest, EveryFieldKindWritesItsEncoding) {
    _UASegment* s = UASegment_create1(0x1234);
    // Any value but zero is written as the byte 1, so the 5 becomes 1. The boolean array does the
    // same with its 3.
    UASegment_writeBoolean(s, 5);
    UASegment_writeBoolean(s, 0);
    UASegment_writeByte(s, -2);
    // Keeps the low 16 bits: 0x1FFFF goes out as FF FF.
    UASegment_writeShort(s, 0x1FFFF);
    UASegment_writeInt(s, -2);
    _wstring* abc = string_create4("ab\xC3\xA9");  // "abé": é takes two bytes
    UASegment_writeString(s, abc);
    // Null is written as an empty field, a count of zero with nothing after it. That takes two
    // bytes for a string or an int array and four for a byte array, whose count is wider.
    UASegment_writeString(s, nullptr);
    _bytearr* bytes = bytearr_create(2);
    bytes->data[0] = 9;
    bytes->data[1] = 8;
    UASegment_writeBytes(s, bytes);
    UASegment_writeBytes(s, nullptr);
    _booleanarr* flags = booleanarr_create(2);
    flags->data[0] = 3;
    UASegment_writeBooleans(s, flags);
    _shortarr* shorts = shortarr_create(1);
    shorts->data[0] = -1;
    UASegment_writeShorts(s, shorts);
    _intarr* ints = intarr_create(1);
    ints->data[0] = 0x01020304;
    UASegment_writeInts(s, ints);
    UASegment_writeInts(s, nullptr);
    _objectarr* strings = objectarr_create(2);
    // Slot 1 stays null and is written as an empty string. The list takes a reference of its own
    // here, which is why abc is still dropped separately at the end.
    objectarr_set(strings, 0, &abc->head);
    UASegment_writeStrings(s, strings);
    EXPECT_EQ(out_bytes(s), (Bytes{0x12, 0x34,                                // type
                                   1, 0, 0xFE, 0xFF, 0xFF,                    // booleans, byte, short
                                   0xFF, 0xFF, 0xFF, 0xFE,                    // int
                                   0, 4, 'a', 'b', 0xC3, 0xA9, 0, 0,          // strings
                                   0, 0, 0, 2, 9, 8, 0, 0, 0, 0,              // bytes
                                   0, 2, 1, 0,                                // booleans
                                   0, 1, 0xFF, 0xFF,                          // shorts
                                   0, 1, 1, 2, 3, 4, 0, 0,                    // ints
                                   0, 2, 0, 4, 'a', 'b', 0xC3, 0xA9, 0, 0}));  // strings, null as empty
    for (void* o : {(void*)abc, (void*)bytes, (void*)flags, (void*)shorts, (void*)ints, (void*)strings})
        drop(o);
    drop(s);
}

TEST_F(SegmentTest, LongsAndAnIntPatchedInPlace) {
    _UASegment* w = UASegment_create1(7);
    UASegment_writeLong(w, 0x0102030405060708LL);
    UASegment_writeLong(w, -2);
    UASegment_writeInt(w, 9);
    // Offsets count from the first byte of the segment: two for the type and eight for each long
    // put the int at 18. The segment is 22 bytes long, so 18 + 4 just fits, while 19 + 4 would end
    // one byte outside and is refused without writing.
    EXPECT_EQ(UASegment_patchInt(w, 18, static_cast<int>(0xA0B0C0D0u)), 1) << "the last int, after the type";
    EXPECT_EQ(UASegment_patchInt(w, 19, 1), 0) << "one byte past what was written";
    EXPECT_EQ(UASegment_patchInt(w, -1, 1), 0);
    EXPECT_EQ(out_bytes(w), (Bytes{0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xA0,
                                   0xB0, 0xC0, 0xD0}));
    // Four bytes are written at the start, so this replaces the type with 00 48 and also
    // overwrites the first two bytes of the first long.
    EXPECT_EQ(UASegment_patchInt(w, 0, 0x00480000), 1);
    EXPECT_EQ(out_bytes(w)[1], 0x48) << "offset 0 is the type";
    drop(w);

    // After the type come one complete long and seven more bytes, one too few for another. The
    // first long has just its top and bottom bits set, which makes it the smallest value plus one.
    _UASegment* r = received({0, 9, 0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(UASegment_readLong(r), INT64_MIN + 1);
    EXPECT_EQ(UASegment_readLong(r), 0) << "seven bytes left";
    EXPECT_EQ(UASegment_readByte(r), 0) << "the position moved past the end";
    EXPECT_EQ(UASegment_patchInt(r, 2, 1), 0) << "a received segment is not written";
    drop(r);
    EXPECT_EQ(UASegment_readLong(nullptr), 0);
}

TEST_F(SegmentTest, ReadsTheFieldsOfAReceivedPayload) {
    _UASegment* s = received({0x00, 0x48, 0, 0, 0, 5, 0, 0, 0x03, 0xE8});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, 72);
    EXPECT_EQ(s->received, 1);
    EXPECT_EQ(s->requestId, -1);
    EXPECT_EQ(UASegment_readInt(s), 5);
    EXPECT_EQ(UASegment_readInt(s), 1000);
    // Reset goes back to the first field and not to the type, so the next int read is 5 again.
    UASegment_reset(s);
    EXPECT_EQ(UASegment_readInt(s), 5);
    UASegment_writeInt(s, 1);  // writing to a received segment does nothing
    int n = 0;
    EXPECT_NE(UASegment_getBuffer(s, &n), nullptr);
    // The buffer is what has not been read yet: eight bytes of fields less the four of the int
    // read after the reset. The ignored write adds nothing to it.
    EXPECT_EQ(n, 4);
    drop(s);
}

TEST_F(SegmentTest, NumbersReadAsSpecified) {
    _UASegment* s = received({0, 1, 1, 2, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(UASegment_readBoolean(s), 1);
    EXPECT_EQ(UASegment_readBoolean(s), 0) << "only the byte 1 is true";
    EXPECT_EQ(UASegment_readByte(s), -1);
    EXPECT_EQ(UASegment_readUnsignedByte(s), 0xFF);
    EXPECT_EQ(UASegment_readShort(s), 0xFE80) << "shorts read unsigned";
    // The second pass reads the same bytes at other boundaries. The int takes 01 02 FF FF and the
    // byte takes FE, which leaves 80 00 for the unsigned short and four FF bytes for the -1.
    UASegment_reset(s);
    UASegment_readInt(s);
    UASegment_readByte(s);
    EXPECT_EQ(UASegment_readUnsignedShort(s), 0x8000);
    EXPECT_EQ(UASegment_readInt(s), -1);
    drop(s);
}

// A string starts with a two-byte count. If its top bit is clear, the count is of modified UTF-8
// bytes; if it is set, the other 15 bits count the bytes, not the characters, of big-endian UTF-16
// text. So 80 06 announces six bytes, which make three units.
TEST_F(SegmentTest, BothStringForms) {
    struct Case {
        Bytes field;
        const char16_t* expected;  // null: the read fails
        size_t units;
        const char* reason = nullptr;  // why the read fails
    } cases[] = {
        {{0, 3, 'a', 'b', 'c'}, u"abc", 3},
        {{0x80, 6, 0, 'a', 0, 'b', 0, 'c'}, u"abc", 3},
        {{0x80, 0, 0xFF}, u"", 0},
        {{0, 0}, u"", 0},
        {{0xC0, 0x80}, nullptr, 0, "string beyond the data"},  // top bit set: 0x4080 bytes are not there
        {{0x00, 2, 0xC0, 0x80}, u"", 1},                         // modified UTF-8 NUL
        {{0x80, 5, 0, 'a', 0, 'b', 0}, u"ab", 2},                 // the odd last byte is ignored
        {{0x80, 1, 'a'}, u"", 0},
        {{0x80, 8, 0, 'a'}, nullptr, 0, "string beyond the data"},  // UTF-16 text cut short
        {{0, 9, 'a'}, nullptr, 0, "string beyond the data"},        // UTF text cut short
        // A count one byte past the data, in each form.
        {{0, 4, 'a', 'b', 'c'}, nullptr, 0, "string beyond the data"},
        {{0x80, 7, 0, 'a', 0, 'b', 0, 'c'}, nullptr, 0, "string beyond the data"},
        {{0x00}, nullptr, 0, "string count cut short"},
    };
    for (const Case& c : cases) {
        Bytes payload{0, 1};
        payload.insert(payload.end(), c.field.begin(), c.field.end());
        _UASegment* s = received(payload);
        // Starts out with a text in it, so that a successful read is seen to clear the reason to
        // null and not merely to leave it alone.
        Refusal why{"left over"};
        _wstring* str = UASegment_readString(s, &why);
        EXPECT_STREQ(why.why, c.reason) << payload.size();
        if (c.expected == nullptr) {
            EXPECT_EQ(str, nullptr) << payload.size();
        } else {
            ASSERT_NE(str, nullptr) << payload.size();
            // The length is given separately because of the NUL case: there the literal is empty,
            // and one unit of it is its own terminator, the single NUL that is expected.
            EXPECT_EQ(text(str), std::u16string(c.expected, c.units));
        }
        drop(str);
        drop(s);
    }
    // The odd last byte belongs to the field: the next field starts after it.
    _UASegment* s = received({0, 1, 0x80, 3, 0, 'a', 0x7F, 0x2A});
    _wstring* str = UASegment_readString(s);
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(text(str), u"a");
    EXPECT_EQ(UASegment_readByte(s), 0x2A);
    drop(str);
    drop(s);
}

TEST_F(SegmentTest, WrittenStringsReadBack) {
    _UASegment* s = UASegment_create1(5);
    _wstring* cjk = string_create4("\xE4\xB8\xAD\xE6\x96\x87 ok");
    UASegment_writeString(s, cjk);
    _objectarr* list = objectarr_create(2);
    // Slot 0 is left null on purpose. It is written as an empty string, so it comes back as a
    // string of length 0 and not as null.
    objectarr_set(list, 1, &cjk->head);
    UASegment_writeStrings(s, list);
    // Flushing turns the written segment into one that can be read, and the output stream is gone
    // afterwards.
    UASegment_flush(s);
    EXPECT_EQ(s->out, nullptr);
    // Reading starts at the type here, unlike in a segment made from a received payload, where it
    // starts after the type. The type must therefore be read off before the fields.
    EXPECT_EQ(UASegment_readShort(s), 5) << "a flushed segment reads from its first byte";
    _wstring* back = UASegment_readString(s);
    EXPECT_EQ(string_equals(back, cjk), 1);
    _objectarr* strings = UASegment_readStrings(s);
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->length, 2);
    EXPECT_EQ(reinterpret_cast<_wstring*>(strings->data[0])->length, 0);
    EXPECT_EQ(string_equals(reinterpret_cast<_wstring*>(strings->data[1]), cjk), 1);
    for (void* o : {(void*)cjk, (void*)list, (void*)back, (void*)strings})
        drop(o);
    drop(s);
}

TEST_F(SegmentTest, RunningOutOfData) {
    _UASegment* s = received({0, 1, 0xAB, 0xCD});
    EXPECT_EQ(UASegment_available(s), 2);
    // Two bytes are left and an int needs four. The read gives 0, not a value made of the two
    // bytes, and still moves the position by four, from 2 to 6 in a payload of four bytes.
    EXPECT_EQ(UASegment_readInt(s), 0);
    // The count left over stops at 0; it does not become -2 although the position is past the end.
    EXPECT_EQ(UASegment_available(s), 0);
    int n = -1;
    UASegment_getBuffer(s, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->readPosition, 6) << "two bytes beyond the end";
    EXPECT_EQ(UASegment_readByte(s), 0);
    EXPECT_EQ(UASegment_readBoolean(s), 0);
    EXPECT_EQ(UASegment_readShort(s), 0);
    EXPECT_EQ(UASegment_readString(s), nullptr);
    EXPECT_EQ(UASegment_readBytes(s), nullptr);
    EXPECT_EQ(s->in->position, s->in->start + s->in->length) << "the stream stays inside its window";
    // Running out loses no data: after a reset the same two bytes can be read as a short.
    UASegment_reset(s);
    EXPECT_EQ(UASegment_readShort(s), 0xABCD);
    EXPECT_EQ(UASegment_readByte(s), 0);
    drop(s);
}

// Where the position ends up depends on how a read fails. If the count itself is cut short,
// nothing is consumed; if the count is readable but too large, the position stays just behind the
// count. A successful read ends behind the last element.
TEST_F(SegmentTest, ArrayCountsAreCheckedAgainstTheData) {
    struct Case {
        const char* name;
        Bytes field;
        int kind;        // 0 bytes, 1 bytes2(w=1), 2 bytes2(w=3), 3 booleans, 4 shorts, 5 ints
        int length;      // -1: null
        int positionAfter;  // the read position after the call, counted from the field
        // The counts have different widths: four bytes for readBytes, the width passed in for
        // readBytes2 and two bytes for the other arrays. What must fit is the count times the
        // element size, so two shorts are refused when three bytes are left. A count of 0x7FFFFFFF
        // or a negative one is refused in the same way.
        const char* reason = nullptr;  // why a null read refused
    } cases[] = {
        {"bytes", {0, 0, 0, 2, 7, 8}, 0, 2, 6},
        {"bytes short", {0, 0, 0, 3, 7, 8}, 0, -1, 4, "count beyond the data"},
        {"bytes count 0x7FFFFFFF", {0x7F, 0xFF, 0xFF, 0xFF, 1}, 0, -1, 4, "count beyond the data"},
        {"bytes negative count", {0xFF, 0xFF, 0xFF, 0xFE, 1, 2}, 0, -1, 4, "count beyond the data"},
        {"bytes no count", {0, 0, 1}, 0, -1, 0, "count cut short"},
        {"bytes2 w1", {2, 7, 8}, 1, 2, 3},
        {"bytes2 w3", {0, 0, 1, 7}, 2, 1, 4},
        {"bytes2 w3 short", {0, 0, 2, 7}, 2, -1, 3, "count beyond the data"},
        {"booleans", {0, 3, 1, 2, 0}, 3, 3, 5},
        {"booleans short", {0, 3, 1}, 3, -1, 2, "elements beyond the data"},
        {"booleans no count", {0}, 3, -1, 0, "count cut short"},
        {"shorts", {0, 1, 0x80, 1}, 4, 1, 4},
        {"shorts short", {0, 2, 0x80, 1, 0}, 4, -1, 2, "elements beyond the data"},
        {"ints", {0, 1, 0, 0, 1, 0}, 5, 1, 6},
        {"ints short", {0xFF, 0xFF, 0, 0, 1, 0}, 5, -1, 2, "elements beyond the data"},
    };
    for (const Case& c : cases) {
        Bytes payload{0, 9};
        payload.insert(payload.end(), c.field.begin(), c.field.end());
        _UASegment* s = received(payload);
        _object* got = nullptr;
        // Holds a text beforehand, as in the string cases, so a reason that a successful read
        // fails to clear is noticed.
        Refusal why{"left over"};
        switch (c.kind) {
        case 0: got = reinterpret_cast<_object*>(UASegment_readBytes(s, &why)); break;
        case 1: got = reinterpret_cast<_object*>(UASegment_readBytes2(s, 1, &why)); break;
        case 2: got = reinterpret_cast<_object*>(UASegment_readBytes2(s, 3, &why)); break;
        case 3: got = reinterpret_cast<_object*>(UASegment_readBooleans(s, &why)); break;
        case 4: got = reinterpret_cast<_object*>(UASegment_readShorts(s, &why)); break;
        case 5: got = reinterpret_cast<_object*>(UASegment_readInts(s, &why)); break;
        }
        EXPECT_STREQ(why.why, c.reason) << c.name;
        if (c.length < 0) {
            EXPECT_EQ(got, nullptr) << c.name;
        } else {
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_EQ(reinterpret_cast<_bytearr*>(got)->length, c.length) << c.name;  // length sits alike in all
        }
        // The 2 is the type in front of the field. Subtracting the start of the stream's window
        // makes the position relative to the payload.
        EXPECT_EQ(s->readPosition - s->in->start, 2 + c.positionAfter) << c.name;
        drop(got);
        drop(s);
    }
}

TEST_F(SegmentTest, ArrayElementsReadBack) {
    _UASegment* s = received({0, 9, 0, 2, 1, 2, 0, 2, 0xFF, 0xFE, 0, 3, 0, 1, 0x80, 0, 0, 0, 0, 1, 1});
    _booleanarr* b = UASegment_readBooleans(s);
    _shortarr* sh = UASegment_readShorts(s);
    _intarr* in = UASegment_readInts(s);
    ASSERT_TRUE(b && sh && in);
    EXPECT_EQ(b->data[0], 1);
    EXPECT_EQ(b->data[1], 0);
    // Elements of a short array are signed, so FF FE is -2 here, whereas UASegment_readShort gives
    // the unsigned value for a single short.
    EXPECT_EQ(sh->data[0], -2);
    EXPECT_EQ(sh->data[1], 3);
    EXPECT_EQ(in->data[0], static_cast<int32_t>(0x80000000));
    // Widths outside 1 to 4 are refused before anything is consumed. The read with width 2 below
    // depends on that: it must still find the count 00 01 and the one byte after it.
    EXPECT_EQ(UASegment_readBytes2(s, 0), nullptr);
    EXPECT_EQ(UASegment_readBytes2(s, 5), nullptr);
    _bytearr* tail = UASegment_readBytes2(s, 2);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->length, 1);
    EXPECT_EQ(tail->data[0], 1);
    for (void* o : {(void*)b, (void*)sh, (void*)in, (void*)tail})
        drop(o);
    drop(s);
}

TEST_F(SegmentTest, StringListsKeepUnreadableElementsAsNull) {
    // The list announces three strings. "x" is complete, the second claims five bytes with one
    // there, and for the third not even a count is left.
    _UASegment* s = received({0, 9, 0, 3, 0, 1, 'x', 0, 5, 'y'});
    _objectarr* a = UASegment_readStrings(s);
    ASSERT_NE(a, nullptr);
    // Unlike the arrays of numbers, the list is not refused as a whole. It keeps its announced
    // length, so a caller has to check each element for null.
    ASSERT_EQ(a->length, 3);
    EXPECT_EQ(text(reinterpret_cast<_wstring*>(a->data[0])), u"x");
    EXPECT_EQ(a->data[1], nullptr);
    EXPECT_EQ(a->data[2], nullptr);
    drop(a);
    drop(s);
}

TEST_F(SegmentTest, MalformedPayloadsAndMissingStreams) {
    Refusal why;
    EXPECT_EQ(UASegment_create3(nullptr, &why), nullptr);
    EXPECT_STREQ(why.why, "no payload");
    const uint8_t one = 1;
    EXPECT_EQ(UASegment_create_received(&one, 1, &why), nullptr);
    EXPECT_STREQ(why.why, "payload shorter than its type");
    _bytearr* empty = bytearr_create(0);
    EXPECT_EQ(UASegment_create3(empty, &why), nullptr);
    EXPECT_STREQ(why.why, "payload shorter than its type");
    drop(empty);
    // A segment being written has no input stream. Numbers read from it as 0 and objects as null,
    // the latter with a reason.
    _UASegment* out = UASegment_create1(3);
    EXPECT_EQ(UASegment_readInt(out), 0);
    EXPECT_EQ(UASegment_readString(out, &why), nullptr);
    EXPECT_STREQ(why.why, "not a received segment");
    EXPECT_EQ(UASegment_readStrings(out, &why), nullptr);
    EXPECT_STREQ(why.why, "not a received segment");
    // Two things are wrong here, the width and the missing stream. The reason names the width, so
    // that is checked first.
    EXPECT_EQ(UASegment_readBytes2(out, 5, &why), nullptr);
    EXPECT_STREQ(why.why, "count width outside 1 to 4");
    EXPECT_EQ(UASegment_available(out), 0);
    drop(out);
    EXPECT_EQ(UASegment_available(nullptr), 0);
    // Set to something other than 0, to show that the length is written even when there is no
    // segment.
    int n = 5;
    EXPECT_EQ(UASegment_getBuffer(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(UASegment_ToByteArray(nullptr), nullptr);
}

TEST_F(SegmentTest, TypeChangesAndCipherViews) {
    _UASegment* s = UASegment_create2(10, 1);
    UASegment_writeByte(s, 0x77);
    // The type went into the output when the segment was made, so changing the member alone leaves
    // old bytes behind. UASegment_flush_out brings the first two bytes into line with it.
    s->type = 0x1122;
    UASegment_flush_out(s);
    Bytes b = out_bytes(s);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), (Bytes{0x11, 0x22}));
    int n = 0;
    uint8_t* view = UASegment_getBuffer(s, &n);
    // Four bytes of request id and the one byte written. Index 4 is therefore the 0x77, directly
    // after the id.
    EXPECT_EQ(n, 5) << "the request id and the fields, not the type";
    EXPECT_EQ(view[4], 0x77);
    drop(s);
}

TEST_F(SegmentTest, ListsLongerThanTheirCountAreCut) {
    _UASegment* s = UASegment_create1(1);
    // 65537 elements, two more than a two-byte count can hold. Keeping just the low 16 bits of the
    // length would announce a single element.
    _intarr* big = intarr_create(0x10001);
    big->data[0] = 42;
    UASegment_writeInts(s, big);
    UASegment_flush(s);
    UASegment_readShort(s);
    _intarr* back = UASegment_readInts(s);
    ASSERT_NE(back, nullptr);
    // The writer stops at 65535 elements and announces the same number. Had it written the
    // remaining two as well, the reader would take them for the next field.
    EXPECT_EQ(back->length, 0xFFFF);
    EXPECT_EQ(back->data[0], 42);
    int n = 0;
    UASegment_getBuffer(s, &n);
    EXPECT_EQ(n, 0) << "count and elements agree";
    drop(back);
    drop(big);
    drop(s);
}

TEST(SegmentNumbers, GetAndSetEveryWidth) {
    // Room for the widest number, four bytes at offset 1, and one byte on either side that must
    // stay zero.
    uint8_t buf[6] = {0};
    for (int w = 1; w <= 4; ++w) {
        // Keeps the top w bytes of the constant: A1 for width 1, A1B2 for width 2 and so on. The
        // bytes all differ, so a wrong order or width changes the value.
        uint32_t v = 0xA1B2C3D4u >> (8 * (4 - w));
        setNumber(v, buf, 1, w);
        EXPECT_EQ(getNumber(buf, 1, w), v) << w;
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(buf[1 + w], 0) << "nothing written past the width";
        // Cleared for the next width, or the bytes just written would make the check behind the
        // number fail or hide an error.
        std::memset(buf, 0, sizeof buf);
    }
    // A width outside 1 to 4 writes nothing, and reading with width 0 gives 0.
    setNumber(0xFFFFFFFF, buf, 0, 5);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(getNumber(buf, 0, 0), 0u);
}

TEST(SegmentNoConfig, RequestIdIsLeftOutWithoutAKeyMaker) {
    // Runs without the fixture and clears the services, so there is nothing to make an id. The
    // segment asks for one all the same, gets -1 and has no id bytes after its type.
    uaservices_reset();
    _UASegment* s = UASegment_create2(100, 1);
    EXPECT_EQ(s->requestId, -1);
    EXPECT_EQ(out_bytes(s), (Bytes{0, 100}));
    drop(s);
}

// The fields of a received segment, read in order: a string in either
// form, a string list, a byte array and an int array.
std::string fields_text(_objectarr* fields) {
    std::string s;
    auto text = [](_object* o) -> std::string {
        if (!o)
            return "null";
        if (o->tag == TAG_WSTRING) {
            auto* w = reinterpret_cast<_wstring*>(o);
            std::string t;
            for (int i = 0; i < w->length; ++i)
                t += std::to_string(w->units[i]) + ".";
            return t;
        }
        if (o->tag == TAG_BYTEARR) {
            auto* a = reinterpret_cast<_bytearr*>(o);
            // Built with the length, because the bytes may contain zeros and the first one in the
            // sweep's array is zero.
            return std::string(reinterpret_cast<char*>(a->data), static_cast<size_t>(a->length));
        }
        if (o->tag == TAG_INTARR) {
            auto* a = reinterpret_cast<_intarr*>(o);
            std::string t;
            for (int i = 0; i < a->length; ++i)
                t += std::to_string(a->data[i]) + ",";
            return t;
        }
        return "tag " + std::to_string(o->tag);
    };
    for (int i = 0; i < fields->length; ++i) {
        _object* f = fields->data[i];
        if (f && f->tag == TAG_OBJECTARR) {
            auto* list = reinterpret_cast<_objectarr*>(f);
            for (int k = 0; k < list->length; ++k)
                s += text(list->data[k]) + ";";
        } else {
            s += text(f);
        }
        s += "|";
    }
    return s;
}

// Every allocation of taking a segment in and reading its fields failing in
// turn: a field that cannot be made is refused (null), never read short.
TEST(SegmentSweep, EveryAllocationOfReadingASegmentFailsInTurn) {
    // No request id is asked for, so the fields start right after the type and make can begin with
    // the string.
    _UASegment* out = UASegment_create2(0x0123, 0);
    _wstring* name = string_create4("h\xC3\xA9ros");
    UASegment_writeString(out, name);
    _objectarr* list = objectarr_create(3);
    // The list gets an empty string between two others. Storing into data directly hands over the
    // reference from string_create4, so unlike with objectarr_set there is nothing to release
    // afterwards.
    for (int i = 0; i < 3; ++i)
        list->data[i] = &string_create4(i == 1 ? "" : "item")->head;
    UASegment_writeStrings(out, list);
    _bytearr* bytes = bytearr_create(5);
    for (int i = 0; i < 5; ++i)
        bytes->data[i] = static_cast<int8_t>(i * 7);
    UASegment_writeBytes(out, bytes);
    _intarr* ints = intarr_create(2);
    ints->data[0] = -1;
    ints->data[1] = 70000;
    UASegment_writeInts(out, ints);
    // The bytes are made once, before the sweep begins, so the allocations of writing are not
    // among those made to fail.
    const Bytes wire = out_bytes(out);
    for (_object* o : {&out->head, &name->head, &list->head, &bytes->head, &ints->head})
        object_free(o);

    kavro_test::Sweep<_objectarr> s;
    s.what = "received segment";
    // Gives either four complete fields or null, with everything released in both cases. The sweep
    // calls it again and again, so it must not change anything outside itself; wire is only read.
    s.make = [&]() -> _objectarr* {
        _UASegment* in = received(wire);
        if (!in)
            return nullptr;
        _objectarr* fields = objectarr_create(4);
        // If the array for the results could not be made, the reading is skipped, but the segment
        // must still be freed below.
        if (fields) {
            fields->data[0] = reinterpret_cast<_object*>(UASegment_readString(in));
            fields->data[1] = reinterpret_cast<_object*>(UASegment_readStrings(in));
            fields->data[2] = reinterpret_cast<_object*>(UASegment_readBytes(in));
            fields->data[3] = reinterpret_cast<_object*>(UASegment_readInts(in));
        }
        // The segment goes before the fields are looked at, which covers both ways out. The fields
        // must therefore not depend on its buffer.
        object_free(&in->head);
        // One missing field makes the whole result count as failed. Freeing the array releases the
        // fields that were made, so they are not freed one by one.
        for (int i = 0; fields && i < 4; ++i)
            if (!fields->data[i]) {
                object_free(&fields->head);
                return nullptr;
            }
        return fields;
    };
    s.describe = fields_text;
    kavro_test::run_sweep(s);
}

}  // namespace
