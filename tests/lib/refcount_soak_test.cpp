// test-labels: valgrind
// Reference-count soak: a seeded random run of creating values, storing
// them in vectors, hash tables and insertion-ordered maps (and in arrays and
// vectors stored there in turn), replacing, removing, copying and dropping
// them. A model of every
// holder predicts each live value's count; the run checks the counts as it
// goes and ends with every block given back to the allocator.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "cpci/threads/monitor.h"
#include "framework/global.h"
#include "lib/hashtable.h"
#include "lib/sorthashtable.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Drives random operations on runtime vectors, hash tables and ordered maps while Soak repeats
// each one on a model built from standard containers. gain and lose keep the expected count of
// each live value, and check_counts compares it with the count in the object's header. Control
// goes from run through one_step to one of the step methods; finish must come last, because Soak
// has no destructor that frees runtime objects. The test installs a process object with a monitor
// in GLOBAL before any map is used. obj relies on runtime types starting with their object header.
_object* obj(void* p) { return static_cast<_object*>(p); }

// Kept small so that random keys often hit an entry already stored, which exercises replacement
// and removal. Maps draw from half of it.
constexpr int kKeyRange = 48;

class Soak {
public:
    explicit Soak(uint32_t seed) : rng_(seed) {
        for (auto& v : vectors_)
            v.vector = vector_create();
        for (size_t i = 0; i < kTables; ++i) {
            tables_[i].table = hashtable_create(0);
            // Tables 1 and 3 get string keys, 0 and 2 boxed ints; the maps use the opposite
            // parity, so both container types meet both kinds of key.
            tables_[i].stringKeys = i % 2 == 1;
        }
        for (size_t i = 0; i < kMaps; ++i) {
            maps_[i].map = sorthashtable_create();
            maps_[i].stringKeys = i % 2 == 0;
        }
    }

    void run(int steps) {
        for (int step = 0; step < steps; ++step) {
            one_step();
            // A check walks all live values, so it runs only now and then; the call after the loop
            // covers the remaining steps.
            if (step % 97 == 0)
                check_counts(step);
        }
        check_counts(steps);
    }

    // Drops every holder the run still has.
    void finish() {
        for (auto& v : vectors_) {
            // Freeing the container drops its reference to each element. The model follows slot by
            // slot, so a value stored twice is lost twice.
            object_free(obj(v.vector));
            for (_object* e : v.model)
                lose(e);
            v.model.clear();
        }
        for (auto& t : tables_) {
            object_free(obj(t.table));
            for (auto& kv : t.model) {
                lose(kv.second.first);
                lose(kv.second.second);
            }
            t.model.clear();
        }
        for (auto& m : maps_) {
            object_free(obj(m.map));
            for (auto& entry : m.model) {
                // The same shares as in map_forget: three references to the key and two to the
                // value.
                for (int i = 0; i < 3; ++i)
                    lose(entry.key);
                lose(entry.value);
                lose(entry.value);
            }
            m.model.clear();
        }
        for (_object* o : held_) {
            object_free(o);
            lose(o);
        }
        // No step may follow: held_leaves_ still lists the freed leaves, and the container
        // pointers are not reset.
        held_.clear();
        EXPECT_TRUE(expected_.empty()) << expected_.size() << " values left in the model";
    }

private:
    static constexpr size_t kVectors = 3;
    static constexpr size_t kTables = 4;
    static constexpr size_t kMaps = 2;

    struct VectorSlot {
        _vector* vector = nullptr;
        std::vector<_object*> model;
    };
    struct TableSlot {
        _hashtable* table = nullptr;
        bool stringKeys = false;
        // Holds the exact key object in the table, since a replacement swaps the key as well as
        // the value.
        std::map<int, std::pair<_object*, _object*>> model;  // key number -> (key, value)
    };

    struct MapEntry {
        // Entries are matched by number because every lookup uses a new key object with a
        // different address.
        int number;
        _object* key;
        _object* value;
    };
    struct MapSlot {
        tag_sorthashtable* map = nullptr;
        bool stringKeys = false;
        std::vector<MapEntry> model;  // in insertion order
    };

    // Needs n > 0. The mt19937 sequence is fixed by the standard, and taking a plain remainder
    // avoids the library's distributions, whose results may differ between implementations.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

