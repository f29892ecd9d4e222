// PNG chunks read one at a time from a stream: the chunks of a picture that
// libpng wrote, in order with their data; and refusals for a damaged CRC, a
// length beyond the stream and a stream cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/pngtrunk.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "tools/pngfixture.h"

namespace {

using fixtures::Bytes;

// Checks the chunk reader against bytes built by the fixtures. stream_of puts those bytes into an
// array and opens a stream over it; the array goes back through keep, and a test closes the stream
// before it frees the array. One test walks a whole picture and compares the name, length and data
// of each chunk, the other feeds in broken chunks and compares the reason given.
_InputStream* stream_of(const Bytes& bytes, _bytearr** keep) {
    *keep = bytearr_create(static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), (*keep)->data);
    return InputStream_Create_FromByteArray(*keep);
}

// The text is copied before it is freed: the char buffer goes to Memory_Free and the name string
// to object_free, since both are the caller's to release.
std::string name_of(_pngtrunk* c) {
    _wstring* n = pngtrunk_get_name(c);
    char* s = string_to_char(n);
    std::string out = s;
    Memory_Free(s);
    object_free(&n->head);
    return out;
}

Bytes picture() {
    fixtures::PngDesc d;
    d.width = 5;
    d.height = 3;
    d.samples = fixtures::sample_samples(5, 3, 6, 8);
    return fixtures::png_write(d);
}

TEST(PngTrunk, ReadsEveryChunkOfAPictureInOrder) {
    const Bytes png = picture();
    const std::vector<fixtures::PngChunk> expected = fixtures::png_chunks(png);
    _bytearr* keep = nullptr;
    // Skips the 8-byte PNG signature, because the reader has to start at a chunk's length field.
    _InputStream* in = stream_of(Bytes(png.begin() + 8, png.end()), &keep);
    for (const fixtures::PngChunk& e : expected) {
        _pngtrunk* c = pngtrunk_read(in);
        ASSERT_NE(c, nullptr) << e.type;
        EXPECT_EQ(name_of(c), e.type);
        ASSERT_EQ(pngtrunk_get_data_length(c), static_cast<int>(e.length));
        _bytearr* data = pngtrunk_get_data(c);
        // The offset counts from the start of the file, signature included; 8 more bytes pass the
        // length and type fields.
        const auto from = png.begin() + static_cast<long>(e.offset + 8);
        EXPECT_EQ(Bytes(data->data, data->data + data->length), Bytes(from, from + e.length));
        object_free(&data->head);
        pngtrunk_free(c);
    }
    EXPECT_EQ(pngtrunk_read(in), nullptr) << "nothing after IEND";
    InputStream_Close(in);
    object_free(&keep->head);
}

TEST(PngTrunk, DamagedChunksAreRefused) {
    const Bytes chunk = fixtures::png_chunk("tEXt", Bytes{'a', 'b', 'c'});
    Bytes badCrc = chunk;
    badCrc.back() ^= 1;
    Bytes longer = chunk;
    // The length is stored high byte first, so changing byte 3 turns 3 into 200 while only 7 bytes
    // follow the type.
    longer[3] = 200;
    // Of the chunk's 15 bytes (4 length, 4 type, 3 data, 4 CRC) 14 remain.
    const Bytes cut(chunk.begin(), chunk.end() - 1);
    const struct {
        const char* what;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"CRC with a bit flipped", badCrc, "CRC mismatch"},
        {"length 200 past the stream", longer, "chunk runs past the stream"},
        {"last CRC byte missing", cut, "chunk runs past the stream"},
        {"three bytes", Bytes{0, 0, 0}, "chunk cut short"},
    };
    for (const auto& c : cases) {
        _bytearr* keep = nullptr;
        _InputStream* in = stream_of(c.bytes, &keep);
        Refusal why;
        EXPECT_EQ(pngtrunk_read(in, &why), nullptr) << c.what;
        EXPECT_STREQ(why.why, c.reason) << c.what;
        InputStream_Close(in);
        object_free(&keep->head);
    }
    _bytearr* keep = nullptr;
    _InputStream* in = stream_of(chunk, &keep);
    _pngtrunk* c = pngtrunk_read(in);
    ASSERT_NE(c, nullptr) << "the undamaged chunk reads";
    EXPECT_EQ(name_of(c), "tEXt");
    pngtrunk_free(c);
    pngtrunk_free(nullptr);
    EXPECT_EQ(pngtrunk_get_data_length(nullptr), 0);
    InputStream_Close(in);
    object_free(&keep->head);
}

}  // namespace
