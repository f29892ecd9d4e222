// Animation players: switching and folding of the animate index, ticking by
// play type with end callbacks and callback ticks, boxes, drawing with
// mirror, relate copies and attached particle effects at hook angles, the
// separate-animation table and owners that go away.
#include "kavro/sprite/animateplayer.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/gameconfig.h"
#include "kavro/sprite/gameseparateanimate.h"
#include "kavro/sprite/spriteservices.h"
#include "lib/hashtable.h"
#include "lib/vector.h"
#include "particles/ParticleEffectPlayer.h"
#include "particles/core/Effect.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "tests/image/animateset_fixture.h"

namespace {

using namespace animateset_test;
using fixtures::CtnDesc;

// The tests step this clock by hand, and SetUp puts it back to 0. It sits at namespace scope
// because the service lambdas installed in SetUp capture nothing.
int g_frame = 0;
// One recorded sprite callback. The pointers are only compared with the address a test handed in,
// so they may point at any local variable.
struct Call {
    void* sprite;
    int id, key;
    _object* object;
};
std::vector<Call> g_calls;
// The programVm stub returns null, so no program ever runs here. Being asked for a program's
// machine is the only trace that a callback was routed to it.
std::vector<_GTL*> g_vmAsked;

// Animate 0: frame 0 for 10 ticks, frame 1 for 10 (length 20); animate 1:
// frame 1 for 4 ticks; animate 2: frame 0 for 12. The hook point "hand" sits
// at (3, 4) with angle 1045 in frame 0 and at (5, 6) with angle 45 in frame 1.
CtnDesc player_desc() {
    CtnDesc s;
    s.version = 2;
    // One piece per frame: frame 0 shows the 40 x 30 picture and frame 1 the 8 x 6 one, so the
    // width of a drawn box tells which frame was playing.
    s.frames = {{{0, 0, 0, 0, 0}}, {{0, 1, 0, 0, 0}}};
    s.animates = {{{0, 0, 0, 10}, {1, 0, 0, 10}}, {{1, 0, 0, 4}}, {{0, 0, 0, 12}}};
    s.imageNames = {"pieces"};
    s.chunks = {{"HOOK", fixtures::chunk_hook({{"hand", {{1, 3, 4, 1045}, {1, 5, 6, 45}}}})}};
    return s;
}

class AnimatePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedConfig = GAME_CONFIG;
        savedServices = SPRITE_SERVICES;
        // The makers are swapped only while the GameConfig is constructed and put back at once.
        // Later tests need the separate-animation table that this maker provides, and no other
        // config picks it up.
        GameConfigMakers makers = GAME_CONFIG_MAKERS;
        GAME_CONFIG_MAKERS.createSeparateAnimate = gameseparateanimate_create;
        config = new GameConfig();
        GAME_CONFIG_MAKERS = makers;
        GAME_CONFIG = config;
        g_frame = 0;
        g_calls.clear();
        g_vmAsked.clear();
        SpriteServices s = {};
        s.frameCounter = [] { return g_frame; };
        s.programVm = [](_GTL* program) -> _uivm* {
            g_vmAsked.push_back(program);
            return nullptr;
        };
        s.spriteCallback = [](void* sprite, int id, int key, _object* object) {
            g_calls.push_back({sprite, id, key, object});
        };
        sprite_services_install(s);
        canvas = new CGLGraphics(256);
        image = bound_imageset();
        ASSERT_NE(image, nullptr);
        set = make_set(player_desc(), image);
        ASSERT_NE(set, nullptr);
        name = string_create4("body");
    }
    void TearDown() override {
        // The set and image go before the canvas and the texture manager. GAME_CONFIG is pointed
        // back at the saved config before this one is deleted, so the global never refers to a
        // dead object, and the services stay stubbed until the very end.
        release(set);
        release(image);
        release(name);
        object_free(canvas->asObject());
        CGLTextureManager::destroy();
        ParticleSystemManager::freeInstance();
        GAME_CONFIG = savedConfig;
        delete config;
        SPRITE_SERVICES = savedServices;
    }
    _graphic* g() { return canvas->asGraphic(); }
    // A shown player on the set, switched to the animate one frame ago.
    _animateplayer* make(int index = 0, int playType = 0, int callbackId = -1, void* data = nullptr) {
        _animateplayer* p = animateplayer_create(name);
        animateplayer_init(p, set);
        animateplayer_set_animate(p, index, playType, callbackId, data);
        animateplayer_set_shown(p, 1);
        // A player does not advance in the frame in which it was shown. Without this step the
        // first cycle of every test would be swallowed and all tick counts below would be one
        // short.
        ++g_frame;
        return p;
    }
    void tick(_animateplayer* p, int n = 1) {
        for (int i = 0; i < n; ++i) {
            // Cycle first, then step the counter, so each pass is a new frame to the player and n
            // passes are n ticks.
            animateplayer_cycle(p);
            ++g_frame;
        }
    }
    // Clears the canvas first, so the count covers this draw alone. A result of 0 means that
    // nothing was drawn.
    int drawn(_animateplayer* p, int x = 0, int y = 0) {
        canvas->clear();
        animateplayer_draw(p, g(), x, y, 0, 0);
        return canvas->getVertexCount();
    }

    GameConfig* config = nullptr;
    GameConfig* savedConfig = nullptr;
    SpriteServices savedServices{};
    CGLGraphics* canvas = nullptr;
    _imageset* image = nullptr;
    _RukAnimateSet* set = nullptr;
    _wstring* name = nullptr;
};

