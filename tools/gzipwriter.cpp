// gzip and raw DEFLATE fixtures through zlib, hand-made bit streams, and
// sample data for the decoder's tests, fuzz seeds and benchmarks.
#include "tools/gzipwriter.h"

#include <zlib.h>

#include <cstring>

namespace fixtures {

namespace {

// Makes compressed fixtures and repeatable sample bytes. Gzip and raw streams come from one zlib
// helper that compresses in a single call and differs by the window setting passed in;
// zlib_inflate turns either form back. The bit writer packs hand-made streams into bytes, which
// gzip_wrap can dress as a gzip member. The sample generators share one xorshift step but keep
// their state local and seed it from the caller's number, so the same size and seed give the same
// bytes again.
Bytes deflate_with(const Bytes& data, int level, int strategy, int windowBits, const GzipHeader* header) {
    z_stream s;
    std::memset(&s, 0, sizeof s);
    if (deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK)
        return {};
    gz_header h;
    std::memset(&h, 0, sizeof h);
    Bytes extra;
    std::string name, comment;
    if (header) {
        extra = header->extra;
        name = header->name;
        comment = header->comment;
        // 3 is gzip's code for Unix, fixed so that the header does not depend on the machine; the
        // zeroed struct leaves the time at 0.
        h.os = 3;
        // zlib stores just the addresses of h and its fields and reads them during deflate, so h
        // and these local copies must live until that call is done. A field left null is omitted
        // from the header.
        if (!extra.empty()) {
            h.extra = extra.data();
            h.extra_len = static_cast<uInt>(extra.size());
        }
        if (!name.empty())
            h.name = reinterpret_cast<Bytef*>(&name[0]);
        if (!comment.empty())
            h.comment = reinterpret_cast<Bytef*>(&comment[0]);
        h.hcrc = header->headerCrc ? 1 : 0;
        deflateSetHeader(&s, &h);
    }
    // The single deflate call below must finish the stream, so the buffer has to hold the worst
    // case. deflateBound is asked after the header is set because it counts the header too.
    Bytes out(deflateBound(&s, data.size()) + 64 + extra.size() + name.size() + comment.size());
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    // A finished stream has at least a few bytes, so an empty result can serve as the failure
    // value.
    return rc == Z_STREAM_END ? out : Bytes{};
}

// A state of zero maps to itself and would give zeros from then on. The generators add an offset
// when seeding: seed 1 starts sample_text at 2654435762.
uint32_t next_random(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

Bytes gzip_compress(const Bytes& data, int level, int strategy, const GzipHeader& header) {
    // 31 is the 32 KiB window (15) plus 16, which selects the gzip header and trailer.
    return deflate_with(data, level, strategy, 31, &header);
}

Bytes deflate_raw(const Bytes& data, int level, int strategy) {
    // The negative sign drops header and trailer; the null header skips deflateSetHeader, which
    // zlib accepts for gzip streams alone.
    return deflate_with(data, level, strategy, -15, nullptr);
}

// out is cleared before in is read, so the two must be different vectors. When decoding breaks
// off, out keeps the bytes produced up to then.
bool zlib_inflate(const Bytes& in, bool gzip, Bytes* out) {
    z_stream s;
    std::memset(&s, 0, sizeof s);
    if (inflateInit2(&s, gzip ? 31 : -15) != Z_OK)
        return false;
    out->clear();
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    uint8_t buffer[65536];
    int rc;
    // A full buffer may mean more output is waiting even with no input left, hence the two
    // conditions. Truncated input ends the loop with Z_OK or Z_BUF_ERROR, not Z_STREAM_END, and so
    // gives false.
    do {
        s.next_out = buffer;
        s.avail_out = sizeof buffer;
        rc = inflate(&s, Z_NO_FLUSH);
        out->insert(out->end(), buffer, buffer + (sizeof buffer - s.avail_out));
    } while (rc == Z_OK && (s.avail_out == 0 || s.avail_in > 0));
    inflateEnd(&s);
    return rc == Z_STREAM_END;
}

// Between calls acc_ holds the n_ (0 to 7) bits not yet written, with zeros above them. Bits of
// value from count upwards are ignored; count may be at most 32.
void BitWriter::bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        acc_ |= ((value >> i) & 1u) << n_;
        if (++n_ == 8) {
            out_.push_back(static_cast<uint8_t>(acc_));
            acc_ = 0;
            n_ = 0;
        }
    }
}

// Sends the top bit first, so the code 110 of length 3 lands in the byte as 011, value 3, where
// bits(6, 3) would leave 6.
void BitWriter::code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i)
        bits((code >> i) & 1u, 1);
}

// With n_ at 3 this writes five zero bits; on a byte boundary it does nothing. A stored block's
// length field needs this call first.
void BitWriter::align() {
    if (n_)
        bits(0, 8 - n_);
}

// Does not align: after three loose bits the value straddles two bytes.
void BitWriter::byte(uint8_t b) {
    bits(b, 8);
}

// align leaves acc_ and n_ at zero and the swap empties out_, so the writer can start another
// stream.
Bytes BitWriter::take() {
    align();
    Bytes r;
    r.swap(out_);
    return r;
}

