// test-links: lib codec
// Alpha run tables: the encodings of the documented rows in both forms, every
// source mode of scan_line_data, damaged tables that must stay inside their
// row, and a random round-trip property.
// test-labels: valgrind
#include "codec/alpharun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "lib/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the encoded bytes out and frees the row, so the caller must not touch it afterwards. A
// null row would be dereferenced here, which is why the refusal tests compare the raw result of
// scan_line_data instead. The view as uint8_t lets run types such as 255 compare as unsigned.
Bytes row_bytes(_s_bytearr* row) {
    Bytes b(reinterpret_cast<uint8_t*>(row->data), reinterpret_cast<uint8_t*>(row->data) + row->length);
    s_bytearr_free(row);
    return b;
}

// Mode 1 over alpha bytes (the alpha-carrying form).
Bytes carrying(const Bytes& alphas) {
    Bytes copy = alphas;
    copy.push_back(0);  // never empty for data()
    // The width is the size of alphas, not of copy, so the extra zero is never part of the encoded
    // row. With no index array, mode 1 reads the pointer as plain alpha bytes, although the
    // parameter is an int pointer.
    return row_bytes(scan_line_data(1, nullptr, nullptr, static_cast<int>(alphas.size()),
                                    reinterpret_cast<int*>(copy.data()), nullptr, 1, nullptr));
}

// Mode 3 over 32-bit pixels with these alphas (the span form).
Bytes span(const Bytes& alphas) {
    // One spare element keeps data() non-null for the empty row; a null pixel pointer is a refusal
    // of its own.
    std::vector<int32_t> px(alphas.size() + 1);
    // Alpha goes into the top byte over a fixed non-zero colour, so a clear pixel is 0x00123456
    // and not plain zero: only the top byte may decide the run. The cast to uint32_t comes before
    // the shift because 128 << 24 does not fit a signed int.
    for (size_t i = 0; i < alphas.size(); ++i)
        px[i] = static_cast<int32_t>(static_cast<uint32_t>(alphas[i]) << 24 | 0x123456u);
    return row_bytes(scan_line_data(3, nullptr, nullptr, static_cast<int>(alphas.size()), px.data(), nullptr, 1,
                                    nullptr));
}

// Reads a span-form row back into alphas, taking mixed stretches from the
// pixels' alphas; fails the test on a malformed row.
Bytes read_span(const Bytes& row, const Bytes& alphas) {
    Bytes out;
    size_t pos = 0;
    while (pos < row.size()) {
        EXPECT_LE(pos + 3, row.size());
        int type = row[pos];
        // The length is big-endian, so the bytes 1, 44 read as 1 * 256 + 44 = 300.
        int length = row[pos + 1] << 8 | row[pos + 2];
        // Mixed segments carry no alpha bytes in this form, so the next header follows three bytes
        // on for every type.
        pos += 3;
        EXPECT_GT(length, 0);
        for (int i = 0; i < length; ++i) {
            if (type == ALPHA_RUN_MIXED) {
                // out.size() is also the index of the pixel being rebuilt. Pixels claimed past the
                // row's end become 0, which leaves the result longer than the row and fails the
                // caller's comparison.
                out.push_back(out.size() < alphas.size() ? alphas[out.size()] : 0);
            } else {
                EXPECT_TRUE(type == 0 || type == 255) << "type " << type;
                out.push_back(static_cast<uint8_t>(type));
            }
        }
    }
    return out;
}

// One input row with its expected encoding in each form. Both forms use three-byte headers of
// type, high length byte and low length byte; the carrying form adds the alphas after each mixed
// header. Two pixels of 128 are thus 1, 0, 2, 128, 128 in one and 1, 0, 2 in the other.
struct RowCase {
    const char* name;
    Bytes alphas;
    Bytes carrying;
    Bytes span;
};

