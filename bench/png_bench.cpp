// PNG decoding: our decoder (on the engine's own inflate) against libpng and
// libspng, each decoding the same files to 8-bit RGBA in memory (libpng both
// skipping the zlib stream's Adler-32, as ours does, and checking it), the
// same for 3000 x 1600 scenes of the sample art decoded once in a fresh
// process each (where the page faults of new memory count); and the
// palette-image frame conversion in megapixels per second against a plain
// copy of the same output.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"
#include <png.h>
#ifdef KAVRO_HAVE_SPNG
#include <spng.h>
#endif

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/pngimage.h"
#include "codec/rukimage.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"

using fixtures::Bytes;

namespace {

struct Picture {
    Bytes png;
    int width;
    int height;
};

// Type 3 is PNG's indexed form and takes a palette, alpha entries and no row filters; the other
// types are written with all filters enabled.
Picture make_picture(int type, int depth, int w, int h) {
    fixtures::PngDesc s;
    s.width = w;
    s.height = h;
    s.colourType = type;
    s.depth = depth;
    s.filters = type == 3 ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
    // Depth 1, 4 or 8 gives 2, 16 or 256 palette entries; zero for the other types makes the last
    // sample argument below fall back to 256.
    int entries = type == 3 ? (1 << depth) : 0;
    if (type == 3) {
        s.palette = fixtures::sample_palette(entries, 7);
        // Sprite-like: entry 0 clear, a few partial entries.
        s.trns = {0, 128, 200};
        // PNG allows no more alpha entries than palette entries, so the 1-bit picture with its 2
        // colours keeps just 0 and 128.
        s.trns.resize(entries < 3 ? static_cast<size_t>(entries) : 3u);
    }
    s.samples = fixtures::sample_samples(w, h, type, depth, 11, entries ? entries : 256);
    return Picture{fixtures::png_write(s), w, h};
}

// The pictures are encoded on the first call, which the benchmarks make before their timed loop,
// and live until the process ends. The index must be one of the enumerators below.
const Picture& picture(int which) {
    static const Picture pictures[] = {
        make_picture(6, 8, 1024, 1024), make_picture(3, 1, 512, 512), make_picture(3, 4, 512, 512),
        make_picture(3, 8, 512, 512),   make_picture(4, 8, 2048, 2048),
    };
    return pictures[which];
}

// The values are indexes into the array in picture(), so the order here must follow the order
// there: kPal4 is 2 and picks the third entry, the 4-bit palette.
enum { kRgba, kPal1, kPal4, kPal8, kGreyAlpha };

void decode_ours(benchmark::State& state, int which) {
    const Picture& p = picture(which);
    _bytearr* bytes = fixtures::to_bytearr(p.png);
    for (auto _ : state) {
        _pngimage* image = pngimage_create2(bytes);
        if (!image) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->picture->pixels);
        object_free(&image->head);
    }
    object_free(&bytes->head);
    // The rate counts decoded RGBA bytes, not file bytes: 1024 x 1024 gives 4,194,304 per
    // iteration. The cast comes first so that the whole product is computed in 64 bits.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.width * p.height * 4);
}

struct Source {
    const Bytes* data;
    size_t pos;
};

void read_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    // png_error does not return but jumps back to the setjmp in libpng_decode, so a truncated file
    // ends there before the copy could run past the data.
    if (s->pos + n > s->data->size())
        png_error(png, "short");
    std::memcpy(out, s->data->data() + s->pos, n);
    s->pos += n;
}

