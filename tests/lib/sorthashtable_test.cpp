// test-labels: tsan valgrind
// Insertion-ordered maps: order and renumbering, membership tests, the
// references held for keys and values, and the engine-wide monitor that
// every operation holds on the map (re-entered by put, checked from other
// threads).
#include "lib/sorthashtable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cpci/threads/lock.h"
#include "cpci/threads/monitor.h"
#include "framework/global.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Drives the map with boxed integers and strings and compares what it holds with lists of
// "key=value" texts. Each test builds its own map under a process object placed in GLOBAL, and
// must drop every reference it creates or is handed, because the fixture compares the live heap
// before and after. contents() is the common check: it walks the positions and holds them against
// the hash tables and the value vector. Object counts then show which parts of the map still refer
// to a key or value.
_object* obj(void* p) { return static_cast<_object*>(p); }
_object* int_box(int v) { return obj(integer_create(v)); }
_object* text(const char* s) { return obj(string_create4(s)); }

// Handles null and boxed integers and takes whatever is left to be a string, so it must be given
// nothing else.
std::string as_text(_object* o) {
    if (!o)
        return "null";
    if (o->tag == TAG_INTEGER)
        return std::to_string(reinterpret_cast<_integer*>(o)->value);
    // The converted text is a block of its own. It has to be freed once copied, or the fixture's
    // heap comparison would fail.
    char* utf8 = string_to_char(reinterpret_cast<_wstring*>(o));
    std::string s(utf8);
    Memory_Free(utf8);
    return s;
}

// Puts key -> value and drops the creator's references to both.
void put_owned(tag_sorthashtable* m, _object* key, _object* value) {
    sorthashtable_put(m, key, value);
    object_free(key);
    object_free(value);
}

// "key=value" for every position, read through the positional accessors,
// after checking that every key's position and value agree with them.
std::vector<std::string> contents(tag_sorthashtable* m) {
    std::vector<std::string> out;
    for (int i = 0; i < sorthashtable_size(m); ++i) {
        // The positional accessors hand out counted references, as sorthashtable_get does, so all
        // three objects are released at the end of each pass.
        _object* k = sorthashtable_getKey(m, i);
        _object* v = sorthashtable_getValue(m, i);
        _object* byKey = sorthashtable_get(m, k);
        EXPECT_EQ(sorthashtable_index(m, k), i);
        // Compares pointers, not texts: the value table and the value vector must hold the very
        // same object.
        EXPECT_EQ(byKey, v);
        out.push_back(as_text(k) + "=" + as_text(v));
        object_free(byKey);
        object_free(v);
        object_free(k);
    }
    // The walk above sees only what has a position. Equal sizes also catch an entry that a removal
    // left behind in one of the tables or in the value vector.
    EXPECT_EQ(hashtable_count(m->values), sorthashtable_size(m));
    EXPECT_EQ(hashtable_count(m->positions), sorthashtable_size(m));
    EXPECT_EQ(vector_size(m->orderedValues), sorthashtable_size(m));
    return out;
}

std::vector<std::string> texts(_objectarr* a) {
    std::vector<std::string> out;
    for (int i = 0; i < a->length; ++i)
        out.push_back(as_text(a->data[i]));
    return out;
}

// Every test runs with a process object whose monitor is real, so the map's
// locking (and put's re-entry through remove) is exercised throughout; and
// every test gives back every block it took.
class SorthashtableTest : public ::testing::Test {
protected:
    // The heap is measured before the monitor is created, so the monitor's blocks count as well
    // and TearDown must free it before measuring again.
    void SetUp() override {
        before_ = Memory_Stats();
        previous_ = GLOBAL;
        process_.monitor = synchronized_create();
        GLOBAL = &process_;
    }
    void TearDown() override {
        // GLOBAL goes back first, so nothing can reach the monitor through it while it is being
        // freed.
        GLOBAL = previous_;
        synchronized_free(process_.monitor);
        process_.monitor = nullptr;
        MemoryStats after = Memory_Stats();
        EXPECT_EQ(after.liveBlocks, before_.liveBlocks);
        EXPECT_EQ(after.liveBytes, before_.liveBytes);
    }

    _synchronized* registry() { return process_.monitor; }

    // What the monitor holds for a key.
    SynchronizedEntryState entry_of(const void* key) { return synchronized_entry_state(registry(), key); }

private:
    MemoryStats before_{};
    CGlobal process_;
    CGlobal* previous_ = nullptr;
};

