// The shared object heap: slots, the free list, temporaries, generations and
// element access by handle.
#include <algorithm>

#include "tests/vm/vm_fixture.h"

namespace {

// Exercises the handle table that all VMs share, mostly through the handles it gives out. The low
// 16 bits of a handle are the slot and bits 16 to 19 the type; slots 0 to 31 are a ring of
// temporaries, and permanent slots start at 32. Creating an object gives the test a reference of
// its own, which it drops with object_free while a slot or an array keeps the object alive. Failed
// bound checks set the VM's abort flag, which stays set until a test clears it.
class Heap : public VmTest {
protected:
    // Loaded on first use, so tests that pass a null VM work on the heap alone.
    _uivm* vm() {
        if (!vm_)
            vm_ = load("module \"h\" stack 8\nfunc f args 0 locals 0\nend\n");
        return vm_;
    }
    _uivm* vm_ = nullptr;
};

// Of the 128 slots 32 are temporaries, which leaves 96. The heap grows in the call that takes the
// last free slot, not in the one after it.
TEST_F(Heap, StartsWith96FreeSlotsAndGrowsAtThe96thAllocation) {
    EXPECT_EQ(uivm_heapSize(), 128);
    EXPECT_EQ(uivm_heapFreeSpace(), 96);
    for (int i = 0; i < 95; ++i)
        EXPECT_EQ(uivm_heapAlloc(), 32 + i);
    EXPECT_EQ(uivm_heapSize(), 128);
    EXPECT_EQ(uivm_heapAlloc(), 127);
    EXPECT_EQ(uivm_heapSize(), 192);
    // The 96th call used up the old slots and growth from 128 to 192 added 64, so 64 are free.
    EXPECT_EQ(uivm_heapFreeSpace(), 96 - 96 + 64);
    // 128, 192, 288, 432: each growth adds half.
    while (uivm_heapSize() == 192)
        ASSERT_GT(uivm_heapAlloc(), 0);
    EXPECT_EQ(uivm_heapSize(), 288);
}

// Links in the free list are 16-bit signed values, so every slot index has to fit in one. The
// 40000 passes only bound the loop; it should leave when allocation fails.
TEST_F(Heap, GrowthStopsAtTheLargestSlotIndex) {
    int last = 0;
    for (int i = 0; i < 40000; ++i) {
        // Zero can stand for failure because slot 0 belongs to the temporaries and is never handed
        // out here.
        int s = uivm_heapAlloc();
        if (s == 0)
            break;
        last = s;
    }
    EXPECT_EQ(uivm_heapSize(), kHeapMaxSlots);
    EXPECT_LT(last, kHeapMaxSlots);
    EXPECT_EQ(uivm_heapAlloc(), 0);
    EXPECT_EQ(uivm_arrAlloc(nullptr, 3, 4), 0);
}

TEST_F(Heap, FreedSlotsComeBackOldestFirst) {
    int a = uivm_arrAlloc(nullptr, 3, 1);
    int b = uivm_arrAlloc(nullptr, 3, 1);
    int c = uivm_arrAlloc(nullptr, 3, 1);
    // Freed in an order that is neither the allocation order nor its reverse, so a list sorted by
    // index or a last-in, first-out list would fail below.
    uivm_freeAddr(nullptr, b);
    uivm_freeAddr(nullptr, a);
    uivm_freeAddr(nullptr, c);
    // Every slot free from the start comes first, then b, a, c in order.
    std::vector<int> order;
    // Three of the 96 were taken, so the 93 untouched slots fill positions 0 to 92 and the freed
    // ones land on 93 to 95.
    for (int i = 0; i < 96; ++i)
        order.push_back(uivm_heapAlloc());
    // The mask drops the type and generation bits, since uivm_heapAlloc returns a bare slot
    // number.
    EXPECT_EQ(order[93], b & 0xFFFF);
    EXPECT_EQ(order[94], a & 0xFFFF);
    EXPECT_EQ(order[95], c & 0xFFFF);
}

TEST_F(Heap, TemporariesExpireAfter32More) {
    // The test keeps this reference to the end, so the pointer stays valid for comparison even
    // after the ring has let go of the object.
    _intarr* first = intarr_create(1);
    int h = uivm_makeTempObject(vm(), as_object(first));
    EXPECT_EQ(uivm_followPointer(vm(), h), as_object(first));
    EXPECT_EQ(h & 0xF0000, 3 << 16);
    for (int i = 0; i < 31; ++i) {
        _intarr* other = intarr_create(1);
        uivm_makeTempObject(vm(), as_object(other));
        object_free(as_object(other));
    }
    EXPECT_EQ(uivm_followPointer(vm(), h), as_object(first)) << "31 later temporaries leave it";
    _intarr* other = intarr_create(1);
    uivm_makeTempObject(vm(), as_object(other));
    object_free(as_object(other));
    // The slot now holds another array, yet the old handle gives null instead of that array.
    EXPECT_EQ(uivm_followPointer(vm(), h), nullptr) << "the 32nd reuses its slot";
    EXPECT_EQ(uivm_makeTempObject(vm(), nullptr), 0);
    object_free(as_object(first));
}

TEST_F(Heap, RealizeMovesATemporaryIntoAPermanentSlot) {
    _wstring* s = string_create4("kept");
    int temp = uivm_makeTempObject(vm(), as_object(s));
    object_free(as_object(s));
    int kept = uivm_realize(vm(), temp);
    EXPECT_GE(kept & 0xFFFF, 32);
    // Object arrays also have type 4 but carry bit 30; the mask includes that bit to show that a
    // string's handle has it clear.
    EXPECT_EQ(kept & 0x400F0000, 4 << 16);
    EXPECT_EQ(uivm_followPointer(vm(), temp), nullptr) << "the ring slot was emptied";
    _object* o = uivm_followPointer(vm(), kept);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(string_equals_with_char(reinterpret_cast<_wstring*>(o), "kept"));
    uivm_freeAddr(vm(), kept);
    EXPECT_EQ(uivm_followPointer(vm(), kept), nullptr);
    EXPECT_EQ(uivm_realize(vm(), 0), 0);
}

TEST_F(Heap, LocalRealizeIsFreedWithItsVm) {
    _uivm* owner = load("module \"o\" stack 8\nfunc f args 0 locals 0\nend\n");
    _intarr* a = intarr_create(2);
    int temp = uivm_makeTempObject(owner, as_object(a));
    object_free(as_object(a));
    int kept = uivm_localRealize(owner, temp);
    int slot = kept & 0xFFFF;
    ASSERT_NE(owner->ownedSlots, nullptr);
    // The owned slots are a bitmap with eight slots to a byte: slot 45 would be bit 5 of byte 5.
    EXPECT_TRUE(owner->ownedSlots->data[slot >> 3] & (1 << (slot & 7)));
    int before = uivm_heapFreeSpace();
    // Taken off the fixture's list first, because the test destroys this VM itself.
    vms_.erase(std::find(vms_.begin(), vms_.end(), owner));
    object_free(as_object(owner));
    // Exactly one slot comes back, the one made permanent on behalf of the destroyed VM.
    EXPECT_EQ(uivm_heapFreeSpace(), before + 1);
    EXPECT_EQ(uivm_followPointer(vm(), kept), nullptr);
}

// The array never leaves its slot here. Only the slot's generation moves on, so the null results
// come from comparing generations and not from an empty slot.
TEST_F(Heap, GenerationsWrapAt256) {
    int h = uivm_arrAlloc(nullptr, 3, 1);
    int slot = h & 0xFFFF;
    _object* array = uivm_followPointer(vm(), h);
    // 255 more handles for the slot leave the old one stale; the 256th
    // brings its generation round again.
    for (int i = 0; i < 255; ++i) {
        getGenerationMask(slot);
        EXPECT_EQ(uivm_followPointer(vm(), h), nullptr);
    }
    getGenerationMask(slot);
    EXPECT_EQ(uivm_followPointer(vm(), h), array);
    uivm_freeAddr(vm(), h);
}

TEST_F(Heap, FreeingTwiceOrFreeingATemporaryDoesNothing) {
    int h = uivm_arrAlloc(nullptr, 1, 4);
    // Counted after the allocation, so one more than this is the level with the array's slot
    // returned, and nothing later in the test may change it.
    int free0 = uivm_heapFreeSpace();
    uivm_freeAddr(vm(), h);
    EXPECT_EQ(uivm_heapFreeSpace(), free0 + 1);
    uivm_freeAddr(vm(), h);
    // The same slot is freed again by bare number, which bypasses the handle's generation; a
    // second link would put it on the list twice.
    uivm_heapFree(vm(), h & 0xFFFF);
    EXPECT_EQ(uivm_heapFreeSpace(), free0 + 1);
    _intarr* a = intarr_create(1);
    int temp = uivm_makeTempObject(vm(), as_object(a));
    object_free(as_object(a));
    uivm_freeAddr(vm(), temp);
    EXPECT_NE(uivm_followPointer(vm(), temp), nullptr);
    // In turn: the null handle, all bits set, a slot beyond the heap's end, and a handle with the
    // two top bits of an element handle.
    const int ignored[] = {0, -1, 0x7FFF, static_cast<int>(0x60000000u | 40)};
    for (int handle : ignored)
        uivm_freeAddr(vm(), handle);
    EXPECT_EQ(uivm_heapFreeSpace(), free0 + 1);
    // The list stays whole: every free slot is on it once.
    EXPECT_TRUE(uivm_inFreeSpaceList(vm(), h & 0xFFFF));
}

TEST_F(Heap, ElementAccessByHandle) {
    struct Case {
        int type;
        int stored;
        int loaded;
    };
    // Type 0 stores any nonzero value as 1. Type 1 keeps the low 8 bits unsigned, so 0x1FF reads
    // 255. Type 2 keeps 16 bits with a sign, so 0x18000 becomes 0x8000 and reads -32768.
    const Case cases[] = {{0, 5, 1}, {0, 0, 0}, {1, -1, 255}, {1, 0x1FF, 255}, {2, 0x18000, -32768}, {3, -7, -7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        int h = uivm_arrAlloc(vm(), c.type, 3);
        ASSERT_NE(h, 0);
        uivm_arrSave(vm(), h, 2, c.stored);
        EXPECT_EQ(uivm_arrLoad(vm(), h, 2), c.loaded);
        EXPECT_EQ(vm()->abort, 0);
        uivm_freeAddr(vm(), h);
    }
}

TEST_F(Heap, WrongTypeBitsReadZero) {
    int h = uivm_arrAlloc(vm(), 3, 2);
    uivm_arrSave(vm(), h, 0, 1234);
    // Only the type field changes; slot and generation stay right, so the type check alone must
    // refuse the handle.
    int asBytes = (h & ~0xF0000) | (1 << 16);
    EXPECT_EQ(uivm_arrLoad(vm(), asBytes, 0), 0);
    uivm_arrSave(vm(), asBytes, 0, 9);
    EXPECT_EQ(uivm_arrLoad(vm(), h, 0), 1234);
    EXPECT_EQ(vm()->abort, 0) << "a type mismatch is not a bound failure";
    uivm_freeAddr(vm(), h);
}

TEST_F(Heap, IndexesOutsideRaiseTheAbortFlag) {
    int h = uivm_arrAlloc(vm(), 3, 2);
    for (int index : {-1, 2, INT32_MIN}) {
        // Cleared on each pass, or the failure at -1 would also satisfy the checks for the later
        // indexes.
        vm()->abort = 0;
        EXPECT_EQ(uivm_arrLoad(vm(), h, index), 0);
        EXPECT_EQ(vm()->abort, 1) << index;
    }
    vm()->abort = 0;
    uivm_freeAddr(vm(), h);
    // A stale handle is no object, not a bound failure.
    EXPECT_EQ(uivm_arrLoad(vm(), h, 0), 0);
    EXPECT_EQ(vm()->abort, 0);
    // A slot beyond the heap is.
    EXPECT_EQ(uivm_followPointer(vm(), 0x7FF0), nullptr);
    EXPECT_EQ(vm()->abort, 1);
    vm()->abort = 0;
}

// Loading from an object array gives a handle that names the element through its array, marked by
// bits 29 and 30, and not a slot of its own. It can be followed like any other handle.
TEST_F(Heap, ObjectArraysHandOutElementHandles) {
    int arr = uivm_arrAlloc(vm(), 4, 3);
    EXPECT_EQ(arr & 0x40000000, 0x40000000);
    _wstring* s = string_create4("e");
    int temp = uivm_makeTempObject(vm(), as_object(s));
    object_free(as_object(s));
    uivm_arrSave(vm(), arr, 1, temp);
    int element = uivm_arrLoad(vm(), arr, 1);
    EXPECT_EQ(static_cast<uint32_t>(element) & 0x60000000u, 0x60000000u);
    EXPECT_EQ(uivm_followPointer(vm(), element), as_object(s));
    // Made permanent, an element gets its own typed handle.
    int kept = uivm_realize(vm(), element);
    EXPECT_EQ(kept & 0x400F0000, 4 << 16);
    EXPECT_EQ(uivm_followPointer(vm(), kept), as_object(s));
    // An element index past the array is a bound failure.
    EXPECT_EQ(uivm_followPointer(vm(), uivm_arrLoad(vm(), arr, 5)), nullptr);
    EXPECT_EQ(vm()->abort, 1);
    vm()->abort = 0;
    uivm_freeAddr(vm(), kept);
    uivm_freeAddr(vm(), arr);
}

TEST_F(Heap, AllocationSizesAreCapped) {
    EXPECT_EQ(uivm_arrAlloc(vm(), 3, -1), 0);
    // At 4 bytes an element this would need 8,589,934,588 bytes, more than a 32-bit size can hold.
    EXPECT_EQ(uivm_arrAlloc(vm(), 3, 0x7FFFFFFF), 0);
    EXPECT_EQ(uivm_arrAlloc(vm(), -1, 4), 0);
    // A length of zero is valid: it takes a slot and gives a nonzero handle that has to be freed.
    int empty = uivm_arrAlloc(vm(), 0, 0);
    EXPECT_NE(empty, 0);
    uivm_freeAddr(vm(), empty);
}

// Bit 31 marks a string constant, the bits from 16 up give the module id and the low 16 the index.
// Id 0 means the current module, so 0x80000001 reads "one" here and 0x80090000 reads "zero".
TEST_F(Heap, StringConstantHandles) {
    _uivm* m = load("module \"s\" id 9 stack 8\nstring \"zero\"\nstring \"one\"\nfunc f args 0 locals 0\nend\n");
    // Compares lengths only, one question mark for each character, which is enough to tell the two
    // strings apart and cannot be mistaken for "null".
    auto text = [&](int handle) {
        _object* o = uivm_followPointer(m, handle);
        return o ? std::string(reinterpret_cast<_wstring*>(o)->length, '?') : std::string("null");
    };
    EXPECT_EQ(text(static_cast<int>(0x80000001u)), "???");
    EXPECT_EQ(text(static_cast<int>(0x80090000u)), "????") << "the current module's own id";
    EXPECT_EQ(text(static_cast<int>(0x80050000u)), "null") << "no module with that id";
    EXPECT_EQ(text(static_cast<int>(0x80000002u)), "null");
    EXPECT_EQ(m->abort, 1) << "an index past the table is a bound failure";
    m->abort = 0;
}

}  // namespace

namespace {

// The free-list audit the sanitizer build runs when the heap goes: whole
// after allocations, frees and a growth; each kind of damage is found, and
// the repaired list passes again.
TEST_F(Heap, TheFreeListAuditFindsEachKindOfDamage) {
    std::vector<int> taken;
    // The 96th of these 120 allocations makes the heap grow, so the audited ring spans old and new
    // slots.
    for (int i = 0; i < 120; ++i)
        taken.push_back(uivm_heapAlloc());
    for (size_t i = 0; i < taken.size(); i += 3)
        uivm_heapFree(vm(), taken[i]);
    ASSERT_EQ(uivm_heap_audit(), 1);
    // Only indexes divisible by 3 were freed, so the slot at index 1 is still allocated.
    const int live = taken[1];
    const int next = freeSpaceList->data[freeHead];
    struct Case {
        const char* what;
        // Plain function pointers, so the lambdas capture nothing: they get the slots as arguments
        // and damage the heap's globals directly.
        void (*damage)(int live, int next);
    } cases[] = {
        {"a count the ring does not have", [](int, int) { ++freeSpace; }},
        {"a live slot with a stray link", [](int live, int) { freeSpaceList->data[live] = 40; }},
        {"a listed slot that holds an object",
         [](int, int next) { dynamicHeap->data[next] = as_object(intarr_create(1)); }},
        {"a temporary on the ring",
         [](int, int next) {
             // Slot 3 is spliced in between the head and its successor, so the ring still closes.
             freeSpaceList->data[freeHead] = 3;
             freeSpaceList->data[3] = static_cast<int16_t>(next);
         }},
    };
    for (const Case& c : cases) {
        // Links and count are saved before the damage and put back after it, which also keeps next
        // valid for the following case.
        std::vector<int16_t> links(freeSpaceList->data, freeSpaceList->data + freeSpaceList->length);
        const int count = freeSpace;
        c.damage(live, next);
        EXPECT_EQ(uivm_heap_audit(), 0) << c.what;
        std::copy(links.begin(), links.end(), freeSpaceList->data);
        freeSpace = count;
        // Only the case that plants an object gets here. The slot is emptied before the object is
        // freed, so the heap never points at a dead one.
        if (_object* o = dynamicHeap->data[next]) {
            dynamicHeap->data[next] = nullptr;
            object_free(o);
        }
        EXPECT_EQ(uivm_heap_audit(), 1) << c.what << ", repaired";
    }
}

}  // namespace
