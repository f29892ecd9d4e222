// Hostile scripts against the scripts' containers: vectors and tables that
// hold themselves, cycles across every container kind, a vector held past
// 16 bits of count, and growth against the scripts' memory cap. Each test
// ends with the fixture's leak check.
#include "lib/sorthashtable.h"
#include "tests/syscalls/syscall_fixture.h"

namespace {

class ContainerCycles : public SyscallTest {
protected:
    void SetUp() override {
        SyscallTest::SetUp();
        oldCap_ = uivm_array_bytes_cap();
        startBytes_ = uivm_array_bytes();
    }
    void TearDown() override {
        uivm_set_array_bytes_cap(oldCap_);
        SyscallTest::TearDown();
        EXPECT_EQ(uivm_array_bytes(), startBytes_) << "script bytes still counted";
    }
    // Runs main of a module whose body makes and links containers n times
    // (local 0 counts, locals 1 to 3 are free) and returns main's result.
    _uivm* looped(const std::string& body, int statics = 2) {
        return load("module \"hostile\" statics " + std::to_string(statics) +
                    " stack 64\nfunc main args 1 locals 4\n"
                    "PUSH_BYTE 0\nSTORE_LOCAL 1\ntop:\n" +
                    body +
                    "\nINC_LOCAL 1\nPUSH_LOCAL 1\nPUSH_LOCAL 0\nLT\nJUMP_IF_TRUE top\nPUSH_BYTE 1\nRETURN_VALUE\nend\n");
    }
    int64_t oldCap_ = 0;
    int64_t startBytes_ = 0;
};

// One shape of garbage per row, made 100,000 times by one run; each pass's
// handles are temporaries, so when the ring moves on only the cycle holds it.
struct Shape {
    const char* name;
    const char* body;
};
const Shape kShapes[] = {
    {"a vector holding itself", "SYSCALL 0x0900 0 1\nSTORE_LOCAL 2\nPUSH_LOCAL 2\nPUSH_LOCAL 2\nSYSCALL 0x0902 2 0"},
    {"a table whose key and value are itself",
     "SYSCALL 0x0A00 0 1\nSTORE_LOCAL 2\nPUSH_LOCAL 2\nPUSH_LOCAL 2\nPUSH_LOCAL 2\nSYSCALL 0x0A05 3 0"},
    {"an ordered table holding itself",
     "SYSCALL 0x0A01 0 1\nSTORE_LOCAL 2\nPUSH_LOCAL 2\nPUSH_LOCAL 2\nPUSH_LOCAL 2\nSYSCALL 0x0A05 3 0"},
    // vector -> table -> object array -> vector, and the table's key array
    // (made by the keys call) in the vector too.
    {"a cycle through a vector, a table, an object array and a key array",
     "SYSCALL 0x0900 0 1\nSTORE_LOCAL 2\nSYSCALL 0x0A00 0 1\nSTORE_LOCAL 3\n"
     "PUSH_LOCAL 2\nPUSH_LOCAL 3\nSYSCALL 0x0902 2 0\n"
     "PUSH_BYTE 1\nSYSCALL 0x0029 1 1\nSTORE_STATIC 0\n"
     "PUSH_LOCAL 2\nPUSH_STATIC 0\nPUSH_BYTE 0\nSTORE_ELEM\n"
     "PUSH_LOCAL 3\nPUSH_STATIC 0\nPUSH_STATIC 0\nSYSCALL 0x0A05 3 0\n"
     "PUSH_LOCAL 2\nPUSH_LOCAL 3\nSYSCALL 0x0A08 1 1\nSYSCALL 0x0902 2 0"},
};

TEST_F(ContainerCycles, HundredThousandSelfHoldingContainersStayBoundedAndAllGo) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        _uivm* vm = looped(shape.body);
        ASSERT_NE(vm->code, nullptr);
        const int64_t bytes = uivm_array_bytes();
        const int64_t live = Memory_Stats().liveBytes;
        ASSERT_EQ(run(vm, 0, {1}), 1);
        const int64_t one = uivm_array_bytes() - bytes;
        EXPECT_GT(one, 0) << "a container counts against the scripts' cap";
        ASSERT_EQ(run(vm, 0, {100000}), 1);
        EXPECT_EQ(vm->abort, 0);
        // Collections come by themselves, a few thousand containers apart.
        EXPECT_LT(uivm_array_bytes() - bytes, 10000 * one);
        EXPECT_LT(Memory_Stats().liveBytes - live, 10000 * (one + 256));
        // The last pass's handles are still in the ring; the ring moves on.
        for (int i = 0; i < kTempSlots; ++i)
            uivm_makeTempObject(vm, &GLOBAL->emptyString->head);
        uivm_collect_all();
        EXPECT_EQ(uivm_array_bytes(), bytes) << "every cycle was freed";
    }
}

