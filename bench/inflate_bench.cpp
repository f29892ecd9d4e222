// The engine's gzip decoder against zlib's inflate (the yardstick) and
// libdeflate, on the same gzip members of text-like, image-like and
// map-like data compressed at levels 1, 6 and 9, and on many small members
// (palette tile frames of 512 bytes, as a map's landform images hold them),
// where the cost of each member counts. Throughput is counted in decoded
// bytes.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef KAVRO_HAVE_DEFLATE
#include <libdeflate.h>
#endif

#include "lib/gzip.h"
#include "tools/gzipwriter.h"

namespace {

using fixtures::Bytes;

// Decoded bytes beside their gzip form. The benchmarks use plain only for its size: to size or
// check the output and to count throughput.
struct Corpus {
    Bytes plain;
    Bytes member;
};

// Builds each pair of kind and level once and returns a reference into the cache. std::map keeps
// its nodes in place when later entries are added, so a reference handed out earlier stays valid.
// The benchmarks call this ahead of their timed loop, which keeps generation and compression out
// of the measurement.
const Corpus& corpus(const std::string& kind, int level) {
    static std::map<std::string, Corpus> cache;
    std::string key = kind + std::to_string(level);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    const size_t size = 1 << 20;
    Corpus c;
    // Text and Image are matched by name and every other kind gets map data, so a misspelt kind
    // does not fail.
    c.plain = kind == "Text" ? fixtures::sample_text(size) : kind == "Image" ? fixtures::sample_image(size)
                                                                                : fixtures::sample_map(size);
    c.member = fixtures::gzip_compress(c.plain, level);
    return cache.emplace(key, std::move(c)).first->second;
}

void ours(benchmark::State& state, const char* kind, int level) {
    const Corpus& c = corpus(kind, level);
    // The decoder takes an engine byte array, so the member is copied into one before timing
    // starts and serves every pass.
    _bytearr* input = bytearr_create(static_cast<int>(c.member.size()));
    std::memcpy(input->data, c.member.data(), c.member.size());
    for (auto _ : state) {
        _gzip* g = create_gzipforbytes(input);
        _bytearr* out = gzip_inflate(g);
        if (!out || out->length != static_cast<int>(c.plain.size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out);
        object_free(&out->head);
        // The same input is wrapped again on the next pass and released only after the loop, so
        // this call must leave the caller's reference to it intact.
        gzip_free_with_zipbytes(g);
    }
    object_free(&input->head);
    // Counts the decoded size, not the member's, so levels that compress differently still share
    // one numerator and their rates can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void base(benchmark::State& state, const char* kind, int level) {
    const Corpus& c = corpus(kind, level);
    for (auto _ : state) {
        // Allocated inside the loop so that zlib also pays for a new output buffer on each pass,
        // as the engine does when it returns a new array. malloc does not zero it, so no fill is
        // charged.
        uint8_t* out = static_cast<uint8_t*>(std::malloc(c.plain.size()));
        z_stream s;
        // Null zalloc, zfree and opaque select zlib's default allocator; they must be set before
        // inflateInit2 reads them.
        std::memset(&s, 0, sizeof s);
        // 31 is 15 + 16: a 32 KiB window, plus the flag that makes zlib expect a gzip header and
        // trailer.
        inflateInit2(&s, 31);
        s.next_in = const_cast<Bytef*>(c.member.data());
        s.avail_in = static_cast<uInt>(c.member.size());
        s.next_out = out;
        s.avail_out = static_cast<uInt>(c.plain.size());
        // The buffer has the full decoded size, so one Z_FINISH call can reach the end of the
        // stream. SkipWithError does not leave the pass by itself, so the cleanup below still
        // runs.
        if (inflate(&s, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("zlib failed");
        inflateEnd(&s);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

#ifdef KAVRO_HAVE_DEFLATE
void libdeflate(benchmark::State& state, const char* kind, int level) {
    const Corpus& c = corpus(kind, level);
    // One decompressor serves all passes, because libdeflate keeps no stream state between calls;
    // only the output buffer is made per pass.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        uint8_t* out = static_cast<uint8_t*>(std::malloc(c.plain.size()));
        size_t got = 0;
        if (libdeflate_gzip_decompress(d, c.member.data(), c.member.size(), out, c.plain.size(), &got) !=
            LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}
#endif

// Tile frames of 32 x 16 palette indices: one colour inside a border of the
// transparent index, the colour changing from frame to frame.
struct Frames {
    std::vector<Bytes> members;
    // Sum of the decoded sizes: 160 frames of 512 bytes make 81,920, the bytes counted for each
    // pass.
    size_t plain = 0;
};

const Frames& frames() {
    static const Frames f = [] {
        Frames out;
        for (int k = 0; k < 160; ++k) {
            // The colour runs from 1 to 20 and repeats: k = 19 gives 20 and k = 20 gives 1 again.
            // It never becomes 0, so the border stays distinct from the inside.
            Bytes frame(32 * 16, static_cast<uint8_t>(1 + k % 20));
            // Clears the top row (0 to 31) and the bottom row (480 to 511); the next loop clears
            // columns 0 and 31.
            for (int x = 0; x < 32; ++x)
                frame[x] = frame[15 * 32 + x] = 0;
            for (int y = 0; y < 16; ++y)
                frame[y * 32] = frame[y * 32 + 31] = 0;
            out.plain += frame.size();
            out.members.push_back(fixtures::gzip_compress(frame));
        }
        return out;
    }();
    return f;
}

void BM_Frames_Ours(benchmark::State& state) {
    std::vector<_bytearr*> inputs;
    // Each member gets its own engine array up front, so the timed loop holds only wrapping,
    // inflating and freeing.
    for (const Bytes& m : frames().members) {
        inputs.push_back(bytearr_create(static_cast<int>(m.size())));
        std::memcpy(inputs.back()->data, m.data(), m.size());
    }
    for (auto _ : state)
        for (_bytearr* input : inputs) {
            _gzip* g = create_gzipforbytes(input);
            _bytearr* out = gzip_inflate(g);
            if (!out || out->length != 32 * 16)
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(out);
            object_free(&out->head);
            gzip_free_with_zipbytes(g);
        }
    for (_bytearr* input : inputs)
        object_free(&input->head);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames().plain));
}

void BM_Frames_Base(benchmark::State& state) {
    for (auto _ : state)
        for (const Bytes& m : frames().members) {
            uint8_t* out = static_cast<uint8_t*>(std::malloc(32 * 16));
            z_stream s;
            std::memset(&s, 0, sizeof s);
            // Set up and torn down for each member, so one pass pays for 160 pairs of inflateInit2
            // and inflateEnd.
            inflateInit2(&s, 31);
            s.next_in = const_cast<Bytef*>(m.data());
            s.avail_in = static_cast<uInt>(m.size());
            s.next_out = out;
            s.avail_out = 32 * 16;
            if (inflate(&s, Z_FINISH) != Z_STREAM_END)
                state.SkipWithError("zlib failed");
            inflateEnd(&s);
            benchmark::DoNotOptimize(out);
            std::free(out);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames().plain));
}

#ifdef KAVRO_HAVE_DEFLATE
void BM_Frames_Libdeflate(benchmark::State& state) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state)
        for (const Bytes& m : frames().members) {
            uint8_t* out = static_cast<uint8_t*>(std::malloc(32 * 16));
            size_t got = 0;
            if (libdeflate_gzip_decompress(d, m.data(), m.size(), out, 32 * 16, &got) != LIBDEFLATE_SUCCESS)
                state.SkipWithError("libdeflate failed");
            benchmark::DoNotOptimize(out);
            std::free(out);
        }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames().plain));
}
BENCHMARK(BM_Frames_Libdeflate);
#endif

