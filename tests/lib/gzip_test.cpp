// The DEFLATE and gzip decoder against streams made by zlib and by hand:
// exact decoding of every level, strategy and header field, and a null
// result for every kind of damaged input.
// test-labels: valgrind
#include "lib/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "lib/reason.h"
#include "lib/streams.h"
#include "tests/support/refusal.h"
#include "tools/gzipwriter.h"


using fixtures::BitWriter;
using fixtures::Bytes;

namespace {

// The tests build DEFLATE and gzip streams, decode them with the reader and compare either the
// bytes or the reason for the null result with what is expected. Most inputs pass through
// inflate_gzip or inflate_raw, which wrap the bytes in a reader, check its error against the
// caller's Refusal and free everything again. GzipTest then checks that the number of live runtime
// blocks is back where it started. Streams that need one exact symbol or one broken rule are
// written bit by bit with BitWriter, while zlib serves as the reference for valid data, rejected
// data and CRC values.
_bytearr* to_array(const Bytes& b) {
    _bytearr* a = bytearr_create(static_cast<int>(b.size()));
    if (!b.empty())
        std::memcpy(a->data, b.data(), b.size());
    return a;
}

// Copies the bytes, so the vector stays valid after the array is freed.
Bytes from_array(const _bytearr* a) {
    return Bytes(reinterpret_cast<const uint8_t*>(a->data), reinterpret_cast<const uint8_t*>(a->data) + a->length);
}

// Decodes a gzip member; false for a null result.
bool inflate_gzip(const Bytes& in, Bytes* out, const char** why = nullptr) {
    _bytearr* a = to_array(in);
    _gzip* g = create_gzipforbytes(a);
    // The reader holds the array itself, so the test's reference can go before the decoding
    // starts.
    object_free(&a->head);
    Refusal refusal;
    _bytearr* r = gzip_inflate(g, &refusal);
    // The reader's own error and the caller's refusal name the same rule.
    EXPECT_STREQ(refusal.why, g->error);
    if (why)
        *why = g->error;
    gzip_free_with_zipbytes(g);
    if (!r)
        return false;
    *out = from_array(r);
    object_free(&r->head);
    return true;
}

// Decodes a bare DEFLATE stream, which has no trailer to state its length, so size must be the
// exact number of decoded bytes. Returns false for a null result, and out is then unchanged.
bool inflate_raw(const Bytes& in, int size, Bytes* out, const char** why = nullptr) {
    _bytearr* a = to_array(in);
    _gzip* g = create_gzipforbytes(a);
    object_free(&a->head);
    Refusal refusal;
    _bytearr* r = gzip_inflate_noheader(g, size, &refusal);
    // For a negative size the refusal must stay empty, whatever the reader's own error holds.
    EXPECT_STREQ(refusal.why, size < 0 ? nullptr : g->error);
    if (why)
        *why = refusal.why;
    gzip_free_with_zipbytes(g);
    if (!r)
        return false;
    *out = from_array(r);
    object_free(&r->head);
    return true;
}

// Takes the count of live runtime blocks before each test and expects the same count after it. A
// test must therefore free every array, stream and reader it creates before it ends, also those
// made only to provoke a failure.
class GzipTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = Memory_Stats().liveBlocks; }
    void TearDown() override { EXPECT_EQ(Memory_Stats().liveBlocks, before_) << "runtime blocks leaked"; }
    int64_t before_ = 0;
};

struct Sample {
    const char* name;
    Bytes data;
};

std::vector<Sample> samples() {
    // Runs of one letter, much longer than the 258 bytes a single match can cover, so they need
    // many matches in a row. The byte written at every 997th position interrupts them.
    Bytes runs(70000, 'x');
    for (size_t i = 0; i < runs.size(); i += 997)
        runs[i] = static_cast<uint8_t>(i);
    return {{"empty", {}},
            {"one byte", {0x42}},
            {"text", fixtures::sample_text(50000)},
            {"image", fixtures::sample_image(70000)},
            {"map", fixtures::sample_map(40000)},
            {"random", fixtures::sample_random(20000)},
            {"long runs", runs}};
}

