// DEFLATE and gzip decoding for the engine's own formats. Sections: CRC-32,
// Huffman tables, the bit reader and output, block decoding, the gzip
// member, the reader record.
//
// Every read and write is bounded: the bit reader never loads past the input
// (missing bits read as zero and are counted, see Inflater::truncated), every
// code comes from a table whose unused slots decode as errors, every distance
// is checked against the bytes already written, and every output write is
// checked against the output's capacity (see Inflater::room).
#include "lib/gzip.h"

#include "lib/platform/platform.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/streams.h"

#if KAVRO_CPU_X86
#include <immintrin.h>
#define KAVRO_GZIP_CLMUL 1
#endif

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

// ---------------------------------------------------------------- CRC-32

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr CrcTables kCrc = make_crc_tables();

inline uint64_t load64le(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// ---------------------------------------------------------------- tables

// RFC 1951 section 3.2.5, for the length codes 257-285 and 30 distance codes.
// The two trailing length entries (286, 287) never decode: they are errors.
constexpr uint16_t LENGTH_VALUES[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                        35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr uint8_t LENGTH_EXTRA_BITS[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
constexpr uint16_t DISTANCE_VALUES[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                          193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DISTANCE_EXTRA_BITS[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t DYNAMIC_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A table entry: value in bits 16-31, kind flags, extra-bit count in bits
// 8-11, code bits to consume in bits 0-7. A subtable link holds the
// subtable's start as its value and its index width as its extra count.
constexpr uint32_t E_LIT = 1u << 15;
constexpr uint32_t E_SUB = 1u << 14;
constexpr uint32_t E_EOB = 1u << 13;
constexpr uint32_t E_BAD = 1u << 12;

constexpr uint32_t make_entry(uint32_t value, uint32_t flags, uint32_t extra) {
    return value << 16 | flags | extra << 8;
}

constexpr int kLitRoot = 10;
constexpr int kDistRoot = 8;
constexpr int kLenRoot = 7;
// A root slot's subtable holds at most 2^(15 - root) entries and there is at
// most one subtable per symbol longer than the root, which bounds the space.
constexpr int kLitTableSize = (1 << kLitRoot) + 288 * (1 << (15 - kLitRoot));
constexpr int kDistTableSize = (1 << kDistRoot) + 32 * (1 << (15 - kDistRoot));
constexpr int kLenTableSize = 1 << kLenRoot;

struct SymbolEntries {
    uint32_t lit[288];
    uint32_t dist[32];
    uint32_t len[19];
};

constexpr SymbolEntries make_symbol_entries() {
    SymbolEntries s{};
    for (int i = 0; i < 256; ++i)
        s.lit[i] = make_entry(i, E_LIT, 0);
    s.lit[256] = E_EOB;
    for (int i = 257; i < 286; ++i)
        s.lit[i] = make_entry(LENGTH_VALUES[i - 257], 0, LENGTH_EXTRA_BITS[i - 257]);
    s.lit[286] = s.lit[287] = E_BAD;
    for (int i = 0; i < 30; ++i)
        s.dist[i] = make_entry(DISTANCE_VALUES[i], 0, DISTANCE_EXTRA_BITS[i]);
    s.dist[30] = s.dist[31] = E_BAD;
    for (int i = 0; i < 19; ++i)
        s.len[i] = make_entry(i, 0, 0);
    return s;
}

constexpr SymbolEntries kSymbols = make_symbol_entries();

struct Table {
    const uint32_t* entries;
    int root;
};

inline uint32_t reverse_bits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// Builds the decoding table of the canonical code given by lengths[0..n).
// An over-subscribed code fails; so does an incomplete one, except a code
// of a single one-bit symbol when allowSingle is set (a block may use just
// one distance); its unused slot decodes as an error. A code without any
// symbol builds a table in which every slot is an error.
const char* build_table(uint32_t* table, int capacity, int rootBits, const uint8_t* lengths, int n,
                        const uint32_t* symbolEntries, bool allowSingle, Table* out) {
    int count[16] = {0};
    for (int i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    int max = 15;
    while (max >= 1 && count[max] == 0)
        --max;
    int root = rootBits < max ? rootBits : max;
    if (root < 1)
        root = 1;
    out->entries = table;
    out->root = root;
    if (max == 0) {
        table[0] = table[1] = E_BAD | 1;
        return nullptr;
    }
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left <<= 1;
        left -= count[len];
        if (left < 0)
            return "over-subscribed code";
    }
    if (left > 0) {
        if (!allowSingle || max != 1)
            return "incomplete code";
        for (int i = 0; i < (1 << root); ++i)
            table[i] = E_BAD | 1;
    }

    int offsets[16];
    offsets[1] = 0;
    for (int len = 1; len < 15; ++len)
        offsets[len + 1] = offsets[len] + count[len];
    uint16_t sorted[288];
    for (int i = 0; i < n; ++i)
        if (lengths[i])
            sorted[offsets[lengths[i]]++] = static_cast<uint16_t>(i);

    int remaining[16];
    std::memcpy(remaining, count, sizeof remaining);
    const uint32_t rootMask = (1u << root) - 1;
    int next = 1 << root;
    uint32_t subPrefix = ~0u;
    int subStart = 0;
    int subBits = 0;
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= max; ++len, code <<= 1) {
        for (int k = 0; k < count[len]; ++k, ++code) {
            uint32_t entry = symbolEntries[sorted[index++]];
            uint32_t rev = reverse_bits(code, len);
            if (len <= root) {
                entry |= static_cast<uint32_t>(len);
                for (uint32_t j = rev; j < (1u << root); j += 1u << len)
                    table[j] = entry;
            } else {
                uint32_t prefix = rev & rootMask;
                if (prefix != subPrefix) {
                    // The subtable must reach the longest code under this
                    // prefix: widen it while codes of the next length remain
                    // that the space so far cannot hold.
                    int bits = len - root;
                    int space = 1 << bits;
                    while (bits + root < max) {
                        space -= remaining[bits + root];
                        if (space <= 0)
                            break;
                        ++bits;
                        space <<= 1;
                    }
                    if (next + (1 << bits) > capacity)
                        return "code table overflow";
                    subPrefix = prefix;
                    subStart = next;
                    subBits = bits;
                    next += 1 << bits;
                    table[prefix] = make_entry(static_cast<uint32_t>(subStart), E_SUB, static_cast<uint32_t>(subBits)) |
                                    static_cast<uint32_t>(root);
                }
                int subLen = len - root;
                entry |= static_cast<uint32_t>(subLen);
                for (uint32_t j = rev >> root; j < (1u << subBits); j += 1u << subLen)
                    table[subStart + j] = entry;
            }
            --remaining[len];
        }
    }
    return nullptr;
}

struct FixedTables {
    uint32_t lit[1 << 9];
    uint32_t dist[1 << 5];
    Table litTable;
    Table distTable;
    FixedTables() {
        uint8_t lengths[288];
        for (int i = 0; i < 288; ++i)
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build_table(lit, 1 << 9, 9, lengths, 288, kSymbols.lit, false, &litTable);
        uint8_t distLengths[32];
        std::memset(distLengths, 5, sizeof distLengths);
        build_table(dist, 1 << 5, 5, distLengths, 32, kSymbols.dist, false, &distTable);
    }
};

const FixedTables& fixed_tables() {
    static const FixedTables tables;
    return tables;
}

struct DynamicTables {
    uint32_t lit[kLitTableSize];
    uint32_t dist[kDistTableSize];
    uint32_t len[kLenTableSize];
};

// ---------------------------------------------------------------- inflater

struct Inflater {
    const uint8_t* in = nullptr;
    size_t inLength = 0;
    size_t inPos = 0;      // next byte to load into the bit buffer
    uint64_t bits = 0;     // bits above nbits are either zero or the real next input bits
    unsigned nbits = 0;
    size_t phantom = 0;    // zero bytes loaded past the end of the input

    _bytearr* array = nullptr;  // the output; grows when growable
    uint8_t* out = nullptr;
    size_t outPos = 0;
    size_t outCapacity = 0;
    size_t outLimit = 0;  // the output may never exceed this
    const char* limitReason = "output larger than its stated size";

    const char* error = nullptr;
    std::unique_ptr<DynamicTables> dynamic;

    bool fail(const char* reason) {
        if (!error)
            error = reason;
        return false;
    }

    // Keeps at least 56 bits in the buffer. Past the end of the input zero
    // bytes are loaded and counted; more than 16 of them means bits that do
    // not exist were already consumed (the buffer holds at most 63), which
    // stops a decode loop over invented zeros at once.
    bool refill() {
        if (inLength - inPos >= 8) {
            bits |= load64le(in + inPos) << nbits;
            inPos += (63 - nbits) >> 3;
            nbits |= 56;
            return true;
        }
        while (nbits <= 56) {
            uint64_t b = 0;
            if (inPos < inLength)
                b = in[inPos++];
            else
                ++phantom;
            bits |= b << nbits;
            nbits += 8;
        }
        return phantom <= 16 || fail("truncated input");
    }

    // True once any bit beyond the end of the input has been consumed.
    bool truncated() const { return phantom * 8 > nbits; }

    uint32_t take(unsigned n) {
        uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
        bits >>= n;
        nbits -= n;
        return v;
    }

    // Drops the bits of the partial byte and gives the whole bytes still in
    // the buffer back to the input, so byte-aligned data reads straight from
    // the input. False when consumed bits lay beyond the end.
    bool align_to_byte() {
        if (truncated())
            return fail("truncated input");
        take(nbits & 7);
        inPos -= nbits / 8 - phantom;
        phantom = 0;
        bits = 0;
        nbits = 0;
        return true;
    }

    // Makes room for n more output bytes: grows the output when allowed,
    // doubling, never beyond the limit.
    bool room(size_t n) {
        if (outCapacity - outPos >= n)
            return true;
        if (outLimit - outPos < n)
            return fail(limitReason);
        size_t want = outCapacity * 2;
        if (want < outPos + n)
            want = outPos + n;
        if (want < 4096)
            want = 4096;
        if (want > outLimit)
            want = outLimit;
        void* grown = Memory_Realloc(array, static_cast<int>(offsetof(_bytearr, data) + want));
        if (!grown)
            return fail("out of memory");
        array = static_cast<_bytearr*>(grown);
        out = reinterpret_cast<uint8_t*>(array->data);
        outCapacity = want;
        return true;
    }

    bool decode_stored();
    bool decode_dynamic_tables(Table* lit, Table* dist);
    bool decode_data(const Table& lit, const Table& dist);
    bool decode_blocks();
};

bool Inflater::decode_stored() {
    if (!align_to_byte())
        return false;
    if (inLength - inPos < 4)
        return fail("truncated input");
    unsigned len = in[inPos] | in[inPos + 1] << 8;
    unsigned nlen = in[inPos + 2] | in[inPos + 3] << 8;
    inPos += 4;
    if (len != (~nlen & 0xFFFF))
        return fail("stored block length mismatch");
    if (inLength - inPos < len)
        return fail("truncated input");
    if (!room(len))
        return false;
    if (len)
        std::memcpy(out + outPos, in + inPos, len);
    inPos += len;
    outPos += len;
    return true;
}

// Reads the two code-length lists of a dynamic block as one sequence, so a
// repeat may run on from the literal/length lengths into the distance
// lengths, and builds both codes.
bool Inflater::decode_dynamic_tables(Table* lit, Table* dist) {
    if (!refill())
        return false;
    unsigned hlit = take(5) + 257;
    unsigned hdist = take(5) + 1;
    unsigned hclen = take(4) + 4;
    if (hlit > 286 || hdist > 30)
        return fail("too many length or distance codes");
    if (!dynamic)
        dynamic.reset(new DynamicTables);
    uint8_t codeLengths[19] = {0};
    for (unsigned i = 0; i < hclen; ++i) {
        if (nbits < 3 && !refill())
            return false;
        codeLengths[DYNAMIC_LENGTH_ORDER[i]] = static_cast<uint8_t>(take(3));
    }
    Table lenTable;
    if (const char* e = build_table(dynamic->len, kLenTableSize, kLenRoot, codeLengths, 19, kSymbols.len, false, &lenTable))
        return fail(e);

    uint8_t lengths[286 + 30];
    const unsigned total = hlit + hdist;
    const uint32_t mask = (1u << lenTable.root) - 1;
    unsigned i = 0;
    while (i < total) {
        if (!refill())
            return false;
        uint32_t e = lenTable.entries[bits & mask];
        if (e & E_BAD)
            return fail("invalid code-length code");
        take(e & 0xFF);
        unsigned symbol = e >> 16;
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0)
                return fail("repeat with no previous length");
            value = lengths[i - 1];
            repeat = 3 + take(2);
        } else if (symbol == 17) {
            repeat = 3 + take(3);
        } else {
            repeat = 11 + take(7);
        }
        if (total - i < repeat)
            return fail("length repeat past the end of the list");
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (truncated())
        return fail("truncated input");
    if (lengths[EOB_CODE] == 0)
        return fail("no end-of-block code");
    if (const char* e = build_table(dynamic->lit, kLitTableSize, kLitRoot, lengths, hlit, kSymbols.lit, true, lit))
        return fail(e);
    if (const char* e = build_table(dynamic->dist, kDistTableSize, kDistRoot, lengths + hlit, hdist, kSymbols.dist, true, dist))
        return fail(e);
    return true;
}

// How far the wide copies of copy_match may write past the end of a match.
constexpr size_t kCopyOverrun = 32;

// Copies a match of length bytes from distance back; the caller guarantees
// distance <= the bytes written and length + kCopyOverrun bytes of room
// after dst (the copies go in whole 8-, 16- or 32-byte spans). The first 32
// bytes are copied whatever the length, so most matches, which are short,
// take no loop whose end the processor must guess.
inline void copy_match(uint8_t* dst, size_t distance, size_t length) {
    const uint8_t* src = dst - distance;
    uint8_t* end = dst + length;
    if (distance >= 16) {
        // Whole spans, each read from bytes written before it.
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
        while (dst + 32 < end) {
            dst += 16;
            src += 16;
            std::memcpy(dst + 16, src + 16, 16);
        }
    } else if (distance >= 8) {
        do {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        } while (dst < end);
    } else if (distance == 1 || distance == 2 || distance == 4) {
        // A period that divides 8 (runs of one byte, 16-bit and 32-bit
        // pixels): one word repeats.
        uint64_t run;
        if (distance == 1) {
            run = *src * uint64_t{0x0101010101010101};
        } else if (distance == 2) {
            uint16_t v;
            std::memcpy(&v, src, 2);
            run = v * uint64_t{0x0001000100010001};
        } else {
            uint32_t v;
            std::memcpy(&v, src, 4);
            run = v * uint64_t{0x0000000100000001};
        }
        for (int k = 0; k < 4; ++k)
            std::memcpy(dst + 8 * k, &run, 8);
        for (dst += 32; dst < end; dst += 16) {
            std::memcpy(dst, &run, 8);
            std::memcpy(dst + 8, &run, 8);
        }
    } else {
        // The match repeats with the period distance, so any multiple of it
        // is a period too: past the first span copy whole words from a
        // multiple of at least 8 back.
        size_t period = distance * ((8 + distance - 1) / distance);
        size_t lead = period - distance;
        if (lead > length)
            lead = length;
        for (size_t k = 0; k < lead; ++k)
            dst[k] = src[k];
        dst += lead;
        src = dst - period;
        while (dst < end) {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        }
    }
}

// Copies a match writing nothing past its end, for the last bytes of an
// output sized exactly: the span written so far is itself a run of the
// period, so it is copied onto its own end, doubling each time, with every
// copy between bytes that do not overlap.
inline void copy_match_exact(uint8_t* dst, size_t distance, size_t length) {
    const uint8_t* src = dst - distance;
    if (distance >= length) {
        std::memcpy(dst, src, length);
        return;
    }
    if (distance == 1) {
        std::memset(dst, *src, length);
        return;
    }
    std::memcpy(dst, src, distance);
    size_t done = distance;
    while (done < length) {
        const size_t n = done < length - done ? done : length - done;
        std::memcpy(dst + done, dst, n);
        done += n;
    }
}

// The longest match plus the copy overrun (more than the three literals an
// iteration may write).
constexpr size_t kFastOutRoom = 258 + kCopyOverrun;

bool Inflater::decode_data(const Table& litTable, const Table& distTable) {
    const uint32_t* lit = litTable.entries;
    const uint32_t* dist = distTable.entries;
    const unsigned litRoot = litTable.root;
    const unsigned distRoot = distTable.root;
    const uint64_t litMask = (uint64_t{1} << litRoot) - 1;
    const uint64_t distMask = (uint64_t{1} << distRoot) - 1;
    for (;;) {
        // Fast loop: while at least 8 input bytes and room for any symbol
        // remain, nothing needs checking but the codes and the distance.
        // State lives in locals so output stores cannot force reloads.
        if (inLength - inPos >= 16 && outCapacity - outPos >= kFastOutRoom) {
            uint64_t b = bits;
            unsigned nb = nbits;
            size_t ip = inPos;
            size_t op = outPos;
            uint8_t* const o = out;
            // Two refills per symbol at most, each loading 8 bytes and
            // advancing at most 7.
            const size_t inEnd = inLength - 16;
            const size_t outEnd = outCapacity - kFastOutRoom;
            const uint8_t* const src = in;
            const char* problem = nullptr;
            bool endOfBlock = false;
#define KAVRO_REFILL()                       \
    do {                                     \
        b |= load64le(src + ip) << nb;       \
        ip += (63 - nb) >> 3;                \
        nb |= 56;                            \
    } while (0)
            // The root entry of the next symbol is looked up before the
            // refill, which only adds bits above the ones it uses (at least
            // the root's width remain after every symbol, see below).
            KAVRO_REFILL();
            uint32_t e = lit[b & litMask];
            do {
                KAVRO_REFILL();
                if (e & E_SUB) {
                    b >>= litRoot;
                    nb -= litRoot;
                    e = lit[(e >> 16) + (b & ((1u << ((e >> 8) & 0xF)) - 1))];
                }
                b >>= e & 0xFF;
                nb -= e & 0xFF;
                if (e & E_LIT) {
                    o[op++] = static_cast<uint8_t>(e >> 16);
                    // Up to two more literals: at most 45 of at least 56
                    // bits are used, leaving 11 for the next root lookup.
                    e = lit[b & litMask];
                    if ((e & (E_LIT | E_SUB)) == E_LIT) {
                        b >>= e & 0xFF;
                        nb -= e & 0xFF;
                        o[op++] = static_cast<uint8_t>(e >> 16);
                        e = lit[b & litMask];
                        if ((e & (E_LIT | E_SUB)) == E_LIT) {
                            b >>= e & 0xFF;
                            nb -= e & 0xFF;
                            o[op++] = static_cast<uint8_t>(e >> 16);
                            e = lit[b & litMask];
                        }
                    }
                    continue;
                }
                if (e & (E_EOB | E_BAD)) {
                    if (e & E_BAD)
                        problem = "invalid literal/length code";
                    else
                        endOfBlock = true;
                    break;
                }
                unsigned extra = (e >> 8) & 0xF;
                size_t length = (e >> 16) + (b & ((1u << extra) - 1));
                b >>= extra;
                nb -= extra;
                // A distance takes at most 28 bits; after this refill at
                // least 28 remain behind it for the next root lookup.
                KAVRO_REFILL();
                e = dist[b & distMask];
                if (e & E_SUB) {
                    b >>= distRoot;
                    nb -= distRoot;
                    e = dist[(e >> 16) + (b & ((1u << ((e >> 8) & 0xF)) - 1))];
                }
                if (e & E_BAD) {
                    problem = "invalid distance code";
                    break;
                }
                b >>= e & 0xFF;
                nb -= e & 0xFF;
                extra = (e >> 8) & 0xF;
                size_t distance = (e >> 16) + (b & ((1u << extra) - 1));
                b >>= extra;
                nb -= extra;
                e = lit[b & litMask];
                if (distance > op) {
                    problem = "distance before the start of the output";
                    break;
                }
                copy_match(o + op, distance, length);
                op += length;
            } while (ip <= inEnd && op <= outEnd);
#undef KAVRO_REFILL
            bits = b;
            nbits = nb;
            inPos = ip;
            outPos = op;
            if (problem)
                return fail(problem);
            if (endOfBlock)
                return !truncated() || fail("truncated input");
            continue;
        }

        // Careful step: one symbol with every refill and write checked.
        if (!refill())
            return false;
        uint32_t e = lit[bits & litMask];
        if (e & E_SUB) {
            bits >>= litRoot;
            nbits -= litRoot;
            e = lit[(e >> 16) + (bits & ((1u << ((e >> 8) & 0xF)) - 1))];
        }
        take(e & 0xFF);
        if (e & E_LIT) {
            if (!room(1))
                return false;
            out[outPos++] = static_cast<uint8_t>(e >> 16);
            continue;
        }
        if (e & (E_EOB | E_BAD)) {
            if (e & E_BAD)
                return fail("invalid literal/length code");
            return !truncated() || fail("truncated input");
        }
        size_t length = (e >> 16) + take((e >> 8) & 0xF);
        e = dist[bits & distMask];
        if (e & E_SUB) {
            bits >>= distRoot;
            nbits -= distRoot;
            e = dist[(e >> 16) + (bits & ((1u << ((e >> 8) & 0xF)) - 1))];
        }
        if (e & E_BAD)
            return fail("invalid distance code");
        take(e & 0xFF);
        size_t distance = (e >> 16) + take((e >> 8) & 0xF);
        if (distance > outPos)
            return fail("distance before the start of the output");
        if (!room(length))
            return false;
        if (outCapacity - outPos >= length + kCopyOverrun)
            copy_match(out + outPos, distance, length);
        else
            copy_match_exact(out + outPos, distance, length);
        outPos += length;
    }
}

bool Inflater::decode_blocks() {
    for (;;) {
        if (!refill())
            return false;
        unsigned final = take(1);
        unsigned type = take(2);
        bool ok;
        if (type == BTYPE_NONE) {
            ok = decode_stored();
        } else if (type == BTYPE_FIXED) {
            const FixedTables& f = fixed_tables();
            ok = decode_data(f.litTable, f.distTable);
        } else if (type == BTYPE_DYNAMIC) {
            Table lit, dist;
            ok = decode_dynamic_tables(&lit, &dist) && decode_data(lit, dist);
        } else {
            return fail("reserved block type");
        }
        if (!ok)
            return false;
        if (final)
            return true;
    }
}

void log_failure(const char* what, const char* reason) {
    refuse(what, reason);
}

// Output array with room for capacity bytes (its length is set at the end).
// The decoding writes every byte up to that length before anything reads
// it, so the block is taken without the clear, as a grown one is.
_bytearr* output_create(size_t capacity) {
    auto* a = static_cast<_bytearr*>(Memory_MallocUncleared(static_cast<int>(offsetof(_bytearr, data) + capacity)));
    if (a) {
        a->head.count = 1;
        a->head.tag = TAG_BYTEARR;
        a->length = 0;
    }
    return a;
}

// Ends a decoding: the output gets its final length (and gives back spare
// room worth returning), or is released on failure.
_bytearr* finish(_gzip* reader, Inflater& z, bool ok, const char* what) {
    reader->bytePosition = static_cast<int32_t>(z.inPos);
    reader->outputPosition = static_cast<int32_t>(z.outPos);
    reader->currentByte = z.inPos ? z.in[z.inPos - 1] : 0;
    reader->bitOffset = 0;
    if (!ok) {
        reader->error = z.error ? z.error : "decoding failed";
        log_failure(what, reader->error);
        Memory_Free(z.array);
        return nullptr;
    }
    reader->error = nullptr;
    _bytearr* result = z.array;
    if (z.outCapacity - z.outPos > 4096) {
        void* shrunk = Memory_Realloc(result, static_cast<int>(offsetof(_bytearr, data) + z.outPos));
        if (shrunk)
            result = static_cast<_bytearr*>(shrunk);
    }
    result->length = static_cast<int32_t>(z.outPos);
    return result;
}

std::atomic<int> g_sizeHintCap{64 << 20};

constexpr size_t kMaxOutput = static_cast<size_t>(kArrayMaxBytes);
// A DEFLATE symbol pair of two bits can stand for 258 bytes, so no stream
// decodes to more than about 1032 bytes per input byte.
constexpr size_t kMaxRatio = 1032;

}  // namespace

namespace {

uint32_t crc32_tables(uint32_t crc, const uint8_t* p, size_t length) {
    uint32_t c = ~crc;
    while (length >= 8) {
        uint64_t w = load64le(p) ^ c;
        c = kCrc[7][w & 0xFF] ^ kCrc[6][(w >> 8) & 0xFF] ^ kCrc[5][(w >> 16) & 0xFF] ^ kCrc[4][(w >> 24) & 0xFF] ^
            kCrc[3][(w >> 32) & 0xFF] ^ kCrc[2][(w >> 40) & 0xFF] ^ kCrc[1][(w >> 48) & 0xFF] ^ kCrc[0][w >> 56];
        p += 8;
        length -= 8;
    }
    while (length--)
        c = kCrc[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

#ifdef KAVRO_GZIP_CLMUL
// Folding with carry-less multiplication over the bit-reflected
// polynomial: four 128-bit lanes are folded 64 bytes at a time, then into
// one lane, then reduced to 32 bits (Barrett). The constants are powers of
// x modulo the polynomial: x^(4*128+32), x^(4*128-32), x^(128+32),
// x^(128-32), x^64, and the reduction pair (polynomial, quotient).
__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i crc32_fold(__m128i x, __m128i next, __m128i k) {
    __m128i h = _mm_clmulepi64_si128(x, k, 0x11);
    x = _mm_clmulepi64_si128(x, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(x, h), next);
}

// Folds the remaining whole 16-byte blocks into x1, reduces it to the
// 32-bit value and takes the last bytes by table.
__attribute__((target("pclmul,sse4.1"), always_inline)) inline uint32_t crc32_clmul_finish(__m128i x1, const uint8_t* p, size_t length) {
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    while (length >= 16) {
        x1 = crc32_fold(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k3k4);
        p += 16;
        length -= 16;
    }
    // 128 to 64 bits.
    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    // 64 to 32 bits.
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00);
    x1 = _mm_xor_si128(x1, t);
    // Barrett reduction.
    t = x1;
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    uint32_t c = ~static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
    return crc32_tables(c, p, length);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_clmul(uint32_t crc, const uint8_t* p, size_t length) {
    // Whole 16-byte blocks from at least 64 bytes; the rest by table.
    if (length < 64)
        return crc32_tables(crc, p, length);
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(~crc)));
    p += 64;
    length -= 64;
    while (length >= 64) {
        __m128i h1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        __m128i h2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        __m128i h3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        __m128i h4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, h1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, h2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, h3), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, h4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        length -= 64;
    }
    x1 = crc32_fold(x1, x2, k3k4);
    x1 = crc32_fold(x1, x3, k3k4);
    x1 = crc32_fold(x1, x4, k3k4);
    return crc32_clmul_finish(x1, p, length);
}

__attribute__((target("avx2,vpclmulqdq"), always_inline)) inline __m256i crc32_fold256(__m256i x, __m256i next,
                                                                                        __m256i k) {
    const __m256i h = _mm256_clmulepi64_epi128(x, k, 0x11);
    x = _mm256_clmulepi64_epi128(x, k, 0x00);
    return _mm256_xor_si256(_mm256_xor_si256(x, h), next);
}

// The same folding on 256-bit registers, two 128-bit lanes in each: four
// registers fold 128 bytes at a time (by x^(8*128+32) and x^(8*128-32)),
// then pairwise into one register (by 512 bits, then 256) and its two lanes
// into one.
__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) uint32_t crc32_vclmul(uint32_t crc, const uint8_t* p,
                                                                               size_t length) {
    if (length < 256)
        return crc32_clmul(crc, p, length);
    const __m256i k1024 = _mm256_set_epi64x(0x14a7fe880LL, 0x1e88ef372LL, 0x14a7fe880LL, 0x1e88ef372LL);
    const __m256i k512 = _mm256_set_epi64x(0x1c6e41596LL, 0x154442bd4LL, 0x1c6e41596LL, 0x154442bd4LL);
    const __m256i k256 = _mm256_set_epi64x(0x15a546366LL, 0x0f1da05aaLL, 0x15a546366LL, 0x0f1da05aaLL);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    __m256i x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    x[0] = _mm256_xor_si256(x[0], _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(~crc)));
    p += 128;
    length -= 128;
    while (length >= 128) {
        for (int i = 0; i < 4; ++i)
            x[i] = crc32_fold256(x[i], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i)), k1024);
        p += 128;
        length -= 128;
    }
    const __m256i y = crc32_fold256(crc32_fold256(x[0], x[2], k512), crc32_fold256(x[1], x[3], k512), k256);
    const __m128i x1 = crc32_fold(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1), k3k4);
    return crc32_clmul_finish(x1, p, length);
}
#endif

