// test-labels: valgrind
// test-links: lib
// Vectors: growth by 10, index bounds, equality-driven search, and the
// reference each stored element carries (taken on store, released on
// removal, replacement and destruction).
#include "lib/vector.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/string.h"

namespace {

_object* obj(void* p) { return static_cast<_object*>(p); }
_object* int_box(int v) { return obj(integer_create(v)); }
_object* text(const char* s) { return obj(string_create4(s)); }

// Stores a new object and drops the creator's reference: the vector then
// holds the only one.
void add_owned(_vector* v, _object* fresh) {
    vector_add(v, fresh);
    object_free(fresh);
}

// Every test must give back every block it took from the runtime allocator.
class VectorTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = Memory_Stats(); }
    void TearDown() override {
        MemoryStats after = Memory_Stats();
        EXPECT_EQ(after.liveBlocks, before_.liveBlocks);
        EXPECT_EQ(after.liveBytes, before_.liveBytes);
    }

private:
    MemoryStats before_{};
};

// The payloads of a vector of boxed ints (-1 for a null element).
std::vector<int> payloads(_vector* v) {
    std::vector<int> out;
    for (int i = 0; i < vector_size(v); ++i) {
        _object* e = vector_get_noref(v, i);
        out.push_back(e ? vector_get_int(v, i) : -1);
    }
    return out;
}

TEST_F(VectorTest, GrowsByTenSlotsWhenFull) {
    struct Case {
        int adds;
        int capacity;
    };
    const Case cases[] = {{0, 0}, {1, 10}, {10, 10}, {11, 20}, {20, 20}, {21, 30}, {95, 100}};
    for (const Case& c : cases) {
        _vector* v = vector_create();
        for (int i = 0; i < c.adds; ++i)
            vector_add_int(v, i);
        EXPECT_EQ(vector_size(v), c.adds) << c.adds;
        EXPECT_EQ(v->capacity, c.capacity) << c.adds;
        for (int i = 0; i < c.adds; ++i)
            EXPECT_EQ(vector_get_int(v, i), i);
        object_free(obj(v));
    }
}

TEST_F(VectorTest, FrontAndMiddleInsertionsGrowTooAndKeepOrder) {
    _vector* v = vector_create();
    for (int i = 0; i < 10; ++i)
        vector_add_int(v, i);
    _object* front = int_box(100);
    _object* middle = int_box(200);
    vector_add1(v, front);  // full: grows
    EXPECT_EQ(v->capacity, 20);
    vector_insert(v, 5, middle);
    _object* tail = int_box(300);
    vector_insert(v, vector_size(v), tail);  // index size appends
    EXPECT_EQ(payloads(v), (std::vector<int>{100, 0, 1, 2, 3, 200, 4, 5, 6, 7, 8, 9, 300}));
    EXPECT_EQ(front->count, 2);
    object_free(front);
    object_free(middle);
    object_free(tail);
    object_free(obj(v));
}

TEST_F(VectorTest, NullElementsAreStoredAndCounted) {
    _vector* v = vector_create();
    EXPECT_EQ(vector_add(v, nullptr), nullptr);
    vector_add_int(v, 7);
    vector_add1(v, nullptr);
    EXPECT_EQ(vector_size(v), 3);
    EXPECT_EQ(payloads(v), (std::vector<int>{-1, -1, 7}));
    // A null element never equals anything, not even a null search.
    EXPECT_EQ(vector_indexof(v, nullptr), -1);
    object_free(obj(v));
}

