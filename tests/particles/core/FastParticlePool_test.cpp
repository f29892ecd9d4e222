// test-links: particles/core
// The shared ring of free particles and a system's index-linked particle
// lists: growth by doubling, wrapping around the end of the ring, order kept
// across growth, and erasing while iterating.
#include "particles/core/FastParticlePool.h"

#include <gtest/gtest.h>

#include <vector>

#include "particles/core/Particle.h"
#include "particles/core/ParticleList.h"

namespace {

// The particles are plain heap objects that nothing owns yet: each caller either puts them into a
// pool, which deletes what it still holds, or deletes them itself.
std::vector<Particle*> makeParticles(int n) {
    std::vector<Particle*> v;
    for (int i = 0; i < n; ++i)
        v.push_back(new Particle());
    return v;
}

// An empty pool already has its 1000 slots, and taking from it gives null rather than a new
// particle.
TEST(FastParticlePool, NewPoolIsEmpty) {
    FastParticlePool pool;
    EXPECT_EQ(pool.size(), 0);
    EXPECT_EQ(pool.capacity(), 1000);
    EXPECT_EQ(pool.get(), nullptr);
}

// A ring whose head and tail meet counts as empty, so one slot has to stay unused. That is why 999
// particles fit in 1000 slots and the next put doubles the ring.
TEST(FastParticlePool, SinglePutsKeepOneSlotFree) {
    FastParticlePool pool;
    for (Particle* p : makeParticles(999))
        pool.put(p);
    EXPECT_EQ(pool.capacity(), 1000);
    EXPECT_EQ(pool.size(), 999);
    pool.put(new Particle());
    EXPECT_EQ(pool.capacity(), 2000);
    EXPECT_EQ(pool.size(), 1000);
}

TEST(FastParticlePool, ArrayPutGrowsToTheSmallestDoublingAbove) {
    struct Case {
        int count;
        int capacity;
    };
    // The capacity must stay above the count, not just reach it: 1500 fits in 2000, but 2000 needs
    // 4000 for the spare slot, and 5000 passes 2000 and 4000 before it stops at 8000.
    for (Case c : {Case{1, 1000}, Case{999, 1000}, Case{1500, 2000}, Case{2000, 4000}, Case{5000, 8000}}) {
        FastParticlePool pool;
        std::vector<Particle*> v = makeParticles(c.count);
        pool.put(v.data(), c.count);
        EXPECT_EQ(pool.capacity(), c.capacity) << c.count;
        EXPECT_EQ(pool.size(), c.count) << c.count;
        EXPECT_EQ(pool.get(), v[0]);
        // The particle taken for the check goes back, so that the pool owns the whole array again
        // when it ends.
        pool.put(v[0]);
    }
}

TEST(FastParticlePool, ArrayPutWrapsAroundTheEnd) {
    FastParticlePool pool;
    std::vector<Particle*> first = makeParticles(990);
    // The tail is now at slot 990. Taking 985 moves the head to 985 and leaves five particles just
    // before the end of the ring.
    pool.put(first.data(), 990);
    std::vector<Particle*> taken;
    for (int i = 0; i < 985; ++i)
        taken.push_back(pool.get());
    EXPECT_EQ(taken.front(), first.front());
    std::vector<Particle*> more = makeParticles(20);
    // Ten particles fill slots 990 to 999 and the other ten slots 0 to 9, so the tail ends at 10
    // and the size is 5 + 20 = 25 without growth.
    pool.put(more.data(), 20);
    EXPECT_EQ(pool.size(), 25);
    EXPECT_EQ(pool.tail(), 10);
    EXPECT_EQ(pool.capacity(), 1000);
    // Ring order: the five left of the first batch, then the new twenty.
    for (int i = 985; i < 990; ++i)
        EXPECT_EQ(pool.get(), first[i]);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(pool.get(), more[i]);
    EXPECT_EQ(pool.get(), nullptr);
    // Particles taken out belong to the test again.
    for (Particle* p : taken)
        delete p;
    // Handed back so that the pool deletes them.
    pool.put(more.data(), 20);
    for (int i = 985; i < 990; ++i)
        pool.put(first[i]);
}

TEST(FastParticlePool, GrowingAWrappedRingKeepsTheOrder) {
    FastParticlePool pool;
    std::vector<Particle*> a = makeParticles(900);
    pool.put(a.data(), 900);
    std::vector<Particle*> taken;
    // Leaves 100 particles with the head at slot 800, so that the next 850 have to run over the
    // end and leave the tail at 750.
    for (int i = 0; i < 800; ++i)
        taken.push_back(pool.get());
    std::vector<Particle*> b = makeParticles(850);  // wraps, then must grow
    for (Particle* p : b)
        pool.put(p);
    EXPECT_EQ(pool.capacity(), 1000);  // 100 + 850 fit with one spare slot
    std::vector<Particle*> c = makeParticles(100);
    pool.put(c.data(), 100);  // 1050 held: doubled
    EXPECT_EQ(pool.capacity(), 2000);
    // Growth lays the ring out afresh from slot 0 with the oldest particle first. Enlarging the
    // array in place would leave a gap in the middle of the wrapped order.
    EXPECT_EQ(pool.head(), 0);
    EXPECT_EQ(pool.size(), 1050);
    for (int i = 800; i < 900; ++i)
        ASSERT_EQ(pool.get(), a[i]);
    for (Particle* p : b)
        ASSERT_EQ(pool.get(), p);
    for (Particle* p : c)
        ASSERT_EQ(pool.get(), p);
    // Everything has been taken out by now, so the test deletes all four groups itself.
    for (Particle* p : taken)
        delete p;
    for (int i = 800; i < 900; ++i)
        delete a[i];
    for (Particle* p : b)
        delete p;
    for (Particle* p : c)
        delete p;
}

TEST(ParticleList, GrowsPastItsCapacityAndVisitsNewestFirst) {
    // Room for exactly twenty, so the last of the 21 pushes makes the list double.
    ParticleList list(20);
    std::vector<Particle*> v = makeParticles(21);
    for (Particle* p : v)
        list.push_back(p);
    EXPECT_EQ(list.capacity(), 40);
    EXPECT_EQ(list.size(), 21);
    ParticleListIterator it(&list);
    int i = 20;
    while (!it.end()) {
        Particle* p = it.getNext();
        ASSERT_GE(i, 0);
        EXPECT_EQ(p, v[i]);
        --i;
    }
    // Reaching -1 proves that all 21 particles were visited, down to the first one pushed.
    EXPECT_EQ(i, -1);
    for (Particle* p : v)
        delete p;
}

// Visits the list and erases the particles whose index the predicate picks;
// returns what is left, head first.
std::vector<int> eraseWhile(const std::vector<bool>& erase) {
    std::vector<Particle*> v = makeParticles(static_cast<int>(erase.size()));
    // Starting with two nodes makes the lists of three and five grow before anything is erased.
    ParticleList list(2);
    for (Particle* p : v)
        list.push_back(p);
    ParticleListIterator it(&list);
    std::vector<int> seen;
    while (!it.end()) {
        Particle* p = it.getNext();
        // The search has no bound: it relies on the list holding only particles from v.
        int idx = 0;
        while (v[idx] != p)
            ++idx;
        seen.push_back(idx);
        // Erasing applies to the particle getNext just returned, and the iterator stays usable for
        // the next one.
        if (erase[idx])
            it.erase();
    }
    std::vector<int> left;
    ParticleListIterator again(&list);
    while (!again.end()) {
        Particle* p = again.getNext();
        int idx = 0;
        while (v[idx] != p)
            ++idx;
        left.push_back(idx);
    }
    EXPECT_EQ(seen.size(), erase.size()) << "every particle is visited once";
    EXPECT_EQ(static_cast<int>(left.size()), list.size());
    for (Particle* p : v)
        delete p;
    return left;
}

TEST(ParticleList, ErasingWhileIterating) {
    // Index 0 was pushed first, so it is the tail; the head is the last.
    EXPECT_EQ(eraseWhile({false, false, true}), (std::vector<int>{1, 0}));  // the head
    EXPECT_EQ(eraseWhile({true, false, false}), (std::vector<int>{2, 1}));  // the last node
    EXPECT_EQ(eraseWhile({false, true, false}), (std::vector<int>{2, 0}));
    EXPECT_EQ(eraseWhile({true, true, true}), (std::vector<int>{}));
    // Pushed 0 to 4 and visited 4 to 0: erasing 4, 2 and 0 leaves 3 and then 1.
    EXPECT_EQ(eraseWhile({true, false, true, false, true}), (std::vector<int>{3, 1}));
}

TEST(ParticleList, ErasedNodesAreReused) {
    ParticleList list(3);
    std::vector<Particle*> v = makeParticles(6);
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 3; ++i)
            list.push_back(v[i]);
        ParticleListIterator it(&list);
        while (!it.end()) {
            it.getNext();
            it.erase();
        }
        EXPECT_TRUE(list.empty());
    }
    // Four rounds push twelve particles through three nodes. If erased nodes were not used again,
    // the second round would already have made the list grow.
    EXPECT_EQ(list.capacity(), 3);
    for (Particle* p : v)
        delete p;
}

}  // namespace