TEST_F(AnimatePlayerTest, CreatedHiddenWithItsDefaultsAndAFreshKey) {
    _animateplayer* a = animateplayer_create(name);
    _animateplayer* b = animateplayer_create(name);
    EXPECT_EQ(a->head.tag, TAG_ANIMATEPLAYER);
    EXPECT_EQ(a->anchor, 192);
    EXPECT_EQ(a->order, 1);
    EXPECT_EQ(a->shown, 0);
    EXPECT_EQ(a->animateSet, nullptr);
    // Two players of the same name get different keys and still compare equal, so the key takes no
    // part in equality.
    EXPECT_NE(a->key, b->key);
    EXPECT_TRUE(animateplayer_equals(a, &b->head));
    release(a);
    release(b);
}

TEST_F(AnimatePlayerTest, SwitchFoldsTheIndexAndKeepsThePlayingAnimateForCallbackMinusOne) {
    struct Case {
        int from, tickBefore, index, callbackId;
        int index2, tick2;
    } cases[] = {
        {1, 2, 1, -1, 1, 2},   // the index already playing, callback -1: tick kept
        {1, 2, 1, 0, 1, 0},    // callback 0: restarted
        {0, 2, -1, 0, 2, 0},   // -1 selects the last animate
        {0, 2, 3, 0, 0, 0},    // the count selects animate 0
        {0, 2, -1, -1, 2, 0},  // callback -1 with another index still switches
    };
    for (const Case& c : cases) {
        _animateplayer* p = make(c.from);
        // Tick and end flag are set by hand, so that a kept tick (2) can be told from a restarted
        // one (0) and a cleared flag from one that was never raised.
        p->tick = c.tickBefore;
        p->ended = 1;
        // The set has three animates, so -1 folds to 2 and 3 folds to 0. Only the pair of callback
        // -1 and an unchanged index keeps the tick; the last row passes -1 with a different index
        // and restarts at 0.
        animateplayer_set_animate(p, c.index, 1, c.callbackId, nullptr);
        EXPECT_EQ(p->animateIndex, c.index2) << c.index << " " << c.callbackId;
        EXPECT_EQ(p->tick, c.tick2) << c.index << " " << c.callbackId;
        // The end flag is cleared and the start stamp renewed in every row, including the one that
        // keeps its tick.
        EXPECT_EQ(p->ended, 0);
        EXPECT_EQ(p->startStamp, g_frame);
        release(p);
    }
}

