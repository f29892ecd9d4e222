// Run-time violations, for both builds of the loop: each ends the whole run
// (the caller's code after the call never runs), and the next entry works.
#include "tests/vm/vm_fixture.h"

namespace {

// Runs bytecode that breaks one run-time rule at a time and checks that the VM stops and can be
// entered again. Each row supplies the body of function bad; the table-driven test wraps it in a
// module, reaches it through main and then runs ok on the same VM. Static 0 is the witness,
// because main writes it only once bad has returned.
struct Fault {
    const char* name;
    const char* body;  // of a callee with no arguments and one local
    int stack = 64;
    // Rows that leave this at 0 still expect ok to return 42, so 0 cannot mean an allowance of no
    // instructions.
    int64_t budget = 0;
};

// The limits in a row decide which fault comes first. The same self-call hits the stack end with
// 64, the call depth with 60000, and the budget with 60000 and 1000. In the fused push row each
// pass leaves one more word behind, so the two-word push in time meets the end of the stack of 16.
const Fault kFaults[] = {
    {"division by zero", "PUSH_BYTES2 1 0\nDIV\nRETURN_VALUE"},
    {"remainder by zero", "PUSH_BYTES2 1 0\nREM\nRETURN_VALUE"},
    {"recursion past the stack", "CALL 0 @bad\nRETURN"},
    {"recursion past the call depth", "CALL 0 @bad\nRETURN", 60000},
    {"stack overflow", "top:\nPUSH_BYTE 1\nJUMP top"},
    {"stack underflow", "ADD\nRETURN_VALUE"},
    {"store from an empty stack", "STORE_LOCAL 0\nRETURN"},
    {"pick below the stack", "PICK 100\nRETURN_VALUE"},
    {"pick above the top", "PUSH_BYTE 1\nPICK -1\nRETURN_VALUE"},
    {"indirect local past the stack", "PUSH_INT 0x80001000\nLOAD_INDIRECT\nRETURN_VALUE"},
    {"indirect local store past the stack", "PUSH_BYTE 1\nPUSH_INT 0xBFFFFFFF\nSTORE_INDIRECT\nRETURN"},
    {"indirect static past the statics", "PUSH_BYTE 2\nLOAD_INDIRECT\nRETURN_VALUE"},
    {"indirect static store past the statics", "PUSH_BYTES2 1 2\nSTORE_INDIRECT\nRETURN"},
    {"indirect static of an empty link slot", "PUSH_INT 0x04000000\nLOAD_INDIRECT\nRETURN_VALUE"},
    {"linked static of an empty link slot", "PUSH_STATIC 1:0\nRETURN_VALUE"},
    {"int array index -1", "NEW_INT_ARRAY 3\nPUSH_BYTE -1\nLOAD_INT_ELEM\nRETURN_VALUE"},
    {"int array index = length", "NEW_INT_ARRAY 3\nPUSH_BYTE 3\nLOAD_INT_ELEM\nRETURN_VALUE"},
    {"int array store at length", "PUSH_BYTE 9\nNEW_INT_ARRAY 3\nPUSH_BYTE 3\nSTORE_INT_ELEM\nRETURN"},
    {"int array constant index -1", "NEW_INT_ARRAY 3\nLOAD_INT_ELEM_CONST -1\nRETURN_VALUE"},
    {"int array in a null local", "PUSH_LOCAL_INT_ELEM 0 0\nRETURN_VALUE"},
    {"int array pair from null locals", "PUSH_LOCALS2 0 0\nLOAD_INT_ELEM\nRETURN_VALUE"},
    {"int array store into null locals", "PUSH_LOCAL 0\nPUSH_LOCALS2 0 0\nSTORE_INT_ELEM\nRETURN"},
    {"fused pushes past the stack end", "top:\nPUSH_LOCALS2 0 0\nADD\nSTORE_LOCAL 0\nPUSH_BYTE 1\nJUMP top", 16},
    {"int instruction on a byte array", "PUSH_BYTE 2\nNEW_ARRAY 1\nPUSH_BYTE 0\nLOAD_INT_ELEM\nRETURN_VALUE"},
    {"element index -1", "PUSH_BYTE 2\nNEW_ARRAY 3\nPUSH_BYTE -1\nLOAD_ELEM\nRETURN_VALUE"},
    {"element store at length", "PUSH_BYTES2 1 2\nNEW_ARRAY 3\nPUSH_BYTE 2\nSTORE_ELEM\nRETURN"},
    {"array of -1 elements", "PUSH_BYTE -1\nNEW_ARRAY 3\nRETURN_VALUE"},
    {"array of 2^31-1 elements", "PUSH_INT 2147483647\nNEW_ARRAY 1\nRETURN_VALUE"},
    {"array of a negative type", "PUSH_BYTE 1\nNEW_ARRAY -1\nRETURN_VALUE"},
    {"call into an empty link slot", "CALL 0 1:0\nRETURN"},
    {"indirect call into an empty link slot", "PUSH_SHORT 0x1000\nCALL_INDIRECT 0\nRETURN"},
    {"indirect call of a missing function", "PUSH_SHORT 0x0FFF\nCALL_INDIRECT 0\nRETURN"},
    {"call with arguments below the frame", "CALL 3 @ok\nRETURN"},
    {"stale handle", "PUSH_BYTE 2\nNEW_ARRAY 3\nSTORE_LOCAL 0\nPUSH_LOCAL 0\nFREE\nPUSH_LOCAL 0\nPUSH_BYTE 0\nLOAD_INT_ELEM\nRETURN"},
    {"return over a damaged frame", "PUSH_BYTE 99\nPUSH_INT 0x80000002\nSTORE_INDIRECT\nRETURN"},
    {"return leaving words behind", "PUSH_BYTES2 1 2\nRETURN_VALUE"},
    {"bound failure inside a system call", "SYSCALL 4 0 1\nRETURN_VALUE"},
    {"system call arguments below the frame", "SYSCALL 1 5 1\nRETURN_VALUE"},
    {"runaway loop under a budget", "top:\nJUMP top", 64, 100000},
    {"runaway recursion under a budget", "CALL 0 @bad\nRETURN", 60000, 1000},
    {"runaway nesting under a budget", "top:\nPUSH_BYTE 2\nSYSCALL 5 1 0\nJUMP top", 64, 1000},
};

int fault_engine(_uivm* vm, int number, int32_t* args) {
    // Index 3 in a length of 3 is the first one outside, so the failure is raised from native code
    // rather than by an instruction.
    if (number == 4)
        return assertArrayBound(3, 3, vm);
    // The nesting row passes 2, the position of bad in the module, so each call starts bad again
    // inside the one still running.
    if (number == 5)  // enters the calling VM again at function args[0]
        return uivm_callback_by_id(vm, args[0], nullptr);
    return 0;
}

class Faults : public VmLoopTest {};

// The module text fixes the function numbers by position: main is 0, ok is 1 and bad is 2. Its two
// statics make index 2 the first invalid one, and its link names a module that is not loaded,
// which leaves slot 1 empty for the 1:0 rows.
TEST_P(Faults, EachEndsTheWholeRunAndTheNextEntryWorks) {
    uivm_set_syscall_libraries({nullptr, nullptr, fault_engine});
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.name);
        // Set for every row, zero included, so that a budget from the row before does not carry
        // over.
        uivm_set_instruction_budget(f.budget);
        _uivm* vm = load("module \"faults\" statics 2 stack " + std::to_string(f.stack) +
                         "\nlink \"absent\"\n"
                         "func main args 0 locals 0\nCALL 0 @bad\nPUSH_BYTE 1\nSTORE_STATIC 0\nRETURN\nend\n"
                         "func ok args 0 locals 0\nPUSH_BYTE 42\nRETURN_VALUE\nend\n"
                         "func bad args 0 locals 1\n" +
                         std::string(f.body) + "\nend\n");
        uivm_link(vm);
        ASSERT_NE(vm->code, nullptr);
        run(vm, 0);
        EXPECT_EQ(vm->statics->data[0], 0) << "the caller went on after the fault";
        EXPECT_EQ(vm->abort, 0);
        EXPECT_EQ(vm->executing, 0);
        // No new budget is set in between, so after a runaway row 42 also shows that the next
        // entry does not inherit a used-up allowance.
        EXPECT_EQ(run(vm, 1), 42);
        EXPECT_EQ(vm->callDepth, 0);
        object_free(as_object(vm));
        // The fixture's list holds plain pointers, and this VM was the last one added; left there,
        // its entry would dangle.
        vms_.pop_back();
    }
}