typedef uint32_t (*Crc32Func)(uint32_t, const uint8_t*, size_t);

Crc32Func choose_crc32() {
#ifdef KAVRO_GZIP_CLMUL
    if (platform_cpu_has_clmul()) {
        // The 256-bit form needs the operating system to keep the wide
        // registers, which the AVX2 check includes.
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq"))
            return crc32_vclmul;
        return crc32_clmul;
    }
#endif
    return crc32_tables;
}

}  // namespace

uint32_t gzip_crc32(uint32_t crc, const void* data, size_t length) {
    static const Crc32Func impl = choose_crc32();
    return impl(crc, static_cast<const uint8_t*>(data), length);
}

int gzip_set_size_hint_cap(int bytes) {
    return bytes >= 0 ? g_sizeHintCap.exchange(bytes) : g_sizeHintCap.load();
}

_gzip* create_gzipforbytes(_bytearr* bytes) {
    if (!bytes)
        return nullptr;
    auto* reader = static_cast<_gzip*>(Memory_Malloc(sizeof(_gzip)));
    if (!reader)
        return nullptr;
    reader->source = reinterpret_cast<_bytearr*>(object_addref(&bytes->head));
    return reader;
}

_gzip* create_gzipforstream(_InputStream* stream) {
    return stream ? create_gzipforbytes(stream->source) : nullptr;
}

