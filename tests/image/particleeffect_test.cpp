// 2D effects: effect files written by our own writer read back, particles
// generated in waves, players started, retired and ended on their ticks,
// drawn through an animation set into the recording canvas, the manager's
// plays waiting for their files, refused files, and the allocation failure
// sweep of a read.
// test-labels: sweep
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/image/animateset_fixture.h"
#include "tests/support/sweep.h"
#include "cpci/system/system.h"
#include "image/RukParticleEffect.h"
#include "image/RukParticlePath.h"
#include "config/gameconfig.h"
#include "lib/hashtable.h"
#include "lib/memory.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "tests/support/refusal.h"
#include "tools/pecwriter.h"
#include "tests/support/services_env.h"
#include "image/services.h"

namespace {

using namespace animateset_test;
using fixtures::PecDesc;
using fixtures::PecEffectDesc;
using fixtures::PecParticleSetDesc;

// One wave of `count` particles that stay put for `life` ticks.
PecParticleSetDesc stay_set(int first, int count, int life) {
    PecParticleSetDesc s;
    s.firstStart = first;
    s.countPerWave = count;
    s.pathLength = life;
    return s;
}

PecDesc one_effect(const std::vector<PecParticleSetDesc>& sets, int start = 0, int end = -1) {
    PecDesc d;
    PecEffectDesc e;
    e.startTick = start;
    e.endTick = end;
    e.sets = sets;
    d.effects = {e};
    return d;
}

_RukParticleEffectSet* read(const PecDesc& d, const char* name = "fx.pec", Refusal* why = nullptr) {
    _bytearr* bytes = fixtures::to_bytearr(fixtures::pec_write(d));
    _wstring* n = string_create4(name);
    _RukParticleEffectSet* set = RukParticleEffectSet_create(n, bytes, why);
    release(n);
    release(bytes);
    return set;
}

_RukParticle* particle(_vector* v, int i) { return reinterpret_cast<_RukParticle*>(vector_get_noref(v, i)); }

std::vector<int> starts(_vector* v) {
    std::vector<int> out;
    for (int i = 0; i < vector_size(v); ++i)
        out.push_back(particle(v, i)->startTick);
    return out;
}

// Advances a player as its holders do: the tick first, then the step.
void step(_RukParticleEffectPlayer* p) {
    ++p->base.tick;
    RukParticleEffectPlayer_cycle(p);
}

class ParticleEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No animation cache answers here: a read set's request goes nowhere.
        SERVICES_ENV_CHANGE(image, [](ImageServices& s) { s.requestAnimate = [](_object*, _wstring*) {}; });
        saved = GAME_CONFIG;
        GAME_CONFIG = &config;
        engineclock_set(123456);
    }
    void TearDown() override {
        GAME_CONFIG = saved;
        engineclock_use_real();
    }
    GameConfig config;
    GameConfig* saved = nullptr;
};

