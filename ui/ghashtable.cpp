// Hash map of the toolkit: the key mixing, bucket sizing from the prime
// table and growth by re-linking the nodes on their stored hashes.
#include "ui/ghashtable.h"

#include "lib/memory.h"

namespace UI {

// Keeps counted values in node chains that hang from a bucket array, each node storing the full
// mixed hash of its key. Lookup, insertion and removal derive the bucket from that hash in the
// same way, so a key has one place for a given bucket count. Access by index walks the buckets
// from the start, so an index holds only until the table next changes. If no array could be
// allocated there are zero buckets, and the table acts as empty.
const uint32_t GHashtable::kPrimes[kPrimeCount] = {
    7,        13,       23,       43,       53,        97,        193,       389,       769,      1543,
    3079,     6151,     12289,    24593,    49157,     98317,     196613,    393241,    786433,   1572869,
    3145739,  6291469,  12582917, 25165843, 50331653,  100663319, 201326611, 402653189, 805306457, 1610612741};

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined. rotr(1, 14) moves bit 0 to bit 18
// and gives 0x40000.
uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

// Bucket count x 75 / 100 in 64 bits: the product leaves 32 bits from the
// larger primes on.
uint32_t threshold_of(uint32_t buckets) { return static_cast<uint32_t>(uint64_t{buckets} * 75 / 100); }

}  // namespace

// All steps wrap modulo 2^32. Key 0 becomes 0xFFFFFFFF in the first step, turns to 0 when xored
// with its own rotation, and stays 0.
uint32_t GHashtable::hashImpl(uint32_t k) {
    uint32_t h = k + ~(k << 9);
    h ^= rotr(h, 14);
    h += h << 4;
    h ^= rotr(h, 10);
    return h;
}

GHashtable::GHashtable(int capacity, int keyKind) : keyKind_(keyKind) {
    uint32_t want = static_cast<uint32_t>(capacity);
    step_ = 0;
    // Picks the first prime above the capacity: 6 keeps step 0 with 7 buckets, and 13 gets 23. A
    // capacity above every entry stays at the last step.
    if (want > 6) {
        step_ = kPrimeCount - 1;
        for (int i = 1; i < kPrimeCount; ++i)
            if (kPrimes[i] > want) {
                step_ = i;
                break;
            }
    }
    // Sizing is capped by the allocator: a table too big to allocate
    // starts from the smallest one.
    auto** t = static_cast<Node**>(Memory_Calloc(static_cast<int>(kPrimes[step_]), sizeof(Node*)));
    if (!t && step_ > 0) {
        step_ = 0;
        t = static_cast<Node**>(Memory_Calloc(static_cast<int>(kPrimes[0]), sizeof(Node*)));
    }
    table_ = t;
    buckets_ = t ? kPrimes[step_] : 0;
    threshold_ = threshold_of(buckets_);
}

GHashtable::~GHashtable() {
    // Qualified because the count() method of this class hides the inherited field.
    BaseObject::count = kDestroying;
    for (uint32_t b = 0; b < buckets_; ++b) {
        Node* n = table_[b];
        table_[b] = nullptr;
        while (n) {
            Node* next = n->next;
            releaseNode(n);
            n = next;
        }
    }
    entries_ = 0;
    Memory_Free(table_);
}

void GHashtable::releaseNode(Node* n) {
    GObject::free(n->value);
    // Integer keys are plain words and must never be released as pointers.
    if (keyKind_ == kObjectKeys)
        GObject::free(reinterpret_cast<GObject*>(n->key));
    Memory_Free(n);
}

GHashtable::Node* GHashtable::find(intptr_t key, uint32_t h) const {
    if (!buckets_)
        return nullptr;
    // The hash covers only the low 32 bits of the key, so the full key is compared as well.
    for (Node* n = table_[indexFor(buckets_, h)]; n; n = n->next)
        if (n->hash == h && n->key == key)
            return n;
    return nullptr;
}

GObject* GHashtable::searchNR(intptr_t key) const {
    Node* n = find(key, hash(key));
    return n ? n->value : nullptr;
}

