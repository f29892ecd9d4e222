// Avatar equipment: the ".ep" reader, the animation maps and the equipment
// record that paints a body's hooks.
#include "kavro/sprite/equipments.h"

#include <cstdio>
#include <string>
#include <vector>

#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/resource/animatecache.h"
#include "kavro/sprite/spriteservices.h"
#include "lib/cursor.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/ref.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "lib/vector.h"

// Parses equipment archives into parallel arrays of body name, hook id and animation map, then
// tracks what hangs on a body's hooks and draws it. The items of an archive are read in order
// through shared scratch state: a picture, an animation set built on it, then entries that use
// that set. Equipping matches entries to the body by name and hook id and stores the maps in slots
// indexed by hook. Paint, box and particle calls read those slots without matching again. Before a
// key is replaced or removed, the object it holds is used to find the slots to clear.
EquipmentSpriteOps EQUIPMENT_SPRITE_OPS = {nullptr, nullptr};

namespace {

_object* obj(void* p) { return static_cast<_object*>(p); }

// Gives up one reference and accepts null, so cleanup paths can pass pointers that were not
// filled.
void release(void* p) {
    if (p)
        object_free(static_cast<_object*>(p));
}

void destroy_set(_object* o) { equipmentset_free(reinterpret_cast<_equipmentset*>(o)); }
void destroy_map(_object* o) { equipmentanimatemap_free(reinterpret_cast<_equipmentanimatemap*>(o)); }
void destroy_record(_object* o) { equipments_free(reinterpret_cast<_equipments*>(o)); }

// ---------------------------------------------------------------- the reader

struct Entry {
    // Entry owns its references but has no destructor, so copying one between vectors leaves the
    // counts alone. Whoever holds the final copy has to release bodyName and map.
    _wstring* bodyName;
    int hookId;
    _equipmentanimatemap* map;
};

struct Working {
    std::vector<Entry> entries;
    _imageset* image = nullptr;        // counted
    // The latest animation set read; entry blocks that follow share it until another one replaces
    // it.
    _RukAnimateSet* animate = nullptr;  // counted
    ~Working() {
        // After a failed load this drops the entries read so far. After a success the set's arrays
        // keep their own references and these are given up.
        for (Entry& e : entries) {
            release(e.bodyName);
            release(e.map);
        }
        release(image);
        release(animate);
    }
};

bool refuse(_wstring* name, const char* why) {
    char* text = string_to_char(name);
    KAVRO_LOGE("equipment set %s refused: %s", text ? text : "?", why);
    Memory_Free(text);
    return false;
}

// One entry block: every entry or none.
bool read_entries(_wstring* name, _bytearr* data, Working& w) {
    _InputStream* s = InputStream_Create_FromByteArray(data);
    if (!s)
        return refuse(name, "no memory");
    StreamCursor c(s);
    const int n = c.u8();
    std::vector<Entry> block;
    bool ok = c.ok();
    for (int i = 0; ok && i < n; ++i) {
        Entry e{c.utf(), 0, nullptr};
        e.hookId = c.u8();
        const int m = c.u16();
        _bytearr* table = c.block(m);
        if (e.bodyName && table && c.ok())
            e.map = equipmentanimatemap_create();
        if (e.map) {
            e.map->animateSet = reinterpret_cast<_RukAnimateSet*>(object_addref(obj(w.animate)));
            e.map->frameTable = table;
            // The map owns the table from here; clearing the local keeps the release below from
            // dropping it.
            table = nullptr;
        }
        release(table);
        // Pushed before the result is tested, so the failure loop also frees a half-read entry
        // that has a name but no map.
        block.push_back(e);
        // A null map stands for each failure above: a missing name or table, a failed cursor, or
        // no memory for the map.
        ok = e.map != nullptr;
    }
    InputStream_Close(s);
    if (!ok) {
        for (Entry& e : block) {
            release(e.bodyName);
            release(e.map);
        }
        return refuse(name, "entry block truncated");
    }
    w.entries.insert(w.entries.end(), block.begin(), block.end());
    return true;
}

bool read_item(_wstring* setName, StreamCursor& c, Working& w) {
    _wstring* itemName = c.utf();
    c.u8();
    const int32_t length = c.s32();
    // The length is checked before the block is taken: a negative value or one beyond the
    // remaining bytes refuses the file. With 40 bytes left, 40 passes and 41 does not.
    if (!c.ok() || length < 0 || length > c.left()) {
        release(itemName);
        return refuse(setName, "item truncated");
    }
    _bytearr* data = c.block(length);
    bool ok = data != nullptr;
    // The name's ending picks the reader: a picture, an animation set or, for every other name, an
    // entry block. Item order matters, since each kind uses what earlier items left in w.
    if (ok && string_ends_with_char(itemName, ".ruk")) {
        _imageset* image = imageset_create3(data);
        ok = image != nullptr;
        release(w.image);
        // Stored even when decoding failed, so w does not keep a pointer to the picture just
        // released.
        w.image = image;
        if (!ok)
            refuse(setName, "a picture does not decode");
    } else if (ok && string_ends_with_char(itemName, ".ctn")) {
        _objectarr* images = objectarr_create(1);
        if (images)
            objectarr_set(images, 0, obj(w.image));
        _RukAnimateSet* animate = images ? RukAnimateSet_create1(images, data) : nullptr;
        release(images);
        ok = animate != nullptr;
        release(w.animate);
        w.animate = animate;
        if (!ok)
            refuse(setName, "an animation set does not decode");
    } else if (ok) {
        ok = read_entries(setName, data, w);
    } else {
        refuse(setName, "no memory");
    }
    release(data);
    release(itemName);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------- equipment sets

_equipmentset* equipmentset_create() {
    equipments_register_kinds();
    return reinterpret_cast<_equipmentset*>(object_create(TAG_EQUIPMENTSET, sizeof(_equipmentset)));
}

void equipmentset_free(_equipmentset* set) {
    if (!set)
        return;
    release(set->name);
    release(set->bodyNames);
    release(set->hookIds);
    release(set->animateMaps);
    Memory_Free(set);
}

int equipmentset_load(_equipmentset* set, _wstring* name, _bytearr* bytes) {
    if (!set || !bytes)
        return 0;
    _InputStream* s = InputStream_Create_FromByteArray(bytes);
    if (!s)
        return 0;
    StreamCursor c(s);
    release(c.utf());
    c.s32();
    const int count = c.s16();
    Working w;
    bool ok = c.ok();
    if (!ok)
        refuse(name, "header truncated");
    // Stops at the first refused item. A count of zero or below reads no items and goes on with
    // zero entries.
    for (int i = 0; ok && i < count; ++i)
        ok = read_item(name, c, w);
    InputStream_Close(s);
    if (!ok)
        return 0;

    const int n = static_cast<int>(w.entries.size());
    // All three arrays are made before the set is touched, so a shortage here leaves its old
    // contents in place. Index i means the same entry in each.
    _objectarr* names = objectarr_create(n);
    _intarr* hooks = intarr_create(n);
    _objectarr* maps = objectarr_create(n);
    if (!names || !hooks || !maps) {
        release(names);
        release(hooks);
        release(maps);
        return refuse(name, "no memory");
    }
    for (int i = 0; i < n; ++i) {
        objectarr_set(names, i, obj(w.entries[i].bodyName));
        hooks->data[i] = w.entries[i].hookId;
        objectarr_set(maps, i, obj(w.entries[i].map));
    }
    replace_field(set->bodyNames, names);
    replace_field(set->hookIds, hooks);
    replace_field(set->animateMaps, maps);
    // The reference is added before the old name is replaced, so reloading under the same string
    // object does not free it in between.
    replace_field(set->name, reinterpret_cast<_wstring*>(object_addref(obj(name))));
    return 1;
}

_object* equipmentset_load_new(_wstring* name, _bytearr* bytes) {
    _equipmentset* set = equipmentset_create();
    if (set && !equipmentset_load(set, name, bytes)) {
        release(set);
        return nullptr;
    }
    return obj(set);
}

void equipmentset_bind_textures(_object* o, _wstring* name) {
    if (!object_has_tag(o, TAG_EQUIPMENTSET) || !name)
        return;
    auto* set = reinterpret_cast<_equipmentset*>(o);
    if (!set->animateMaps)
        return;
    char* base = string_to_char(name);
    _wstring* pool = string_create4("role");
    for (int i = 0; base && pool && i < set->animateMaps->length; ++i) {
        auto* map = reinterpret_cast<_equipmentanimatemap*>(set->animateMaps->data[i]);
        _objectarr* images = map && map->animateSet ? map->animateSet->images : nullptr;
        for (int j = 0; images && j < images->length; ++j) {
            auto* image = reinterpret_cast<_imageset*>(images->data[j]);
            if (!image)
                continue;
            char text[64];
            std::snprintf(text, sizeof text, "_%d_%d.ruk", i, j);
            // With name "hat", entry 1 and image 0 this gives "hat_1_0.ruk". The first number
            // counts entries, not animation sets, so a set shared by two entries is visited once
            // under each number.
            std::string resource = std::string(base) + text;
            _wstring* resourceName = string_create4(resource.c_str());
            imageset_bindTexture(image, pool, resourceName, 0, 1);
            release(resourceName);
        }
    }
    release(pool);
    Memory_Free(base);
}

// ---------------------------------------------------------------- animation maps

namespace {

// The animate at a body frame, or -1: 255 and frames beyond the table draw
// nothing.
int animate_at(_equipmentanimatemap* map, int bodyFrame) {
    if (!map || !map->frameTable || bodyFrame < 0 || bodyFrame >= map->frameTable->length)
        return -1;
    // The cast reads the byte as 0 to 255, so a stored -56 means animate 200 and a stored -1 means
    // the 255 that draws nothing.
    const int a = static_cast<uint8_t>(map->frameTable->data[bodyFrame]);
    return a == 255 ? -1 : a;
}

int own_tick(int length) {
    // length has to be above zero, which both callers test, as a remainder by zero is undefined.
    // The counter is shared, so animates of equal length run in step whatever the body frame is. A
    // negative counter leaves a negative remainder: -1 with length 8 gives -1, corrected to 7.
    const int t = sprite_frame_counter() % length;
    return t < 0 ? t + length : t;
}

}  // namespace

_equipmentanimatemap* equipmentanimatemap_create() {
    equipments_register_kinds();
    return reinterpret_cast<_equipmentanimatemap*>(
        object_create(TAG_EQUIPMENTANIMATEMAP, sizeof(_equipmentanimatemap)));
}

void equipmentanimatemap_free(_equipmentanimatemap* map) {
    if (!map)
        return;
    release(map->animateSet);
    release(map->frameTable);
    Memory_Free(map);
}

void equipmentanimatemap_paint_hook(_equipmentanimatemap* map, _graphic* g, int bodyFrame, float x, float y,
                                    uint8_t mirror) {
    const int a = animate_at(map, bodyFrame);
    if (a < 0 || !map->animateSet)
        return;
    const int length = RukAnimateSet_getAnimateLength(map->animateSet, a);
    if (length <= 0)
        return;
    // Set before every draw because maps from one entry block share the animation set, and another
    // map may have left a different mirror on it.
    RukAnimateSet_setMirror(map->animateSet, mirror);
    RukAnimateSet_drawAnimateFrame(map->animateSet, g, a, own_tick(length), x, y);
}

void equipmentanimatemap_get_box(_equipmentanimatemap* map, int bodyFrame, _intarr* box) {
    const int a = animate_at(map, bodyFrame);
    if (a >= 0 && map->animateSet)
        RukAnimateSet_getAnimateBox(map->animateSet, box, a);
}

int equipmentanimatemap_findParticleHookPoint(_equipmentanimatemap* map, int bodyFrame, _wstring* name, int* x,
                                              int* y, int* angle) {
    const int a = animate_at(map, bodyFrame);
    if (a < 0 || !map->animateSet)
        return 0;
    const int length = RukAnimateSet_getAnimateLength(map->animateSet, a);
    if (length <= 0)
        return 0;
    return RukAnimateSet_findParticleHookPoint(map->animateSet, a, own_tick(length), name, x, y, angle);
}

// ---------------------------------------------------------------- equipment records

namespace {

_objectarr* hook_slots(_equipments* r, _objectarr*& slots) {
    // Made on first use and stored through the reference into the record. Once equipments_release
    // has cleared bodySet and the arrays, the result is null and callers skip the slots.
    if (!slots && r->bodySet) {
        const int count = RukAnimateSet_getHookCount(r->bodySet);
        slots = objectarr_create(count > 0 ? count : 0);
    }
    return slots;
}

// Hook indexes the set's entries for this body land on, in entry order.
template <typename F>
void for_matching_hooks(_equipments* r, _equipmentset* set, F f) {
    if (!set || !set->bodyNames || !set->hookIds || !set->animateMaps || !r->bodySet)
        return;
    const int n = set->bodyNames->length;
    for (int i = 0; i < n && i < set->hookIds->length && i < set->animateMaps->length; ++i) {
        if (!string_equals(reinterpret_cast<_wstring*>(set->bodyNames->data[i]), r->bodySet->bodyName))
            continue;
        // Turns the stored hook id into the body's hook index. A negative result means this body
        // has no such hook, and the entry is passed over.
        const int h = RukAnimateSet_findHook(r->bodySet, set->hookIds->data[i]);
        if (h >= 0)
            f(h, set->animateMaps->data[i]);
    }
}

void unequip_set(_equipments* r, _equipmentset* set) {
    if (!r->hookMaps)
        return;
    // Repeats the match made when equipping, as slot numbers are not stored. The set's entries and
    // the record's bodySet must therefore stay the same while it is worn, or other slots would be
    // cleared than were filled.
    for_matching_hooks(r, set, [r](int h, _object*) {
        if (h < r->hookMaps->length)
            objectarr_set(r->hookMaps, h, nullptr);
    });
}

void unequip_sprite(_equipments* r, _object* sprite) {
    if (!r->hookSprites)
        return;
    // Goes through all slots comparing pointers, because the hook id given at equip time is not
    // kept.
    for (int i = 0; i < r->hookSprites->length; ++i)
        if (r->hookSprites->data[i] == sprite)
            objectarr_set(r->hookSprites, i, nullptr);
}

_equipments* record_of(_object* o) {
    return object_has_tag(o, TAG_EQUIPMENTS) ? reinterpret_cast<_equipments*>(o) : nullptr;
}

}  // namespace

_equipments* equipments_create(_RukAnimateSet* bodySet) {
    equipments_register_kinds();
    auto* r = reinterpret_cast<_equipments*>(object_create(TAG_EQUIPMENTS, sizeof(_equipments)));
    if (!r)
        return nullptr;
    r->keys = hashtable_create(5);
    // Counting this link as well as the set's link back to the record would keep the two alive
    // together.
    r->bodySet = bodySet;
    RukAnimateSet_setHookPainter(bodySet, obj(r));
    return r;
}

void equipments_free(_equipments* r) {
    if (!r)
        return;
    release(r->hookMaps);
    release(r->hookSprites);
    release(r->keys);
    Memory_Free(r);
}

_equipmentset* equipments_unequip(_equipments* r, _wstring* key) {
    if (!r || !r->keys || !key)
        return nullptr;
    _object* held = hashtable_search(r->keys, obj(key));
    if (!held)
        return nullptr;
    ++r->changes;
    _equipmentset* returned = nullptr;
    if (object_has_tag(held, TAG_EQUIPMENTSET)) {
        unequip_set(r, reinterpret_cast<_equipmentset*>(held));
        returned = reinterpret_cast<_equipmentset*>(object_addref(held));
    } else {
        unequip_sprite(r, held);
    }
    hashtable_remove(r->keys, obj(key));
    release(held);
    return returned;
}

_equipmentset* equipments_equip(_equipments* r, _wstring* key, _equipmentset* set) {
    if (!r || !r->keys || !key || !set)
        return nullptr;
    // Must come before the new slots are filled, since unequipping afterwards would clear hooks
    // that both sets use. The returned reference also keeps set alive when the key already held
    // that same set.
    _equipmentset* old = equipments_unequip(r, key);
    // Together with the step in equipments_unequip, replacing moves the counter by two, say from 4
    // to 6, and a first equip by one. Compare it for a difference, not for a step of one.
    ++r->changes;
    if (_objectarr* maps = hook_slots(r, r->hookMaps)) {
        for_matching_hooks(r, set, [maps](int h, _object* map) {
            if (h < maps->length)
                objectarr_set(maps, h, map);
        });
    }
    // The key is recorded even when no entry matched this body, so equipments_is_equiped reports 1
    // for a set that draws nothing.
    hashtable_insert(r->keys, obj(key), obj(set));
    return old;
}

_equipmentset* equipments_equip_sprite(_equipments* r, _wstring* key, int hookId, _object* sprite) {
    if (!r || !r->keys || !key || !sprite)
        return nullptr;
    _equipmentset* old = equipments_unequip(r, key);
    ++r->changes;
    if (_objectarr* sprites = hook_slots(r, r->hookSprites)) {
        const int h = RukAnimateSet_findHook(r->bodySet, hookId);
        if (h >= 0 && h < sprites->length)
            objectarr_set(sprites, h, sprite);
    }
    hashtable_insert(r->keys, obj(key), sprite);
    return old;
}

uint8_t equipments_is_equiped(_equipments* r, _wstring* key) {
    return r && r->keys && key && hashtable_containkey(r->keys, obj(key)) ? 1 : 0;
}

void equipments_release(_equipments* r, _object* owner) {
    if (!r)
        return;
    if (r->keys) {
        for (int i = 0; i < hashtable_count(r->keys); ++i) {
            _object* held = hashtable_search_by_index(r->keys, i);
            if (object_has_tag(held, TAG_EQUIPMENTSET))
                animatecache_release_animate(owner, reinterpret_cast<_equipmentset*>(held)->name, 0);
            release(held);
        }
    }
    ++r->changes;
    // From here on the keyed calls return null or 0 and the paint calls find empty slots, so the
    // record can outlive its body.
    r->bodySet = nullptr;
    release_field(r->hookMaps);
    release_field(r->hookSprites);
    release_field(r->keys);
}

_wstring* equipments_getKeyName(_equipments* r, _wstring* setName) {
    if (!r || !r->keys || !setName)
        return nullptr;
    for (int i = 0; i < hashtable_count(r->keys); ++i) {
        _object* held = hashtable_search_by_index(r->keys, i);
        const bool match = object_has_tag(held, TAG_EQUIPMENTSET) &&
                           string_equals(reinterpret_cast<_equipmentset*>(held)->name, setName);
        release(held);
        if (match)
            return reinterpret_cast<_wstring*>(hashtable_getkey(r->keys, i));
    }
    return nullptr;
}

// ---------------------------------------------------------------- the hook painter

namespace {

_object* slot(_objectarr* slots, int hook) {
    return slots && hook >= 0 && hook < slots->length ? slots->data[hook] : nullptr;
}

}  // namespace

void equipments_paint_hook(_object* painter, _graphic* g, int bodyFrame, int hook, float x, float y,
                           uint8_t mirror) {
    _equipments* r = record_of(painter);
    if (!r)
        return;
    if (_object* map = slot(r->hookMaps, hook))
        equipmentanimatemap_paint_hook(reinterpret_cast<_equipmentanimatemap*>(map), g, bodyFrame, x, y, mirror);
    if (_object* sprite = slot(r->hookSprites, hook)) {
        // The casts below cut toward zero: 10.9 becomes 10 and -3.7 becomes -3. The mirror flag is
        // not passed on to sprites.
        if (EQUIPMENT_SPRITE_OPS.draw)
            EQUIPMENT_SPRITE_OPS.draw(sprite, g, static_cast<int>(x), static_cast<int>(y));
    }
}

void equipments_get_box(_object* painter, int bodyFrame, int hook, _intarr* box) {
    _equipments* r = record_of(painter);
    if (!r || !box || box->length < 4)
        return;
    if (_object* map = slot(r->hookMaps, hook))
        equipmentanimatemap_get_box(reinterpret_cast<_equipmentanimatemap*>(map), bodyFrame, box);
    if (_object* sprite = slot(r->hookSprites, hook)) {
        if (EQUIPMENT_SPRITE_OPS.getBox)
            EQUIPMENT_SPRITE_OPS.getBox(sprite, box);
    }
}

int equipments_findParticleHookPoint(_object* painter, int bodyFrame, int hook, _wstring* name, int* x, int* y,
                                     int* angle) {
    _equipments* r = record_of(painter);
    // Sprites take no part here: a hook with a sprite and no map answers 0.
    _object* map = r ? slot(r->hookMaps, hook) : nullptr;
    return map ? equipmentanimatemap_findParticleHookPoint(reinterpret_cast<_equipmentanimatemap*>(map),
                                                           bodyFrame, name, x, y, angle)
               : 0;
}

void equipments_register_kinds() {
    // The static initialiser runs once, so each creator can call this before making its object.
    static const bool done = [] {
        object_set_destructor(TAG_EQUIPMENTSET, destroy_set);
        object_set_destructor(TAG_EQUIPMENTANIMATEMAP, destroy_map);
        object_set_destructor(TAG_EQUIPMENTS, destroy_record);
        return true;
    }();
    (void)done;
}