TEST_F(ParticleEffectTest, FileReadsBackAsWritten) {
    PecParticleSetDesc a = stay_set(10, 3, 4);
    a.unusedSecond = 9;
    a.countRange = 1;
    a.waveInterval = 5;
    a.waves = 2;
    a.x = -300;
    a.y = 700;
    a.xRange = 4;
    a.yRange = 6;
    a.animateIndex = 2;
    a.pathLengthRange = 3;
    a.pathKind = "smoke_LinePath";
    a.params = {300, 0, 0, 9000, 0, 77};  // one more than the kind has
    PecParticleSetDesc b = stay_set(0, 1, 1);
    b.pathKind = "NoSuchPath";
    b.params = {1, 2};
    PecDesc d = one_effect({a, b}, 3, 40);
    d.version = 7;
    d.animationName = "sparks.ctn";
    PecEffectDesc second;
    second.startTick = -1;
    d.effects.push_back(second);

    std::vector<std::string> asked;
    static std::vector<std::string>* sink;
    sink = &asked;
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
        s.requestAnimate = [](_object*, _wstring* name) {
            char* t = string_to_char(name);
            sink->push_back(t);
            Memory_Free(t);
        };
    });
    _RukParticleEffectSet* set = read(d);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"sparks.ctn"});
    EXPECT_EQ(set->version, 7);
    EXPECT_EQ(set->effectCount, 2);
    EXPECT_EQ(set->ready, 0);
    EXPECT_EQ(string_equals_with_char(set->name, "fx.pec"), 1);
    ASSERT_EQ(vector_size(set->effects), 2);
    _RukParticleEffect* e = RukParticleEffectSet_getEffect(set, 0);
    EXPECT_EQ(e->startTick, 3);
    EXPECT_EQ(e->endTick, 40);
    EXPECT_EQ(RukParticleEffectSet_getEffectIndex(set, e), 0);
    EXPECT_EQ(RukParticleEffectSet_getEffect(set, 2), nullptr);
    ASSERT_EQ(vector_size(e->sets), 2);
    auto* ps = reinterpret_cast<_RukParticleSet*>(vector_get_noref(e->sets, 0));
    const int got[] = {ps->firstStart, ps->countPerWave, ps->countRange, ps->waveInterval, ps->waves,
                       ps->x, ps->y, ps->xRange, ps->yRange, ps->animateIndex, ps->pathLength, ps->pathLengthRange};
    const int want[] = {10, 3, 1, 5, 2, -300, 700, 4, 6, 2, 4, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    ASSERT_NE(dynamic_cast<LinePath*>(ps->path), nullptr);
    EXPECT_DOUBLE_EQ(ps->path->getParam(0), 300);
    EXPECT_DOUBLE_EQ(ps->path->getParam(3), 90);
    // An unknown kind leaves the set without a path; its parameters are read
    // and dropped, so the next effect still reads from its start.
    EXPECT_EQ(reinterpret_cast<_RukParticleSet*>(vector_get_noref(e->sets, 1))->path, nullptr);
    EXPECT_EQ(RukParticleEffectSet_getEffect(set, 1)->startTick, -1);
    release(set);
}

TEST_F(ParticleEffectTest, WavesMakeTheirCountsOfParticles) {
    // First start 10, 3 a wave, 2 waves 5 apart: 10, 10, 10, 15, 15, 15.
    PecParticleSetDesc a = stay_set(10, 3, 2);
    a.waves = 2;
    a.waveInterval = 5;
    // The second value is replaced by the thirteenth.
    PecParticleSetDesc b = stay_set(0, 2, 2);
    b.unusedSecond = 9;
    b.waves = 3;
    b.waveInterval = 20;
    PecParticleSetDesc none = stay_set(0, 0, 2);
    none.waves = 5;
    PecParticleSetDesc unknown = stay_set(0, 4, 2);
    unknown.pathKind = "Mystery";
    _RukParticleEffectSet* set = read(one_effect({a, b, none, unknown}));
    ASSERT_NE(set, nullptr);
    _vector* v = RukParticleEffect_generateParticles(RukParticleEffectSet_getEffect(set, 0));
    // Sorted by start tick.
    EXPECT_EQ(starts(v), (std::vector<int>{0, 0, 10, 10, 10, 15, 15, 15, 20, 20, 40, 40}));
    release(v);
    release(set);

    // 4 a wave with a range of 2: from 2 to 5 a wave.
    PecParticleSetDesc ranged = stay_set(0, 4, 1);
    ranged.countRange = 2;
    ranged.waves = 40;
    ranged.waveInterval = 1;
    set = read(one_effect({ranged}));
    ASSERT_NE(set, nullptr);
    std::set<int> counts;
    for (int run = 0; run < 10; ++run) {
        engineclock_advance(17);
        v = RukParticleEffect_generateParticles(RukParticleEffectSet_getEffect(set, 0));
        std::vector<int> perWave(40, 0);
        for (int s : starts(v))
            ++perWave[static_cast<size_t>(s)];
        counts.insert(perWave.begin(), perWave.end());
        release(v);
    }
    EXPECT_EQ(counts, (std::set<int>{2, 3, 4, 5}));
    release(set);
}

