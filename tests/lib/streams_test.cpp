// test-labels: valgrind
// test-links: lib
// Big-endian streams: end-of-window rules, both string forms in both
// directions, windows and ranges that reach outside their arrays, and the
// writer's growth, patching and output.
#include "lib/streams.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/reason.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

// Returns a new array whose one reference belongs to the caller. The copy is skipped for an empty
// vector, whose data() may be null.
_bytearr* array_of(const Bytes& bytes) {
    _bytearr* a = bytearr_create(static_cast<int>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(a->data, bytes.data(), bytes.size());
    return a;
}

// Reads the elements as uint8_t, so 0xFF compares as 255 whatever the sign of the array's element
// type.
Bytes bytes_of(const _bytearr* a) {
    auto* p = reinterpret_cast<const uint8_t*>(a->data);
    return Bytes(p, p + a->length);
}

Units units_of(const _wstring* s) { return Units(s->units, s->units + s->length); }

// Goes through uint8_t so that a char above 0x7F would not be sign-extended into the unit.
Units ascii(const char* text) {
    Units u;
    for (const char* p = text; *p; ++p)
        u.push_back(static_cast<uint8_t>(*p));
    return u;
}

// Owns the streams and strings made through its helpers, so a test that stops at a failed ASSERT
// still gives them back. TearDown frees them before it measures the heap. Whatever a test creates
// directly must be freed there or pushed onto one of the lists, but not both.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = Memory_Stats(); }
    void TearDown() override {
        for (_InputStream* s : readers_)
            object_free(&s->head);
        for (_OutputStream* s : writers_)
            object_free(&s->head);
        for (_wstring* s : strings_)
            object_free(&s->head);
        // A test may have stopped while simulated allocation failures were on, so they are
        // switched off here.
        Memory_FailAfter(0);
        MemoryStats after = Memory_Stats();
        EXPECT_EQ(after.liveBlocks, before_.liveBlocks);
        EXPECT_EQ(after.liveBytes, before_.liveBytes);
    }

    // A reader over a fresh array holding `bytes`; the reader keeps the array.
    static constexpr int kWhole = INT32_MIN;
    // kWhole stands for the array's own length. It is INT32_MIN so that an ordinary negative
    // length such as -1 still goes through to the stream and can be tested.
    _InputStream* reader(const Bytes& bytes, int offset = 0, int length = kWhole) {
        _bytearr* a = array_of(bytes);
        _InputStream* s = InputStream_Create_FromByteArray2(a, offset, length == kWhole ? a->length : length);
        object_free(&a->head);
        readers_.push_back(s);
        return s;
    }
    _OutputStream* writer(int capacity = 100) {
        _OutputStream* s = OutputStream_Create2(capacity);
        writers_.push_back(s);
        return s;
    }
    // Takes over the release of a string and passes the pointer on. Null, the answer of a refused
    // read, is not stored.
    _wstring* keep(_wstring* s) {
        if (s)
            strings_.push_back(s);
        return s;
    }
    // Taking the output does not move the writer's position, so a test can go on writing
    // afterwards.
    Bytes written(_OutputStream* s) {
        _bytearr* a = OutputStream_ToByteArray(s);
        Bytes b = bytes_of(a);
        object_free(&a->head);
        return b;
    }

    MemoryStats before_{};
    std::vector<_InputStream*> readers_;
    std::vector<_OutputStream*> writers_;
    std::vector<_wstring*> strings_;
};

// Numbers answer -1 at the end and strings answer null. A boolean gives no sign of the end, so a
// caller has to ask InputStream_Available.
TEST_F(StreamTest, EmptyArray) {
    _InputStream* s = reader({});
    EXPECT_EQ(InputStream_Read_Int(s), -1);
    EXPECT_EQ(InputStream_Read_Short(s), -1);
    EXPECT_EQ(InputStream_Read_UnsignedShort(s), -1);
    EXPECT_EQ(InputStream_Read_Byte(s), -1);
    EXPECT_EQ(InputStream_Read_UnsignedByte(s), -1);
    EXPECT_EQ(InputStream_Read_Boolean(s), 1) << "the end reads as true";
    EXPECT_EQ(InputStream_Available(s), 0);
    EXPECT_EQ(InputStream_Read_UTF(s), nullptr);
    EXPECT_EQ(InputStream_Read_UTF16(s), nullptr);
}