TEST_F(AnimatePlayerTest, AShownPlayerWaitsOutItsTickThenAdvancesByOne) {
    _animateplayer* p = make();
    // Undoes the step made in make(), so the next cycle falls into the frame of the showing and
    // must leave the tick at 0.
    --g_frame;  // still the tick in which it was shown
    animateplayer_cycle(p);
    EXPECT_EQ(p->tick, 0);
    ++g_frame;
    animateplayer_cycle(p);
    EXPECT_EQ(p->tick, 1);
    animateplayer_set_shown(p, 0);
    tick(p, 3);
    EXPECT_EQ(p->tick, 1) << "hidden players do not advance";
    release(p);
}

TEST_F(AnimatePlayerTest, PlayTypesLoopHoldOrRunOn) {
    int sprite = 0;
    // Loop with a callback: it fires at the first wrap only.
    _animateplayer* loop = make(0, 0, 7, &sprite);
    // Animate 0 is 20 ticks long: the nineteenth cycle reaches tick 19 and the twentieth wraps to
    // 0, which is where the callback fires.
    tick(loop, 20);
    EXPECT_EQ(loop->tick, 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].id, 7);
    EXPECT_EQ(g_calls[0].key, loop->key);
    EXPECT_EQ(g_calls[0].sprite, &sprite);
    // Forty more cycles wrap twice, and neither wrap may add a call.
    tick(loop, 40);
    EXPECT_EQ(g_calls.size(), 1u) << "later wraps are silent";
    // Callback id 7 is not -1, so choosing the same index still restarts the animate. The counter
    // is stepped afterwards because the switch stamps the current frame as its start.
    animateplayer_set_animate(loop, 0, 0, 7, &sprite);
    ++g_frame;
    tick(loop, 20);
    EXPECT_EQ(g_calls.size(), 2u) << "a switch re-arms the callback";

    // Hold: the tick stays at length - 1 and the end is reported.
    _animateplayer* hold = make(0, 1);
    // Five cycles more than the animate is long, to show that the tick is pinned at 20 - 1 = 19
    // and not just passing through it.
    tick(hold, 25);
    EXPECT_EQ(hold->tick, 19);
    EXPECT_TRUE(animateplayer_play_end(hold));
    EXPECT_EQ(hold->ended, 1);
    EXPECT_FALSE(animateplayer_playing(hold));
    _animateplayer* filtered = make(0, 1);
    // A filter of 3 moves the reported end three ticks forward, from 19 to 16. It is reported at
    // that tick alone: the player later rests on 19 for several passes, and none of them adds an
    // entry.
    animateplayer_set_filter_tick(filtered, 3);
    std::vector<int> endTicks;
    for (int i = 0; i < 25; ++i) {
        // Asked before the tick, so the value stored is the one at which the end was reported.
        if (animateplayer_play_end(filtered))
            endTicks.push_back(filtered->tick);
        tick(filtered);
    }
    EXPECT_EQ(endTicks, std::vector<int>{16});

    // Any other type runs on past the end and draws nothing any more.
    _animateplayer* runOn = make(0, 5);
    // Drawn once while still inside the animate, so the empty draw after 24 ticks can only come
    // from having passed the length of 20.
    EXPECT_GT(drawn(runOn), 0);
    tick(runOn, 24);
    EXPECT_EQ(runOn->tick, 24);
    EXPECT_EQ(drawn(runOn), 0);
    release(loop);
    release(hold);
    release(filtered);
    release(runOn);
}