TEST_F(ParticleEffectTest, PlayerStartsRetiresAndEndsParticlesOnTheirTicks) {
    // Starts at 0 and 12, lives of 20 and 10: the total frame is 22.
    _RukParticleEffectSet* set = read(one_effect({stay_set(0, 1, 20), stay_set(12, 1, 10)}));
    ASSERT_NE(set, nullptr);
    _RukParticleEffectPlayer* p = RukParticleEffectSet_getPlayer(set, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RukParticleEffectPlayer_getTotalFrame(p), 22);
    EXPECT_EQ(RukParticleEffectPlayer_getAnimateCount(p), 2);
    EXPECT_EQ(p->base.anchor, 192);
    EXPECT_EQ(p->base.order, 1);
    EXPECT_GT(p->base.key, 0);
    // After the rewind the tick is -1; the first advance makes it 0.
    EXPECT_EQ(p->base.tick, -1);
    EXPECT_EQ(vector_size(p->live), 0);
    std::vector<int> liveAt;
    for (int t = 0; t <= 23; ++t) {
        step(p);
        ASSERT_EQ(p->base.tick, t);
        liveAt.push_back(vector_size(p->live));
    }
    // Particle 0 at ticks 0-19, particle 1 at ticks 12-21.
    std::vector<int> want;
    for (int t = 0; t <= 23; ++t)
        want.push_back((t < 20) + (t >= 12 && t < 22));
    EXPECT_EQ(liveAt, want);
    EXPECT_EQ(RukParticleEffectPlayer_play_end(p), 1);
    // A rewind starts over.
    RukParticleEffectPlayer_reinit(p);
    EXPECT_EQ(RukParticleEffectPlayer_play_end(p), 0);
    step(p);
    EXPECT_EQ(vector_size(p->live), 1);
    release(p);
    EXPECT_EQ(RukParticleEffectSet_getPlayer(set, 1), nullptr);
    EXPECT_EQ(RukParticleEffectSet_getPlayer(set, -1), nullptr);
    release(set);

    // An end tick of 20: at tick 20 every live particle goes, none starts.
    set = read(one_effect({stay_set(0, 2, 100), stay_set(25, 1, 5)}, 5, 20));
    p = RukParticleEffectSet_getPlayer(set, 0);
    EXPECT_EQ(p->base.tick, 4);
    EXPECT_EQ(p->base.startStamp, 5);
    while (p->base.tick < 19)
        step(p);
    EXPECT_EQ(vector_size(p->live), 2);
    EXPECT_EQ(RukParticleEffectPlayer_play_end(p), 0);
    step(p);
    EXPECT_EQ(vector_size(p->live), 0);
    EXPECT_EQ(RukParticleEffectPlayer_play_end(p), 1);
    for (int i = 0; i < 10; ++i)
        step(p);
    EXPECT_EQ(vector_size(p->live), 0);
    release(p);
    release(set);
}