// Traces a=1, b=2, c=3, then a=4. The second "a" is a different object with equal text, so keys
// match by content. Its old entry leaves position 0 and the new one goes to the end, which puts b,
// c, a at 0, 1, 2.
TEST_F(SorthashtableTest, KeysKeepInsertionOrderAndRePuttingMovesAKeyLast) {
    tag_sorthashtable* m = sorthashtable_create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->values->bucketCount, 53u);
    EXPECT_EQ(m->positions->bucketCount, 53u);
    put_owned(m, text("a"), int_box(1));
    put_owned(m, text("b"), int_box(2));
    put_owned(m, text("c"), int_box(3));
    put_owned(m, text("a"), int_box(4));  // an equal key: moves last
    EXPECT_EQ(contents(m), (std::vector<std::string>{"b=2", "c=3", "a=4"}));
    _object* a = text("a");
    EXPECT_EQ(sorthashtable_index(m, a), 2);

    _object* b = text("b");
    sorthashtable_remove(m, b);  // later keys are renumbered
    EXPECT_EQ(contents(m), (std::vector<std::string>{"c=3", "a=4"}));
    EXPECT_EQ(sorthashtable_index(m, a), 1);
    EXPECT_EQ(sorthashtable_index(m, b), -1);
    sorthashtable_remove(m, b);  // absent: nothing
    EXPECT_EQ(sorthashtable_size(m), 2);

    // Both arrays follow the map's order, so the same index in each gives a key and its value. The
    // caller owns the arrays and releases them.
    _objectarr* keys = sorthashtable_keys(m);
    _objectarr* values = sorthashtable_values(m);
    EXPECT_EQ(texts(keys), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(texts(values), (std::vector<std::string>{"3", "4"}));
    object_free(obj(keys));
    object_free(obj(values));
    object_free(a);
    object_free(b);
    object_free(obj(m));
}

// Each case starts with keys 0 to 4 holding ten times the key, and the rest must close up without
// gaps. With {2, 0}, removing 2 leaves 0, 1, 3, 4, and removing 0 leaves 1, 3, 4 at positions 0 to
// 2. Key 7 was never stored, so that case changes nothing.
TEST_F(SorthashtableTest, RemovalRenumbersEveryLaterKey) {
    struct Case {
        std::vector<int> removed;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {{0}, {"1=10", "2=20", "3=30", "4=40"}},
        {{4}, {"0=0", "1=10", "2=20", "3=30"}},
        {{2, 0}, {"1=10", "3=30", "4=40"}},
        {{1, 3, 4}, {"0=0", "2=20"}},
        {{0, 1, 2, 3, 4}, {}},
        {{7}, {"0=0", "1=10", "2=20", "3=30", "4=40"}},
    };
    for (const Case& c : cases) {
        tag_sorthashtable* m = sorthashtable_create();
        for (int k = 0; k < 5; ++k)
            put_owned(m, int_box(k), int_box(k * 10));
        for (int k : c.removed) {
            // A fresh box rather than the stored one, so the removal has to find the key by its
            // value.
            _object* key = int_box(k);
            sorthashtable_remove(m, key);
            object_free(key);
        }
        EXPECT_EQ(contents(m), c.left);
        // Appending after removals continues from the new end.
        put_owned(m, int_box(99), int_box(0));
        _object* probe = int_box(99);
        // Key 99 must land at the number of keys left: 3 after removing 2 and 0, and 0 after
        // removing all five.
        EXPECT_EQ(sorthashtable_index(m, probe), static_cast<int>(c.left.size()));
        object_free(probe);
        object_free(obj(m));
    }
}

// Every non-null probe is a new object, so comparing pointers would find none of them. A stored
// key must not count as a value, nor a value as a key.
TEST_F(SorthashtableTest, MembershipIsTestedForRealByValueAndByKey) {
    tag_sorthashtable* m = sorthashtable_create();
    put_owned(m, text("sword"), text("iron"));
    put_owned(m, int_box(7), int_box(700));
    struct Case {
        const char* what;
        _object* probe;
        int value;
        int key;
    } cases[] = {
        {"value string by content", text("iron"), 1, 0},
        {"key string by content", text("sword"), 0, 1},
        {"boxed value by value", int_box(700), 1, 0},
        {"boxed key by value", int_box(7), 0, 1},
        {"absent", text("gold"), 0, 0},
        {"null", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sorthashtable_contains(m, c.probe), c.value) << c.what;
        EXPECT_EQ(sorthashtable_containsKey(m, c.probe), c.key) << c.what;
    }
    _object* sword = text("sword");
    sorthashtable_remove(m, sword);
    EXPECT_EQ(sorthashtable_containsKey(m, sword), 0);
    // Removing by key has to take the value out too: cases[0] is "iron", which was found before.
    EXPECT_EQ(sorthashtable_contains(m, cases[0].probe), 0);
    object_free(sword);
    // One probe is null, so this loop relies on object_free accepting null.
    for (const Case& c : cases)
        object_free(c.probe);
    object_free(obj(m));
}