// The old handle outlives its array and a second array made and freed after it. Reading the stored
// 5 would give 45, and a fault would give no result, so 40 means the generic load yielded 0 and
// the run went on. The typed load in the stale handle row ends the run instead.
TEST_P(Faults, StaleHandlesInGenericElementAccessReadZero) {
    _uivm* vm = load("module \"stale\" stack 32\nfunc f args 0 locals 1\nPUSH_BYTE 2\nNEW_ARRAY 3\nSTORE_LOCAL 0\n"
                     "PUSH_BYTE 5\nPUSH_LOCAL 0\nSTORE_ELEM_CONST 0\nPUSH_LOCAL 0\nFREE\nPUSH_BYTE 2\nNEW_ARRAY 3\nFREE\n"
                     "PUSH_LOCAL 0\nLOAD_ELEM_CONST 0\nPUSH_BYTE 40\nADD\nRETURN_VALUE\nend\n");
    EXPECT_EQ(run(vm, 0), 40);
}

TEST_P(Faults, EntriesThatCannotRunDoNothing) {
    // The body would return 1 if it ran, which tells a refused entry from a completed one.
    _uivm* noStack = load("module \"lib\" stack 0 stackmode 1\nfunc f args 0 locals 0\nPUSH_BYTE 1\nRETURN_VALUE\nend\n");
    EXPECT_EQ(run(noStack, 0), 0);
    // One argument and four locals cannot fit in a stack of 2, so the frame is refused before the
    // body starts.
    _uivm* vm = load("module \"small\" stack 2\nfunc f args 1 locals 4\nRETURN\nend\n");
    EXPECT_EQ(run(vm, 0, {1}), 0) << "a frame larger than the stack";
    EXPECT_EQ(run(vm, 5), 0) << "a missing function";
    // The bits from 12 up select a link slot, here slot 3, and this module declares no links.
    EXPECT_EQ(run(vm, 0x3000), 0) << "an empty module slot";
}

INSTANTIATE_TEST_SUITE_P(Loops, Faults, testing::ValuesIn(kVmLoops));

}  // namespace
