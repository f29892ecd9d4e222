// test-labels: valgrind
// test-links: lib
// Hash tables: bucket counts and growth through the prime table, lookups by
// object equality, replacement and removal releasing references, table
// order, and running out of memory. Also the two small companions kept
// beside them: the key maker and the int -> int hash.
#include "lib/hashtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/iihash.h"
#include "lib/keymaker.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// The cast goes through void*, so the compiler checks nothing. The pointer must be to a struct
// that begins with the _object header, or reference counts and comparisons will read the wrong
// memory.
_object* obj(void* p) { return static_cast<_object*>(p); }
_object* int_box(int v) { return obj(integer_create(v)); }
// The caller owns the one reference of the new string and must release it or hand it to a helper
// that does.
_object* text(const char* s) { return obj(string_create4(s)); }

// Every test on this fixture is also a leak check. The heap totals taken before the body must
// match those after it, so a test has to release each object it makes, the table included, before
// it returns.
class HashtableTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = Memory_Stats(); }
    void TearDown() override {
        // A test that leaves early through an ASSERT may still have an allocation failure armed.
        // It is reset here so that it cannot strike the next test.
        Memory_FailAfter(0);
        MemoryStats after = Memory_Stats();
        EXPECT_EQ(after.liveBlocks, before_.liveBlocks);
        EXPECT_EQ(after.liveBytes, before_.liveBytes);
    }

private:
    MemoryStats before_{};
};

// Stores key -> value and drops the creator's references to both.
void insert_owned(_hashtable* t, _object* key, _object* value) {
    // A successful insert answers -1 and a failed one 0. The table takes references of its own, so
    // after the two releases below the pair lives only as long as its entry does.
    EXPECT_EQ(hashtable_insert(t, key, value), -1);
    object_free(key);
    object_free(value);
}

// Uses up the caller's reference to the key, which lets a probe be built in the argument list. An
// answer of 0 can mean an absent key, a stored 0 or a value that is no boxed int, so callers pick
// their expected values with that in mind.
int search_payload(_hashtable* t, _object* key) {
    int v = hashtable_search_int(t, key);
    object_free(key);
    return v;
}

// The mixed hash, written out independently from its definition.
uint32_t expected_mix(uint32_t h) {
    // All steps rely on uint32_t wrapping. For h = 0 the first line gives 0xFFFFFFFF, the rotation
    // by 14 in the next line leaves those ones unchanged, and the xor brings the value back to 0,
    // where it stays. The mixed hash of 0 is therefore 0.
    h = h + ~(h << 9);
    h = h ^ ((h >> 14) | (h << 18));
    h = h + (h << 4);
    h = h ^ ((h >> 10) | (h << 22));
    return h;
}

// Gives one element per bucket, empty buckets included, so the result always has bucketCount
// elements.
std::vector<int> chain_lengths(_hashtable* t) {
    std::vector<int> lengths;
    for (uint32_t b = 0; b < t->bucketCount; ++b) {
        int n = 0;
        for (_hashentry* e = t->buckets[b]; e; e = e->next)
            ++n;
        lengths.push_back(n);
    }
    return lengths;
}

// The prime must be strictly greater than the minimum: 52 still gets 53 buckets, but 53 already
// gets 97. The load limit is 65 percent of the buckets, rounded down: 53 * 65 / 100 is 34 and 1543
// * 65 / 100 is 1002.
TEST_F(HashtableTest, BucketCountIsTheFirstPrimeAboveTheMinimum) {
    struct Case {
        int minimum;
        uint32_t buckets;
        uint32_t limit;
    };
    const Case cases[] = {
        {0, 53, 34}, {4, 53, 34}, {52, 53, 34}, {53, 97, 63}, {96, 97, 63}, {1000, 1543, 1002},
    };
    for (const Case& c : cases) {
        _hashtable* t = hashtable_create(c.minimum);
        ASSERT_NE(t, nullptr) << c.minimum;
        EXPECT_EQ(t->bucketCount, c.buckets) << c.minimum;
        EXPECT_EQ(t->loadLimit, c.limit) << c.minimum;
        EXPECT_EQ(hashtable_primes[t->primeIndex], c.buckets);
        EXPECT_EQ(hashtable_count(t), 0);
        // The table is a counted object like its keys, so dropping its only reference is what
        // destroys it.
        object_free(obj(t));
    }
    // Above 0x40000000, compared unsigned: negative minimums are refused too.
    for (int minimum : {0x40000001, 0x7FFFFFFF, -1, -53})
        EXPECT_EQ(hashtable_create(minimum), nullptr) << minimum;
}