// A cycle something else holds is never touched: a slot (a permanent
// handle), an engine object (a test-held reference) or a saturated count's
// worth of holders.
TEST_F(ContainerCycles, HeldCyclesLiveAndGoWithTheirLastHolder) {
    _uivm* vm = looped(kShapes[3].body);
    ASSERT_NE(vm->code, nullptr);
    ASSERT_EQ(run(vm, 0, {1}), 1);
    // The object array of the last pass, in static 0 as a temporary.
    const int kept = uivm_realize(vm, vm->statics->data[0]);
    auto* array = as<_objectarr>(kept);
    ASSERT_NE(array, nullptr);
    _object* vector = array->data[0];
    ASSERT_NE(vector, nullptr);
    ASSERT_EQ(vector->tag, TAG_VECTOR);
    object_addref(vector);  // as an engine object would hold it
    for (int i = 0; i < kTempSlots; ++i)
        uivm_makeTempObject(vm, &GLOBAL->emptyString->head);
    uivm_collect_all();
    auto* v = reinterpret_cast<_vector*>(vector);
    ASSERT_EQ(v->size, 2) << "the vector still holds the table and the key array";
    EXPECT_EQ(reinterpret_cast<_objectarr*>(as<_objectarr>(kept))->data[0], vector);
    uivm_freeAddr(vm, kept);
    uivm_collect_all();
    EXPECT_EQ(v->size, 2) << "the engine's reference still holds it all";
    EXPECT_GT(uivm_array_bytes(), startBytes_);
    object_free(vector);
    uivm_collect_all();
    EXPECT_EQ(uivm_array_bytes(), startBytes_);
}

// A vector added to itself 70,000 times holds itself past 16 bits of
// count; once the temporaries' ring lets go of it, it is a cycle like any
// other, and goes.
const char* kCountWrap = R"(
module "wrap" statics 1 stack 64
func main args 0 locals 2
  SYSCALL 0x0900 0 1
  STORE_STATIC 0
  PUSH_BYTE 0
  STORE_LOCAL 1
top:
  PUSH_STATIC 0
  PUSH_STATIC 0
  SYSCALL 0x0902 2 0
  INC_LOCAL 1
  PUSH_LOCAL 1
  PUSH_INT 70000
  LT
  JUMP_IF_TRUE top
  PUSH_STATIC 0
  SYSCALL 0x0901 1 1
  RETURN_VALUE
end
)";

TEST_F(ContainerCycles, AVectorHoldingItselfPastSixteenBitsIsFreed) {
    _uivm* vm = load(kCountWrap);
    ASSERT_NE(vm->code, nullptr);
    ASSERT_EQ(run(vm, 0), 70000);
    _object* v = uivm_followPointer(vm, vm->statics->data[0]);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(object_count(v), 70000 + 1) << "itself 70,000 times and the ring";
    for (int i = 0; i < kTempSlots; ++i)
        uivm_makeTempObject(vm, &GLOBAL->emptyString->head);
    uivm_collect_all();
    EXPECT_EQ(uivm_array_bytes(), startBytes_);
}

// The cap counts every kind: at the limit a container is made and grows,
// one byte short it is refused.
TEST_F(ContainerCycles, ContainersStopAtTheCapAtTheLimitAndOnePast) {
    const int64_t vectorBytes = static_cast<int64_t>(sizeof(_vector));
    const int64_t tenSlots = 10 * static_cast<int64_t>(sizeof(_object*));
    struct Row {
        const char* name;
        int64_t room;  // bytes left under the cap
        bool made;
        int added;     // elements the vector took of 11
    };
    const Row rows[] = {
        {"room for the record only", vectorBytes, true, 0},
        {"one byte short of the record", vectorBytes - 1, false, 0},
        {"room for ten slots", vectorBytes + tenSlots, true, 10},
        {"one byte short of ten slots", vectorBytes + tenSlots - 1, true, 0},
        {"room for twenty slots", vectorBytes + 2 * tenSlots, true, 11},
    };
    _uivm* vm = load(R"(
module "grow" statics 1 stack 64
func main args 0 locals 1
  SYSCALL 0x0900 0 1
  STORE_LOCAL 0
  PUSH_LOCAL 0
  JUMP_IF_FALSE none
top:
  PUSH_LOCAL 0
  PUSH_LOCAL 0
  SYSCALL 0x0902 2 0
  PUSH_LOCAL 0
  SYSCALL 0x0901 1 1
  PUSH_BYTE 11
  LT
  JUMP_IF_TRUE more
  JUMP done
more:
  INC_STATIC 0
  PUSH_STATIC 0
  PUSH_BYTE 11
  LT
  JUMP_IF_TRUE top
done:
  PUSH_LOCAL 0
  SYSCALL 0x0901 1 1
  RETURN_VALUE
none:
  PUSH_BYTE -1
  RETURN_VALUE
end
)");
    ASSERT_NE(vm->code, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vm->statics->data[0] = 0;
        uivm_collect_all();
        uivm_set_array_bytes_cap(uivm_array_bytes() + row.room);
        int size = run(vm, 0);
        EXPECT_EQ(size, row.made ? row.added : -1);
        EXPECT_LE(uivm_array_bytes(), uivm_array_bytes_cap());
        uivm_set_array_bytes_cap(oldCap_);
        for (int i = 0; i < kTempSlots; ++i)
            uivm_makeTempObject(vm, &GLOBAL->emptyString->head);
    }
    uivm_collect_all();
}

}  // namespace