void gzip_free_with_zipbytes(_gzip* reader) {
    if (!reader)
        return;
    object_free(&reader->source->head);
    Memory_Free(reader);
}

_bytearr* gzip_inflate(_gzip* reader, Refusal* why) { return gzip_inflate_at_most(reader, INT64_MAX, why); }

_bytearr* gzip_inflate_at_most(_gzip* reader, int64_t limit, Refusal* why) {
    if (!reader || !reader->source || limit < 0)
        return nullptr;
    RefusalScope scope(why);
    Inflater z;
    z.in = reinterpret_cast<const uint8_t*>(reader->source->data);
    z.inLength = reader->source->length > 0 ? static_cast<size_t>(reader->source->length) : 0;
    const uint8_t* in = z.in;
    const size_t n = z.inLength;

    // Header: magic, method 8, flags without reserved bits, then the
    // optional fields, each checked against the bytes that remain.
    size_t pos = 10;
    if (n < 18 || in[0] != 0x1F || in[1] != 0x8B) {
        reader->error = "not a gzip member";
        log_failure("gzip", reader->error);
        return nullptr;
    }
    const char* bad = nullptr;
    int flags = in[3];
    if (in[2] != 8)
        bad = "unknown compression method";
    else if (flags & 0xE0)
        bad = "reserved header flags set";
    if (!bad && (flags & FEXTRA_MASK)) {
        if (n - pos < 2)
            bad = "truncated header";
        else {
            size_t xlen = in[pos] | in[pos + 1] << 8;
            pos += 2;
            if (n - pos < xlen)
                bad = "truncated header";
            else
                pos += xlen;
        }
    }
    for (int field : {FNAME_MASK, FCOMMENT_MASK}) {
        if (bad || !(flags & field))
            continue;
        const void* zero = pos < n ? std::memchr(in + pos, 0, n - pos) : nullptr;
        if (!zero)
            bad = "truncated header";
        else
            pos = static_cast<size_t>(static_cast<const uint8_t*>(zero) - in) + 1;
    }
    if (!bad && (flags & FHCRC_MASK)) {
        if (n - pos < 2)
            bad = "truncated header";
        else if ((gzip_crc32(0, in, pos) & 0xFFFF) != static_cast<uint32_t>(in[pos] | in[pos + 1] << 8))
            bad = "header checksum mismatch";
        pos += 2;
    }
    if (bad) {
        reader->error = bad;
        log_failure("gzip", bad);
        return nullptr;
    }

    // The stated size only sizes the first allocation: capped by the
    // setting and by what the input could possibly decode to.
    size_t stated = in[n - 4] | in[n - 3] << 8 | in[n - 2] << 16 | static_cast<size_t>(in[n - 1]) << 24;
    size_t hint = stated;
    const size_t cap = static_cast<size_t>(g_sizeHintCap.load());
    if (hint > cap)
        hint = cap;
    if (hint > (n - pos) * kMaxRatio)
        hint = (n - pos) * kMaxRatio;
    z.outLimit = kMaxOutput;
    if (static_cast<uint64_t>(limit) < kMaxOutput) {
        z.outLimit = static_cast<size_t>(limit);
        z.limitReason = "decoded size beyond the caller's limit";
        if (hint > z.outLimit)
            hint = z.outLimit;
    }
    z.array = output_create(hint);
    if (!z.array) {
        reader->error = "out of memory";
        log_failure("gzip", reader->error);
        return nullptr;
    }
    z.out = reinterpret_cast<uint8_t*>(z.array->data);
    z.outCapacity = hint;
    z.inPos = pos;

    bool ok = z.decode_blocks() && z.align_to_byte();
    if (ok) {
        if (z.inLength - z.inPos < 8) {
            ok = z.fail("truncated trailer");
        } else {
            const uint8_t* t = in + z.inPos;
            uint32_t crc = t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24;
            uint32_t size = t[4] | t[5] << 8 | t[6] << 16 | static_cast<uint32_t>(t[7]) << 24;
            z.inPos += 8;
            if (size != static_cast<uint32_t>(z.outPos))
                ok = z.fail("decoded size differs from the trailer");
            else if (crc != gzip_crc32(0, z.out, z.outPos))
                ok = z.fail("CRC-32 mismatch");
        }
    }
    return finish(reader, z, ok, "gzip");
}

_bytearr* gzip_inflate_noheader(_gzip* reader, int size, Refusal* why) {
    if (!reader || !reader->source || size < 0)
        return nullptr;
    RefusalScope scope(why);
    Inflater z;
    z.in = reinterpret_cast<const uint8_t*>(reader->source->data);
    z.inLength = reader->source->length > 0 ? static_cast<size_t>(reader->source->length) : 0;
    z.array = output_create(static_cast<size_t>(size));
    if (!z.array) {
        reader->error = "out of memory";
        log_failure("inflate", reader->error);
        return nullptr;
    }
    z.out = reinterpret_cast<uint8_t*>(z.array->data);
    z.outCapacity = z.outLimit = static_cast<size_t>(size);
    bool ok = z.decode_blocks() && z.align_to_byte();
    if (ok && z.outPos != z.outLimit)
        ok = z.fail("decoded size differs from the expected size");
    return finish(reader, z, ok, "inflate");
}
