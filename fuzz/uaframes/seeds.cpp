// Writes the frame fuzzer's seed corpus: frames made by the connection
// stack's own frame writer and the codec, with "B" and "C" headers, a
// session key first so later frames are delivered, and bytes around them.
#include <cstdio>
#include <string>
#include <vector>

#include "kavro/ua/uasegment.h"
#include "kavro/ua/uastack.h"
#include "lib/memory.h"
#include "lib/string.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Consumes the segment: the frame is copied out before its buffer is freed, then the segment is
// released, so callers must not touch it again.
Bytes a_frame(_UASegment* s) {
    int n = 0;
    uint8_t* f = CUAStack::SegmentToBytes(s, n);
    Bytes b(f, f + n);
    Memory_Free(f);
    object_free(&s->head);
    return b;
}

// The same segment behind a shorter header ("B": 2-byte length, "C": 1).
Bytes short_frame(const Bytes& a, char letter) {
    int width = letter == 'B' ? 2 : 1;
    // An "A" header is six bytes: two letters and a four-byte length.
    Bytes segment(a.begin() + 6, a.end());
    Bytes out{'U', static_cast<uint8_t>(letter), 0, 0};
    // Starts with room for a two-byte length; for "C" this drops one byte, leaving a three-byte
    // header.
    out.resize(2 + width);
    // The length counts the header too: a 10-byte segment gives 14 for "B" and 13 for "C". With
    // one length byte, "C" can only describe segments up to 252 bytes.
    setNumber(static_cast<uint32_t>(segment.size() + 2 + width), out.data(), 2, width);
    out.insert(out.end(), segment.begin(), segment.end());
    return out;
}

// The leading byte sets the target's read size, 1 + steps % 64.
void save(const std::string& dir, const char* name, uint8_t steps, const Bytes& bytes) {
    Bytes file{steps};
    file.insert(file.end(), bytes.begin(), bytes.end());
    if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    _UASegment* key = UASegment_create1(UASEG_SESSION_KEY);
    _bytearr* k = bytearr_create(3);
    UASegment_writeBytes(key, k);
    UASegment_writeInt(key, 4);
    object_free(&k->head);
    Bytes keyFrame = a_frame(key);

    _UASegment* whole = UASegment_create1(UASEG_RESOURCE_WHOLE);
    _wstring* name = string_create4("map.pkg");
    UASegment_writeString(whole, name);
    UASegment_writeInt(whole, 2);
    _bytearr* data = bytearr_create(40);
    UASegment_writeBytes(whole, data);
    Bytes wholeFrame = a_frame(whole);
    _UASegment* time = UASegment_create1(UASEG_SERVER_TIME | kUASegmentCipheredBit);
    UASegment_writeInt(time, 0);
    UASegment_writeInt(time, 1000);
    Bytes timeFrame = a_frame(time);

    Bytes all = keyFrame;
    // One stream mixes all three header sizes, so the cutter must find each frame's end from its
    // own letter.
    for (const Bytes& f : {wholeFrame, short_frame(timeFrame, 'B'), short_frame(timeFrame, 'C')})
        all.insert(all.end(), f.begin(), f.end());
    // 255 gives 64-byte reads and 0 gives single bytes, so the second file splits every header and
    // length field across reads.
    save(dir, "key_then_frames", 255, all);
    save(dir, "one_byte_reads", 0, all);
    // Two stray bytes, then a "U" whose second letter starts no known header.
    Bytes noisy{0x78, 0x79, 'U', 'Z'};
    noisy.insert(noisy.end(), all.begin(), all.end());
    // A header claiming far more than the target's 4096-byte cap.
    noisy.insert(noisy.end(), {'U', 'A', 0x7F, 0xFF, 0xFF, 0xFF, 0, 1});
    // The last frame lacks three bytes its length promises, so it stays incomplete when input
    // ends.
    noisy.insert(noisy.end(), wholeFrame.begin(), wholeFrame.end() - 3);
    save(dir, "noise_and_cut", 13, noisy);
    object_free(&name->head);
    object_free(&data->head);
    return 0;
}
