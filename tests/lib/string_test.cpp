// test-labels: valgrind
// test-links: lib
// Strings: decoding and encoding in the three encodings (malformed UTF-8
// included), the append family and its buffers, queries and derived strings.
#include "lib/string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Units = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;

// Takes the counted units, not the text up to the first zero, so a string holding zero units
// compares in full and its terminator stays out.
Units units_of(const _wstring* s) { return Units(s->units, s->units + s->length); }

// Gives one unit per char, with no decoding, and stops at the first zero. Expected texts with a
// zero or a unit above 0xFF therefore have to be spelled out as Units.
Units ascii(const char* text) {
    Units u;
    for (const char* p = text; *p; ++p)
        u.push_back(static_cast<uint8_t>(*p));
    return u;
}

// Reads the data as unsigned so that 0xE4 compares as 0xE4 whatever the signedness of the array's
// element type.
Bytes bytes_of(const _bytearr* a) {
    auto* p = reinterpret_cast<const uint8_t*>(a->data);
    return Bytes(p, p + a->length);
}

// Owns one reference for the length of a test.
struct Ref {
    explicit Ref(_wstring* s) : s(s) {}
    // A null is tolerated because several string functions return one on refusal, and a failed
    // check must not turn into a crash during cleanup.
    ~Ref() {
        if (s)
            object_free(&s->head);
    }
    // A copy would release the same single reference twice.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    _wstring* get() const { return s; }
    _wstring* operator->() const { return s; }
    _wstring* s;
};

// With copying deleted, returning by value relies on C++17 building the result directly in the
// caller's variable.
Ref make(const char* utf8) { return Ref(string_create4(utf8)); }

// Every test ends with the allocator back where it started.
class StringTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = Memory_Stats(); }
    // Runs after the test body has returned, so the Ref locals are already released when the
    // counts are taken. Resetting Memory_FailAfter first keeps a failure armed by one test from
    // reaching the next.
    void TearDown() override {
        Memory_FailAfter(0);
        MemoryStats after = Memory_Stats();
        EXPECT_EQ(after.liveBlocks, before_.liveBlocks);
        EXPECT_EQ(after.liveBytes, before_.liveBytes);
    }
    // A baseline instead of zero, so blocks that were live before the test do not count as leaks.
    MemoryStats before_{};
};

struct DecodeCase {
    const char* name;
    Bytes bytes;
    Units units;
};

