// The sprite model: layers, equipment requests, boxes, anchors, head
// strings, the countdown, the tip, shakes and drawing.
#include "kavro/sprite/sprite.h"

#include <cstdlib>
#include <cstring>

#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "image/RukAnimateSet.h"
#include "image/RukAnimateSetExtension.h"
#include "image/StringUtils.h"
#include "image/SystemUtils.h"
#include "image/imageset.h"
#include "image/tools.h"
#include "kavro/resource/animatecache.h"
#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/equipments.h"
#include "kavro/sprite/flyingstring.h"
#include "kavro/sprite/gameseparateanimate.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/PendingDrawItem.h"
#include "kavro/world/worldservices.h"
#include "lib/hashtable.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "image/services.h"

// Keeps a sprite's look and draws it: named animation players stacked as layers, further players
// attached by key, and texts, tip and countdown around them. A resource is requested from the
// animation cache under a key; on arrival it becomes a new layer, or equipment put on a layer or
// parked until that layer exists. Adding, removing or equipping a layer drops the cached box,
// which is rebuilt on demand and places anchors, head strings and tip. The tick advances the
// players; drawing then puts some attached players behind, next the layers with their texts, then
// other attached players in front, partly through the view's pending queue.
SpriteGameOps SPRITE_GAME_OPS = {nullptr, nullptr};

namespace {

_object* obj(void* p) { return static_cast<_object*>(p); }

void release(void* p) {
    if (p)
        object_free(static_cast<_object*>(p));
}

template <typename T>
T* addref(T* p) {
    return reinterpret_cast<T*>(object_addref(reinterpret_cast<_object*>(p)));
}

// Borrowed: no reference is taken, so the pointer is good only while the list keeps the player.
_animateplayer* player_at(_vector* v, int i) { return reinterpret_cast<_animateplayer*>(vector_get_noref(v, i)); }

// The player of a layer, borrowed.
_animateplayer* layer(_sprite* s, _wstring* name) {
    if (!s || !s->layerTable || !name)
        return nullptr;
    // The search hands back a new reference, dropped on the next line, so the pointer is good only
    // while the table holds the player. A caller that removes the layer takes its own reference
    // first, as sprite_remove_animate does.
    _object* p = hashtable_search(s->layerTable, obj(name));
    release(p);  // the table keeps it
    return reinterpret_cast<_animateplayer*>(p);
}

// The key is left in place, but box_key_holds also asks for a cached box, so the next
// sprite_make_animate_box builds in full instead of copying the kept values.
void drop_box(_sprite* s) { release_field(s->cachedBox); }

void forget_box_key(_sprite* s) {
    SpriteBoxKey& k = s->boxKey;
    // Walks every slot, not just layerCount of them: remember_box_inputs may give up half way,
    // when references are already taken but the count is not yet stored.
    for (int i = 0; i < kSpriteBoxLayers; ++i) {
        release(k.layers[i].set);
        release(k.layers[i].painter);
    }
    // Clears the released pointers, so that a second call releases nothing twice, and resets
    // valid, so that no later box request matches this key.
    std::memset(&k, 0, sizeof k);
}

// The layer list, the layer table or the current layer name changed: the
// kept box goes at once, so that it holds no set of a layer that went.
void layers_changed(_sprite* s) {
    ++s->layerChanges;
    forget_box_key(s);
}

// Tells the game layer first and drops the box last, so a box built from inside that hook is not
// kept either.
void changed(_sprite* s) {
    sprite_animate_changed(s);
    drop_box(s);
}

_wstring* wide(const char* text) { return string_create4(text); }

// No frames: nothing shows until a script sets an image.
_imageset* empty_imageset() {
    imageset_register_kind();
    return reinterpret_cast<_imageset*>(object_create(TAG_IMAGESET, sizeof(_imageset)));
}

}  // namespace

// ---------------------------------------------------------------- construction

void sprite_init(_sprite* s) {
    // Fields not assigned below, such as y, countdownEnd and boxKey, keep what the record held.
    // layers_changed releases the pointers inside boxKey and sprite_destroy releases the current
    // layer name and the game data, so the record must come in zeroed.
    if (!s)
        return;
    s->layerIndex = 2;
    s->layerPlayers = vector_create();
    s->layerTable = hashtable_create(1);
    s->attached = hashtable_create(5);
    s->requests = hashtable_create(10);
    s->pendingEquips = vector_create();
    s->x = -1000;
    s->shown = 1;
    s->cachedBox = intarr_create(4);
    s->headStrings = vector_create();
    s->headStringSettings = intarr_create(6);
    s->flyingTexts = vector_create();
    s->queuedFlyingTexts = vector_create();
    s->shakes = vector_create();
    s->worldBox = intarr_create(4);
    static const uint16_t kUnknown[] = {0x672A, 0x77E5};
    // Set from the start, which means sprite_draw1 enters the countdown branch even for a sprite
    // that was never given an end time.
    s->countdownText = string_create2(kUnknown, 2);
    s->countdownColour = static_cast<int32_t>(0xFFFF0000u);
    s->countdownImage = empty_imageset();
    s->tipImage = empty_imageset();
    // sprite_draw1 draws the tip only for a frame of 0 or more, so -1 keeps it hidden until
    // sprite_addUpgradeTip sets one.
    s->tipFrame = -1;
    // Defaults only: being function pointers in the sprite, they can be replaced by a sprite kind
    // after this call.
    s->methods.equip = sprite_equip;
    s->methods.unequip = sprite_unequip;
}

void sprite_destroy(_sprite* s) {
    if (!s)
        return;
    // Players held outside this sprite must not call it back any more.
    animateplayer_forget_sprite(s);
    // Must run before the list is released below, while the players can still be reached. The
    // comparison leaves alone a player whose callback data points at something else.
    for (int i = 0; s->layerPlayers && i < vector_size(s->layerPlayers); ++i)
        if (_animateplayer* p = player_at(s->layerPlayers, i))
            if (p->callbackData == s)
                p->callbackData = nullptr;
    if (s->attached) {
        for (int i = 0; i < hashtable_count(s->attached); ++i) {
            // The search by index gives a new reference, which is why each turn of the loop ends
            // in a release.
            auto* p = reinterpret_cast<_animateplayer*>(hashtable_search_by_index(s->attached, i));
            if (p && p->callbackData == s)
                p->callbackData = nullptr;
            release(p);
        }
    }
    forget_box_key(s);
    release_field(s->countdownText);
    release_field(s->layerPlayers);
    release_field(s->layerTable);
    release_field(s->attached);
    release_field(s->requests);
    release_field(s->pendingEquips);
    release_field(s->cachedBox);
    release_field(s->headStrings);
    release_field(s->headStringSettings);
    release_field(s->flyingTexts);
    release_field(s->queuedFlyingTexts);
    release_field(s->shakes);
    release_field(s->worldBox);
    release_field(s->currentLayer);
    release_field(s->gameData);
    release_field(s->countdownImage);
    release_field(s->tipImage);
}

// Gives up what the sprite holds; the memory of the record itself is not returned here.
void sprite_free(_sprite* s) { sprite_destroy(s); }

// ---------------------------------------------------------------- position and direction