    // The model: expected count of every live value; contents of the arrays
    // and vectors that are themselves stored as values.
    void gain(_object* o) {
        // Null slots hold nothing. A value seen for the first time starts from 0 and becomes 1.
        if (o)
            ++expected_[o];
    }
    void lose(_object* o) {
        if (!o)
            return;
        auto it = expected_.find(o);
        ASSERT_NE(it, expected_.end());
        if (--it->second > 0)
            return;
        // The entry goes as soon as the count reaches zero, because check_counts reads the header
        // of everything listed and this object is now freed.
        expected_.erase(it);
        auto inner = inner_.find(o);
        if (inner != inner_.end()) {
            // The contents are moved out first, since erasing the entry would destroy the list
            // being walked. Each slot then gives up one reference, as the real array or vector
            // does when it dies.
            std::vector<_object*> contents = std::move(inner->second);
            inner_.erase(inner);
            for (_object* e : contents)
                lose(e);
        }
    }

    // The pointer is borrowed from held_. A container that stores it takes its own reference,
    // which the caller records with gain.
    _object* any_held() { return held_.empty() ? nullptr : held_[pick(static_cast<int>(held_.size()))]; }

    // A leaf: a boxed int, a string or an int array.
    _object* make_leaf() {
        switch (pick(3)) {
        case 0: return obj(integer_create(pick(1000)));
        case 1: {
            char text[16];
            // With only 1000 different texts, equal strings at different addresses turn up, which
            // matters for removal by equality.
            std::snprintf(text, sizeof text, "v%d", pick(1000));
            return obj(string_create4(text));
        }
        default: {
            _intarr* a = intarr_create(pick(4));
            for (int i = 0; i < a->length; ++i)
                a->data[i] = pick(10);
            return obj(a);
        }
        }
    }

    // A new value held by the test: a leaf, or an object array or vector of
    // leaves the test already holds (nesting stops there, so no cycles).
    void create() {
        _object* o = nullptr;
        std::vector<_object*> contents;
        int kind = pick(5);
        // Kinds 0 to 2 make a leaf, 3 an object array and 4 a vector. Without a held leaf there is
        // nothing to nest, so a leaf is made whatever the draw.
        if (kind <= 2 || held_leaves_.empty()) {
            o = make_leaf();
            held_leaves_.push_back(o);
        } else {
            int n = pick(4);
            for (int i = 0; i < n; ++i)
                contents.push_back(held_leaves_[pick(static_cast<int>(held_leaves_.size()))]);
            if (kind == 3) {
                _objectarr* a = objectarr_create(n);
                for (int i = 0; i < n; ++i)
                    objectarr_set(a, i, contents[i]);
                o = obj(a);
            } else {
                _vector* v = vector_create();
                for (_object* e : contents)
                    vector_add(v, e);
                o = obj(v);
            }
            // One gain per slot, because the same leaf may be picked more than once.
            for (_object* e : contents)
                gain(e);
            inner_[o] = contents;
        }
        // The reference that came with creation; held_ owns it until drop or finish.
        gain(o);
        held_.push_back(o);
    }

    void drop() {
        if (held_.empty())
            return;
        int i = pick(static_cast<int>(held_.size()));
        _object* o = held_[i];
        held_.erase(held_.begin() + i);
        // A leaf the test no longer holds may be freed at any time, so create must not pick it
        // again. Containers that store it keep it alive with their own references.
        for (size_t j = 0; j < held_leaves_.size(); ++j)
            if (held_leaves_[j] == o) {
                held_leaves_.erase(held_leaves_.begin() + static_cast<long>(j));
                break;
            }
        object_free(o);
        // The object may already be gone here; lose uses the pointer only as a lookup key and does
        // not read through it.
        lose(o);
    }

