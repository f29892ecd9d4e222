// Object model: counting, destruction by tag, the hook, boxed values, arrays,
// equality, hash and text form, and the allocator's rounding.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "framework/global.h"
#include "lib/hashtable.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Counts counting_destructor calls by tag. The number of entries matters too, since an entry for a
// tag outside the engine list would make the map larger than that list.
std::map<uint16_t, int> g_destroyed;

// Frees just the block, which is enough for bare object_create blocks that hold no references. The
// tag has to be read before Memory_Free takes the header away.
void counting_destructor(_object* o) {
    ++g_destroyed[o->tag];
    Memory_Free(o);
}

// Narrows each unit to one char, so it suits only text whose characters all fit in a char, as they
// do in these tests.
std::string text_of(_wstring* s) {
    std::string out;
    for (int i = 0; i < s->length; ++i)
        out += static_cast<char>(s->units[i]);
    return out;
}

// object_to_string hands its caller a reference, for a null object as well, so the string is
// copied out and released here.
std::string to_text(_object* o) {
    _wstring* s = object_to_string(o);
    std::string t = text_of(s);
    object_free(&s->head);
    return t;
}

// A new object starts with one reference, held by its creator. object_free answers the count that
// remains, so 0 means the object is gone and must not be touched, while -1 marks a null argument.
TEST(ObjectModel, FreeOfFreshObjectDestroysIt_ExtraReferenceKeepsIt) {
    _integer* i = integer_create(5);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->head.count, 1);
    EXPECT_EQ(object_addref(&i->head), &i->head);
    EXPECT_EQ(object_free(&i->head), 1);
    EXPECT_EQ(i->value, 5);
    EXPECT_EQ(object_free(&i->head), 0);
    EXPECT_EQ(object_free(nullptr), -1);
    EXPECT_EQ(object_addref(nullptr), nullptr);
}

// object_free answers in a signed 16-bit value: 40000 drops to 39999, which reads as 39999 - 65536
// = -25537. Callers can therefore test for 0 but cannot take a negative answer as an error.
TEST(ObjectModel, CountsAbove32767ComeBackNegative) {
    _integer* i = integer_create(1);
    i->head.count = 40000;
    EXPECT_EQ(object_free(&i->head), static_cast<int16_t>(39999));
    i->head.count = 0;
    EXPECT_EQ(object_free(&i->head), -1);  // a count already 0 changes nothing
    EXPECT_EQ(i->head.count, 0);
    // The counts above were written by hand and no one holds those references, so the header is
    // put back to the single real one before the last free.
    i->head.count = 1;
    EXPECT_EQ(object_free(&i->head), 0);
}

// A count that wrapped would make the object die while 65,536 holders still
// point at it, and one that stopped would keep it for ever: past 16 bits
// the count goes on exactly, so the last holder frees it.
TEST(ObjectModel, CountsPastSixteenBitsStayExact) {
    // One step from a header count of start: header is the 16-bit field afterwards, whole the
    // count object_count reports. The two differ only once the count passes 0xFFFF, as in 0xFFFF +
    // 1, where the header stays and the whole count becomes 0x10000.
    struct Step {
        uint16_t start;
        bool add;
        uint16_t header;
        int64_t whole;
    };
    const Step steps[] = {
        {0xFFFE, true, 0xFFFF, 0xFFFF},
        {0xFFFF, true, 0xFFFF, 0x10000},
        {0xFFFF, false, 0xFFFE, 0xFFFE},
        {0xFFFE, false, 0xFFFD, 0xFFFD},
    };
    for (const Step& s : steps) {
        _integer* i = integer_create(1);
        i->head.count = s.start;
        if (s.add)
            object_addref(&i->head);
        else
            object_free(&i->head);
        EXPECT_EQ(i->head.count, s.header) << s.start << (s.add ? " +1" : " -1");
        EXPECT_EQ(object_count(&i->head), s.whole);
        // After the step to 0x10000 the header alone no longer tells the whole count. Releasing
        // once brings it back to 0xFFFF, so that overwriting the header below leaves no excess
        // reference on record.
        if (s.add && s.start == 0xFFFF)
            object_free(&i->head);
        i->head.count = 1;
        object_free(&i->head);
    }

    const int64_t blocks = Memory_Stats().liveBlocks;
    _intarr* shared = intarr_create(1);
    // The creator's reference plus 70000 makes 70001, well past the 65535 the header can show.
    for (int n = 0; n < 70000; ++n)
        object_addref(&shared->head);
    EXPECT_EQ(shared->head.count, kObjectCountSaturated);
    EXPECT_EQ(object_count(&shared->head), 70001);
    // On the way down the count passes 65536, whose low 16 bits are 0. An answer of 0 there would
    // tell the caller the object was destroyed while others still held it.
    for (int n = 0; n < 70000; ++n)
        ASSERT_NE(object_free(&shared->head), 0);
    EXPECT_EQ(object_count(&shared->head), 1);
    EXPECT_EQ(object_free(&shared->head), 0) << "the last holder frees it";
    EXPECT_EQ(Memory_Stats().liveBlocks, blocks);

    // Base objects use the same header limit, but their release answers the count without making
    // it negative: 0xFFFE plus two, less one, gives 65535. A release at 0 answers -1. The object
    // lives on the stack, so reaching 0 must not free it here.
    BaseObject base;
    base.count = 0xFFFE;
    baseobject_addref(&base);
    baseobject_addref(&base);
    EXPECT_EQ(base.count, kObjectCountSaturated);
    EXPECT_EQ(baseobject_release(&base), kObjectCountSaturated);
    base.count = 2;
    EXPECT_EQ(baseobject_release(&base), 1);
    EXPECT_EQ(baseobject_release(&base), 0);
    EXPECT_EQ(baseobject_release(&base), -1);
}