TEST_F(HashtableTest, GrowsToTheNextPrimeWhenEntriesPassSixtyFivePercent) {
    _hashtable* t = hashtable_create(0);
    struct Step {
        int keys;
        uint32_t buckets;
        uint32_t limit;
    };
    // The steps sit on both sides of each limit. 34 entries still fit 53 buckets and the 35th
    // moves the table to 97; 63 fit there and the 64th moves it to 193. With a limit of 125, the
    // 126th entry brings 389 buckets.
    const Step steps[] = {{34, 53, 34}, {35, 97, 63}, {63, 97, 63}, {64, 193, 125}, {126, 389, 252}};
    int inserted = 0;
    for (const Step& s : steps) {
        // The counter carries over from step to step, so each step adds only the keys still
        // lacking, to the same table.
        while (inserted < s.keys) {
            // The value is the running number and the key 31 times that number, so a lookup that
            // reached a wrong entry would show up as a wrong number.
            insert_owned(t, int_box(inserted * 31), int_box(inserted));
            ++inserted;
        }
        EXPECT_EQ(t->bucketCount, s.buckets) << s.keys;
        EXPECT_EQ(t->loadLimit, s.limit) << s.keys;
        EXPECT_EQ(hashtable_count(t), s.keys);
        // Every entry moved to the bucket of its stored hash and is found.
        for (uint32_t b = 0; b < t->bucketCount; ++b)
            for (_hashentry* e = t->buckets[b]; e; e = e->next)
                EXPECT_EQ(e->hash % t->bucketCount, b);
        // Searching from the first key again after each growth shows that no older entry was lost
        // while the chains were regrouped.
        for (int i = 0; i < inserted; ++i)
            EXPECT_EQ(search_payload(t, int_box(i * 31)), i);
    }
    // Re-inserting a present key neither adds an entry nor grows.
    insert_owned(t, int_box(0), int_box(-5));
    EXPECT_EQ(hashtable_count(t), 126);
    EXPECT_EQ(t->bucketCount, 389u);
    object_free(obj(t));
}

TEST_F(HashtableTest, StoredHashIsTheMixedObjectHash) {
    _hashtable* t = hashtable_create(0);
    // Without mixing, raw values of 0 and 53 would both leave 0 modulo 53. The list also takes in
    // a negative number and the largest int.
    const int keys[] = {0, 1, -1, 53, 0x7FFFFFFF};
    for (int k : keys)
        insert_owned(t, int_box(k), int_box(0));
    insert_owned(t, text("ab"), int_box(0));
    // Six entries stay well below the limit of 34, so the table still has its first 53 buckets and
    // the fixed modulus below holds.
    for (uint32_t b = 0; b < t->bucketCount; ++b) {
        for (_hashentry* e = t->buckets[b]; e; e = e->next) {
            // The raw hash is asked from the key again, so the check covers both the hash kept in
            // the entry and the bucket it was filed under.
            uint32_t raw = object_hash(e->key);
            EXPECT_EQ(e->hash, expected_mix(raw));
            EXPECT_EQ(b, expected_mix(raw) % 53);
        }
    }
    object_free(obj(t));
}

