// tag_sorthashtable: insertion-ordered map under the engine-wide monitor.
//
// Invariant kept by every operation: for every stored key k,
// keys[positions[k]] is k and orderedValues[positions[k]] is values[k].
#include "lib/sorthashtable.h"

#include "lib/check.h"
#include "lib/hashtable.h"
#include "lib/services.h"
#include "lib/vector.h"

namespace {

// Both inner tables start at the smallest prime.
constexpr int kInnerMinimum = 4;

void destroy_sorthashtable(_object* o) { sorthashtable_free(reinterpret_cast<tag_sorthashtable*>(o)); }

// Holds the map's monitor for one operation. The monitor is re-entrant, so a
// put may run a remove inside its own hold.
class MapLock {
public:
    explicit MapLock(const tag_sorthashtable* map) : map_(map) {
        if (map_)
            KAVRO_SERVICE_DO(lib, lock, map_, __FILE__, __LINE__);
    }
    ~MapLock() {
        if (map_)
            KAVRO_SERVICE_DO(lib, unlock, map_, __FILE__, __LINE__);
    }
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;

private:
    const tag_sorthashtable* map_;
};

// The position of a key, -1 when it has none (a stored position 0 and an
// absent key must not be confused, so the box itself is looked at).
int position_of(tag_sorthashtable* map, _object* key) {
    _object* box = hashtable_search(map->positions, key);
    if (!box)
        return -1;
    int p = object_has_tag(box, TAG_INTEGER) ? reinterpret_cast<_integer*>(box)->value : -1;
    object_free(box);
    return p;
}

// Rewrites the position of the key now at index p. The position boxes
// belong to the map alone, so they are updated in place: renumbering then
// needs no allocation and cannot fail half-way.
void renumber(tag_sorthashtable* map, int p) {
    _object* key = vector_get_noref(map->keys, p);
    _object* box = hashtable_search(map->positions, key);
    if (object_has_tag(box, TAG_INTEGER))
        reinterpret_cast<_integer*>(box)->value = p;
    else
        hashtable_insert_int(map->positions, key, p);
    object_free(box);
}

// vector_add answers null for a stored null element too, so success is
// read from the size.
bool append(_vector* v, _object* element) {
    int n = vector_size(v);
    vector_add(v, element);
    return vector_size(v) == n + 1;
}

_objectarr* to_array(_vector* v) {
    int n = vector_size(v);
    _objectarr* a = objectarr_create(n);
    if (a)
        vector_copyinto(v, a);
    return a;
}

}  // namespace

tag_sorthashtable* sorthashtable_create() {
    sorthashtable_register_kind();
    auto* map = reinterpret_cast<tag_sorthashtable*>(object_create(TAG_SORTHASHTABLE, sizeof(tag_sorthashtable)));
    if (!map)
        return nullptr;
    map->values = hashtable_create(kInnerMinimum);
    map->positions = hashtable_create(kInnerMinimum);
    map->keys = vector_create();
    map->orderedValues = vector_create();
    if (!map->values || !map->positions || !map->keys || !map->orderedValues) {
        sorthashtable_free(map);
        return nullptr;
    }
    return map;
}

int sorthashtable_audit(tag_sorthashtable* map) {
    if (!map)
        return 1;
    MapLock lock(map);
    if (!map->values || !map->positions || !map->keys || !map->orderedValues)
        return 0;
    if (!hashtable_audit(map->values) || !hashtable_audit(map->positions) || !vector_audit(map->keys) ||
        !vector_audit(map->orderedValues))
        return 0;
    const int n = vector_size(map->keys);
    if (vector_size(map->orderedValues) != n || hashtable_count(map->values) != n ||
        hashtable_count(map->positions) != n)
        return 0;
    for (int i = 0; i < n; ++i) {
        _object* key = vector_get_noref(map->keys, i);
        _object* value = vector_get_noref(map->orderedValues, i);
        // The key vector, the value table and the position table each hold
        // the key; the value vector and the value table each hold the value.
        if (!key || key->count < 3 || (value && value->count < 2))
            return 0;
        _object* box = hashtable_search(map->positions, key);
        // 2: the position table's reference and the one just taken.
        const bool placed = object_has_tag(box, TAG_INTEGER) && box->count == 2 &&
                            reinterpret_cast<_integer*>(box)->value == i;
        object_free(box);
        _object* stored = hashtable_search(map->values, key);
        const bool paired = stored == value;
        object_free(stored);
        if (!placed || !paired)
            return 0;
    }
    return 1;
}