TEST_F(StringTest, Utf8DecodingIncludingMalformedInput) {
    // Each accepted form gives one unit built from its payload bits, without checking the
    // continuation: C3 28 is 3 << 6 | 0x28 = 0xE8. Continuation bytes missing at the end count as
    // zero bits, so E4 B8 gives 0x4000 | 0x38 << 6 = 0x4E00 and E4 alone 0x4000. In the last row
    // 'a' & 0x3F is 0x21, giving 0x4840. A four-byte lead is dropped by itself, and its
    // continuations then fall under the stray rule.
    const DecodeCase cases[] = {
        {"empty", {}, {}},
        {"ascii", {'a', 'b', 'c'}, ascii("abc")},
        {"two-byte form", {0xC3, 0xA9}, {0xE9}},
        {"three-byte form", {0xE4, 0xB8, 0xAD}, {0x4E2D}},
        {"continuation not checked", {0xC3, 0x28}, {0xE8}},
        {"overlong zero", {0xC0, 0x80, 'a'}, {0, 'a'}},
        {"stray continuation skipped", {0x80, 'a', 0xBF}, {'a'}},
        {"four-byte lead skipped alone", {0xF0, 0x9F, 0x98, 0x80, 'x'}, {'x'}},
        {"lead bytes F8 and FF skipped", {0xF8, 0xFF, 'y'}, {'y'}},
        {"encoded surrogate kept", {0xED, 0xA0, 0x80}, {0xD800}},
        {"two-byte form cut short", {'a', 0xC3}, {'a', 0xC0}},
        {"three-byte form cut after one", {0xE4, 0xB8}, {0x4E00}},
        {"three-byte form cut after lead", {0xE4}, {0x4000}},
        {"cut form keeps the continuation it has", {'z', 0xE4, 'a'}, {'z', 0x4000 | ('a' & 0x3F) << 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref s(string_create3(c.bytes.data(), 0, static_cast<int>(c.bytes.size()), STRING_UTF8));
        // Fatal, since the checks below dereference the string. For the empty case data() may be
        // null, which a count of 0 permits.
        ASSERT_NE(s.get(), nullptr);
        EXPECT_EQ(units_of(s.get()), c.units);
        // -1 marks a width that is not known yet.
        EXPECT_EQ(s->width, -1);
        EXPECT_EQ(s->units[s->length], 0) << "constructors terminate";
    }
}

TEST_F(StringTest, DecodingHonoursStartAndCountAndEncoding) {
    const uint8_t bytes[] = {0xFF, 0x4E, 0x2D, 0x00, 0x41, 0x42};
    // Start and count are in bytes. From index 1 the four bytes are 4E 2D 00 41, so the leading FF
    // is never read and the pairs begin at an odd offset.
    Ref be(string_create3(bytes, 1, 4, STRING_UTF16BE));
    EXPECT_EQ(units_of(be.get()), (Units{0x4E2D, 0x0041}));
    Ref le(string_create3(bytes, 1, 5, STRING_UTF16LE));  // odd last byte ignored
    EXPECT_EQ(units_of(le.get()), (Units{0x2D4E, 0x4100}));
    Ref u8(string_create3(bytes, 4, 2, STRING_UTF8));
    EXPECT_EQ(units_of(u8.get()), ascii("AB"));

    // The codes 0 and 4 name no encoding, and the answer is null, not an empty string.
    EXPECT_EQ(string_create3(bytes, 0, 6, 0), nullptr);
    EXPECT_EQ(string_create3(bytes, 0, 6, 4), nullptr);
    EXPECT_EQ(string_create3(bytes, -1, 2, STRING_UTF8), nullptr);
    EXPECT_EQ(string_create3(bytes, 0, -2, STRING_UTF16BE), nullptr);
    // A null source is refused when bytes are asked for, but with a count of 0 it gives a real
    // empty string, as the next case shows.
    EXPECT_EQ(string_create3(nullptr, 0, 4, STRING_UTF8), nullptr);
    Ref none(string_create3(nullptr, 0, 0, STRING_UTF16LE));
    ASSERT_NE(none.get(), nullptr);
    EXPECT_EQ(none->length, 0);
}

TEST_F(StringTest, EncodingInEveryEncodingRoundTrips) {
    // The units sit on both sides of the UTF-8 length steps: 0x7F takes one byte, 0x80 and 0x7FF
    // two, 0x800 three. The surrogate pair D83D DE00 survives because each half is written as its
    // own three-byte form; a four-byte form would be skipped on the way back.
    const Units text = {'a', 0, 0x7F, 0x80, 0x7FF, 0x800, 0x4E2D, 0xD83D, 0xDE00, 0xFFFF};
    Ref s(string_create2(text.data(), static_cast<int>(text.size())));
    for (int encoding : {STRING_UTF16BE, STRING_UTF16LE, STRING_UTF8}) {
        SCOPED_TRACE(encoding);
        _bytearr* a = string_to_bytes(s.get(), encoding);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->data[a->length], 0) << "a zero byte follows the counted bytes";
        Ref back(string_create3(a->data, 0, a->length, encoding));
        EXPECT_EQ(units_of(back.get()), text);
        // The byte array is an object with its own reference, and no Ref holds it, so it is
        // released by hand.
        object_free(&a->head);
    }
}

TEST_F(StringTest, EncodedBytes) {
    struct Case {
        Units units;
        int encoding;
        Bytes bytes;
    };
    // 0x4E2D splits into the bit groups 4, 0x38 and 0x2D, which give E4 B8 AD. A zero unit becomes
    // a plain 00 byte, although the decoder also accepts C0 80, and a lone surrogate is encoded
    // like any other unit.
    const Case cases[] = {
        {{0x4E2D}, STRING_UTF8, {0xE4, 0xB8, 0xAD}},
        {{0}, STRING_UTF8, {0x00}},
        {{0x4E2D}, STRING_UTF16BE, {0x4E, 0x2D}},
        {{0x4E2D}, STRING_UTF16LE, {0x2D, 0x4E}},
        {{0xE9, 'a'}, STRING_UTF8, {0xC3, 0xA9, 'a'}},
        {{0xD800}, STRING_UTF8, {0xED, 0xA0, 0x80}},
        {{}, STRING_UTF8, {}},
    };
    for (const auto& c : cases) {
        Ref s(string_create2(c.units.data(), static_cast<int>(c.units.size())));
        _bytearr* a = string_to_bytes(s.get(), c.encoding);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(bytes_of(a), c.bytes);
        object_free(&a->head);
    }
    Ref s(string_create5(0x4E2D));
    EXPECT_EQ(string_to_bytes(s.get(), 7), nullptr);
    // A null string encodes as an empty array that the caller still has to release. The encoding
    // is checked even then, so null with code 9 gives null.
    _bytearr* empty = string_to_bytes(nullptr, STRING_UTF16BE);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0);
    object_free(&empty->head);
    EXPECT_EQ(string_to_bytes(nullptr, 9), nullptr);
}

