// test-links: lib cpci/gl
// The bitmap's stream form: written by save, read back by load word for
// word, and refused whole when its header disagrees with itself, exceeds the
// cap or the stream ends early.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cpci/gl/GLTextures.h"
#include "lib/object.h"
#include "lib/streams.h"

namespace {

// Copies the bytes before freeing the array. The stream stays open and is closed by the caller.
std::vector<uint8_t> bytes_of(_OutputStream* out) {
    _bytearr* a = OutputStream_ToByteArray(out);
    std::vector<uint8_t> v(a->data, a->data + a->length);
    object_free(&a->head);
    return v;
}

// The stream and its byte array are gone before the bitmap is returned, so the bitmap must own its
// pixels. The result is null on refusal, with the reason in why if one is given.
std::unique_ptr<CGLBitmapData> load(const std::vector<uint8_t>& bytes, Refusal* why = nullptr) {
    _bytearr* a = bytearr_create(static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), a->data);
    _InputStream* in = InputStream_Create_FromByteArray(a);
    std::unique_ptr<CGLBitmapData> b(CGLBitmapData::load(in, why));
    InputStream_Close(in);
    object_free(&a->head);
    return b;
}

// Thirteen bytes: the flag, then three big-endian words. The cast to unsigned lets negative values
// be written too; -20 becomes FF FF FF EC.
std::vector<uint8_t> header(int flag, int w, int h, int length) {
    std::vector<uint8_t> v{static_cast<uint8_t>(flag)};
    for (int n : {w, h, length})
        for (int s = 24; s >= 0; s -= 8)
            v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(n) >> s));
    return v;
}

TEST(BitmapStream, SavedBitmapsReadBackWordForWord) {
    _intarr* pixels = intarr_create(6);
    // The first word has four different bytes, so a wrong byte order shows. The others cover the
    // sign bit, all ones and zero.
    const int32_t words[6] = {0x11223344, -1, 0, 0x7F000001, static_cast<int32_t>(0x80FF00FFu), 42};
    std::copy(words, words + 6, pixels->data);
    CGLBitmapData bitmap(pixels, 3, 2);
    object_free(&pixels->head);
    _OutputStream* out = OutputStream_Create();
    bitmap.save(out);
    std::vector<uint8_t> written = bytes_of(out);
    OutputStream_Close(out);

    // The length counts bytes, not words: 3 * 2 * 4 = 24.
    std::vector<uint8_t> expected = header(1, 3, 2, 24);
    for (int32_t w : words)
        for (int s = 24; s >= 0; s -= 8)
            expected.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> s));
    EXPECT_EQ(written, expected) << "big-endian: flag, width, height, byte length, words";

    std::unique_ptr<CGLBitmapData> back = load(written);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    ASSERT_TRUE(back->isValid());
    EXPECT_EQ(std::vector<int32_t>(back->pixels->data, back->pixels->data + 6), std::vector<int32_t>(words, words + 6));
}

TEST(BitmapStream, AnInvalidBitmapWritesNoBitmap) {
    // It has a size but no pixels, so save writes the single flag byte 0 and no header fields.
    CGLBitmapData empty(nullptr, 4, 4);
    _OutputStream* out = OutputStream_Create();
    empty.save(out);
    EXPECT_EQ(bytes_of(out), std::vector<uint8_t>{0});
    OutputStream_Close(out);
    EXPECT_EQ(load({0}), nullptr);
}

TEST(BitmapStream, BadHeadersAndShortStreamsAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // A 2 x 1 bitmap needs 8 bytes of pixels after the 13 of the header. cut lacks the last of
    // these 21.
    std::vector<uint8_t> full = header(1, 2, 1, 8);
    full.resize(full.size() + 8, 0xAB);
    std::vector<uint8_t> cut = full;
    cut.pop_back();
    // Each refused size carries a length that agrees with it, such as 5 * -1 * 4 = -20, so only
    // the size check can catch it. The product 32767 * 32767 * 4 is 4294705156, which wraps to
    // -262140 in 32 bits. The header holds that wrapped value, so the comparison must use a wider
    // type to notice.
    const std::vector<Case> cases = {
        {"empty stream", {}, "header cut short"},
        {"flag 0", {0}, "no bitmap"},
        {"flag 2", header(2, 1, 1, 4), "unknown form flag"},
        {"header cut short", {1, 0, 0, 0, 1, 0}, "header cut short"},
        {"length disagrees with the size", header(1, 2, 2, 12), "byte length disagrees with the size"},
        {"zero width", header(1, 0, 5, 0), "size out of range"},
        {"negative height", header(1, 5, -1, -20), "size out of range"},
        {"side above the cap", header(1, CGLBitmapData::kMaxSide + 1, 1, (CGLBitmapData::kMaxSide + 1) * 4),
         "size out of range"},
        {"overflowing product", header(1, 32767, 32767, static_cast<int>(32767LL * 32767 * 4)),
         "byte length disagrees with the size"},
        {"pixels cut short", cut, "pixels cut short"},
    };
    for (const Case& c : cases) {
        Refusal why;
        // Every case gives null, so the reason is what shows that the intended check refused it.
        EXPECT_EQ(load(c.bytes, &why), nullptr) << c.what;
        EXPECT_STREQ(why.why, c.reason) << c.what;
    }
    // Shows that cut was refused for its missing byte alone.
    EXPECT_NE(load(full), nullptr) << "the whole stream reads";
}

}  // namespace