    void vector_step(VectorSlot& v) {
        int size = static_cast<int>(v.model.size());
        switch (pick(9)) {
        case 0:
        case 1: {
            _object* e = pick(8) == 0 ? nullptr : any_held();
            vector_add(v.vector, e);
            v.model.push_back(e);
            gain(e);
            break;
        }
        case 2: {
            _object* e = any_held();
            // The range includes size itself, which inserts at the end.
            int at = pick(size + 1);
            vector_insert(v.vector, at, e);
            v.model.insert(v.model.begin() + at, e);
            gain(e);
            break;
        }
        case 3: {
            _object* e = any_held();
            int at = pick(size + 2) - 1;  // -1 and size are refused
            int stored = vector_set(v.vector, at, e);
            EXPECT_EQ(stored, at >= 0 && at < size ? 1 : 0);
            if (stored) {
                gain(e);
                lose(v.model[at]);
                v.model[at] = e;
            }
            break;
        }
        case 4:
        case 5: {
            int at = pick(size + 2) - 1;
            // The index runs from -1 to size, and both ends must leave the vector unchanged.
            vector_remove(v.vector, at);
            if (at >= 0 && at < size) {
                _object* e = v.model[at];
                v.model.erase(v.model.begin() + at);
                lose(e);
            }
            break;
        }
        case 6: {
            // Removal by equality takes the first equal element.
            _object* probe = any_held();
            int want = -1;
            for (int i = 0; i < size && want < 0; ++i)
                if (object_equals(v.model[i], probe))
                    want = i;
            EXPECT_EQ(vector_remove_element(v.vector, probe), want);
            if (want >= 0) {
                // The stored element loses the reference, not the probe: the two can be equal yet
                // different objects. If the vector holds another "v7" before the probe itself,
                // that earlier one goes.
                _object* e = v.model[want];
                v.model.erase(v.model.begin() + want);
                lose(e);
            }
            break;
        }
        case 7: {
            // A copy lives for a moment and gives everything back.
            _vector* copy = vector_copy(v.vector);
            EXPECT_EQ(vector_size(copy), size);
            // The copy takes a reference to each element, so the counts are raised for the check
            // in the middle. The -1 passed there only labels a failure as coming from this spot.
            for (_object* e : v.model)
                gain(e);
            check_counts(-1);
            object_free(obj(copy));
            for (_object* e : v.model)
                lose(e);
            break;
        }
        default:
            // Clearing happens in about 1 of 54 vector steps, which leaves the vectors time to
            // fill.
            if (pick(6) == 0) {
                vector_clear(v.vector);
                for (_object* e : v.model)
                    lose(e);
                v.model.clear();
            }
            break;
        }
    }

    _object* make_key(bool stringKeys, int k) {
        if (!stringKeys)
            return obj(integer_create(k));
        char text[16];
        std::snprintf(text, sizeof text, "key%d", k);
        return obj(string_create4(text));
    }

    void table_step(TableSlot& t) {
        int k = pick(kKeyRange);
        // The new key has one reference that the model does not know yet. That is harmless because
        // no count check runs before the end of this method, where it is recorded and given up
        // again.
        _object* key = make_key(t.stringKeys, k);
        switch (pick(6)) {
        case 0:
        case 1:
        case 2: {
            // A fresh key object equal to any stored one replaces that entry.
            _object* value = any_held();
            EXPECT_EQ(hashtable_insert(t.table, key, value), -1);
            gain(key);
            gain(value);
            auto it = t.model.find(k);
            if (it != t.model.end()) {
                // Replacement drops the old key object too, even though it equals the new one.
                lose(it->second.first);
                lose(it->second.second);
            }
            t.model[k] = {key, value};
            break;
        }
        case 3: {
            hashtable_remove(t.table, key);
            auto it = t.model.find(k);
            if (it != t.model.end()) {
                lose(it->second.first);
                lose(it->second.second);
                t.model.erase(it);
            }
            break;
        }
        case 4: {
            _object* found = hashtable_search(t.table, key);
            auto it = t.model.find(k);
            EXPECT_EQ(found, it == t.model.end() ? nullptr : it->second.second);
            // The search hands out a reference of its own, given back at once, so the model does
            // not change.
            object_free(found);
            _vector* keys = hashtable_enumKeys(t.table);
            EXPECT_EQ(vector_size(keys), static_cast<int>(t.model.size()));
            object_free(obj(keys));
            break;
        }
        default:
            if (pick(10) == 0) {
                hashtable_clear(t.table);
                for (auto& kv : t.model) {
                    lose(kv.second.first);
                    lose(kv.second.second);
                }
                t.model.clear();
            }
            break;
        }
        // Checked after each kind of step, so an insert that duplicates an equal key shows up
        // immediately.
        EXPECT_EQ(hashtable_count(t.table), static_cast<int>(t.model.size()));
        // The test's own reference to the probe or stored key goes now.
        gain(key);
        object_free(key);
        lose(key);
    }

    // A stored map key is held by the key vector and both tables, a value by
    // the value vector and the value table.
    void map_forget(MapEntry& e) {
        for (int i = 0; i < 3; ++i)
            lose(e.key);
        lose(e.value);
        lose(e.value);
    }

