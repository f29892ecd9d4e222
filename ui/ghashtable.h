// The toolkit's chained hash map from integer or object keys (by identity)
// to counted UI object values; program widget tables, callback tables and
// the grid layout's constraints use it. Bucket counts follow a fixed prime
// table and the table grows past 75% of its buckets.
#pragma once

#include <cstdint>

#include "ui/gobject.h"

namespace UI {

class GHashtable : public GObject {
public:
    enum EHashtableKeyType { kObjectKeys = 1, kIntegerKeys = 2 };
    static constexpr int kPrimeCount = 30;
    static const uint32_t kPrimes[kPrimeCount];

    GHashtable(int capacity, int keyKind);
    ~GHashtable() override;

    // Both key forms share one routine over the key word. insert returns 1
    // when the entry is stored (or already held), 0 when memory ran out.
    int insert(intptr_t key, GObject* value);
    int insert(GObject* key, GObject* value) { return insert(reinterpret_cast<intptr_t>(key), value); }
    // A new reference, null when absent.
    GObject* search(intptr_t key) const;
    GObject* search(GObject* key) const { return search(reinterpret_cast<intptr_t>(key)); }
    // Lent.
    GObject* searchNR(intptr_t key) const;
    GObject* searchNR(GObject* key) const { return searchNR(reinterpret_cast<intptr_t>(key)); }
    int containKey(intptr_t key) const { return searchNR(key) != nullptr; }
    int containKey(GObject* key) const { return containKey(reinterpret_cast<intptr_t>(key)); }
    void remove(intptr_t key);
    void remove(GObject* key) { remove(reinterpret_cast<intptr_t>(key)); }
    int count() const { return entries_; }
    // Iteration order: buckets ascending, each chain from its head.
    GObject* getKey(int index) const;
    void getKey(int index, intptr_t* key) const;
    GObject* searchByIndex(int index) const;
    void clear(uint8_t unused = 0);

    static uint32_t hash(intptr_t key) { return hashImpl(static_cast<uint32_t>(key)); }
    static uint32_t hashImpl(uint32_t key);
    static uint32_t indexFor(uint32_t buckets, uint32_t h) { return h % buckets; }

    uint32_t bucketCount() const { return buckets_; }
    uint32_t threshold() const { return threshold_; }

private:
    struct Node {
        intptr_t key;
        GObject* value;
        uint32_t hash;
        Node* next;
    };
    Node* find(intptr_t key, uint32_t h) const;
    const Node* nodeAt(int index) const;
    void expand();
    void releaseNode(Node* node);

    uint32_t buckets_ = 0;
    Node** table_ = nullptr;
    int32_t entries_ = 0;
    uint32_t threshold_ = 0;
    int step_ = 0;
    int keyKind_;
};

}  // namespace UI
