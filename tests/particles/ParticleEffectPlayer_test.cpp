// test-links: lib config render particles/core particles
// The particle effect handle: its animation-player fields at creation, the
// flags as scripts set them, the life cycle of its effect (playing, stopped,
// finished; looping; replay), drawing at the effect depth, and release by
// object_free before and after the particle manager.
#include "particles/ParticleEffectPlayer.h"

#include <gtest/gtest.h>

#include "config/gameconfig.h"
#include "lib/keymaker.h"
#include "lib/string.h"
#include "particles/core/Effect.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "render/GLGraphics.h"
#include "particles/core/services.h"
#include "tests/support/partial_env.h"

namespace {

// The part linked here registers no emitter or affector kinds and has no
// script compiler: the test makes its own.
void fill() {
    partial_env::install_monitor();
    SERVICES_ENV_CHANGE(particle, [](ParticleServices& s) {
        s.installPlugins = [](ParticleSystemManager*) {};
        s.releaseCompiler = [] {};
    });
}
void empty() {
    partial_env::reset_monitor();
    SERVICES_ENV_LEAVE_OUT(particle);
}
PARTIAL_ENV(fill, empty);

int alive_effects() {
    int n = 0;
    for (Effect* e = Effect::firstAlive(); e; e = e->nextAlive())
        ++n;
    return n;
}

class EffectHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = GAME_CONFIG;
        GAME_CONFIG = &config;
        mgr = ParticleSystemManager::getSingletonPtr();
        // Runs 1 s: retired (or restarted) in its 25th tick of 0.04 s.
        ParticleSystem* t = mgr->createTemplate("burst");
        t->setStartTime(0.0f);
        t->setEndTime(1.0f);
        t->addEmitter("Point");
        name = string_create4("burst");
    }
    void TearDown() override {
        object_free(&name->head);
        ParticleSystemManager::freeInstance();
        GAME_CONFIG = saved;
    }
    _ParticleEffectPlayer* make(int x = 10, int y = 20, uint8_t dynamic = 0) {
        return ParticleEffectPlayer_create(name, name, x, y, dynamic);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            mgr->update(0.04f);
    }

    GameConfig config;
    GameConfig* saved = nullptr;
    ParticleSystemManager* mgr = nullptr;
    _wstring* name = nullptr;
};

TEST_F(EffectHandleTest, CreatedAsAnAnimationPlayerWithAPlayingEffect) {
    const int before = name->head.count;
    const int nextKey = config.handleKeyMaker->counter + 1;
    _ParticleEffectPlayer* h = make(10, 20, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->base.head.tag, TAG_PARTICLEEFFECTPLAYER);
    EXPECT_EQ(h->base.name, name);  // the same string, referenced
    EXPECT_EQ(name->head.count, before + 1);
    EXPECT_EQ(h->base.key, nextKey);
    EXPECT_EQ(h->base.anchor, 192);
    EXPECT_EQ(h->base.order, 1);
    EXPECT_EQ(h->base.shown, 0);
    EXPECT_EQ(h->base.offsetX, 0);
    // Registered with the manager (one reference) and held by the handle.
    EXPECT_EQ(h->effect->getRefCount(), 2);
    EXPECT_EQ(mgr->getEffects().size(), 1u);
    EXPECT_EQ(ParticleEffectPlayer_is_playing(h), 1);
    EXPECT_EQ(ParticleEffectPlayer_play_end(h), 0);
    EXPECT_EQ(ParticleEffectPlayer_is_dynamicpos(h), 1);
    EXPECT_EQ(h->effect->getPosition().x, 10.0f);
    EXPECT_EQ(h->effect->getPosition().y, 20.0f);
    EXPECT_EQ(object_free(&h->base.head), 0);
    EXPECT_EQ(name->head.count, before);
    EXPECT_TRUE(mgr->getEffects().empty());
    EXPECT_EQ(alive_effects(), 0);
}