int sprite_getx(_sprite* s) { return s->x; }
int sprite_gety(_sprite* s) { return s->y; }

void sprite_set_position(_sprite* s, int x, int y) {
    if (!s)
        return;
    s->x = x;
    s->y = y;
}

int sprite_get_dir(_sprite* s) { return s->direction; }

int sprite_set_dir(_sprite* s, int direction) {
    // Directions run from 0 to 3 and anything else falls back to 0: 3 stays 3, while 4 and -1 both
    // become 0. The stored value is returned, so a caller can see the correction.
    s->direction = static_cast<uint8_t>(direction > 3 || direction < 0 ? 0 : direction);
    return s->direction;
}

int sprite_get_animate_dir(_sprite* s) { return s->animateDirection; }
// Kept in a signed byte, so -1 survives the cast, but values outside -128 to 127 do not.
void sprite_set_animate_dir(_sprite* s, int direction) { s->animateDirection = static_cast<int8_t>(direction); }
int sprite_get_animate_sub_dir(_sprite* s) { return s->animateSubDirection; }
void sprite_set_animate_sub_dir(_sprite* s, int direction) { s->animateSubDirection = static_cast<int8_t>(direction); }

void sprite_set_show(_sprite* s, uint8_t shown) {
    if (s)
        s->shown = shown;
}

uint8_t sprite_get_show(_sprite* s) { return s->shown; }
void sprite_setLayerIndex(_sprite* s, int layerIndex) { s->layerIndex = layerIndex; }
int sprite_getLayerIndex(_sprite* s) { return s->layerIndex; }

_intarr* sprite_get_position(_sprite* s, int steps) {
    sprite_make_animate_box(s);
    _intarr* out = intarr_create(3);
    if (!out)
        return nullptr;
    // Stays 0 when no box could be created; the step below is then computed from a size of 0.
    const int w = s->cachedBox ? s->cachedBox->data[2] : 0, h = s->cachedBox ? s->cachedBox->data[3] : 0;
    out->data[0] = s->direction;
    // Yields {direction, x, y} moved by whole body sizes: the step for one body width on axis 0
    // and one body height on axis 1 is taken from the direction and multiplied by steps. With
    // steps 0 the sprite's own position comes back. The caller owns the array.
    out->data[1] = s->x + steps * tools_calculate_step_with_back_matrix(0, s->direction, w);
    out->data[2] = s->y + steps * tools_calculate_step_with_back_matrix(1, s->direction, h);
    return out;
}

// ---------------------------------------------------------------- layers

void sprite_add_animate(_sprite* s, _animateplayer* p, uint8_t makeCurrent) {
    if (!s || !p || !p->name)
        return;
    // Done ahead of the early return below, so a call with a player that is already listed can
    // still make its layer the current one.
    if (makeCurrent) {
        replace_field(s->currentLayer, addref(p->name));
        layers_changed(s);
    }
    if (layer(s, p->name) == p)
        return;
    // Held across the replacement, so that the new player cannot go away while the old layer of
    // the same name is taken out.
    object_addref(obj(p));
    if (layer(s, p->name))
        sprite_remove_animate(s, p->name);
    // The list order is the drawing order, so a new layer lands on top, even when it replaces a
    // lower one of the same name. sprite_regroup_animate puts the list back in order by the
    // players' layer values.
    vector_add(s->layerPlayers, obj(p));
    hashtable_insert(s->layerTable, obj(p->name), obj(p));
    layers_changed(s);
    object_free(obj(p));
    changed(s);
}

void sprite_remove_animate(_sprite* s, _wstring* name) {
    _animateplayer* p = layer(s, name);
    if (!p)
        return;
    // The table and the list both give up the player next, and the name passed in may be the
    // player's own, so this reference keeps both alive until the calls below are done.
    object_addref(obj(p));
    hashtable_remove(s->layerTable, obj(name));
    vector_remove_element(s->layerPlayers, obj(p));
    layers_changed(s);
    animateplayer_release(p, obj(s));
    object_free(obj(p));
    changed(s);
}

void sprite_clear_animates(_sprite* s) {
    if (!s)
        return;
    for (int i = vector_size(s->layerPlayers) - 1; i >= 0; --i) {
        _animateplayer* p = player_at(s->layerPlayers, i);
        if (!p)
            continue;
        // Each player is told to let go of its resources on behalf of this sprite before the
        // containers are replaced, because afterwards it can no longer be reached from here.
        animateplayer_release(p, obj(s));
        release_field(p->callbackObject);
        // A script may still hold the player: it must not call this sprite.
        if (p->callbackData == s)
            p->callbackData = nullptr;
    }
    replace_field(s->layerPlayers, vector_create());
    replace_field(s->layerTable, hashtable_create(10));
    layers_changed(s);
    // With the old requests gone, a resource that arrives later finds no key in
    // sprite_animate_ready and is handed back to the cache instead of becoming a layer.
    replace_field(s->requests, hashtable_create(10));
    // Parked equipment was delivered but never reached a player, so no player can give it back; it
    // is returned to the cache here, before the list that holds it is replaced.
    for (int i = 0; i < vector_size(s->pendingEquips); ++i) {
        auto* triple = reinterpret_cast<_objectarr*>(vector_get_noref(s->pendingEquips, i));
        if (triple && triple->length >= 3 && object_has_tag(triple->data[2], TAG_EQUIPMENTSET))
            animatecache_release_animate(obj(s), reinterpret_cast<_equipmentset*>(triple->data[2])->name, 0);
    }
    replace_field(s->pendingEquips, vector_create());
}

_animateplayer* sprite_get_animate_player(_sprite* s, _wstring* name) { return addref(layer(s, name)); }
uint8_t sprite_has_animate(_sprite* s, _wstring* name) { return layer(s, name) ? 1 : 0; }

void sprite_show_animate(_sprite* s, _wstring* name) {
    if (_animateplayer* p = layer(s, name))
        animateplayer_set_shown(p, 1);
}

void sprite_hide_animate(_sprite* s, _wstring* name) {
    if (_animateplayer* p = layer(s, name))
        animateplayer_set_shown(p, 0);
}

_animateplayer* sprite_get_current_animate_player(_sprite* s) {
    _animateplayer* p = s ? layer(s, s->currentLayer) : nullptr;
    // A hidden current layer reads as no player at all. Otherwise the caller gets a new reference
    // and must release it.
    return p && p->shown ? addref(p) : nullptr;
}

_wstring* sprite_get_current_animate_player_name(_sprite* s) {
    if (!s || !s->methods.currentAnimatePlayer)
        return nullptr;
    // Goes through the method slot, not the plain getter, so a kind that picks its current player
    // differently is respected. The name gets its own reference before the player is released.
    _animateplayer* p = s->methods.currentAnimatePlayer(s);
    _wstring* name = p ? addref(p->name) : nullptr;
    release(p);
    return name;
}

