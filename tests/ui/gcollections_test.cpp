// test-links: lib ui
// The toolkit's own containers and counting: GHashtable's hash, buckets and
// growth; GVector's growth, insertion and removal rules; GObjectArr; the
// counting rules of GObject (null safety, set, saturation).
#include <gtest/gtest.h>

#include <vector>

#include "lib/memory.h"
#include "ui/ghashtable.h"
#include "ui/gobjectarr.h"
#include "ui/gvector.h"

namespace {

using UI::GHashtable;
using UI::GObject;
using UI::GVector;

// Counts its deletions.
struct Probe : UI::GObject {
    // The counter belongs to the test and must outlive the probe; several probes may share one.
    explicit Probe(int* deaths) : deaths_(deaths) {}
    ~Probe() override {
        count = kDestroying;
        ++*deaths_;
    }
    int* deaths_;
};

TEST(GObjectTest, CountingRules) {
    EXPECT_EQ(GObject::addRef(nullptr), nullptr);
    EXPECT_EQ(GObject::releaseRef(nullptr), nullptr);
    GObject::free(nullptr);
    int deaths = 0;
    auto* p = new Probe(&deaths);
    // A new object starts with one reference, its creator's. The counts expected in these tests
    // are that 1 plus one for each holder.
    EXPECT_EQ(p->GetRef(), 1);
    // releaseRef to 0 never deletes; addRef brings it back.
    GObject::releaseRef(p);
    EXPECT_EQ(p->GetRef(), 0);
    GObject::addRef(p);
    EXPECT_EQ(p->GetRef(), 1);
    // set with the value the field holds keeps its only reference alive.
    Probe* field = p;
    // The field and p share a single reference here, so giving up the old value before taking the
    // new one would delete the probe in the middle of the call.
    GObject::set(&field, field);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p->GetRef(), 1);
    GObject::free(p);
    EXPECT_EQ(deaths, 1);
    // A saturated count frees nothing early.
    auto* q = new Probe(&deaths);
    // One below the limit: the first addRef reaches the saturated count and the second must leave
    // it there.
    q->count = kObjectCountSaturated - 1;
    GObject::addRef(q);
    GObject::addRef(q);
    EXPECT_EQ(q->GetRef(), kObjectCountSaturated);
    for (int i = 0; i < 3; ++i)
        GObject::free(q);
    EXPECT_EQ(deaths, 1);
    // The frees above cannot end a saturated object, so the count is put back to 1 by hand; the
    // next free then deletes q and deaths goes from 1 to 2.
    q->count = 1;
    GObject::free(q);
    EXPECT_EQ(deaths, 2);
}

TEST(GHashtableTest, HashAndBuckets) {
    EXPECT_EQ(GHashtable::hashImpl(0), 0u);
    EXPECT_EQ(GHashtable::hashImpl(1), 0xFC5DCEE7u);
    // The bucket is the remainder of the hash by the bucket count: the same hash gives 2 of 7 and
    // 3 of 13. An entry may therefore change its bucket when the table grows.
    EXPECT_EQ(GHashtable::indexFor(7, GHashtable::hashImpl(1)), 2u);
    EXPECT_EQ(GHashtable::indexFor(13, GHashtable::hashImpl(1)), 3u);
    struct Sizing {
        int capacity;
        uint32_t buckets;
        uint32_t threshold;
    };
    // The bucket count is always above the capacity asked for, so 6 still gives 7 but 7 gives 13.
    // The threshold is three quarters of the buckets, rounded down: 7 gives 5, 13 gives 9, 53
    // gives 39.
    for (const Sizing& s : {Sizing{0, 7, 5}, Sizing{6, 7, 5}, Sizing{7, 13, 9}, Sizing{13, 23, 17}, Sizing{43, 53, 39}}) {
        GHashtable t(s.capacity, GHashtable::kIntegerKeys);
        EXPECT_EQ(t.bucketCount(), s.buckets) << s.capacity;
        EXPECT_EQ(t.threshold(), s.threshold) << s.capacity;
    }
}

