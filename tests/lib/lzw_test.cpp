// The LZW coder: the wire-format vectors, a full dictionary, round trips
// through the expander, and malformed data for the expander.
// test-labels: valgrind sweep
#include "lib/lzw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/reason.h"
#include "tests/support/sweep.h"
#include "tools/gzipwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

_bytearr* to_array(const Bytes& b) {
    _bytearr* a = bytearr_create(static_cast<int>(b.size()));
    if (!b.empty())
        std::memcpy(a->data, b.data(), b.size());
    return a;
}

Bytes from_array(const _bytearr* a) {
    return Bytes(reinterpret_cast<const uint8_t*>(a->data), reinterpret_cast<const uint8_t*>(a->data) + a->length);
}

// Compresses; empty for a null result.
Bytes compress(const Bytes& in, bool* isNull = nullptr) {
    _bytearr* a = to_array(in);
    _bytearr* r = lzw_compress(a);
    object_free(&a->head);
    if (isNull)
        *isNull = r == nullptr;
    if (!r)
        return {};
    Bytes out = from_array(r);
    object_free(&r->head);
    return out;
}

// Expands; false for a null result, with the reason given in *why.
bool expand(const Bytes& in, Bytes* out, Refusal* why = nullptr) {
    _bytearr* a = to_array(in);
    _bytearr* r = lzw_expand(a, why);
    object_free(&a->head);
    if (!r)
        return false;
    *out = from_array(r);
    object_free(&r->head);
    return true;
}

// The 12-bit codes of a compressed stream, most significant bit first.
std::vector<int> codes_of(const Bytes& b) {
    std::vector<int> codes;
    for (size_t bit = 0; bit + 12 <= b.size() * 8; bit += 12) {
        int code = 0;
        for (int k = 0; k < 12; ++k)
            code = code << 1 | ((b[(bit + k) / 8] >> (7 - (bit + k) % 8)) & 1);
        codes.push_back(code);
    }
    return codes;
}

class LzwTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = Memory_Stats().liveBlocks; }
    void TearDown() override { EXPECT_EQ(Memory_Stats().liveBlocks, before_) << "runtime blocks leaked"; }
    int64_t before_ = 0;
};

TEST_F(LzwTest, WireVectors) {
    struct Case {
        const char* text;
        Bytes expected;
    } cases[] = {
        {"a", {0x06, 0x1F, 0xFF, 0x00}},
        {"abababab", {0x06, 0x10, 0x62, 0x10, 0x01, 0x02, 0x06, 0x2F, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes in(c.text, c.text + std::strlen(c.text));
        EXPECT_EQ(compress(in), c.expected);
    }
}

TEST_F(LzwTest, NullAndEmptyInputGiveNull) {
    EXPECT_EQ(lzw_compress(nullptr), nullptr);
    bool isNull = false;
    compress({}, &isNull);
    EXPECT_TRUE(isNull);
    lzw_free(nullptr);
}

TEST_F(LzwTest, FullDictionaryCodesWithExistingStrings) {
    // Random bytes make a new string for almost every code, so the
    // dictionary fills early; the rest must use codes up to 4094 only and
    // still expand to the input.
    Bytes in = fixtures::sample_random(60000, 9);
    Bytes packed = compress(in);
    std::vector<int> codes = codes_of(packed);
    ASSERT_GT(codes.size(), 3839u + 100u);
    int next = 256;
    bool sawLast = false;
    size_t i = 0;
    for (; i < codes.size() && codes[i] != LZW_END_CODE; ++i) {
        // A code may name at most the string the expander is about to define.
        EXPECT_LE(codes[i], i == 0 ? 255 : next) << "code " << i;
        if (i > 0 && next <= LZW_MAX_CODE)
            ++next;
        sawLast |= codes[i] == LZW_MAX_CODE;
    }
    EXPECT_EQ(next, LZW_MAX_CODE + 1);
    EXPECT_TRUE(sawLast);
    ASSERT_LT(i, codes.size());
    Bytes back;
    ASSERT_TRUE(expand(packed, &back));
    EXPECT_EQ(back, in);
}

TEST_F(LzwTest, RoundTrips) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"one byte", {0xFF}},
        {"all byte values", all},
        {"one repeated byte", Bytes(10000, 7)},
        {"text", fixtures::sample_text(30000)},
        {"map", fixtures::sample_map(20000)},
        {"random", fixtures::sample_random(5000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes back;
        ASSERT_TRUE(expand(compress(c.data), &back));
        EXPECT_EQ(back, c.data);
    }
}

TEST_F(LzwTest, MalformedDataGivesNull) {
    Bytes good = compress(Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'});
    struct Case {
        const char* name;
        Bytes data;
        const char* reason;
    } cases[] = {
        {"empty", {}, "data ends before the end code"},
        {"no end code", Bytes(good.begin(), good.begin() + 5), "data ends before the end code"},
        {"first code not a byte", {0x10, 0x0F, 0xFF, 0x00}, "first code is not a byte"},  // 0x100 first
        {"code beyond the dictionary", {0x06, 0x11, 0x05, 0xFF, 0xF0}, "code beyond the dictionary"},  // 0x061, 0x105
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        Refusal why;
        EXPECT_FALSE(expand(c.data, &out, &why));
        EXPECT_STREQ(why.why, c.reason);
    }
}

// Every allocation of an expansion failing in turn: the bytes come out
// whole or not at all.
TEST(LzwSweep, EveryAllocationOfAnExpansionFailsInTurn) {
    _bytearr* text = to_array(fixtures::sample_text(3000));
    _bytearr* packed = lzw_compress(text);
    object_free(&text->head);
    ASSERT_NE(packed, nullptr);
    kavro_test::Sweep<_bytearr> s;
    s.what = "lzw expansion";
    s.make = [&] { return lzw_expand(packed); };
    s.describe = [](_bytearr* a) {
        const Bytes b = from_array(a);
        return std::string(b.begin(), b.end());
    };
    kavro_test::run_sweep(s);
    object_free(&packed->head);
}

}  // namespace