// Other destructors run at once, also inside the drain of a container: a
// record's destructor that releases a vector finds the vector's elements
// destroyed when its release returns, so it may free what they used.
_object* g_ownedVector = nullptr;
int g_innerDestroyed = 0;
// Recorded inside owner_destructor, because after the whole drain the inner object would be
// destroyed in either case and the order could no longer be seen.
bool g_ownedGoneInTime = false;

void inner_destructor(_object* o) {
    ++g_innerDestroyed;
    Memory_Free(o);
}

// Drops the last reference to the vector while the outer array is still being drained, then checks
// at once whether the vector's element has been destroyed. A release that only queued the vector
// would leave the count at 0 here.
void owner_destructor(_object* o) {
    object_free(g_ownedVector);
    g_ownedGoneInTime = g_innerDestroyed == 1;
    Memory_Free(o);
}

TEST(ObjectModel, OtherDestructorsInsideADrainFinishWhatTheyRelease) {
    // The destructor table outlives the test, so the previous entries are kept and put back at the
    // end.
    ObjectDestructor previousLock = object_set_destructor(TAG_LOCK, owner_destructor);
    ObjectDestructor previousKeymaker = object_set_destructor(TAG_KEYMAKER, inner_destructor);
    _vector* owned = vector_create();
    _object* inner = object_create(TAG_KEYMAKER, 8);
    vector_add(owned, inner);
    // vector_add took its own reference, so dropping this one leaves the vector as the sole holder
    // and its destruction destroys the element.
    object_free(inner);
    g_ownedVector = &owned->head;
    _objectarr* outer = objectarr_create(2);
    // Writing the slot directly adds no reference: the array takes over the one from
    // object_create. The second slot holds another container, so the drain has nested container
    // work besides the lock object.
    outer->data[0] = object_create(TAG_LOCK, 8);
    outer->data[1] = &objectarr_create(1)->head;
    EXPECT_EQ(object_free(&outer->head), 0);
    EXPECT_TRUE(g_ownedGoneInTime);
    EXPECT_EQ(g_innerDestroyed, 1);
    object_set_destructor(TAG_LOCK, previousLock);
    object_set_destructor(TAG_KEYMAKER, previousKeymaker);
}