// A number needs all its bytes. With three left the int read takes none of them, so the short read
// after it still gets 12 34. The one byte then left is too few for a short but enough for a byte.
TEST_F(StreamTest, ShortNumbersConsumeNothing) {
    _InputStream* s = reader({0x12, 0x34, 0x56});
    EXPECT_EQ(InputStream_Read_Int(s), -1);
    EXPECT_EQ(InputStream_Available(s), 3);
    EXPECT_EQ(InputStream_Read_Short(s), 0x1234);
    EXPECT_EQ(InputStream_Read_Short(s), -1);
    EXPECT_EQ(InputStream_Read_UnsignedShort(s), -1);
    EXPECT_EQ(InputStream_Available(s), 1);
    EXPECT_EQ(InputStream_Read_UnsignedByte(s), 0x56);
    EXPECT_EQ(InputStream_Read_UnsignedByte(s), -1);
}

TEST_F(StreamTest, NumbersAreBigEndianAndSigned) {
    _InputStream* s = reader({0xFF, 0xFF, 0x80, 0x00, 0x80, 0x00, 0x00, 0x01, 0x01, 0x00, 0x7F});
    EXPECT_EQ(InputStream_Read_Byte(s), -1) << "0xFF and the end look alike";
    EXPECT_EQ(InputStream_Read_UnsignedByte(s), 0xFF);
    EXPECT_EQ(InputStream_Read_Short(s), -32768);
    EXPECT_EQ(InputStream_Read_Int(s), static_cast<int>(0x80000001u));
    EXPECT_EQ(InputStream_Read_Boolean(s), 1);
    EXPECT_EQ(InputStream_Read_Boolean(s), 0);
    EXPECT_EQ(InputStream_Read_Byte(s), 0x7F);

    // The signed read would give -2 for these two bytes; the unsigned one gives 65534.
    _InputStream* u = reader({0xFF, 0xFE});
    EXPECT_EQ(InputStream_Read_UnsignedShort(u), 0xFFFE);
}