// The rows pin the threshold for a run at four equal clear or opaque pixels. Three opaque pixels
// stay mixed, four become 255, 0, 4, and shorter stretches merge with their partial neighbours
// into a single mixed segment.
TEST(AlphaRun, DocumentedRowsInBothForms) {
    const RowCase cases[] = {
        {"runs and mixed", {0, 0, 0, 0, 128, 128, 255, 255, 255, 255, 255},
         {0, 0, 4, 1, 0, 2, 128, 128, 255, 0, 5}, {0, 0, 4, 1, 0, 2, 255, 0, 5}},
        {"short opaque stretch is mixed", {255, 255, 255}, {1, 0, 3, 255, 255, 255}, {1, 0, 3}},
        {"run between mixed", {10, 0, 0, 0, 0, 20}, {1, 0, 1, 10, 0, 0, 4, 1, 0, 1, 20}, {1, 0, 1, 0, 0, 4, 1, 0, 1}},
        {"five clear", {0, 0, 0, 0, 0}, {0, 0, 5}, {0, 0, 5}},
        {"one partial pixel", {128}, {1, 0, 1, 128}, {1, 0, 1}},
        {"short runs join one mixed segment", {0, 0, 1, 0, 0}, {1, 0, 5, 0, 0, 1, 0, 0}, {1, 0, 5}},
        {"run of exactly four opaque", {255, 255, 255, 255}, {255, 0, 4}, {255, 0, 4}},
        {"three clear then four opaque", {0, 0, 0, 255, 255, 255, 255}, {1, 0, 3, 0, 0, 0, 255, 0, 4},
         {1, 0, 3, 255, 0, 4}},
        {"clear run straight into opaque run", {0, 0, 0, 0, 255, 255, 255, 255}, {0, 0, 4, 255, 0, 4},
         {0, 0, 4, 255, 0, 4}},
        {"empty row", {}, {}, {}},
    };
    for (const RowCase& c : cases) {
        // The empty row must give a row object of length 0 and not null, since row_bytes reads
        // through the result.
        EXPECT_EQ(carrying(c.alphas), c.carrying) << c.name;
        EXPECT_EQ(span(c.alphas), c.span) << c.name;
    }
}

TEST(AlphaRun, LongRunLengthsAreBigEndian) {
    Bytes opaque(300, 255);
    EXPECT_EQ(carrying(opaque), (Bytes{255, 1, 44}));
    // Equal alphas form a run only when they are 0 or 255. These 300 sevens are therefore one
    // mixed segment of 3 + 300 = 303 bytes.
    Bytes mixed(300, 7);
    Bytes enc = carrying(mixed);
    ASSERT_EQ(enc.size(), 303u);
    EXPECT_EQ(enc[0], 1);
    EXPECT_EQ(enc[1] << 8 | enc[2], 300);
}

TEST(AlphaRun, ModeOneLooksUpIndicesAndPacksSixteenBits) {
    // Memory-order pixels: red low byte, alpha top byte.
    int32_t palette[300] = {};
    palette[1] = static_cast<int32_t>(0x80F8FC08u);  // alpha 0x80
    // Entry 258 is 0x0102, the index that the two-byte case below spells as 0x01, 0x02. Its alpha
    // is 0xFF.
    palette[258] = static_cast<int32_t>(0xFF0000FFu);
    unsigned char one[] = {1, 1};
    uint16_t target[2] = {};
    _OutputStream* plain = OutputStream_Create2(16);
    Bytes enc = row_bytes(scan_line_data(1, nullptr, plain, 2, palette, one, 1, target));
    EXPECT_EQ(enc, (Bytes{1, 0, 2, 0x80, 0x80}));
    // bits 19-23 into 11-15, 10-15 into 5-10, 3-7 into 0-4
    uint32_t px = 0x80F8FC08u;
    // Worked through, blue 0xF8 gives 31 << 11, green 0xFC gives 63 << 5 and red 0x08 gives 1, so
    // the packed value is 0xFFE1.
    uint16_t packed = static_cast<uint16_t>(((px >> 19) & 0x1F) << 11 | ((px >> 10) & 0x3F) << 5 | ((px >> 3) & 0x1F));
    EXPECT_EQ(target[0], packed);
    EXPECT_EQ(target[1], packed);
    // The third argument's stream receives the bare alphas, one byte for each pixel and no
    // headers: two bytes here against five in the encoded row.
    ASSERT_EQ(plain->position, 2);
    EXPECT_EQ(plain->buffer[0], 0x80);
    OutputStream_Close(plain);

    // With an index size of 2, eight bytes make four pixels. The high byte comes first; read the
    // other way round, the index would be 513, past the 300 entries.
    unsigned char two[] = {0x01, 0x02, 0x01, 0x02, 0x01, 0x02, 0x01, 0x02};
    EXPECT_EQ(row_bytes(scan_line_data(1, nullptr, nullptr, 4, palette, two, 2, nullptr)), (Bytes{255, 0, 4}));
}

