// Hostile scripts against the shared heap: a count pushed past 16 bits, a
// chain of arrays deep enough to overflow a recursive free, arrays kept alive
// only by cycles, and a script that tries to hold more array bytes than the
// cap allows. The fixture's leak check ends every test.
#include "fuzz/etf_run/seed_images.h"
#include "tests/vm/vm_fixture.h"

namespace {

class HeapReclaim : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        oldCap_ = uivm_array_bytes_cap();
    }
    void TearDown() override {
        uivm_set_array_bytes_cap(oldCap_);
        VmTest::TearDown();
        EXPECT_EQ(uivm_array_bytes(), startBytes_) << "script array bytes still counted";
    }
    int64_t oldCap_ = 0;
    int64_t startBytes_ = uivm_array_bytes();
};

// One int array stored 65,536 times across eight holders of 8,192 elements
// (their handles go to statics 0 to 7), then its own slot freed. A count that
// wrapped at 16 bits would be back at 1 after the stores and the free would
// destroy the array under 65,536 references; read through a holder then.
// Freeing the holders then frees it: its count was exact all along.
const char* kManyStores = R"(
module "stores" statics 8 stack 32
func main args 0 locals 4
  PUSH_BYTE 1
  NEW_ARRAY 3
  STORE_LOCAL 0
  PUSH_BYTE 42
  PUSH_LOCAL 0
  PUSH_BYTE 0
  STORE_INT_ELEM
  PUSH_BYTE 0
  STORE_LOCAL 1
outer:
  PUSH_SHORT 8192
  NEW_ARRAY 4
  STORE_LOCAL 3
  PUSH_LOCAL 3
  PUSH_LOCAL 1
  STORE_INDIRECT
  PUSH_BYTE 0
  STORE_LOCAL 2
inner:
  PUSH_LOCAL 0
  PUSH_LOCAL 3
  PUSH_LOCAL 2
  STORE_ELEM
  INC_LOCAL 2
  PUSH_LOCAL 2
  PUSH_SHORT 8192
  LT
  JUMP_IF_TRUE inner
  INC_LOCAL 1
  PUSH_LOCAL 1
  PUSH_BYTE 8
  LT
  JUMP_IF_TRUE outer
  PUSH_LOCAL 0
  FREE
  PUSH_LOCAL 3
  PUSH_SHORT 8191
  LOAD_ELEM
  PUSH_BYTE 0
  LOAD_INT_ELEM
  RETURN_VALUE
end
)";

TEST_F(HeapReclaim, AnArrayStoredPastTheCountLimitStaysAliveForEveryHolder) {
    _uivm* vm = load(kManyStores);
    ASSERT_NE(vm->code, nullptr);
    EXPECT_EQ(run(vm, 0), 42);
    EXPECT_EQ(vm->abort, 0);
    auto* holder = reinterpret_cast<_objectarr*>(uivm_followPointer(vm, vm->statics->data[0]));
    ASSERT_NE(holder, nullptr);
    _object* shared = holder->data[0];
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(object_count(shared), 65536);
    EXPECT_EQ(reinterpret_cast<_intarr*>(shared)->data[0], 42);
    const int64_t bytes = uivm_array_bytes();
    for (int i = 0; i < 8; ++i)
        uivm_freeAddr(vm, vm->statics->data[i]);
    EXPECT_EQ(uivm_array_bytes(), bytes - 8 * (8 + 8 * 8192) - (8 + 4)) << "the holders and the shared array went";
}

// Each pass makes a one-element object array holding the previous one and
// frees the previous one's slot, so only the newest slot holds the chain;
// freeing that slot frees 300,000 nested arrays.
const char* kDeepChain = R"(
module "chain" statics 1 stack 32
func main args 0 locals 3
  PUSH_BYTE 0
  STORE_LOCAL 0
  PUSH_BYTE 0
  STORE_LOCAL 2
top:
  PUSH_BYTE 1
  NEW_ARRAY 4
  STORE_LOCAL 1
  PUSH_LOCAL 0
  PUSH_LOCAL 1
  PUSH_BYTE 0
  STORE_ELEM
  PUSH_LOCAL 0
  FREE
  PUSH_LOCAL 1
  STORE_LOCAL 0
  INC_LOCAL 2
  PUSH_LOCAL 2
  PUSH_INT 300000
  LT
  JUMP_IF_TRUE top
  PUSH_LOCAL 0
  FREE
  PUSH_BYTE 7
  RETURN_VALUE