// The window is the overlap of the asked range with the array. 4+10 keeps indexes 4 and 5, so 2
// bytes. -2+3 covers -2, -1 and 0, so only index 0 is left; moving the start to 0 and keeping the
// length would wrongly give 3.
TEST_F(StreamTest, WindowsStayInsideTheirArray) {
    struct Case {
        int offset;
        int length;
        int available;
        int first;
    };
    // Array 10 11 12 13 14 15.
    const Case cases[] = {
        {1, 3, 3, 0x11},
        {0, 6, 6, 0x10},
        {4, 10, 2, 0x14},   // the length reaches past the end
        {-2, 3, 1, 0x10},   // only the part inside the array remains
        {2, -1, 0, -1},     // a negative length is empty
        {9, 1, 0, -1},      // an offset past the end is empty
        {6, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        _InputStream* s = reader({0x10, 0x11, 0x12, 0x13, 0x14, 0x15}, c.offset, c.length);
        // An empty window is still a stream. Only a null array gives a null stream.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(InputStream_Available(s), c.available);
        EXPECT_EQ(InputStream_Get_RemainData(s), c.available);
        EXPECT_EQ(InputStream_Read_UnsignedByte(s), c.first);
    }
    EXPECT_EQ(InputStream_Create_FromByteArray2(nullptr, 0, 4), nullptr);
    EXPECT_EQ(InputStream_Create_FromByteArray(nullptr), nullptr);
}

// The window holds 00 02 61 of the five bytes. The count asks for two and only one is inside, so
// the read is refused although the array has both. The count stays consumed, which leaves 1. Reset
// returns to the window's start, and Skip stops at its end.
TEST_F(StreamTest, WindowEndIsTheEnd) {
    _InputStream* s = reader({0x00, 0x02, 0x61, 0x62, 0x63}, 0, 3);
    EXPECT_EQ(InputStream_Read_UTF(s), nullptr) << "the count reaches past the window";
    EXPECT_EQ(InputStream_Available(s), 1);
    InputStream_Reset(s);
    EXPECT_EQ(InputStream_Available(s), 3);
    EXPECT_EQ(InputStream_Skip(s, 5), 3);
    EXPECT_EQ(InputStream_Read_Byte(s), -1);
}

// The form is a two-byte count of bytes, then the bytes. The count alone decides what is consumed:
// in "form cut by the count" it is 2, so E4 is decoded without its continuation bytes, giving 4 <<
// 12 = 0x4000, and B8 is left for the next read.
TEST_F(StreamTest, ReadingTheUtfForm) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        Units units;
        int left;
        const char* refused = nullptr;  // the reason a refused read names
    };
    // In the lenient case 80 yields no unit, and C3 28 is taken as a two-byte form although 28 is
    // no continuation byte: 3 << 6 | 0x28 = 0xE8.
    const Case cases[] = {
        {"ascii", {0x00, 0x03, 'a', 'b', 'c'}, true, ascii("abc"), 0},
        {"three-byte unit", {0x00, 0x03, 0xE4, 0xB8, 0xAD, 0x01}, true, {0x4E2D}, 1},
        {"zero unit", {0x00, 0x01, 0x00}, true, {0}, 0},
        {"two-byte zero", {0x00, 0x02, 0xC0, 0x80}, true, {0}, 0},
        {"empty", {0x00, 0x00, 'x'}, true, {}, 1},
        {"malformed bytes decode leniently", {0x00, 0x03, 0x80, 0xC3, 0x28}, true, {0xE8}, 0},
        {"form cut by the count", {0x00, 0x02, 'a', 0xE4, 0xB8}, true, {'a', 0x4000}, 1},
        {"count beyond the data keeps the count consumed", {0x00, 0x05, 'a', 'b'}, false, {}, 2,
         "string length beyond the data"},
        {"one byte: nothing consumed", {0x00}, false, {}, 1, "no string count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _InputStream* s = reader(c.bytes);
        // Preset to a stale text, so a read that succeeds must set it to null: EXPECT_STREQ
        // accepts a null reason only against a null expectation.
        Refusal why{"left over from an earlier read"};
        _wstring* w = keep(InputStream_Read_UTF(s, &why));
        ASSERT_EQ(w != nullptr, c.ok);
        EXPECT_STREQ(why.why, c.refused);
        if (w) {
            EXPECT_EQ(units_of(w), c.units);
        }
        EXPECT_EQ(InputStream_Available(s), c.left);
    }
}