// original is just measured and hashed, not compared with deflate, so passing other bytes gives a
// member whose trailer does not match its content.
Bytes gzip_wrap(const Bytes& deflate, const Bytes& original) {
    static const uint8_t header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    Bytes g(header, header + 10);
    g.resize(10 + deflate.size());
    if (!deflate.empty())
        std::memcpy(g.data() + 10, deflate.data(), deflate.size());
    uint32_t crc = static_cast<uint32_t>(crc32(0, original.data(), static_cast<uInt>(original.size())));
    uint32_t size = static_cast<uint32_t>(original.size());
    // CRC first, then the size modulo 2^32, both low byte first: 0x01020304 goes out as 04 03 02
    // 01.
    for (uint32_t v : {crc, size})
        for (int i = 0; i < 4; ++i)
            g.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return g;
}

Bytes sample_text(size_t size, uint32_t seed) {
    static const char* const words[] = {
        "the", "castle", "farm", "gold", "quest", "map", "hero", "sword", "level", "guild", "north", "gate",
        "<color=0xFF00FF>", "</color>", "attack", "defence", "village", "merchant", "potion", "dragon", "of", "and",
        "to", "a", "in", "is", "world", "server", "player", "item", "123", "4567", "experience", "reward"};
    constexpr size_t kWords = sizeof words / sizeof words[0];
    uint32_t r = seed * 2654435761u + 1;
    Bytes out;
    out.reserve(size + 32);
    int column = 0;
    while (out.size() < size) {
        // A skewed choice, as in prose: a few words carry most of the text.
        uint32_t a = next_random(r) % kWords, b = next_random(r) % kWords;
        // Taking the smaller of two draws favours the front of the list: of 34 words the first
        // comes up about 67 times in 1156, the last about once. Reordering the words therefore
        // changes the mix.
        const char* w = words[a < b ? a : b];
        size_t len = std::strlen(w);
        out.insert(out.end(), w, w + len);
        column += static_cast<int>(len) + 1;
        // The limit is drawn afresh after each word, between 60 and 79, so line lengths vary. The
        // newline takes the place of the separator.
        if (column > 60 + static_cast<int>(next_random(r) % 20)) {
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(next_random(r) % 9 == 0 ? ',' : ' ');
        }
    }
    // The last word and its separator can overshoot by up to 16 bytes, which the reserve allows
    // for; the cut may fall inside a word.
    out.resize(size);
    return out;
}

Bytes sample_image(size_t size, uint32_t seed) {
    uint32_t r = seed * 2246822519u + 7;
    Bytes out;
    out.reserve(size);
    const int width = 256;
    int row = 0;
    while (out.size() < size) {
        // Rows 0 to 15 are gradient, 16 to 31 flat, 32 to 47 textured, then the cycle repeats.
        int kind = (row / 16) % 3;
        uint8_t base = static_cast<uint8_t>(next_random(r));
        for (int x = 0; x < width && out.size() < size; ++x) {
            uint8_t px[4];
            if (kind == 0) {  // gradient
                px[0] = static_cast<uint8_t>(x + row);
                px[1] = static_cast<uint8_t>(x / 2 + base);
                px[2] = static_cast<uint8_t>(row * 3);
                px[3] = 255;
            } else if (kind == 1) {  // flat area with a few edges
                // Stripes 37 pixels wide switch between two levels; base is drawn per row, so the
                // level also jumps from one row to the next.
                uint8_t v = (x / 37) % 2 ? base : static_cast<uint8_t>(base + 90);
                px[0] = v;
                px[1] = v;
                px[2] = static_cast<uint8_t>(v / 2);
                px[3] = x % 64 < 4 ? 0 : 255;
            } else {  // textured: small noise over a ramp
                uint32_t n = next_random(r);
                // One draw serves three channels from separate bits: 0 to 2, 3 to 5, and 6 to 7.
                px[0] = static_cast<uint8_t>(x + (n & 7));
                px[1] = static_cast<uint8_t>(base + ((n >> 3) & 7));
                px[2] = static_cast<uint8_t>(row + ((n >> 6) & 3));
                px[3] = 255;
            }
            for (int c = 0; c < 4 && out.size() < size; ++c)
                out.push_back(px[c]);
        }
        ++row;
    }
    return out;
}

Bytes sample_map(size_t size, uint32_t seed) {
    uint32_t r = seed * 3266489917u + 3;
    Bytes out;
    out.reserve(size + 2);
    uint16_t tile = 17;
    while (out.size() < size) {
        uint32_t n = next_random(r);
        // One draw sets both run length and tile change: n = 25 gives a run of 2 and, as 25 % 5 is
        // 0, a new tile. Remainders 2 to 4 keep the tile, so runs join up.
        int run = 1 + static_cast<int>(n % 24);
        if (n % 5 == 0)
            tile = static_cast<uint16_t>(next_random(r) % 300);
        else if (n % 5 == 1)
            tile = static_cast<uint16_t>(tile + 1);
        for (int i = 0; i < run && out.size() < size; ++i) {
            out.push_back(static_cast<uint8_t>(tile >> 8));
            out.push_back(static_cast<uint8_t>(tile));
        }
    }
    // Tiles are added two bytes at a time, so an odd size ends with a high byte alone.
    out.resize(size);
    return out;
}

Bytes sample_random(size_t size, uint32_t seed) {
    uint32_t r = seed * 374761393u + 11;
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<uint8_t>(next_random(r) >> 11);
    return out;
}

}  // namespace fixtures
