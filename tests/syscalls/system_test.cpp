// The system family's core calls, run through assembled scripts: version,
// boxes, numbers, arrays and the copy's check order, the process variables,
// touches and kept images, keys, and wrong kinds of handle.
#include "cpci/system/system.h"
#include "image/SystemUtils.h"
#include "vm/vmevent.h"
#include "lib/hashtable.h"
#include "tests/syscalls/syscall_fixture.h"

namespace {

using System = SyscallTest;

// Checks the system calls by their effect on the engine's own objects. Results that are handles
// are resolved and their fields read; other calls are judged by what they leave in GLOBAL,
// GAME_CONFIG, the event queue or the game main object. Those globals are shared by the test and
// the calls, so a test sets them up first and then runs the script. The order matters in places:
// the key calls need make_game beforehand, and a changed clock has to be handed back.
TEST_F(System, VersionBoxesAndNumbers) {
    EXPECT_EQ(sys(0x0000), 7);
    struct Long {
        int low, high;
        uint32_t wantLow;
        int32_t wantHigh;
    };
    // A negative low word stands for the whole number: low -1 gives high -1 and the 5 is ignored.
    // With low 1 the 5 is kept as the high word.
    for (Long c : {Long{-1, 5, 0xFFFFFFFFu, -1}, Long{1, 5, 1u, 5}, Long{0, 0, 0u, 0}}) {
        int h = sys(0x0020, {c.low, c.high});
        auto* box = as<_longger>(h);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->low, c.wantLow);
        EXPECT_EQ(box->high, c.wantHigh);
        auto* words = as<_intarr>(sys(0x0021, {h}));
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(words->data[0]), c.wantLow);
        EXPECT_EQ(words->data[1], c.wantHigh);
    }
    // The inner call boxes -42 and the outer one unboxes it, so the temporary handle is used at
    // once.
    EXPECT_EQ(sys(0x0023, {sys(0x0022, {-42})}), -42);
    EXPECT_EQ(sys(0x0017, {0x0F0F}), ~0x0F0F);
    EXPECT_EQ(text(sys(0x0019, {-305})), "-305");
    EXPECT_EQ(text(sys(0x0025, {255})), "FF");
    EXPECT_EQ(text(sys(0x0025, {-1})), "FFFFFFFF");
    int r = sys(0x0010);
    // Only the range 0 to 9999 is fixed, so no particular value is expected.
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 10000);

    // A leading "u" selects hexadecimal: "u1F" is 1 * 16 + 15 = 31, and "u" with no digits is 0.
    // Without it "77" is read as decimal.
    const struct {
        const char* text;
        int value;
    } numbers[] = {{"u1F", 31}, {"-12", -12}, {"u", 0}, {"77", 77}, {"uff", 255}};
    for (auto c : numbers)
        EXPECT_EQ(sys(0x0018, {str(c.text)}), c.value) << c.text;
    EXPECT_EQ(sys(0x0018, {0}), 0);
}

TEST_F(System, ClocksFollowTheEngineClock) {
    // The clock is in milliseconds: 7000500 - 7000000 gives 500 since the start, and 7000500 /
    // 1000 gives 7000 whole seconds.
    engineclock_set(7000500);
    GAME_CONFIG->startTime = 7000000;
    EXPECT_EQ(sys(0x0011), 500) << "milliseconds since the stored base";
    EXPECT_EQ(sys(0x0012), 7000) << "seconds";
    // The server time has to be set before the clock moves. The clock then advances 5000 ms, so
    // 1000 becomes 1005.
    SystemUtils::setServerTime(1000);
    engineclock_set(7005500);
    EXPECT_EQ(sys(0x0014), 1005) << "the server's seconds moved on with the clock";
    EXPECT_EQ(sys(0x0011), 5500);
    // Hands the real clock back so that the fixed time does not carry over. The checks above are
    // EXPECTs, which do not leave the test, so this line is reached even when one fails.
    engineclock_use_real();
}

TEST_F(System, TracingAndPrintingLeaveOnlyALogLine) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(sys(0x0027, {12345}), 0);
    EXPECT_EQ(sys(0x0028, {str("hello there")}), 0);
    EXPECT_EQ(sys(0x0028, {boxed(5)}), 0);
    // This also ends the capture, so the failure messages of the checks below are not swallowed.
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("AndroidC_syscall.cpp"), std::string::npos) << log;
    EXPECT_NE(log.find("PrintObject = hello there"), std::string::npos) << log;
    EXPECT_EQ(log.find("12345"), std::string::npos) << "a traced int goes nowhere";
    EXPECT_EQ(log.find("PrintObject = 5"), std::string::npos) << "only strings are printed";
}

