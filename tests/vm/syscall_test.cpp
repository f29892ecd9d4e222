// System-call routing by number and the argument checks.
#include "framework/global.h"
#include "tests/vm/vm_fixture.h"

namespace {

// Which library got the last call, with what.
struct Seen {
    const char* library = nullptr;
    int number = 0;
    // Set for quest calls only; the other stubs pass null, as they receive the VM instead.
    _object* owner = nullptr;
    _uivm* vm = nullptr;
    // Stays 0 when the call came without an argument array.
    int firstArgument = 0;
};
// Overwritten by each call, so it must be read before the next one is made. After a run with
// several calls it holds the last.
Seen g_seen;

// Returns 100 and each stub adds its own 1 to 4, so a result alone tells which library answered.
int record(const char* library, _uivm* vm, _object* owner, int number, int32_t* args) {
    g_seen = {library, number, owner, vm, args ? args[0] : 0};
    return 100;
}
int gui(_uivm* vm, int number, int32_t* args) { return record("gui", vm, nullptr, number, args) + 1; }
int quest(_object* owner, int number, int32_t* args) { return record("quest", nullptr, owner, number, args) + 2; }
int engine(_uivm* vm, int number, int32_t* args) {
    // The engine library serves a few numbers and hands the rest on.
    if (number == 0x3000 || number == -0x8000 + 5)
        return record("engine", vm, nullptr, number, args) + 3;
    // The stub has to pass these on itself; the game's hook sees them only through this call.
    return uivm_syscall_game(vm, number, args);
}
int game(_uivm* vm, int number, void* args) {
    return record("game", vm, nullptr, number, static_cast<int32_t*>(args)) + 4;
}

class Syscalls : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        global_ = new CGlobal();
        GLOBAL = global_;
        // The game's hook lives in the global object, unlike the three libraries, so that object
        // must exist before a call is routed.
        GLOBAL->vmSyscallFuncPtr = game;
        uivm_set_syscall_libraries({gui, quest, engine});
        g_seen = Seen();
    }
    void TearDown() override {
        // Cleared before the delete, so the global pointer never refers to the freed object.
        GLOBAL = nullptr;
        delete global_;
        VmTest::TearDown();
    }
    CGlobal* global_ = nullptr;
};

TEST_F(Syscalls, RoutedByNumber) {
    _object owner{1, TAG_QUEST};
    _uivm* vm = load("module \"r\" stack 16\nfunc f args 1 locals 0\nPUSH_LOCAL 0\nSYSCALL 0x2FFF 1 1\n"
                     "PUSH_LOCAL 0\nSYSCALL 0x3000 1 1\nPUSH_LOCAL 0\nSYSCALL 0x4FFF 1 1\nPUSH_LOCAL 0\n"
                     "SYSCALL 0x5001 1 1\nPUSH_LOCAL 0\nSYSCALL 0x8005 1 1\nADD\nADD\nADD\nADD\nRETURN_VALUE\nend\n",
                     &owner);
    struct Route {
        int number;
        const char* library;
        // The number as the library receives it, sign-extended from 16 bits: 0x8005 arrives as
        // -32763 and 0xFFFF as -1.
        int widened;
        int result;
    };
    // Pairs sit on both sides of the borders: 0x1FFF goes to the game and 0x2000 to gui, 0x3FFF to
    // the game and 0x4000 to quest. The engine stub answers only 0x3000 and 0x8005, so game rows
    // from there on show its handing on.
    const Route routes[] = {
        {0x1FFF, "game", 0x1FFF, 104}, {0x2000, "gui", 0x2000, 101},   {0x2FFF, "gui", 0x2FFF, 101},
        {0x3000, "engine", 0x3000, 103}, {0x3FFF, "game", 0x3FFF, 104}, {0x4000, "quest", 0x4000, 102},
        {0x4FFF, "quest", 0x4FFF, 102},  {0x5001, "game", 0x5001, 104}, {0x8005, "engine", -0x8000 + 5, 103},
        {0xFFFF, "game", -1, 104},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.number);
        int32_t args[] = {77};
        EXPECT_EQ(uivm_syscall(vm, r.number, args), r.result);
        EXPECT_STREQ(g_seen.library, r.library);
        EXPECT_EQ(g_seen.number, r.widened);
        EXPECT_EQ(g_seen.firstArgument, 77);
        if (std::string(r.library) == "quest")
            EXPECT_EQ(g_seen.owner, &owner) << "quest calls receive the VM's owner";
        else
            EXPECT_EQ(g_seen.vm, vm);
    }
    // The same through the instruction, with the argument word taken from
    // the stack.
    EXPECT_EQ(run(vm, 0, {9}), 101 + 103 + 102 + 104 + 103);
    EXPECT_EQ(g_seen.firstArgument, 9);
    EXPECT_EQ(vm->questVm, 2);
}