// libpng from memory to RGBA: palette and transparency expanded, grey turned
// to RGB, an opaque filler where the picture has no alpha.
bool libpng_decode(const Bytes& data, uint8_t** out, bool checkAdler) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Both pointers change after setjmp, and C leaves such locals indeterminate after longjmp
    // unless they are volatile; the error path below needs their current values.
    uint8_t* volatile buffer = nullptr;
    png_bytep* volatile rows = nullptr;
    // libpng errors raised from here on come back here with a nonzero result. The buffers may
    // still be null then, which free accepts, and out is left as the caller set it.
    if (setjmp(png_jmpbuf(png))) {
        std::free(buffer);
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    Source src{&data, 0};
    png_set_read_fn(png, &src, read_memory);
    // Our decoder checks every chunk's CRC but not the zlib stream's Adler-32;
    // the same-work yardstick skips that check, the other one makes it.
    png_set_option(png, PNG_IGNORE_ADLER32, checkAdler ? PNG_OPTION_OFF : PNG_OPTION_ON);
    // The header is read before the transforms are chosen, and png_read_update_info has to follow
    // them, so that libpng's row layout takes in the expansion to four channels.
    png_read_info(png, info);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const size_t w = png_get_image_width(png, info);
    const size_t h = png_get_image_height(png, info);
    buffer = static_cast<uint8_t*>(std::malloc(w * h * 4));
    rows = static_cast<png_bytep*>(std::malloc(h * sizeof(png_bytep)));
    for (size_t y = 0; y < h; ++y)
        rows[y] = buffer + y * w * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // Just the row table goes; the pixel buffer passes to the caller, who releases it with
    // std::free.
    std::free(rows);
    *out = buffer;
    return true;
}