TEST_F(SorthashtableTest, OutOfRangePositionsAndNullMapsAnswerEmpty) {
    tag_sorthashtable* m = sorthashtable_create();
    put_owned(m, int_box(1), int_box(1));
    // Only position 0 exists, so 1 is the first one past the end. The last entry is INT_MIN,
    // written as a subtraction because 2147483648 does not fit an int.
    for (int p : {-1, 1, 2, -2147483647 - 1}) {
        EXPECT_EQ(sorthashtable_getKey(m, p), nullptr) << p;
        EXPECT_EQ(sorthashtable_getValue(m, p), nullptr) << p;
    }
    _object* k = int_box(1);
    EXPECT_EQ(sorthashtable_get(nullptr, k), nullptr);
    EXPECT_EQ(sorthashtable_index(nullptr, k), -1);
    EXPECT_EQ(sorthashtable_size(nullptr), 0);
    EXPECT_EQ(sorthashtable_contains(nullptr, k), 0);
    EXPECT_EQ(sorthashtable_containsKey(nullptr, k), 0);
    EXPECT_EQ(sorthashtable_keys(nullptr), nullptr);
    // A put that took its references before looking at the map would raise the count checked
    // below.
    sorthashtable_put(nullptr, k, k);
    sorthashtable_remove(nullptr, k);
    sorthashtable_clear(nullptr);
    EXPECT_EQ(k->count, 1);
    // A null key could never be found or removed again: it is not stored.
    sorthashtable_put(m, nullptr, k);
    EXPECT_EQ(sorthashtable_size(m), 1);
    EXPECT_EQ(k->count, 1);
    object_free(k);
    object_free(obj(m));
}

// Counts start at 1, the test's own reference. A stored key gains three and a stored value two, so
// each later number tells who still holds the object.
TEST_F(SorthashtableTest, StoredKeysAndValuesAreReferencedAndReleased) {
    tag_sorthashtable* m = sorthashtable_create();
    _object* key = text("key");
    _object* v1 = text("first");
    _object* v2 = text("second");
    sorthashtable_put(m, key, v1);
    EXPECT_EQ(key->count, 4);  // the key vector and both tables
    EXPECT_EQ(v1->count, 3);   // the value vector and the value table

    sorthashtable_put(m, key, v2);  // replacement releases the old value
    EXPECT_EQ(v1->count, 1);
    EXPECT_EQ(v2->count, 3);
    EXPECT_EQ(key->count, 4);

    _object* got = sorthashtable_get(m, key);
    EXPECT_EQ(got, v2);
    // One for the test, two for the map and one for the caller of get.
    EXPECT_EQ(v2->count, 4);
    object_free(got);

    _objectarr* values = sorthashtable_values(m);
    EXPECT_EQ(v2->count, 4);
    object_free(obj(values));

    sorthashtable_remove(m, key);
    EXPECT_EQ(key->count, 1);
    EXPECT_EQ(v2->count, 1);

    sorthashtable_put(m, key, v1);
    // v1 is now the value of two entries, so clear must drop four references to it, two for each
    // entry, to bring it back to 1. v2 serves as a key here.
    sorthashtable_put(m, v2, v1);
    sorthashtable_clear(m);
    EXPECT_EQ(sorthashtable_size(m), 0);
    EXPECT_EQ(key->count, 1);
    EXPECT_EQ(v1->count, 1);
    EXPECT_EQ(v2->count, 1);

    sorthashtable_put(m, key, v2);
    object_free(obj(m));  // destruction releases the rest
    EXPECT_EQ(key->count, 1);
    EXPECT_EQ(v2->count, 1);
    object_free(key);
    object_free(v1);
    object_free(v2);
}

TEST_F(SorthashtableTest, RePuttingAPairOnlyTheMapHoldsKeepsItAlive) {
    tag_sorthashtable* m = sorthashtable_create();
    put_owned(m, text("first"), text("one"));
    put_owned(m, text("second"), text("two"));
    // Lend the map's own key and value back to it: the removal inside put
    // drops every reference but the ones put itself must hold.
    sorthashtable_put(m, vector_get_noref(m->keys, 0), vector_get_noref(m->orderedValues, 0));
    EXPECT_EQ(contents(m), (std::vector<std::string>{"second=two", "first=one"}));
    // Here remove is handed the map's own key, which must stay usable until it has been taken out
    // of every part of the map.
    sorthashtable_remove(m, vector_get_noref(m->keys, 0));
    EXPECT_EQ(contents(m), (std::vector<std::string>{"first=one"}));
    object_free(obj(m));
}