TEST_F(AnimatePlayerTest, CallbackTickFiresBeforeTheEndAndAgainAtIt) {
    int sprite = 0;
    _animateplayer* p = animateplayer_create(name);
    animateplayer_init(p, set);
    // A callback tick of 5 means five ticks before the end: 20 - 5 = 15. The set must be bound by
    // init first, since the animate's length comes from it.
    animateplayer_set_animate_by_tick(p, 0, 1, 7, &sprite, nullptr, 5);
    animateplayer_set_shown(p, 1);
    ++g_frame;
    std::vector<int> at;
    // Thirty passes go well beyond the end, so a callback repeated while the player holds at 19
    // would show up as an extra entry.
    for (int i = 0; i < 30; ++i) {
        const size_t before = g_calls.size();
        tick(p);
        if (g_calls.size() > before)
            at.push_back(p->tick);
    }
    EXPECT_EQ(at, (std::vector<int>{15, 19}));

    // With last check it fires on every tick from there on, running past the end.
    _animateplayer* q = animateplayer_create(name);
    animateplayer_init(q, set);
    // Animate 1 is 4 ticks long, so the callback point is 4 - 2 = 2. Of the five cycles the first
    // ends at tick 1 and is silent; those ending at 2, 3, 4 and 5 each call, which makes four.
    // Play type 1 would otherwise hold at 3.
    animateplayer_set_animate_by_tick(q, 1, 1, 7, &sprite, nullptr, 2);
    animateplayer_set_last_check(q, 1);
    animateplayer_set_shown(q, 1);
    ++g_frame;
    g_calls.clear();
    tick(q, 5);
    EXPECT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(q->tick, 5);
    release(p);
    release(q);
}

TEST_F(AnimatePlayerTest, OwnerProgramTakesTheCallbackOnlyForPositiveIds) {
    int sprite = 0;
    auto* program = reinterpret_cast<_GTL*>(&sprite);  // never dereferenced here
    struct Case {
        _GTL* owner;
        int id;
        size_t vmAsks, spriteCalls;
    } cases[] = {
        {program, 0, 0, 0},
        {program, -3, 0, 0},
        {program, 7, 1, 0},
        {nullptr, 7, 0, 1},
        {nullptr, 0, 0, 1},  // without an owner the game sprite is told even for 0
    };
    for (const Case& c : cases) {
        g_calls.clear();
        g_vmAsked.clear();
        _animateplayer* p = make(1, 1, 7, &sprite);
        p->ownerProgram = c.owner;
        // Called directly, without a single cycle before it, so what is counted comes from this
        // call and not from an animate ending. With an owner, id 7 goes to the program and 0 or -3
        // to nobody; the sprite is not told in either case.
        animateplayer_call_back(p, c.id, &sprite, nullptr);
        EXPECT_EQ(g_vmAsked.size(), c.vmAsks) << c.id;
        EXPECT_EQ(g_calls.size(), c.spriteCalls) << c.id;
        release(p);
    }
}

TEST_F(AnimatePlayerTest, BoxesAreMirroredThenOffset) {
    _animateplayer* p = make(0);
    // Taken before mirror and offset are set, as the reference for the boxes below.
    _intarr* plain = animateplayer_get_animate_box(p, 0);
    ASSERT_EQ(plain->length, 4);
    animateplayer_set_mirror(p, 1);
    animateplayer_set_offset(p, 2, 3);
    // Indexes are not folded here as they are when switching, where -1 would choose animate 2. The
    // player is on animate 0, so all three must give the same box.
    for (int index : {0, -1, 9}) {  // out of range: the current animate
        _intarr* box = animateplayer_get_animate_box(p, index);
        // Mirroring turns the old right edge into the new left one, and the offset is added after
        // that and is not mirrored. A box from 0 with width 40 would start at -40 + 2 = -38.
        EXPECT_EQ(box->data[0], -(plain->data[0] + plain->data[2]) + 2);
        EXPECT_EQ(box->data[1], plain->data[1] + 3);
        EXPECT_EQ(box->data[2], plain->data[2]);
        EXPECT_EQ(box->data[3], plain->data[3]);
        release(box);
    }
    _intarr* area = intarr_create(4);
    // A value no box here has, so the checks show that the array is really written. The unbound
    // player must then overwrite it with zeros instead of leaving the previous box in place.
    area->data[0] = 99;
    animateplayer_get_draw_area(p, area);
    EXPECT_EQ(area->data[0], -(plain->data[0] + plain->data[2]) + 2);
    _animateplayer* unbound = animateplayer_create(name);
    animateplayer_get_draw_area(unbound, area);
    EXPECT_EQ(area->data[0], 0);
    EXPECT_EQ(area->data[2], 0);
    release(unbound);
    release(area);
    release(plain);
    release(p);
}

