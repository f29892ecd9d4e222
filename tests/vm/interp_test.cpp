// The interpreter over assembled functions, for both builds of the loop:
// the opcode table, switches at their edges, calls inside and across
// modules, indirect calls, nested callbacks and pausing.
#include <climits>

#include "cpci/crash/crashrecord.h"

#include "tests/vm/vm_fixture.h"
#include "tools/etfscripts.h"

namespace {

// Assembles short programs, loads each into a fresh VM and compares the returned word with a value
// worked out by hand. Table tests wrap a body with one_function and call function 0, while the
// longer tests load whole modules and call functions by their position in the text. Tests whose
// scripts make system calls put a host function in the engine slot before they run. Both suites
// are instantiated at the end over kVmLoops, so a test body must hold for each loop.
struct OpCase {
    const char* name;
    // Must equal the size of arguments, because it goes into the function header while the values
    // are passed separately.
    int args;
    // Counts only the slots after the arguments. Numbering carries on from them: with one argument
    // and one local, local 0 is the argument and local 1 the extra slot.
    int locals;
    // Assembler text, one instruction a line, which has to bring its own RETURN_VALUE. Labels end
    // in a colon and are local to the function.
    const char* body;
    std::vector<int> arguments;
    int expected;
};

// Several bodies pack two results into one word by multiplying the second by 10: "lor" gives 0 for
// 0,0 and 1 for 0,3, hence 0 + 10. Addresses with the top bit set name words of the frame, others
// name statics. In "words left above the top" the pushes of 5 and 7 land in frame words 2 and 3,
// SUB leaves -2 in word 2, and word 3 must still read 7, so the result is -2 * 100 + 7. An
// interpreter that keeps the top of the stack elsewhere must still write such words back.
const OpCase kOpCases[] = {
    {"add wraps", 0, 0, "PUSH_INT 2147483647\nPUSH_BYTE 1\nADD\nRETURN_VALUE", {}, INT_MIN},
    {"sub wraps", 0, 0, "PUSH_INT -2147483648\nPUSH_BYTE 1\nSUB\nRETURN_VALUE", {}, INT_MAX},
    {"mul wraps", 0, 0, "PUSH_INT 65536\nPUSH_INT 65537\nMUL\nRETURN_VALUE", {}, 65536},
    {"div truncates", 0, 0, "PUSH_BYTE -7\nPUSH_BYTE 2\nDIV\nRETURN_VALUE", {}, -3},
    {"rem takes the dividend's sign", 0, 0, "PUSH_BYTE -7\nPUSH_BYTE 2\nREM\nRETURN_VALUE", {}, -1},
    {"min / -1 wraps", 0, 0, "PUSH_INT -2147483648\nPUSH_BYTE -1\nDIV\nRETURN_VALUE", {}, INT_MIN},
    {"min % -1 is 0", 0, 0, "PUSH_INT -2147483648\nPUSH_BYTE -1\nREM\nRETURN_VALUE", {}, 0},
    {"land", 0, 0, "PUSH_BYTES2 5 -1\nLAND\nPUSH_BYTES2 5 0\nLAND\nPUSH_BYTE 10\nMUL\nADD\nRETURN_VALUE", {}, 1},
    {"lor", 0, 0, "PUSH_BYTES2 0 0\nLOR\nPUSH_BYTES2 0 3\nLOR\nPUSH_BYTE 10\nMUL\nADD\nRETURN_VALUE", {}, 10},
    {"and or", 0, 0, "PUSH_SHORT 0x0FF0\nPUSH_SHORT 0x3C3C\nAND\nPUSH_BYTE 1\nOR\nRETURN_VALUE", {}, 0x0C31},
    {"shl by 33 shifts by 1", 0, 0, "PUSH_BYTES2 3 33\nSHL\nRETURN_VALUE", {}, 6},
    {"shl into the sign", 0, 0, "PUSH_BYTES2 1 31\nSHL\nRETURN_VALUE", {}, INT_MIN},
    {"shr fills the sign", 0, 0, "PUSH_BYTES2 -16 2\nSHR\nRETURN_VALUE", {}, -4},
    {"shr by 32 shifts by 0", 0, 0, "PUSH_BYTES2 -16 32\nSHR\nRETURN_VALUE", {}, -16},
    {"byte compares", 0, 0,
     "PUSH_BYTE -3\nEQ_BYTE -3\nPUSH_BYTE -3\nGT_BYTE -4\nADD\nPUSH_BYTE -3\nLT_BYTE -3\nADD\nPUSH_BYTE 2\nNE_BYTE 2\nADD\n"
     "RETURN_VALUE",
     {}, 2},
    {"pick", 0, 0, "PUSH_BYTES2 10 20\nPUSH_BYTE 30\nPICK 2\nPICK 0\nADD\nRETURN_VALUE", {}, 20},
    {"push sign-extends", 0, 0, "PUSH_SHORT -2\nPUSH_BYTE -1\nADD\nRETURN_VALUE", {}, -3},
    {"locals in order", 2, 0, "PUSH_LOCALS2 0 1\nSUB\nRETURN_VALUE", {10, 3}, 7},
    {"three locals", 3, 0, "PUSH_LOCALS3 2 0 1\nSUB\nSUB\nRETURN_VALUE", {100, 10, 1}, 1 - (100 - 10)},
    {"local plus minus", 1, 0, "PUSH_LOCAL_PLUS 0 5\nPUSH_LOCAL_MINUS 0 -2\nADD\nRETURN_VALUE", {1}, 9},
    {"inc and store local", 1, 1, "INC_LOCAL 0\nPUSH_LOCAL 0\nSTORE_LOCAL 1\nINC_LOCAL 1\nPUSH_LOCAL 1\nRETURN_VALUE",
     {2147483647}, INT_MIN + 1},
    {"statics", 0, 0,
     "PUSH_BYTE 9\nSTORE_STATIC 1\nINC_STATIC 1\nPUSH_STATIC_PLUS 1 3\nPUSH_STATIC_MINUS 1 1\nSUB\nPUSH_STATIC 1\n"
     "ADD\nRETURN_VALUE",
     {}, 14},
    {"byte then local", 1, 0, "PUSH_BYTE_LOCAL 50 0\nSUB\nRETURN_VALUE", {8}, 42},
    {"local then byte", 1, 0, "PUSH_LOCAL_BYTE 0 50\nSUB\nRETURN_VALUE", {8}, -42},
    {"indirect local", 2, 0, "PUSH_INT 0x80000001\nLOAD_INDIRECT\nRETURN_VALUE", {5, 6}, 6},
    {"indirect stores", 1, 0,
     "PUSH_BYTE 77\nPUSH_INT 0x80000000\nSTORE_INDIRECT\nPUSH_BYTE 5\nPUSH_BYTE 2\nSTORE_INDIRECT\nPUSH_STATIC 2\n"
     "PUSH_LOCAL 0\nADD\nRETURN_VALUE",
     {1}, 82},
    {"loop sums", 0, 2,
     "top:\nPUSH_LOCAL 0\nLT_BYTE 100\nJUMP_IF_FALSE done\nINC_LOCAL 0\nPUSH_LOCALS2 0 1\nADD\nSTORE_LOCAL 1\n"
     "JUMP top\ndone:\nPUSH_LOCAL 1\nRETURN_VALUE",
     {}, 5050},
    {"loop entered in the middle of its footer", 1, 2,
     "JUMP test\ntop:\nPUSH_LOCALS2 2 1\nADD\nSTORE_LOCAL 2\nINC_LOCAL 1\ntest:\nPUSH_LOCALS2 1 0\nLT\n"
     "JUMP_IF_TRUE top\nPUSH_LOCAL 2\nRETURN_VALUE",
     {10}, 45},
    {"loop that never runs", 1, 2,
     "JUMP test\ntop:\nPUSH_LOCALS2 2 1\nADD\nSTORE_LOCAL 2\nINC_LOCAL 1\ntest:\nPUSH_LOCALS2 1 0\nLT\n"
     "JUMP_IF_TRUE top\nPUSH_LOCAL 2\nRETURN_VALUE",
     {0}, 0},
    {"words left above the top", 2, 0,
     "PUSH_LOCALS2 0 1\nSUB\nSTORE_LOCAL 1\nPUSH_INT 0x80000003\nLOAD_INDIRECT\nPUSH_LOCAL 1\nPUSH_SHORT 100\n"
     "MUL\nADD\nRETURN_VALUE",
     {5, 7}, -200 + 7},
    {"int array pair", 0, 2,
     "NEW_INT_ARRAY 4\nSTORE_LOCAL 0\nPUSH_BYTE 3\nSTORE_LOCAL 1\nPUSH_BYTE 9\nPUSH_LOCALS2 0 1\nSTORE_INT_ELEM\n"
     "PUSH_LOCAL 1\nPUSH_LOCALS2 0 1\nSTORE_INT_ELEM\nPUSH_LOCALS2 0 1\nLOAD_INT_ELEM\nRETURN_VALUE",
     {}, 3},
    {"jump if true", 0, 0, "PUSH_BYTE -1\nJUMP_IF_TRUE yes\nPUSH_BYTE 0\nRETURN_VALUE\nyes:\nPUSH_BYTE 1\nRETURN_VALUE", {}, 1},
};

// The table switch over keys around its bounds: low 5, high 7, entry 6 empty.
const char* kTableSwitch =
    "PUSH_LOCAL 0\nTABLE_SWITCH 5 7 other five - seven\n"
    "five:\nPUSH_BYTE 50\nRETURN_VALUE\nseven:\nPUSH_BYTE 70\nRETURN_VALUE\nother:\nPUSH_BYTE -1\nRETURN_VALUE";
// Bounds at the top of the int range (the entry count is computed wide).
const char* kTableSwitchTop =
    "PUSH_LOCAL 0\nTABLE_SWITCH 2147483646 2147483647 other a b\n"
    "a:\nPUSH_BYTE 1\nRETURN_VALUE\nb:\nPUSH_BYTE 2\nRETURN_VALUE\nother:\nPUSH_BYTE -1\nRETURN_VALUE";

struct SwitchCase {
    // Pushes local 0 as the key, so one body can serve several rows that differ only in the
    // argument.
    const char* body;
    int key;
    int expected;
};
// A "-" in place of a label means the default target, so key 6 of the first table and key 300 of a
// lookup both give -1. INT_MIN against the table starting at 2147483646 matters because the 32-bit
// difference wraps to 2, just past the two entries 0 and 1. The first LOOKUP_SWITCH operand goes
// with the size of the keys: 1 for -1 to 100, 2 for 300 either side of zero, 4 for the int limits.
const SwitchCase kSwitchCases[] = {
    {kTableSwitch, 4, -1},
    {kTableSwitch, 5, 50},
    {kTableSwitch, 6, -1},
    {kTableSwitch, 7, 70},
    {kTableSwitch, 8, -1},
    {kTableSwitch, INT_MIN, -1},
    {kTableSwitchTop, 2147483647, 2},
    {kTableSwitchTop, 2147483646, 1},
    {kTableSwitchTop, -2147483647 - 1, -1},
    {"PUSH_LOCAL 0\nLOOKUP_SWITCH 1 other\nother:\nPUSH_BYTE -1\nRETURN_VALUE", 0, -1},
    {"PUSH_LOCAL 0\nLOOKUP_SWITCH 1 other -1:a 3:b 100:c\na:\nPUSH_BYTE 1\nRETURN_VALUE\nb:\nPUSH_BYTE 2\n"
     "RETURN_VALUE\nc:\nPUSH_BYTE 3\nRETURN_VALUE\nother:\nPUSH_BYTE -1\nRETURN_VALUE",
     -1, 1},
    {"PUSH_LOCAL 0\nLOOKUP_SWITCH 1 other -1:a 3:b 100:c\na:\nPUSH_BYTE 1\nRETURN_VALUE\nb:\nPUSH_BYTE 2\n"
     "RETURN_VALUE\nc:\nPUSH_BYTE 3\nRETURN_VALUE\nother:\nPUSH_BYTE -1\nRETURN_VALUE",
     100, 3},
    {"PUSH_LOCAL 0\nLOOKUP_SWITCH 1 other -1:a 3:b 100:c\na:\nPUSH_BYTE 1\nRETURN_VALUE\nb:\nPUSH_BYTE 2\n"
     "RETURN_VALUE\nc:\nPUSH_BYTE 3\nRETURN_VALUE\nother:\nPUSH_BYTE -1\nRETURN_VALUE",
     4, -1},
    {"PUSH_LOCAL 0\nLOOKUP_SWITCH 2 other -300:a 300:-\na:\nPUSH_BYTE 1\nRETURN_VALUE\nother:\nPUSH_BYTE -1\n"
     "RETURN_VALUE",
     300, -1},
    {"PUSH_LOCAL 0\nLOOKUP_SWITCH 2 other -300:a 300:-\na:\nPUSH_BYTE 1\nRETURN_VALUE\nother:\nPUSH_BYTE -1\n"
     "RETURN_VALUE",
     -300, 1},
    {"PUSH_LOCAL 0\nLOOKUP_SWITCH 4 other -2147483648:a 2147483647:b\na:\nPUSH_BYTE 1\nRETURN_VALUE\nb:\nPUSH_BYTE 2\n"
     "RETURN_VALUE\nother:\nPUSH_BYTE -1\nRETURN_VALUE",
     INT_MAX, 2},
};

// Makes the body function 0 of a module with 4 statics and a stack of 64, so bodies may use
// statics 0 to 3 without declaring them. The newline before "end" is added here, which is why
// bodies stop without one.
std::string one_function(int args, int locals, const std::string& body) {
    return "module \"t\" statics 4 stack 64\nfunc main args " + std::to_string(args) + " locals " +
           std::to_string(locals) + "\n" + body + "\nend\n";
}

// System calls the tests serve through the engine library's slot.
int test_engine(_uivm* vm, int number, int32_t* args) {
    switch (number) {
    case 1:  // the sum of two arguments
        return args[0] + args[1];
    case 2:  // wait for the host
        // Only marks the VM as paused; the 0 returned next is not what the script sees, since the
        // value later given to uivm_continue takes its place.
        uivm_pause(vm);
        return 0;
    case 3: {  // call function args[0] of the calling VM with one argument
        // The callback takes its arguments as an int array, so the one word is wrapped here and
        // the array is freed once the nested run has returned.
        _intarr* a = vm_ints({args[1]});
        int r = uivm_callback_by_id(vm, args[0], a);
        object_free(as_object(a));
        return r;
    }
    // Unknown numbers answer 0 rather than failing the test from inside a script.
    default:
        return 0;
    }
}

// Adds nothing to the base fixture; the name of its own lets these tests be instantiated
// separately from the Linked ones.
class Interp : public VmLoopTest {};

TEST_P(Interp, OpcodeTable) {
    for (const OpCase& c : kOpCases) {
        SCOPED_TRACE(c.name);
        // A new VM for each row keeps the rows independent: statics written by one body cannot
        // reach the next.
        _uivm* vm = load(one_function(c.args, c.locals, c.body));
        // Ends the whole table on a body that did not load, since running it would say nothing
        // about the opcode.
        ASSERT_NE(vm->code, nullptr);
        // Stays null for rows without arguments, so those rows also cover a callback that is given
        // no array.
        _intarr* a = nullptr;
        if (!c.arguments.empty()) {
            a = intarr_create(static_cast<int>(c.arguments.size()));
            for (size_t i = 0; i < c.arguments.size(); ++i)
                a->data[i] = c.arguments[i];
        }
        EXPECT_EQ(uivm_callback_by_id(vm, 0, a), c.expected);
        object_free(as_object(a));
    }
}

TEST_P(Interp, Comparisons) {
    // The result is EQ + 2 * GT + 4 * LT. As each comparison has its own bit, one number shows
    // both that the right one held and that the other two did not.
    _uivm* vm = load(one_function(2, 0, "PUSH_LOCALS2 0 1\nEQ\nPUSH_LOCALS2 0 1\nGT\nPUSH_BYTE 2\nMUL\nADD\n"
                                        "PUSH_LOCALS2 0 1\nLT\nPUSH_BYTE 4\nMUL\nADD\nRETURN_VALUE"));
    EXPECT_EQ(run(vm, 0, {3, 3}), 1);
    EXPECT_EQ(run(vm, 0, {4, 3}), 2);
    // A comparison made by subtracting would fail here, because INT_MIN - INT_MAX wraps to 1 and
    // looks greater.
    EXPECT_EQ(run(vm, 0, {INT_MIN, INT_MAX}), 4);
}

// Compare-and-branch sequences, which run fused, over every comparison and
// both jumps, against the plain meaning computed here.
TEST_P(Interp, CompareAndBranch) {
    struct Cmp {
        const char* op;
        // The expected meaning in C++, kept apart from the interpreter. The lambdas capture
        // nothing, so they convert to plain function pointers.
        bool (*holds)(int, int);
    };
    const Cmp pairs[] = {{"LT", [](int a, int b) { return a < b; }},
                         {"GT", [](int a, int b) { return a > b; }},
                         {"EQ", [](int a, int b) { return a == b; }}};
    const Cmp bytes[] = {{"LT_BYTE", [](int a, int b) { return a < b; }},
                         {"GT_BYTE", [](int a, int b) { return a > b; }},
                         {"EQ_BYTE", [](int a, int b) { return a == b; }},
                         {"NE_BYTE", [](int a, int b) { return a != b; }}};
    // Both neighbours of the constant 5, the constant itself, its negative, and INT_MIN, whose
    // difference from 5 wraps to a positive number.
    const int values[] = {-5, 4, 5, 6, INT_MIN};
    for (const char* jump : {"JUMP_IF_TRUE", "JUMP_IF_FALSE"}) {
        bool onTrue = std::string(jump) == "JUMP_IF_TRUE";
        // Begins with the operand of the jump, so it must directly follow the jump's name. Falling
        // through returns 0 and a taken jump returns 1.
        const std::string tail = std::string(" taken\nPUSH_BYTE 0\nRETURN_VALUE\ntaken:\nPUSH_BYTE 1\nRETURN_VALUE");
        for (const Cmp& c : pairs) {
            _uivm* vm = load(one_function(2, 0, "PUSH_LOCALS2 0 1\n" + std::string(c.op) + "\n" + jump + tail));
            // The jump is taken when the comparison's truth equals onTrue. For LT, 4 and
            // JUMP_IF_FALSE, 4 < 5 holds but onTrue is false, so 0 is expected.
            for (int a : values)
                EXPECT_EQ(run(vm, 0, {a, 5}), c.holds(a, 5) == onTrue) << c.op << " " << jump << " " << a;
        }
        for (const Cmp& c : bytes) {
            // Here the 5 is an operand inside the instruction instead of a second argument, so
            // only one value is passed.
            _uivm* vm = load(one_function(1, 0, "PUSH_LOCAL 0\n" + std::string(c.op) + " 5\n" + jump + tail));
            for (int a : values)
                EXPECT_EQ(run(vm, 0, {a}), c.holds(a, 5) == onTrue) << c.op << " " << jump << " " << a;
        }
    }
}

TEST_P(Interp, SwitchEdges) {
    for (const SwitchCase& c : kSwitchCases) {
        // Rows have no name, and several share a body, so both the body and the key are needed to
        // tell which one failed.
        SCOPED_TRACE(testing::Message() << c.body << " key " << c.key);
        _uivm* vm = load(one_function(1, 0, c.body));
        ASSERT_NE(vm->code, nullptr);
        EXPECT_EQ(run(vm, 0, {c.key}), c.expected);
    }
}

TEST_P(Interp, CallsAndReturns) {
    // The shared Fibonacci text comes first and takes functions 0 and 1, so valueReplacesArguments
    // is 2 and nothing is 7. Adding a function in the middle shifts the numbers used by the calls
    // below.
    _uivm* vm = load(std::string("module \"calls\" stack 512") + kEtfFibFunctions + R"(
func valueReplacesArguments args 0 locals 0
  PUSH_BYTE 7
  PUSH_BYTES2 1 2
  CALL 2 @add
  PUSH_BYTE 100
  RETURN_VALUE
end
func add args 2 locals 1
  PUSH_LOCALS2 0 1
  ADD
  RETURN_VALUE
end
func noValue args 2 locals 3
  RETURN
end
func dropsArguments args 0 locals 0
  PUSH_BYTE 7
  PUSH_BYTES2 1 2
  CALL 2 @noValue
  RETURN_VALUE
end
func lastLocal args 1 locals 2
  PUSH_BYTE 9
  STORE_LOCAL 2
end
func nothing args 0 locals 0
end
)");
    ASSERT_NE(vm->code, nullptr);
    // The twentieth Fibonacci number, reached by calls between script functions, so many frames
    // are built and removed on the one stack.
    EXPECT_EQ(run(vm, 0, {20}), 6765);
    // The callee's value takes the place of its two arguments: the caller's
    // 7 is one word below it and the caller's next push lands above it.
    EXPECT_EQ(run(vm, 2), 100);
    EXPECT_EQ(vm->sp, 2);
    // The function has neither arguments nor locals, so its first push is word 0 of the stack.
    EXPECT_EQ(vm->stack->data[0], 7);
    EXPECT_EQ(vm->stack->data[1], 3);
    // noValue has two arguments and three locals and returns nothing. All five words must be gone
    // for the caller's 7 to be on top again.
    EXPECT_EQ(run(vm, 5), 7);
    // Without a return value the callback reads whatever is on top.
    EXPECT_EQ(run(vm, 6, {1}), 9);
    // With no locals and no pushes there is no word to read, and the answer is 0.
    EXPECT_EQ(run(vm, 7), 0);
}

TEST_P(Interp, Arrays) {
    // The operand of NEW_ARRAY picks the element type: 0 boolean, 1 byte, 2 short, 3 int, 4
    // object. Stores expect the value pushed first, then the array handle, then the index; the
    // CONST forms carry the index in the instruction, so only the value and the handle are pushed.
    _uivm* vm = load(R"(
module "arrays" statics 2 stack 64
func ints args 0 locals 1
  PUSH_BYTE 3
  NEW_ARRAY 3
  STORE_LOCAL 0
  PUSH_BYTE 40
  PUSH_LOCAL 0
  PUSH_BYTE 2
  STORE_ELEM
  PUSH_BYTE 2
  PUSH_LOCAL 0
  STORE_INT_ELEM_CONST 0
  PUSH_LOCAL_INT_ELEM 0 0
  PUSH_LOCAL 0
  PUSH_BYTE 2
  LOAD_INT_ELEM
  ADD
  PUSH_LOCAL 0
  FREE
  RETURN_VALUE
end
func booleans args 0 locals 1
  PUSH_BYTE 2
  NEW_ARRAY 0
  STORE_LOCAL 0
  PUSH_BYTE 5
  PUSH_LOCAL 0
  STORE_ELEM_CONST 1
  PUSH_LOCAL 0
  LOAD_ELEM_CONST 1
  PUSH_LOCAL 0
  FREE
  RETURN_VALUE
end
func bytesAndShorts args 0 locals 2
  PUSH_BYTE 1
  NEW_ARRAY 1
  STORE_LOCAL 0
  PUSH_BYTE 1
  NEW_ARRAY 2
  STORE_LOCAL 1
  PUSH_SHORT -1
  PUSH_LOCAL 0
  STORE_ELEM_CONST 0
  PUSH_INT 0x18000
  PUSH_LOCAL 1
  STORE_ELEM_CONST 0
  PUSH_LOCAL 0
  LOAD_ELEM_CONST 0
  PUSH_LOCAL 1
  PUSH_BYTE 0
  LOAD_ELEM
  ADD
  PUSH_LOCAL 0
  FREE
  PUSH_LOCAL 1
  FREE
  RETURN_VALUE
end
func objects args 0 locals 2
  PUSH_BYTE 2
  NEW_ARRAY 4
  STORE_LOCAL 0
  NEW_INT_ARRAY 3
  STORE_LOCAL 1
  PUSH_BYTE 11
  PUSH_LOCAL 1
  STORE_INT_ELEM_CONST 2
  PUSH_LOCAL 1
  PUSH_LOCAL 0
  PUSH_BYTE 1
  STORE_ELEM
  PUSH_LOCAL 0
  LOAD_ELEM_CONST 1
  PUSH_BYTE 2
  LOAD_INT_ELEM
  PUSH_LOCAL 0
  FREE
  RETURN_VALUE
end
func plusLocal args 1 locals 1
  NEW_INT_ARRAY 4
  STORE_LOCAL 1
  PUSH_BYTE 6
  PUSH_LOCAL 1
  STORE_INT_ELEM_CONST 3
  PUSH_LOCAL 1
  PUSH_BYTE 1
  LOAD_ELEM_PLUS_LOCAL 0
  PUSH_LOCAL 1
  LOAD_ELEM_AT_LOCAL 0
  SUB
  RETURN_VALUE
end
)");
    ASSERT_NE(vm->code, nullptr);
    // Element 2 holds 40 and element 0 holds 2, written by the general store and the
    // constant-index int store.
    EXPECT_EQ(run(vm, 0), 42);
    EXPECT_EQ(run(vm, 1), 1) << "5 stored into a boolean array reads back as 1";
    // -1 keeps its low 8 bits and reads back as 255; 0x18000 keeps its low 16 bits, 0x8000, and
    // reads back as -32768.
    EXPECT_EQ(run(vm, 2), 255 - 32768) << "bytes read unsigned, shorts signed";
    EXPECT_EQ(run(vm, 3), 11) << "an element handle of an object array follows to its int array";
    // With 2 in local 0, the PLUS form reads element 1 + 2 = 3, which holds 6, and the AT form
    // reads element 2, which was never written and is 0.
    EXPECT_EQ(run(vm, 4, {2}), 6 - 0);
    // Now elements 1 and 0 are read, both still zero from the allocation.
    EXPECT_EQ(run(vm, 4, {0}), 0);
}

// A module that links a library, which links a second library; the first
// module lists the two libraries in the other order, so ids inside the
// library must be translated into the caller's numbering.
class Linked : public VmLoopTest {
protected:
    // The resolver is a plain function pointer with no context argument, so it must be static and
    // reach the running test's modules through table_. The first entry with the name wins.
    static _uivm* resolve(_wstring* name) {
        for (auto& entry : *table_)
            if (string_equals_with_char(name, entry.first.c_str()))
                return entry.second;
        // A name that was not added resolves to null.
        return nullptr;
    }
    void SetUp() override {
        VmLoopTest::SetUp();
        // Each test has its own fixture object, so the shared pointer has to be moved to this
        // one's list before the linker can ask for a module.
        table_ = &modules_;
        uivm_set_module_resolver(resolve);
    }
    // The name must match the text of the "link" lines, since resolve compares nothing else.
    void add(const std::string& name, _uivm* vm) { modules_.push_back({name, vm}); }
    std::vector<std::pair<std::string, _uivm*>> modules_;
    static std::vector<std::pair<std::string, _uivm*>>* table_;
};
std::vector<std::pair<std::string, _uivm*>>* Linked::table_ = nullptr;

TEST_P(Linked, CallsAcrossModules) {
    // Loaded and added first, because linking lib asks the resolver for "lib2".
    _uivm* lib2 = load(R"(
module "lib2" id 12 statics 1 stack 0 stackmode 1
func triple args 1 locals 0
  PUSH_LOCAL 0
  PUSH_BYTE 3
  MUL
  RETURN_VALUE
end
)");
    add("lib2", lib2);
    // "1:0" means function 0 of the first linked module, which is lib2 here. twice(n) therefore
    // returns 3n - n, and addTen adds that to the n + 10 it keeps in its static 1.
    _uivm* lib = load(R"(
module "lib" id 11 statics 2 stack 0 stackmode 1
link "lib2"
export "shared" @fromLib
func addTen args 1 locals 0
  PUSH_LOCAL_PLUS 0 10
  STORE_STATIC 1
  PUSH_STATIC 1
  PUSH_LOCAL 0
  CALL 1 @twice
  ADD
  RETURN_VALUE
end
func twice args 1 locals 0
  PUSH_LOCAL 0
  CALL 1 1:0
  PUSH_LOCAL 0
  SUB
  RETURN_VALUE
end
func functionRef args 0 locals 0
  PUSH_FUNCTION 1:0
  RETURN_VALUE
end
func fromLib args 0 locals 0
  PUSH_BYTE 2
  RETURN_VALUE
end
)");
    uivm_link(lib);
    add("lib", lib);
    // Here lib2 is module 1 and lib is module 2, so 2:0 is addTen and 2:2 is functionRef.
    _uivm* app = load(R"(
module "app" id 1 stack 128
link "lib2"
link "lib"
export "shared" @own
func main args 1 locals 0
  PUSH_LOCAL 0
  CALL 1 2:0
  RETURN_VALUE
end
func indirect args 1 locals 0
  PUSH_LOCAL 0
  CALL 0 2:2
  CALL_INDIRECT 1
  RETURN_VALUE
end
func own args 0 locals 0
  PUSH_BYTE 1
  RETURN_VALUE
end
)");
    uivm_link(app);
    // Two links give three entries, because linked modules are counted from 1.
    ASSERT_EQ(app->linkedModules->length, 3);
    EXPECT_EQ(app->linkedModules->data[1], as_object(lib2));
    // main(5): lib.addTen(5) = 15 + twice(5) = 15 + (15 - 5) = 25, and the
    // library's static is its own.
    EXPECT_EQ(run(app, 0, {5}), 25);
    EXPECT_EQ(lib->statics->data[1], 15);
    // The library's function reference names lib2 as the app counts it (1).
    EXPECT_EQ(run(app, 1, {4}), 12);
    // The library listed last exports the name too, so its function wins.
    _wstring* shared = string_create4("shared");
    EXPECT_EQ(uivm_callback(app, shared, nullptr), 2);
    object_free(as_object(shared));
    _wstring* missing = string_create4("missing");
    // A name that no module exports answers 0 instead of failing.
    EXPECT_EQ(uivm_callback(app, missing, nullptr), 0);
    object_free(as_object(missing));
}

TEST_P(Interp, NestedCallbackKeepsTheCallersStack) {
    uivm_set_syscall_libraries({nullptr, nullptr, test_engine});
    // SYSCALL 3 2 1 passes two words, the function number 1 and main's argument, and asks for a
    // result. inner returns with 50 and 60 still below its value; if its frame overlapped main's,
    // the waiting 100 would be lost.
    _uivm* vm = load(R"(
module "nest" statics 1 stack 64
func main args 1 locals 1
  PUSH_BYTE 100
  PUSH_BYTE 1
  PUSH_LOCAL 0
  SYSCALL 3 2 1
  PUSH_LOCAL 0
  ADD
  ADD
  RETURN_VALUE
end
func inner args 1 locals 2
  PUSH_BYTE 50
  PUSH_BYTE 60
  PUSH_LOCAL 0
  PUSH_BYTE 2
  MUL
  INC_STATIC 0
  RETURN_VALUE
end
)");
    // 100 + inner(7) = 14, + 7.
    EXPECT_EQ(run(vm, 0, {7}), 121);
    EXPECT_EQ(vm->statics->data[0], 1) << "the nested call's effects on statics remain";
}

TEST_P(Interp, PauseAnsweredWithSeven) {
    uivm_set_syscall_libraries({nullptr, nullptr, test_engine});
    // The number given to uivm_execute1 is the function's position, so 1 is cycle and 3 is
    // uiCycle. The pause happens one call deep with 5 already pushed, so both frames and that word
    // have to survive it.
    _uivm* vm = load(R"(
module "pause" statics 2 stack 64
func init args 0 locals 0
end
func cycle args 0 locals 0
  INC_STATIC 1
end
func packet args 0 locals 0
end
func uiCycle args 0 locals 1
  PUSH_BYTE 5
  CALL 1 @helper
  STORE_STATIC 0
end
func helper args 1 locals 0
  PUSH_LOCAL 0
  SYSCALL 2 0 1
  ADD
  RETURN_VALUE
end
)");
    uivm_execute1(vm, 3);
    EXPECT_TRUE(uivm_isblock(vm));
    // The store comes after the call that paused, so nothing has been written yet.
    EXPECT_EQ(vm->statics->data[0], 0);
    uivm_execute1(vm, 3);
    EXPECT_EQ(vm->statics->data[0], 0) << "entry 3 on a paused VM runs nothing";
    uivm_execute1(vm, 1);
    EXPECT_EQ(vm->statics->data[1], 1) << "other entries run while paused";
    // Only supplies the answer; the script goes on at the next call of entry 3.
    uivm_continue(vm, 7);
    // Resumes inside helper, where 5 + 7 = 12 is returned to uiCycle and stored in static 0.
    uivm_execute1(vm, 3);
    EXPECT_FALSE(uivm_isblock(vm));
    EXPECT_EQ(vm->statics->data[0], 12) << "the pause call's result is the answer";
}

TEST_P(Interp, ExecuteWhileExecutingDoesNothing) {
    // A static member of a local struct gives the plain function pointer the library slot needs
    // while keeping it next to its test.
    struct Hook {
        static int engine(_uivm* vm, int, int32_t*) {
            // Would raise static 0 if it ran, which makes a nested run visible afterwards.
            uivm_execute1(vm, 1);
            return 0;
        }
    };
    uivm_set_syscall_libraries({nullptr, nullptr, Hook::engine});
    // SYSCALL 9 0 0 takes no words and pushes no result, so the 4 below it is still the value
    // returned.
    _uivm* vm = load("module \"x\" statics 1 stack 32\nfunc a args 0 locals 0\nPUSH_BYTE 4\nSYSCALL 9 0 0\n"
                     "RETURN_VALUE\nend\nfunc b args 0 locals 0\nINC_STATIC 0\nend\n");
    EXPECT_EQ(run(vm, 0), 4);
    EXPECT_EQ(vm->statics->data[0], 0);
}

TEST_P(Interp, ScriptNameIsCutTo49Bytes) {
    std::string name(60, 'n');
    // Replaces three characters by three, so the length stays 60, and the distinct start shows
    // that the cut is made at the end.
    name.replace(0, 3, "abc");
    _uivm* vm = load("module \"" + name + "\" stack 8\nfunc f args 0 locals 0\nend\n");
    run(vm, 0);
    // Read after a run, since scriptName is a global that names the script being executed.
    EXPECT_EQ(std::string(scriptName), name.substr(0, 49));
}

INSTANTIATE_TEST_SUITE_P(Loops, Interp, testing::ValuesIn(kVmLoops));
INSTANTIATE_TEST_SUITE_P(Loops, Linked, testing::ValuesIn(kVmLoops));

}  // namespace