TEST(GHashtableTest, GrowsAtTheSixthTenthAndEighteenthInsertion) {
    auto* t = new GHashtable(0, GHashtable::kIntegerKeys);
    int deaths = 0;
    auto* v = new Probe(&deaths);
    std::vector<uint32_t> buckets;
    for (int k = 1; k <= 18; ++k) {
        t->insert(k, v);
        buckets.push_back(t->bucketCount());
    }
    // buckets[k - 1] is the size after k insertions. Five entries fill the threshold of 7 buckets,
    // so the sixth insertion grows the table to 13; the thresholds 9 and 17 likewise put the next
    // steps at the tenth and eighteenth.
    EXPECT_EQ(buckets[4], 7u);
    EXPECT_EQ(buckets[5], 13u);
    EXPECT_EQ(buckets[8], 13u);
    EXPECT_EQ(buckets[9], 23u);
    EXPECT_EQ(buckets[16], 23u);
    EXPECT_EQ(buckets[17], 43u);
    // One value under 18 keys is counted 18 times, plus the test's own reference. Growing must
    // move entries without counting them again.
    EXPECT_EQ(v->GetRef(), 19);
    for (int k = 1; k <= 18; ++k)
        EXPECT_TRUE(t->containKey(k)) << k;
    GObject::free(t);
    EXPECT_EQ(v->GetRef(), 1);
    GObject::free(v);
    EXPECT_EQ(deaths, 1);
}

TEST(GHashtableTest, InsertionRulesAndIteration) {
    int deaths = 0;
    auto* a = new Probe(&deaths);
    auto* b = new Probe(&deaths);
    GHashtable t(0, GHashtable::kIntegerKeys);
    // The very value already held: nothing changes, no reference taken.
    t.insert(1, a);
    t.insert(1, a);
    // One reference for the creator and one for the table; the repeated insertion added none.
    EXPECT_EQ(a->GetRef(), 2);
    EXPECT_EQ(t.count(), 1);
    // Null under an absent key changes nothing.
    t.insert(2, nullptr);
    EXPECT_EQ(t.count(), 1);
    // Null under a present key leaves it bound to null, which reads as absent.
    t.insert(1, nullptr);
    EXPECT_EQ(a->GetRef(), 1);
    // The entry itself stays, so count still says 1 although search and containKey treat the key
    // as absent.
    EXPECT_EQ(t.count(), 1);
    EXPECT_EQ(t.search(1), nullptr);
    EXPECT_FALSE(t.containKey(1));
    // Iteration: buckets ascending, the newest of a bucket first. Keys 1 and
    // 8 share no bucket guarantee, so take two keys of one bucket.
    t.clear();
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.bucketCount(), 7u);
    intptr_t k1 = 1, k2 = 0;
    // Looks for a second key that falls in the bucket of key 1 among 7 buckets. Two entries stay
    // below the threshold of 5, so the table does not grow and the two remain together.
    for (intptr_t k = 2; k < 1000; ++k)
        if (GHashtable::indexFor(7, GHashtable::hash(k)) == GHashtable::indexFor(7, GHashtable::hash(k1))) {
            k2 = k;
            break;
        }
    ASSERT_NE(k2, 0);
    t.insert(k1, a);
    t.insert(k2, b);
    intptr_t first = -1, past = -1;
    t.getKey(0, &first);
    t.getKey(2, &past);
    // k2 went in last and so comes first. Index 2 is past the two entries and yields key 0 and a
    // null value.
    EXPECT_EQ(first, k2);
    EXPECT_EQ(past, 0);
    EXPECT_EQ(t.searchByIndex(2), nullptr);
    GObject* v = t.searchByIndex(1);
    EXPECT_EQ(v, a);
    // searchByIndex returned a counted reference. Without this free, the count of a would be 2 and
    // not 1 after the removal below.
    GObject::free(v);
    t.remove(12345);
    EXPECT_EQ(t.count(), 2);
    t.remove(k1);
    EXPECT_EQ(a->GetRef(), 1);
    GObject::free(a);
    GObject::free(b);
    // a died with its creator's reference, but the table still holds b, so it is this clear that
    // brings deaths to 2.
    t.clear();
    EXPECT_EQ(deaths, 2);
}