void sprite_set_animate_index_ex(_sprite* s, _wstring* name, int index, int playType, int callbackId,
                                 void* callbackData, uint8_t allLayers, _object* callbackObject, _GTL* owner) {
    _animateplayer* p = layer(s, name);
    if (!p)
        return;
    // The index is passed on only to layers with the same number of animations as the named one.
    // With counts 8, 8 and 3 and the first layer named, the second follows and the third keeps its
    // own animation.
    const int count = animateplayer_get_animate_count(p);
    animateplayer_set_animate_ex(p, index, playType, callbackId, callbackData, callbackObject);
    p->ownerProgram = owner;
    if (allLayers) {
        for (int i = 0; i < vector_size(s->layerPlayers); ++i) {
            _animateplayer* q = player_at(s->layerPlayers, i);
            if (!q || q == p || animateplayer_get_animate_count(q) != count)
                continue;
            animateplayer_set_animate_ex(q, index, playType, callbackId, callbackData, callbackObject);
            q->ownerProgram = owner;
        }
    }
    // The new animation may cover another area, so the next sprite_get_animate_box has to measure
    // again.
    drop_box(s);
}

void sprite_set_animate_index(_sprite* s, _wstring* name, int index, int playType, int callbackId,
                              void* callbackData, uint8_t allLayers) {
    sprite_set_animate_index_ex(s, name, index, playType, callbackId, callbackData, allLayers, nullptr, nullptr);
}

void sprite_set_animate_layer(_sprite* s, _wstring* name, int value) {
    if (_animateplayer* p = layer(s, name))
        p->layer = value;
}

void sprite_regroup_animate(_sprite* s) {
    if (!s || !s->layerPlayers)
        return;
    _vector* v = s->layerPlayers;
    const int n = vector_size(v);
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            _animateplayer* a = player_at(v, i);
            _animateplayer* b = player_at(v, j);
            // An exchange sort, lowest layer value first. Values 3, 1, 2 become 1, 3, 2 at the
            // first swap and 1, 2, 3 at the second. Only a strictly smaller value swaps, so a list
            // already in order is left untouched and the kept box survives.
            if (a && b && b->layer < a->layer) {
                // Storing b in slot i drops the list's hold on a, which would be lost before it
                // reaches slot j without this reference.
                object_addref(obj(a));
                vector_set(v, i, obj(b));
                vector_set(v, j, obj(a));
                object_free(obj(a));
                layers_changed(s);
            }
        }
    }
}

CRukAnimateSetExtension* sprite_getAnimateSetExtension(_sprite* s, _wstring* name, _wstring* typeId) {
    _animateplayer* p = layer(s, name);
    return p && p->animateSet ? RukAnimateSet_findExtension(p->animateSet, typeId) : nullptr;
}

CRukAnimateSetExtension* sprite_getExtension(_sprite* s, _wstring* typeId) {
    return s ? sprite_getAnimateSetExtension(s, s->currentLayer, typeId) : nullptr;
}

int sprite_get_hook_count(_sprite* s, _wstring* name) {
    _animateplayer* p = layer(s, name);
    return p && p->animateSet ? RukAnimateSet_getHookCount(p->animateSet) : 0;
}

void sprite_animate_changed(_sprite* s) {
    // An empty slot means no game layer has been installed, and the change then goes unreported.
    if (SPRITE_GAME_OPS.animateChanged)
        SPRITE_GAME_OPS.animateChanged(s);
}

void sprite_animate_changed_common(_sprite*) {}

void sprite_attach_animate(_sprite* s, _animateplayer* p) {
    if (!s || !p || !s->attached)
        return;
    // Attached players are filed under their own number, apart from the named layers: they do not
    // count in the animate box, and their anchor and order fields decide where and when
    // sprite_draw_animate shows them.
    _integer* key = integer_create(p->key);
    if (!key)
        return;
    hashtable_insert(s->attached, obj(key), obj(p));
    release(key);
}

// ---------------------------------------------------------------- equipment and resources

void sprite_split_key(_wstring* key, _wstring** layerName, _wstring** equipKey) {
    *layerName = nullptr;
    *equipKey = nullptr;
    // Both outputs stay null for a null key. Otherwise each one is a new reference that the caller
    // releases.
    if (!key)
        return;
    // "weapon_12" gives layer "weapon" and equipment key "12", and parts after the second are
    // ignored. A key without an underscore, such as "12", gives layer "body" and equipment key
    // "12".
    _objectarr* parts = StringUtils::splitString(key, '_');
    if (parts && parts->length >= 2) {
        *layerName = reinterpret_cast<_wstring*>(object_addref(parts->data[0]));
        *equipKey = reinterpret_cast<_wstring*>(object_addref(parts->data[1]));
    } else {
        *layerName = wide("body");
        *equipKey = addref(key);
    }
    release(parts);
}

void sprite_request_animate(_sprite* s, _wstring* key, _wstring* resourceName) {
    if (!s || !key || !resourceName)
        return;
    // Recorded before the cache is asked: should the answer come during the call,
    // sprite_animate_ready already finds the key. The sprite is identified to the cache by its own
    // pointer, the same one used for every give-back.
    hashtable_insert(s->requests, obj(key), obj(resourceName));
    animatecache_request_animate(obj(s), resourceName);
}

void sprite_equip(_sprite* s, _wstring* key, _wstring* resourceName) { sprite_request_animate(s, key, resourceName); }

namespace {

void give_back(_sprite* s, _equipmentset* set) {
    // The cache is told by name, so this has to happen while the set is still held; the reference
    // itself goes afterwards. Null, meaning that nothing was replaced, passes through.
    if (set)
        animatecache_release_animate(obj(s), set->name, 0);
    release(set);
}

// The first request for that resource name: its key (new reference), and
// the request is removed.
_wstring* take_request(_sprite* s, _wstring* name) {
    if (!s->requests)
        return nullptr;
    for (int i = 0; i < hashtable_count(s->requests); ++i) {
        _object* value = hashtable_search_by_index(s->requests, i);
        // Compared by text, not by pointer. Just one request is taken per call, so two keys
        // waiting for the same resource name need two deliveries.
        const bool match = object_has_tag(value, TAG_WSTRING) &&
                           string_equals(reinterpret_cast<_wstring*>(value), name);
        release(value);
        if (match) {
            // The key comes as a new reference, which keeps it alive when the table drops its own
            // on the next line. The caller releases it.
            auto* key = reinterpret_cast<_wstring*>(hashtable_getkey(s->requests, i));
            hashtable_remove(s->requests, obj(key));
            return key;
        }
    }
    return nullptr;
}

}  // namespace