TEST_F(ParticleEffectTest, LiveParticlesDrawTheirPointsThroughTheAnimationSet) {
    CGLGraphics* canvas = new CGLGraphics(256);
    _imageset* image = bound_imageset();
    ASSERT_NE(image, nullptr);
    // One frame: image frame 1 (8 x 6) at (0, 0); animate 0 shows it 2
    // ticks; animate 1 has no entries.
    fixtures::CtnDesc desc;
    desc.version = 2;
    desc.frames = {{{0, 1, 0, 0, 0}}};
    desc.animates = {{{0, 0, 0, 2}}, {}};
    desc.imageNames = {"pieces"};
    _RukAnimateSet* anim = make_set(desc, image);
    ASSERT_NE(anim, nullptr);

    // Path length 8 from tick 3, moving 1 pixel right a tick from (10, 20).
    PecParticleSetDesc moving = stay_set(3, 1, 8);
    moving.pathKind = "LinePath";
    moving.x = 1000;
    moving.y = 2000;
    moving.params = {100, 0, 0, 0, 0};
    PecParticleSetDesc empty = stay_set(3, 1, 8);
    empty.animateIndex = 1;
    PecParticleSetDesc outside = stay_set(3, 1, 8);
    outside.animateIndex = 9;
    _RukParticleEffectSet* set = read(one_effect({moving, empty, outside}));
    ASSERT_NE(set, nullptr);
    _RukParticleEffectPlayer* p = RukParticleEffectSet_getPlayer(set, 0);

    std::vector<float> lefts;
    for (int t = 0; t <= 12; ++t) {
        step(p);
        canvas->clear();
        RukParticleEffectPlayer_draw(p, canvas->asGraphic(), 100, 50);
        // Nothing until the set's animation set has arrived.
        EXPECT_EQ(canvas->getVertexCount(), 0) << t;
    }
    RukParticleEffectPlayer_reinit(p);
    RukParticleEffectSet_animateReady(&set->head, nullptr, &anim->head);
    EXPECT_EQ(set->ready, 1);
    for (int t = 0; t <= 12; ++t) {
        step(p);
        canvas->clear();
        RukParticleEffectPlayer_draw(p, canvas->asGraphic(), 100, 50);
        if (canvas->getVertexCount() == 0) {
            lefts.push_back(-1);
            continue;
        }
        // Only the moving particle draws: one quad of the 8 x 6 frame.
        ASSERT_EQ(canvas->getVertexCount(), 4) << t;
        Box b = recorded_box(canvas);
        EXPECT_FLOAT_EQ(b.top, 70.0f) << t;
        EXPECT_FLOAT_EQ(b.right - b.left, 8.0f) << t;
        lefts.push_back(b.left);
    }
    // Drawn at ticks 3 to 10 with points 0 to 7.
    EXPECT_EQ(lefts, (std::vector<float>{-1, -1, -1, 110, 111, 112, 113, 114, 115, 116, 117, -1, -1}));
    // Whatever arrives as the animation set, only an animation set is kept.
    RukParticleEffectSet_animateReady(&set->head, nullptr, &image->head);
    EXPECT_EQ(set->animateSet, nullptr);
    release(p);
    release(set);
    release(anim);
    release(image);
    object_free(canvas->asObject());
    CGLTextureManager::destroy();
}

TEST_F(ParticleEffectTest, ManagerPlaysWaitForTheirFilesAndEndAfterTheirLastDraw) {
    static int requests;
    static _bytearr* stored;
    requests = 0;
    stored = nullptr;
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) { s.requestResource = [](_wstring*) { ++requests; }; });
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
        s.findResource = [](_wstring*) {
            return reinterpret_cast<_bytearr*>(object_addref(reinterpret_cast<_object*>(stored)));
        };
    });
    _RukParticleEffectManager* m = RukParticleEffectManager_create();
    _wstring* name = string_create4("boom.pec");
    ParticleEffectManager_loadParticleEffect(m, name);
    ParticleEffectManager_loadParticleEffect(m, name);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(hashtable_count(m->requested), 1);

    // Plays before the file arrives return their keys at once and wait.
    const int k1 = ParticleEffectManager_play(m, name, 0, 30, 40);
    const int k2 = ParticleEffectManager_play(m, name, 5, 0, 0);  // no such effect
    EXPECT_EQ(k1, 1);
    EXPECT_EQ(k2, 2);
    EXPECT_EQ(vector_size(m->pending), 2);
    EXPECT_EQ(vector_size(m->players), 0);
    EXPECT_EQ(ParticleEffectManager_getPlayer(m, name, 0), nullptr);  // not here yet

    stored = fixtures::to_bytearr(fixtures::pec_write(one_effect({stay_set(0, 1, 3)})));
    ParticleEffectManager_recvPecData(m, name, stored);
    EXPECT_EQ(hashtable_count(m->requested), 0);
    EXPECT_EQ(hashtable_count(m->loaded), 1);
    // The play of the missing index is dropped; the other goes live at its place.
    EXPECT_EQ(vector_size(m->pending), 0);
    ASSERT_EQ(vector_size(m->players), 1);
    auto* live = reinterpret_cast<_RukParticleEffectPlayer*>(vector_get_noref(m->players, 0));
    EXPECT_EQ(live->x, 30);
    EXPECT_EQ(live->y, 40);
    EXPECT_EQ(live->base.key, k1);
    ParticleEffectManager_loadParticleEffect(m, name);  // loaded: not asked again
    EXPECT_EQ(requests, 1);

    // A play of a loaded file starts at once, newest first; a bad index
    // starts nothing but still has its key.
    const int k3 = ParticleEffectManager_play(m, name, 0, 1, 2);
    EXPECT_EQ(ParticleEffectManager_play(m, name, 3, 1, 2), k3 + 1);
    ASSERT_EQ(vector_size(m->players), 2);
    EXPECT_EQ(reinterpret_cast<_RukParticleEffectPlayer*>(vector_get_noref(m->players, 0))->base.key, k3);
    ParticleEffectManager_stop(m, 999);
    EXPECT_EQ(vector_size(m->players), 2);
    ParticleEffectManager_stop(m, k3);
    EXPECT_EQ(vector_size(m->players), 1);

    // Not advanced while the animation set is missing.
    ParticleEffectManager_cycle(m);
    EXPECT_EQ(live->base.tick, -1);
    RukParticleEffectSet_animateReady(&live->set->head, nullptr, nullptr);
    // Ticks 0, 1, 2 show the particle; at tick 3 it has finished, and the
    // next paint draws the play once more and removes it.
    for (int t = 0; t < 4; ++t)
        ParticleEffectManager_cycle(m);
    EXPECT_EQ(live->base.tick, 3);
    EXPECT_EQ(RukParticleEffectPlayer_play_end(live), 1);
    ParticleEffectManager_drawAll(m, nullptr);
    EXPECT_EQ(vector_size(m->players), 0);

    // A player for a caller: not live; the file comes from the resources.
    _wstring* other = string_create4("other.pec");
    _RukParticleEffectPlayer* own = ParticleEffectManager_getPlayer(m, other, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(vector_size(m->players), 0);
    EXPECT_EQ(hashtable_count(m->loaded), 2);
    EXPECT_EQ(ParticleEffectManager_getPlayer(m, other, 1), nullptr);
    // A player handed out keeps its set when the manager goes.
    release(m);
    step(own);
    EXPECT_EQ(vector_size(own->live), 1);
    release(own);
    release(other);
    release(name);
    release(stored);
}