TEST_F(EffectHandleTest, FlagsAsScriptsSetThem) {
    _ParticleEffectPlayer* h = make();
    struct Case {
        void (*set)(_ParticleEffectPlayer*, uint8_t);
        uint8_t (*get)(_ParticleEffectPlayer*);
        uint8_t value, expected;
    } cases[] = {
        {ParticleEffectPlayer_set_loop, ParticleEffectPlayer_is_loop, 1, 1},
        {ParticleEffectPlayer_set_loop, ParticleEffectPlayer_is_loop, 2, 0},  // only exactly 1 loops
        {ParticleEffectPlayer_set_loop, ParticleEffectPlayer_is_loop, 0, 0},
        {ParticleEffectPlayer_set_flip_h, ParticleEffectPlayer_is_flip_h, 2, 1},
        {ParticleEffectPlayer_set_flip_h, ParticleEffectPlayer_is_flip_h, 0, 0},
        {ParticleEffectPlayer_set_dynamicpos, ParticleEffectPlayer_is_dynamicpos, 2, 1},
        {ParticleEffectPlayer_set_dynamicpos, ParticleEffectPlayer_is_dynamicpos, 0, 0},
    };
    for (const Case& c : cases) {
        c.set(h, c.value);
        EXPECT_EQ(c.get(h), c.expected) << int(c.value);
    }
    ParticleEffectPlayer_set_rotation(h, -45);
    EXPECT_EQ(ParticleEffectPlayer_get_rotation(h), -45);
    object_free(&h->base.head);
}

TEST_F(EffectHandleTest, StoppedStartedFinishedAndReplayed) {
    _ParticleEffectPlayer* h = make(10, 20, 1);
    // Stopped: registered, unfinished, without a system; the position holds.
    ParticleEffectPlayer_stop(h);
    EXPECT_EQ(ParticleEffectPlayer_is_playing(h), 0);
    EXPECT_EQ(ParticleEffectPlayer_play_end(h), 0);
    EXPECT_EQ(mgr->getEffects().size(), 1u);
    ParticleEffectPlayer_set_position(h, 99, 99);
    EXPECT_EQ(h->effect->getPosition().x, 10.0f);
    // Replay of a stopped handle restarts it where it was.
    ParticleEffectPlayer_replay(h, 50, 60);
    EXPECT_EQ(ParticleEffectPlayer_is_playing(h), 1);
    EXPECT_EQ(h->effect->getPosition().x, 10.0f);
    // Replay of a playing handle changes nothing, not even the position.
    Effect* playing = h->effect;
    ParticleEffectPlayer_replay(h, 70, 80);
    EXPECT_EQ(h->effect, playing);
    EXPECT_EQ(h->effect->getPosition().x, 10.0f);

    // Not looping: retired in the 25th tick.
    ParticleEffectPlayer_set_flip_h(h, 1);
    ParticleEffectPlayer_set_rotation(h, 30);
    ticks(24);
    EXPECT_EQ(ParticleEffectPlayer_play_end(h), 0);
    ticks(1);
    EXPECT_EQ(ParticleEffectPlayer_play_end(h), 1);
    EXPECT_EQ(ParticleEffectPlayer_is_playing(h), 0);
    EXPECT_TRUE(mgr->getEffects().empty());
    EXPECT_EQ(h->effect->getRefCount(), 1);
    // Start builds a system, but a finished effect stays outside the manager.
    ParticleEffectPlayer_start(h);
    EXPECT_EQ(ParticleEffectPlayer_play_end(h), 1);
    EXPECT_TRUE(mgr->getEffects().empty());
    // Replay of a finished handle: a new effect at the new place, keeping the
    // dynamic-position flag but not flip or rotation.
    ParticleEffectPlayer_replay(h, 70, 80);
    EXPECT_NE(h->effect, nullptr);
    EXPECT_EQ(alive_effects(), 1);
    EXPECT_EQ(ParticleEffectPlayer_is_playing(h), 1);
    EXPECT_EQ(h->effect->getPosition().x, 70.0f);
    EXPECT_EQ(ParticleEffectPlayer_is_dynamicpos(h), 1);
    EXPECT_EQ(ParticleEffectPlayer_is_flip_h(h), 0);
    EXPECT_EQ(ParticleEffectPlayer_get_rotation(h), 0);
    EXPECT_EQ(ParticleEffectPlayer_is_loop(h), 0);
    object_free(&h->base.head);
    EXPECT_EQ(alive_effects(), 0);
}