TEST_F(HashtableTest, KeysMatchByObjectEquality) {
    _hashtable* t = hashtable_create(0);
    // Each array kind gets a stored object here and a separately built probe further down, so a
    // hit on the number and byte arrays must come from comparing contents and not pointers.
    _intarr* ia = intarr_create(2);
    ia->data[0] = 1;
    ia->data[1] = -2;
    _bytearr* ba = bytearr_create(3);
    // Only the last byte is written. The match with ba2 depends on bytearr_create leaving the
    // other two bytes equal in both arrays.
    ba->data[2] = 9;
    _shortarr* sa = shortarr_create(0);
    _objectarr* oa = objectarr_create(1);
    insert_owned(t, text("castle"), int_box(1));
    insert_owned(t, int_box(77), int_box(2));
    insert_owned(t, obj(short_create(-77)), int_box(3));
    insert_owned(t, obj(byte_create(200)), int_box(4));
    insert_owned(t, obj(longger_create(5, -1)), int_box(5));
    insert_owned(t, obj(ia), int_box(6));
    insert_owned(t, obj(ba), int_box(7));
    insert_owned(t, obj(sa), int_box(8));
    // insert_owned gives up one reference, so an extra one is taken first. The test needs oa alive
    // later, because object arrays match by identity and the probe has to be that very object.
    insert_owned(t, obj(object_addref(obj(oa))), int_box(9));

    _intarr* ia2 = intarr_create(2);
    ia2->data[0] = 1;
    ia2->data[1] = -2;
    // Only the first element is set, so this array differs from the stored one in its second
    // element, which is -2 there.
    _intarr* ia3 = intarr_create(2);
    ia3->data[0] = 1;
    _bytearr* ba2 = bytearr_create(3);
    ba2->data[2] = 9;
    struct Case {
        const char* what;
        _object* key;
        int value;  // 0: absent
    } cases[] = {
        {"string by content", text("castle"), 1},
        {"string differing in case", text("Castle"), 0},
        {"boxed int by value", int_box(77), 2},
        {"short by value", obj(short_create(-77)), 3},
        {"byte by value", obj(byte_create(200)), 4},
        {"long by both words", obj(longger_create(5, -1)), 5},
        {"long differing in the high word", obj(longger_create(5, 0)), 0},
        {"int array by content", obj(ia2), 6},
        {"int array of other content", obj(ia3), 0},
        {"byte array by content", obj(ba2), 7},
        {"empty short array", obj(shortarr_create(0)), 8},
        {"the same object array", obj(object_addref(obj(oa))), 9},
        {"another object array", obj(objectarr_create(1)), 0},
        {"int where a short is stored", int_box(-77), 0},
        {"null", nullptr, 0},
    };
    // Stored values run from 1 to 9, never 0, so a 0 from the int search can stand for absence.
    // The three lookups must agree on every probe.
    for (const Case& c : cases) {
        EXPECT_EQ(hashtable_search_int(t, c.key), c.value) << c.what;
        EXPECT_EQ(hashtable_containkey(t, c.key), c.value ? 1 : 0) << c.what;
        _object* v = hashtable_search(t, c.key);
        EXPECT_EQ(v != nullptr, c.value != 0) << c.what;
        if (v) {
            // One reference belongs to the table and one was handed out by the search, so the
            // caller has to release it.
            EXPECT_EQ(v->count, 2) << c.what;  // a new reference
            object_free(v);
        }
    }
    // The last probe is null and goes through the same release, so object_free has to accept null.
    for (const Case& c : cases)
        object_free(c.key);
    object_free(obj(oa));
    object_free(obj(t));
}

TEST_F(HashtableTest, AnEqualKeyReplacesTheEntryAndReleasesTheOldPair) {
    _hashtable* t = hashtable_create(0);
    _object* k1 = text("sword");
    _object* v1 = int_box(1);
    _object* k2 = text("sword");
    _object* v2 = int_box(2);
    EXPECT_EQ(hashtable_insert(t, k1, v1), -1);
    // The two references are the creator's and the table's.
    EXPECT_EQ(k1->count, 2);
    EXPECT_EQ(hashtable_insert(t, k2, v2), -1);
    EXPECT_EQ(hashtable_count(t), 1);
    // The replaced key and value are back to the creator's reference alone. The table let go of
    // both, not just of the value, and took k2 in place of k1.
    EXPECT_EQ(k1->count, 1);
    EXPECT_EQ(v1->count, 1);
    EXPECT_EQ(k2->count, 2);
    _object* stored = hashtable_getkey(t, 0);
    EXPECT_EQ(stored, k2);  // the newer key object
    object_free(stored);
    // k1 is no longer stored, yet it still finds the new value because its text equals that of k2.
    EXPECT_EQ(hashtable_search_int(t, k1), 2);

    object_free(k1);
    object_free(v1);
    object_free(k2);
    object_free(v2);

    // Re-storing the very pair that only the table holds: the removal of the
    // old entry must not destroy what is being stored.
    _hashentry* e = nullptr;
    // The table holds a single entry, so the first non-empty bucket leads to it.
    for (uint32_t b = 0; !e && b < t->bucketCount; ++b)
        e = t->buckets[b];
    ASSERT_NE(e, nullptr);
    // Both arguments are held only by the entry about to be replaced, so the insert must take its
    // new references before it drops the old ones. That entry goes away during the call: e must
    // not be read afterwards, and the check uses a newly made key.
    EXPECT_EQ(hashtable_insert(t, e->key, e->value), -1);
    EXPECT_EQ(hashtable_count(t), 1);
    _object* probe = text("sword");
    EXPECT_EQ(hashtable_search_int(t, probe), 2);
    object_free(probe);
    object_free(obj(t));
}

