// _hashtable: the chained hash map from counted keys to counted values.
// Keys match by object_equals (strings by content, boxed numbers by value,
// byte/short/int arrays by content, anything else by identity). Bucket
// counts step through a fixed table of primes; the table grows when its
// entries exceed 65% of its buckets and never shrinks. Takes no lock.
//
// The bucket a key lands in comes from the key's own hash, which for strings
// is coarse (many names share one), so chains can grow long; the chains and
// their order are what enumeration shows and stay as they are. Lookups go
// through a second, private index keyed by a hash over the key's whole
// content, so that finding, replacing and removing an entry stay near
// constant time whatever the chains look like.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _vector;

// One chain link (a plain allocator block, no object header).
struct _hashentry {
    _object* key;      // counted reference
    _object* value;    // counted reference
    uint32_t hash;     // mixed hash of the key, reused when the table grows
    _hashentry* next;  // following entry of the chain
    _hashentry* prev;  // previous entry of the chain; null at its head
    _hashentry* indexNext;  // following entry of the same index slot
    uint32_t indexHash;     // hash over the key's whole content
};

struct _hashtable {
    _object head;
    uint32_t bucketCount;  // always one of hashtable_primes
    _hashentry** buckets;  // chain heads
    int32_t entryCount;
    uint32_t loadLimit;    // bucketCount * max_load_factor / 100
    int32_t primeIndex;    // position of bucketCount in hashtable_primes
    _hashentry** index;    // 2^n slots by indexHash; null: lookups walk the chains
    uint32_t indexMask;    // slot count - 1
};

constexpr int prime_table_length = 26;
constexpr uint32_t max_load_factor = 65;  // a percentage
extern const uint32_t hashtable_primes[prime_table_length];

// Construction and destruction. The bucket count is the first prime greater
// than the minimum; null when the minimum is above 0x40000000 (compared
// unsigned, so a negative minimum is refused too) or memory runs out.
_hashtable* hashtable_create(int minimum);
// The chain audit (run by hashtable_destroy where KAVRO_CHECKS is on):
// walks every chain and the index: the bucket count is the prime of its
// index, links agree both ways, no chain loops, every entry sits in its
// bucket and its index slot and the index holds nothing else, the count
// matches, and every key and value still has a count. 1 when sound.
int hashtable_audit(_hashtable* table);
// The destructor: releases every key, value and entry, then the table.
void hashtable_destroy(_hashtable* table);

// Storing. -1 when stored, 0 when the entry could not be allocated (an older
// entry of an equal key is then already gone).
int hashtable_insert(_hashtable* table, _object* key, _object* value);
int hashtable_insert_int(_hashtable* table, _object* key, int value);

// Lookup. hashtable_search returns a new reference; hashtable_search_int
// lends the payload of a boxed int value (0 when absent).
_object* hashtable_search(_hashtable* table, _object* key);
int hashtable_search_int(_hashtable* table, _object* key);
int hashtable_containkey(_hashtable* table, _object* key);
int hashtable_contains(_hashtable* table, _object* value);
int hashtable_count(_hashtable* table);

// Removal.
void hashtable_remove(_hashtable* table, _object* key);
void hashtable_clear(_hashtable* table);

// Table order: bucket 0 first, each chain from its head (the most recently
// inserted entry of that bucket first).
_vector* hashtable_enumKeys(_hashtable* table);
_object* hashtable_getkey(_hashtable* table, int n);
_object* hashtable_search_by_index(_hashtable* table, int n);

// Registers how TAG_HASHTABLE records are freed (also done on first create).
void hashtable_register_kind();