void sprite_animate_ready(_sprite* s, _wstring* name, _object* resource) {
    if (!s || !name)
        return;
    _wstring* key = take_request(s, name);
    // Nobody waits for this resource any more, for instance after sprite_unequip or
    // sprite_clear_animates, so the cache gets it back.
    if (!key) {
        animatecache_release_animate(obj(s), name, 0);
        return;
    }
    if (object_has_tag(resource, TAG_EQUIPMENTSET)) {
        auto* set = reinterpret_cast<_equipmentset*>(resource);
        _wstring *layerName, *equipKey;
        sprite_split_key(key, &layerName, &equipKey);
        if (_animateplayer* p = layer(s, layerName)) {
            // The player returns the set that was displaced, if there was one, and that one goes
            // back to the cache. The new set stays with the player.
            give_back(s, animateplayer_equip(p, equipKey, set));
            changed(s);
        } else if (_objectarr* triple = objectarr_create(3)) {
            // Equipment can arrive before the layer it belongs to. It is parked as {layer name,
            // equipment key, set} and put on once an animate set with that layer name arrives.
            objectarr_set(triple, 0, obj(layerName));
            objectarr_set(triple, 1, obj(equipKey));
            objectarr_set(triple, 2, resource);
            vector_add(s->pendingEquips, obj(triple));
            release(triple);
        }
        release(layerName);
        release(equipKey);
    } else if (object_has_tag(resource, TAG_RUKANIMATESET)) {
        auto* set = reinterpret_cast<_RukAnimateSet*>(resource);
        // An animate set uses the whole request key, unsplit, as its layer name: a request under
        // "body" creates the layer "body", which is what an equipment key such as "body_3" looks
        // for.
        _animateplayer* p = animateplayer_create(key);
        if (p) {
            animateplayer_init(p, set);
            // Parked equipment is put on only when the set has a body; without one the triples
            // stay parked for a later set.
            if (set->hasBody) {
                for (int i = 0; i < vector_size(s->pendingEquips);) {
                    auto* triple = reinterpret_cast<_objectarr*>(vector_get_noref(s->pendingEquips, i));
                    if (triple && triple->length >= 3 && string_equals(reinterpret_cast<_wstring*>(triple->data[0]), key) &&
                        object_has_tag(triple->data[2], TAG_EQUIPMENTSET)) {
                        give_back(s, animateplayer_equip(p, reinterpret_cast<_wstring*>(triple->data[1]),
                                                         reinterpret_cast<_equipmentset*>(triple->data[2])));
                        // Removed only after the player was given the set, because the triple
                        // holds a reference to it. The index is not advanced, since the next
                        // triple has moved into this place.
                        vector_remove(s->pendingEquips, i);
                    } else {
                        ++i;
                    }
                }
            }
            animateplayer_set_shown(p, 1);
            // Added only now, with the parked equipment already on, so the change notice covers
            // the finished layer. It does not become the current layer by this call.
            sprite_add_animate(s, p, 0);
            release(p);
            if (s->methods.animateOk)
                s->methods.animateOk(s, key);
        }
    }
    release(key);
}

void sprite_unequip(_sprite* s, _wstring* key) {
    if (!s || !key)
        return;
    // Cancels an equipment that has not arrived yet: its delivery then finds no request and goes
    // back to the cache.
    hashtable_remove(s->requests, obj(key));
    _wstring *layerName, *equipKey;
    sprite_split_key(key, &layerName, &equipKey);
    if (_animateplayer* p = layer(s, layerName)) {
        give_back(s, animateplayer_unequip(p, equipKey));
        changed(s);
    } else {
        for (int i = 0; i < vector_size(s->pendingEquips);) {
            auto* triple = reinterpret_cast<_objectarr*>(vector_get_noref(s->pendingEquips, i));
            if (triple && triple->length >= 3 && string_equals(reinterpret_cast<_wstring*>(triple->data[0]), layerName) &&
                string_equals(reinterpret_cast<_wstring*>(triple->data[1]), equipKey))
                vector_remove(s->pendingEquips, i);
            else
                ++i;
        }
    }
    release(layerName);
    release(equipKey);
}

void sprite_equip_sprite(_sprite* s, _wstring* key, int hookId, _sprite* other) {
    if (!s || !key)
        return;
    hashtable_remove(s->requests, obj(key));
    _wstring *layerName, *equipKey;
    sprite_split_key(key, &layerName, &equipKey);
    // Unlike an equipment set, a sprite is not parked for a missing layer: without the layer the
    // call only cancels the request under that key.
    if (_animateplayer* p = layer(s, layerName)) {
        give_back(s, animateplayer_equip_sprite(p, equipKey, hookId, obj(other)));
        changed(s);
    }
    release(layerName);
    release(equipKey);
}

uint8_t sprite_has_equip(_sprite* s, _wstring* equipKey) {
    if (!s || !s->methods.currentAnimatePlayer)
        return 0;
    _animateplayer* p = s->methods.currentAnimatePlayer(s);
    const uint8_t has = animateplayer_is_equiped(p, equipKey);
    release(p);
    return has;
}

// ---------------------------------------------------------------- boxes and anchors

namespace {

// Whether a set's sizes can no longer change: every image slot is filled
// and bound (an unbound image measures 0, and slots fill as images arrive).
bool set_settled(_RukAnimateSet* set) {
    if (!set || !set->ready || !set->images)
        return false;
    for (int i = 0; i < set->images->length; ++i) {
        _object* image = set->images->data[i];
        if (!object_has_tag(image, TAG_IMAGESET) || !reinterpret_cast<_imageset*>(image)->texture)
            return false;
    }
    return true;
}

// Whether the hooks of a painter measure the same until the painter changes
// (its change counter covers what its hooks hold). A hung sprite's box moves
// with that sprite, so it is never taken as settled.
bool painter_settled(_object* painter) {
    // No painter means there are no hooks to measure, so nothing can change.
    if (!painter)
        return true;
    if (!object_has_tag(painter, TAG_EQUIPMENTS))
        return false;
    auto* r = reinterpret_cast<_equipments*>(painter);
    for (int i = 0; r->hookSprites && i < r->hookSprites->length; ++i)
        if (r->hookSprites->data[i])
            return false;
    for (int i = 0; r->hookMaps && i < r->hookMaps->length; ++i) {
        _object* o = r->hookMaps->data[i];
        if (!o)
            continue;
        if (!object_has_tag(o, TAG_EQUIPMENTANIMATEMAP))
            return false;
        _RukAnimateSet* set = reinterpret_cast<_equipmentanimatemap*>(o)->animateSet;
        // A set with a painter of its own would need the same test one level further down; it is
        // refused instead, and the box is simply rebuilt each time.
        if (set && (set->hookPainter || !set_settled(set)))
            return false;
    }
    return true;
}

_object* painter_of(_animateplayer* p) { return p->animateSet ? p->animateSet->hookPainter : nullptr; }

uint32_t painter_changes(_object* painter) {
    return object_has_tag(painter, TAG_EQUIPMENTS) ? reinterpret_cast<_equipments*>(painter)->changes : 0;
}

bool layer_key_holds(const SpriteBoxLayerKey& k, _animateplayer* p) {
    _object* painter = painter_of(p);
    // Comparing pointers is enough for the set and the painter, because the key holds references
    // and their memory cannot be reused meanwhile. The player is not counted, but every change to
    // the layer list forgets the key.
    return k.player == p && k.set == obj(p->animateSet) && k.painter == painter &&
           k.painterChanges == painter_changes(painter) && k.animateIndex == p->animateIndex &&
           k.offsetX == p->offsetX && k.offsetY == p->offsetY && k.shown == p->shown && k.mirror == p->mirror;
}

// Every input of the last box build reads the same as then.
bool box_key_holds(_sprite* s) {
    const SpriteBoxKey& k = s->boxKey;
    // The hook measuring function is an input too: if the image services get another one, hung
    // equipment may measure differently.
    if (!k.valid || !s->cachedBox || k.layerChanges != s->layerChanges || k.currentLayer != s->currentLayer ||
        k.hookGetBox != image_services().hookBox || k.layerCount != vector_size(s->layerPlayers))
        return false;
    for (int i = 0; i < k.layerCount; ++i) {
        _animateplayer* p = player_at(s->layerPlayers, i);
        if (!p || !layer_key_holds(k.layers[i], p))
            return false;
    }
    return true;
}

// Keeps what the box was just built from. Only plain animation players on
// settled sets are keyed; anything else leaves the key invalid, and the box
// is built afresh each time, as it always was.
void remember_box_inputs(_sprite* s, _animateplayer* current) {
    forget_box_key(s);
    SpriteBoxKey& k = s->boxKey;
    const int n = vector_size(s->layerPlayers);
    // A sprite with more layers than the key has slots is never keyed and pays for a full build on
    // every request.
    bool settled = n <= kSpriteBoxLayers;
    bool currentListed = current == nullptr;
    for (int i = 0; settled && i < n; ++i) {
        _animateplayer* p = player_at(s->layerPlayers, i);
        if (!p || !object_has_tag(obj(p), TAG_ANIMATEPLAYER) || (p->animateSet && !set_settled(p->animateSet)) ||
            !painter_settled(painter_of(p))) {
            settled = false;
            break;
        }
        // The head top depends on the current player's set and index. Were that player not in the
        // list, no slot would watch it and a stale head top could be served, so the key is given
        // up below.
        currentListed = currentListed || p == current;
        SpriteBoxLayerKey& l = k.layers[i];
        l.player = p;
        // Counted references keep the set and the painter alive for as long as the key may compare
        // against them; forget_box_key gives them back.
        l.set = object_addref(obj(p->animateSet));
        l.painter = object_addref(painter_of(p));
        l.painterChanges = painter_changes(l.painter);
        l.animateIndex = p->animateIndex;
        l.offsetX = p->offsetX;
        l.offsetY = p->offsetY;
        l.shown = p->shown;
        l.mirror = p->mirror;
    }
    if (!settled || !currentListed) {
        forget_box_key(s);
        return;
    }
    k.layerCount = n;
    k.layerChanges = s->layerChanges;
    k.currentLayer = s->currentLayer;
    k.hookGetBox = image_services().hookBox;
    // A copy of the values, so a later hit can restore the box and the head top together, whatever
    // was written to them since.
    std::memcpy(k.box, s->cachedBox->data, sizeof k.box);
    k.headTop = s->headTop;
    k.valid = 1;
}

}  // namespace