TEST_F(HashtableTest, RemovalReleasesValueAndKey) {
    _hashtable* t = hashtable_create(0);
    _object* k = int_box(10);
    _object* v = text("ten");
    hashtable_insert(t, k, v);
    insert_owned(t, int_box(11), text("eleven"));
    // A separate object equal to k. Removal has to find the stored key by value and release that
    // one, leaving the probe to the test.
    _object* probe = int_box(10);
    hashtable_remove(t, probe);
    EXPECT_EQ(hashtable_count(t), 1);
    // Back to 1 each: only the test's own references are left, so the entry gave up both of its
    // own.
    EXPECT_EQ(k->count, 1);
    EXPECT_EQ(v->count, 1);
    EXPECT_EQ(hashtable_containkey(t, probe), 0);
    hashtable_remove(t, probe);  // absent: nothing
    EXPECT_EQ(hashtable_count(t), 1);
    object_free(probe);
    object_free(k);
    object_free(v);
    object_free(obj(t));
}

// The same probes go to both questions. "gold" and 300 occur only as values, "k" and 3 only as
// keys, so a mix-up between the two searches would turn a 1 into a 0.
TEST_F(HashtableTest, ContainsComparesValuesNotKeys) {
    _hashtable* t = hashtable_create(0);
    insert_owned(t, text("k"), text("gold"));
    insert_owned(t, int_box(3), int_box(300));
    struct Case {
        _object* probe;
        int value;
        int key;
    } cases[] = {
        {text("gold"), 1, 0},
        {text("k"), 0, 1},
        {int_box(300), 1, 0},
        {int_box(3), 0, 1},
        {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hashtable_contains(t, c.probe), c.value);
        EXPECT_EQ(hashtable_containkey(t, c.probe), c.key);
        object_free(c.probe);
    }
    object_free(obj(t));
}

TEST_F(HashtableTest, TableOrderIsBucketsInOrderAndChainsFromTheirHead) {
    _hashtable* t = hashtable_create(0);
    // Three keys of one bucket, found with the hash written out above, and
    // two of other buckets.
    std::vector<int> sameBucket;
    // The mixed hash of 0 is 0, so the target is bucket 0. This and the search below count on a
    // boxed int hashing to its own value.
    uint32_t target = expected_mix(0) % 53;
    // Starts at 1 because key 0 belongs to the same bucket and is added separately, after the
    // others.
    for (int k = 1; sameBucket.size() < 3; ++k)
        if (expected_mix(static_cast<uint32_t>(k)) % 53 == target)
            sameBucket.push_back(k);
    for (int k : sameBucket)
        insert_owned(t, int_box(k), int_box(k * 2));
    // Inserted after the three keys sharing its bucket, so it must become the head of that chain.
    insert_owned(t, int_box(0), int_box(0));
    int other = 1;
    while (expected_mix(static_cast<uint32_t>(other)) % 53 == target)
        ++other;
    // With five entries the table stays under its limit of 34. A growth would change the bucket
    // count and make the fixed 53 used here wrong.
    insert_owned(t, int_box(other), int_box(other * 2));

    // The order every enumeration must follow, walked independently.
    std::vector<int> expected;
    for (uint32_t b = 0; b < 53; ++b) {
        if (b == target) {
            expected.push_back(0);  // most recent of the chain first
            // The keys went in from front to back and each new one became the head, so the chain
            // reads them in reverse.
            for (auto it = sameBucket.rbegin(); it != sameBucket.rend(); ++it)
                expected.push_back(*it);
        } else if (b == expected_mix(static_cast<uint32_t>(other)) % 53) {
            expected.push_back(other);
        }
    }
    _vector* keys = hashtable_enumKeys(t);
    // This stops the test on a wrong size, because the loop below reads five elements.
    ASSERT_EQ(vector_size(keys), 5);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(vector_get_int(keys, n), expected[n]) << n;
        // Both lookups by position hand out a new reference, released at the end of the round.
        // They must also agree on the entry: each value was stored as twice its key.
        _object* k = hashtable_getkey(t, n);
        _object* v = hashtable_search_by_index(t, n);
        EXPECT_EQ(reinterpret_cast<_integer*>(k)->value, expected[n]);
        EXPECT_EQ(reinterpret_cast<_integer*>(v)->value, expected[n] * 2);
        object_free(k);
        object_free(v);
    }
    // Valid positions run from 0 to count - 1, so with five entries 5 is the first one past the
    // end.
    for (int n : {-1, 5, 6})
        EXPECT_EQ(hashtable_getkey(t, n), nullptr);
    EXPECT_EQ(hashtable_search_by_index(t, 5), nullptr);
    object_free(obj(keys));
    object_free(obj(t));
}