TEST(AlphaRun, SpanModesWriteTheTargetAndTheStream) {
    int32_t palette[4] = {0, static_cast<int32_t>(0xFF102030u), static_cast<int32_t>(0x40000000u), 0};
    // Looked up, the alphas are four times 0, then 255, 64, 255. That gives a clear run of 4 and a
    // mixed segment of 3, which both modes must encode alike.
    unsigned char indices[] = {0, 0, 0, 0, 1, 2, 1};
    for (int mode : {2, 3}) {
        uint32_t target[7] = {};
        _OutputStream* out = OutputStream_Create2(8);
        Bytes enc = row_bytes(scan_line_data(mode, out, nullptr, 7, palette, indices, 1, target));
        EXPECT_EQ(enc, (Bytes{0, 0, 4, 1, 0, 3})) << mode;
        EXPECT_EQ(target[4], 0xFF102030u);
        EXPECT_EQ(target[5], 0x40000000u);
        // The second argument's stream gets the same bytes as the returned row, headers included.
        ASSERT_EQ(out->position, 6);
        EXPECT_EQ(Bytes(out->buffer, out->buffer + 6), enc);
        OutputStream_Close(out);
    }
    // Without indices, mode 3 takes the pixels directly and copies them unchanged to the target.
    // The alphas 255, 255, 0 hold no run of four, so the row is one mixed segment.
    int32_t row[3] = {static_cast<int32_t>(0xFF000001u), static_cast<int32_t>(0xFF000002u), 3};
    int32_t copy[3] = {};
    EXPECT_EQ(row_bytes(scan_line_data(3, nullptr, nullptr, 3, row, nullptr, 1, copy)), (Bytes{1, 0, 3}));
    EXPECT_EQ(std::memcmp(row, copy, sizeof row), 0);
}