TEST_F(StringTest, ToCharGivesZeroTerminatedUtf8) {
    // The temporary vector dies at the end of this statement, so the string must hold its own copy
    // of the units.
    Ref s(string_create2(Units{'p', 0x4E2D, '/'}.data(), 3));
    char* text = string_to_char(s.get());
    EXPECT_STREQ(text, "p\xE4\xB8\xAD/");
    // The text is a bare allocator block without an object head, so it goes to Memory_Free and not
    // object_free. A null string also yields a block, holding just the zero byte.
    Memory_Free(text);
    char* empty = string_to_char(nullptr);
    EXPECT_STREQ(empty, "");
    Memory_Free(empty);
}

TEST_F(StringTest, Constructors) {
    Ref e = make("");
    EXPECT_EQ(e->length, 0);
    EXPECT_EQ(e->units[0], 0);

    Ref z(string_create0(3));
    EXPECT_EQ(units_of(z.get()), (Units{0, 0, 0}));
    // Unlike string_create3, a null buffer with a positive count is accepted here and gives zero
    // units.
    Ref nullBuffer(string_create2(nullptr, 2));
    EXPECT_EQ(units_of(nullBuffer.get()), (Units{0, 0}));
    EXPECT_EQ(string_create0(-1), nullptr);
    EXPECT_EQ(string_create2(nullptr, -5), nullptr);

    Ref one(string_create5(0x4E2D));
    EXPECT_EQ(units_of(one.get()), Units{0x4E2D});

    Ref original = make("abc");
    // Set by hand so the copy can be seen to carry the width over instead of resetting it to -1.
    original->width = 42;
    Ref copy(string_create1(original.get()));
    EXPECT_NE(copy->units, original->units);
    EXPECT_EQ(units_of(copy.get()), ascii("abc"));
    EXPECT_EQ(copy->width, 42);
    EXPECT_EQ(string_create1(nullptr), nullptr);
}