TEST_F(EffectHandleTest, LoopingCountsItsPlaysAndNeverEnds) {
    _ParticleEffectPlayer* h = make();
    ParticleEffectPlayer_set_loop(h, 1);
    ticks(25 * 3);
    EXPECT_EQ(ParticleEffectPlayer_get_play_times(h), 3);
    EXPECT_EQ(ParticleEffectPlayer_play_end(h), 0);
    EXPECT_EQ(ParticleEffectPlayer_is_playing(h), 1);
    ParticleEffectPlayer_start(h);
    EXPECT_EQ(ParticleEffectPlayer_get_play_times(h), 0);
    // Freeing a handle whose effect has finished deletes the effect at once.
    ParticleEffectPlayer_set_loop(h, 0);
    ticks(25);
    ASSERT_EQ(ParticleEffectPlayer_play_end(h), 1);
    EXPECT_EQ(alive_effects(), 1);
    object_free(&h->base.head);
    EXPECT_EQ(alive_effects(), 0);
}

TEST_F(EffectHandleTest, UnknownTemplateEndsAtOnce) {
    _wstring* none = string_create4("no_such_template");
    _ParticleEffectPlayer* h = ParticleEffectPlayer_create(none, none, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ParticleEffectPlayer_is_playing(h), 0);
    EXPECT_EQ(ParticleEffectPlayer_play_end(h), 1);
    EXPECT_TRUE(mgr->getEffects().empty());
    // Once the template exists, a replay plays it.
    mgr->createTemplate("no_such_template")->setEndTime(1.0f);
    ParticleEffectPlayer_replay(h, 0, 0);
    EXPECT_EQ(ParticleEffectPlayer_is_playing(h), 1);
    object_free(&h->base.head);
    object_free(&none->head);
    EXPECT_EQ(alive_effects(), 0);
}

TEST_F(EffectHandleTest, DrawsAtTheEffectDepthAndRestoresTheCanvasDepth) {
    static float depthSeen;
    static int draws;
    depthSeen = 0;
    draws = 0;
    ParticleSystem::RenderHook previous = ParticleSystem::msRenderHook;
    ParticleSystem::msRenderHook = [](ParticleSystem*, CGLGraphics* canvas, int, int, int) {
        depthSeen = canvas->getZ();
        ++draws;
    };
    CGLGraphics canvas(64);
    canvas.setZ(3.5f);
    _ParticleEffectPlayer* h = make();
    ticks(1);
    ParticleEffectPlayer_draw(h, canvas.asGraphic(), 7, 8);
    EXPECT_EQ(draws, 1);
    EXPECT_FLOAT_EQ(depthSeen, 1000.0f);
    EXPECT_FLOAT_EQ(canvas.getZ(), 3.5f);
    EXPECT_EQ(h->effect->getOffset().x, 7.0f);
    EXPECT_EQ(h->effect->getOffset().y, -8.0f);  // the canvas's y grows upward
    // Anything but the frame canvas gets nothing.
    _object offscreen = {1, TAG_GRAPHIC};
    ParticleEffectPlayer_draw(h, reinterpret_cast<_graphic*>(&offscreen), 0, 0);
    ParticleEffectPlayer_draw(h, nullptr, 0, 0);
    EXPECT_EQ(draws, 1);
    object_free(&h->base.head);
    ParticleSystem::msRenderHook = previous;
}

TEST_F(EffectHandleTest, HandleOutlivingTheManagerOnlyReleasesItsReference) {
    _ParticleEffectPlayer* playing = make();
    _ParticleEffectPlayer* looping = make();
    ParticleEffectPlayer_set_loop(looping, 1);
    _ParticleEffectPlayer* held = make();
    object_addref(&held->base.head);  // a second holder, say an animation player
    ParticleSystemManager::freeInstance();
    // The manager ended every effect as it went.
    for (_ParticleEffectPlayer* h : {playing, looping, held}) {
        EXPECT_EQ(ParticleEffectPlayer_play_end(h), 1);
        EXPECT_EQ(ParticleEffectPlayer_is_playing(h), 0);
        EXPECT_EQ(h->effect->getRefCount(), 1);
    }
    EXPECT_EQ(object_free(&playing->base.head), 0);
    EXPECT_EQ(object_free(&looping->base.head), 0);
    EXPECT_EQ(object_free(&held->base.head), 1);
    EXPECT_EQ(alive_effects(), 1);
    EXPECT_EQ(object_free(&held->base.head), 0);
    EXPECT_EQ(alive_effects(), 0);
    EXPECT_EQ(ParticleSystemManager::peekInstance(), nullptr);
    mgr = ParticleSystemManager::getSingletonPtr();  // for the teardown
}

}  // namespace