void sorthashtable_free(tag_sorthashtable* map) {
    if (!map)
        return;
    // A map whose create ran out of memory lacks parts; it holds nothing.
    if (map->values && map->positions && map->keys && map->orderedValues)
        KAVRO_AUDIT(sorthashtable_audit(map));
    object_free(reinterpret_cast<_object*>(map->values));
    object_free(reinterpret_cast<_object*>(map->positions));
    map->values = nullptr;
    map->positions = nullptr;
    {
        MapLock lock(map);
        object_free(reinterpret_cast<_object*>(map->keys));
        object_free(reinterpret_cast<_object*>(map->orderedValues));
        map->keys = nullptr;
        map->orderedValues = nullptr;
    }
    Memory_Free(map);
}

void sorthashtable_put(tag_sorthashtable* map, _object* key, _object* value) {
    // A null key can never be found again, so storing it would leave entries
    // that no remove reaches and break the order invariant.
    if (!map || !key)
        return;
    MapLock lock(map);
    // Held while the old entry goes: the caller may lend the map's own key or
    // value, whose last reference the removal would drop.
    object_addref(key);
    object_addref(value);
    sorthashtable_remove(map, key);
    int p = vector_size(map->keys);
    // Each step is undone when a later one runs out of memory, so a failed
    // put leaves the key absent rather than half stored.
    bool stored = false;
    if (append(map->keys, key)) {
        if (append(map->orderedValues, value)) {
            if (hashtable_insert_int(map->positions, key, p)) {
                if (hashtable_insert(map->values, key, value))
                    stored = true;
                else
                    hashtable_remove(map->positions, key);
            }
            if (!stored)
                vector_remove(map->orderedValues, p);
        }
        if (!stored)
            vector_remove(map->keys, p);
    }
    object_free(value);
    object_free(key);
}

void sorthashtable_remove(tag_sorthashtable* map, _object* key) {
    if (!map)
        return;
    MapLock lock(map);
    int p = position_of(map, key);
    if (p < 0)
        return;
    // The key may be the map's own (lent by a caller); keep it alive until
    // both tables have let go of it.
    object_addref(key);
    vector_remove(map->keys, p);
    vector_remove(map->orderedValues, p);
    hashtable_remove(map->values, key);
    hashtable_remove(map->positions, key);
    int n = vector_size(map->keys);
    for (int i = p; i < n; ++i)
        renumber(map, i);
    object_free(key);
}

void sorthashtable_clear(tag_sorthashtable* map) {
    if (!map)
        return;
    MapLock lock(map);
    hashtable_clear(map->values);
    hashtable_clear(map->positions);
    vector_clear(map->keys);
    vector_clear(map->orderedValues);
}

_object* sorthashtable_get(tag_sorthashtable* map, _object* key) {
    if (!map)
        return nullptr;
    MapLock lock(map);
    return hashtable_search(map->values, key);
}

int sorthashtable_index(tag_sorthashtable* map, _object* key) {
    if (!map)
        return -1;
    MapLock lock(map);
    return position_of(map, key);
}

_object* sorthashtable_getKey(tag_sorthashtable* map, int position) {
    if (!map)
        return nullptr;
    MapLock lock(map);
    return vector_get(map->keys, position);
}

_object* sorthashtable_getValue(tag_sorthashtable* map, int position) {
    if (!map)
        return nullptr;
    MapLock lock(map);
    return vector_get(map->orderedValues, position);
}

int sorthashtable_size(tag_sorthashtable* map) {
    if (!map)
        return 0;
    MapLock lock(map);
    return vector_size(map->keys);
}

int sorthashtable_contains(tag_sorthashtable* map, _object* value) {
    if (!map)
        return 0;
    MapLock lock(map);
    return hashtable_contains(map->values, value);
}

int sorthashtable_containsKey(tag_sorthashtable* map, _object* key) {
    if (!map)
        return 0;
    MapLock lock(map);
    return hashtable_containkey(map->positions, key);
}

_objectarr* sorthashtable_keys(tag_sorthashtable* map) {
    if (!map)
        return nullptr;
    MapLock lock(map);
    return to_array(map->keys);
}

_objectarr* sorthashtable_values(tag_sorthashtable* map) {
    if (!map)
        return nullptr;
    MapLock lock(map);
    return to_array(map->orderedValues);
}

void sorthashtable_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_SORTHASHTABLE, destroy_sorthashtable);
        return true;
    }();
    (void)done;
}