TEST_F(AnimatePlayerTest, DrawsAtPositionOffsetAndDisplacementMirroredWhenAsked) {
    _animateplayer* p = make(0);
    animateplayer_set_offset(p, 5, 7);
    canvas->clear();
    // Position, offset and displacement add up: 100 + 5 - 20 = 85 across and 50 + 7 - 10 = 47
    // down. Mirrored, the picture extends to the left of the same 85, from 45 to 85.
    animateplayer_draw(p, g(), 100, 50, -20, -10);
    Box b = recorded_box(canvas);
    EXPECT_FLOAT_EQ(b.left, 85);  // the 40 x 30 frame at its origin
    EXPECT_FLOAT_EQ(b.top, 47);
    EXPECT_FLOAT_EQ(b.right, 125);
    animateplayer_set_mirror(p, 1);
    canvas->clear();
    animateplayer_draw(p, g(), 100, 50, -20, -10);
    b = recorded_box(canvas);
    EXPECT_FLOAT_EQ(b.left, 45);
    EXPECT_FLOAT_EQ(b.right, 85);
    // Drawing writes the mirror into the set and leaves it there, so no code may count on a shared
    // set being unmirrored after some player has drawn with it.
    EXPECT_EQ(set->mirror, 1) << "the shared set carries the player's mirror";
    animateplayer_set_shown(p, 0);
    EXPECT_EQ(drawn(p), 0);
    release(p);
}

TEST_F(AnimatePlayerTest, RelateCopyShowsItsSourceAndIsNeverAdvanced) {
    _animateplayer* source = make(0);
    tick(source, 12);  // frame 1 (8 x 6)
    _animateplayer* copy = animateplayer_get_relate_copy(source);
    EXPECT_EQ(copy->shown, 0);
    EXPECT_NE(copy->key, source->key);
    animateplayer_set_shown(copy, 1);
    ++g_frame;
    // The copy is shown and the frame has moved on, so an ordinary player would advance here. It
    // stays at the 12 it had when it was copied.
    tick(copy, 5);
    EXPECT_EQ(copy->tick, 12);
    canvas->clear();
    animateplayer_draw(copy, g(), 0, 0, 0, 0);
    Box b = recorded_box(canvas);
    EXPECT_FLOAT_EQ(b.right - b.left, 8);
    // 12 + 10 = 22 wraps to tick 2, back in frame 0. Nothing is called on the copy in between, so
    // its draw must look up the source's present state each time.
    tick(source, 10);  // back to frame 0 (40 x 30), wrapped
    canvas->clear();
    animateplayer_draw(copy, g(), 0, 0, 0, 0);
    b = recorded_box(canvas);
    EXPECT_FLOAT_EQ(b.right - b.left, 40);
    release(copy);
    release(source);
}

class AttachedEffectsTest : public AnimatePlayerTest {
protected:
    void SetUp() override {
        // The base runs first on the way up and last on the way down: its TearDown frees the
        // particle manager, after which mgr no longer points at anything.
        AnimatePlayerTest::SetUp();
        mgr = ParticleSystemManager::getSingletonPtr();
        ParticleSystem* t = mgr->createTemplate("spark");
        t->setStartTime(0.0f);
        t->setEndTime(100.0f);
        t->addEmitter("Point");
        spark = string_create4("spark");
        hand = string_create4("hand");
    }
    void TearDown() override {
        release(spark);
        release(hand);
        AnimatePlayerTest::TearDown();
    }
    // The caller owns the effect and releases it, also after it has been attached to a player.
    _ParticleEffectPlayer* effect() { return ParticleEffectPlayer_create(spark, spark, 0, 0, 0); }