end
)";

TEST_F(HeapReclaim, FreeingADeepChainTakesNoNativeRecursion) {
    _uivm* vm = load(kDeepChain);
    ASSERT_NE(vm->code, nullptr);
    int64_t before = uivm_array_bytes();
    EXPECT_EQ(run(vm, 0), 7);
    EXPECT_EQ(uivm_array_bytes(), before) << "the whole chain was freed";
}

// Shapes of cycles: each run makes arrays, links them and frees their slots.
struct Cycle {
    const char* name;
    const char* body;  // of main, 3 locals; returns 1
    bool garbage;      // nothing outside the cycle holds it at the end
};

const Cycle kCycles[] = {
    {"an array holding itself",
     "PUSH_BYTE 1\nNEW_ARRAY 4\nSTORE_LOCAL 0\nPUSH_LOCAL 0\nPUSH_LOCAL 0\nPUSH_BYTE 0\nSTORE_ELEM\n"
     "PUSH_LOCAL 0\nFREE\nPUSH_BYTE 1\nRETURN_VALUE",
     true},
    {"two arrays holding each other, with an int array inside",
     "PUSH_BYTE 2\nNEW_ARRAY 4\nSTORE_LOCAL 0\nPUSH_BYTE 1\nNEW_ARRAY 4\nSTORE_LOCAL 1\n"
     "PUSH_LOCAL 1\nPUSH_LOCAL 0\nPUSH_BYTE 0\nSTORE_ELEM\nPUSH_LOCAL 0\nPUSH_LOCAL 1\nPUSH_BYTE 0\nSTORE_ELEM\n"
     "PUSH_SHORT 100\nNEW_ARRAY 3\nSTORE_LOCAL 2\nPUSH_LOCAL 2\nPUSH_LOCAL 0\nPUSH_BYTE 1\nSTORE_ELEM\n"
     "PUSH_LOCAL 2\nFREE\nPUSH_LOCAL 0\nFREE\nPUSH_LOCAL 1\nFREE\nPUSH_BYTE 1\nRETURN_VALUE",
     true},
    {"a cycle still held by a slot",
     "PUSH_BYTE 1\nNEW_ARRAY 4\nSTORE_LOCAL 0\nPUSH_BYTE 1\nNEW_ARRAY 4\nSTORE_LOCAL 1\n"
     "PUSH_LOCAL 1\nPUSH_LOCAL 0\nPUSH_BYTE 0\nSTORE_ELEM\nPUSH_LOCAL 0\nPUSH_LOCAL 1\nPUSH_BYTE 0\nSTORE_ELEM\n"
     "PUSH_LOCAL 1\nFREE\nPUSH_LOCAL 0\nSTORE_STATIC 0\nPUSH_BYTE 1\nRETURN_VALUE",
     false},
};

TEST_F(HeapReclaim, ArraysHeldOnlyByCyclesAreReclaimedAcrossRuns) {
    for (const Cycle& c : kCycles) {
        SCOPED_TRACE(c.name);
        _uivm* vm = load(std::string("module \"cycle\" statics 1 stack 32\nfunc main args 0 locals 3\n") + c.body +
                         "\nend\n");
        ASSERT_NE(vm->code, nullptr);
        uivm_collect_cycles();
        int64_t bytes = uivm_array_bytes();
        ASSERT_EQ(run(vm, 0), 1);
        int64_t oneRun = uivm_array_bytes() - bytes;
        EXPECT_GT(oneRun, 0);
        uivm_collect_cycles();
        EXPECT_EQ(uivm_array_bytes() - bytes, c.garbage ? 0 : oneRun);
        if (!c.garbage) {
            // Still whole: the held array's element is the other, whose
            // element is the held one again.
            auto* held = reinterpret_cast<_objectarr*>(uivm_followPointer(vm, vm->statics->data[0]));
            ASSERT_NE(held, nullptr);
            auto* other = reinterpret_cast<_objectarr*>(held->data[0]);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(other->data[0], &held->head);
            uivm_freeAddr(vm, vm->statics->data[0]);
            uivm_collect_cycles();
            EXPECT_EQ(uivm_array_bytes(), bytes);
            continue;
        }
        // Without explicit collections, many runs stay bounded: collection
        // comes by itself.
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(run(vm, 0), 1);
        EXPECT_LT(uivm_array_bytes() - bytes, 5000 * oneRun);
    }
}

