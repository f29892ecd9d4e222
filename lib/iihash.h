// _iihash: a small int -> int hash with overflow chains, owned by its caller
// (no object header, plain system memory). The piece-transform reader of
// the animation sets uses it to map piece numbers to transform indexes.
#pragma once

#include <cstdint>

struct _iihash_slot {
    int32_t used;        // 1 when the slot holds a pair
    int32_t key;
    int32_t value;
    _iihash_slot* next;  // overflow slot of the same bucket
};

struct _iihash {
    _iihash_slot* slots;  // bucketCount head slots
    int32_t bucketCount;
    int32_t itemCount;
};

// Zero-filled slot array, item count 0. A bucket count of 0 or less (or one
// that cannot be allocated) leaves a record that stores nothing.
void iihash_init(_iihash* hash, int bucketCount);
// Adds a pair. A key put twice keeps both pairs; the first one is found.
void iihash_put(_iihash* hash, int key, int value);
// The slot holding the key (its value field holds the value), or null.
_iihash_slot* iihash_get(_iihash* hash, int key);
// Removes the first pair of the key, if any.
void iihash_remove(_iihash* hash, int key);
// Releases the overflow slots and the slot array, not the record.
void iihash_destroy(_iihash* hash);
// The chain audit (run by iihash_destroy where KAVRO_CHECKS is on): 1 when
// every pair sits in the bucket its key names, an empty head slot starts no
// chain, overflow slots all hold pairs, no chain loops and the item count
// equals the pairs.
int iihash_audit(const _iihash* hash);