TEST_F(VectorTest, IndexesOutsideTheElementsAreRefused) {
    _vector* v = vector_create();
    for (int i = 0; i < 3; ++i)
        vector_add_int(v, 10 + i);
    _object* probe = int_box(99);
    for (int index : {-1, 3, 4, -2147483647 - 1, 2147483647}) {
        EXPECT_EQ(vector_get(v, index), nullptr) << index;
        EXPECT_EQ(vector_get_noref(v, index), nullptr) << index;
        EXPECT_EQ(vector_get_int(v, index), 0) << index;
        EXPECT_EQ(vector_set(v, index, probe), 0) << index;
        vector_remove(v, index);
        if (index != 3)  // 3 == size is a legal insertion point
            vector_insert(v, index, probe);
        EXPECT_EQ(payloads(v), (std::vector<int>{10, 11, 12})) << index;
    }
    EXPECT_EQ(probe->count, 1);
    object_free(probe);
    object_free(obj(v));
}

TEST_F(VectorTest, NullVectorIsHarmless) {
    _object* probe = int_box(1);
    EXPECT_EQ(vector_size(nullptr), 0);
    EXPECT_EQ(vector_get(nullptr, 0), nullptr);
    EXPECT_EQ(vector_add(nullptr, probe), nullptr);
    EXPECT_EQ(vector_indexof(nullptr, probe), -1);
    EXPECT_EQ(vector_copy(nullptr), nullptr);
    vector_clear(nullptr);
    vector_copyinto(nullptr, nullptr);
    EXPECT_EQ(probe->count, 1);
    object_free(probe);
    EXPECT_EQ(vector_create1(-1), nullptr);
}

TEST_F(VectorTest, StoringTakesAReferenceAndEveryWayOutReleasesIt) {
    _object* a = text("a");
    _object* b = text("b");
    _object* c = text("c");
    _vector* v = vector_create();
    EXPECT_EQ(vector_add(v, a), a);
    vector_add(v, b);
    vector_add(v, c);
    vector_add(v, a);
    EXPECT_EQ(a->count, 3);

    _object* got = vector_get(v, 1);
    EXPECT_EQ(got, b);
    EXPECT_EQ(b->count, 3);  // the caller's, the vector's and the new one
    object_free(got);
    EXPECT_EQ(vector_get_noref(v, 1), b);
    EXPECT_EQ(b->count, 2);

    EXPECT_EQ(vector_set(v, 1, c), 1);  // replacement releases b
    EXPECT_EQ(b->count, 1);
    EXPECT_EQ(c->count, 3);
    EXPECT_EQ(vector_set(v, 1, c), 1);  // the same element again keeps its count
    EXPECT_EQ(c->count, 3);

    vector_remove(v, 0);  // removal releases a and clears the freed slot
    EXPECT_EQ(a->count, 2);
    EXPECT_EQ(v->items[vector_size(v)], nullptr);

    object_free(obj(v));  // destruction releases the rest
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(c->count, 1);
    object_free(a);
    object_free(b);
    object_free(c);
}

TEST_F(VectorTest, ClearAndRemoveAllReleaseEverythingButKeepTheCapacity) {
    for (bool useClear : {true, false}) {
        _object* probe = int_box(5);
        _vector* v = vector_create();
        for (int i = 0; i < 12; ++i)
            vector_add(v, probe);
        EXPECT_EQ(probe->count, 13);
        if (useClear)
            vector_clear(v);
        else
            vector_removeall(v);
        EXPECT_EQ(vector_size(v), 0);
        EXPECT_EQ(v->capacity, 20);
        EXPECT_EQ(probe->count, 1);
        for (int i = 0; i < v->capacity; ++i)
            EXPECT_EQ(v->items[i], nullptr);
        object_free(probe);
        object_free(obj(v));
    }
}

