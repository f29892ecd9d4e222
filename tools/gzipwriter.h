// Fixture writers for the DEFLATE and gzip decoder: gzip members and raw
// DEFLATE streams made by zlib with chosen levels, strategies and header
// fields, a bit writer for hand-made streams, and deterministic sample data
// shaped like the engine's inputs (text, image rows, tile maps).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

struct GzipHeader {
    Bytes extra;           // FEXTRA when non-empty
    std::string name;      // FNAME when non-empty
    std::string comment;   // FCOMMENT when non-empty
    bool headerCrc = false;  // FHCRC
};

// A gzip member through zlib's deflate with the given level (0-9) and
// strategy (Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED).
Bytes gzip_compress(const Bytes& data, int level = 6, int strategy = 0, const GzipHeader& header = {});
// A raw DEFLATE stream (no header or trailer).
Bytes deflate_raw(const Bytes& data, int level = 6, int strategy = 0);
// zlib's own decoding of a gzip member (windowBits 31) or a raw stream
// (windowBits -15); false unless zlib reaches the end of the stream.
bool zlib_inflate(const Bytes& in, bool gzip, Bytes* out);

// Writes DEFLATE bit fields: numbers least significant bit first, Huffman
// codes most significant bit first.
class BitWriter {
public:
    void bits(uint32_t value, int count);
    void code(uint32_t code, int length);
    void align();
    void byte(uint8_t b);
    Bytes take();

private:
    Bytes out_;
    uint32_t acc_ = 0;
    int n_ = 0;
};

// Wraps raw DEFLATE data as a gzip member with a correct CRC-32 and size of
// the given original bytes.
Bytes gzip_wrap(const Bytes& deflate, const Bytes& original);

// Deterministic sample data of about the given size.
Bytes sample_text(size_t size, uint32_t seed = 1);   // words, lines, markup
Bytes sample_image(size_t size, uint32_t seed = 2);  // RGBA rows: gradients, flat areas, noise
Bytes sample_map(size_t size, uint32_t seed = 3);    // big-endian 16-bit tile numbers in runs
Bytes sample_random(size_t size, uint32_t seed = 4);

}  // namespace fixtures