TEST_F(StringTest, NumberTexts) {
    struct Case {
        int value;
        const char* decimal;
        const char* hex;
    };
    // Hex shows the 32-bit pattern in upper case, without sign or leading zeros, so -1 becomes
    // FFFFFFFF. The smallest int is written as a subtraction because 2147483648 does not fit an
    // int.
    const Case cases[] = {
        {0, "0", "0"},
        {255, "255", "FF"},
        {-1, "-1", "FFFFFFFF"},
        {-2147483647 - 1, "-2147483648", "80000000"},
        {2147483647, "2147483647", "7FFFFFFF"},
        {0x1A2B, "6699", "1A2B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Ref d(string_of_int(c.value));
        EXPECT_EQ(units_of(d.get()), ascii(c.decimal));
        Ref h(string_of_hex(c.value));
        EXPECT_EQ(units_of(h.get()), ascii(c.hex));
    }
}

TEST_F(StringTest, ConcatenationAndWidths) {
    Ref a = make("ab");
    Ref b = make("cd");
    a->width = 10;
    b->width = 5;
    Ref ab(string_concat(a.get(), b.get()));
    EXPECT_EQ(units_of(ab.get()), ascii("abcd"));
    EXPECT_EQ(ab->width, 15);
    EXPECT_EQ(units_of(a.get()), ascii("ab")) << "inputs unchanged";

    // One unknown width makes the sum unknown; adding the -1 as a number would have given 9.
    b->width = -1;
    Ref unknown(string_concat(a.get(), b.get()));
    EXPECT_EQ(unknown->width, -1);

    // 60000 is past 32767, the largest signed 16-bit value.
    a->width = 30000;
    b->width = 30000;
    Ref big(string_concat(a.get(), b.get()));
    EXPECT_EQ(big->width, -1) << "a sum beyond 16 bits is unknown, not wrapped";

    // With one side null the result is still a new string, so the caller owns a reference separate
    // from b's. Two nulls give null.
    Ref onlySecond(string_concat(nullptr, b.get()));
    EXPECT_NE(onlySecond.get(), b.get());
    EXPECT_EQ(units_of(onlySecond.get()), ascii("cd"));
    EXPECT_EQ(string_concat(nullptr, nullptr), nullptr);

    // The char arguments are decoded as UTF-8, so these three bytes add a single unit.
    Ref c1(string_concat1(a.get(), "\xE4\xB8\xAD"));
    EXPECT_EQ(units_of(c1.get()), (Units{'a', 'b', 0x4E2D}));
    Ref c2(string_concat2("x", "y"));
    EXPECT_EQ(units_of(c2.get()), ascii("xy"));
    Ref c3(string_concat3("n=", -12));
    EXPECT_EQ(units_of(c3.get()), ascii("n=-12"));
    Ref c4(string_concat4(a.get(), 7));
    EXPECT_EQ(units_of(c4.get()), ascii("ab7"));
    Ref c5(string_concat5(a.get(), 255));
    EXPECT_EQ(units_of(c5.get()), ascii("abFF"));
}

TEST_F(StringTest, AppendFamilyChangesInPlace) {
    Ref s = make("ab");
    Ref t = make("c");
    s->width = 4;
    t->width = 3;
    string_append(s.get(), t.get());
    EXPECT_EQ(units_of(s.get()), ascii("abc"));
    EXPECT_EQ(s->width, 7);
    string_append(s.get(), nullptr);
    EXPECT_EQ(units_of(s.get()), ascii("abc"));
    EXPECT_EQ(s->width, 7);

    // Source and destination are the same record here: the length to copy has to be fixed before
    // it changes, and the source units must stay readable if the buffer is replaced.
    string_append(s.get(), s.get());  // appending a string to itself
    EXPECT_EQ(units_of(s.get()), ascii("abcabc"));

    string_append_char(s.get(), "\xC3\xA9");
    string_append_int(s.get(), -5);
    string_append_hex(s.get(), 0xBEEF);
    string_append_wchar1(s.get(), 0x4E2D);
    const uint16_t more[] = {'!', '?'};
    string_append_wchar(s.get(), more, 2);
    // The expected text has 16 units: 6 from abcabc, 1 for 0xE9, 2 for -5, 4 for BEEF and 3 at the
    // end. Removing the tail leaves 15.
    Units expected = ascii("abcabc");
    expected.push_back(0xE9);
    for (uint16_t u : ascii("-5BEEF"))
        expected.push_back(u);
    expected.insert(expected.end(), {0x4E2D, '!', '?'});
    EXPECT_EQ(units_of(s.get()), expected);
    EXPECT_EQ(s->width, -1);

    string_remove_tail(s.get());
    EXPECT_EQ(s->length, static_cast<int>(expected.size()) - 1);
}

TEST_F(StringTest, FailedAppendLeavesTheStringWhole) {
    Ref s = make("abc");
    Ref t = make("def");
    // Armed after both strings exist, so the failure falls on the append. That call returns
    // nothing, which leaves the unchanged text as the sign that it gave up cleanly.
    Memory_FailAfter(1);
    string_append(s.get(), t.get());
    EXPECT_EQ(units_of(s.get()), ascii("abc"));
}

TEST_F(StringTest, SetLength) {
    Ref s = make("abcdef");
    s->width = 9;
    string_set_length(s.get(), 4);
    EXPECT_EQ(units_of(s.get()), ascii("abcd"));
    // Growing again must zero the new units; otherwise the e and f cut off above could reappear at
    // indexes 4 and 5.
    string_set_length(s.get(), 8);
    EXPECT_EQ(units_of(s.get()), (Units{'a', 'b', 'c', 'd', 0, 0, 0, 0}));
    // A negative length and a null string are both ignored.
    string_set_length(s.get(), -1);
    EXPECT_EQ(s->length, 8);
    string_set_length(nullptr, 3);
    string_set_length(s.get(), 0);
    EXPECT_EQ(s->length, 0);
    EXPECT_EQ(s->width, 9) << "the width is left alone";
}

TEST_F(StringTest, EqualityAndHash) {
    Ref a = make("abc");
    Ref b = make("abc");
    Ref c = make("abd");
    Ref ab = make("ab");
    EXPECT_EQ(string_equals(a.get(), b.get()), 1);
    EXPECT_EQ(string_equals(a.get(), c.get()), 0);
    EXPECT_EQ(string_equals(a.get(), ab.get()), 0);
    EXPECT_EQ(string_equals(nullptr, nullptr), 1);
    EXPECT_EQ(string_equals(a.get(), nullptr), 0);
    EXPECT_EQ(string_equals_with_char(a.get(), "abc"), 1);
    EXPECT_EQ(string_equals_with_char(a.get(), "ab"), 0);

    // Even indexes land in the high half, odd ones in the low half; all OR-ed.
    EXPECT_EQ(string_hash(a.get()), (uint32_t{'a'} << 16 | 'b') | uint32_t{'c'} << 16);
    // For "abc" the value is 0x610000 | 0x62 | 0x630000 = 0x630062. OR-ing loses bits, and "cbc"
    // gives the same number, so equal hashes do not prove equal strings.
    EXPECT_EQ(string_hash(b.get()), string_hash(a.get()));
    Ref e = make("");
    EXPECT_EQ(string_hash(e.get()), 0u);
    // The generic call on the object head must agree with the string's own hash.
    EXPECT_EQ(object_hash(&a->head), string_hash(a.get()));

    // A prefix sorts before the longer text; otherwise the first differing unit decides. Just the
    // sign of the result is checked.
    EXPECT_LT(string_compare(ab.get(), a.get()), 0);
    EXPECT_LT(string_compare(a.get(), c.get()), 0);
    EXPECT_EQ(string_compare(a.get(), b.get()), 0);
    EXPECT_GT(string_compare(c.get(), a.get()), 0);
}

TEST_F(StringTest, FindingUnitsAndNeedles) {
    Ref text = make("abcabc");
    Ref bc = make("bc");
    Ref x = make("x");
    Ref empty = make("");
    Ref longer = make("abcabcd");
    // The result counts from the start of the text, not from the start position. An empty needle
    // matches at the start position itself, even at 9 in a text of 6 units.
    EXPECT_EQ(string_find(text.get(), 2, bc.get()), 4);
    EXPECT_EQ(string_find(text.get(), 0, bc.get()), 1);
    EXPECT_EQ(string_find(text.get(), 9, empty.get()), 9);
    EXPECT_EQ(string_find(text.get(), 0, x.get()), -1);
    EXPECT_EQ(string_find(text.get(), 5, bc.get()), -1);
    EXPECT_EQ(string_find(text.get(), 0, longer.get()), -1);
    EXPECT_EQ(string_find_string(text.get(), 0, "ca"), 2);
    EXPECT_EQ(string_find(text.get(), -3, bc.get()), 1) << "a negative start reads nothing before the text";
    EXPECT_EQ(string_find_char(text.get(), -1, 'a'), 0);

    EXPECT_EQ(string_find_char(text.get(), 1, 'a'), 3);
    EXPECT_EQ(string_find_char(text.get(), 4, 'a'), -1);
    EXPECT_EQ(string_find_char(nullptr, 0, 'a'), -1);
    // This one searches backwards: from 5 the nearest 'a' is at 3, from 2 it is at 0. A start
    // beyond the end begins at the last unit, while a negative one finds nothing.
    EXPECT_EQ(string_find_char2(text.get(), 5, 'a'), 3);
    EXPECT_EQ(string_find_char2(text.get(), 2, 'a'), 0);
    EXPECT_EQ(string_find_char2(text.get(), 100, 'c'), 5);
    EXPECT_EQ(string_find_char2(text.get(), -1, 'a'), -1);

    EXPECT_EQ(string_char_at(text.get(), 2), 'c');
    // Outside the text the answer is 0, which a caller cannot tell from a stored zero unit.
    EXPECT_EQ(string_char_at(text.get(), 6), 0);
    EXPECT_EQ(string_char_at(text.get(), -1), 0);
}

TEST_F(StringTest, PrefixesAndSuffixes) {
    Ref text = make("a/b.png");
    Ref a = make("a/");
    Ref png = make(".png");
    Ref empty = make("");
    EXPECT_EQ(string_starts_with(text.get(), a.get()), 1);
    EXPECT_EQ(string_starts_with(text.get(), png.get()), 0);
    EXPECT_EQ(string_starts_with(text.get(), empty.get()), 1);
    // A prefix longer than the text answers 0, and so does a null on either side in the cases
    // below.
    EXPECT_EQ(string_starts_with(a.get(), text.get()), 0);
    EXPECT_EQ(string_starts_with(nullptr, a.get()), 0);
    EXPECT_EQ(string_ends_with(text.get(), png.get()), 1);
    EXPECT_EQ(string_ends_with(text.get(), a.get()), 0);
    EXPECT_EQ(string_ends_with(text.get(), empty.get()), 1);
    EXPECT_EQ(string_ends_with(text.get(), nullptr), 0);
    EXPECT_EQ(string_starts_with_char(text.get(), "a/b"), 1);
    EXPECT_EQ(string_ends_with_char(text.get(), "b.png"), 1);
    EXPECT_EQ(string_ends_with_char(text.get(), "x.png"), 0);
}

TEST_F(StringTest, ParsingNumbers) {
    struct Case {
        const char* text;
        int ok;
        int value;
        int hex;
    };
    // Parsing stops at the first character that is no digit of its base, so "1F" is 1 in decimal
    // and 0x1F in hex, and "-12x" still yields -12. The ok flag concerns the decimal form alone;
    // it accepts an empty text and does not report overflow. 4294967297 is 2^32 + 1 and wraps to
    // 1, while its hex reading keeps the last eight digits.
    const Case cases[] = {
        {"", 1, 0, 0},
        {"-", 1, 0, 0},
        {"+", 1, 0, 0},
        {"-12x", 0, -12, 0},
        {"+5", 1, 0, 0},
        {"123", 1, 123, 0x123},
        {"1F", 0, 1, 0x1F},
        {"0x1F", 0, 0, 0},
        {"ff", 0, 0, 0xFF},
        {"4294967297", 1, 1, static_cast<int>(0x94967297u)},  // both wrap at 32 bits
        {"-2147483648", 1, -2147483647 - 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Ref s = make(c.text);
        EXPECT_EQ(string_parse_int_ok(s.get()), c.ok);
        EXPECT_EQ(string_parse_int(s.get()), c.value);
        EXPECT_EQ(string_parse_hex(s.get()), c.hex);
    }
}

TEST_F(StringTest, SubStringAndTrim) {
    Ref abc = make("abc");
    // The end index is exclusive. An empty range gives null instead of an empty string, and an end
    // past the text is refused, not clamped.
    Ref bc(string_sub_string(abc.get(), 1, 3));
    EXPECT_EQ(units_of(bc.get()), ascii("bc"));
    EXPECT_EQ(string_sub_string(abc.get(), 1, 1), nullptr);
    EXPECT_EQ(string_sub_string(abc.get(), 0, 4), nullptr);
    EXPECT_EQ(string_sub_string(abc.get(), -1, 2), nullptr);
    EXPECT_EQ(string_sub_string(abc.get(), 2, 1), nullptr);
    EXPECT_EQ(string_sub_string(nullptr, 0, 1), nullptr);

    Ref blanks = make("  \t");
    // Nothing left after trimming also means null, so callers have to check before using the
    // result.
    EXPECT_EQ(string_trim(blanks.get()), nullptr);
    Ref empty = make("");
    EXPECT_EQ(string_trim(empty.get()), nullptr);
    Ref padded = make(" a ");
    Ref a(string_trim(padded.get()));
    EXPECT_EQ(units_of(a.get()), ascii("a"));
    // Blanks are taken from the two ends; the one between x and y stays.
    Ref mixed = make("\r\n x y\t\n");
    Ref xy(string_trim(mixed.get()));
    EXPECT_EQ(units_of(xy.get()), ascii("x y"));
}

TEST_F(StringTest, ReplacingAndCase) {
    Ref path = make("a\\b\\c");
    path->width = 12;
    Ref slashed(string_replace(path.get(), '\\', '/'));
    EXPECT_EQ(units_of(slashed.get()), ascii("a/b/c"));
    // The new string starts with an unknown width, since the 12 measured for the old text need not
    // fit the changed one.
    EXPECT_EQ(slashed->width, -1);
    EXPECT_EQ(units_of(path.get()), ascii("a\\b\\c"));
    EXPECT_EQ(string_replace(nullptr, 'a', 'b'), nullptr);

    Ref text = make("one, two, one");
    Ref one = make("one");
    Ref three = make("3");
    Ref replaced(string_replace_str(text.get(), one.get(), three.get()));
    EXPECT_EQ(units_of(replaced.get()), ascii("3, two, 3"));

    Ref url = make("HTTP://Host/Path");
    // The two case functions are not mirror images: the same text passes through string_to_lower
    // unchanged, while string_to_upper also converts host and path. The width is dropped even when
    // the text comes out the same, unlike in string_create1.
    url->width = 5;
    Ref lower(string_to_lower(url.get()));
    EXPECT_EQ(units_of(lower.get()), ascii("HTTP://Host/Path")) << "paths keep their case";
    EXPECT_EQ(lower->width, -1);
    Ref upper(string_to_upper(url.get()));
    EXPECT_EQ(units_of(upper.get()), ascii("HTTP://HOST/PATH"));
}

TEST_F(StringTest, Format) {
    Ref w = make("wide");
    // %s decodes UTF-8 and %w takes a string object. %% consumes no argument, so the null pairs
    // with the last %s and prints as the word null.
    Ref s(string_format("%d|%x|%X|%s|%w|%c|%%|%s", -3, 255, 255, "\xE4\xB8\xAD", w.get(), 'Z', static_cast<const char*>(nullptr)));
    Units expected = ascii("-3|ff|FF|");
    // Added as a unit because ascii() would turn its three UTF-8 bytes into three units.
    expected.push_back(0x4E2D);
    for (uint16_t u : ascii("|wide|Z|%|null"))
        expected.push_back(u);
    EXPECT_EQ(units_of(s.get()), expected);
}

TEST_F(StringTest, ReleasingFreesBufferAndRecord) {
    // Own baseline, so the count is checked right at the release, after an append has had the
    // chance to replace the first buffer.
    MemoryStats before = Memory_Stats();
    _wstring* s = string_create4("some text");
    string_append_char(s, " and more");
    EXPECT_EQ(object_free(&s->head), 0);
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
}

}  // namespace