void decode_libpng(benchmark::State& state, int which, bool checkAdler) {
    const Picture& p = picture(which);
    for (auto _ : state) {
        uint8_t* out = nullptr;
        if (!libpng_decode(p.png, &out, checkAdler)) {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.width * p.height * 4);
}

#ifdef KAVRO_HAVE_SPNG
void decode_spng(benchmark::State& state, int which) {
    const Picture& p = picture(which);
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
        spng_set_png_buffer(ctx, p.png.data(), p.png.size());
        size_t size = 0;
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
        auto* out = static_cast<uint8_t*>(std::malloc(size));
        // SPNG_DECODE_TRNS applies the tRNS alpha; without it the palette pictures would come out
        // opaque, unlike libpng's expanded output.
        if (spng_decode_image(ctx, out, size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
            state.SkipWithError("libspng failed");
            std::free(out);
            spng_ctx_free(ctx);
            break;
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
        spng_ctx_free(ctx);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.width * p.height * 4);
}
#endif

#define PNG_BENCH(Name, which)                                                             \
    void BM_Png##Name##_Ours(benchmark::State& s) { decode_ours(s, which); }              \
    void BM_Png##Name##_Base(benchmark::State& s) { decode_libpng(s, which, false); }     \
    void BM_Png##Name##_BaseAdler(benchmark::State& s) { decode_libpng(s, which, true); } \
    BENCHMARK(BM_Png##Name##_Ours)->Unit(benchmark::kMicrosecond);                        \
    BENCHMARK(BM_Png##Name##_Base)->Unit(benchmark::kMicrosecond);                        \
    BENCHMARK(BM_Png##Name##_BaseAdler)->Unit(benchmark::kMicrosecond);

PNG_BENCH(Rgba1024, kRgba)
PNG_BENCH(Palette1Bit512, kPal1)
PNG_BENCH(Palette4Bit512, kPal4)
PNG_BENCH(Palette8Bit512, kPal8)
PNG_BENCH(GreyAlpha2048, kGreyAlpha)


// ---------------------------------------------------------------- fresh process

const Bytes& scene(bool palette) {
    // Both scenes are encoded on the first call. decode_fresh makes it before any fork, so the
    // children inherit finished files and none of the encoding lands in their time or page faults.
    static const Bytes rgba = fixtures::scene_png(3000, 1600, false);
    static const Bytes pal = fixtures::scene_png(3000, 1600, true);
    return palette ? pal : rgba;
}

enum Decoder { kOurs, kLibpng, kLibpngAdler };

// Crosses the pipe as raw bytes between two copies of one program, so it must stay plain data
// without pointers.
struct ChildReport {
    double seconds;
    long faults;      // minor page faults during the decode: pages first touched
    uint64_t digest;  // of the RGBA output
    int ok;
};

uint64_t digest(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// One decode in a forked child, timed there; false when the child failed.
bool decode_in_child(const Bytes& png, Decoder decoder, ChildReport* report) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(fds[0]);
        ChildReport r{};
        // Converting the input comes before the first measurement, so its pages and time are not
        // charged to the decode.
        _bytearr* bytes = decoder == kOurs ? fixtures::to_bytearr(png) : nullptr;
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        timespec t0{}, t1{};
        clock_gettime(CLOCK_MONOTONIC, &t0);
        const uint8_t* pixels = nullptr;
        size_t size = 0;
        _pngimage* image = nullptr;
        uint8_t* out = nullptr;
        if (decoder == kOurs) {
            image = pngimage_create2(bytes);
            if (image && image->picture && image->picture->pixels) {
                pixels = reinterpret_cast<const uint8_t*>(image->picture->pixels);
                size = static_cast<size_t>(image->picture->width) * image->picture->height * 4;
            }
        } else if (libpng_decode(png, &out, decoder == kLibpngAdler)) {
            pixels = out;
            // libpng_decode hands back no dimensions, so the size is fixed to that of scene(),
            // 19,200,000 bytes; the two must change together.
            size = 3000u * 1600u * 4u;
        }
        clock_gettime(CLOCK_MONOTONIC, &t1);
        getrusage(RUSAGE_SELF, &after);
        // The nanosecond difference may be negative and the sum still comes out right: from 1.9 s
        // to 2.1 s it is 1 - 0.8 = 0.2 s.
        r.seconds = static_cast<double>(t1.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double>(t1.tv_nsec - t0.tv_nsec);
        r.faults = after.ru_minflt - before.ru_minflt;
        r.ok = pixels != nullptr;
        // Hashing reads the whole picture, so it comes after both the clock and the fault count
        // were taken.
        r.digest = pixels ? digest(pixels, size) : 0;
        if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
            _exit(1);
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed a second time in the child.
        _exit(0);
    }
    // The parent must drop its own write end first: with it open, read would block for good if the
    // child died before writing, instead of returning end of file.
    close(fds[1]);
    const bool got = read(fds[0], report, sizeof *report) == static_cast<ssize_t>(sizeof *report);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0 && report->ok;
}

void decode_fresh(benchmark::State& state, bool palette, Decoder decoder) {
    const Bytes& png = scene(palette);
    // One untimed run of both decoders must give the same pixel digest; otherwise the benchmark is
    // skipped, as the times would compare unequal work.
    ChildReport ours{}, theirs{};
    if (!decode_in_child(png, kOurs, &ours) || !decode_in_child(png, kLibpng, &theirs) ||
        ours.digest != theirs.digest) {
        state.SkipWithError("ours and libpng decode the scene differently");
        return;
    }
    double faults = 0;
    for (auto _ : state) {
        ChildReport r{};
        if (!decode_in_child(png, decoder, &r)) {
            state.SkipWithError("the decode failed");
            break;
        }
        // Hands over the time the child measured, so fork, pipe and hashing stay out of the
        // result; this needs UseManualTime at registration.
        state.SetIterationTime(r.seconds);
        faults += static_cast<double>(r.faults);
    }
    const double output = 3000.0 * 1600.0 * 4.0;
    state.counters["faults_per_decode"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    // Pages first touched during the decode, as a share of the output: the
    // new memory the decode needed at most (a freed and touched-again page
    // counts twice), 1.0 being the output picture alone.
    state.counters["touched_per_output"] =
        faults / static_cast<double>(state.iterations()) * static_cast<double>(sysconf(_SC_PAGESIZE)) / output;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3000 * 1600 * 4);
}

#define FRESH_BENCH(Name, palette)                                                                         \
    void BM_Png##Name##_Ours(benchmark::State& s) { decode_fresh(s, palette, kOurs); }                    \
    void BM_Png##Name##_Base(benchmark::State& s) { decode_fresh(s, palette, kLibpng); }                  \
    void BM_Png##Name##_BaseAdler(benchmark::State& s) { decode_fresh(s, palette, kLibpngAdler); }        \
    BENCHMARK(BM_Png##Name##_Ours)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);      \
    BENCHMARK(BM_Png##Name##_Base)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);      \
    BENCHMARK(BM_Png##Name##_BaseAdler)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

FRESH_BENCH(SceneRgba3000x1600Fresh, false)
FRESH_BENCH(ScenePalette3000x1600Fresh, true)

#ifdef KAVRO_HAVE_SPNG
#define SPNG_BENCH(Name, which)                                                 \
    void BM_Png##Name##_Spng(benchmark::State& s) { decode_spng(s, which); }   \
    BENCHMARK(BM_Png##Name##_Spng)->Unit(benchmark::kMicrosecond);
SPNG_BENCH(Rgba1024, kRgba)
SPNG_BENCH(Palette1Bit512, kPal1)
SPNG_BENCH(Palette4Bit512, kPal4)
SPNG_BENCH(Palette8Bit512, kPal8)
SPNG_BENCH(GreyAlpha2048, kGreyAlpha)
#endif

// ---------------------------------------------------------------- palette images

constexpr int kFrames = 64;
constexpr int kFrameSide = 128;

// A sprite sheet of 64 frames of 128 x 128 one-byte indices, two palettes.
_rukimage* sheet() {
    // Built on the first call and kept for the whole process, so repeated runs of the benchmark
    // share one sheet and none of its construction is timed.
    static _rukimage* image = [] {
        fixtures::RukPlainDesc desc;
        for (int p = 0; p < 2; ++p) {
            std::vector<uint32_t> pal(256);
            // Entry 0 has zero alpha, the rest are opaque, and the second palette differs by one:
            // entry 1 is 0xFF010203, then 0xFF010204. For i = 255 the product carries into the
            // alpha byte, where the OR keeps 0xFF.
            for (int i = 0; i < 256; ++i)
                pal[static_cast<size_t>(i)] = (i == 0 ? 0u : 0xFF000000u) | static_cast<uint32_t>(i * 0x010203 + p);
            desc.palettes.push_back(pal);
        }
        for (int f = 0; f < kFrames; ++f) {
            fixtures::RukFrameDesc frame;
            frame.width = frame.height = kFrameSide;
            frame.data.resize(kFrameSide * kFrameSide);
            // Column plus row plus frame number gives diagonal stripes that shift by one per
            // frame. The modulo keeps indices below 200, inside the 256-entry palettes: the last
            // pixel of frame 0 is 254 % 200 = 54.
            for (int i = 0; i < kFrameSide * kFrameSide; ++i)
                frame.data[static_cast<size_t>(i)] = static_cast<uint8_t>((i % kFrameSide + i / kFrameSide + f) % 200);
            desc.frames.push_back(frame);
        }
        _bytearr* bytes = fixtures::to_bytearr(fixtures::ruk_write_plain(desc));
        _rukimage* r = rukimage_create3(bytes);
        object_free(&bytes->head);
        return r;
    }();
    return image;
}

void BM_RukConvert_Ours(benchmark::State& state) {
    _rukimage* image = sheet();
    const int frames = rukimage_get_frame_length(image);
    int k = 0;
    for (auto _ : state) {
        _rgbimage* pic = rukimage_create_rgbimage(image, k, 0);
        benchmark::DoNotOptimize(pic->pixels);
        object_free(&pic->head);
        // Moves on to another frame each time and wraps after the last, so one round over the 64
        // frames reads 1 MiB of indices instead of the same 16 KiB.
        k = (k + 1) % frames;
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSide * kFrameSide / 1e6,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RukConvert_Ours);

// The yardstick: copying the same number of output pixels into a new buffer.
void BM_RukConvert_Base(benchmark::State& state) {
    std::vector<uint32_t> source(kFrameSide * kFrameSide, 0xFF336699u);
    for (auto _ : state) {
        // Allocation and release stay inside the timed loop, since the conversion above also
        // creates and frees a picture in each iteration.
        auto* out = static_cast<int32_t*>(Memory_Malloc(kFrameSide * kFrameSide * 4));
        std::memcpy(out, source.data(), source.size() * 4);
        benchmark::DoNotOptimize(out);
        Memory_Free(out);
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSide * kFrameSide / 1e6,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RukConvert_Base);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
