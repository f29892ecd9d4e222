// A program that closes while its separate animations run: its end
// callbacks stop, its entries leave the table, and players still held
// elsewhere no longer point at it.
#include <gtest/gtest.h>

#include <algorithm>

#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gameseparateanimate.h"
#include "kavro/sprite/spriteservices.h"
#include "lib/hashtable.h"
#include "tests/image/animateset_fixture.h"
#include "tests/kavro/programs/program_fixture.h"

namespace {

// The frame number the sprite code sees through its hook. It moves only where this test raises it,
// so the test decides when a frame passes.
int g_frame = 0;

// Plays separate animations owned by loaded programs and records their end callbacks in
// ProgramTest's trace, so that closing a program can be checked from both sides: what is called
// and what still points at it.
class ProgramClose : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        saved = SPRITE_SERVICES;
        // Starts from a copy of the installed services, so the hooks not replaced here keep
        // working. programVm is how an ending animation gets from its owner program to a VM to
        // call.
        SpriteServices s = SPRITE_SERVICES;
        s.frameCounter = [] { return g_frame; };
        s.programVm = GTL_getVM;
        sprite_services_install(s);
        fixtures::CtnDesc d;
        d.version = 2;
        d.frames = {{}};
        d.animates = {{{0, 0, 0, 3}}};
        set = animateset_test::make_set(d, nullptr, 0);
        ASSERT_NE(set, nullptr);
        ASSERT_NE(GAME_CONFIG->separateAnimates, nullptr);
    }
    void TearDown() override {
        animateset_test::release(set);
        SPRITE_SERVICES = saved;
        ProgramTest::TearDown();
    }
    // The program by name, borrowed (the manager holds it).
    _GTL* borrowed(const char* name) {
        _GTL* p = program(name);
        object_free(reinterpret_cast<_object*>(p));
        return p;
    }
    // The caller owns the returned reference. The owner is stored as a plain pointer with no
    // reference added, which is why closing the program has to clear it. The 2 passed in is the
    // code that later appears in the trace.
    _animateplayer* play(_GTL* owner) {
        _wstring* name = string_create4("spell");
        _animateplayer* p = animateplayer_create(name);
        animateplayer_init(p, set);
        vm_play_separate_animate2(p, 0, 0, 0, 1, 2, nullptr, nullptr);
        p->ownerProgram = owner;
        animateset_test::release(name);
        return p;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            // Raised before the cycle, so that each cycle sees a frame it has not handled yet.
            ++g_frame;
            gameseparateanimate_cycle();
        }
    }

    SpriteServices saved{};
    _RukAnimateSet* set = nullptr;
};

TEST_F(ProgramClose, ItsPlayersStopCallingItAndLeaveTheTable) {
    store("owner", program_text("owner"));
    store("other", program_text("other"));
    ASSERT_GT(load("owner", kGtlGameLogic), 0);
    ASSERT_GT(load("other", kGtlGameLogic), 0);
    // Loading may leave entries of its own; from here on the trace holds end callbacks alone.
    trace_.clear();
    _animateplayer* mine = play(borrowed("owner"));
    _animateplayer* theirs = play(borrowed("other"));
    _animateplayer* kept = play(borrowed("owner"));
    // A second holder besides the table and the test. Closing the owner has to empty this slot
    // too.
    objectarr_set(GAME_CONFIG->tickPlayers, 0, &kept->head);
    ticks(4);
    // The order in which the table's players end is not part of what is tested, so the trace is
    // sorted by program before comparing.
    std::sort(trace_.begin(), trace_.end(),
              [](const Traced& a, const Traced& b) { return a.program < b.program; });
    EXPECT_EQ(trace_, (std::vector<Traced>{{"other", 2}, {"owner", 2}, {"owner", 2}}))
        << "each ends once, in its owner";

    _wstring* name = string_create4("owner");
    GTLM_removeVMGame(manager_, name);
    animateset_test::release(name);
    trace_.clear();
    // Three players were entered; the two that belonged to the closed program are gone and the
    // other program's is left.
    EXPECT_EQ(hashtable_count(GAME_CONFIG->separateAnimates->table), 1);
    EXPECT_EQ(GAME_CONFIG->tickPlayers->data[0], nullptr);
    EXPECT_EQ(mine->ownerProgram, nullptr);
    EXPECT_EQ(kept->ownerProgram, nullptr);
    EXPECT_NE(theirs->ownerProgram, nullptr);

    // Still held by the test (as the script heap would): re-armed and run out.
    for (_animateplayer* p : {mine, theirs, kept}) {
        // All three get the end code 2 again, but only one has an owner to report to, so a single
        // callback is expected.
        animateplayer_set_animate(p, 0, 1, 2, nullptr);
        p->ownerProgram = p == theirs ? borrowed("other") : nullptr;
    }
    ticks(4);
    for (_animateplayer* p : {mine, kept}) {
        // The two players are no longer in the table, so ticks() does not reach them and they are
        // cycled by hand, each on a new frame.
        for (int i = 0; i < 4; ++i, ++g_frame)
            animateplayer_cycle(p);
    }
    EXPECT_EQ(trace_, (std::vector<Traced>{{"other", 2}}));
    for (_animateplayer* p : {mine, theirs, kept})
        animateset_test::release(p);
    hashtable_clear(GAME_CONFIG->separateAnimates->table);
}

}  // namespace