    ParticleSystemManager* mgr = nullptr;
    _wstring* spark = nullptr;
    _wstring* hand = nullptr;
};

TEST_F(AttachedEffectsTest, PlacedAtTheHookWithItsAngleMirroredAndInFront) {
    // The body is drawn at (100, 50), so hook (3, 4) lands on (103, 54), and mirrored on 100 - 3 =
    // 97 with y unchanged. The 1000 in the angle marks "in front" and is taken off before the
    // rotation is worked out: 45 - 90 = -45, or mirrored 135 - 90 = 45.
    struct Case {
        int tick;
        uint8_t mirror;
        int x, y, rotation;
        uint8_t flip;
    } cases[] = {
        {0, 0, 103, 54, -45, 0},   // 1045: in front, 45 - 90
        {0, 1, 97, 54, 45, 1},     // mirrored: 180 - 45 = 135
        {10, 0, 105, 56, -45, 0},  // 45: behind the body
    };
    for (const Case& c : cases) {
        _animateplayer* p = make(0);
        // Zero ticks stay in frame 0; ten reach frame 1, whose hook is at (5, 6).
        tick(p, c.tick);
        animateplayer_set_mirror(p, c.mirror);
        _ParticleEffectPlayer* e = effect();
        animateplayer_attach_particle_effect(p, hand, &e->base);
        canvas->clear();
        animateplayer_draw(p, g(), 100, 50, 0, 0);
        EXPECT_EQ(ParticleEffectPlayer_get_rotation(e), c.rotation) << c.tick << " " << int(c.mirror);
        EXPECT_EQ(ParticleEffectPlayer_is_flip_h(e), c.flip);
        EXPECT_FLOAT_EQ(e->effect->getPosition().x, static_cast<float>(c.x));
        EXPECT_FLOAT_EQ(e->effect->getPosition().y, static_cast<float>(c.y));
        // One attached effect fills two slots of the vector, so sizes in these tests are twice the
        // number of effects.
        EXPECT_EQ(vector_size(p->attachedEffects), 2) << "it stays attached";
        release(e);
        release(p);
    }
}

TEST_F(AttachedEffectsTest, AtMostFiveArePlacedAndEndedOnesAreDropped) {
    _animateplayer* p = make(0);
    std::vector<_ParticleEffectPlayer*> effects;
    for (int i = 0; i < 7; ++i) {
        effects.push_back(effect());
        animateplayer_attach_particle_effect(p, hand, &effects.back()->base);
    }
    animateplayer_draw(p, g(), 100, 50, 0, 0);
    // Effects are placed in the order they were attached. The last two still have the x of 0 they
    // were created with, yet they keep their slots: 7 x 2 = 14.
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(effects[i]->effect->getPosition().x, i < 5 ? 103.0f : 0.0f) << i;
    EXPECT_EQ(vector_size(p->attachedEffects), 14);

    // Ended effects leave; the two skipped ones are placed once there is room.
    for (int i = 0; i < 5; ++i)
        ParticleEffectPlayer_stop(effects[i]), effects[i]->effect->setFinished(true);
    // The same draw drops the five ended effects and places the two that had waited, so the limit
    // is not used up by effects that are leaving. Two effects of two slots each remain.
    animateplayer_draw(p, g(), 100, 50, 0, 0);
    EXPECT_EQ(vector_size(p->attachedEffects), 4);
    EXPECT_FLOAT_EQ(effects[6]->effect->getPosition().x, 103.0f);
    for (int i = 5; i < 7; ++i)
        ParticleEffectPlayer_stop(effects[i]), effects[i]->effect->setFinished(true);
    animateplayer_draw(p, g(), 100, 50, 0, 0);
    EXPECT_EQ(p->attachedEffects, nullptr) << "an emptied vector is dropped";
    for (auto* e : effects)
        release(e);
    release(p);
}