TEST_F(VectorTest, SearchMatchesByObjectEquality) {
    _intarr* arr1 = intarr_create(3);
    _intarr* arr2 = intarr_create(3);
    for (int i = 0; i < 3; ++i)
        arr1->data[i] = arr2->data[i] = i * 7;
    _objectarr* empty1 = objectarr_create(0);
    _objectarr* empty2 = objectarr_create(0);
    _vector* v = vector_create();
    vector_add(v, obj(empty1));
    vector_add_int(v, 42);
    add_owned(v, text("hello"));
    vector_add(v, obj(arr1));
    add_owned(v, obj(short_create(-3)));

    struct Case {
        const char* what;
        _object* probe;
        int index;
    } cases[] = {
        {"string by content", text("hello"), 2},
        {"other string", text("hellO"), -1},
        {"boxed int by value", int_box(42), 1},
        {"int array by content", obj(object_addref(obj(arr2))), 3},
        {"short by value", obj(short_create(-3)), 4},
        {"object array by identity", obj(object_addref(obj(empty1))), 0},
        {"distinct empty object array", obj(object_addref(obj(empty2))), -1},
        {"boxed int of other value", int_box(43), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vector_indexof(v, c.probe), c.index) << c.what;
        EXPECT_EQ(vector_contain(v, c.probe), c.index >= 0 ? 1 : 0) << c.what;
    }
    // Removal by element goes through the same search.
    EXPECT_EQ(vector_remove_element(v, cases[0].probe), 2);
    EXPECT_EQ(vector_remove_element(v, cases[0].probe), -1);
    EXPECT_EQ(vector_size(v), 4);
    for (const Case& c : cases)
        object_free(c.probe);
    object_free(obj(arr1));
    object_free(obj(arr2));
    object_free(obj(empty1));
    object_free(obj(empty2));
    object_free(obj(v));
}

TEST_F(VectorTest, BoxedIntHelpersLookOnlyAtBoxedInts) {
    _vector* v = vector_create();
    vector_add(v, nullptr);
    _object* s = text("\x05");  // a string whose first field would read as 1
    vector_add(v, s);
    vector_add_int(v, 5);
    vector_add_int(v, 6);
    vector_add_int(v, 5);
    EXPECT_EQ(vector_get_int(v, 1), 0);
    vector_remove_int(v, 5);  // the first boxed 5 only
    EXPECT_EQ(payloads(v), (std::vector<int>{-1, 0, 6, 5}));
    vector_remove_int(v, 1);  // the string's length is not a payload
    EXPECT_EQ(vector_size(v), 4);
    vector_remove_int(v, 77);
    EXPECT_EQ(vector_size(v), 4);
    object_free(s);
    object_free(obj(v));
}

TEST_F(VectorTest, CopiesReferenceEveryElementAgain) {
    _object* a = int_box(1);
    _object* b = int_box(2);
    _vector* v = vector_create();
    vector_add(v, a);
    vector_add(v, nullptr);
    vector_add(v, b);

    _vector* copy = vector_copy(v);
    EXPECT_EQ(payloads(copy), (std::vector<int>{1, -1, 2}));
    EXPECT_EQ(a->count, 3);

    _vector* merged = vector_merge(v, copy);
    EXPECT_EQ(payloads(merged), (std::vector<int>{1, -1, 2, 1, -1, 2}));
    EXPECT_EQ(a->count, 5);

    _objectarr* arr = objectarr_create(4);
    _object* old = int_box(9);
    objectarr_set(arr, 0, old);
    vector_copyinto(v, arr);  // replaces what the array held
    EXPECT_EQ(arr->data[0], a);
    EXPECT_EQ(arr->data[2], b);
    EXPECT_EQ(arr->data[3], nullptr);
    EXPECT_EQ(old->count, 1);
    EXPECT_EQ(a->count, 6);

    _objectarr* small = objectarr_create(1);  // only what fits is copied
    vector_copyinto(v, small);
    EXPECT_EQ(small->data[0], a);

    object_free(obj(small));
    object_free(obj(arr));
    object_free(obj(merged));
    object_free(obj(copy));
    object_free(obj(v));
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(b->count, 1);
    object_free(a);
    object_free(b);
    object_free(old);
}

// A vector whose element, when destroyed, looks back into that vector: what
// it sees must already be consistent (no dangling slot, size updated).
_vector* g_watched = nullptr;
std::vector<int> g_seenSizes;
std::vector<int> g_seenDangling;