TEST_F(HashtableTest, ClearReleasesEverythingAndKeepsTheBuckets) {
    _hashtable* t = hashtable_create(0);
    _object* shared = text("shared value");
    // The extra reference taken for each round is the one insert_owned drops, so every entry ends
    // up with exactly one reference to the shared string.
    for (int i = 0; i < 40; ++i)
        insert_owned(t, int_box(i), object_addref(shared));
    // A null key can never be found again; clearing still removes it.
    hashtable_insert(t, nullptr, shared);
    // One reference is the test's, 40 come from the int keys and one from the entry with the null
    // key. Those 41 entries are past the limit of 34, which explains the 97 buckets.
    EXPECT_EQ(shared->count, 42);
    EXPECT_EQ(t->bucketCount, 97u);
    hashtable_clear(t);
    EXPECT_EQ(hashtable_count(t), 0);
    EXPECT_EQ(t->bucketCount, 97u);
    // Only the test's reference is left, so the entry with the null key was released as well.
    // Removing entries by looking up their keys would have missed it.
    EXPECT_EQ(shared->count, 1);
    for (int n : chain_lengths(t))
        EXPECT_EQ(n, 0);
    insert_owned(t, int_box(1), int_box(1));  // still usable
    EXPECT_EQ(hashtable_count(t), 1);
    object_free(shared);
    object_free(obj(t));
}

TEST_F(HashtableTest, DestructionReleasesEveryKeyAndValue) {
    _object* key = text("key");
    _object* value = text("value");
    _hashtable* t = hashtable_create(100);
    hashtable_insert(t, key, value);
    hashtable_insert_int(t, value, 5);  // the same object as a key too
    // The test holds one reference, the first entry holds one as its value and the second entry
    // one as its key.
    EXPECT_EQ(value->count, 3);
    object_free(obj(t));
    EXPECT_EQ(key->count, 1);
    EXPECT_EQ(value->count, 1);
    object_free(key);
    object_free(value);
}

TEST_F(HashtableTest, NullTableAnswersEmpty) {
    _object* k = int_box(1);
    EXPECT_EQ(hashtable_search(nullptr, k), nullptr);
    EXPECT_EQ(hashtable_search_int(nullptr, k), 0);
    EXPECT_EQ(hashtable_containkey(nullptr, k), 0);
    EXPECT_EQ(hashtable_contains(nullptr, k), 0);
    EXPECT_EQ(hashtable_count(nullptr), 0);
    // Insert on a null table answers 0, the same as a failed insert, and must not take references:
    // k has a count of 1 at the end although it was passed as both key and value.
    EXPECT_EQ(hashtable_insert(nullptr, k, k), 0);
    EXPECT_EQ(hashtable_getkey(nullptr, 0), nullptr);
    hashtable_remove(nullptr, k);
    hashtable_clear(nullptr);
    EXPECT_EQ(k->count, 1);
    object_free(k);
}

TEST_F(HashtableTest, SearchIntLendsOnlyBoxedIntPayloads) {
    _hashtable* t = hashtable_create(0);
    _object* k1 = int_box(1);
    // The table boxes the number itself. The test never sees that box, so only the fixture's heap
    // check shows that it is released.
    EXPECT_EQ(hashtable_insert_int(t, k1, 0), -1);
    object_free(k1);
    insert_owned(t, int_box(2), text("\x07"));
    insert_owned(t, int_box(3), int_box(-9));
    // Here the 0 is the stored number, while for key 4 below the same answer means that nothing
    // was found.
    EXPECT_EQ(search_payload(t, int_box(1)), 0);
    EXPECT_EQ(search_payload(t, int_box(2)), 0);  // a string value is no payload
    EXPECT_EQ(search_payload(t, int_box(3)), -9);
    EXPECT_EQ(search_payload(t, int_box(4)), 0);
    object_free(obj(t));
}