// Freeing a chain of containers must not recurse once per link: a million
// links would overflow the native stack. Each chain mixes the container kinds
// so that every destructor hands its nested frees back to the outermost call.
TEST(ObjectModel, DeepChainsOfContainersFreeWithoutRecursion) {
    const int kLinks = 1000000;
    const char* kinds[] = {"object arrays", "vectors", "hash tables", "mixed"};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        int64_t before = Memory_Stats().liveBlocks;
        // The innermost object is a plain array. Each round wraps the current head in a new
        // container, which becomes its only holder, so one free of the final head must bring down
        // the whole chain.
        _object* head = &intarr_create(1)->head;
        for (int i = 0; i < kLinks; ++i) {
            // The mixed chain cycles through the three kinds, so each kind has to pass its nested
            // frees on to a different kind.
            int k = kind == 3 ? i % 3 : kind;
            _object* link = nullptr;
            if (k == 0) {
                _objectarr* a = objectarr_create(1);
                // The slot takes over the reference to head, so unlike the vector and hash table
                // branches there is nothing to release.
                a->data[0] = head;
                link = &a->head;
            } else if (k == 1) {
                _vector* v = vector_create();
                vector_add(v, head);
                object_free(head);
                link = &v->head;
            } else {
                _hashtable* t = hashtable_create(1);
                _integer* key = integer_create(i);
                // The table takes its own references to key and value, so both local ones are
                // dropped afterwards. Keeping either would leave blocks alive and fail the count
                // at the end.
                hashtable_insert(t, &key->head, head);
                object_free(&key->head);
                object_free(head);
                link = &t->head;
            }
            head = link;
        }
        EXPECT_EQ(object_free(head), 0);
        EXPECT_EQ(Memory_Stats().liveBlocks, before);
    }
}

// Every tag the engine destroys goes to the destructor installed for it;
// every other tag goes to the process object's hook, whose result comes back.
TEST(ObjectModel, DestructionByTagAcrossTheWholeTable) {
    std::vector<uint16_t> engine = {
#define KAVRO_TAG_VALUE(name, value) value,
        KAVRO_TAG_LIST(KAVRO_TAG_VALUE)
#undef KAVRO_TAG_VALUE
    };
    std::vector<uint16_t> game = {
#define KAVRO_TAG_VALUE(name, value) value,
        KAVRO_GAME_TAG_LIST(KAVRO_TAG_VALUE)
#undef KAVRO_TAG_VALUE
    };
    std::map<uint16_t, ObjectDestructor> saved;
    for (uint16_t t : engine)
        saved[t] = object_set_destructor(t, counting_destructor);
    // Game tags have no destructor before this call, and the attempt to install one has no effect:
    // their objects still reach the hook below, and counting_destructor never sees them.
    for (uint16_t t : game)
        EXPECT_EQ(object_set_destructor(t, counting_destructor), nullptr) << std::hex << t;

    static int hooked;
    hooked = 0;
    CGlobal* previous = GLOBAL;
    CGlobal process;
    // GLOBAL now points at a local object, so it must be put back before the test returns.
    GLOBAL = &process;
    process.objectFreeFuncPtr = [](_object* o) {
        ++hooked;
        Memory_Free(o);
        return 7;
    };

    g_destroyed.clear();
    for (uint16_t t : engine)
        EXPECT_EQ(object_free(object_create(t, 16)), 0) << std::hex << t;
    for (uint16_t t : engine)
        EXPECT_EQ(g_destroyed[t], 1) << std::hex << t;

    std::vector<uint16_t> unknown = game;
    // Adds tags that come from neither list, to show that the hook is chosen because a tag is
    // unknown to the engine, not because it is a listed game tag.
    unknown.insert(unknown.end(), {0x550B, 0x558F, 0x5591, 0x1234, 0x6682});
    for (uint16_t t : unknown)
        EXPECT_EQ(object_free(object_create(t, 16)), 7) << std::hex << t;
    EXPECT_EQ(hooked, static_cast<int>(unknown.size()));
    // Equal sizes show that no tag outside the engine list reached counting_destructor.
    EXPECT_EQ(g_destroyed.size(), engine.size());

    // Without a hook an unknown tag is left alone and object_free answers 0.
    process.objectFreeFuncPtr = nullptr;
    _object* stray = object_create(0x5633, 8);
    EXPECT_EQ(object_free(stray), 0);
    // object_free's 0 does not mean the block is gone in this case, so it is released directly.
    Memory_Free(stray);

    GLOBAL = previous;
    for (auto& [t, d] : saved)
        object_set_destructor(t, d);
}