TEST_F(HeapReclaim, DestroyingTheVmReclaimsItsCycles) {
    _uivm* vm = load(std::string("module \"cycle\" stack 32\nfunc main args 0 locals 3\n") + kCycles[1].body +
                     "\nend\n");
    int64_t bytes = uivm_array_bytes();
    ASSERT_EQ(run(vm, 0), 1);
    EXPECT_GT(uivm_array_bytes(), bytes);
    vms_.clear();
    object_free(as_object(vm));
    EXPECT_EQ(uivm_array_bytes(), bytes);
}

// 64 KiB byte arrays, kept in a ring of statics or dropped into a cycle, until
// one allocation fails (the run then ends) or 200 have been made.
const char* kHoarder = R"(
module "hoard" statics 2 stack 32
func main args 1 locals 3
  PUSH_BYTE 0
  STORE_LOCAL 1
top:
  PUSH_INT 65536
  NEW_ARRAY 1
  STORE_LOCAL 2
  PUSH_LOCAL 0
  JUMP_IF_FALSE keep
  PUSH_BYTE 2
  NEW_ARRAY 4
  STORE_STATIC 1
  PUSH_STATIC 1
  PUSH_STATIC 1
  PUSH_BYTE 0
  STORE_ELEM
  PUSH_LOCAL 2
  PUSH_STATIC 1
  PUSH_BYTE 1
  STORE_ELEM
  PUSH_LOCAL 2
  FREE
  PUSH_STATIC 1
  FREE
  JUMP next
keep:
  PUSH_LOCAL 2
  STORE_STATIC 1
next:
  INC_LOCAL 1
  PUSH_LOCAL 1
  STORE_STATIC 0
  PUSH_LOCAL 1
  PUSH_SHORT 200
  LT
  JUMP_IF_TRUE top
  RETURN
end
)";

TEST_F(HeapReclaim, ScriptArrayBytesStopAtTheCap) {
    uivm_set_array_bytes_cap(1 << 20);
    // Dropped into cycles, the arrays are reclaimed when the cap is reached,
    // so the script can go on making them.
    _uivm* cyclic = load(kHoarder);
    ASSERT_NE(cyclic->code, nullptr);
    run(cyclic, 0, {1});
    EXPECT_EQ(cyclic->statics->data[0], 200);
    EXPECT_LE(uivm_array_bytes(), 1 << 20);

    uivm_collect_cycles();
    _uivm* vm = load(kHoarder);
    run(vm, 0, {0});
    int made = vm->statics->data[0];
    EXPECT_GE(made, 14);
    EXPECT_LT(made, 16) << "kept arrays stop at 1 MiB";
    EXPECT_LE(uivm_array_bytes(), 1 << 20);
}

// The fuzz targets start from seeds that build deep chains, share one array
// among many holders and make cycles: each runs to its end (a fault would
// end it early with no result) and leaves nothing behind.
TEST_F(HeapReclaim, FuzzSeedsForNestingSharingAndCyclesRunToTheirEnd) {
    struct Seed {
        const char* module;
        int function;
        int result;
    };
    const Seed seeds[] = {{"\"chain\"", 0, 1}, {"\"chain\"", 1, 2}, {"\"shared\"", 0, 9}, {"\"cycles\"", 0, 3}};
    int64_t bytes = uivm_array_bytes();
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(std::string(seed.module) + " function " + std::to_string(seed.function));
        const char* text = nullptr;
        for (const char* t : kSeedTexts)
            if (std::string(t).find(std::string("module ") + seed.module) == 0)
                text = t;
        ASSERT_NE(text, nullptr);
        _uivm* vm = load(text);
        ASSERT_NE(vm->code, nullptr);
        uivm_set_instruction_budget(20000);
        EXPECT_EQ(run(vm, seed.function), seed.result);
        uivm_collect_cycles();
        EXPECT_EQ(uivm_array_bytes(), bytes) << "every array made was reclaimed";
    }
}

}  // namespace