// Head strings ask for the box on every draw; it is built again only when
// one of its inputs changed since the last build (box_key_holds).
void sprite_make_animate_box(_sprite* s) {
    if (!s)
        return;
    // On a hit nothing is measured: the four box values and the head top are copied back from the
    // key.
    if (box_key_holds(s)) {
        std::memcpy(s->cachedBox->data, s->boxKey.box, sizeof s->boxKey.box);
        s->headTop = s->boxKey.headTop;
        return;
    }
    if (!s->cachedBox)
        s->cachedBox = intarr_create(4);
    _intarr* box = s->cachedBox;
    if (!box) {
        forget_box_key(s);
        return;
    }
    std::memset(box->data, 0, 4 * sizeof(int32_t));
    // Its own scratch: a sprite hung on a hook builds its box from inside
    // this loop, so one shared array would be cleared under this build.
    _intarr* area = intarr_create(4);
    for (int i = 0; area && i < vector_size(s->layerPlayers); ++i) {
        _animateplayer* p = player_at(s->layerPlayers, i);
        if (!p || !p->shown)
            continue;
        // Hidden layers were skipped above, so they do not widen the box. Areas are relative to
        // the sprite's position, which sprite_get_animate_box adds later.
        animateplayer_get_draw_area(p, area);
        tools_merge_box(box, area);
    }
    release(area);
    // Default head top: the upper edge of the merged box. An edge record of the current layer that
    // covers the running animation overrides it below.
    s->headTop = box->data[1];
    _animateplayer* current = layer(s, s->currentLayer);
    if (current && current->animateSet && current->animateSet->edgeExtension) {
        CEdgeExtension* edges = current->animateSet->edgeExtension;
        for (int i = 0; i < edges->edgeCount; ++i) {
            CEdge* e = edges->edges[i];
            if (!e)
                continue;
            const int index = current->animateIndex;
            // The range includes its start but not its end, and -1 leaves that side open. From 2
            // to 5 covers indexes 2, 3 and 4; from 2 to -1 covers everything from 2 on. The first
            // matching record wins.
            if ((e->animateFrom == -1 || e->animateFrom <= index) && (e->animateTo == -1 || index < e->animateTo)) {
                s->headTop = e->top;
                break;
            }
        }
    }
    // Has to come last, as it copies the finished box and head top into the key.
    remember_box_inputs(s, current);
}

_intarr* sprite_get_animate_box(_sprite* s) {
    if (!s || !s->worldBox)
        return nullptr;
    // A box that is still there is used as it is; it is drop_box that forces a fresh one here.
    if (!s->cachedBox)
        sprite_make_animate_box(s);
    if (!s->cachedBox)
        return nullptr;
    // Turns the relative box into world coordinates: a sprite at (500, 300) with box {-20, -80,
    // 40, 90} gives {480, 220, 40, 90}. The array is shared by all callers and overwritten by the
    // next call, so values needed longer must be copied, although each caller still releases its
    // reference.
    s->worldBox->data[0] = s->x + s->cachedBox->data[0];
    s->worldBox->data[1] = s->y + s->cachedBox->data[1];
    s->worldBox->data[2] = s->cachedBox->data[2];
    s->worldBox->data[3] = s->cachedBox->data[3];
    return addref(s->worldBox);
}

int sprite_get_animate_anchorX(_sprite* s, int anchor, _intarr* b) {
    // The bits are tested in a fixed order and the first one set wins; with none of them the left
    // edge is used. For a box {480, 220, 40, 90}, bit 8 gives the right edge 520 and bit 16 the
    // middle 500, while bit 64 ignores the box and gives the sprite's own x.
    if (anchor & 8)
        return b->data[0] + b->data[2];
    if (anchor & 16)
        return b->data[0] + b->data[2] / 2;
    if (anchor & 64)
        return s->x;
    return b->data[0];
}

int sprite_get_animate_anchorY(_sprite* s, int anchor, _intarr* b) {
    // The same scheme for the vertical axis. For a box {480, 220, 40, 90}, bit 2 gives 310, bit 32
    // gives 265 and bit 1024 gives 297. Bit 256 sits above the head strings and uses the height
    // left by the last sprite_draw_head_string.
    if (anchor & 2)
        return b->data[1] + b->data[3];
    if (anchor & 32)
        return b->data[1] + b->data[3] / 2;
    if (anchor & 128)
        return s->y;
    if (anchor & 256)
        return b->data[1] - s->headStringHeight;
    if (anchor & 512)
        return s->y + 10;
    if (anchor & 1024)
        return b->data[1] + b->data[3] - 13;
    return b->data[1];
}

// ---------------------------------------------------------------- head strings, countdown, tip, shakes