TEST_F(Syscalls, WithoutLibrariesCallsAnswerZero) {
    uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    GLOBAL->vmSyscallFuncPtr = nullptr;
    // With no library to ask, neither the VM nor the arguments are needed, so both may be null
    // here.
    for (int number : {0x2000, 0x4000, 0x0001, 0x5001})
        EXPECT_EQ(uivm_syscall(nullptr, number, nullptr), 0);
    // Without an engine library, numbers go straight to the game's hook.
    GLOBAL->vmSyscallFuncPtr = game;
    EXPECT_EQ(uivm_syscall(nullptr, 0x0001, nullptr), 104);
}

TEST_F(Syscalls, ResultsReachTheScriptOnlyWithHasResultOne) {
    // The first call consumes the 2 and leaves the 1, and the second writes 103 to local 0. Had
    // the first pushed its result, the sum would be 206 and not 104.
    _uivm* vm = load("module \"h\" stack 16\nfunc f args 0 locals 1\nPUSH_BYTES2 1 2\nSYSCALL 0x3000 1 2\n"
                     "SYSCALL_TO_LOCAL 0x3000 0 1 0\nPUSH_LOCAL 0\nADD\nRETURN_VALUE\nend\n");
    // has-result 2 pushes nothing: 1 + the result stored in local 0.
    EXPECT_EQ(run(vm, 0), 1 + 103);
}

TEST_F(Syscalls, ArgumentChecks) {
    _uivm* vm = load("module \"a\" stack 8\nfunc f args 0 locals 0\nend\n");
    // The type tests look at the tag, so bare headers stand for whole objects here.
    _object canvas{1, TAG_GLGRAPHICS};
    _object offscreen{1, TAG_GRAPHIC};
    _object array{1, TAG_INTARR};
    EXPECT_EQ(assertObject1(&canvas, TAG_GRAPHIC, vm), 1) << "the screen canvas serves as a graphic";
    EXPECT_EQ(assertObject1(&offscreen, TAG_GRAPHIC, vm), 1);
    EXPECT_EQ(assertObject1(&offscreen, TAG_GLGRAPHICS, vm), 0);
    EXPECT_EQ(assertObject1(&array, TAG_GRAPHIC, vm), 0);
    EXPECT_EQ(assertObject1(nullptr, TAG_GRAPHIC, vm), 1) << "null passes the type test";
    EXPECT_EQ(assertNotNull1(nullptr, vm), 0);
    EXPECT_EQ(assertNotNull1(&array, vm), 1);
    EXPECT_EQ(vm->abort, 0) << "null and type tests do not end the run";
    EXPECT_EQ(assertArrayBound(3, 2, vm), 1);
    EXPECT_EQ(vm->abort, 0);
    EXPECT_EQ(assertArrayBound(3, -1, vm), 0);
    EXPECT_EQ(vm->abort, 1);
    // The checks set abort but do not clear it, so it is reset by hand before each one that
    // follows.
    vm->abort = 0;
    // The length itself is already out of range: for 3 elements the valid indexes are 0 to 2.
    EXPECT_EQ(assertArrayBound(3, 3, vm), 0);
    vm->abort = 0;
    // Without the 1 in its name the same null test also ends the run, as the flag shows;
    // assertObject below differs from assertObject1 in the same way.
    EXPECT_EQ(assertNotNull(nullptr, vm), 0);
    EXPECT_EQ(vm->abort, 1);
    vm->abort = 0;
    EXPECT_EQ(assertObject(&array, TAG_GRAPHIC, vm), 0);
    EXPECT_EQ(vm->abort, 1);
    vm->abort = 0;
    int h = uivm_arrAlloc(vm, 3, 1);
    EXPECT_EQ(assert_address(vm, h, TAG_INTARR), 1);
    // Tag 0 accepts a live handle of any type.
    EXPECT_EQ(assert_address(vm, h, 0), 1);
    EXPECT_EQ(assert_address(vm, h, TAG_BYTEARR), 0);
    uivm_freeAddr(vm, h);
    // Once freed, the handle fails even the test that accepts any type.
    EXPECT_EQ(assert_address(vm, h, 0), 0);
}

}  // namespace
