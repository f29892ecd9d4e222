// test-links: lib
// Bug checks: a failed KAVRO_ASSERT logs its condition and place and ends
// the process in every build; the hash-table audit behind KAVRO_AUDIT finds
// a broken chain link, a wrong count and an entry missing from the index;
// the vector's reference-count audit finds an element whose count is gone.
#include "lib/check.h"

#include <gtest/gtest.h>

#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

TEST(CheckDeathTest, FailedAssertionLogsAndAborts) {
    int three = 3;
    EXPECT_DEATH(KAVRO_ASSERT(three == 4), "check failed: three == 4 at .*check_test.cpp");
    KAVRO_ASSERT(three == 3);
}

_hashtable* filled(int n) {
    _hashtable* t = hashtable_create(4);
    for (int i = 0; i < n; ++i) {
        _wstring* k = string_of_int(i);
        hashtable_insert_int(t, &k->head, i);
        object_free(&k->head);
    }
    return t;
}

_hashentry* some_entry(_hashtable* t) {
    for (uint32_t b = 0; b < t->bucketCount; ++b)
        if (t->buckets[b])
            return t->buckets[b];
    return nullptr;
}

TEST(Check, HashTableAuditFindsBrokenTables) {
    struct Case {
        const char* name;
        void (*breakIt)(_hashtable*, _hashentry*);
    } cases[] = {
        {"intact", [](_hashtable*, _hashentry*) {}},
        {"count off by one", [](_hashtable* t, _hashentry*) { ++t->entryCount; }},
        {"back link wrong", [](_hashtable*, _hashentry* e) { e->prev = e; }},
        {"entry in the wrong bucket", [](_hashtable*, _hashentry* e) { e->hash += 1; }},
    };
    for (const Case& c : cases) {
        _hashtable* t = filled(20);
        _hashentry* e = some_entry(t);
        ASSERT_NE(e, nullptr);
        _hashentry saved = *e;
        int32_t count = t->entryCount;
        c.breakIt(t, e);
        EXPECT_EQ(hashtable_audit(t), c.name == cases[0].name ? 1 : 0) << c.name;
        *e = saved;
        t->entryCount = count;
        EXPECT_EQ(hashtable_audit(t), 1) << c.name << ", repaired";
        object_free(&t->head);
    }
}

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