void sprite_add_head_string(_sprite* s, _wstring* text, int colour, _imageset* rightImages, _intarr* rightFrames) {
    if (!s)
        return;
    // One line is {text, colour, left image set, left frames, right image set, right frames}.
    // Slots 2 and 3 are not filled by this function.
    _objectarr* line = objectarr_create(6);
    _integer* c = integer_create(colour);
    if (line && c) {
        objectarr_set(line, 0, obj(text));
        objectarr_set(line, 1, obj(c));
        objectarr_set(line, 4, obj(rightImages));
        objectarr_set(line, 5, obj(rightFrames));
        vector_add(s->headStrings, obj(line));
    }
    release(c);
    release(line);
}

void sprite_clear_head_string(_sprite* s) { vector_removeall(s->headStrings); }
void sprite_set_head_string_show(_sprite* s, uint8_t shown) { s->headStringsShown = shown; }

void sprite_set_head_string_config(_sprite* s, _intarr* settings) {
    // Every reader indexes six words.
    if (!s || !settings || settings->length < 6)
        return;
    replace_field(s->headStringSettings, addref(settings));
}

int sprite_get_head_string_height(_sprite* s) { return s->headStringHeight; }

void sprite_set_timeTick(_sprite* s, _wstring* text, int colour, int endTime, int dx, int dy, _imageset* image,
                         int frame) {
    if (!s)
        return;
    // Three cases, told apart in sprite_draw_time_string: a server time to count down to, -1 to
    // show the label without a time, and any other past value, which marks the sprite as timed
    // out. Only a positive end time clears an earlier timeout.
    s->countdownEnd = endTime;
    if (endTime > 0)
        s->timedOut = 0;
    s->countdownColour = colour;
    s->countdownDx = dx;
    s->countdownDy = dy;
    // Without a text the former label, image and frame stay, so a caller can move the end time,
    // colour or offset alone.
    if (text) {
        replace_field(s->countdownText, addref(text));
        replace_field(s->countdownImage, addref(image));
        s->countdownFrame = frame;
    }
}

uint8_t sprite_is_Timeout(_sprite* s) { return s->timedOut; }

void sprite_addUpgradeTip(_sprite* s, _imageset* image, int frame, int dx, int dy) {
    if (!s || !image)
        return;
    replace_field(s->tipImage, addref(image));
    s->tipFrame = frame;
    s->tipDx = dx;
    s->tipDy = dy;
}

void sprite_add_vibar(_sprite* s, int direction, int duration, int amplitude) {
    _intarr* shake = intarr_create(4);
    if (!s || !shake) {
        release(shake);
        return;
    }
    // Word 3 is the progress counter, advanced by sprite_draw1. The duration is therefore counted
    // in draws, not in ticks, and queued shakes play one after another.
    shake->data[0] = direction;
    shake->data[1] = duration;
    shake->data[2] = amplitude;
    vector_add(s->shakes, obj(shake));
    release(shake);
}

// ---------------------------------------------------------------- per-tick and state tests

void sprite_cycle(_sprite* s) {
    if (!s)
        return;
    // A callback fired by a player may drop the last outside reference to the sprite; this one
    // keeps the record valid to the end of the tick.
    object_addref(obj(s));
    if (s->attached) {
        // The table may change under a callback: visit a snapshot.
        _vector* keys = hashtable_enumKeys(s->attached);
        for (int i = 0; keys && i < vector_size(keys); ++i) {
            // Each key is looked up again, so a player that an earlier callback detached is no
            // longer found under it.
            auto* p = reinterpret_cast<_animateplayer*>(hashtable_search(s->attached, vector_get_noref(keys, i)));
            animateplayer_cycle(p);
            release(p);
        }
        release(keys);
    }
    // Rebuilt from zero on each tick. sprite_is_playing_animate reads this flag, so its answer for
    // the layers is that of the last tick.
    s->layerPlaying = 0;
    // The layers are walked over a copy too, because a callback may add or remove layers while the
    // loop runs.
    if (_vector* layers = s->layerPlayers ? vector_copy(s->layerPlayers) : nullptr) {
        for (int i = 0; i < vector_size(layers); ++i) {
            _animateplayer* p = player_at(layers, i);
            animateplayer_cycle(p);
            if (animateplayer_playing(p))
                s->layerPlaying = 1;
        }
        release(layers);
    }
    sprite_cycle_flying_strings(s);
    object_free(obj(s));
}

uint8_t sprite_is_playing_animate(_sprite* s) {
    // Counts the layers and the flying texts already on show. Attached players are not part of
    // this answer; sprite_can_removed tests those separately.
    return s && (s->layerPlaying || vector_size(s->flyingTexts) > 0) ? 1 : 0;
}

uint8_t sprite_can_removed(_sprite* s) {
    if (!s)
        return 1;
    if (sprite_is_playing_animate(s))
        return 0;
    for (int i = 0; s->attached && i < hashtable_count(s->attached); ++i) {
        auto* p = reinterpret_cast<_animateplayer*>(hashtable_search_by_index(s->attached, i));
        const bool playing = animateplayer_playing(p);
        release(p);
        if (playing)
            return 0;
    }
    return 1;
}

void sprite_animate_ok(_sprite* s, _wstring* key) {
    if (!s)
        return;
    // The same number as kCommandLayerReady: it tells the owning script which layer key has become
    // ready, before the sprite is made visible.
    if (SPRITE_GAME_OPS.sendCommand)
        SPRITE_GAME_OPS.sendCommand(s, 10020, obj(key));
    sprite_set_show(s, 1);
}

// ---------------------------------------------------------------- drawing

_GameView* sprite_view() {
    _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
    return GameWorld_getView(world);
}

void sprite_draw(_sprite* s, _graphic* g, int cameraX, int cameraY) {
    if (!s)
        return;
    // The order of the three calls is the stacking: attached players behind the body, then layers
    // and texts, then attached players in front.
    sprite_draw_animate(s, g, cameraX, cameraY, 1);
    sprite_draw1(s, g, cameraX, cameraY, 0);
    sprite_draw_animate(s, g, cameraX, cameraY, 0);
}

void sprite_draw_animate(_sprite* s, _graphic* g, int cameraX, int cameraY, uint8_t behind) {
    if (!s || !s->attached || hashtable_count(s->attached) == 0)
        return;
    _intarr* box = sprite_get_animate_box(s);
    if (!box)
        return;
    for (int i = hashtable_count(s->attached) - 1; i >= 0; --i) {
        auto* p = reinterpret_cast<_animateplayer*>(hashtable_search_by_index(s->attached, i));
        if (!p)
            continue;
        const int ax = sprite_get_animate_anchorX(s, p->anchor, box);
        const int ay = sprite_get_animate_anchorY(s, p->anchor, box);
        // The first pass takes order 2 only. The second draws order 1 at once and hands orders 0
        // and 3 to the pending queue, 3 with the top flag set.
        if (behind) {
            if (p->order == 2)
                animateplayer_draw(p, g, ax, ay, -cameraX, -cameraY);
        } else if (p->order == 1) {
            animateplayer_draw(p, g, ax, ay, -cameraX, -cameraY);
        } else if (p->order == 0 || p->order == 3) {
            // The queue is given screen coordinates, so the camera is subtracted here, whereas the
            // direct calls pass world coordinates and the camera as a separate offset.
            PendingDrawItem_addPendingAnimate(sprite_view(), obj(p), ax - cameraX, ay - cameraY, p->order == 3);
        }
        release(p);
    }
    release(box);
}