TEST_F(AnimatePlayerTest, SeparateAnimationsAreKeyedAdvancedAndDrawnAtTheirOffset) {
    ASSERT_NE(config->separateAnimates, nullptr);
    _animateplayer* p = animateplayer_create(name);
    animateplayer_init(p, set);
    const int key = vm_play_separate_animate(p, 30, 40, 1, 0, 0);
    EXPECT_EQ(key, p->key);
    EXPECT_EQ(p->shown, 1);
    EXPECT_EQ(hashtable_count(config->separateAnimates->table), 1);
    // Starting the player also shows it, so the counter has to move on before a cycle can advance
    // it.
    ++g_frame;
    gameseparateanimate_cycle();
    EXPECT_EQ(p->tick, 1);
    canvas->clear();
    gameseparateanimate_draw_animate(g());
    Box b = recorded_box(canvas);
    EXPECT_FLOAT_EQ(b.left, 30);
    EXPECT_FLOAT_EQ(b.top, 40);
    // The same key again replaces the entry.
    _animateplayer* q = animateplayer_create(name);
    animateplayer_init(q, set);
    // The entry goes by the key passed in, not by q's own key, which is a different one. The count
    // therefore stays at 1.
    gameseparateanimate_add_animate(key, q);
    EXPECT_EQ(hashtable_count(config->separateAnimates->table), 1);
    release(p);
    release(q);
}

TEST_F(AnimatePlayerTest, AClosingProgramTakesItsPlayersAlongAndAGoingSpriteIsForgotten) {
    int programA = 0, programB = 0, sprite = 0;
    auto* a = reinterpret_cast<_GTL*>(&programA);
    auto* b = reinterpret_cast<_GTL*>(&programB);
    std::vector<_animateplayer*> players;
    for (_GTL* owner : {a, b, a}) {
        _animateplayer* p = animateplayer_create(name);
        animateplayer_init(p, set);
        vm_play_separate_animate2(p, 0, 0, 1, 1, 7, &sprite, nullptr);
        // The owner is set after the start, and the pointers are mere addresses of local integers.
        // This works only because the programVm stub records them without looking inside.
        p->ownerProgram = owner;
        players.push_back(p);
    }
    ASSERT_NE(config->tickPlayers, nullptr);
    // The tick list may hold objects of other kinds. Slot 3 gets a player of program A, and slot 4
    // an integer, which must be recognised by its type before any owner is read from it.
    objectarr_set(config->tickPlayers, 3, &players[0]->head);
    _integer* other = integer_create(5);
    objectarr_set(config->tickPlayers, 4, &other->head);
    animateplayer_forget_program(a);
    EXPECT_EQ(hashtable_count(config->separateAnimates->table), 1);
    EXPECT_EQ(config->tickPlayers->data[3], nullptr);
    EXPECT_EQ(config->tickPlayers->data[4], &other->head) << "not a player: left alone";
    // The one left still calls back its own program; nothing calls A.
    g_vmAsked.clear();
    ++g_frame;
    // Six cycles outlast the short animate, so its end is reached. The single entry for b shows
    // that B's callback fired once and that neither of A's players was still being run.
    for (int i = 0; i < 6; ++i, ++g_frame)
        gameseparateanimate_cycle();
    EXPECT_EQ(g_vmAsked, std::vector<_GTL*>{b});

    // Without an owner the callback goes to the sprite, and the switch arms it again. If the
    // sprite were not forgotten, this player would be the one to call it.
    players[1]->ownerProgram = nullptr;
    animateplayer_set_animate(players[1], 1, 1, 7, &sprite);
    animateplayer_forget_sprite(&sprite);
    EXPECT_EQ(players[1]->callbackData, nullptr);
    g_calls.clear();
    ++g_frame;
    for (int i = 0; i < 6; ++i, ++g_frame)
        gameseparateanimate_cycle();
    EXPECT_TRUE(g_calls.empty());
    // The test's own references are still to be given back, also for the players that were taken
    // out of the table.
    for (auto* p : players)
        release(p);
    release(other);
}

}  // namespace