TEST_F(GzipTest, DecodesEveryLevelAndStrategyExactly) {
    // The strategies steer zlib to different streams: Z_HUFFMAN_ONLY makes no matches, Z_RLE only
    // matches at distance 1, and Z_FIXED avoids dynamic codes. Level 0 adds stored blocks.
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const Sample& s : samples()) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                SCOPED_TRACE(testing::Message() << s.name << " level " << level << " strategy " << strategy);
                Bytes gz = fixtures::gzip_compress(s.data, level, strategy);
                ASSERT_FALSE(gz.empty());
                Bytes out;
                ASSERT_TRUE(inflate_gzip(gz, &out));
                EXPECT_EQ(out, s.data);

                Bytes raw = fixtures::deflate_raw(s.data, level, strategy);
                ASSERT_TRUE(inflate_raw(raw, static_cast<int>(s.data.size()), &out));
                EXPECT_EQ(out, s.data);
            }
        }
    }
}

TEST_F(GzipTest, AReaderOverAStreamDecodesTheStreamsWholeArray) {
    const Bytes text = fixtures::sample_text(5000);
    _bytearr* a = to_array(fixtures::gzip_compress(text));
    // A window that leaves out the magic, and a position moved on within it:
    // the reader takes the whole array all the same.
    _InputStream* s = InputStream_Create_FromByteArray2(a, 3, 10);
    ASSERT_NE(s, nullptr);
    InputStream_Skip(s, 4);
    _gzip* g = create_gzipforstream(s);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(InputStream_Get_RemainData(s), 6) << "the stream is not moved";
    // Both the stream and the test's reference to the array go before the decode, so the decode
    // works only if the reader keeps the array alive.
    object_free(&s->head);
    object_free(&a->head);
    _bytearr* r = gzip_inflate(g);
    ASSERT_NE(r, nullptr) << "the reader holds the array";
    EXPECT_EQ(from_array(r), text);
    object_free(&r->head);
    gzip_free_with_zipbytes(g);
    EXPECT_EQ(create_gzipforstream(nullptr), nullptr);
}