void sprite_draw1(_sprite* s, _graphic* g, int x, int y, uint8_t attached) {
    if (!s || !s->shown)
        return;
    object_addref(obj(s));
    int bx, by, sx, sy;
    // When attached, x and y are already the place to draw at; otherwise they are the camera. The
    // pair bx, by serves the layers and sx, sy the texts and the tip. With the sprite at x 500 and
    // the camera at 300, the layers get 500 with offset -300, and the texts get 200.
    if (attached) {
        bx = sx = x;
        by = sy = y;
    } else {
        bx = s->x;
        by = s->y;
        sx = s->x - x;
        sy = s->y - y;
    }
    if (vector_size(s->shakes) > 0) {
        auto* shake = reinterpret_cast<_intarr*>(vector_get_noref(s->shakes, 0));
        if (shake && shake->length >= 4) {
            // Only the layers' position is shaken; head strings, countdown and tip use sx and sy
            // and stay still.
            bx += tools_calulate_offset_with_vibra_matrix(0, shake->data[0], shake->data[3]) * shake->data[2];
            by += tools_calulate_offset_with_vibra_matrix(1, shake->data[0], shake->data[3]) * shake->data[2];
            // The counter moves on with each draw, and the finished shake leaves the front of the
            // list, so the next one begins with the following draw.
            if (++shake->data[3] >= shake->data[1])
                vector_remove(s->shakes, 0);
        }
    }
    // Mode 0 queues the head strings, mode 1 draws them directly over the layers, and mode 2 draws
    // them directly under the layers and once more afterwards through the queue with the top flag.
    const int mode = s->headStringSettings ? s->headStringSettings->data[kHeadDrawMode] : 0;
    if (mode == 2)
        sprite_draw_head_string(s, g, sx, sy, 0, 0);
    sprite_draw_fly_string(s, g, sx, sy, 1);
    for (int i = 0; i < vector_size(s->layerPlayers); ++i) {
        _animateplayer* p = player_at(s->layerPlayers, i);
        if (attached)
            animateplayer_draw(p, g, bx, by, 0, 0);
        else
            animateplayer_draw(p, g, bx, by, -x, -y);
    }
    if (mode == 1)
        sprite_draw_head_string(s, g, sx, sy, 0, 0);
    else if (mode == 0)
        sprite_draw_head_string(s, g, sx, sy, 1, 0);
    else
        sprite_draw_head_string(s, g, sx, sy, 1, 1);
    if (s->countdownText || s->countdownEnd > 0)
        sprite_draw_time_string(s, g, s->countdownColour, sx, sy);
    sprite_draw_fly_string(s, g, sx, sy, 0);
    if (s->tipImage && s->tipFrame >= 0) {
        _intarr* box = sprite_get_animate_box(s);
        // Only the size of the box is used, not its offset. With sx 200, sy 300, a 40 by 90 box, a
        // 16 by 16 frame and no tip offset, the tip goes to x 200 + 20 - 16 = 204 and y 300 - 45 +
        // 8 = 263.
        if (box) {
            const int fw = imageset_get_frame_width(s->tipImage, s->tipFrame);
            const int fh = imageset_get_frame_height(s->tipImage, s->tipFrame);
            imageset_draw_frame3(s->tipImage, g, s->tipFrame,
                                 static_cast<float>(sx + box->data[2] / 2 + s->tipDx - fw),
                                 static_cast<float>(sy - box->data[3] / 2 + s->tipDy + fh / 2), 0, 6, -1, -1);
            release(box);
        }
    }
    object_free(obj(s));
}

namespace {

int frame_width(_imageset* set, int frame) { return set ? imageset_get_frame_width(set, frame) : 0; }
int frame_height(_imageset* set, int frame) { return set ? imageset_get_frame_height(set, frame) : 0; }

void draw_image(_imageset* set, _graphic* g, int frame, int x, int y, bool queued, bool top) {
    if (!set)
        return;
    if (queued)
        PendingDrawItem_addPendingImage(sprite_view(), obj(set), frame, x, y, 6, top);
    else
        imageset_draw_frame3(set, g, frame, static_cast<float>(x), static_cast<float>(y), 0, 6, -1, -1);
}

void draw_text(_sprite* s, _graphic* g, _wstring* text, int x, int y, int colour, bool outlined, bool queued,
               bool top) {
    // Queued text also carries the sprite's layer index, which the direct branches have no use
    // for.
    if (queued) {
        PendingDrawItem_addPendingHeadString(sprite_view(), text, x, y, colour, static_cast<int>(0xFF000000u), 36,
                                             outlined, top, s->layerIndex);
    } else if (outlined) {
        GraphicUtils::Draw3DString(g, text, x, y, colour, static_cast<int>(0xFF000000u), 36);
    } else if (text) {
        graphic_set_color(g, colour);
        graphic_draw_text(g, text, x, y, 36);
    }
}

// "image,frame": the frame of the image set named so, queued.
void queue_named_image(_wstring* text, int x, int y, bool top) {
    _objectarr* parts = text ? StringUtils::splitString(text, ',') : nullptr;
    // Text without a comma is not an image reference, and nothing is queued for it.
    if (parts && parts->length >= 2 && parts->data[0] && parts->data[1]) {
        char* digits = string_to_char(reinterpret_cast<_wstring*>(parts->data[1]));
        // Text that does not start with a number reads as frame 0.
        const int frame = digits ? std::atoi(digits) : 0;
        Memory_Free(digits);
        _imageset* set = imageset_create2(reinterpret_cast<_wstring*>(parts->data[0]));
        if (set)
            PendingDrawItem_addPendingImage(sprite_view(), obj(set), frame, x, y, 6, top);
        release(set);
    }
    release(parts);
}

}  // namespace

