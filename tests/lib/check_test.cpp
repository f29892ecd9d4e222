// test-links: lib
// Bug checks: a failed KAVRO_ASSERT logs its condition and place and ends
// the process in every build; the container audits behind KAVRO_AUDIT find
// each kind of damage: broken or looping chains, wrong counts, entries in
// the wrong bucket or missing from the index, held objects whose count is
// gone, and (insertion-ordered maps) keys, positions and values that no
// longer agree.
#include "lib/check.h"

#include <gtest/gtest.h>

#include <utility>

#include "lib/hashtable.h"
#include "lib/iihash.h"
#include "lib/services.h"
#include "lib/sorthashtable.h"
#include "lib/string.h"
#include "tests/support/services_env.h"
#include "lib/vector.h"

namespace {

// EXPECT_DEATH runs its statement in a child process and matches the pattern against what that
// process writes to stderr, so the abort does not end the test run. The pattern leaves the
// directory and the line number open. The passing assertion afterwards runs in this process and
// has to return.
TEST(CheckDeathTest, FailedAssertionLogsAndAborts) {
    int three = 3;
    EXPECT_DEATH(KAVRO_ASSERT(three == 4), "check failed: three == 4 at .*check_test.cpp");
    KAVRO_ASSERT(three == 3);
}

// Makes a table of n entries that map the text of i to i. The test gives back its own count on
// each key after the insert, so the table alone keeps the key alive.
_hashtable* filled(int n) {
    _hashtable* t = hashtable_create(4);
    for (int i = 0; i < n; ++i) {
        _wstring* k = string_of_int(i);
        hashtable_insert_int(t, &k->head, i);
        object_free(&k->head);
    }
    return t;
}

// Returns the head of the first bucket that is not empty, or null for an empty table. Which key
// that is depends on the hash, so the cases below rely on the entry's links and fields and not on
// its key.
_hashentry* some_entry(_hashtable* t) {
    for (uint32_t b = 0; b < t->bucketCount; ++b)
        if (t->buckets[b])
            return t->buckets[b];
    return nullptr;
}

// Each case damages one thing in a sound table, so a failed audit can be put down to that damage.
// The table is then repaired and audited again, which shows that the repair is complete before the
// table is freed.
TEST(Check, HashTableAuditFindsBrokenTables) {
    struct Case {
        const char* name;
        void (*breakIt)(_hashtable*, _hashentry*);
    } cases[] = {
        {"intact", [](_hashtable*, _hashentry*) {}},
        {"count off by one", [](_hashtable* t, _hashentry*) { ++t->entryCount; }},
        {"back link wrong", [](_hashtable*, _hashentry* e) { e->prev = e; }},
        {"entry in the wrong bucket", [](_hashtable*, _hashentry* e) { e->hash += 1; }},
        {"chain loops back on itself", [](_hashtable*, _hashentry* e) { e->next = e; }},
        {"entry filed under another index slot", [](_hashtable*, _hashentry* e) { e->indexHash += 1; }},
        {"bucket count not the prime of its index", [](_hashtable* t, _hashentry*) { ++t->primeIndex; }},
        {"key with no count left", [](_hashtable*, _hashentry* e) { e->key->count = 0; }},
        {"value with no count left", [](_hashtable*, _hashentry* e) { e->value->count = 0; }},
    };
    for (const Case& c : cases) {
        _hashtable* t = filled(20);
        _hashentry* e = some_entry(t);
        ASSERT_NE(e, nullptr);
        // The copy covers the entry's own fields: links, hashes and pointers. The counts of the
        // key and the value live in the objects behind those pointers and have to be saved
        // separately, as do the two numbers of the table.
        _hashentry saved = *e;
        const int32_t count = t->entryCount;
        const int32_t primeIndex = t->primeIndex;
        const uint16_t keyCount = e->key->count;
        const uint16_t valueCount = e->value->count;
        c.breakIt(t, e);
        // The names are compared as pointers, which works because c refers to an element of cases
        // itself. The first case alone is expected to pass.
        EXPECT_EQ(hashtable_audit(t), c.name == cases[0].name ? 1 : 0) << c.name;
        *e = saved;
        t->entryCount = count;
        t->primeIndex = primeIndex;
        e->key->count = keyCount;
        e->value->count = valueCount;
        EXPECT_EQ(hashtable_audit(t), 1) << c.name << ", repaired";
        // Freeing comes after the repair, since a table with a looping chain or an object with a
        // count of 0 could not be taken apart properly.
        object_free(&t->head);
    }
}

// Slots 0 and 2 hold the same string and slot 1 stays null, so the intact case shows that an empty
// slot and a shared element are both allowed.
TEST(Check, ObjectArrayAuditFindsDeadElementsAndBadLengths) {
    struct Case {
        const char* name;
        void (*breakIt)(_objectarr*);
        bool intact;
    } cases[] = {
        {"intact, with a null slot", [](_objectarr*) {}, true},
        {"element with no count left", [](_objectarr* a) { a->data[0]->count = 0; }, false},
        {"negative length", [](_objectarr* a) { a->length = -1; }, false},
    };
    for (const Case& c : cases) {
        _objectarr* a = objectarr_create(3);
        _wstring* s = string_of_int(7);
        objectarr_set(a, 0, &s->head);
        objectarr_set(a, 2, &s->head);
        object_free(&s->head);
        // The string may still be read after the test has given up its own count, because the
        // array's two slots hold it.
        const uint16_t count = s->head.count;
        c.breakIt(a);
        EXPECT_EQ(objectarr_audit(a), c.intact ? 1 : 0) << c.name;
        // Length and count are put back in every case, whichever of them was damaged; for the
        // others this writes the value already there.
        a->length = 3;
        s->head.count = count;
        EXPECT_EQ(objectarr_audit(a), 1) << c.name << ", repaired";
        object_free(&a->head);
    }
}

// The damage is done in bucket 1, whose chain needs at least three pairs because the last case
// writes through next->next. The two assertions on the links check that before anything is broken.
TEST(Check, IntHashAuditFindsBrokenChains) {
    // Eleven keys over four buckets: every bucket has overflow slots.
    auto make = [](_iihash* h) {
        iihash_init(h, 4);
        for (int k = 0; k < 11; ++k)
            iihash_put(h, k, 100 + k);
    };
    struct Case {
        const char* name;
        void (*breakIt)(_iihash*);
    } cases[] = {
        {"intact", [](_iihash*) {}},
        {"item count off by one", [](_iihash* h) { ++h->itemCount; }},
        {"pair in the wrong bucket", [](_iihash* h) { h->slots[1].key = 2; }},
        {"overflow slot without a pair", [](_iihash* h) { h->slots[1].next->used = 0; }},
        {"empty head slot starting a chain", [](_iihash* h) { h->slots[1].used = 0; }},
        {"chain looping back to its head", [](_iihash* h) { h->slots[1].next->next->next = &h->slots[1]; }},
    };
    for (const Case& c : cases) {
        _iihash h;
        make(&h);
        ASSERT_NE(h.slots[1].next, nullptr);
        ASSERT_NE(h.slots[1].next->next, nullptr);
        // The three slots are copied by value. The repair follows the links in these copies and
        // not those in the table, so it finds the second and third slot even when the damage was
        // to a link or a head.
        const _iihash_slot head = h.slots[1];
        const _iihash_slot second = *head.next;
        const _iihash_slot third = *second.next;
        const int32_t items = h.itemCount;
        c.breakIt(&h);
        EXPECT_EQ(iihash_audit(&h), c.name == cases[0].name ? 1 : 0) << c.name;
        h.slots[1] = head;
        *head.next = second;
        *second.next = third;
        h.itemCount = items;
        EXPECT_EQ(iihash_audit(&h), 1) << c.name << ", repaired";
        iihash_destroy(&h);
    }
    // A table made for 0 buckets that holds nothing is sound too, and it can be destroyed without
    // ever having been filled.
    _iihash empty;
    iihash_init(&empty, 0);
    EXPECT_EQ(iihash_audit(&empty), 1);
    iihash_destroy(&empty);
}

// The runtime alone has no monitor: on this one thread the map's monitor is a
// depth count, balanced at the end.
int g_mapDepth = 0;

TEST(Check, OrderedMapAuditFindsKeysPositionsAndValuesThatDisagree) {
    // The lock and unlock services are replaced by a counter that goes up and down, which is
    // enough to see whether the two are called equally often.
    SERVICES_ENV_CHANGE(lib, [](LibServices& s) {
        s.lock = [](const void*, const char*, int) { ++g_mapDepth; };
        s.unlock = [](const void*, const char*, int) { --g_mapDepth; };
    });
    // The damage is spread over several vectors, a table and the held objects, so each case brings
    // its own repair in place of one shared copy. The swaps keep all counts and sizes right, and
    // only comparing the parts with each other can reveal them.
    struct Case {
        const char* name;
        void (*breakIt)(tag_sorthashtable*);
        void (*repair)(tag_sorthashtable*);
    } cases[] = {
        {"intact", [](tag_sorthashtable*) {}, [](tag_sorthashtable*) {}},
        {"keys out of their positions",
         [](tag_sorthashtable* m) { std::swap(m->keys->items[0], m->keys->items[1]); },
         [](tag_sorthashtable* m) { std::swap(m->keys->items[0], m->keys->items[1]); }},
        {"values out of their keys' slots",
         [](tag_sorthashtable* m) { std::swap(m->orderedValues->items[0], m->orderedValues->items[2]); },
         [](tag_sorthashtable* m) { std::swap(m->orderedValues->items[0], m->orderedValues->items[2]); }},
        {"value vector shorter than the tables", [](tag_sorthashtable* m) { --m->orderedValues->size; },
         [](tag_sorthashtable* m) { ++m->orderedValues->size; }},
        {"position table damaged", [](tag_sorthashtable* m) { ++m->positions->entryCount; },
         [](tag_sorthashtable* m) { --m->positions->entryCount; }},
        {"key with a holder too few", [](tag_sorthashtable* m) { --m->keys->items[1]->count; },
         [](tag_sorthashtable* m) { ++m->keys->items[1]->count; }},
        {"value with a holder too few", [](tag_sorthashtable* m) { --m->orderedValues->items[1]->count; },
         [](tag_sorthashtable* m) { ++m->orderedValues->items[1]->count; }},
        {"position box held from outside",
         [](tag_sorthashtable* m) { hashtable_search(m->positions, m->keys->items[2]); },
         [](tag_sorthashtable* m) {
             // The search hands out a counted reference, and the damage was one such reference
             // that nobody gave back. Searching again to reach the box adds another, so two have
             // to be released: one for this search and one for the damage.
             _object* box = hashtable_search(m->positions, m->keys->items[2]);
             object_free(box);
             object_free(box);
         }},
    };
    for (const Case& c : cases) {
        tag_sorthashtable* m = sorthashtable_create();
        // The keys are the texts 0, 1 and 2 with the values 0, 10 and 20. The test gives back its
        // own counts, so those that remain belong to the map, and taking one away leaves an object
        // with fewer counts than holders.
        for (int i = 0; i < 3; ++i) {
            _wstring* k = string_of_int(i);
            _integer* v = integer_create(10 * i);
            sorthashtable_put(m, &k->head, &v->head);
            object_free(&k->head);
            object_free(&v->head);
        }
        c.breakIt(m);
        EXPECT_EQ(sorthashtable_audit(m), c.name == cases[0].name ? 1 : 0) << c.name;
        c.repair(m);
        EXPECT_EQ(sorthashtable_audit(m), 1) << c.name << ", repaired";
        object_free(&m->head);
    }
    // The depth covers all cases, including those where the audit found damage, so a failing audit
    // must give the monitor back as well.
    EXPECT_EQ(g_mapDepth, 0);
    SERVICES_ENV_LEAVE_OUT(lib);
}

// The two bad sizes must be caught from the numbers alone: with capacity + 1 there is no slot
// behind the last index.
TEST(Check, VectorAuditFindsDeadElementsAndBadSizes) {
    struct Case {
        const char* name;
        void (*breakIt)(_vector*);
        bool intact;
    } cases[] = {
        {"intact", [](_vector*) {}, true},
        {"element with no count left", [](_vector* v) { v->items[1]->count = 0; }, false},
        {"size beyond the slots", [](_vector* v) { v->size = v->capacity + 1; }, false},
        {"negative size", [](_vector* v) { v->size = -1; }, false},
    };
    for (const Case& c : cases) {
        _vector* v = vector_create();
        for (int i = 0; i < 3; ++i) {
            _wstring* s = string_of_int(i);
            vector_add(v, &s->head);
            object_free(&s->head);
        }
        // Neither kind of damage touches the items pointer, so items[1] can be reached for the
        // repair without a saved copy of it. The size goes back before the vector is audited again
        // and freed.
        const int32_t size = v->size;
        const uint16_t count = v->items[1]->count;
        c.breakIt(v);
        EXPECT_EQ(vector_audit(v), c.intact ? 1 : 0) << c.name;
        v->size = size;
        v->items[1]->count = count;
        EXPECT_EQ(vector_audit(v), 1) << c.name << ", repaired";
        object_free(&v->head);
    }
}

}  // namespace