TEST(GHashtableTest, ObjectKeysAreCountedAndMatchByIdentity) {
    int deaths = 0;
    auto* key = new Probe(&deaths);
    auto* other = new Probe(&deaths);
    auto* value = new Probe(&deaths);
    auto* t = new GHashtable(1, GHashtable::kObjectKeys);
    t->insert(key, value);
    EXPECT_EQ(key->GetRef(), 2);
    // other is a Probe just like key, yet it is not found: the object itself is the key, not its
    // content.
    EXPECT_FALSE(t->containKey(other));
    GObject* k = t->getKey(0);
    EXPECT_EQ(k, key);
    // getKey gives a counted reference for object keys, which the caller must free.
    GObject::free(k);
    EXPECT_EQ(t->getKey(1), nullptr);
    GObject::free(t);
    EXPECT_EQ(key->GetRef(), 1);
    EXPECT_EQ(value->GetRef(), 1);
    GObject::free(key);
    GObject::free(other);
    GObject::free(value);
    EXPECT_EQ(deaths, 3);
}

TEST(GVectorTest, GrowthByTenAndClearKeepsCapacity) {
    GVector v(0, GVector::kIntegers);
    EXPECT_EQ(v.getAllocatedSize(), 0);
    v.add(intptr_t{1});
    EXPECT_EQ(v.getAllocatedSize(), 10);
    // Ten values fill the first array; the eleventh makes it grow by ten more, to 20.
    for (int i = 2; i <= 11; ++i)
        v.add(intptr_t{i});
    EXPECT_EQ(v.getAllocatedSize(), 20);
    v.clear();
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(v.getAllocatedSize(), 20);
    v.add(intptr_t{5});
    // Resizing to the size keeps a larger capacity; to 0 frees the array.
    v.resize(1);
    EXPECT_EQ(v.getAllocatedSize(), 20);
    v.resize(0);
    EXPECT_EQ(v.getAllocatedSize(), 0);
    EXPECT_EQ(v.getSize(), 0);
}

TEST(GVectorTest, RefusesToGrowPastItsSixteenBitSize) {
    GVector v(0, GVector::kIntegers);
    // Starts without an array, so the vector has to pass through every growth step up to the limit
    // before an add is refused.
    for (int i = 0; i < GVector::kMaxSize; ++i)
        ASSERT_EQ(v.add(intptr_t{i}), 1);
    EXPECT_EQ(v.getSize(), GVector::kMaxSize);
    EXPECT_EQ(v.add(intptr_t{7}), 0);
    EXPECT_EQ(v.insert(intptr_t{7}, 0), 0);
    EXPECT_EQ(v.getSize(), GVector::kMaxSize);
    EXPECT_EQ(v.getValueByIndex(GVector::kMaxSize - 1), GVector::kMaxSize - 1);
    int deaths = 0;
    auto* p = new Probe(&deaths);
    GVector o(GVector::kMaxSize, GVector::kObjects);
    // The same probe fills every slot, so its count shows at once whether a refused add or insert
    // kept a reference.
    for (int i = 0; i < GVector::kMaxSize; ++i)
        o.add(p);
    EXPECT_EQ(o.add(p), nullptr);
    EXPECT_EQ(o.insert(p, 3), 0);
    EXPECT_EQ(p->GetRef(), 1 + GVector::kMaxSize);
    o.clear();
    EXPECT_EQ(p->GetRef(), 1);
    GObject::free(p);
}