// The count is in units, not bytes, and the top bit of its first byte chooses the two-byte form.
// 81 2C is 0x812C - 0x8000 = 300. A writer's shortest form is not demanded: 80 01 reads as a count
// of 1.
TEST_F(StreamTest, ReadingTheUtf16Form) {
    Bytes long300 = {0x81, 0x2C};
    Units units300;
    for (int i = 0; i < 300; ++i) {
        long300.push_back(static_cast<uint8_t>(i >> 8));
        long300.push_back(static_cast<uint8_t>(i));
        units300.push_back(static_cast<uint16_t>(i));
    }
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        Units units;
        int left;
        const char* refused = nullptr;  // the reason a refused read names
    };
    // FF FF is the largest count, 0x7FFF or 32767 units, against one unit present. A first count
    // byte whose second is missing is consumed, whereas the UTF form leaves a lone count byte in
    // place.
    const Case cases[] = {
        {"one count byte", {0x03, 0x00, 0x41, 0x00, 0x42, 0x00, 0x43}, true, ascii("ABC"), 0},
        {"two count bytes", long300, true, units300, 0},
        {"two-byte count below 128", {0x80, 0x01, 0x4E, 0x2D, 0x7F}, true, {0x4E2D}, 1},
        {"empty", {0x00}, true, {}, 0},
        {"units run short", {0x02, 0x00, 0x41, 0x00}, false, {}, 3, "string length beyond the data"},
        {"second count byte missing", {0x85}, false, {}, 0, "no string count"},
        {"largest count with no units", {0xFF, 0xFF, 0x00, 0x41}, false, {}, 2, "string length beyond the data"},
        {"no count at all", {}, false, {}, 0, "no string count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _InputStream* s = reader(c.bytes);
        Refusal why{"left over from an earlier read"};
        _wstring* w = keep(InputStream_Read_UTF16(s, &why));
        ASSERT_EQ(w != nullptr, c.ok);
        EXPECT_STREQ(why.why, c.refused);
        if (w) {
            EXPECT_EQ(units_of(w), c.units);
        }
        EXPECT_EQ(InputStream_Available(s), c.left);
    }
}

