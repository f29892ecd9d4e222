// _hashtable: chained hash map of counted keys and values.
//
// Entries are unlinked before their key and value are released, so a
// destructor that runs during a removal sees a consistent table.
#include "lib/hashtable.h"

#include "lib/check.h"
#include "lib/log.h"
#include "lib/string.h"
#include "lib/vector.h"

const uint32_t hashtable_primes[prime_table_length] = {
    53,       97,       193,      389,       769,       1543,      3079,      6151,      12289,
    24593,    49157,    98317,    196613,    393241,    786433,    1572869,   3145739,   6291469,
    12582917, 25165843, 50331653, 100663319, 201326611, 402653189, 805306457, 1610612741,
};

namespace {

// Largest minimum hashtable_create accepts.
constexpr uint32_t kMaxMinimum = 0x40000000u;

void destroy_hashtable(_object* o) { hashtable_destroy(reinterpret_cast<_hashtable*>(o)); }

uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

template <typename T>
uint32_t content_hash(const T* a) {
    uint32_t h = static_cast<uint32_t>(a->length);
    for (int32_t i = 0; i < a->length; ++i)
        h = h * 31 + static_cast<uint32_t>(a->data[i]);
    return h;
}

// object_hash gives every array its address, while object_equals compares
// byte, short and int arrays by content: two equal arrays would then carry
// different stored hashes and never find each other. Those three kinds are
// hashed by content here, so that keys that are equal always hash equal.
uint32_t key_hash(_object* key) {
    if (key) {
        switch (key->tag) {
        case TAG_BYTEARR: return content_hash(reinterpret_cast<_bytearr*>(key));
        case TAG_SHORTARR: return content_hash(reinterpret_cast<_shortarr*>(key));
        case TAG_INTARR: return content_hash(reinterpret_cast<_intarr*>(key));
        default: break;
        }
    }
    return object_hash(key);
}

// The key's hash spread over all bits: object_hash of a boxed int or a short
// string differs mostly in its low bits, which a prime modulus alone would
// not mix well.
uint32_t mixed_hash(_object* key) {
    uint32_t h = key_hash(key);
    h += ~(h << 9);
    h ^= rotr(h, 14);
    h += h << 4;
    h ^= rotr(h, 10);
    return h;
}

// Computed in 64 bits: the top primes times 65 do not fit 32.
uint32_t load_limit(uint32_t buckets) {
    return static_cast<uint32_t>(static_cast<uint64_t>(buckets) * max_load_factor / 100);
}

// ------------------------------------------------------------------ index

constexpr uint32_t kFirstIndexSlots = 64;

uint32_t finish(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Over every code unit of a string (equal strings are equal by content, so
// they meet here); other keys keep the hash their chain uses, which already
// tells apart what object_equals tells apart.
uint32_t index_hash(_object* key) {
    if (key && key->tag == TAG_WSTRING) {
        auto* s = reinterpret_cast<_wstring*>(key);
        uint32_t h = 2166136261u ^ static_cast<uint32_t>(s->length);
        int32_t i = 0;
        for (; i + 1 < s->length; i += 2)
            h = (h ^ (static_cast<uint32_t>(s->units[i]) | static_cast<uint32_t>(s->units[i + 1]) << 16)) * 16777619u;
        if (i < s->length)
            h = (h ^ s->units[i]) * 16777619u;
        return finish(h);
    }
    return finish(mixed_hash(key));
}

_hashentry** index_slot(_hashtable* t, uint32_t indexHash) { return &t->index[indexHash & t->indexMask]; }

void index_link(_hashtable* t, _hashentry* e) {
    if (!t->index)
        return;
    _hashentry** slot = index_slot(t, e->indexHash);
    e->indexNext = *slot;
    *slot = e;
}

void index_unlink(_hashtable* t, _hashentry* e) {
    if (!t->index)
        return;
    for (_hashentry** link = index_slot(t, e->indexHash); *link; link = &(*link)->indexNext) {
        if (*link == e) {
            *link = e->indexNext;
            return;
        }
    }
}

// Doubles the index once it holds more entries than slots; without memory
// for a larger one it keeps the one it has (lookups stay right, only slower).
void index_grow(_hashtable* t) {
    if (!t->index || static_cast<uint32_t>(t->entryCount) <= t->indexMask + 1 || t->indexMask >= 0x3FFFFFFFu)
        return;
    uint32_t slots = (t->indexMask + 1) * 2;
    int64_t bytes = static_cast<int64_t>(slots) * sizeof(_hashentry*);
    if (bytes > INT32_MAX)
        return;
    auto* fresh = static_cast<_hashentry**>(Memory_Calloc(static_cast<int>(slots), sizeof(_hashentry*)));
    if (!fresh)
        return;
    for (uint32_t i = 0; i <= t->indexMask; ++i) {
        while (_hashentry* e = t->index[i]) {
            t->index[i] = e->indexNext;
            _hashentry** slot = &fresh[e->indexHash & (slots - 1)];
            e->indexNext = *slot;
            *slot = e;
        }
    }
    Memory_Free(t->index);
    t->index = fresh;
    t->indexMask = slots - 1;
}

// ------------------------------------------------------------------ chains

void chain_link_head(_hashtable* t, _hashentry* e) {
    _hashentry** head = &t->buckets[e->hash % t->bucketCount];
    e->prev = nullptr;
    e->next = *head;
    if (*head)
        (*head)->prev = e;
    *head = e;
}

void chain_unlink(_hashtable* t, _hashentry* e) {
    if (e->prev)
        e->prev->next = e->next;
    else
        t->buckets[e->hash % t->bucketCount] = e->next;
    if (e->next)
        e->next->prev = e->prev;
}

// Takes the entry out of its chain and the index, and out of the count.
void unlink_entry(_hashtable* t, _hashentry* e) {
    chain_unlink(t, e);
    index_unlink(t, e);
    --t->entryCount;
}

// The chains' back links after a regrouping that set only the forward ones.
void relink_prev(_hashtable* t) {
    for (uint32_t b = 0; b < t->bucketCount; ++b) {
        _hashentry* prev = nullptr;
        for (_hashentry* e = t->buckets[b]; e; e = e->next) {
            e->prev = prev;
            prev = e;
        }
    }
}

// The entry of an equal key, or null.
_hashentry* find(_hashtable* t, _object* key, uint32_t indexHash) {
    if (t->index) {
        for (_hashentry* e = *index_slot(t, indexHash); e; e = e->indexNext)
            if (e->indexHash == indexHash && object_equals(key, e->key))
                return e;
        return nullptr;
    }
    uint32_t hash = mixed_hash(key);
    for (_hashentry* e = t->buckets[hash % t->bucketCount]; e; e = e->next)
        if (e->hash == hash && object_equals(key, e->key))
            return e;
    return nullptr;
}

_hashentry* find_entry(_hashtable* t, _object* key) { return t ? find(t, key, index_hash(key)) : nullptr; }

void free_entry(_hashentry* e) {
    object_free(e->value);
    object_free(e->key);
    Memory_Free(e);
}

// Moves the table to the next prime, reusing the stored hashes. When a new
// bucket array cannot be had, the old one is stretched in place; when that
// fails too, the table keeps its size (and tries again on a later insert).
void grow(_hashtable* t) {
    if (t->primeIndex >= prime_table_length - 1)
        return;
    uint32_t oldSize = t->bucketCount;
    uint32_t newSize = hashtable_primes[t->primeIndex + 1];
    auto* fresh = static_cast<_hashentry**>(Memory_Calloc(static_cast<int>(newSize), sizeof(_hashentry*)));
    if (fresh) {
        for (uint32_t b = 0; b < oldSize; ++b) {
            _hashentry* e = t->buckets[b];
            while (e) {
                _hashentry* next = e->next;
                uint32_t nb = e->hash % newSize;
                e->next = fresh[nb];
                fresh[nb] = e;
                e = next;
            }
        }
        Memory_Free(t->buckets);
        t->buckets = fresh;
    } else {
        int64_t bytes = static_cast<int64_t>(newSize) * sizeof(_hashentry*);
        _hashentry** stretched = nullptr;
        if (bytes <= INT32_MAX)
            stretched = static_cast<_hashentry**>(Memory_Realloc(t->buckets, static_cast<int>(bytes)));
        if (!stretched) {
            KAVRO_LOGE("hashtable: cannot grow to %u buckets", newSize);
            return;
        }
        for (uint32_t b = oldSize; b < newSize; ++b)
            stretched[b] = nullptr;
        for (uint32_t b = 0; b < oldSize; ++b) {
            _hashentry** link = &stretched[b];
            while (*link) {
                _hashentry* e = *link;
                uint32_t nb = e->hash % newSize;
                if (nb == b) {
                    link = &e->next;
                    continue;
                }
                *link = e->next;
                e->next = stretched[nb];
                stretched[nb] = e;
            }
        }
        t->buckets = stretched;
    }
    t->bucketCount = newSize;
    ++t->primeIndex;
    t->loadLimit = load_limit(newSize);
    relink_prev(t);
}

// The n-th entry in table order, or null.
_hashentry* entry_at(_hashtable* t, int n) {
    if (!t || n < 0 || n >= t->entryCount)
        return nullptr;
    for (uint32_t b = 0; b < t->bucketCount; ++b)
        for (_hashentry* e = t->buckets[b]; e; e = e->next)
            if (n-- == 0)
                return e;
    return nullptr;
}

// Unlinks every entry and releases them one by one.
void release_all(_hashtable* t) {
    for (uint32_t b = 0; b < t->bucketCount; ++b) {
        while (_hashentry* e = t->buckets[b]) {
            unlink_entry(t, e);
            free_entry(e);
        }
    }
}

}  // namespace

_hashtable* hashtable_create(int minimum) {
    if (static_cast<uint32_t>(minimum) > kMaxMinimum)
        return nullptr;
    int index = 0;
    while (index < prime_table_length - 1 && hashtable_primes[index] <= static_cast<uint32_t>(minimum))
        ++index;
    uint32_t size = hashtable_primes[index];
    hashtable_register_kind();
    auto* t = reinterpret_cast<_hashtable*>(object_create(TAG_HASHTABLE, sizeof(_hashtable)));
    if (!t)
        return nullptr;
    int64_t bytes = static_cast<int64_t>(size) * sizeof(_hashentry*);
    t->buckets = bytes <= INT32_MAX ? static_cast<_hashentry**>(Memory_Malloc(static_cast<int>(bytes))) : nullptr;
    if (!t->buckets) {
        Memory_Free(t);
        return nullptr;
    }
    t->bucketCount = size;
    t->primeIndex = index;
    t->loadLimit = load_limit(size);
    // Without an index the table still works, walking its chains.
    t->index = static_cast<_hashentry**>(Memory_Calloc(static_cast<int>(kFirstIndexSlots), sizeof(_hashentry*)));
    t->indexMask = t->index ? kFirstIndexSlots - 1 : 0;
    return t;
}

int hashtable_audit(_hashtable* table) {
    if (!table)
        return 1;
    if (table->entryCount < 0 || table->primeIndex < 0 || table->primeIndex >= prime_table_length ||
        table->bucketCount != hashtable_primes[table->primeIndex] || !table->buckets)
        return 0;
    // Every walk stops after entryCount steps, so a chain that loops back on
    // itself is found rather than followed for ever.
    int64_t seen = 0;
    for (uint32_t b = 0; b < table->bucketCount; ++b) {
        _hashentry* prev = nullptr;
        for (_hashentry* e = table->buckets[b]; e; prev = e, e = e->next) {
            if (e->prev != prev || e->hash % table->bucketCount != b || ++seen > table->entryCount)
                return 0;
            if (!object_held(e->key) || !object_held(e->value))
                return 0;
            if (table->index) {
                _hashentry* i = table->index[e->indexHash & table->indexMask];
                for (int32_t steps = 0; i && i != e && steps < table->entryCount; ++steps)
                    i = i->indexNext;
                if (i != e)
                    return 0;
            }
        }
    }
    if (seen != table->entryCount)
        return 0;
    if (table->index) {
        // Each chain entry is in its slot; the slots hold nothing else.
        int64_t indexed = 0;
        for (uint32_t s = 0; s <= table->indexMask; ++s)
            for (_hashentry* i = table->index[s]; i; i = i->indexNext)
                if ((i->indexHash & table->indexMask) != s || ++indexed > table->entryCount)
                    return 0;
        if (indexed != table->entryCount)
            return 0;
    }
    return 1;
}

void hashtable_destroy(_hashtable* table) {
    if (!table)
        return;
    KAVRO_AUDIT(hashtable_audit(table));
    release_all(table);
    Memory_Free(table->buckets);
    Memory_Free(table->index);
    Memory_Free(table);
}

int hashtable_insert(_hashtable* table, _object* key, _object* value) {
    if (!table)
        return 0;
    // Held across the removal of an older entry, which may drop the last
    // other reference to the very key or value being stored.
    object_addref(key);
    object_addref(value);
    uint32_t indexHash = index_hash(key);
    _hashentry* old = find(table, key, indexHash);
    // A table a script made takes a new entry only inside the scripts'
    // memory cap; a replaced entry needs no more.
    if (!old && !object_watch_may_grow(&table->head, sizeof(_hashentry))) {
        object_free(value);
        object_free(key);
        return 0;
    }
    if (old) {
        unlink_entry(table, old);
        free_entry(old);
    }
    ++table->entryCount;
    if (static_cast<uint32_t>(table->entryCount) > table->loadLimit)
        grow(table);
    auto* e = static_cast<_hashentry*>(Memory_Malloc(sizeof(_hashentry)));
    if (!e) {
        --table->entryCount;
        object_free(value);
        object_free(key);
        return 0;
    }
    e->hash = mixed_hash(key);
    e->indexHash = indexHash;
    e->key = key;
    e->value = value;
    chain_link_head(table, e);
    index_link(table, e);
    index_grow(table);
    object_watch_resized(&table->head);
    return -1;
}

int hashtable_insert_int(_hashtable* table, _object* key, int value) {
    if (!table)
        return 0;
    _integer* box = integer_create(value);
    if (!box)
        return 0;
    int result = hashtable_insert(table, key, &box->head);
    object_free(&box->head);
    return result;
}

_object* hashtable_search(_hashtable* table, _object* key) {
    _hashentry* e = find_entry(table, key);
    return e ? object_addref(e->value) : nullptr;
}

int hashtable_search_int(_hashtable* table, _object* key) {
    _hashentry* e = find_entry(table, key);
    // Only a boxed int has a payload to lend; any other value reads as 0.
    if (!e || !object_has_tag(e->value, TAG_INTEGER))
        return 0;
    return reinterpret_cast<_integer*>(e->value)->value;
}

int hashtable_containkey(_hashtable* table, _object* key) { return find_entry(table, key) ? 1 : 0; }

int hashtable_contains(_hashtable* table, _object* value) {
    if (!table)
        return 0;
    for (uint32_t b = 0; b < table->bucketCount; ++b)
        for (_hashentry* e = table->buckets[b]; e; e = e->next)
            if (object_equals(value, e->value))
                return 1;
    return 0;
}

int hashtable_count(_hashtable* table) { return table ? table->entryCount : 0; }

void hashtable_remove(_hashtable* table, _object* key) {
    if (!table)
        return;
    _hashentry* e = find_entry(table, key);
    if (!e)
        return;
    unlink_entry(table, e);
    free_entry(e);
    object_watch_resized(&table->head);
}

void hashtable_clear(_hashtable* table) {
    if (!table || table->entryCount == 0)
        return;
    _objectarr* keys = objectarr_create(table->entryCount);
    if (!keys) {
        release_all(table);
        return;
    }
    int n = 0;
    for (uint32_t b = 0; b < table->bucketCount; ++b)
        for (_hashentry* e = table->buckets[b]; e; e = e->next)
            objectarr_set(keys, n++, e->key);
    for (int i = 0; i < n; ++i)
        hashtable_remove(table, keys->data[i]);
    object_free(&keys->head);
    // Keys that never find themselves (a null key, or one whose hash changed
    // while stored) are unlinked directly so the table really is empty.
    if (table->entryCount > 0)
        release_all(table);
    object_watch_resized(&table->head);
}

_vector* hashtable_enumKeys(_hashtable* table) {
    if (!table)
        return nullptr;
    _vector* keys = vector_create1(table->entryCount);
    if (!keys)
        return nullptr;
    for (uint32_t b = 0; b < table->bucketCount; ++b)
        for (_hashentry* e = table->buckets[b]; e; e = e->next)
            vector_add(keys, e->key);
    return keys;
}

_object* hashtable_getkey(_hashtable* table, int n) {
    _hashentry* e = entry_at(table, n);
    return e ? object_addref(e->key) : nullptr;
}

_object* hashtable_search_by_index(_hashtable* table, int n) {
    _hashentry* e = entry_at(table, n);
    return e ? object_addref(e->value) : nullptr;
}

void hashtable_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_HASHTABLE, destroy_hashtable);
        return true;
    }();
    (void)done;
}