TEST_F(SorthashtableTest, EveryOperationHoldsTheMapsMonitorAndLeavesIt) {
    tag_sorthashtable* m = sorthashtable_create();
    _object* k = int_box(1);
    _object* v = int_box(2);
    struct Op {
        const char* what;
        std::function<void()> run;
    };
    // The list runs in order on one map: put comes first so that the reads find an entry, and
    // remove and clear come last because they empty it.
    const Op ops[] = {
        {"put", [&] { sorthashtable_put(m, k, v); }},
        {"get", [&] { object_free(sorthashtable_get(m, k)); }},
        {"index", [&] { sorthashtable_index(m, k); }},
        {"getKey", [&] { object_free(sorthashtable_getKey(m, 0)); }},
        {"getValue", [&] { object_free(sorthashtable_getValue(m, 0)); }},
        {"size", [&] { sorthashtable_size(m); }},
        {"contains", [&] { sorthashtable_contains(m, v); }},
        {"containsKey", [&] { sorthashtable_containsKey(m, k); }},
        {"keys", [&] { object_free(obj(sorthashtable_keys(m))); }},
        {"values", [&] { object_free(obj(sorthashtable_values(m))); }},
        {"remove", [&] { sorthashtable_remove(m, k); }},
        {"clear", [&] { sorthashtable_clear(m); }},
    };
    for (const Op& op : ops) {
        // The lock count runs on from one operation to the next, so each is compared with its own
        // starting value.
        int before = synchronized_lock_count(registry());
        op.run();
        EXPECT_GT(synchronized_lock_count(registry()), before) << op.what;
        SynchronizedEntryState entry = entry_of(m);
        ASSERT_TRUE(entry.exists) << op.what;
        // Depth 0 with nobody using the entry means the call left the monitor as often as it
        // entered it, nested entries included.
        EXPECT_EQ(entry.depth, 0) << op.what;
        EXPECT_EQ(entry.inUse, 0) << op.what;
    }
    // While another thread holds the map, this thread's reads wait for it:
    // the holder changes the map, and the reader must see the whole change.
    KAVRO_LOCK(m);
    int seen = -1;
    std::thread reader([&] { seen = sorthashtable_size(m); });
    // The owner of the monitor may enter it again, so these puts go through while the reader
    // waits. The reader may start at any moment but must never see a size of 0 or 1.
    sorthashtable_put(m, k, v);
    sorthashtable_put(m, v, k);
    KAVRO_UNLOCK(m);
    reader.join();
    EXPECT_EQ(seen, 2);
    object_free(k);
    object_free(v);
    object_free(obj(m));
}

// Threads append in an order that depends on scheduling, so no fixed list is expected. The test
// checks that the map's parts agree and that the right keys are left.
TEST_F(SorthashtableTest, ConcurrentPutsAndRemovesKeepTheOrderConsistent) {
    tag_sorthashtable* m = sorthashtable_create();
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    auto worker = [m](int id) {
        for (int r = 0; r < kRounds; ++r) {
            // Each thread keeps to its own keys, id * 1000 to id * 1000 + 16, so the final set of
            // keys can be worked out although the order cannot.
            int k = id * 1000 + r % 17;
            _object* key = int_box(k);
            _object* value = int_box(r);
            sorthashtable_put(m, key, value);
            if (r % 3 == 0)
                sorthashtable_remove(m, key);
            // Position 0 may hold another thread's key, or nothing if the map is empty at that
            // moment, and then first is null.
            _object* first = sorthashtable_getKey(m, 0);
            // Counts of objects the map shares are changed under its monitor.
            KAVRO_LOCK(m);
            object_free(first);
            object_free(key);
            object_free(value);
            KAVRO_UNLOCK(m);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();
    // Each thread's 17 keys: the ones whose last round was not a removal.
    std::vector<std::string> all = contents(m);
    EXPECT_EQ(static_cast<int>(all.size()), sorthashtable_size(m));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < 17; ++i) {
            int last = kRounds - 1;
            // Steps back to the last round that used key i. For i = 8 that is 297 (17 * 17 + 8),
            // which is divisible by 3, so the key was removed. For i = 0 it is 289, which is not,
            // so the key stays.
            while (last % 17 != i)
                --last;
            _object* key = int_box(t * 1000 + i);
            EXPECT_EQ(sorthashtable_containsKey(m, key), last % 3 == 0 ? 0 : 1) << t << " " << i;
            object_free(key);
        }
    }
    object_free(obj(m));
}

}  // namespace