TEST(AlphaRun, RefusesWhatItCannotEncode) {
    int32_t px[4] = {};
    EXPECT_EQ(scan_line_data(0, nullptr, nullptr, 4, px, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(scan_line_data(4, nullptr, nullptr, 4, px, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(scan_line_data(1, nullptr, nullptr, 4, nullptr, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(scan_line_data(3, nullptr, nullptr, -1, px, nullptr, 1, nullptr), nullptr);
    // px holds only four pixels, so the width has to be refused before any of them is read.
    EXPECT_EQ(scan_line_data(3, nullptr, nullptr, kAlphaRowMaxWidth + 1, px, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(analyse_alpha(nullptr, 4, 4), nullptr);
    EXPECT_EQ(analyse_alpha32(nullptr, 4, 4), nullptr);
    EXPECT_EQ(create_alpha(nullptr, 4, 4), nullptr);
}

_s_bytearr* table(const Bytes& b) {
    _s_bytearr* a = s_bytearr_create(static_cast<int>(b.size()));
    // An empty vector may return null from data(), which memcpy must not be given.
    if (!b.empty())
        std::memcpy(a->data, b.data(), b.size());
    return a;
}

TEST(AlphaRun, DecodingStaysInsideEachRow) {
    // Row 0: a zero-length mixed header is skipped; row 1: a run longer than
    // the row; row 2: a mixed segment claiming more bytes than it has; row 3:
    // a header cut short; row 4: missing.
    _s_bytearr** rows = static_cast<_s_bytearr**>(Memory_Calloc(5, sizeof(_s_bytearr*)));
    rows[0] = table({1, 0, 0, 255, 0, 2, 1, 0, 2, 9, 8});
    // The length 0x7FFF is 32767, which has to be cut to the four pixels of the row.
    rows[1] = table({255, 0x7F, 0xFF});
    rows[2] = table({1, 0, 50, 5, 6});
    rows[3] = table({255, 0});
    unsigned char* plane = create_alpha(rows, 4, 5);
    ASSERT_NE(plane, nullptr);
    // Four bytes for each of five rows. Pixels that a damaged row does not supply stay 0, as after
    // the 5, 6 of row 2.
    const Bytes expect = {255, 255, 9, 8, 255, 255, 255, 255, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(plane, plane + 20), expect);
    Memory_Free(plane);
    alpha_rows_free(rows, 5);
}

TEST(AlphaRun, RandomRowsRoundTrip) {
    // The fixed seed makes a failing picture repeatable.
    std::mt19937 rng(12345);
    const int width = 97, height = 40;
    Bytes alpha(static_cast<size_t>(width) * height);
    std::vector<int32_t> pixels(alpha.size());
    for (int y = 0; y < height; ++y) {
        // Mostly runs of varying length, as sprites have, with partial edges.
        int x = 0;
        while (x < width) {
            int kind = static_cast<int>(rng() % 4);
            // Lengths of 1 to 9 fall on both sides of the run threshold of four.
            int len = 1 + static_cast<int>(rng() % 9);
            for (int i = 0; i < len && x < width; ++i, ++x) {
                uint8_t v = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(rng());
                alpha[static_cast<size_t>(y) * width + x] = v;
                pixels[static_cast<size_t>(y) * width + x] = static_cast<int32_t>(static_cast<uint32_t>(v) << 24 | rng() % 0xFFFFFF);
            }
        }
    }
    _s_bytearr** rows = analyse_alpha(alpha.data(), width, height);
    ASSERT_NE(rows, nullptr);
    unsigned char* plane = create_alpha(rows, width, height);
    EXPECT_EQ(Bytes(plane, plane + alpha.size()), alpha);
    Memory_Free(plane);
    alpha_rows_free(rows, height);

    _s_bytearr** spans = analyse_alpha32(pixels.data(), width, height);
    ASSERT_NE(spans, nullptr);
    for (int y = 0; y < height; ++y) {
        Bytes rowAlpha(alpha.begin() + y * width, alpha.begin() + (y + 1) * width);
        Bytes enc(reinterpret_cast<uint8_t*>(spans[y]->data), reinterpret_cast<uint8_t*>(spans[y]->data) + spans[y]->length);
        // read_span fills mixed stretches from rowAlpha itself, so this check proves the runs and
        // the total length. A run wrongly stored as mixed shows up only in the comparison with
        // stripped below.
        EXPECT_EQ(read_span(enc, rowAlpha), rowAlpha) << "row " << y;
        // The span form is the carrying form without the mixed bytes.
        _s_bytearr* c = scan_line_data(1, nullptr, nullptr, width, reinterpret_cast<int*>(rowAlpha.data()), nullptr, 1, nullptr);
        Bytes carried = row_bytes(c);
        Bytes stripped;
        for (size_t pos = 0; pos < carried.size();) {
            int type = carried[pos];
            int length = carried[pos + 1] << 8 | carried[pos + 2];
            stripped.insert(stripped.end(), carried.begin() + pos, carried.begin() + pos + 3);
            // Only type 1 is followed by alpha bytes, so 1, 0, 2, 128, 128 contributes its header
            // and then moves on by five.
            pos += 3 + (type == 1 ? length : 0);
        }
        EXPECT_EQ(enc, stripped) << "row " << y;
    }
    alpha_rows_free(spans, height);
}

}  // namespace