TEST_F(HashtableTest, AFailedEntryAllocationLeavesTheTableUnchanged) {
    _hashtable* t = hashtable_create(0);
    insert_owned(t, int_box(1), int_box(10));
    _object* k = int_box(2);
    _object* v = int_box(20);
    // Makes the next allocation fail. The key and value are created before this line, since a box
    // made after it would use up the failure and the insert would succeed.
    Memory_FailAfter(1);
    EXPECT_EQ(hashtable_insert(t, k, v), 0);
    EXPECT_EQ(hashtable_count(t), 1);
    // A failed insert must keep no reference, otherwise the caller's later release would leave the
    // object alive.
    EXPECT_EQ(k->count, 1);
    EXPECT_EQ(v->count, 1);
    EXPECT_EQ(hashtable_containkey(t, k), 0);

    // With an equal key stored, the older entry is already gone.
    _object* k1 = int_box(1);
    Memory_FailAfter(1);
    EXPECT_EQ(hashtable_insert(t, k1, v), 0);
    // The equal entry is removed before the new one is allocated, so a failure here loses the old
    // value too. A caller cannot count on the previous pair still being there after a 0.
    EXPECT_EQ(hashtable_count(t), 0);
    object_free(k1);
    object_free(k);
    object_free(v);
    object_free(obj(t));
}

TEST_F(HashtableTest, GrowthWithoutAFreshBucketArrayStretchesTheOldOne) {
    _hashtable* t = hashtable_create(0);
    // Fills the table to exactly its limit of 34, so the next insert is the one that has to grow.
    for (int i = 0; i < 34; ++i)
        insert_owned(t, int_box(i), int_box(i));
    _object* k = int_box(34);
    _object* v = int_box(34);
    // The array is the first thing the growing insert asks for. Key and value therefore exist
    // already, and the entry itself is allocated after the failure has been spent.
    Memory_FailAfter(1);  // the fresh 97-bucket array
    insert_owned(t, k, v);
    EXPECT_EQ(t->bucketCount, 97u);
    EXPECT_EQ(t->loadLimit, 63u);
    // Entries move within the same array here, so each one is checked against its new bucket. The
    // order inside the chains is not looked at.
    for (uint32_t b = 0; b < t->bucketCount; ++b)
        for (_hashentry* e = t->buckets[b]; e; e = e->next)
            EXPECT_EQ(e->hash % 97, b);
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(search_payload(t, int_box(i)), i);
    object_free(obj(t));
}

// The chains as the table kept them before it had an index: each bucket a
// list with its newest entry first, regrouped bucket by bucket on growth.
// The index must not change any of it, only make finding faster.
struct ChainModel {
    std::vector<std::vector<std::string>> buckets;
    std::vector<uint32_t> hashes;  // parallel to the keys in buckets
    // Has the same shape as buckets: keyHashes[b][i] belongs to buckets[b][i], so every insertion,
    // removal and regrouping has to change both.
    std::vector<std::vector<uint32_t>> keyHashes;
    // Position in hashtable_primes of the current bucket count; the constructor's 53 buckets go
    // with position 0.
    size_t primeIndex = 0;
    size_t count = 0;
    explicit ChainModel() : buckets(53), keyHashes(53) {}
    bool remove(const std::string& key) {
        // Looks through every bucket instead of using the hash, so a removal in the model cannot
        // go wrong through a wrong bucket number.
        for (size_t b = 0; b < buckets.size(); ++b)
            for (size_t i = 0; i < buckets[b].size(); ++i)
                if (buckets[b][i] == key) {
                    buckets[b].erase(buckets[b].begin() + static_cast<long>(i));
                    keyHashes[b].erase(keyHashes[b].begin() + static_cast<long>(i));
                    --count;
                    return true;
                }
        return false;
    }
    void insert(const std::string& key, uint32_t hash) {
        // Taking the equal key out first means a replaced key does not keep its place but becomes
        // the head of its chain.
        remove(key);
        ++count;
        // The count already includes the new key, which is not in any bucket yet. With 53 buckets
        // the 35th key makes 35 > 34 true, and only the 34 older keys are regrouped.
        if (count > static_cast<uint64_t>(buckets.size()) * 65 / 100) {
            size_t size = hashtable_primes[++primeIndex];
            std::vector<std::vector<std::string>> fresh(size);
            std::vector<std::vector<uint32_t>> freshHashes(size);
            // Reading each chain from its head and putting each key in front turns the order
            // round. A chain C, B, A whose keys all land in one new bucket becomes A, B, C there.
            for (size_t b = 0; b < buckets.size(); ++b)
                for (size_t i = 0; i < buckets[b].size(); ++i) {
                    size_t nb = keyHashes[b][i] % size;
                    fresh[nb].insert(fresh[nb].begin(), buckets[b][i]);
                    freshHashes[nb].insert(freshHashes[nb].begin(), keyHashes[b][i]);
                }
            buckets.swap(fresh);
            keyHashes.swap(freshHashes);
        }
        // Worked out after a possible growth, because the remainder depends on the new size.
        size_t b = hash % buckets.size();
        buckets[b].insert(buckets[b].begin(), key);
        keyHashes[b].insert(keyHashes[b].begin(), hash);
    }
};