BENCHMARK(BM_Frames_Ours);
BENCHMARK(BM_Frames_Base);

// Pastes kind and level together: (Text, 1) calls the function with "Text" and 1 and registers
// BM_Text1_Ours and BM_Text1_Base. The last semicolon is left to the place of use.
#define KAVRO_INFLATE_BENCH(kind, level)                                           \
    BENCHMARK_CAPTURE(ours, kind##level, #kind, level)->Name("BM_" #kind #level "_Ours"); \
    BENCHMARK_CAPTURE(base, kind##level, #kind, level)->Name("BM_" #kind #level "_Base")

#ifdef KAVRO_HAVE_DEFLATE
#define KAVRO_LIBDEFLATE_BENCH(kind, level) \
    BENCHMARK_CAPTURE(libdeflate, kind##level, #kind, level)->Name("BM_" #kind #level "_Libdeflate")
#else
// Without libdeflate the macro still has to form a valid declaration at namespace scope, so that
// the semicolon after each use has something to end.
#define KAVRO_LIBDEFLATE_BENCH(kind, level) static_assert(true)
#endif

KAVRO_INFLATE_BENCH(Text, 1);
KAVRO_LIBDEFLATE_BENCH(Text, 1);
KAVRO_INFLATE_BENCH(Text, 6);
KAVRO_LIBDEFLATE_BENCH(Text, 6);
KAVRO_INFLATE_BENCH(Text, 9);
KAVRO_LIBDEFLATE_BENCH(Text, 9);
KAVRO_INFLATE_BENCH(Image, 1);
KAVRO_LIBDEFLATE_BENCH(Image, 1);
KAVRO_INFLATE_BENCH(Image, 6);
KAVRO_LIBDEFLATE_BENCH(Image, 6);
KAVRO_INFLATE_BENCH(Image, 9);
KAVRO_LIBDEFLATE_BENCH(Image, 9);
KAVRO_INFLATE_BENCH(Map, 1);
KAVRO_LIBDEFLATE_BENCH(Map, 1);
KAVRO_INFLATE_BENCH(Map, 6);
KAVRO_LIBDEFLATE_BENCH(Map, 6);
KAVRO_INFLATE_BENCH(Map, 9);
KAVRO_LIBDEFLATE_BENCH(Map, 9);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