// The UTF form encodes each unit on its own, so the pair D83D DE00 becomes two three-byte groups
// with a count of 6, not one four-byte sequence. A zero unit is written as a single 00.
TEST_F(StreamTest, WritingTheStringForms) {
    struct Case {
        Units units;
        Bytes utf;
        Bytes utf16;
    };
    const Case cases[] = {
        {ascii("abc"), {0x00, 0x03, 'a', 'b', 'c'}, {0x03, 0x00, 'a', 0x00, 'b', 0x00, 'c'}},
        {{0x4E2D}, {0x00, 0x03, 0xE4, 0xB8, 0xAD}, {0x01, 0x4E, 0x2D}},
        {{0}, {0x00, 0x01, 0x00}, {0x01, 0x00, 0x00}},
        {{0xD83D, 0xDE00}, {0x00, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, {0x02, 0xD8, 0x3D, 0xDE, 0x00}},
        {{}, {0x00, 0x00}, {0x00}},
    };
    for (const auto& c : cases) {
        _wstring* s = keep(string_create2(c.units.data(), static_cast<int>(c.units.size())));
        _OutputStream* w = writer();
        OutputStream_Write_UTF(w, s);
        EXPECT_EQ(written(w), c.utf);
        _OutputStream* w16 = writer();
        OutputStream_Write_UTF16(w16, s);
        EXPECT_EQ(written(w16), c.utf16);
    }
    _OutputStream* w = writer();
    // A null string is written as an empty one: 00 00 for the UTF count and 00 for the UTF-16
    // count.
    OutputStream_Write_UTF(w, nullptr);
    OutputStream_Write_UTF16(w, nullptr);
    EXPECT_EQ(written(w), (Bytes{0x00, 0x00, 0x00}));
}

// In the UTF-16 form 127 is the largest one-byte count, 128 the first that needs two bytes, and
// 32767 the largest of all.
TEST_F(StreamTest, StringFormsRoundTripAtTheirCountBoundaries) {
    for (int n : {0, 1, 127, 128, 300, 32767}) {
        SCOPED_TRACE(n);
        Units units;
        // Gives units from 1 to 65535 and never zero. The longest string also contains surrogates,
        // which have to survive both forms unchanged.
        for (int i = 0; i < n; ++i)
            units.push_back(static_cast<uint16_t>(i * 37 % 0xFFFF + 1));
        _wstring* s = keep(string_create2(units.data(), n));
        _OutputStream* w = writer();
        OutputStream_Write_UTF16(w, s);
        OutputStream_Write_UTF(w, s);
        OutputStream_Write_Int(w, 0x01020304);
        _bytearr* a = OutputStream_ToByteArray(w);
        _InputStream* r = InputStream_Create_FromByteArray(a);
        object_free(&a->head);
        readers_.push_back(r);
        _wstring* back16 = keep(InputStream_Read_UTF16(r));
        ASSERT_NE(back16, nullptr);
        EXPECT_EQ(units_of(back16), units);
        _wstring* back = keep(InputStream_Read_UTF(r));
        // A unit takes at most three bytes, so within this limit the string was written whole.
        // Beyond it the writer may have cut it, and only the position after the read is checked.
        if (n * 3 <= kUtfMaxBytes) {
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(units_of(back), units);
        }
        EXPECT_EQ(InputStream_Read_Int(r), 0x01020304) << "the reader stays in step";
    }
}

// The UTF form must stop after kUtfMaxBytes / 3 units, with no part of the next one written. The
// byte 5A after both strings shows that each count matches the bytes that really follow it.
TEST_F(StreamTest, OverlongStringsAreCutToWhatTheirCountCanSay) {
    Units units(kUtfMaxBytes / 3 + 10, 0x4E2D);  // 3 bytes each, just over the limit
    // At 40000 units the string is too long for the UTF-16 form as well.
    units.resize(40000, 'a');
    _wstring* s = keep(string_create2(units.data(), static_cast<int>(units.size())));
    _OutputStream* w = writer();
    OutputStream_Write_UTF(w, s);
    OutputStream_Write_UTF16(w, s);
    OutputStream_Write_Byte(w, 0x5A);
    _bytearr* a = OutputStream_ToByteArray(w);
    _InputStream* r = InputStream_Create_FromByteArray(a);
    object_free(&a->head);
    readers_.push_back(r);
    _wstring* utf = keep(InputStream_Read_UTF(r));
    ASSERT_NE(utf, nullptr);
    EXPECT_EQ(utf->length, kUtfMaxBytes / 3);
    EXPECT_EQ(units_of(utf), Units(units.begin(), units.begin() + utf->length));
    _wstring* utf16 = keep(InputStream_Read_UTF16(r));
    ASSERT_NE(utf16, nullptr);
    EXPECT_EQ(utf16->length, kUtf16MaxUnits);
    EXPECT_EQ(InputStream_Read_Byte(r), 0x5A);
}

// The copy is the smallest of n, the bytes left in the stream and the room behind the offset: {8,
// 6, 5} gives min(5, 5, 2) = 2. A negative offset or count, or an offset at or past the array's
// end, copies nothing.
TEST_F(StreamTest, ReadFullyIsLimitedByDataAndRoom) {
    struct Case {
        int arrayLength;
        int offset;
        int n;
        int copied;
    };
    // Five bytes in the stream.
    const Case cases[] = {
        {8, 0, 3, 3}, {8, 0, 9, 5}, {8, 6, 5, 2}, {8, 8, 1, 0},
        {8, 9, 1, 0}, {8, -1, 2, 0}, {8, 0, -3, 0}, {8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "," << c.n);
        _InputStream* s = reader({1, 2, 3, 4, 5});
        _bytearr* a = bytearr_create(c.arrayLength);
        EXPECT_EQ(InputStream_Read_Fully(s, a, c.offset, c.n), c.copied);
        // The stream moves by what was copied, not by what was asked, so bytes that found no room
        // can still be read.
        EXPECT_EQ(InputStream_Available(s), 5 - c.copied);
        for (int i = 0; i < c.copied; ++i)
            EXPECT_EQ(a->data[c.offset + i], i + 1);
        object_free(&a->head);
    }
    _InputStream* s = reader({1});
    EXPECT_EQ(InputStream_Read_Fully(s, nullptr, 0, 1), 0);
}

// Skip answers how far it really moved, 5 when asked for 9 of 5. A negative count moves nothing,
// so it cannot be used to step back.
TEST_F(StreamTest, Skip) {
    struct Case {
        int n;
        int result;
        int left;
    };
    const Case cases[] = {{2, 2, 3}, {5, 5, 0}, {9, 5, 0}, {0, 0, 5}, {-3, 0, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        _InputStream* s = reader({1, 2, 3, 4, 5});
        EXPECT_EQ(InputStream_Skip(s, c.n), c.result);
        EXPECT_EQ(InputStream_Available(s), c.left);
    }
}

// Both readers are released inside the test, so they must not go onto readers_, or TearDown would
// free them a second time.
TEST_F(StreamTest, ReaderHoldsItsArray) {
    _bytearr* a = array_of({7, 8});
    _InputStream* s = InputStream_Create_FromByteArray(a);
    EXPECT_EQ(a->head.count, 2);
    object_free(&a->head);
    EXPECT_EQ(InputStream_Read_Short(s), 0x0708);
    EXPECT_EQ(object_free(&s->head), 0);

    _bytearr* b = array_of({1});
    _InputStream* t = InputStream_Create_FromByteArray(b);
    InputStream_CloseWithByteArray(t);  // releases the caller's reference too
}

TEST_F(StreamTest, HeaderlessSourcesAreCopied) {
    _s_bytearr* h = s_bytearr_create(3);
    h->data[0] = 0x01;
    h->data[1] = 0x02;
    h->data[2] = 0x03;
    _InputStream* s = InputStream_Create_From_S_ByteArray(h);
    readers_.push_back(s);
    // Freed before the first read, so the bytes below can only come from the stream's own copy.
    s_bytearr_free(h);
    EXPECT_EQ(InputStream_Read_Short(s), 0x0102);
    EXPECT_EQ(InputStream_Available(s), 1);
}

TEST_F(StreamTest, AFileIsReadWholeIntoItsOwnArray) {
    const std::string path = std::string(KAVRO_TEST_OUTPUT) + "/streams_from_file.bin";
    const Bytes content = {0x12, 0x34, 0x56, 0x78, 0x9A};
    // Binary mode keeps the bytes unchanged on platforms that translate line ends in text files.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    std::fclose(f);
    _InputStream* s = InputStream_Create_FromFile(path.c_str());
    ASSERT_NE(s, nullptr);
    readers_.push_back(s);
    // The copy is the stream's: the file may go.
    std::remove(path.c_str());
    EXPECT_EQ(InputStream_Available(s), 5);
    EXPECT_EQ(InputStream_Read_Int(s), 0x12345678);
    EXPECT_EQ(InputStream_Read_UnsignedByte(s), 0x9A);
    EXPECT_EQ(InputStream_Read_Byte(s), -1) << "the file's end is the stream's";

    // Opening for writing and closing at once leaves a file of length zero.
    f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    _InputStream* empty = InputStream_Create_FromFile(path.c_str());
    ASSERT_NE(empty, nullptr) << "an empty file is an empty stream";
    readers_.push_back(empty);
    EXPECT_EQ(InputStream_Available(empty), 0);
    std::remove(path.c_str());

    // The file has just been removed. A missing file gives null, while an empty one gave a stream.
    EXPECT_EQ(InputStream_Create_FromFile(path.c_str()), nullptr);
    EXPECT_EQ(InputStream_Create_FromFile(nullptr), nullptr);
}

// Values are cut to the width written: 0x1FF goes out as FF and -2 as FF FE. Append_Data repeats
// the low byte of its value, so three times 0x1AB gives AB AB AB, and a count of 0 or below writes
// nothing.
TEST_F(StreamTest, WritingNumbers) {
    _OutputStream* w = writer();
    OutputStream_Write_Byte(w, 0x1FF);
    OutputStream_Write_Boolean(w, 5);
    OutputStream_Write_Boolean(w, 0x100);  // only the flag's low byte counts
    OutputStream_Write_Short(w, -2);
    OutputStream_Write_Int(w, 0x01020304);
    OutputStream_Write_Int(w, -1);
    OutputStream_Append_Data(w, 3, 0x1AB);
    OutputStream_Append_Data(w, -4, 1);
    OutputStream_Append_Data(w, 0, 1);
    EXPECT_EQ(written(w), (Bytes{0xFF, 0x01, 0x00, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xAB, 0xAB, 0xAB}));
    EXPECT_EQ(OutputStream_Get_Pointer_Pos(w), 16);
    EXPECT_EQ(OutputStream_Get_Pointer_Pos(nullptr), 0);
}

// A length past the end is cut, but an offset outside the array writes nothing at all. So -1 with
// length 2 does not write the element at index 0, unlike a reader's window, which would keep it.
TEST_F(StreamTest, WritingArraysStaysInsideThem) {
    _bytearr* a = array_of({1, 2, 3, 4});
    _s_bytearr* h = s_bytearr_create(2);
    h->data[0] = 9;
    h->data[1] = 8;
    _OutputStream* w = writer();
    OutputStream_Write_ByteArray(w, a, 1, 2);
    OutputStream_Write_ByteArray(w, a, 3, 10);   // cut at the array's end
    OutputStream_Write_ByteArray(w, a, -1, 2);   // nothing
    OutputStream_Write_ByteArray(w, a, 4, 1);    // nothing
    OutputStream_Write_ByteArray(w, a, 0, -1);   // nothing
    OutputStream_Write_ByteArray(w, nullptr, 0, 1);
    OutputStream_Write_S_ByteArray(w, h, 0, 2);
    OutputStream_Write_S_ByteArray(w, h, 1, 5);
    EXPECT_EQ(written(w), (Bytes{2, 3, 4, 9, 8, 8}));
    object_free(&a->head);
    s_bytearr_free(h);
}

// The buffer grows only when a write does not fit, to the old capacity plus the missing bytes plus
// 200: 100 + 1 + 200 = 301, and 0 + 4 + 200 = 204 for an int into an empty buffer.
TEST_F(StreamTest, GrowthByShortfallPlus200) {
    _OutputStream* w = writer(100);
    OutputStream_Append_Data(w, 100, 1);
    EXPECT_EQ(w->capacity, 100);
    OutputStream_Write_Byte(w, 2);
    EXPECT_EQ(w->capacity, 301);
    Bytes expected(100, 1);
    expected.push_back(2);
    EXPECT_EQ(written(w), expected);

    _OutputStream* z = writer(0);
    OutputStream_Write_Int(z, 7);
    EXPECT_EQ(z->capacity, 204);
    _OutputStream* d = OutputStream_Create();
    writers_.push_back(d);
    EXPECT_EQ(d->capacity, 100);
    EXPECT_EQ(d->position, 0);
}

// Index 150 needs 151 bytes, 51 more than there are, so the capacity becomes 100 + 51 + 200 = 351.
// The position stays at 10, so that byte is stored but is not part of the output. A negative index
// changes nothing.
TEST_F(StreamTest, SetPosDataPatchesWithoutMoving) {
    _OutputStream* w = writer(100);
    OutputStream_Append_Data(w, 10, 0xEE);
    OutputStream_Set_Pos_Data(w, 150, 0x42);
    EXPECT_EQ(w->capacity, 351);
    EXPECT_EQ(w->buffer[150], 0x42);
    EXPECT_EQ(OutputStream_Get_Pointer_Pos(w), 10);
    OutputStream_Set_Pos_Data(w, 2, 0x33);
    OutputStream_Set_Pos_Data(w, -1, 0x55);
    Bytes expected(10, 0xEE);
    expected[2] = 0x33;
    EXPECT_EQ(written(w), expected);
}

TEST_F(StreamTest, MovePointer) {
    _OutputStream* w = writer(4);
    OutputStream_Append_Data(w, 3, 0x77);
    // 3 - 5 would be below the start, so the position stops at 0. The old 77 bytes do not come
    // back later: indexes 1 and 2 come out as 00 below.
    EXPECT_EQ(OutputStream_Move_Pointer(w, -5), 0);
    EXPECT_EQ(OutputStream_Move_Pointer(w, 0), 0);
    OutputStream_Write_Byte(w, 1);
    EXPECT_EQ(OutputStream_Move_Pointer(w, 0), 0) << "a zero move answers 0 wherever it stands";
    EXPECT_EQ(OutputStream_Get_Pointer_Pos(w), 1);

    // Reserve four bytes past the old data (they were never written: they
    // come out as zeros), fill two of them later, then carry on.
    EXPECT_EQ(OutputStream_Move_Pointer(w, 6), 7);
    OutputStream_Set_Pos_Data(w, 5, 0xAA);
    // Lands at index 7, since the patch at index 5 did not move the position.
    OutputStream_Write_Byte(w, 0xBB);
    EXPECT_EQ(written(w), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xBB}));

    EXPECT_EQ(OutputStream_Move_Pointer_abs(w, 2), 2);
    // A negative target is ignored, and the answer is the position as it stands.
    EXPECT_EQ(OutputStream_Move_Pointer_abs(w, -1), 2);
    EXPECT_EQ(OutputStream_Move_Pointer_abs(w, 4), 4);
    // The output ends at the position, so AA at index 5 and BB at index 7 are no longer part of
    // it.
    EXPECT_EQ(written(w), (Bytes{0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(OutputStream_Move_Pointer(nullptr, 3), 0);
}

TEST_F(StreamTest, ClearAndOutputs) {
    _OutputStream* w = writer(8);
    OutputStream_Write_Int(w, 0x0A0B0C0D);
    _s_bytearr* h = OutputStream_To_S_ByteArray(w);
    ASSERT_EQ(h->length, 4);
    EXPECT_EQ(static_cast<uint8_t>(h->data[3]), 0x0D);
    s_bytearr_free(h);

    // Clearing goes back to position 0 and zeroes the old bytes but keeps the buffer, so the
    // writer can be filled again without a new allocation.
    OutputStream_Clear_Data(w);
    EXPECT_EQ(OutputStream_Get_Pointer_Pos(w), 0);
    EXPECT_EQ(w->capacity, 8);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w->buffer[i], 0);
    EXPECT_EQ(written(w), Bytes{});
    OutputStream_Flush(w);
    EXPECT_EQ(OutputStream_ToByteArray(nullptr), nullptr);
}

// The int needs 6 bytes in a buffer of 2, and the allocation for that is made to fail. None of its
// four bytes may be written and the position must stay at 2, since part of a number would put
// everything after it out of step.
TEST_F(StreamTest, FailedGrowthWritesNothing) {
    _OutputStream* w = writer(2);
    OutputStream_Write_Short(w, 0x0102);
    Memory_FailAfter(1);
    OutputStream_Write_Int(w, 0x03040506);
    Memory_FailAfter(0);
    // This byte does not fit in the two-byte buffer either, so it also shows that the writer can
    // still grow after a failed attempt.
    OutputStream_Write_Byte(w, 7);
    EXPECT_EQ(written(w), (Bytes{0x01, 0x02, 0x07}));
}

// Readers answer as they do at the end of the data. The writer and close calls have no result to
// compare; getting through them is the test.
TEST_F(StreamTest, NullStreamsAreHarmless) {
    EXPECT_EQ(InputStream_Read_Int(nullptr), -1);
    EXPECT_EQ(InputStream_Read_Byte(nullptr), -1);
    EXPECT_EQ(InputStream_Read_UTF(nullptr), nullptr);
    EXPECT_EQ(InputStream_Read_UTF16(nullptr), nullptr);
    EXPECT_EQ(InputStream_Skip(nullptr, 1), 0);
    EXPECT_EQ(InputStream_Available(nullptr), 0);
    InputStream_Close(nullptr);
    OutputStream_Write_Int(nullptr, 1);
    OutputStream_Write_UTF(nullptr, nullptr);
    OutputStream_Set_Pos_Data(nullptr, 0, 1);
    OutputStream_Close(nullptr);
}

}  // namespace