TEST(GVectorTest, InsertGrowsAFullVectorBeforeItChecksTheIndex) {
    struct {
        int index;
        int stored;
        int at;
    } cases[] = {{0, 1, 0}, {10, 1, 10}, {19, 1, 10}, {20, 0, -1}, {-3, 1, 0}};
    // Each vector is full at 10 of 10, and insert grows it to 20 before it looks at the index.
    // Index 19 therefore passes and the value is appended at 10, while 20 is refused although the
    // array has already grown. A negative index means 0.
    for (auto& c : cases) {
        GVector v(10, GVector::kIntegers);
        for (int i = 0; i < 10; ++i)
            v.add(intptr_t{i});
        EXPECT_EQ(v.insert(intptr_t{99}, c.index), c.stored) << c.index;
        EXPECT_EQ(v.getAllocatedSize(), 20) << c.index;
        EXPECT_EQ(v.getSize(), 10 + c.stored) << c.index;
        if (c.at >= 0) {
            EXPECT_EQ(v.getValueByIndex(c.at), 99) << c.index;
        }
    }
}

TEST(GVectorTest, InsertRemoveAndLookups) {
    int deaths = 0;
    Probe* p[4];
    for (auto*& x : p)
        x = new Probe(&deaths);
    // Capacity 1 is full after the first add; the second grows it by ten to 11, the limit that the
    // refused insertions below run into.
    auto* v = new GVector(1, GVector::kObjects);
    v->add(p[0]);
    v->add(p[1]);
    v->add(p[2]);
    // Insert at 0 moves all three up; past the end appends.
    v->insert(p[3], 0);
    EXPECT_EQ(v->objectAtNR(0), p[3]);
    EXPECT_EQ(v->objectAtNR(3), p[2]);
    v->removeByIndex(0);
    v->insert(p[3], v->getSize() + 5);
    EXPECT_EQ(v->objectAtNR(3), p[3]);
    v->insert(p[3], -4);
    EXPECT_EQ(v->objectAtNR(0), p[3]);
    // The order is now p[3], p[0], p[1], p[2], p[3]; the indexes and counts below rely on it.
    EXPECT_EQ(v->getSize(), 5);
    // At or past the capacity nothing is stored and no reference kept.
    ASSERT_EQ(v->getAllocatedSize(), 11);
    EXPECT_EQ(v->insert(p[2], 11), 0);
    EXPECT_EQ(v->insert(p[2], 400), 0);
    EXPECT_EQ(v->getSize(), 5);
    EXPECT_EQ(p[2]->GetRef(), 2);
    // Out-of-range removals change nothing; an absent element gives -1.
    EXPECT_EQ(v->removeByIndex(-1), 5);
    EXPECT_EQ(v->removeByIndex(5), 5);
    auto* stranger = new Probe(&deaths);
    EXPECT_EQ(v->remove(stranger), -1);
    EXPECT_EQ(v->getObjectByIndex(5), nullptr);
    EXPECT_EQ(v->getObjectByIndex(-1), nullptr);
    EXPECT_EQ(v->getObjectIndex(p[1]), 2);
    EXPECT_EQ(v->remove(p[1]), 4);
    EXPECT_EQ(p[1]->GetRef(), 1);
    // Four elements are left, so index 4 is out of range and set answers 0. Setting index 0
    // replaces one of the two entries of p[3], which leaves its creator and one slot.
    EXPECT_EQ(v->set(4, p[0]), 0);
    EXPECT_EQ(v->set(0, p[0]), 1);
    EXPECT_EQ(p[3]->GetRef(), 2);
    GObject::free(v);
    for (auto* x : p)
        EXPECT_EQ(x->GetRef(), 1);
    for (auto* x : p)
        GObject::free(x);
    GObject::free(stranger);
    EXPECT_EQ(deaths, 5);
}

TEST(GObjectArrTest, HoldsCountedReferences) {
    int deaths = 0;
    auto* p = new Probe(&deaths);
    auto* a = new UI::GObjectArr(3);
    EXPECT_EQ(a->getSize(), 3);
    EXPECT_EQ(a->get(0), nullptr);
    a->set(1, p);
    a->set(2, p);
    a->set(7, p);
    // The creator and slots 1 and 2 make 3. Index 7 lies outside the three slots, so that set
    // neither stores nor counts p.
    EXPECT_EQ(p->GetRef(), 3);
    GObject::free(a);
    EXPECT_EQ(p->GetRef(), 1);
    GObject::free(p);
    EXPECT_EQ(deaths, 1);
}

}  // namespace