GObject* GHashtable::search(intptr_t key) const { return GObject::ref(searchNR(key)); }

int GHashtable::insert(intptr_t key, GObject* value) {
    if (!buckets_)
        return 0;
    uint32_t h = hash(key);
    Node* old = find(key, h);
    // For a key already held, the same value means there is nothing to do; for an absent key, a
    // null value stores nothing and still returns 1.
    if (old ? old->value == value : value == nullptr)
        return 1;
    if (old)
        remove(key);
    auto* n = static_cast<Node*>(Memory_Malloc(sizeof(Node)));
    if (!n)
        return 0;
    // With 7 buckets the threshold is 5, so the sixth entry triggers growth to 13. This comes
    // before the bucket index is computed, which must use the new bucket count.
    if (static_cast<uint32_t>(++entries_) > threshold_)
        expand();
    n->key = key;
    if (keyKind_ == kObjectKeys)
        GObject::addRef(reinterpret_cast<GObject*>(key));
    n->value = GObject::ref(value);
    n->hash = h;
    uint32_t b = indexFor(buckets_, h);
    n->next = table_[b];
    table_[b] = n;
    return 1;
}

void GHashtable::expand() {
    if (step_ >= kPrimeCount - 1)
        return;
    uint32_t fresh = kPrimes[step_ + 1];
    auto** t = static_cast<Node**>(Memory_Calloc(static_cast<int>(fresh), sizeof(Node*)));
    // Out of memory: the chains grow longer instead.
    if (!t)
        return;
    // Raised only once the new array exists, so step_ keeps matching buckets_ and a later insert
    // over the threshold tries again.
    ++step_;
    for (uint32_t b = 0; b < buckets_; ++b) {
        Node* n = table_[b];
        while (n) {
            // Saved first, because linking the node into the new array overwrites its next
            // pointer.
            Node* next = n->next;
            uint32_t nb = indexFor(fresh, n->hash);
            n->next = t[nb];
            t[nb] = n;
            n = next;
        }
    }
    Memory_Free(table_);
    table_ = t;
    buckets_ = fresh;
    threshold_ = threshold_of(fresh);
}

void GHashtable::remove(intptr_t key) {
    if (!buckets_)
        return;
    uint32_t h = hash(key);
    // Points at whichever pointer leads to the current node, the bucket head or the previous
    // node's next, so one assignment unlinks either case.
    Node** link = &table_[indexFor(buckets_, h)];
    for (Node* n = *link; n; link = &n->next, n = n->next) {
        if (n->hash == h && n->key == key) {
            *link = n->next;
            --entries_;
            // Unlinked first: a destructor the release runs may use the table.
            releaseNode(n);
            return;
        }
    }
}

const GHashtable::Node* GHashtable::nodeAt(int index) const {
    if (index < 0 || index >= entries_)
        return nullptr;
    int i = 0;
    for (uint32_t b = 0; b < buckets_; ++b)
        for (Node* n = table_[b]; n; n = n->next)
            if (i++ == index)
                return n;
    return nullptr;
}

GObject* GHashtable::getKey(int index) const {
    const Node* n = nodeAt(index);
    return n && keyKind_ == kObjectKeys ? GObject::ref(reinterpret_cast<GObject*>(n->key)) : nullptr;
}

// Writes 0 for an index out of range, the same as for an entry whose key is 0, so the caller must
// check the index against count().
void GHashtable::getKey(int index, intptr_t* key) const {
    const Node* n = nodeAt(index);
    if (key)
        *key = n ? n->key : 0;
}

GObject* GHashtable::searchByIndex(int index) const {
    const Node* n = nodeAt(index);
    return n ? GObject::ref(n->value) : nullptr;
}

void GHashtable::clear(uint8_t) {
    // Starts again from the first node each time, since a removal shifts the order and the
    // destructors it runs may change the table.
    while (entries_ > 0) {
        const Node* n = nodeAt(0);
        if (!n)
            break;
        remove(n->key);
    }
}

}  // namespace UI