std::string utf8(_object* s) {
    // The characters are a separate heap block. They are copied into the std::string and then
    // given back, or the fixture's totals would not match.
    char* c = string_to_char(reinterpret_cast<_wstring*>(s));
    std::string r = c ? c : "";
    Memory_Free(c);
    return r;
}

TEST_F(HashtableTest, ChainsAndTableOrderStayAsWithoutTheIndex) {
    _hashtable* t = hashtable_create(0);
    ChainModel model;
    // Names that the coarse string hash piles into few buckets, inserted,
    // replaced and removed in a fixed pseudo-random order.
    uint32_t seed = 12345;
    // Unsigned wrapping keeps the sequence within 32 bits, and the fixed seed makes each run take
    // the same steps.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 3000; ++step) {
        // 3000 steps share at most 700 names, so names must come up again and inserts of keys
        // already stored are covered.
        std::string key = "var_" + std::to_string(next() % 700) + "_name";
        _object* k = text(key.c_str());
        if (next() % 4 == 0) {
            hashtable_remove(t, k);
            model.remove(key);
        } else {
            uint32_t stored = expected_mix(string_hash(reinterpret_cast<_wstring*>(k)));
            // insert_owned drops one reference, and k is still released after the branch, so a
            // second one is needed.
            insert_owned(t, object_addref(k), int_box(step));
            model.insert(key, stored);
        }
        object_free(k);
    }
    // Must hold before the chains are compared, since the table's bucket number is used to index
    // the model.
    ASSERT_EQ(t->bucketCount, model.buckets.size());
    ASSERT_EQ(static_cast<size_t>(hashtable_count(t)), model.count);
    for (uint32_t b = 0; b < t->bucketCount; ++b) {
        std::vector<std::string> chain;
        // Null at the start of each bucket, so the head entry is required to have no predecessor.
        const _hashentry* prev = nullptr;
        for (_hashentry* e = t->buckets[b]; e; e = e->next) {
            chain.push_back(utf8(e->key));
            EXPECT_EQ(e->prev, prev) << "back links follow the chain";
            prev = e;
        }
        // Compares whole chains, so a key in the right bucket but at the wrong place fails as
        // well.
        ASSERT_EQ(chain, model.buckets[b]) << "bucket " << b;
    }
    // Every stored key is found; every removed one is not.
    for (int i = 0; i < 700; ++i) {
        std::string key = "var_" + std::to_string(i) + "_name";
        bool stored = false;
        for (const auto& chain : model.buckets)
            stored = stored || std::find(chain.begin(), chain.end(), key) != chain.end();
        _object* k = text(key.c_str());
        EXPECT_EQ(hashtable_containkey(t, k), stored ? 1 : 0) << key;
        object_free(k);
    }
    object_free(obj(t));
}