TEST(ObjectModel, EqualityAndHash) {
    struct Case {
        const char* what;
        _object* a;
        _object* b;
        int equal;
    };
    _bytearr* ba1 = bytearr_create(3);
    _bytearr* ba2 = bytearr_create(3);
    ba1->data[1] = ba2->data[1] = 9;
    _intarr* ia1 = intarr_create(2);
    _intarr* ia2 = intarr_create(2);
    ia2->data[1] = 1;
    // Each case owns one reference to both of its objects, and the loop releases them. Pairs of
    // different types are tried in both orders, because the comparison could depend on which
    // operand comes first.
    Case cases[] = {
        {"two integers 5", &integer_create(5)->head, &integer_create(5)->head, 1},
        {"integers 5 and 6", &integer_create(5)->head, &integer_create(6)->head, 0},
        {"two empty byte arrays", &bytearr_create(0)->head, &bytearr_create(0)->head, 1},
        {"two byte arrays of equal content", &ba1->head, &ba2->head, 1},
        {"int arrays differing in one element", &ia1->head, &ia2->head, 0},
        {"short arrays of different lengths", &shortarr_create(1)->head, &shortarr_create(2)->head, 0},
        {"two empty object arrays (identity)", &objectarr_create(0)->head, &objectarr_create(0)->head, 0},
        {"two bytes 200", &byte_create(200)->head, &byte_create(200)->head, 1},
        {"two longs", &longger_create(1, -2)->head, &longger_create(1, -2)->head, 1},
        {"longs differing in the high word", &longger_create(1, 2)->head, &longger_create(1, 3)->head, 0},
        {"an integer and a long", &integer_create(0)->head, &longger_create(0, 0)->head, 0},
        {"a long and an integer", &longger_create(0, 0)->head, &integer_create(0)->head, 0},
        {"strings of equal content", &string_create4("abc")->head, &string_create4("abc")->head, 1},
        {"different strings", &string_create4("abc")->head, &string_create4("abd")->head, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(object_equals(c.a, c.b), c.equal) << c.what;
        // Arrays compare by content but hash by address.
        if (c.equal && c.a->tag != TAG_OBJECTARR && c.a->tag != TAG_BYTEARR) {
            // Equal keys with different hashes could not be found in a hash table, so equality of
            // boxed values and strings must carry over to the hash.
            EXPECT_EQ(object_hash(c.a), object_hash(c.b)) << c.what;
        }
        object_free(c.a);
        object_free(c.b);
    }
    // Null equals nothing, not even another null.
    EXPECT_EQ(object_equals(nullptr, nullptr), 0);
    _object* x = &integer_create(1)->head;
    EXPECT_EQ(object_equals(x, nullptr), 0);
    object_free(x);
}

// Pins exact values. A byte hashes unsigned, a short is sign-extended to 32 bits, and a long does
// not simply hash to its low word: 0 gives 1.
TEST(ObjectModel, HashValues) {
    struct Case {
        const char* what;
        _object* o;
        uint32_t hash;
    };
    Case cases[] = {
        {"byte 200", &byte_create(200)->head, 200},
        {"short -1", &short_create(-1)->head, 0xFFFFFFFFu},
        {"integer -7", &integer_create(-7)->head, static_cast<uint32_t>(-7)},
        {"long 0", &longger_create(0, 0)->head, 1},
        {"long 1", &longger_create(1, 0)->head, 84215044},
    };
    for (auto& c : cases) {
        EXPECT_EQ(object_hash(c.o), c.hash) << c.what;
        object_free(c.o);
    }
    EXPECT_EQ(object_hash(nullptr), 0u);
}

TEST(ObjectModel, TextForms) {
    // Only the tag makes this a vector; its 16 bytes were not set up by vector_create. It is
    // therefore left out of the object_free loop and released with Memory_Free, without running
    // the vector destructor.
    _object* v = object_create(TAG_VECTOR, 16);
    struct Case {
        _object* o;
        std::string text;
        bool prefixOnly;
    };
    Case cases[] = {
        {&integer_create(-7)->head, "-7", false},
        {&short_create(-300)->head, "-300", false},
        {&byte_create(200)->head, "200", false},
        {nullptr, "null", false},
        {&string_create4("hello")->head, "hello", false},
        {&intarr_create(1)->head, "int[]@", true},
        {&bytearr_create(1)->head, "byte[]@", true},
        {&objectarr_create(1)->head, "object[]@", true},
        {v, "vector@", true},
    };
    for (auto& c : cases) {
        std::string t = to_text(c.o);
        if (c.prefixOnly) {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix. The part after the @ is not fixed.
            EXPECT_EQ(t.rfind(c.text, 0), 0u) << t;
        } else {
            EXPECT_EQ(t, c.text);
        }
    }
    for (auto& c : cases)
        if (c.o != v)
            object_free(c.o);
    Memory_Free(v);
    // A tag without a to-text hook gives an empty string, never null.
    _object* l = &longger_create(5, 0)->head;
    EXPECT_EQ(to_text(l), "");
    object_free(l);
}

TEST(ObjectModel, ArrayCopy) {
    _objectarr* src = objectarr_create(3);
    _objectarr* dst = objectarr_create(3);
    _integer* a = integer_create(1);
    _integer* b = integer_create(2);
    _integer* old = integer_create(3);
    objectarr_set(src, 0, &a->head);
    objectarr_set(src, 1, &b->head);
    objectarr_set(dst, 1, &old->head);
    // Copies src[0] and src[1] to dst[1] and dst[2]. Each copied object gains a reference, and the
    // overwritten slot gives up its own: a goes from 2 to 3, old from 2 to 1.
    array_copy(&src->head, 0, &dst->head, 1, 2);
    EXPECT_EQ(dst->data[1], &a->head);
    EXPECT_EQ(dst->data[2], &b->head);
    EXPECT_EQ(a->head.count, 3);  // ours, src's, dst's
    EXPECT_EQ(old->head.count, 1);  // dst released what it held
    object_free(&old->head);
    object_free(&src->head);
    object_free(&dst->head);
    EXPECT_EQ(a->head.count, 1);
    object_free(&a->head);
    object_free(&b->head);

    _intarr* is = intarr_create(4);
    _intarr* id = intarr_create(4);
    for (int i = 0; i < 4; ++i)
        is->data[i] = i + 10;
    // The source holds 10, 11, 12, 13, so elements 1 to 3 land in slots 0 to 2 as 11, 12, 13, and
    // slot 3 keeps its initial 0.
    array_copy(&is->head, 1, &id->head, 0, 3);
    EXPECT_EQ(id->data[0], 11);
    EXPECT_EQ(id->data[2], 13);
    EXPECT_EQ(id->data[3], 0);
    object_free(&is->head);
    object_free(&id->head);
}

// The large counts overflow a 32-bit byte size: 0x40000000 elements of 4 bytes are 2^32 bytes,
// which would wrap to 0 and pass for a tiny array. A length of 0 is valid and gives a real object.
TEST(ObjectModel, ArraysRefuseNegativeAndOversizedCounts) {
    EXPECT_EQ(bytearr_create(-1), nullptr);
    EXPECT_EQ(intarr_create(0x7FFFFFFF), nullptr);
    EXPECT_EQ(objectarr_create(0x40000000), nullptr);
    EXPECT_EQ(s_intarr_create(-5), nullptr);
    _intarr* empty = intarr_create(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0);
    object_free(&empty->head);
}

TEST(Allocator, RoundsZeroFillsAndCounts) {
    MemoryStats before = Memory_Stats();
    void* zero = Memory_Malloc(0);
    void* five = Memory_Malloc(5);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(five, nullptr);
    // Sizes round up to a multiple of 4 with a minimum of 4, so 0 counts as 4 and 5 as 8. The zero
    // fill is checked over all 8 bytes, not just the 5 requested.
    EXPECT_EQ(Memory_Stats().liveBytes - before.liveBytes, 4 + 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(five)[i], 0);
    Memory_Free(zero);
    Memory_Free(five);
    Memory_Free(nullptr);
    EXPECT_EQ(Memory_Stats().liveBytes, before.liveBytes);
    EXPECT_EQ(Memory_Malloc(-1), nullptr);
    // The product is 2^32, which would wrap to 0 in 32 bits and yield a minimal block for a huge
    // request.
    EXPECT_EQ(Memory_Calloc(0x10000, 0x10000), nullptr);
    EXPECT_EQ(Memory_Calloc(-1, 4), nullptr);
}

// The hook fails exactly one allocation, the second after arming, and later ones succeed again.
// Setting 0 disarms it, so that no later test inherits it.
TEST(Allocator, FailsTheNthAllocation) {
    Memory_FailAfter(2);
    void* first = Memory_Malloc(4);
    void* second = Memory_Malloc(4);
    void* third = Memory_Malloc(4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    Memory_Free(first);
    Memory_Free(third);
    Memory_FailAfter(0);
}

// The path without the clear keeps the rest of the allocator's contract:
// rounding, the live counters, the mark, the failure hook and release, for a
// small block and one past the size where the cleared path switches to calloc.
TEST(Allocator, UnclearedBlocksCountFailAndReleaseLikeOthers) {
    for (int size : {0, 5, 4096, 10001}) {
        SCOPED_TRACE(size);
        // Follows the allocator's rounding: 5 gives 8, 4096 stays 4096, 10001 gives 10004, and 0
        // is raised to 4.
        const int rounded = size == 0 ? 4 : (size + 3) / 4 * 4;
        MemoryStats before = Memory_Stats();
        void* block = Memory_MallocUncleared(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Memory_Stats().liveBlocks - before.liveBlocks, 1);
        EXPECT_EQ(Memory_Stats().liveBytes - before.liveBytes, rounded);
        EXPECT_EQ(Memory_Stats().totalAllocations - before.totalAllocations, 1);
        EXPECT_EQ(Memory_Mark(block), 0u);
        // Fills the rounded size, since the padding belongs to the block as well. The resize must
        // then carry over even the last padding byte, and only the pointer it returns may be used
        // from there on.
        std::memset(block, 0xA5, static_cast<size_t>(rounded));
        void* grown = Memory_Realloc(block, rounded + 8);
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(static_cast<uint8_t*>(grown)[rounded - 1], 0xA5);
        Memory_Free(grown);
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
        EXPECT_EQ(Memory_Stats().liveBytes, before.liveBytes);

        Memory_FailAfter(1);
        EXPECT_EQ(Memory_MallocUncleared(size), nullptr);
        // The armed failure was used up by the call before, so this one succeeds even before the
        // hook is disarmed.
        void* next = Memory_MallocUncleared(size);
        EXPECT_NE(next, nullptr);
        Memory_Free(next);
        Memory_FailAfter(0);
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    }
    EXPECT_EQ(Memory_MallocUncleared(-1), nullptr);
}

TEST(Allocator, UnclearedIntArraysAreCountedFailedAndFreedLikeOthers) {
    for (int n : {0, 1, 1000, 5000}) {
        SCOPED_TRACE(n);
        const MemoryStats before = Memory_Stats();
        _intarr* a = intarr_create_uncleared(n);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->head.tag, TAG_INTARR);
        EXPECT_EQ(a->head.count, 1);
        EXPECT_EQ(a->length, n);
        EXPECT_EQ(Memory_Stats().liveBlocks - before.liveBlocks, 1);
        // The array takes 8 bytes ahead of its elements and 4 for each element, so 1000 elements
        // count as 4008 bytes.
        EXPECT_EQ(Memory_Stats().liveBytes - before.liveBytes, 8 + 4 * n);
        // The elements start with unspecified contents, so they are written, never read first;
        // this also touches the whole length before the free.
        for (int i = 0; i < n; ++i)
            a->data[i] = i;
        object_free(&a->head);
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
        EXPECT_EQ(Memory_Stats().liveBytes, before.liveBytes);
        Memory_FailAfter(1);
        EXPECT_EQ(intarr_create_uncleared(n), nullptr);
        Memory_FailAfter(0);
    }
    EXPECT_EQ(intarr_create_uncleared(-1), nullptr);
    // One element more than fits in the byte limit is the smallest count certain to be refused.
    EXPECT_EQ(intarr_create_uncleared(kArrayMaxBytes / 4 + 1), nullptr);
}

// Boxes an address and reads it back. With 64-bit pointers, keeping only one 32-bit word would
// lose half of it. The box does not own what it points at, so freeing it leaves the local alone.
TEST(ObjectModel, PointerBoxKeepsTheWholeAddress) {
    int local = 0;
    _longger* box = longger_from_pointer(&local);
    EXPECT_EQ(longger_to_pointer(box), &local);
    object_free(&box->head);
}

}  // namespace
