// _iihash: int -> int hash with overflow chains.
#include "lib/iihash.h"

#include <cstdlib>

#include "lib/check.h"

namespace {

// The bucket of a key: its absolute value modulo the bucket count, taken in
// unsigned arithmetic so that even the most negative int has a bucket.
int bucket_of(const _iihash* h, int key) {
    // Widened before negating, since -INT32_MIN does not fit 32 bits: with 10 buckets it becomes
    // 2147483648 and lands in bucket 8. Keys 7 and -7 share a bucket, so callers still compare the
    // full key.
    int64_t k = key;
    uint64_t magnitude = static_cast<uint64_t>(k < 0 ? -k : k);
    return static_cast<int>(magnitude % static_cast<uint64_t>(h->bucketCount));
}

// Keeps bucket_of from dividing by zero: a record that iihash_init could not fill has bucketCount
// 0.
bool usable(const _iihash* h) { return h && h->slots && h->bucketCount > 0; }

}  // namespace

void iihash_init(_iihash* hash, int bucketCount) {
    if (!hash)
        return;
    // Overwrites the fields without freeing anything, so a record in use must go through
    // iihash_destroy first.
    hash->slots = nullptr;
    hash->bucketCount = 0;
    hash->itemCount = 0;
    if (bucketCount <= 0)
        return;
    hash->slots = static_cast<_iihash_slot*>(std::calloc(static_cast<size_t>(bucketCount), sizeof(_iihash_slot)));
    if (hash->slots)
        hash->bucketCount = bucketCount;
}

void iihash_put(_iihash* hash, int key, int value) {
    if (!usable(hash))
        return;
    _iihash_slot* slot = &hash->slots[bucket_of(hash, key)];
    // An unused head has no chain behind it, so it can be filled directly.
    if (slot->used) {
        // Appended at the chain's end, so the earliest pair of a key stays
        // the first one found.
        while (slot->next)
            slot = slot->next;
        // Zero-filling leaves next null, which ends the chain. On failure the pair is dropped and
        // the count stays as it was.
        auto* extra = static_cast<_iihash_slot*>(std::calloc(1, sizeof(_iihash_slot)));
        if (!extra)
            return;
        slot->next = extra;
        slot = extra;
    }
    slot->used = 1;
    slot->key = key;
    slot->value = value;
    ++hash->itemCount;
}

// The slot belongs to the table; a later iihash_remove in the same bucket may free it or overwrite
// it with another pair.
_iihash_slot* iihash_get(_iihash* hash, int key) {
    if (!usable(hash))
        return nullptr;
    // The used test matters for key 0, which a zero-filled head would otherwise match.
    for (_iihash_slot* slot = &hash->slots[bucket_of(hash, key)]; slot; slot = slot->next)
        if (slot->used && slot->key == key)
            return slot;
    return nullptr;
}

void iihash_remove(_iihash* hash, int key) {
    if (!usable(hash))
        return;
    _iihash_slot* head = &hash->slots[bucket_of(hash, key)];
    if (head->used && head->key == key) {
        // The head is part of the array and cannot be freed alone, so the second pair moves into
        // it: with 5 buckets, removing 3 from 3, 8, 13 leaves 8 in the head, linked to 13.
        if (_iihash_slot* next = head->next) {
            *head = *next;
            std::free(next);
        } else {
            head->used = 0;
        }
        --hash->itemCount;
        return;
    }
    for (_iihash_slot* prev = head; prev->next; prev = prev->next) {
        _iihash_slot* slot = prev->next;
        if (slot->used && slot->key == key) {
            prev->next = slot->next;
            std::free(slot);
            --hash->itemCount;
            return;
        }
    }
}

int iihash_audit(const _iihash* hash) {
    if (!hash)
        return 1;
    if (!hash->slots)
        return hash->bucketCount == 0 && hash->itemCount == 0 ? 1 : 0;
    if (hash->bucketCount <= 0 || hash->itemCount < 0)
        return 0;
    int64_t pairs = 0;
    for (int b = 0; b < hash->bucketCount; ++b) {
        const _iihash_slot* head = &hash->slots[b];
        if (!head->used && head->next)
            return 0;
        for (const _iihash_slot* slot = head; slot; slot = slot->next) {
            if (slot != head && !slot->used)
                return 0;
            // Only an empty head gets here.
            if (!slot->used)
                continue;
            // Counting stops the walk of a looping chain.
            if (bucket_of(hash, slot->key) != b || ++pairs > hash->itemCount)
                return 0;
        }
    }
    return pairs == hash->itemCount ? 1 : 0;
}

void iihash_destroy(_iihash* hash) {
    if (!hash)
        return;
    KAVRO_AUDIT(iihash_audit(hash));
    if (hash->slots) {
        for (int i = 0; i < hash->bucketCount; ++i) {
            _iihash_slot* slot = hash->slots[i].next;
            while (slot) {
                // Read before the slot is freed.
                _iihash_slot* next = slot->next;
                std::free(slot);
                slot = next;
            }
        }
        std::free(hash->slots);
    }
    // Cleared so that a second destroy finds nothing to free and later puts and lookups do
    // nothing.
    hash->slots = nullptr;
    hash->bucketCount = 0;
    hash->itemCount = 0;
}