TEST_F(HashtableTest, WithoutMemoryForTheIndexLookupsWalkTheChains) {
    // The index is optional: failing that third allocation must still yield a working table.
    Memory_FailAfter(3);  // the record, the buckets, then the index
    _hashtable* t = hashtable_create(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->index, nullptr);
    // 200 entries pass the limits of 34, 63 and 125 in turn, so the table also grows three times,
    // up to 389 buckets, while it has no index.
    for (int i = 0; i < 200; ++i)
        insert_owned(t, text(("k" + std::to_string(i)).c_str()), int_box(i));
    for (int i = 0; i < 200; i += 2) {
        _object* k = text(("k" + std::to_string(i)).c_str());
        hashtable_remove(t, k);
        object_free(k);
    }
    for (int i = 0; i < 200; ++i) {
        _object* k = text(("k" + std::to_string(i)).c_str());
        // Odd keys answer with their own number. Even ones were removed and answer 0.
        EXPECT_EQ(hashtable_search_int(t, k), i % 2 ? i : 0) << i;
        object_free(k);
    }
    object_free(obj(t));
}

TEST(KeymakerTest, HandsOutOneTwoThree) {
    _keymaker* maker = keymaker_create();
    EXPECT_EQ(maker->counter, 0);
    EXPECT_EQ(keymaker_nextKey(maker), 1);
    EXPECT_EQ(keymaker_nextKey(maker), 2);
    EXPECT_EQ(keymaker_nextKey(maker), 3);
    _keymaker* other = keymaker_create();  // makers count independently
    EXPECT_EQ(keymaker_nextKey(other), 1);
    // Taken while both makers are alive. This test has no fixture around it, so it checks for
    // itself that releasing the two gives back exactly two blocks.
    MemoryStats before = Memory_Stats();
    object_free(obj(maker));
    object_free(obj(other));
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks - 2);
}

TEST(IihashTest, PairsAreFoundThroughTheirOverflowChains) {
    _iihash h;
    // With 7 buckets, 3, 10 and 17 all leave 3, and -10 joins them once its sign is dropped. The
    // last key in the list is the smallest int, whose negation does not fit an int.
    iihash_init(&h, 7);
    // 3, 10, -10 and 17 share a bucket; 3 is put twice.
    const int pairs[][2] = {{3, 30}, {10, 100}, {-10, -100}, {3, 31}, {17, 170}, {4, 40}, {-2147483647 - 1, 1}};
    for (const auto& p : pairs)
        iihash_put(&h, p[0], p[1]);
    // All seven puts count, since a second put of 3 adds a pair and does not replace the first.
    EXPECT_EQ(h.itemCount, 7);
    struct Case {
        int key;
        int value;
        bool found;
    } cases[] = {{3, 30, true}, {10, 100, true}, {-10, -100, true}, {17, 170, true},
                 {4, 40, true}, {-2147483647 - 1, 1, true}, {24, 0, false}, {-3, 0, false}};
    // Key 3 must answer 30, the pair put first; 31 stays hidden behind it. The absent 24 also
    // leaves 3 modulo 7, so its search has to run through the whole shared chain before giving up.
    for (const Case& c : cases) {
        _iihash_slot* slot = iihash_get(&h, c.key);
        ASSERT_EQ(slot != nullptr, c.found) << c.key;
        if (slot) {
            EXPECT_EQ(slot->value, c.value) << c.key;
        }
    }
    // Removing the first pair of 3 (the bucket's head) uncovers the second.
    iihash_remove(&h, 3);
    ASSERT_NE(iihash_get(&h, 3), nullptr);
    EXPECT_EQ(iihash_get(&h, 3)->value, 31);
    // 17 sits further along the chain whose head was just removed, so finding it shows that the
    // rest stayed linked.
    EXPECT_EQ(iihash_get(&h, 17)->value, 170);
    iihash_remove(&h, 3);
    iihash_remove(&h, 10);
    EXPECT_EQ(iihash_get(&h, 3), nullptr);
    EXPECT_EQ(iihash_get(&h, 10), nullptr);
    EXPECT_EQ(iihash_get(&h, -10)->value, -100);
    // Seven pairs less three removals: -10, 17, 4 and the smallest int are left.
    EXPECT_EQ(h.itemCount, 4);
    iihash_destroy(&h);
    EXPECT_EQ(h.slots, nullptr);

    // No buckets: nothing is stored and nothing divides by zero.
    iihash_init(&h, 0);
    iihash_put(&h, 1, 1);
    EXPECT_EQ(iihash_get(&h, 1), nullptr);
    iihash_destroy(&h);
}

}  // namespace