TEST_F(System, ALocalRealizeBelongsToTheCallingVm) {
    int box = boxed(31);
    int local = sys(0x001A, {box});
    int shared = sys(0x0008, {box});
    ASSERT_NE(local, 0);
    EXPECT_NE(local, box) << "a slot of its own";
    EXPECT_EQ(obj(local), obj(box));
    // Ownership is a bitmap indexed by the low 16 bits of the handle. Slot 19, for example, is bit
    // 3 of byte 2. A missing bitmap, or one too short for the slot, counts as not owned.
    auto owns = [](_uivm* vm, int handle) {
        int slot = handle & 0xFFFF;
        _bytearr* bits = vm->ownedSlots;
        return bits && (slot >> 3) < bits->length && (bits->data[slot >> 3] & (1 << (slot & 7))) != 0;
    };
    // The key is the call number with its argument count, as sys stores it. The call has to have
    // run already, because the map's operator[] would insert a null entry for an unknown key.
    EXPECT_TRUE(owns(calls_[{0x001A, 1}], local));
    _uivm* plain = calls_[{0x0008, 1}];
    EXPECT_FALSE(owns(plain, shared)) << "a plain realize is no one's";
    EXPECT_EQ(sys(0x001A, {0}), 0);
}

TEST_F(System, NullTestsLengthsAndReferences) {
    int s = str("abc");
    int a = keep(intarr_create(5));
    EXPECT_EQ(sys(0x0015, {0}), 1);
    EXPECT_EQ(sys(0x0015, {s}), 0);
    EXPECT_EQ(sys(0x0016, {s}), 1);
    EXPECT_EQ(sys(0x0024, {s}), 1) << "a string is one object";
    EXPECT_EQ(sys(0x0024, {0}), 0);
    EXPECT_EQ(sys(0x0024, {a}), 5);
    EXPECT_EQ(sys(0x0024, {keep(objectarr_create(3))}), 3);
    int ref = sys(0x0009, {s});
    EXPECT_NE(ref, s);
    EXPECT_EQ(obj(ref), obj(s)) << "a new handle for the same object";
    EXPECT_EQ(obj(sys(0x0026, {a})), obj(a));
    int realized = sys(0x0008, {sys(0x0022, {9})});
    // These boxes take further temporary handles, while the first box is held through its realized
    // handle and must still read 9.
    for (int i = 0; i < 40; ++i)
        sys(0x0022, {i});
    EXPECT_EQ(as<_integer>(realized)->value, 9) << "a realised handle outlives the temporary ring";
}

TEST_F(System, NewArraysAndHugeSizes) {
    auto* objects = as<_objectarr>(sys(0x0029, {4}));
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->length, 4);
    EXPECT_EQ(objects->data[3], nullptr);
    auto* ints = as<_intarr>(sys(0x0030, {3}));
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(ints->data[2], 0);
    EXPECT_EQ(as<_objectarr>(sys(0x0031, {2}))->length, 2);
    // With four-byte elements 0x20000000 entries need 0x80000000 bytes, one more than a signed
    // 32-bit size can hold, and 0x7FFFFFFF entries would wrap as well. The answer has to be null
    // and not a small array with a huge length.
    for (int number : {0x0029, 0x0030, 0x0031}) {
        EXPECT_EQ(sys(number, {-1}), 0);
        EXPECT_EQ(sys(number, {0x7FFFFFFF}), 0) << std::hex << number;
        EXPECT_EQ(sys(number, {0x20000000}), 0) << std::hex << number;
    }
}