TEST_F(ParticleEffectTest, NamesThatAreNotPlainAreNeverAskedFor) {
    static int asked;
    asked = 0;
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) { s.requestAnimate = [](_object*, _wstring*) { ++asked; }; });
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) { s.requestResource = [](_wstring*) { ++asked; }; });
    SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
        s.findResource = [](_wstring*) -> _bytearr* {
            ++asked;
            return nullptr;
        };
    });
    _RukParticleEffectManager* m = RukParticleEffectManager_create();
    for (const char* bad : {"../up.pec", "a/b.pec", ".hidden.pec", ""}) {
        _wstring* name = string_create4(bad);
        ParticleEffectManager_loadParticleEffect(m, name);
        EXPECT_EQ(ParticleEffectManager_getPlayer(m, name, 0), nullptr) << bad;
        release(name);
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(hashtable_count(m->requested), 0);
    // An effect file naming such an animation set reads, but never asks.
    PecDesc d = one_effect({stay_set(0, 1, 1)});
    d.animationName = "../sparks.ctn";
    _RukParticleEffectSet* set = nullptr;
    kavro_test::stderr_of([&] { set = read(d); });
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(asked, 0);
    release(set);
    release(m);
}

TEST_F(ParticleEffectTest, RefusedFilesGiveNoSet) {
    PecParticleSetDesc a = stay_set(0, 2, 5);
    a.pathKind = "FirePath";
    a.params = {1, 2, 3, 4, 5, 6, 7};
    PecDesc good = one_effect({a, stay_set(4, 1, 1)});
    good.effects.push_back(good.effects[0]);
    const fixtures::Bytes bytes = fixtures::pec_write(good);
    for (size_t n = 0; n < bytes.size(); ++n) {
        Refusal why;
        kavro_test::expect_refused_by(
            [&] {
                _bytearr* b = fixtures::to_bytearr(fixtures::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
                _wstring* name = string_create4("cut.pec");
                _RukParticleEffectSet* set = RukParticleEffectSet_create(name, b, &why);
                release(name);
                release(b);
                return set;
            },
            "effect file", "cut at " + std::to_string(n));
        // The animation name and the path kinds are strings; all else is numbers.
        const std::string reason = why.why ? why.why : "";
        EXPECT_TRUE(reason == "file truncated" || reason == "string truncated") << "cut at " << n << ": " << reason;
    }
    Refusal why;
    kavro_test::expect_refused_by([&] { return RukParticleEffectSet_create(nullptr, nullptr, &why); }, "effect file",
                                  "null bytes");
    EXPECT_STREQ(why.why, "no data");

    struct Case {
        const char* what;
        PecDesc desc;
        const char* reason;
    };
    PecParticleSetDesc longLife = stay_set(0, 1, kPecMaxPathPoints);
    longLife.pathLengthRange = 2;
    PecParticleSetDesc many = stay_set(0, 100, 1);
    many.waves = 1000;
    PecParticleSetDesc manyRanged = stay_set(0, 1, 1);
    manyRanged.countRange = 300;
    manyRanged.waves = 30;
    PecDesc moreEffects = one_effect({stay_set(0, 1, 1)});
    moreEffects.effectCount = 2;
    Case cases[] = {
        {"a life beyond the bound", one_effect({longLife}), "particle life longer than the bound"},
        {"more particles than the bound", one_effect({many}), "more particles than the bound"},
        {"a count range beyond the bound", one_effect({manyRanged}), "more particles than the bound"},
        {"more effects than written", moreEffects, "file truncated"},
    };
    for (const Case& c : cases) {
        Refusal why;
        kavro_test::expect_refused_by([&] { return read(c.desc, "fx.pec", &why); }, "effect file", c.what);
        EXPECT_STREQ(why.why, c.reason) << c.what;
    }
    // At the bounds themselves the file reads.
    PecParticleSetDesc edge = stay_set(0, 4, kPecMaxPathPoints);
    edge.waves = kPecMaxSetParticles / 4;
    _RukParticleEffectSet* set = read(one_effect({edge}));
    ASSERT_NE(set, nullptr);
    // A player holds at most its bound of points: the particles up to it.
    _RukParticleEffectPlayer* p = nullptr;
    kavro_test::stderr_of([&] { p = RukParticleEffectSet_getPlayer(set, 0); });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RukParticleEffectPlayer_getAnimateCount(p), kPecMaxPlayerPoints / kPecMaxPathPoints);
    release(p);
    release(set);
}

