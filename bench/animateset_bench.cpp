// Animation-set drawing against the canvas's own cost of recording the same
// quads: a frame of 200 pieces drawn ten times per iteration on the plain
// path (pieces through their image set) and on the transformed path (a
// colour multiplier and a rotation, free quads), reported as pieces per
// millisecond. The yardsticks record the identical quads straight into the
// canvas: drawTexture at the pieces' places, drawTextureFree with corners
// worked out beforehand.
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "tools/ctnwriter.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"

namespace {

// Each iteration records 200 * 10 = 2,000 quads. The canvas size, the draw loops and the rate in
// pieces_per_ms all derive from these two numbers, so all four benchmarks have to record that many
// quads for their rates to compare.
constexpr int kPieces = 200, kDraws = 10;

struct Scene {
    CGLGraphics* canvas = nullptr;
    _imageset* image = nullptr;
    _RukAnimateSet* set = nullptr;
    std::vector<fixtures::CtnPiece> pieces;
};

// Builds the scene on the first call and returns the same one after that. The canvas is assigned
// last, so a non-null canvas marks a finished scene. The scene then lives as long as the process,
// shared by the four benchmarks.
Scene& scene() {
    static Scene s;
    if (s.canvas)
        return s;
    fixtures::RukPlainDesc r;
    r.palettes = {{0x00000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}};
    // Frames grow with f: 16x12, 20x14, 24x16 and 28x18. The palette indices are 1 + (i + f) % 3,
    // so they run from 1 to 3 and the fully transparent entry 0 is never used.
    for (int f = 0; f < 4; ++f) {
        fixtures::RukFrameDesc frame;
        frame.width = 16 + f * 4;
        frame.height = 12 + f * 2;
        for (int i = 0; i < frame.width * frame.height; ++i)
            frame.data.push_back(static_cast<uint8_t>(1 + (i + f) % 3));
        r.frames.push_back(frame);
    }
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ruk_write_plain(r));
    s.image = imageset_create3(bytes);
    object_free(&bytes->head);
    _wstring* pool = string_create4("misc");
    _wstring* name = string_create4("bench.ruk");
    // The yardsticks draw straight from s.image->texture, so the image set is bound here, before
    // any benchmark touches it.
    imageset_bindTexture(s.image, pool, name, 0, 1);
    object_free(&pool->head);
    object_free(&name->head);

    fixtures::CtnDesc desc;
    desc.version = 2;
    // Frame and transform both cycle through 0 to 3, and the multipliers scatter the places: piece
    // 11 lands at 407 % 400 = 7 and 583 % 300 = 283. The same vector is written into the set and
    // kept for the yardsticks, so piece i means the same on both sides.
    for (int i = 0; i < kPieces; ++i)
        s.pieces.push_back({0, i % 4, i % 4, (i * 37) % 400, (i * 53) % 300});
    desc.frames = {s.pieces};
    desc.imageNames = {"bench"};
    _objectarr* images = objectarr_create(1);
    objectarr_set(images, 0, &s.image->head);
    bytes = fixtures::to_bytearr(fixtures::ctn_write(desc));
    s.set = RukAnimateSet_create1(images, bytes);
    object_free(&bytes->head);
    object_free(&images->head);
    // Four vertices for each of the 2,000 quads and 16 over, 8,016 in all.
    s.canvas = new CGLGraphics(kPieces * kDraws * 4 + 16);
    return s;
}

// The library multiplies the value by the iteration count and divides by seconds; the 1e-3 turns
// that into milliseconds. For example, 1,000 iterations in 0.5 s give 2 * 1,000 / 0.5 = 4,000
// pieces per millisecond.
void pieces_per_ms(benchmark::State& state) {
    state.counters["pieces_per_ms"] =
        benchmark::Counter(kPieces * kDraws * 1e-3, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AnimatePlain_Ours(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        // Without the clear, every iteration would append another 2,000 quads to the recording.
        // The yardsticks clear inside the timing too, so the cost falls on both sides.
        s.canvas->clear();
        for (int d = 0; d < kDraws; ++d)
            RukAnimateSet_drawFrame(s.set, s.canvas->asGraphic(), 0, static_cast<float>(d * 3), 20.0f, 0, 100, 100, -1);
        benchmark::DoNotOptimize(s.canvas->getVertexCount());
    }
    pieces_per_ms(state);
}

// Adds each piece's offset to the draw's origin by hand: in draw 2, piece 11 goes to x = 6 + 7 =
// 13 and y = 20 + 283 = 303.
void BM_AnimatePlain_Base(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.canvas->clear();
        for (int d = 0; d < kDraws; ++d)
            for (const fixtures::CtnPiece& p : s.pieces)
                s.canvas->drawTexture(s.image->texture, p.frame, p.transform, static_cast<float>(d * 3 + p.x),
                                      static_cast<float>(20 + p.y));
        benchmark::DoNotOptimize(s.canvas->getVertexCount());
    }
    pieces_per_ms(state);
}

void BM_AnimateTransformed_Ours(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.canvas->clear();
        for (int d = 0; d < kDraws; ++d)
            RukAnimateSet_drawFrame(s.set, s.canvas->asGraphic(), 0, static_cast<float>(d * 3), 20.0f, 15, 110, 90,
                                    static_cast<int>(0xC0FFFFFFu));
        benchmark::DoNotOptimize(s.canvas->getVertexCount());
    }
    pieces_per_ms(state);
}

void BM_AnimateTransformed_Base(benchmark::State& state) {
    Scene& s = scene();
    // The same corners the set produces, worked out once.
    std::vector<float> corners;
    s.canvas->clear();
    RukAnimateSet_drawFrame(s.set, s.canvas->asGraphic(), 0, 0.0f, 20.0f, 15, 110, 90, static_cast<int>(0xC0FFFFFFu));
    // The positions are copied out because the timed loop clears and refills this same buffer.
    const _VERTEX* v = s.canvas->getVertexBuffer()->head();
    for (int i = 0; i < s.canvas->getVertexCount(); ++i)
        corners.insert(corners.end(), {v[i].x, v[i].y, v[i].z});
    const int quads = s.canvas->getVertexCount() / 4;
    for (auto _ : state) {
        s.canvas->clear();
        // Each quad takes 12 floats, four corners of x, y and z, so quad 5 starts at float 60.
        // Quad q is paired with piece q, which relies on the set recording one quad per piece in
        // piece order. All ten draws reuse the corners of the first, without the d * 3 shift.
        for (int d = 0; d < kDraws; ++d)
            for (int q = 0; q < quads; ++q)
                s.canvas->drawTextureFree(s.image->texture, s.pieces[static_cast<size_t>(q)].frame,
                                          corners.data() + q * 12, static_cast<int>(0xC0FFFFFFu),
                                          CGLPaintOption::defaultOption);
        benchmark::DoNotOptimize(s.canvas->getVertexCount());
    }
    pieces_per_ms(state);
}

BENCHMARK(BM_AnimatePlain_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimatePlain_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimateTransformed_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimateTransformed_Base)->Unit(benchmark::kMicrosecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