TEST_F(System, ArrayCopyChecksInOrderAndMovesNothingOnFailure) {
    auto fill = [&](int n, int base) {
        _intarr* a = intarr_create(n);
        for (int i = 0; i < n; ++i)
            a->data[i] = base + i;
        return keep(a);
    };
    // The source holds 10 to 13 and the destination 0 to 3, so an untouched destination has its
    // own index in each element.
    int src = fill(4, 10);
    int dst = fill(4, 0);
    int bytes = keep(bytearr_create(4));
    int str1 = str("x");
    // In the last row 1 + 0x7FFFFFFF wraps negative in 32 bits, so a bound check on the plain sum
    // would accept it.
    const struct {
        const char* what;
        int s, sp, d, dp, len;
    } refused[] = {
        {"len 0 with null arrays", 0, 0, 0, 0, 0}, {"negative len", src, 0, dst, 0, -1},
        {"null source", 0, 0, dst, 0, 1},          {"null destination", src, 0, 0, 0, 1},
        {"srcPos at the end", src, 4, dst, 0, 1},  {"dstPos at the end", src, 0, dst, 4, 1},
        {"negative srcPos", src, -1, dst, 0, 1},   {"negative dstPos", src, 0, dst, -1, 1},
        {"source too short", src, 2, dst, 0, 3},   {"destination too short", src, 0, dst, 2, 3},
        {"element types differ", src, 0, bytes, 0, 2}, {"not an array", str1, 0, dst, 0, 1},
        {"len overflowing", src, 1, dst, 1, 0x7FFFFFFF},
    };
    for (auto c : refused) {
        EXPECT_EQ(sys(0x0032, {c.s, c.sp, c.d, c.dp, c.len}), 0) << c.what;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(as<_intarr>(dst)->data[i], i) << c.what;
    }
    // Copies 11 and 12 to positions 2 and 3. Since 2 + 2 = 4 is exactly the destination's length,
    // this also covers a copy that ends at the last element.
    sys(0x0032, {src, 1, dst, 2, 2});
    EXPECT_EQ(as<_intarr>(dst)->data[1], 1);
    EXPECT_EQ(as<_intarr>(dst)->data[2], 11);
    EXPECT_EQ(as<_intarr>(dst)->data[3], 12);

    // Object elements are counted.
    _objectarr* from = objectarr_create(1);
    _integer* box = integer_create(5);
    objectarr_set(from, 0, &box->head);
    int hf = keep(from);
    int ht = keep(objectarr_create(1));
    sys(0x0032, {hf, 0, ht, 0, 1});
    EXPECT_EQ(as<_objectarr>(ht)->data[0], &box->head);
    // One reference each for the test, the source array and the destination array. Without the
    // count for the copied element, releasing both arrays would free the box once too often.
    EXPECT_EQ(box->head.count, 3);
    object_free(&box->head);
}

TEST_F(System, ProcessVariables) {
    int name = str("level");
    EXPECT_EQ(sys(0x0037, {name}), 0);
    int empty = sys(0x0039, {name});
    ASSERT_NE(empty, 0) << "an absent name gives an empty string, not null";
    EXPECT_EQ(text(empty), "");
    // The two reading calls differ for an absent name: 0x0039 gives an empty string, 0x0041 the
    // null handle.
    EXPECT_EQ(sys(0x0041, {name}), 0);
    sys(0x0036, {name, 12});
    EXPECT_EQ(sys(0x0037, {name}), 12);
    int other = str("motd");
    sys(0x0038, {other, str("hello")});
    EXPECT_EQ(text(sys(0x0039, {other})), "hello");
    sys(0x0040, {other, 0});
    EXPECT_EQ(text(sys(0x0041, {other})), "hello") << "a null value is not stored";
    sys(0x0035, {other});
    EXPECT_EQ(sys(0x0041, {other}), 0);
    // Names must be strings.
    int notName = boxed(3);
    sys(0x0036, {notName, 1});
    // "motd" was removed above, so "level" is the one entry left; a count of 2 would mean that the
    // boxed number had been taken as a name.
    EXPECT_EQ(hashtable_count(GLOBAL->variables), 1);
    EXPECT_EQ(sys(0x0037, {notName}), 0);
}

// While debugging is on, the debugger's address is the packaged
// configuration's: each call that would change it changes nothing. With
// debugging off the names are ordinary variables.
TEST_F(System, TheDebuggersAddressIsTheConfigurationsWhileDebugging) {
    const int ip = str("varJ0IP"), port = str("varJ0Port");
    // The two values are put in place directly and before scriptDebug is set, so the calls below
    // meet variables that already exist.
    GLOBAL->setObject(reinterpret_cast<_wstring*>(obj(ip)), obj(str("10.0.0.1")));
    GLOBAL->setObject(reinterpret_cast<_wstring*>(obj(port)), obj(str("9000")));
    const int elsewhere = str("203.0.113.9");
    struct Call {
        int number;
        int name;
        int value;
    };
    // The rows cover storing an object by either call, storing an int, and removal. Removal needs
    // just the name; its 0 is there so that the rows share one shape.
    const Call calls[] = {{0x0038, ip, elsewhere}, {0x0040, ip, elsewhere}, {0x0035, ip, 0},
                          {0x0038, port, str("1")}, {0x0036, port, 1},     {0x0035, port, 0}};
    GAME_CONFIG->scriptDebug = 1;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.number);
        sys(c.number, {c.name, c.value});
        EXPECT_EQ(text(sys(0x0039, {ip})), "10.0.0.1");
        EXPECT_EQ(text(sys(0x0039, {port})), "9000");
    }
    // This name begins with a kept one, so it shows that the whole name is compared and not a
    // prefix.
    const int other = str("varJ0IPx");
    sys(0x0038, {other, elsewhere});
    EXPECT_EQ(text(sys(0x0039, {other})), "203.0.113.9") << "only the two names are kept";
    GAME_CONFIG->scriptDebug = 0;
    sys(0x0038, {ip, elsewhere});
    EXPECT_EQ(text(sys(0x0039, {ip})), "203.0.113.9") << "debugging off: an ordinary variable";
}

