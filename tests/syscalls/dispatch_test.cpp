// Which library answers each of the 65,536 system-call numbers, checked
// against a map of the families written out here block by block, and what
// the game's hook receives.
#include <set>

#include "tests/syscalls/syscall_fixture.h"

namespace {

// Puts probes behind the system-call dispatcher that note who was called and with which number,
// then runs the numbers 0 to 0xFFFF through uivm_syscall and compares the outcome with a table
// built by hand. In that table kZero and kOne are no libraries but numbers that answer 0 or 1
// without a probe being called. The probes and the tests share g_who, g_number and g_called, so
// g_called has to be cleared before a call whose outcome is checked through it. The last test does
// without probes and checks a few answers of the installed libraries.
enum Who { kHook, kZero, kOne, kSystem, kGraphics, kString, kPlayer, kParticle, kAnimation, kStream, kSegment,
           kVector, kHashtable, kClient, kSprite, kQuestCalls, kProgram, kFile, kText, kSound, kGui, kQuest };

// Both ends are included, so a single number is written with first equal to last.
struct Range {
    int first, last;
};

// The expected owner of every number. Below 0x3000 each family's numbers are
// listed; from 0x3000 each block is given whole, with the numbers that go to
// the hook and those that answer without effect taken out.
std::vector<Who> expected_map() {
    // Numbers start out as the hook's, so just the owned ones need listing. Later writes replace
    // earlier ones, which makes the order of the calls below part of the table.
    std::vector<Who> map(0x10000, kHook);
    auto put = [&](Who who, std::initializer_list<Range> ranges) {
        for (Range r : ranges)
            for (int n = r.first; n <= r.last; ++n)
                map[n] = who;
    };
    // Claims the 256 numbers from base on, then hands the listed ranges back to the hook. For
    // kQuestCalls at 0x3200, giving back 0x320A to 0x320F and 0x3211 to 0x32FF leaves eleven
    // numbers: 0x3200 to 0x3209 and 0x3210.
    auto block = [&](Who who, int base, std::initializer_list<Range> toHook) {
        for (int n = base; n < base + 0x100; ++n)
            map[n] = who;
        for (Range r : toHook)
            for (int n = r.first; n <= r.last; ++n)
                map[n] = kHook;
    };
    put(kSystem, {{0x00, 0x0E}, {0x10, 0x1A}, {0x20, 0x29}, {0x30, 0x32}, {0x35, 0x39}, {0x40, 0x41}});
    put(kClient, {{0x42, 0x49}, {0x50, 0x51}, {0x58, 0x5B}, {0x60, 0x61}, {0x65, 0x67}, {0x71, 0x73}, {0x78, 0x78},
                  {0x7A, 0x7B}, {0x0B00, 0x0B04}});
    put(kGraphics, {{0x100, 0x10A}, {0x110, 0x119}, {0x120, 0x125}});
    put(kString, {{0x200, 0x209}, {0x210, 0x21C}});
    put(kPlayer, {{0x300, 0x30C}, {0x388, 0x389}, {0x38C, 0x38C}});
    // These ranges interleave with the player's above: 0x388, 0x389 and 0x38C are player numbers
    // in the midst of the particle ones.
    put(kParticle, {{0x380, 0x387}, {0x38A, 0x38B}});
    put(kAnimation, {{0x400, 0x406}, {0x408, 0x408}, {0x4FD, 0x4FF}, {0x500, 0x500}, {0x503, 0x509}, {0x510, 0x514}});
    put(kStream, {{0x600, 0x609}, {0x610, 0x618}});
    put(kSegment, {{0x800, 0x809}, {0x810, 0x819}, {0x820, 0x829}, {0x830, 0x831}});
    put(kVector, {{0x900, 0x908}});
    put(kHashtable, {{0xA00, 0xA09}, {0xA10, 0xA12}});

    block(kSprite, 0x3000, {{0x3003, 0x3003}, {0x300B, 0x300F}, {0x3016, 0x3016}, {0x301B, 0x301F}, {0x302A, 0x302F},
                            {0x303A, 0x303F}, {0x304B, 0x304F}, {0x3054, 0x3054}, {0x305A, 0x305F}, {0x306B, 0x306F},
                            {0x3077, 0x3077}, {0x307A, 0x307F}, {0x3082, 0x3082}, {0x308A, 0x308F}, {0x3096, 0x3096},
                            {0x30A0, 0x30FF}});
    block(kQuestCalls, 0x3200, {{0x320A, 0x320F}, {0x3211, 0x32FF}});
    block(kProgram, 0x3300, {{0x3300, 0x3300}, {0x330B, 0x330B}, {0x330D, 0x330F}, {0x331B, 0x331F},
                             {0x332A, 0x332F}, {0x3333, 0x3333}, {0x3335, 0x33FF}});
    block(kFile, 0x3400, {{0x340B, 0x340F}, {0x341D, 0x341F}, {0x3423, 0x342F}, {0x3435, 0x34FF}});
    block(kText, 0x3500, {{0x350A, 0x350F}, {0x3517, 0x3518}, {0x351D, 0x35FF}});
    block(kSound, 0x3600, {{0x360A, 0x360F}, {0x3618, 0x3621}, {0x3623, 0x3630}, {0x3632, 0x36FF}});
    // Two sound numbers lie far away from the 0x3600 block; their neighbours 0x5162 and 0x5165
    // stay with the hook.
    put(kSound, {{0x5163, 0x5164}});

    // Has to come after the blocks. 0x3009, for instance, was claimed for kSprite above and is
    // overwritten here; in the other order the block would take it back.
    put(kZero, {{0x33, 0x34}, {0x52, 0x57}, {0x68, 0x69}, {0x70, 0x70}, {0x74, 0x77}, {0x79, 0x79}, {0x407, 0x407},
                {0x700, 0x709}, {0x710, 0x711}, {0x3009, 0x3009}, {0x3086, 0x3086}, {0x3323, 0x3323},
                {0x3325, 0x3325}, {0x3407, 0x3408}, {0x3410, 0x3410}, {0x3412, 0x3412}, {0x3505, 0x3506},
                {0x3515, 0x3516}, {0x3519, 0x3519}, {0x3602, 0x3603}, {0x3614, 0x3616}});
    put(kOne, {{0x3430, 0x3430}});
    put(kGui, {{0x2000, 0x2FFF}});
    put(kQuest, {{0x4000, 0x4FFF}});
    return map;
}

// Kept at file scope because the probes are plain functions and have no fixture object to write
// to.
Who g_who = kHook;
int g_number = 0;
bool g_called = false;

// The owner is a template argument, so each library gets a function of its own that knows whom it
// answers for. Results start at 1000 and so cannot be mistaken for the 0 or 1 of a number answered
// without a probe.
template <Who W>
int probe(_uivm*, int number, int32_t*) {
    g_who = W;
    g_number = number;
    g_called = true;
    return 1000 + W;
}
// Written out by hand because its first parameter is an _object where probe takes a _uivm;
// hook_probe likewise differs in its last parameter.
int quest_probe(_object*, int number, int32_t*) {
    g_who = kQuest;
    g_number = number;
    g_called = true;
    return 1000 + kQuest;
}
int hook_probe(_uivm*, int number, void*) {
    g_who = kHook;
    g_number = number;
    g_called = true;
    return 1000 + kHook;
}

class Dispatch : public SyscallTest {
protected:
    void SetUp() override {
        SyscallTest::SetUp();
        GLOBAL->vmSyscallFuncPtr = hook_probe;
        // The GUI and quest entries become probes, while the third stays the real ruk_syscall, so
        // the slots filled below are reached through the real dispatch.
        uivm_set_syscall_libraries({probe<kGui>, quest_probe, ruk_syscall});
        using L = SyscallLibrary;
        const std::pair<L, SyscallFn> probes[] = {
            {L::System, probe<kSystem>},       {L::Graphics, probe<kGraphics>}, {L::String, probe<kString>},
            {L::Player, probe<kPlayer>},       {L::Particle, probe<kParticle>}, {L::Animation, probe<kAnimation>},
            {L::Stream, probe<kStream>},       {L::Segment, probe<kSegment>},   {L::Vector, probe<kVector>},
            {L::Hashtable, probe<kHashtable>}, {L::Client, probe<kClient>},     {L::Sprite, probe<kSprite>},
            {L::QuestCalls, probe<kQuestCalls>}, {L::Program, probe<kProgram>}, {L::File, probe<kFile>},
            {L::Text, probe<kText>},           {L::Sound, probe<kSound>},
        };
        for (auto& p : probes)
            syscall_library_install(p.first, p.second);
    }
    void TearDown() override {
        // The library slots outlive the fixture. Without the install after the reset, later tests
        // in the same process would not find the real libraries in them.
        syscalls_reset();
        syscalls_install();
        SyscallTest::TearDown();
    }
};

TEST_F(Dispatch, EveryNumberReachesTheLibraryOfItsFamily) {
    std::vector<Who> map = expected_map();
    int32_t args[kVmSyscallMaxArgs] = {};
    int wrong = 0;
    // Gives up after 20 wrong numbers, so a whole misplaced block does not print hundreds of
    // failures.
    for (int n = 0; n < 0x10000 && wrong < 20; ++n) {
        g_called = false;
        g_who = kHook;
        int result = uivm_syscall(host_, n, args);
        Who expected = map[n];
        // The result alone would not show that a probe stayed out of it, so g_called is checked as
        // well.
        if (expected == kZero || expected == kOne) {
            bool ok = !g_called && result == (expected == kOne ? 1 : 0);
            EXPECT_TRUE(ok) << std::hex << "0x" << n << " should answer " << (expected == kOne) << " on its own";
            wrong += !ok;
            continue;
        }
        // Checks that the right probe ran, that its result came back unchanged and that the number
        // arrived as a signed 16-bit value. The cast makes a difference from 0x8000 on.
        bool ok = g_called && g_who == expected && result == 1000 + expected &&
                  g_number == static_cast<int16_t>(n);
        EXPECT_TRUE(ok) << std::hex << "0x" << n << " expected library " << std::dec << expected << ", got "
                        << (g_called ? g_who : -1) << " with number " << g_number;
        wrong += !ok;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Dispatch, TheHookReceivesTheNumberSignExtended) {
    const struct {
        int number;
        // What the hook should see: 0x9000 is 36864, and less 65536 that is -28672. 0x7FFF is the
        // largest number that stays positive, and 0xFFFF becomes -1.
        int seen;
    } cases[] = {{0x000F, 15}, {0x9000, -28672}, {0x5001, 0x5001}, {0xFFFF, -1}, {0x3100, 0x3100}, {0x7FFF, 32767}};
    for (auto c : cases) {
        g_called = false;
        EXPECT_EQ(sys(c.number), 1000 + kHook) << std::hex << c.number;
        EXPECT_TRUE(g_called);
        EXPECT_EQ(g_who, kHook);
        EXPECT_EQ(g_number, c.seen);
    }
    g_called = false;
    EXPECT_EQ(sys(0x0033, {5}), 0);
    EXPECT_FALSE(g_called) << "0x0033 is recognised and never reaches the hook";
    GLOBAL->vmSyscallFuncPtr = nullptr;
    EXPECT_EQ(sys(0x000F), 0) << "without a hook an unknown number answers 0";
}

TEST_F(Dispatch, EmptySlotsAnswerZeroWithoutTheHook) {
    // A null function empties the slot but not the number's place in the family: 0x0100 still
    // belongs to Graphics, so it answers 0 and is not passed on as an unknown number.
    syscall_library_install(SyscallLibrary::Graphics, nullptr);
    g_called = false;
    EXPECT_EQ(sys(0x0100), 0);
    EXPECT_FALSE(g_called);
    EXPECT_EQ(syscall_library_of(0x0100), SyscallLibrary::Graphics);
    // 0x10200 loses its top bit and is looked up as 0x0200.
    EXPECT_EQ(syscall_library_of(0x10000 + 0x0200), SyscallLibrary::String) << "numbers are taken as 16 bits";
}

// With the real libraries: the particle calls reach the effects' library
// (a wrong handle answers 0), and the engine's own calls answer.
TEST(DispatchInstalled, ParticleNumbersReachTheEffectsLibrary) {
    // This test has no fixture, so it sets up the runtime environment itself and frees it at the
    // end.
    uivm_init_runtime_environment();
    // Null entries take out whatever libraries were set before, so the answers below come from
    // what syscalls_install puts in. The old set is kept and put back before the environment goes.
    UivmSyscallLibraries old = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    syscalls_install();
    int32_t args[kVmSyscallMaxArgs] = {};
    // The VM argument is null here; the three numbers tried answer without one.
    EXPECT_EQ(uivm_syscall(nullptr, 0x0000, args), 7);
    EXPECT_EQ(uivm_syscall(nullptr, 0x0384, args), 0) << "a null effect handle fails its check";
    EXPECT_EQ(uivm_syscall(nullptr, 0x3430, args), 1);
    // The services install registered the game's sprite kinds.
    EXPECT_TRUE(syscall_tag_in(SyscallTagFamily::Sprite, TAG_GAMEROLE));
    EXPECT_TRUE(syscall_tag_in(SyscallTagFamily::Sprite, TAG_GAMEFARM));
    // The counter-check: a family that accepted any tag at all would pass the two checks above.
    EXPECT_FALSE(syscall_tag_in(SyscallTagFamily::Sprite, TAG_WSTRING));
    EXPECT_TRUE(syscall_tag_in(SyscallTagFamily::Graphic, TAG_GLGRAPHICS));
    EXPECT_TRUE(syscall_tag_in(SyscallTagFamily::Hashtable, TAG_SORTHASHTABLE));
    uivm_set_syscall_libraries(old);
    uivm_free_runtime_environment();
}

}  // namespace