void sprite_draw_head_string(_sprite* s, _graphic* g, int x, int y, uint8_t queued, uint8_t top) {
    if (!s)
        return;
    // Hidden strings take no room, so the anchor above the head strings falls back to the top of
    // the box.
    if (!s->headStringsShown) {
        s->headStringHeight = 0;
        return;
    }
    const int32_t* cfg = s->headStringSettings->data;
    int ax = x, ay = y;
    // Mode 0 centres the strings on the box, mode 1 uses the sprite's point alone, mode 2 takes
    // the box's top but keeps the sprite's x, and mode 3 stands on the head top. Any other mode
    // uses x and y without the configured offsets.
    switch (cfg[kHeadPositionMode]) {
    case 0:
        sprite_make_animate_box(s);
        // For x 200, no offset and a box from -20 with width 40, the centre is 200 - 20 + 20 =
        // 200. A box reaching further to one side moves the strings that way.
        ax = x + cfg[kHeadOffsetX] + s->cachedBox->data[0] + s->cachedBox->data[2] / 2;
        ay = y + cfg[kHeadOffsetY] + s->cachedBox->data[1];
        break;
    case 1:
        ax = x + cfg[kHeadOffsetX];
        ay = y + cfg[kHeadOffsetY];
        break;
    case 2:
        sprite_make_animate_box(s);
        ax = x + cfg[kHeadOffsetX];
        ay = y + cfg[kHeadOffsetY] + s->cachedBox->data[1];
        break;
    case 3:
        ax = x + cfg[kHeadOffsetX];
        // No box is built in this mode, so the head top is the one left by the last build.
        ay = y + cfg[kHeadOffsetY] + s->headTop;
        break;
    default:
        break;
    }
    const int fontHeight = g ? graphic_get_font_height(g) : 0;
    const int style = cfg[kHeadTextStyle];
    // Lines stack upwards: the first one stands lowest, and base climbs by the height of each line
    // plus the gap.
    int base = ay;
    for (int i = 0; i < vector_size(s->headStrings); ++i) {
        auto* line = reinterpret_cast<_objectarr*>(vector_get_noref(s->headStrings, i));
        if (!line || line->length < 6)
            continue;
        auto* text = reinterpret_cast<_wstring*>(line->data[0]);
        const int colour = object_has_tag(line->data[1], TAG_INTEGER) ? reinterpret_cast<_integer*>(line->data[1])->value : -1;
        const int half = (text && g ? graphic_get_string_width(g, text) : 0) / 2;
        const int tx = ax - half;
        int lineHeight = fontHeight;

        auto* leftSet = object_has_tag(line->data[2], TAG_IMAGESET) ? reinterpret_cast<_imageset*>(line->data[2]) : nullptr;
        auto* leftFrames = object_has_tag(line->data[3], TAG_INTARR) ? reinterpret_cast<_intarr*>(line->data[3]) : nullptr;
        if (leftSet && leftFrames) {
            int lx = tx;
            const bool emptyText = !text || text->length == 0;
            for (int k = 0; k < leftFrames->length; ++k) {
                // Each word packs two frames: the low 16 bits are the picture and the high bits an
                // optional one beneath it. 0x00030007 draws frame 3 and then frame 7 over it; a
                // high part of 0 means nothing beneath.
                const int frame = leftFrames->data[k] & 0xFFFF, under = leftFrames->data[k] >> 16;
                const int w = frame_width(leftSet, frame);
                // Frames run leftwards from the start of the text. A single frame without text is
                // moved by half its width only, which centres it where the text would have been.
                lx -= emptyText && leftFrames->length == 1 ? w / 2 : w;
                const int h = frame_height(leftSet, frame);
                if (h > lineHeight)
                    lineHeight = h;
                if (under > 0)
                    draw_image(leftSet, g, under, lx, base - lineHeight / 2, queued, top);
                draw_image(leftSet, g, frame, lx, base - lineHeight / 2, queued, top);
            }
        }

        if (style == 1 || style == 0) {
            draw_text(s, g, text, tx, base, colour, style == 0, queued, top);
        } else if (style == 2) {
            // In this style a queued text is read as "image,frame" and its picture is queued; a
            // direct draw shows the characters as plain text.
            if (queued)
                queue_named_image(text, tx, base - lineHeight / 2, top);
            else
                draw_text(s, g, text, tx, base, colour, false, false, false);
        }

        auto* rightSet = object_has_tag(line->data[4], TAG_IMAGESET) ? reinterpret_cast<_imageset*>(line->data[4]) : nullptr;
        auto* rightFrames = object_has_tag(line->data[5], TAG_INTARR) ? reinterpret_cast<_intarr*>(line->data[5]) : nullptr;
        if (rightSet && rightFrames && rightFrames->length > 0) {
            const int n = rightFrames->length;
            // Slot widths, small, on the stack: frames beyond it are skipped.
            constexpr int kRoom = 16;
            int slots[kRoom];
            const int count = n < kRoom ? n : kRoom;
            int total = 0;
            // Adds up the widths while noting each one, because the placing below works slot by
            // slot.
            for (int k = 0; k < count; ++k)
                total += slots[k] = frame_width(rightSet, rightFrames->data[k]);
            const int minimum = fontHeight + 2 * half;
            // The strip must be at least as wide as the text plus one font height, and the middle
            // slot takes up what is missing. Widths 20, 10, 20 with half 30 and font height 12
            // need 72, so the middle slot grows from 10 to 32.
            if (total < minimum) {
                slots[count / 2] += minimum - total;
                total = minimum;
            }
            // Starts at the right end of a strip centred on the text and works leftwards. With
            // total 72 and half 30 it starts at tx + 66, and slots 20, 32, 20 put the frames at tx
            // + 46, tx + 14 and tx - 6, so the strip stands out by 6 on both sides.
            int rx = tx + 2 * half + (total - 2 * half) / 2;
            for (int k = 0; k < count; ++k) {
                rx -= slots[k];
                const int h = frame_height(rightSet, rightFrames->data[k]);
                // With base 200, font height 18 and frame height 20 this is 202 - 23 * 0.5 =
                // 190.5, and the top passed below is 180.5. These frames are drawn at once even
                // when the text is queued.
                const float ry = static_cast<float>(base + fontHeight / 9) - static_cast<float>(fontHeight / 5 + h) * 0.5f;
                // Centred on ry (anchor 6) by its top: the line has the
                // frame's height already, the image set need not look it up
                // again.
                imageset_draw_frame3(rightSet, g, rightFrames->data[k], static_cast<float>(rx),
                                     ry - static_cast<float>(h >> 1), 0, 20, -1, -1);
            }
        }
        base -= lineHeight + cfg[kHeadLineGap];
    }
    if (!s->cachedBox)
        sprite_make_animate_box(s);
    // The distance from the box's top up to the end of the stack, trailing gap included. With y
    // 300, box top -80 and base ending at 197 it is 220 - 197 = 23, which the anchor for bit 256
    // subtracts from the box's top.
    s->headStringHeight = (y + (s->cachedBox ? s->cachedBox->data[1] : 0)) - base;
}

void sprite_draw_time_string(_sprite* s, _graphic* g, int colour, int x, int y) {
    if (!s)
        return;
    const int remaining = s->countdownEnd - SystemUtils::getServerTime();
    const int px = x + s->countdownDx, py = y + s->countdownDy;
    _wstring* text = nullptr;
    // Zero still counts as running, so the last moment is shown as a time. The label, if there is
    // one, goes in front of it.
    if (remaining >= 0) {
        _wstring* time = StringUtils::FormatIntToTime(remaining);
        text = s->countdownText ? string_concat(s->countdownText, time) : addref(time);
        release(time);
    } else if (s->countdownEnd == -1 && s->countdownText) {
        text = addref(s->countdownText);
    } else {
        // Reached when the end time has passed, or for -1 without a label. The flag is set while
        // drawing, so a sprite that is not drawn does not report its timeout through
        // sprite_is_Timeout.
        s->timedOut = 1;
        return;
    }
    const int fontHeight = g ? graphic_get_font_height(g) : 0;
    _GameView* view = sprite_view();
    // The default image set has no frames, and this test keeps it out of the queue.
    if (s->countdownImage && imageset_get_frame_count(s->countdownImage) > 0)
        PendingDrawItem_addPendingImage(view, obj(s->countdownImage), s->countdownFrame, px, py, 3, 1);
    PendingDrawItem_addPendingHeadString(view, text, px, py + fontHeight / 2, colour, 0, 33, 0, 1, s->layerIndex);
    release(text);
}
