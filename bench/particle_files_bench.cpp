// Particle effect files and 2D effects against their natural floors, in one
// run. Loading a template file of 200 templates (every emitter and several
// affector kinds) against reading the same bytes into memory. Drawing 50
// live 2D effects of 20 particles each per frame on the recording canvas
// against the canvas recording the same quads itself (drawTexture at the
// particles' places).
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <cstring>
#include <vector>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/system/system.h"
#include "image/RukAnimateSet.h"
#include "image/RukParticleEffect.h"
#include "image/imageset.h"
#include "config/gameconfig.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "particles/ParticleSerializer.h"
#include "particles/affectors/AffectorFactories.h"
#include "particles/emitters/EmitterFactories.h"
#include "particles/core/ParticleSystemManager.h"
#include "render/GLGraphics.h"
#include "tools/ctnwriter.h"
#include "tools/pecwriter.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"
#include "tools/templatewriter.h"

namespace {

using fixtures::Bytes;

// ---------------------------------------------------------------- template file

constexpr int kTemplates = 200;

// Builds the file on first use and keeps it, with an empty buffer meaning not built yet. Both
// template benchmarks therefore work on identical bytes, and the building stays outside their
// timed loops.
const Bytes& template_file() {
    static Bytes file;
    if (!file.empty())
        return file;
    fixtures::TplFileDesc d;
    for (int i = 0; i < kTemplates; ++i) {
        fixtures::TplTemplateDesc t;
        t.name = "tpl_" + std::to_string(i);
        t.system.material = "spark";
        for (const char* type : {"Point", "Box", "Ring", "PolarEmitter"}) {
            fixtures::TplEmitterDesc e;
            e.type = type;
            e.name = type;
            t.emitters.push_back(e);
        }
        // The values carry no names, so their number and order have to match what each affector
        // kind expects: three reals, four reals and one real here.
        t.affectors = {{"LinearForce", {fixtures::tpl_real(0), fixtures::tpl_real(-3), fixtures::tpl_real(0)}},
                       {"ColourFader", {fixtures::tpl_real(-1), fixtures::tpl_real(0), fixtures::tpl_real(0),
                                        fixtures::tpl_real(-0.5)}},
                       {"Scaler", {fixtures::tpl_real(2)}}};
        // A leading byte of 6 followed by six groups of five reals, 31 fields in all. The values
        // differ by group and place: s = 2, k = 3 gives 3.2.
        fixtures::TplAffectorDesc interp{"ColourInterpolator", {fixtures::tpl_byte(6)}};
        for (int s = 0; s < 6; ++s)
            for (int k = 0; k < 5; ++k)
                interp.fields.push_back(fixtures::tpl_real(s * 0.1 + k));
        t.affectors.push_back(interp);
        d.templates.push_back(t);
    }
    file = fixtures::template_write(d);
    return file;
}

void BM_TemplateFile200_Ours(benchmark::State& state) {
    const Bytes& file = template_file();
    _bytearr* bytes = fixtures::to_bytearr(file);
    ParticleSystemManager* m = ParticleSystemManager::getSingletonPtr();
    // The emitter and affector kinds the file names, as the engine installs them.
    installEmitterFactories(m);
    installAffectorFactories(m);
    ParticleSerializer::addSerializerImpl(new ParticleSerializerImpl_v1_0());
    for (auto _ : state) {
        // The stream is consumed by the import, so each iteration opens a new one over the same
        // array. Opening and closing it are part of the timed work, as they are in the base loop.
        _InputStream* in = InputStream_Create_FromByteArray(bytes);
        const bool read = ParticleSerializer::Import(in, nullptr);
        InputStream_Close(in);
        // Checking and clearing up are kept off the clock. Only the first template is looked up,
        // as a sign that the import filled the manager.
        state.PauseTiming();
        if (!read || !m->getTemplate("tpl_0"))
            state.SkipWithError("the template file was refused");
        // Empties the manager so that the next import starts as the first one did, instead of
        // meeting 200 names that are already there.
        m->removeAllTemplates();
        state.ResumeTiming();
    }
    state.counters["templates"] = static_cast<double>(kTemplates);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
    object_free(&bytes->head);
    ParticleSystemManager::freeInstance();
}

void BM_TemplateFile200_Base(benchmark::State& state) {
    const Bytes& file = template_file();
    _bytearr* bytes = fixtures::to_bytearr(file);
    for (auto _ : state) {
        // The same bytes read into memory through the same stream.
        _InputStream* in = InputStream_Create_FromByteArray(bytes);
        // The destination is allocated and released inside the timed part, so the floor is one
        // allocation plus the copy.
        _bytearr* copy = bytearr_create(bytes->length);
        InputStream_Read_Fully(in, copy, 0, bytes->length);
        // Using the last byte keeps the compiler from dropping the copy as unused. The index
        // relies on the file not being empty.
        benchmark::DoNotOptimize(copy->data[copy->length - 1]);
        object_free(&copy->head);
        InputStream_Close(in);
        // An empty pause that matches the one in the import loop, so both results carry the same
        // timer overhead.
        state.PauseTiming();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
    object_free(&bytes->head);
}

// ---------------------------------------------------------------- 2D effects

constexpr int kEffects = 50, kParticles = 20;

// Everything the two drawing benchmarks share, built once by scene() and kept until the process
// ends. The config lives here because the global GAME_CONFIG points at it.
struct Scene {
    CGLGraphics* canvas = nullptr;
    _imageset* image = nullptr;
    _RukAnimateSet* anim = nullptr;
    _RukParticleEffectSet* set = nullptr;
    std::vector<_RukParticleEffectPlayer*> players;
    GameConfig config;
};

// Returns the one scene, building it on the first call. The canvas is assigned last, so a canvas
// that is set means the rest is ready too. Objects made along the way are released as soon as the
// call that needs them returns, and the bytes and name variables are then reused.
Scene& scene() {
    static Scene s;
    if (s.canvas)
        return s;
    GAME_CONFIG = &s.config;
    engineclock_set(4242);
    fixtures::RukPlainDesc r;
    r.palettes = {{0x00000000u, 0xFFFF0000u, 0xFF00FF00u}};
    fixtures::RukFrameDesc frame;
    frame.width = 8;
    frame.height = 8;
    // One value per pixel, 8 * 8 = 64, all the same.
    frame.data.assign(64, 1);
    r.frames = {frame};
    _bytearr* bytes = fixtures::to_bytearr(fixtures::ruk_write_plain(r));
    s.image = imageset_create3(bytes);
    object_free(&bytes->head);
    _wstring* pool = string_create4("misc");
    _wstring* name = string_create4("bench_fx.ruk");
    imageset_bindTexture(s.image, pool, name, 0, 1);
    object_free(&pool->head);
    object_free(&name->head);
    // One frame of one piece, shown 4 ticks by animate 0.
    fixtures::CtnDesc desc;
    desc.version = 2;
    desc.frames = {{{0, 0, 0, 0, 0}}};
    desc.animates = {{{0, 0, 0, 4}}};
    desc.imageNames = {"bench_fx"};
    _objectarr* images = objectarr_create(1);
    objectarr_set(images, 0, &s.image->head);
    bytes = fixtures::to_bytearr(fixtures::ctn_write(desc));
    s.anim = RukAnimateSet_create1(images, bytes);
    object_free(&bytes->head);
    object_free(&images->head);

    // 20 particles on lines fanning out, all live from tick 0 for 60 ticks.
    fixtures::PecDesc pec;
    fixtures::PecEffectDesc e;
    fixtures::PecParticleSetDesc ps;
    ps.countPerWave = kParticles;
    ps.pathLength = 60;
    ps.xRange = 2000;
    ps.yRange = 2000;
    ps.pathKind = "LinePath";
    ps.params = {150, 50, 0, 9000, 18000};
    e.sets = {ps};
    pec.effects = {e};
    bytes = fixtures::to_bytearr(fixtures::pec_write(pec));
    name = string_create4("bench.pec");
    s.set = RukParticleEffectSet_create(name, bytes);
    object_free(&bytes->head);
    object_free(&name->head);
    RukParticleEffectSet_animateReady(&s.set->head, nullptr, &s.anim->head);
    for (int i = 0; i < kEffects; ++i) {
        _RukParticleEffectPlayer* p = RukParticleEffectSet_getPlayer(s.set, 0);
        // Places the 50 players in a grid of ten columns and five rows: player 23 stands at (60,
        // 60).
        p->x = 20 * (i % 10);
        p->y = 30 * (i / 10);
        // Advances each player 30 ticks, half of the 60-tick paths, so that its particles are
        // under way and still live. The tick is raised by hand before each cycle call. The timed
        // loops never advance it, so every frame draws the same picture.
        for (int t = 0; t < 30; ++t) {
            ++p->base.tick;
            RukParticleEffectPlayer_cycle(p);
        }
        s.players.push_back(p);
    }
    // Four vertices for each of the 1000 quads plus 16 spare, 4016 in all; this covers one frame,
    // and both loops clear before drawing the next.
    s.canvas = new CGLGraphics(kEffects * kParticles * 4 + 16);
    return s;
}

void quads_per_ms(benchmark::State& state) {
    // A frame of 50 * 20 = 1000 quads counts as 1, which makes the per-second rate come out in
    // quads per millisecond.
    state.counters["quads_per_ms"] =
        benchmark::Counter(kEffects * kParticles * 1e-3, benchmark::Counter::kIsIterationInvariantRate);
}

// Only drawing is timed. The players were stepped in scene(), and their own coordinates are passed
// as the drawing origin.
void BM_Effects2D50_Ours(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.canvas->clear();
        for (_RukParticleEffectPlayer* p : s.players)
            RukParticleEffectPlayer_draw(p, s.canvas->asGraphic(), p->x, p->y);
        benchmark::DoNotOptimize(s.canvas->getVertexCount());
    }
    quads_per_ms(state);
}

void BM_Effects2D50_Base(benchmark::State& state) {
    Scene& s = scene();
    // The places the players' particles are drawn at, worked out once.
    std::vector<std::pair<float, float>> places;
    for (_RukParticleEffectPlayer* p : s.players)
        for (int i = 0; i < vector_size(p->live); ++i) {
            auto* part = reinterpret_cast<_RukParticle*>(vector_get_noref(p->live, i));
            // A particle's path holds one point per tick of its own life, so the index is the
            // player's tick less the tick the particle started on: a particle started at 0 and
            // seen at tick 30 uses entry 30. The point is relative to the player, whose position
            // is added below.
            auto* pt = reinterpret_cast<_intarr*>(part->points->data[p->base.tick - part->startTick]);
            places.push_back({static_cast<float>(pt->data[0] + p->x), static_cast<float>(pt->data[1] + p->y)});
        }
    for (auto _ : state) {
        s.canvas->clear();
        // Path lookups and player lists are already out of the way, leaving just the cost of
        // recording the same number of quads.
        for (const auto& xy : places)
            s.canvas->drawTexture(s.image->texture, 0, 0, xy.first, xy.second);
        benchmark::DoNotOptimize(s.canvas->getVertexCount());
    }
    quads_per_ms(state);
}

BENCHMARK(BM_TemplateFile200_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TemplateFile200_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Effects2D50_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Effects2D50_Base)->Unit(benchmark::kMicrosecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
