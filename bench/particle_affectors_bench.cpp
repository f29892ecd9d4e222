// Affector cost per particle for every affector type, each configured to do
// its full work, stepping 10,000 live particles of one system; the ones with
// a floor are paired with a flat structure-of-arrays loop doing the same
// arithmetic on the same number of particles (the same fields read and
// written, the same clamps and tests). The renderer records one
// quad per particle into a canvas; its yardstick records the same quads
// with precomputed corners straight through the canvas. Reported per
// particle (ns) and in quads per millisecond.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cpci/gl/GLTextures.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/tags.h"
#include "particles/affectors/ColourImageAffector.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/renderer/ParticleSystemRenderer.h"
#include "render/GLGraphics.h"
#include "bench/services_main.h"

namespace {

// Both sides of each pair use this count, as does the per-particle counter, so changing it keeps
// the comparison even. The system's quota is also taken from it, which gives fill() room for each
// particle it creates.
constexpr int kParticles = 10000;
constexpr float kTick = 0.04f;

using Params = std::vector<std::pair<std::string, std::string>>;

// Flat arrays of the fields the affectors read and write.
struct Floor {
    std::vector<float> px, py, pz, dx, dy, dz, r, g, b, a, w, h, rot, spin;
    // Starts the arrays from the same gradients that fill() gives the real particles, so both
    // sides work on equal values. With f = i / 10000, particle 5000 gets position (0, 35) and
    // direction (0, -20). Fields not set in the loop, such as pz, dz and rot, stay zero.
    Floor() {
        for (auto* v : {&px, &py, &pz, &dx, &dy, &dz, &r, &g, &b, &a, &w, &h, &rot, &spin})
            v->assign(kParticles, 0.0f);
        for (int i = 0; i < kParticles; ++i) {
            const float f = static_cast<float>(i) / kParticles;
            px[i] = 100.0f * f - 50.0f;
            py[i] = 50.0f - 30.0f * f;
            dx[i] = 10.0f - 20.0f * f;
            dy[i] = -40.0f * f;
            r[i] = g[i] = b[i] = a[i] = 1.0f;
            w[i] = h[i] = 10.0f;
            spin[i] = 1.0f + f;
        }
    }
};

// Clamps after each addition, so a channel that has reached a bound stays there however long the
// benchmark runs: 1.0 plus 0.004 is stored as 1.0 again.
inline void add_clamped(float& c, float inc) {
    c += inc;
    c = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
}

// Each floor does its affector's arithmetic with the parameters below.
// The force is read at run time, as the affector reads its parameter, so
// the zero components are added too.
volatile float gForce[3] = {0.0f, -100.0f, 0.0f};

void floor_linear_force(Floor& f, float dt) {
    const float sx = gForce[0] * dt, sy = gForce[1] * dt, sz = gForce[2] * dt;
    for (int i = 0; i < kParticles; ++i) {
        f.dx[i] += sx;
        f.dy[i] += sy;
        f.dz[i] += sz;
    }
}

// At the 0.04 s tick red and blue lose 0.004 a step and alpha 0.002, so from 1.0 they reach zero
// after about 250 and 500 steps. Green starts at its ceiling and is clamped each time. The
// additions and tests are still carried out once the values have settled.
void floor_colour_fader(Floor& f, float dt) {
    for (int i = 0; i < kParticles; ++i) {
        add_clamped(f.r[i], -0.1f * dt);
        add_clamped(f.g[i], 0.1f * dt);
        add_clamped(f.b[i], -0.1f * dt);
        add_clamped(f.a[i], -0.05f * dt);
    }
}

// The increment is the same for each particle, so it is worked out once: 5 * 0.04 = 0.2 added to
// both width and height per step.
void floor_scaler(Floor& f, float dt) {
    const float d = 5.0f * dt;
    for (int i = 0; i < kParticles; ++i) {
        f.w[i] += d;
        f.h[i] += d;
    }
}

void floor_rotator(Floor& f, float dt) {
    for (int i = 0; i < kParticles; ++i)
        f.rot[i] += dt * f.spin[i];
}

// The plane y = -50 with the normal (0, 1, 0), bounce 0.8.
void floor_deflector(Floor& f, float dt) {
    // For the plane y = -50 with normal (0, 1, 0), the signed distance of a point is py + 50. That
    // makes planeD positive 50 and reduces the dot products to the y component.
    const float planeD = 50.0f, bounce = 0.8f;
    for (int i = 0; i < kParticles; ++i) {
        // The movement the particle would make in this tick. The next test adds it to the current
        // distance and skips a particle that would still end in front of the plane.
        const float vx = f.dx[i] * dt, vy = f.dy[i] * dt;
        if (f.py[i] + vy + planeD > 0.0f)
            continue;
        // Distance before the move. A particle already on or behind the plane is left alone, so
        // only a crossing from front to back within this tick is deflected.
        const float s0 = f.py[i] + planeD;
        if (s0 <= 0.0f)
            continue;
        // Fraction of the tick that passes before contact. At py = -49 with dy = -40 and dt =
        // 0.04, vy is -1.6 and s0 is 1, so t is 1 / 1.6 = 0.625. The negated comparison below also
        // turns a NaN into 1.
        float t = vy < 0.0f ? -s0 / vy : 1.0f;
        if (!(t <= 1.0f))
            t = 1.0f;
        f.px[i] += vx * t + (vx * t - vx) * bounce;
        // Moves to the plane, then back out by the unused part of the step scaled by bounce.
        // Continuing the example, -1 + (-1 + 1.6) * 0.8 = -0.52, which takes py from -49 to
        // -49.52.
        f.py[i] += vy * t + (vy * t - vy) * bounce;
        f.dx[i] *= bounce;
        // Mirrors the velocity on the normal, v - 2 * (v . n) * n, which for this normal only
        // flips y. A dy of -40 becomes 40 * 0.8 = 32.
        f.dy[i] = (f.dy[i] - 2.0f * f.dy[i]) * bounce;
    }
}

// One benchmark case: the name given to addAffector, which also forms the benchmark name, the
// string parameters applied in list order, and the flat loop to pair it with. A null floor means
// that no _Base benchmark is registered.
struct TypeSetup {
    const char* type;
    Params params;
    void (*floor)(Floor&, float) = nullptr;
};

// Must stay above gRegistrar: both are initialised at run time, and within one source file that
// happens in order of definition. The benchmarks keep pointers to these entries, so the table also
// needs static lifetime.
const TypeSetup kSetups[] = {
    {"LinearForce", {{"force_vector", "0 -100 0"}}, floor_linear_force},
    {"ColourFader", {{"red", "-0.1"}, {"green", "0.1"}, {"blue", "-0.1"}, {"alpha", "-0.05"}}, floor_colour_fader},
    {"ColourFader2", {{"red1", "-0.1"}, {"alpha2", "-0.5"}, {"state_change", "1"}}},
    {"ColourImage", {}},
    {"ColourInterpolator",
     {{"colour0", "1 0 0 1"}, {"time0", "0"}, {"colour1", "0 1 0 1"}, {"time1", "0.3"}, {"colour2", "0 0 1 1"},
      {"time2", "0.6"}, {"colour3", "1 1 1 0"}, {"time3", "1"}}},
    {"Scaler", {{"rate", "5"}}, floor_scaler},
    {"Rotator", {{"rotation_speed_range_start", "30"}, {"rotation_speed_range_end", "90"}}, floor_rotator},
    {"DirectionRandomiser", {{"randomness", "20"}, {"scope", "1"}, {"keep_velocity", "true"}}},
    {"DeflectorPlane", {{"plane_point", "0 -50 0"}, {"plane_normal", "0 1 0"}, {"bounce", "0.8"}}, floor_deflector},
    {"ColourFading",
     {{"colour0", "1 0 0 1"}, {"time0", "0"}, {"colour1", "0 1 0 1"}, {"time1", "0.5"}, {"colour2", "0 0 1 0"},
      {"time2", "1"}, {"repeat_times", "2"}, {"fade_in_time", "0.1"}, {"fade_out_time", "0.8"}}},
    {"Movement",
     {{"acceleration", "0 -50 0"}, {"randomness_min", "-5 -5 0"}, {"randomness_max", "5 5 0"}}},
    {"Revolution",
     {{"rotation_speed", "90"}, {"rotation_axis", "0 0 1"}, {"use_radius_increment_scale", "true"},
      {"radius_increment_scale0", "0"}, {"time0", "0"}, {"radius_increment_scale1", "20"}, {"time1", "1"}}},
    {"ScaleInterpolator",
     {{"use_interpolated_scale", "true"}, {"scale0", "1 1 1"}, {"time0", "0"}, {"scale1", "3 2 1"}, {"time1", "0.5"},
      {"scale2", "0 0 1"}, {"time2", "1"}}},
};

// Expects a system whose quota covers kParticles, since the result of createParticle is used
// unchecked. Ages are spread over the whole life, from 2.001 s left for the first particle to
// about 0.0012 s for the last, so affectors that work from age meet all stages of it. The added
// 0.001 keeps the last ones clear of zero.
void fill(ParticleSystem* ps) {
    for (int i = 0; i < kParticles; ++i) {
        Particle* p = ps->createParticle();
        const float f = static_cast<float>(i) / kParticles;
        p->position = Vector3(100.0f * f - 50.0f, 50.0f - 30.0f * f, 0.0f);
        p->direction = Vector3(10.0f - 20.0f * f, -40.0f * f, 0.0f);
        p->totalTimeToLive = 2.0f;
        p->timeToLive = 2.0f * (1.0f - f) + 0.001f;
        p->colour = ColourValue(1, 1, 1, 1);
        p->setDimensions(10, 10);
    }
}

// Calls the affector directly instead of updating the manager, so neither emission nor the
// system's own stepping is timed. Changes made to the particles carry over from one iteration to
// the next.
void BM_Affector_Ours(benchmark::State& state, const TypeSetup* setup) {
    srand48(42);
    ParticleSystemManager* mgr = ParticleSystemManager::getSingletonPtr();
    ParticleSystem* ps = mgr->createSystemImpl(nullptr, kParticles);
    ps->configureRenderer();
    fill(ps);
    ParticleAffector* a = ps->addAffector(setup->type);
    for (const auto& kv : setup->params)
        a->setParameter(kv.first, kv.second);
    // This type has no string parameters in kSetups; its colours go in through the concrete class,
    // and the cast relies on the name test. The 12 floats are three colours of four channels,
    // matching the count of 3.
    if (std::string(setup->type) == "ColourImage") {
        const float table[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0};
        auto* image = static_cast<ColourImageAffector*>(a);
        image->setImageValue(table, 3);
        image->setColouringEnabled(true);
    }
    for (auto _ : state) {
        a->_affectParticles(ps, kTick);
        benchmark::ClobberMemory();
    }
    // The invariant rate multiplies the count by the iterations and divides by the time; kInvert
    // turns that into seconds per particle. A 50 microsecond step over 10,000 particles gives
    // 5e-9, shown as 5n.
    state.counters["ns_per_particle"] = benchmark::Counter(
        kParticles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ParticleSystemManager::destroySystemImpl(ps);
    ParticleSystemManager::freeInstance();
}

// The affector's own arithmetic over flat arrays.
void BM_Affector_Base(benchmark::State& state, const TypeSetup* setup) {
    Floor f;
    for (auto _ : state) {
        // Called without a null check, because Registrar registers this function only for entries
        // that have a floor.
        setup->floor(f, kTick);
        benchmark::DoNotOptimize(f.px.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_particle"] = benchmark::Counter(
        kParticles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A stand-in image set for the renderer: the frames of one texture wrapper.
struct BenchImageSet {
    // Has to remain the first member: the renderer's callbacks receive an _object pointer, and
    // benchTexture casts it back to the whole struct.
    _object head;
    CGLTextureWrapper* wrapper;
};
// Must agree with the eight areas defined in Canvas, since frame numbers index them.
int32_t benchFrames(_object*) { return 8; }
CGLTextureWrapper* benchTexture(_object* set) { return reinterpret_cast<BenchImageSet*>(set)->wrapper; }

constexpr int kQuads = 2000;

// Drawing surface and texture shared in form by both render benchmarks. The constructor also sets
// the static screen size and view scale of CGLGraphics, so both run under the same values.
struct Canvas {
    CGLTexture texture{0x1401};
    CGLTextureWrapper* wrapper;
    CGLGraphics* canvas;
    Canvas() {
        CGLGraphics::screenWidth = 512;
        CGLGraphics::screenHeight = 512;
        CGLGraphics::setViewScale(1.0f);
        texture.width = texture.height = 256;
        // Eight 32 x 32 areas side by side, which exactly fill the 256 texture width.
        wrapper = new CGLTextureWrapper(&texture, 8);
        for (int i = 0; i < 8; ++i)
            wrapper->defineArea(32 * i, 0, 32, 32);
        // Room for four vertices per quad plus some spare: 4 * 2000 + 64 = 8064, enough for one
        // pass.
        canvas = new CGLGraphics(4 * kQuads + 64);
    }
    // The wrapper refers to the texture member, which is still alive here because members are
    // destroyed after the destructor body.
    ~Canvas() {
        object_free(canvas->asObject());
        delete wrapper;
    }
};

void BM_RenderQuads_Ours(benchmark::State& state) {
    Canvas c;
    // The image source is shared by all renderers, so the current one is kept and put back at the
    // end.
    const ParticleSystemRenderer::ImageSource previous = ParticleSystemRenderer::getImageSource();
    ParticleSystemRenderer::setImageSource({&benchFrames, &benchTexture});
    ParticleSystemManager* mgr = ParticleSystemManager::getSingletonPtr();
    ParticleSystem* ps = mgr->createSystemImpl(nullptr, kQuads);
    ps->configureRenderer();
    for (int i = 0; i < kQuads; ++i) {
        Particle* p = ps->createParticle();
        // Lays the quads out 400 to a row, with rows 20 apart going down: quad 850 sits at (50,
        // -40).
        p->position = Vector3(static_cast<float>(i % 400), -static_cast<float>(i / 400) * 20.0f, 0.0f);
        p->setDimensions(16, 16);
        // Each third quad, 667 of the 2000, is turned by half a radian, so the run mixes rotated
        // and unrotated quads.
        p->setRotation(Radian(i % 3 == 0 ? 0.5f : 0.0f));
        p->totalTimeToLive = 2.0f;
        p->timeToLive = 2.0f * static_cast<float>(i) / kQuads;
        p->colour = ColourValue(1, 0.5f, 0.25f, 0.75f);
    }
    // The image set is never freed through the system's reference here: the
    // extra one is released after the system has gone.
    auto* set = reinterpret_cast<BenchImageSet*>(Memory_Malloc(sizeof(BenchImageSet)));
    set->head.count = 1;
    set->head.tag = TAG_IMAGESET;
    set->wrapper = c.wrapper;
    object_addref(&set->head);
    ps->setImageSet(&set->head);
    ParticleSystemRenderer renderer("billboard", ps);
    for (auto _ : state) {
        renderer._render(c.canvas, 10, -10, 15);
        // Needed between passes: one pass takes 8000 of the 8064 vertices, so a second would not
        // fit. The yardstick clears in its timed loop too.
        c.canvas->clear();
    }
    // Counting thousands of quads turns the per-second rate into quads per millisecond: 2 per
    // pass, at 0.1 ms a pass, reads as 20,000.
    state.counters["quads_per_ms"] =
        benchmark::Counter(kQuads / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
    ParticleSystemManager::destroySystemImpl(ps);
    ParticleSystemManager::freeInstance();
    Memory_Free(set);
    ParticleSystemRenderer::setImageSource(previous);
}

void BM_RenderQuads_Base(benchmark::State& state) {
    Canvas c;
    std::vector<float> corners(12 * kQuads);
    for (int i = 0; i < kQuads; ++i) {
        const float x = static_cast<float>(i % 400), y = -static_cast<float>(i / 400) * 20.0f;
        // Four xyz corners, 8 either side of the centre to match the 16 x 16 particles. They run
        // left to right along one edge and then along the other, not around the outline.
        const float q[12] = {x - 8, y - 8, 0, x + 8, y - 8, 0, x - 8, y + 8, 0, x + 8, y + 8, 0};
        std::copy(q, q + 12, corners.begin() + 12 * i);
    }
    const CGLPaintOption option(0, 770, 771);
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i)
            c.canvas->drawTextureFree(c.wrapper, i & 7, &corners[12 * i], static_cast<int>(0xBFFF7F3Fu), option);
        c.canvas->clear();
    }
    state.counters["quads_per_ms"] =
        benchmark::Counter(kQuads / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Registers the cases during static initialisation, before main runs. The loop must take the
// entries by reference, because the address of s is stored for later and a copy would be gone by
// then.
struct Registrar {
    Registrar() {
        for (const TypeSetup& s : kSetups) {
            benchmark::RegisterBenchmark((std::string("BM_") + s.type + "_Ours").c_str(), BM_Affector_Ours, &s);
            if (s.floor)
                benchmark::RegisterBenchmark((std::string("BM_") + s.type + "_Base").c_str(), BM_Affector_Base, &s);
        }
    }
} gRegistrar;

}  // namespace

BENCHMARK(BM_RenderQuads_Ours);
BENCHMARK(BM_RenderQuads_Base);
KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