void watcher_destructor(_object* o) {
    g_seenSizes.push_back(vector_size(g_watched));
    int dangling = 0;
    for (int i = 0; i < vector_size(g_watched); ++i)
        if (vector_get_noref(g_watched, i) == o)
            ++dangling;
    g_seenDangling.push_back(dangling);
    Memory_Free(o);
}

TEST_F(VectorTest, AnElementDestroyedDuringRemovalSeesAConsistentVector) {
    // The debugger breakpoint tag is a plain block no test here creates;
    // it borrows a watching destructor for the duration of the test.
    ObjectDestructor previous = object_set_destructor(TAG_BREAKPOINT, watcher_destructor);
    g_watched = vector_create();
    for (int i = 0; i < 4; ++i) {
        _object* w = object_create(TAG_BREAKPOINT, 8);
        vector_add(g_watched, w);
        object_free(w);  // the vector holds the only reference
    }
    _object* w = object_create(TAG_BREAKPOINT, 8);
    vector_add(g_watched, w);
    vector_set(g_watched, 4, nullptr);  // replacement destroys w
    object_free(w);
    vector_remove(g_watched, 0);
    vector_clear(g_watched);
    object_free(obj(g_watched));
    g_watched = nullptr;
    object_set_destructor(TAG_BREAKPOINT, previous);

    // set at 5 elements; remove leaves 4 (three watchers and the null);
    // clear then destroys the watchers from the last.
    EXPECT_EQ(g_seenSizes, (std::vector<int>{5, 4, 2, 1, 0}));
    EXPECT_EQ(g_seenDangling, (std::vector<int>{0, 0, 0, 0, 0}));
}

}  // namespace

namespace {

TEST_F(VectorTest, RangeRemovalBeyondTheShortRangeReleasesEveryElement) {
    // Longer ranges than the removal holds on the stack take a block.
    for (int count : {16, 17, 30}) {
        SCOPED_TRACE(count);
        _vector* v = vector_create();
        for (int i = 0; i < 40; ++i)
            add_owned(v, int_box(i));
        vector_remove_range(v, 5, count);
        std::vector<int> left;
        for (int i = 0; i < 40; ++i)
            if (i < 5 || i >= 5 + count)
                left.push_back(i);
        EXPECT_EQ(payloads(v), left);
        object_free(obj(v));
    }
}

TEST_F(VectorTest, RangeRemovalReleasesTheRangeOnlyAndReservingNeverShrinks) {
    struct Case {
        int index, count;
        std::vector<int> left;
    };
    const Case cases[] = {
        {0, 3, {3, 4, 5}}, {2, 2, {0, 1, 4, 5}}, {4, 9, {0, 1, 2, 3}},
        {6, 1, {0, 1, 2, 3, 4, 5}}, {-1, 2, {0, 1, 2, 3, 4, 5}}, {1, 0, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The elements are owned by the vector alone: the leak check sees
        // any the removal failed to release.
        _vector* v = vector_create();
        for (int i = 0; i < 6; ++i)
            add_owned(v, int_box(i));
        vector_remove_range(v, c.index, c.count);
        EXPECT_EQ(payloads(v), c.left);
        for (int i = vector_size(v); i < v->capacity; ++i)
            EXPECT_EQ(v->items[i], nullptr) << "freed slots are cleared";
        object_free(obj(v));
    }
    _vector* v = vector_create();
    EXPECT_EQ(vector_reserve(v, 100), 1);
    EXPECT_EQ(v->capacity, 100);
    EXPECT_EQ(vector_reserve(v, 5), 1);
    EXPECT_EQ(v->capacity, 100);
    EXPECT_EQ(vector_reserve(v, -1), 0);
    EXPECT_EQ(vector_reserve(nullptr, 5), 0);
    object_free(obj(v));
}

}  // namespace
