// The sound calls, UTF-8 conversion and the game hook through assembled
// scripts: switches of other kinds, calls on no sound, UTF-8 both ways,
// and numbers without an engine handler reaching the hook sign-extended.
#include "cpci/host/sound.h"
#include "syscalls/syscall_calls.h"
#include "tests/syscalls/syscall_fixture.h"

namespace {

// The hook lambda captures nothing, so its record lives at file scope; SetUp empties it so that
// one test never sees the numbers of another.
std::vector<int> g_hookNumbers;

class SoundCalls : public SyscallTest {
protected:
    void SetUp() override {
        SyscallTest::SetUp();
        syscall_calls_install();
        GLOBAL->soundManager = soundmanager_create();
        g_hookNumbers.clear();
    }
    void TearDown() override {
        soundmanager_free(GLOBAL->soundManager);
        // The freed manager and the hook are taken out of GLOBAL before the base fixture goes
        // down, so nothing run later can reach either.
        GLOBAL->soundManager = nullptr;
        GLOBAL->vmSyscallFuncPtr = nullptr;
        syscall_calls_reset();
        SyscallTest::TearDown();
    }
};

TEST_F(SoundCalls, SwitchesAndCallsOnNoSound) {
    sys(0x3600, {1, 1});
    sys(0x3600, {2, 1});
    EXPECT_EQ(sys(0x3601, {1}), 1);
    EXPECT_EQ(sys(0x3601, {0}), 0);
    EXPECT_EQ(sys(0x3601, {2}), 0) << "no switch of kind 2";
    // Kind 1 is on since the first call, so reading back 0 shows that a value of 2 switches off
    // instead of being ignored.
    sys(0x3600, {1, 2});
    EXPECT_EQ(sys(0x3601, {1}), 0) << "only 1 sets";
    int notSound = str("x");
    for (int h : {0, notSound})
        for (int number : {0x3605, 0x3606, 0x3607, 0x3608, 0x3609, 0x3610, 0x3611, 0x3612, 0x3613})
            EXPECT_EQ(sys(number, {h, str("a.mp3"), 0, 0, 0, 1}), 0) << std::hex << number;
    int s = sys(0x3604, {str("a.mp3")});
    ASSERT_NE(s, 0);
    EXPECT_EQ(obj(s)->tag, TAG_SOUNDENGINE);
    EXPECT_EQ(sys(0x3617), 0);
}

TEST_F(SoundCalls, Utf8BothWays) {
    // U+00E9 is one character and two bytes; data is signed, so without the cast 0xC3 would
    // compare as -61.
    auto* e = as<_bytearr>(sys(0x5163, {str("\xC3\xA9")}));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->length, 2);
    EXPECT_EQ(static_cast<uint8_t>(e->data[0]), 0xC3);
    EXPECT_EQ(static_cast<uint8_t>(e->data[1]), 0xA9);
    // Empty, one-byte, two-byte and three-byte sequences; the last, U+FFFF, is the highest code
    // that three bytes can hold.
    for (const char* t : {"", "abc", "\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xEF\xBF\xBF"}) {
        int bytes = sys(0x5163, {str(t)});
        ASSERT_NE(bytes, 0) << t;
        EXPECT_EQ(text(sys(0x5164, {bytes})), t);
    }
    auto* empty = as<_bytearr>(sys(0x5163, {0}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0) << "an empty byte[] for no text";
    EXPECT_EQ(text(sys(0x5164, {keep(bytearr_create(0))})), "");
    EXPECT_EQ(sys(0x5164, {0}), 0);
}

TEST_F(SoundCalls, NumbersWithoutHandlerReachTheHook) {
    GLOBAL->vmSyscallFuncPtr = [](_uivm*, int number, void*) {
        g_hookNumbers.push_back(number);
        return 9;
    };
    EXPECT_EQ(sys(0x9000), 9);
    EXPECT_EQ(sys(0x3632), 9);
    EXPECT_EQ(sys(0x320A), 9);
    EXPECT_EQ(sys(0x3300), 9);
    EXPECT_EQ(sys(0x3601, {0}), 0) << "an engine number stays in the engine";
    // The hook gets the number as sixteen signed bits: 0x9000 is 36864, less 65536 gives -28672,
    // while those below 0x8000 arrive unchanged.
    EXPECT_EQ(g_hookNumbers, (std::vector<int>{-28672, 0x3632, 0x320A, 0x3300}));
}

}  // namespace