// What a read effect file holds: its header, and every effect's ticks and
// particle sets.
std::string effect_text(_RukParticleEffectSet* set) {
    std::string s = "v" + std::to_string(set->version) + " " + std::to_string(set->animationName ? set->animationName->length : -1) + " effects " +
                    std::to_string(set->effectCount) + "/" + std::to_string(vector_size(set->effects));
    for (int i = 0; i < vector_size(set->effects); ++i) {
        auto* e = reinterpret_cast<_RukParticleEffect*>(vector_get_noref(set->effects, i));
        s += "\n" + std::to_string(e->startTick) + ".." + std::to_string(e->endTick) + ":";
        for (int k = 0; k < vector_size(e->sets); ++k) {
            auto* p = reinterpret_cast<_RukParticleSet*>(vector_get_noref(e->sets, k));
            s += " " + std::to_string(p->firstStart) + "/" + std::to_string(p->countPerWave) + "/" +
                 std::to_string(p->waves) + "/" + std::to_string(p->pathLength) + (p->path ? "p" : "-");
        }
    }
    return s;
}

// Every allocation of reading an effect file failing in turn: the set is
// refused, or read as in the clean run.
TEST_F(ParticleEffectTest, SweepEveryAllocationOfARead) {
    PecParticleSetDesc a = stay_set(10, 3, 4);
    a.waves = 2;
    a.waveInterval = 5;
    a.pathKind = "smoke_LinePath";
    a.params = {300, 0, 0, 9000, 0};
    PecDesc d = one_effect({a, stay_set(0, 1, 2)}, 3, 40);
    PecEffectDesc second;
    second.sets = {stay_set(1, 2, 3)};
    d.effects.push_back(second);
    kavro_test::Sweep<_RukParticleEffectSet> s;
    s.what = "effect file";
    s.make = [&] { return read(d); };
    s.describe = effect_text;
    kavro_test::run_sweep(s);
}

}  // namespace