TEST_F(System, TouchesKeptImagesAndKeys) {
    GAME_CONFIG->lastPress = 5;
    GAME_CONFIG->lastRelease = 6;
    GAME_CONFIG->lastDrag = 7;
    // Types 6, 7 and 8 are the touch events. Type 9 sits between them, so the call has to take
    // entries out from around it, not just empty the queue.
    addEvent(6, 1);
    addEvent(9, 2);
    addEvent(7, 3);
    addEvent(8, 4);
    sys(0x000B);
    // The three fields are reset to the smallest 32-bit int, not to 0.
    EXPECT_EQ(GAME_CONFIG->lastPress, static_cast<int>(0x80000000u));
    EXPECT_EQ(GAME_CONFIG->lastRelease, static_cast<int>(0x80000000u));
    EXPECT_EQ(GAME_CONFIG->lastDrag, static_cast<int>(0x80000000u));
    EXPECT_EQ(getEventType(), 9) << "only the touch events go";
    eventClear();

    int name = str("bag");
    sys(0x000D, {name});
    EXPECT_TRUE(hashtable_containkey(GAME_CONFIG->keptUiTable, obj(name)));
    // A key that is not a string is refused, so the table still holds one entry.
    sys(0x000D, {boxed(1)});
    EXPECT_EQ(hashtable_count(GAME_CONFIG->keptUiTable), 1);

    EXPECT_EQ(sys(0x0001, {3, 1}), 0) << "without a game main object no key is pressed";
    TestGame* game = make_game();
    sys(0x0004, {3});
    // No frame runs in this test, so the live key state is copied to the snapshot by hand before
    // the keys are queried. The same is done after the release below.
    game->keySnapshot[0] = game->keyState[0];
    EXPECT_EQ(sys(0x0002), 0);
    EXPECT_EQ(sys(0x0001, {3, 0}), 1);
    int keys = keep(intarr_create(2));
    as<_intarr>(keys)->data[0] = 1;
    as<_intarr>(keys)->data[1] = 3;
    // The list holds keys 1 and 3. Key 1 is not down, so the answer is 3, the key itself and not
    // its index.
    EXPECT_EQ(sys(0x0007, {keys, 0}), 3);
    EXPECT_EQ(sys(0x0007, {name, 0}), 0) << "the key list must be an int array";
    sys(0x0006);
    game->keySnapshot[0] = game->keyState[0];
    EXPECT_EQ(sys(0x0002), 1);
    // The argument 1 locks the input and 2 unlocks it; the field itself holds 1 or 0.
    sys(0x000C, {1});
    EXPECT_EQ(game->inputLocked, 1);
    sys(0x000C, {2});
    EXPECT_EQ(game->inputLocked, 0);
    game->frameCounter = 41;
    EXPECT_EQ(sys(0x0013), 41);
}

TEST_F(System, WrongKindsOfHandleAnswerZero) {
    int s = str("text");
    int i = keep(intarr_create(2));
    const struct {
        int number;
        std::vector<int> args;
    } cases[] = {
        {0x0007, {s, 0}}, {0x000A, {i}}, {0x0018, {i}}, {0x0021, {i}}, {0x0021, {0}},
        {0x0023, {s}},    {0x0023, {0}}, {0x0026, {s}}, {0x0035, {i}}, {0x0039, {i}},
    };
    for (const auto& c : cases) {
        int r = sys(c.number, c.args);
        // This call answers an unusable name with an empty string, so its handle is not 0 and the
        // text is compared instead.
        if (c.number == 0x0039)
            EXPECT_EQ(text(r), "") << std::hex << c.number;
        else
            EXPECT_EQ(r, 0) << std::hex << c.number;
    }
}

}  // namespace

namespace {

// A call that reads more words than the instruction passed, at the very top
// of a full stack, reads zeros instead of words past the stack.
TEST_F(System, ArgumentWordsBeyondTheStackReadAsZero) {
    // Seven words are pushed, and the call is told of 0 arguments although it reads two. The
    // pushed values are all non-zero, so picking up any of them would show in the box.
    _uivm* vm = load("module \"full\" stack 8\nfunc f args 0 locals 0\nPUSH_BYTE 1\nPUSH_BYTE 2\nPUSH_BYTE 3\n"
                     "PUSH_BYTE 4\nPUSH_BYTE 5\nPUSH_BYTE 6\nPUSH_BYTE 7\nSYSCALL 0x0020 0 1\nRETURN_VALUE\nend\n");
    int h = run(vm, 0);
    auto* box = as<_longger>(h);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->low, 0u);
    EXPECT_EQ(box->high, 0);
}

}  // namespace