TEST_F(GzipTest, HeaderFieldsAreSkipped) {
    Bytes data = fixtures::sample_text(3000);
    // The header values are the extra field, the name, the comment and whether a header checksum
    // is added. The extra field of 300 bytes needs both bytes of its 16-bit length (300 is
    // 0x012C), so a reader that used only the low byte would skip 44 bytes and lose its place.
    struct Case {
        const char* name;
        fixtures::GzipHeader header;
    } cases[] = {
        {"extra", {Bytes(300, 0xAB), "", "", false}},
        {"name", {{}, "castle.map", "", false}},
        {"comment", {{}, "", "made for the test", false}},
        {"header crc", {{}, "", "", true}},
        {"all", {Bytes{1, 2, 3, 4}, "a.ctn", "comment", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes gz = fixtures::gzip_compress(data, 6, Z_DEFAULT_STRATEGY, c.header);
        Bytes out;
        ASSERT_TRUE(inflate_gzip(gz, &out));
        EXPECT_EQ(out, data);
    }
}

TEST_F(GzipTest, EmptyMemberGivesEmptyArray) {
    Bytes gz = fixtures::gzip_compress({}, 9);
    _bytearr* a = to_array(gz);
    _gzip* g = create_gzipforbytes(a);
    object_free(&a->head);
    // An empty result has to be an array of length 0, because null stands for failure.
    _bytearr* r = gzip_inflate(g);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->length, 0);
    object_free(&r->head);
    gzip_free_with_zipbytes(g);
}

TEST_F(GzipTest, HandMadeStreams) {
    // One stored block of five bytes.
    BitWriter stored;
    // The first bit marks the last block and the next two give its type.
    stored.bits(1, 1);
    stored.bits(BTYPE_NONE, 2);
    // A stored block's length fields start on a byte boundary, so the rest of the first byte is
    // padding.
    stored.align();
    // The length 5 comes low byte first as 5, 0, followed by its complement 0xFFFA as 0xFA, 0xFF.
    // The decoder checks the two against each other before it copies the five letters.
    for (uint8_t b : Bytes{5, 0, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'})
        stored.byte(b);
    Bytes out;
    ASSERT_TRUE(inflate_raw(stored.take(), 5, &out));
    EXPECT_EQ(out, (Bytes{'h', 'e', 'l', 'l', 'o'}));

    // A fixed block: the literal a, then length 10 at distance 1.
    BitWriter fixed;
    fixed.bits(1, 1);
    fixed.bits(BTYPE_FIXED, 2);
    // Huffman codes go through code() and plain fields through bits(), because DEFLATE packs codes
    // from their highest bit and other values from their lowest. Here the literal 'a' is 0x30 +
    // 0x61 = 0x91 in eight bits.
    fixed.code(0x30 + 'a', 8);
    // Length symbol 264 means 10 and has no extra bits. Distance code 0 means 1, so the match
    // repeats the single 'a' ten times, which gives 11 bytes in all. Seven zero bits, symbol 256,
    // then end the block.
    fixed.code(264 - 256, 7);
    fixed.code(0, 5);
    fixed.code(0, 7);
    Bytes stream = fixed.take();
    ASSERT_TRUE(inflate_raw(stream, 11, &out));
    EXPECT_EQ(out, Bytes(11, 'a'));
    ASSERT_TRUE(inflate_gzip(fixtures::gzip_wrap(stream, Bytes(11, 'a')), &out));
    EXPECT_EQ(out, Bytes(11, 'a'));
}

// Fixed-code symbols, for streams whose every match is chosen by the test.
void fixed_literal(BitWriter& w, int value) {
    if (value < 144)
        w.code(0x30 + value, 8);
    else
        w.code(0x190 + value - 144, 9);
}

// Writes one match by taking the largest table base that does not exceed the wanted value and
// putting the rest into extra bits. The length must be 3 to 258 and the distance 1 to 32768: below
// the first base the searches would run off the front of the tables.
void fixed_match(BitWriter& w, int length, int distance) {
    static const int lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int distBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                     193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int l = 28;
    while (lengthBase[l] > length)
        --l;
    // Length 100 stops at l = 22 with base 99, so the symbol is 279. That is still a seven-bit
    // code, 279 - 256 = 23. Symbols from 280 on take eight bits.
    const int symbol = 257 + l;
    if (symbol < 280)
        w.code(symbol - 256, 7);
    else
        w.code(0xC0 + symbol - 280, 8);
    // The first eight symbols have no extra bits, then each group of four adds one. The last
    // symbol is an exception, as it means exactly 258. Length 100 writes 100 - 99 = 1 in (22 - 4)
    // / 4 = 4 bits, while 257 uses base 227 and writes 30 in five.
    const int lengthExtra = l < 8 || l == 28 ? 0 : (l - 4) / 4;
    w.bits(static_cast<uint32_t>(length - lengthBase[l]), lengthExtra);
    int d = 29;
    while (distBase[d] > distance)
        --d;
    w.code(static_cast<uint32_t>(d), 5);
    // Each pair of distance codes from 4 on adds one extra bit. Distance 300 has code 16 with base
    // 257, so 43 is written in (16 - 2) / 2 = 7 bits.
    w.bits(static_cast<uint32_t>(distance - distBase[d]), d < 4 ? 0 : (d - 2) / 2);
}

TEST_F(GzipTest, OverlappingMatchesFillAnExactOutputToItsLastByte) {
    // Outputs are allocated to their exact size, so the matches at the end
    // are copied without any room to spare: every period and length, both
    // shorter and longer than the distance, must still come out exactly.
    const int distances[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 200, 258, 300, 1000};
    const int lengths[] = {258, 3, 100, 4, 10, 258, 257, 5, 31};
    for (int distance : distances) {
        SCOPED_TRACE(testing::Message() << "distance " << distance);
        BitWriter w;
        w.bits(1, 1);
        w.bits(BTYPE_FIXED, 2);
        Bytes expected;
        for (int i = 0; i < distance; ++i) {
            // The factor 37 is odd, so the values do not repeat within 256 positions and a copy
            // from a slightly wrong distance shows up as different bytes.
            const int v = (i * 37 + distance) % 256;
            fixed_literal(w, v);
            expected.push_back(static_cast<uint8_t>(v));
        }
        for (int length : lengths) {
            fixed_match(w, length, distance);
            // The model copies one byte at a time from the growing output. Where the length
            // exceeds the distance, it reads bytes this same match has just added, which is what
            // DEFLATE requires of an overlapping match.
            for (int k = 0; k < length; ++k)
                expected.push_back(expected[expected.size() - distance]);
        }
        w.code(0, 7);
        const Bytes stream = w.take();
        Bytes out;
        ASSERT_TRUE(inflate_raw(stream, static_cast<int>(expected.size()), &out));
        EXPECT_EQ(out, expected);
        ASSERT_TRUE(inflate_gzip(fixtures::gzip_wrap(stream, expected), &out));
        EXPECT_EQ(out, expected);
    }
}

TEST_F(GzipTest, StatedSizeIsOnlyAHint) {
    Bytes data = fixtures::sample_map(200000);
    Bytes gz = fixtures::gzip_compress(data, 6);
    // With a cap of 16, the output of 200,000 bytes must still come out whole. The decode is
    // checked with EXPECT and not ASSERT, so that the former cap is restored even if it fails.
    int previous = gzip_set_size_hint_cap(16);
    Bytes out;
    EXPECT_TRUE(inflate_gzip(gz, &out));
    gzip_set_size_hint_cap(previous);
    EXPECT_EQ(out, data);

    // Bytes after the member do not count as its trailer.
    gz.insert(gz.end(), {9, 9, 9, 9, 9, 9});
    ASSERT_TRUE(inflate_gzip(gz, &out));
    EXPECT_EQ(out, data);
}

// Takes the bytes by value, so the caller's good stream stays intact for the next case. The
// position must lie within the vector.
Bytes with(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

TEST_F(GzipTest, DamagedMembersGiveNull) {
    Bytes data = fixtures::sample_text(5000);
    Bytes gz = fixtures::gzip_compress(data, 6);
    const size_t n = gz.size();
    // The last four bytes of a member hold the decoded size, low byte first, and the four before
    // them the CRC-32. That is why the cases change n - 4 for a wrong size and n - 8 for a wrong
    // checksum.
    Bytes hugeSize = gz;
    for (int i = 1; i <= 4; ++i)
        hugeSize[n - i] = 0xFF;
    // The fixed header takes 10 bytes and the name "x" with its closing zero takes 2, so the
    // header checksum starts at offset 12, the byte the case below changes.
    Bytes headerCrc = fixtures::gzip_compress(data, 6, Z_DEFAULT_STRATEGY, {{}, "x", "", true});
    // Ten header bytes that announce a name, then 40 letters without the zero that would end it.
    Bytes longName = {0x1F, 0x8B, 8, FNAME_MASK, 0, 0, 0, 0, 0, 3};
    longName.insert(longName.end(), 40, 'n');
    struct Case {
        const char* name;
        Bytes input;
        const char* reason;
    } cases[] = {
        {"wrong magic", with(gz, 0, 0x1E), "not a gzip member"},
        {"wrong method", with(gz, 2, 7), "unknown compression method"},
        {"reserved flag", with(gz, 3, 0x20), "reserved header flags set"},
        {"crc mismatch", with(gz, n - 8, gz[n - 8] ^ 1), "CRC-32 mismatch"},
        {"size mismatch", with(gz, n - 4, gz[n - 4] + 1), "decoded size differs from the trailer"},
        {"4 GiB stated size", hugeSize, "decoded size differs from the trailer"},
        {"header crc mismatch", with(headerCrc, 12, headerCrc[12] ^ 0x10), "header checksum mismatch"},
        {"name without end", longName, "truncated header"},
        {"too short", Bytes{0x1F, 0x8B, 8}, "not a gzip member"},
        {"trailer cut", Bytes(gz.begin(), gz.end() - 1), "truncated trailer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        const char* why = nullptr;
        EXPECT_FALSE(inflate_gzip(c.input, &out, &why));
        EXPECT_STREQ(why, c.reason);
        // zlib must refuse the same input, which confirms that the case is really damaged.
        EXPECT_FALSE(fixtures::zlib_inflate(c.input, true, &out));
    }
}

TEST_F(GzipTest, FourGiBStatedSizeAllocatesLittle) {
    Bytes gz = fixtures::gzip_compress(Bytes(100, 'q'), 9);
    for (int i = 1; i <= 4; ++i)
        gz[gz.size() - i] = 0xFF;
    _bytearr* a = to_array(gz);
    _gzip* g = create_gzipforbytes(a);
    object_free(&a->head);
    // Taken after the reader exists, so the comparison covers just what the decode itself
    // allocates and has to give back.
    int64_t bytesBefore = Memory_Stats().liveBytes;
    // The first allocation is bounded by what the input can decode to, so
    // the decoding fails on the size check, not in the allocator.
    EXPECT_EQ(gzip_inflate(g), nullptr);
    EXPECT_STREQ(g->error, "decoded size differs from the trailer");
    EXPECT_EQ(Memory_Stats().liveBytes, bytesBefore);
    gzip_free_with_zipbytes(g);
}

// Tries every proper prefix, from no bytes at all to one byte short of complete. Level 0 gives
// stored blocks, and the other levels are cut both with the default strategy and with fixed codes.
TEST_F(GzipTest, TruncationAtEveryOffsetGivesNull) {
    Bytes data = fixtures::sample_text(600);
    for (int level : {0, 1, 9}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
            Bytes gz = fixtures::gzip_compress(data, level, strategy);
            Bytes raw = fixtures::deflate_raw(data, level, strategy);
            for (size_t cut = 0; cut < gz.size(); ++cut) {
                Bytes out;
                EXPECT_FALSE(inflate_gzip(Bytes(gz.begin(), gz.begin() + cut), &out)) << "cut at " << cut;
            }
            for (size_t cut = 0; cut < raw.size(); ++cut) {
                Bytes out;
                EXPECT_FALSE(inflate_raw(Bytes(raw.begin(), raw.begin() + cut), 600, &out)) << "cut at " << cut;
            }
        }
    }
}

TEST_F(GzipTest, RawSizeMustMatch) {
    Bytes data = fixtures::sample_image(4000);
    Bytes raw = fixtures::deflate_raw(data, 6);
    Bytes out;
    const char* why = nullptr;
    // One byte too few fails while output is still being produced. One byte too many is noticed
    // only once the stream has ended, hence the different reason.
    EXPECT_FALSE(inflate_raw(raw, 3999, &out, &why));
    EXPECT_STREQ(why, "output larger than its stated size");
    EXPECT_FALSE(inflate_raw(raw, 4001, &out, &why));
    EXPECT_STREQ(why, "decoded size differs from the expected size");
    EXPECT_FALSE(inflate_raw(raw, -1, &out));
    EXPECT_TRUE(inflate_raw(raw, 4000, &out));
}

// A dynamic block header whose code-length code gives the listed lengths
// to the symbols 0-18 (in their own order), followed by raw bits.
BitWriter dynamic_header(int hlit, int hdist, const int (&clen)[19]) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    BitWriter w;
    w.bits(1, 1);
    w.bits(BTYPE_DYNAMIC, 2);
    w.bits(hlit - 257, 5);
    w.bits(hdist - 1, 5);
    w.bits(19 - 4, 4);
    for (int i = 0; i < 19; ++i)
        w.bits(clen[order[i]], 3);
    return w;
}

TEST_F(GzipTest, CorruptCodesGiveNull) {
    struct Case {
        const char* name;
        Bytes stream;
        const char* reason;
    };
    std::vector<Case> cases;

    BitWriter reserved;
    reserved.bits(1, 1);
    reserved.bits(BTYPE_RESERVED, 2);
    cases.push_back({"reserved block type", reserved.take(), "reserved block type"});

    BitWriter nlen;
    nlen.bits(1, 1);
    nlen.bits(BTYPE_NONE, 2);
    nlen.align();
    // The second pair should be the complement of the length 5, which is 0xFFFA, but it is 0.
    for (uint8_t b : Bytes{5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'})
        nlen.byte(b);
    cases.push_back({"stored length check", nlen.take(), "stored block length mismatch"});

    BitWriter back;
    back.bits(1, 1);
    back.bits(BTYPE_FIXED, 2);
    back.code(0x30 + 'a', 8);
    back.code(257 - 256, 7);  // length 3
    back.code(1, 5);          // distance 2: one byte before the start
    back.code(0, 7);
    cases.push_back({"distance before the start", back.take(), "distance before the start of the output"});

    BitWriter dist30;
    dist30.bits(1, 1);
    dist30.bits(BTYPE_FIXED, 2);
    dist30.code(0x30 + 'a', 8);
    dist30.code(257 - 256, 7);
    // Fixed distance codes are five bits wide, so 30 and 31 can be written although DEFLATE gives
    // them no distance.
    dist30.code(30, 5);
    cases.push_back({"distance code 30", dist30.take(), "invalid distance code"});

    BitWriter lit286;
    lit286.bits(1, 1);
    lit286.bits(BTYPE_FIXED, 2);
    // The fixed code also has room for symbols 286 and 287, which stand for no length.
    lit286.code(0xC0 + 286 - 280, 8);
    cases.push_back({"length code 286", lit286.take(), "invalid literal/length code"});

    // Three code-length symbols of length 1: over-subscribed.
    int over[19] = {0};
    over[0] = over[1] = over[2] = 1;
    BitWriter o = dynamic_header(257, 1, over);
    // The zero bits give the decoder enough input, so that it fails on the code and not for lack
    // of data. The later cases pad for the same reason.
    o.bits(0, 32);
    cases.push_back({"over-subscribed code", o.take(), "over-subscribed code"});

    // Two code-length symbols of lengths 1 and 2: incomplete.
    int incomplete[19] = {0};
    // A one-bit and a two-bit code fill 1/2 + 1/4 of the code space, so a quarter of the bit
    // patterns would have no meaning.
    incomplete[0] = 1;
    incomplete[8] = 2;
    BitWriter inc = dynamic_header(257, 1, incomplete);
    inc.bits(0, 32);
    cases.push_back({"incomplete code", inc.take(), "incomplete code"});

    // Code-length code: 16 (repeat) and 17, both one bit; the list starts
    // with a repeat.
    int repeat[19] = {0};
    repeat[16] = 1;
    repeat[17] = 1;
    BitWriter rep = dynamic_header(257, 1, repeat);
    // Codes of equal length are given out in symbol order, so 16 is 0 and 17 is 1. Symbol 16
    // repeats the previous length, and at the start of the list there is none.
    rep.code(0, 1);  // symbol 16 first
    rep.bits(0, 32);
    cases.push_back({"repeat with nothing before", rep.take(), "repeat with no previous length"});

    // 18 repeats past the end: 258 lengths needed, 11 + 127 twice = 276.
    int zeros[19] = {0};
    zeros[18] = 1;
    zeros[17] = 1;
    BitWriter past = dynamic_header(257, 1, zeros);
    past.code(1, 1);  // 18 (codes: 17 -> 0, 18 -> 1)
    past.bits(127, 7);
    past.code(1, 1);
    past.bits(127, 7);
    // The second repeat has already gone past the end, as it adds 138 lengths where 120 remain.
    // This third one only supplies further input.
    past.code(1, 1);
    past.bits(127, 7);
    cases.push_back({"repeat past the end", past.take(), "length repeat past the end of the list"});

    // All lengths zero: no end-of-block code.
    BitWriter noEob = dynamic_header(257, 1, zeros);
    noEob.code(1, 1);
    noEob.bits(127, 7);  // 138 zeros
    noEob.code(1, 1);
    // The two runs fill the list exactly, 138 + 120 = 258, so the repeat check passes and the
    // fault is left to the missing length of symbol 256.
    noEob.bits(109, 7);  // 120 zeros: 258 in all
    noEob.bits(0, 16);
    cases.push_back({"no end-of-block", noEob.take(), "no end-of-block code"});

    BitWriter tooMany;
    tooMany.bits(1, 1);
    tooMany.bits(BTYPE_DYNAMIC, 2);
    // DEFLATE allows at most 286 literal/length codes, but the five-bit field can state up to 288.
    tooMany.bits(30, 5);  // 287 literal/length codes
    tooMany.bits(0, 32);
    cases.push_back({"too many codes", tooMany.take(), "too many length or distance codes"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        const char* rawWhy = nullptr;
        // The stated size 3 and the three letters in the wrapper below do not matter, since each
        // stream fails before a size or checksum is compared. Raw and gzip decoding must name the
        // same reason.
        EXPECT_FALSE(inflate_raw(c.stream, 3, &out, &rawWhy));
        EXPECT_STREQ(rawWhy, c.reason);
        Bytes gz = fixtures::gzip_wrap(c.stream, Bytes(3, 'a'));
        const char* why = nullptr;
        EXPECT_FALSE(inflate_gzip(gz, &out, &why));
        EXPECT_STREQ(why, c.reason);
        // zlib rejects the same streams.
        EXPECT_FALSE(fixtures::zlib_inflate(c.stream, false, &out));
    }
}

TEST_F(GzipTest, RepeatMayRunIntoDistanceLengths) {
    // One list of 258 literal/length and 4 distance lengths, where the
    // repeat after symbol 256's length covers 257 and all four distance
    // lengths. Code-length code: 0, 2, 16 and 18 of two bits each.
    int clen[19] = {0};
    // Four two-bit codes fill the code space exactly. In symbol order 0, 2, 16 and 18 get the
    // codes 0, 1, 2 and 3, which is the mapping in sym.
    clen[0] = clen[2] = clen[16] = clen[18] = 2;
    BitWriter w = dynamic_header(258, 4, clen);
    auto sym = [&](int s) { w.code(s == 0 ? 0 : s == 2 ? 1 : s == 16 ? 2 : 3, 2); };
    sym(18);
    w.bits(97 - 11, 7);  // 0..96 unused
    sym(2);              // 'a'
    sym(2);              // 'b'
    sym(18);
    w.bits(138 - 11, 7);  // 99..236 unused
    sym(18);
    w.bits(19 - 11, 7);  // 237..255 unused
    sym(2);              // end of block
    // The repeat copies the length 2 just given to symbol 256. The list then has 97 + 2 + 138 + 19
    // + 1 + 5 = 262 entries, the 258 and 4 announced in the header. A decoder that started afresh
    // for the distance lengths would fail here.
    sym(16);
    w.bits(5 - 3, 2);  // 257 and the four distance codes
    // Data: a, b, length 3 at distance 2, end: "ababa".
    w.code(0, 2);
    w.code(1, 2);
    w.code(3, 2);
    w.code(1, 2);
    w.code(2, 2);
    Bytes stream = w.take();
    const Bytes expected = {'a', 'b', 'a', 'b', 'a'};
    Bytes out;
    // zlib decodes the stream first, which shows that the hand-made bits are valid before the
    // reader is judged by them.
    ASSERT_TRUE(fixtures::zlib_inflate(stream, false, &out));
    ASSERT_EQ(out, expected);
    ASSERT_TRUE(inflate_raw(stream, 5, &out));
    EXPECT_EQ(out, expected);
}

}  // namespace

namespace {

TEST(GzipCrc32Test, MatchesZlibAtEveryLengthAndAlignment) {
    Bytes data = fixtures::sample_random(4096, 5);
    // Sixteen offsets cover every start within a 16-byte step. The longest read ends at 15 + 4000
    // = 4015, inside the 4096 bytes. Many of the lengths lie at or next to multiples of 64, where
    // a routine that works in blocks passes to its remainder.
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{63}, size_t{64}, size_t{65},
                              size_t{127}, size_t{128}, size_t{200}, size_t{255}, size_t{256}, size_t{257},
                              size_t{383}, size_t{384}, size_t{400}, size_t{1000}, size_t{4000}}) {
            uint32_t expected = static_cast<uint32_t>(crc32(0, data.data() + offset, static_cast<uInt>(length)));
            EXPECT_EQ(gzip_crc32(0, data.data() + offset, length), expected) << offset << "+" << length;
        }
    }
    // Continuing a running value gives the CRC of the whole.
    uint32_t part = gzip_crc32(0, data.data(), 1000);
    EXPECT_EQ(gzip_crc32(part, data.data() + 1000, 3000), static_cast<uint32_t>(crc32(0, data.data(), 4000)));
}

}  // namespace

namespace {

// Every allocation of a decode failing in turn: null and nothing left
// behind, for a stored, a fixed and a dynamic member.
TEST(GzipAllocation, EveryFailureGivesNullWithoutLeaks) {
    Bytes text = fixtures::sample_text(3000);
    struct Case {
        const char* name;
        Bytes member;
    } cases[] = {{"stored", fixtures::gzip_compress(text, 0)},
                 {"fixed", fixtures::gzip_compress(text, 6, Z_FIXED)},
                 {"dynamic", fixtures::gzip_compress(text, 9)}};
    for (const Case& c : cases) {
        // The array is made outside the callback, so its own allocation is not among those that
        // fail, and each attempt decodes the same input.
        _bytearr* a = to_array(c.member);
        kavro_test::expect_allocation_failures_handled(
            [&]() -> _bytearr* {
                _gzip* g = create_gzipforbytes(a);
                if (!g)
                    return nullptr;
                _bytearr* r = gzip_inflate(g);
                // The reader is freed whether or not the decode gave a result, so a failed attempt
                // leaves nothing behind. A reader that could not be created at all has already
                // returned null above.
                gzip_free_with_zipbytes(g);
                return r;
            },
            c.name);
        object_free(&a->head);
    }
}

}  // namespace