    void map_step(MapSlot& m) {
        int k = pick(kKeyRange / 2);
        _object* key = make_key(m.stringKeys, k);
        gain(key);
        auto found = m.model.end();
        for (auto it = m.model.begin(); it != m.model.end(); ++it)
            if (it->number == k)
                found = it;
        switch (pick(6)) {
        case 0:
        case 1:
        case 2: {
            _object* value = any_held();
            sorthashtable_put(m.map, key, value);
            for (int i = 0; i < 3; ++i)
                gain(key);
            gain(value);
            gain(value);
            // A put on an existing key moves it to the end: after 5, 9, putting 5 again gives 9,
            // 5. The old entry is erased before push_back, which could invalidate the iterator.
            if (found != m.model.end()) {
                map_forget(*found);
                m.model.erase(found);
            }
            m.model.push_back({k, key, value});
            break;
        }
        case 3:
            sorthashtable_remove(m.map, key);
            if (found != m.model.end()) {
                map_forget(*found);
                m.model.erase(found);
            }
            break;
        case 4: {
            // The order and the positions agree with the model.
            EXPECT_EQ(sorthashtable_index(m.map, key),
                      found == m.model.end() ? -1 : static_cast<int>(found - m.model.begin()));
            _objectarr* keys = sorthashtable_keys(m.map);
            _objectarr* values = sorthashtable_values(m.map);
            EXPECT_EQ(keys->length, static_cast<int>(m.model.size()));
            for (int i = 0; i < keys->length && i < static_cast<int>(m.model.size()); ++i) {
                // Compared by address, so the map must return the key object of the latest put and
                // not merely an equal one.
                EXPECT_EQ(keys->data[i], m.model[i].key);
                EXPECT_EQ(values->data[i], m.model[i].value);
            }
            object_free(obj(keys));
            object_free(obj(values));
            break;
        }
        default:
            if (pick(10) == 0) {
                sorthashtable_clear(m.map);
                for (MapEntry& e : m.model)
                    map_forget(e);
                m.model.clear();
            }
            break;
        }
        EXPECT_EQ(sorthashtable_size(m.map), static_cast<int>(m.model.size()));
        object_free(key);
        lose(key);
    }

    void one_step() {
        // Draws 0 to 3 create and 4 to 5 drop, so the held set tends to grow. With eight or fewer
        // values held, a drop draw falls through to a vector step.
        int r = pick(20);
        if (r < 4 || held_.size() < 4)
            create();
        else if (r < 6 && held_.size() > 8)
            drop();
        else if (r < 11)
            vector_step(vectors_[pick(kVectors)]);
        else if (r < 16)
            table_step(tables_[pick(kTables)]);
        else
            map_step(maps_[pick(kMaps)]);
    }

    void check_counts(int step) {
        // Reads each header, so everything listed must still be alive. The assertion stops this
        // walk at the first mismatch, but the caller carries on.
        for (const auto& kv : expected_)
            ASSERT_EQ(kv.first->count, kv.second) << "step " << step << ", tag " << std::hex << kv.first->tag;
    }

    std::mt19937 rng_;
    VectorSlot vectors_[kVectors];
    TableSlot tables_[kTables];
    MapSlot maps_[kMaps];
    // Owns one reference per entry.
    std::vector<_object*> held_;
    // Borrowed pointers to the leaves within held_, without references of their own.
    std::vector<_object*> held_leaves_;
    // Keyed by address. Since entries vanish at zero, a new object placed at a reused address
    // starts counting afresh.
    std::unordered_map<_object*, int> expected_;
    std::unordered_map<_object*, std::vector<_object*>> inner_;
};

TEST(RefcountSoak, SeededRunsPredictEveryCountAndLeakNothing) {
    for (uint32_t seed : {0x6b617672u, 1u, 20240611u}) {
        SCOPED_TRACE(seed);
        // Taken before the monitor is created, so that creating and freeing it is part of the
        // balance too.
        MemoryStats before = Memory_Stats();
        // The maps take the engine-wide monitor of a real process object.
        CGlobal process;
        process.monitor = synchronized_create();
        CGlobal* previous = GLOBAL;
        GLOBAL = &process;
        {
            Soak soak(seed);
            soak.run(20000);
            soak.finish();
        }
        // The monitor is freed only after GLOBAL stops pointing at this process, and after finish
        // has released the maps that use it.
        GLOBAL = previous;
        synchronized_free(process.monitor);
        process.monitor = nullptr;
        MemoryStats after = Memory_Stats();
        EXPECT_EQ(after.liveBlocks, before.liveBlocks);
        EXPECT_EQ(after.liveBytes, before.liveBytes);
    }
}

}  // namespace
