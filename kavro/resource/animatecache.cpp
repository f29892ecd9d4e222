// The animation cache; see animatecache.h.
//
// Sections: construction; texture registration; requests and owners;
// arrivals; ready messages; releases; synchronous loads; sharing.
#include "kavro/resource/animatecache.h"

#include "lib/log.h"

#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/resource/resscope.h"
#include "kavro/resource/resservices.h"
#include "lib/hashtable.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// The cache created last. The functions below work on it and do nothing, or return null or 0,
// while there is none. It is a plain pointer without a reference, so animatecache_free has to
// clear it.
_animatecache* g_cache = nullptr;

bool is_set(_object* o) { return object_has_tag(o, TAG_RUKANIMATESET); }
bool is_imageset(_object* o) { return object_has_tag(o, TAG_IMAGESET); }

// A hit is a new reference that the caller must release; a missing table or name counts as not
// found.
_object* search(_hashtable* table, _wstring* name) {
    return table && name ? hashtable_search(table, &name->head) : nullptr;
}

bool contains(_hashtable* table, _wstring* name) {
    return table && name && hashtable_containkey(table, &name->head);
}

// Borrowed list of a name (the table keeps it alive).
_vector* list_of(_hashtable* table, _wstring* name) {
    _object* list = search(table, name);
    // The reference is given back at once, so the list is valid just as long as its table entry.
    // Use it under the monitor, and not after the entry was removed or replaced.
    if (list)
        object_free(list);
    return reinterpret_cast<_vector*>(list);
}

// An owner that asked for a name several times is listed several times. Every entry goes, so one
// release undoes all of its requests.
void remove_all(_vector* list, _object* owner) {
    while (list && vector_remove_element(list, owner) >= 0) {
    }
}

// Hands the set an image; anything but an image set is refused, since the
// set would draw it as one.
bool give_image(_RukAnimateSet* set, _wstring* name, _object* image) {
    if (!is_imageset(image)) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagAnimateCache, "an animation set's image must be an image set");
        return false;
    }
    RukAnimateSet_setImage(set, name, reinterpret_cast<_imageset*>(image));
    return true;
}

void request_missing(_vector* names) {
    ResourceManager* rm = ResourceManager::getInstance();
    // Without a resource manager nothing is asked for, and the waiters stay queued.
    for (int i = 0; rm && i < vector_size(names); ++i)
        rm->requestResource(reinterpret_cast<_wstring*>(vector_get_noref(names, i)));
}

// The owner joins the waiting list; the first waiter of a name is noted in
// toRequest so the caller asks for the name once, outside the monitor.
void add_to_waiting_queue(_animatecache* c, _object* owner, _wstring* name, _vector* toRequest) {
    _vector* list = list_of(c->waiting, name);
    // A list that exists means the name has already been handed out for requesting, so joining it
    // is enough.
    if (list) {
        vector_add(list, owner);
        return;
    }
    list = vector_create();
    if (!list)
        return;
    vector_add(list, owner);
    hashtable_insert(c->waiting, &name->head, &list->head);
    // The table now holds the list, so the creating reference is dropped.
    object_free(&list->head);
    vector_add(toRequest, &name->head);
}

void register_texture(_wstring* name, _object* resource);

}  // namespace

// ---------------------------------------------------------------- construction

_animatecache* animatecache_create() {
    // The destructor must be registered before the first object of this tag can be released.
    animatecache_register_kind();
    auto* c = reinterpret_cast<_animatecache*>(object_create(TAG_ANIMATECACHE, sizeof(_animatecache)));
    if (!c)
        return nullptr;
    // The cache maps names to resources; waiting and owners map names to lists of objects; keepSet
    // and pendingRelease are used as sets, with the name as both key and value. The ready queue
    // holds messages in the order they were posted.
    c->cache = hashtable_create(10);
    c->keepSet = hashtable_create(10);
    c->waiting = hashtable_create(10);
    c->owners = hashtable_create(10);
    c->readyQueue = vector_create();
    c->pendingRelease = hashtable_create(10);
    g_cache = c;
    return c;
}

void animatecache_free(_animatecache* c) {
    if (!c)
        return;
    // Cleared before the tables go, so a release that leads back into these functions finds no
    // cache. The comparison leaves a newer cache in place when an older one is freed.
    if (g_cache == c)
        g_cache = nullptr;
    release_field(c->cache);
    release_field(c->keepSet);
    release_field(c->waiting);
    release_field(c->owners);
    release_field(c->readyQueue);
    release_field(c->pendingRelease);
    Memory_Free(c);
}

_animatecache* animatecache_instance() { return g_cache; }

// ---------------------------------------------------------------- texture registration

namespace {

void bind(_object* image, const char* pool, _wstring* textureName) {
    // Filters for the callers, who pass along array elements and resources without checking them
    // first.
    if (!is_imageset(image) || !textureName)
        return;
    _wstring* p = string_create4(pool);
    imageset_bindTexture(reinterpret_cast<_imageset*>(image), p, textureName, 0, 1);
    release_field(p);
}

void register_texture(_wstring* name, _object* resource) {
    if (is_imageset(resource)) {
        bind(resource, "misc", name);
    } else if (is_set(resource)) {
        auto* set = reinterpret_cast<_RukAnimateSet*>(resource);
        // A plain set's images are cache entries of their own.
        if (!set->hasBody || !set->images)
            return;
        for (int j = 0; j < set->images->length; ++j) {
            // Textures of a set with a body are named after the set and the image's index: with
            // name x, index 2 gives x_2.ruk. The index counts empty slots too, so the numbers
            // match positions in the array.
            _wstring* t = string_format("%w_%d.ruk", name, j);
            bind(set->images->data[j], "role", t);
            release_field(t);
        }
    } else if (object_has_tag(resource, TAG_EQUIPMENTSET) && RES_SERVICES.bindEquipmentTextures) {
        RES_SERVICES.bindEquipmentTextures(resource, name);
    }
}

}  // namespace

// ---------------------------------------------------------------- requests and owners

void animatecache_request_animate(_object* owner, _wstring* name) {
    // Has two outcomes: a usable resource is owned and announced through the ready queue, not by a
    // direct call, and anything else puts the owner on the waiting list. Either way the owner
    // hears of it from animatecache_process_animate_ready_queue.
    _animatecache* c = g_cache;
    if (!c || !name)
        return;
    _vector* toRequest = vector_create();
    {
        MonitorScope guard(c);
        _object* resource = search(c->cache, name);
        // A set that is cached but still lacks images counts as missing. Its requester waits under
        // the set's name until the last image completes it. Resources of other kinds are usable as
        // soon as they are cached.
        if (resource && (!is_set(resource) || RukAnimateSet_ready(reinterpret_cast<_RukAnimateSet*>(resource)))) {
            animatecache_add_resource_owner(owner, name);
            animatecache_post_resource_ready_message(owner, name, resource);
        } else {
            add_to_waiting_queue(c, owner, name, toRequest);
        }
        release_field(resource);
    }
    // Runs after the guard has ended, so the monitor is not held while the resource manager works.
    request_missing(toRequest);
    release_field(toRequest);
}

// Adds to an existing list, or to a new one if the name was pending release. A cached name with
// neither, such as one just put in by animatecache_add_animate_to_cache, gets no owner entry.
// Callers in this code hold the monitor, which this function does not take itself.
void animatecache_add_resource_owner(_object* owner, _wstring* name) {
    _animatecache* c = g_cache;
    if (!c || !name)
        return;
    _vector* list = list_of(c->owners, name);
    // A name whose release was put off has lost its list with its last
    // owner: taking it again starts a new one and cancels the release.
    if (!list && contains(c->pendingRelease, name)) {
        list = vector_create();
        if (list) {
            hashtable_insert(c->owners, &name->head, &list->head);
            object_free(&list->head);
        }
    }
    if (!list)
        return;
    // No check for duplicates is made: an owner that takes a name twice is listed twice.
    vector_add(list, owner);
    hashtable_remove(c->pendingRelease, &name->head);
}

// Borrowed from the table, so the list is valid until the name's entry is removed.
_vector* animatecache_get_resource_owner(_wstring* name) { return g_cache ? list_of(g_cache->owners, name) : nullptr; }

// ---------------------------------------------------------------- arrivals

void animatecache_recv_animate(_wstring* name, _bytearr* bytes) {
    _animatecache* c = g_cache;
    if (!c || !name)
        return;
    // Decoding happens before the monitor is taken. Bytes that do not read end here, and the
    // name's waiters stay on their list.
    _RukAnimateSet* set = RukAnimateSet_create(bytes);
    if (!set) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagAnimateCache, "animation set does not read");
        return;
    }
    // The set is labelled with the name it was requested under, because
    // animatecache_resource_ready later announces it by bodyName to those waiting for it.
    release_field(set->bodyName);
    set->bodyName = string_create1(name);
    _objectarr* missing = RukAnimateSet_getMissingImage(set);
    _vector* toRequest = vector_create();
    {
        MonitorScope guard(c);
        // The set is cached while it may still be incomplete; animatecache_request_animate checks
        // for that before handing it out.
        hashtable_insert(c->cache, &name->head, &set->head);
        register_texture(name, &set->head);
        for (int i = 0; missing && i < missing->length; ++i) {
            auto* image = reinterpret_cast<_wstring*>(missing->data[i]);
            if (!image)
                continue;
            _object* cached = search(c->cache, image);
            if (cached) {
                // The set becomes an owner of the image, which keeps the image cached until
                // animatecache_release_image_of_animate takes the set off the list.
                animatecache_add_resource_owner(&set->head, image);
                give_image(set, image, cached);
                object_free(cached);
            } else {
                // The set waits for its image like any other owner. When the image arrives,
                // animatecache_resource_ready hands it over.
                add_to_waiting_queue(c, &set->head, image, toRequest);
            }
        }
    }
    release_field(missing);
    request_missing(toRequest);
    release_field(toRequest);
    // Covers a set whose images were all cached already, for which no later arrival would announce
    // it. If another thread delivered the last image in the meantime and announced the set, the
    // waiting list is gone and this call does nothing.
    if (RukAnimateSet_ready(set)) {
        MonitorScope guard(c);
        animatecache_resource_ready(name, &set->head);
    }
    object_free(&set->head);
}

namespace {

void recv_decoded(_wstring* name, _object* resource) {
    _animatecache* c = g_cache;
    if (!c || !name || !resource)
        return;
    // Caching, binding and announcing happen under one hold of the monitor, so a request from
    // another thread either joins the waiters in time or finds the resource cached.
    MonitorScope guard(c);
    hashtable_insert(c->cache, &name->head, resource);
    register_texture(name, resource);
    animatecache_resource_ready(name, resource);
}

}  // namespace

void animatecache_recv_image(_wstring* name, _imageset* set) { recv_decoded(name, set ? &set->head : nullptr); }

void animatecache_recv_body(_wstring* name, _RukAnimateSet* set) { recv_decoded(name, set ? &set->head : nullptr); }

void animatecache_recv_equip(_wstring* name, _object* set) { recv_decoded(name, set); }

// ---------------------------------------------------------------- ready messages

int animatecache_resource_ready(_wstring* name, _object* resource) {
    // The caller must hold the monitor, as the ones here do. The answer is 0 when nobody waits for
    // the name, and then owners already listed are not told either.
    _animatecache* c = g_cache;
    _vector* waiters = c ? reinterpret_cast<_vector*>(search(c->waiting, name)) : nullptr;
    if (!waiters)
        return 0;
    // The entry goes before anyone is served, so a nested call for the same name finds nothing to
    // serve twice. The list itself survives through the reference from search.
    hashtable_remove(c->waiting, &name->head);
    _vector* owners = list_of(c->owners, name);
    if (!owners) {
        owners = vector_create();
        if (!owners) {
            release_field(waiters);
            return 0;
        }
        hashtable_insert(c->owners, &name->head, &owners->head);
        object_free(&owners->head);
    }
    // Waiters become owners here, and the walk below then covers the whole owner list, including
    // those who had the resource before.
    for (int i = 0; i < vector_size(waiters); ++i)
        vector_add(owners, vector_get_noref(waiters, i));
    release_field(waiters);
    // A set completed below announces itself, which may change other lists:
    // the walk goes over a copy.
    _vector* snapshot = vector_copy(owners);
    for (int i = 0; i < vector_size(snapshot); ++i) {
        _object* owner = vector_get_noref(snapshot, i);
        if (is_set(owner)) {
            auto* set = reinterpret_cast<_RukAnimateSet*>(owner);
            // Remembered so that the set is announced just when this image completes it. For a set
            // waiting on images A and B, the arrival of A changes nothing for its waiters; the
            // arrival of B makes it ready, and the nested call serves those waiting for the set.
            bool wasReady = RukAnimateSet_ready(set);
            if (give_image(set, name, resource) && !wasReady && RukAnimateSet_ready(set) && set->bodyName)
                animatecache_resource_ready(set->bodyName, owner);
        } else {
            animatecache_post_resource_ready_message(owner, name, resource);
        }
    }
    release_field(snapshot);
    return 1;
}

// Queues owner, name and resource as one message and calls nobody. The queue is changed without
// locking here, so the caller must hold the monitor.
void animatecache_post_resource_ready_message(_object* owner, _wstring* name, _object* resource) {
    _animatecache* c = g_cache;
    _objectarr* message = c ? objectarr_create(3) : nullptr;
    if (!message)
        return;
    objectarr_set(message, 0, owner);
    objectarr_set(message, 1, name ? &name->head : nullptr);
    objectarr_set(message, 2, resource);
    vector_add(c->readyQueue, &message->head);
    object_free(&message->head);
}

void animatecache_process_animate_ready_queue() {
    _animatecache* c = g_cache;
    if (!c)
        return;
    _vector* messages = nullptr;
    {
        MonitorScope guard(c);
        if (vector_size(c->readyQueue) == 0)
            return;
        // Messages posted from here on wait for the next tick.
        messages = vector_copy(c->readyQueue);
        vector_removeall(c->readyQueue);
    }
    // The callbacks run without the monitor, so an owner may request or release resources from
    // inside its own.
    for (int i = 0; i < vector_size(messages); ++i) {
        auto* m = reinterpret_cast<_objectarr*>(vector_get_noref(messages, i));
        // The owner is read as a _resowner, so an object passed in as owner must start with that
        // layout unless it is an animation set waiting for an image. A null owner or one without a
        // callback is skipped.
        auto* owner = reinterpret_cast<_resowner*>(m->data[0]);
        if (owner && owner->resReady)
            owner->resReady(&owner->head, reinterpret_cast<_wstring*>(m->data[1]), m->data[2]);
    }
    // The references go under the monitor: the loader thread counts the
    // same resources under it.
    MonitorScope guard(c);
    release_field(messages);
}

// ---------------------------------------------------------------- releases

namespace {

void drop_resource(_animatecache* c, _wstring* name) {
    // The pending mark goes even for a kept name, which then simply stays cached.
    hashtable_remove(c->pendingRelease, &name->head);
    if (contains(c->keepSet, name))
        return;
    // The extra reference keeps the resource alive past its removal from the table, since its
    // image names are still needed.
    _object* resource = search(c->cache, name);
    hashtable_remove(c->cache, &name->head);
    // Images of a set without a body are cache entries of their own that list the set as owner, so
    // they are given up along with it. The function called here takes no monitor, which makes
    // holding it the duty of whoever calls drop_resource.
    if (is_set(resource) && !reinterpret_cast<_RukAnimateSet*>(resource)->hasBody)
        animatecache_release_image_of_animate(reinterpret_cast<_RukAnimateSet*>(resource));
    release_field(resource);
}

}  // namespace

void animatecache_release_animate(_object* owner, _wstring* name, int force) {
    _animatecache* c = g_cache;
    if (!c || !name)
        return;
    MonitorScope guard(c);
    if (!contains(c->cache, name))
        return;
    _vector* list = list_of(c->owners, name);
    remove_all(list, owner);
    if (vector_size(list) > 0)
        return;
    // The empty list is removed and not kept, because animatecache_add_resource_owner takes a
    // missing list plus a pending mark as the sign to start a new one.
    hashtable_remove(c->owners, &name->head);
    // The last owner is gone: released now when forced or in mode 2, else
    // put off until the game layer empties the pending set.
    if (force || animatecache_get_animatecache_type() == 2)
        drop_resource(c, name);
    else
        hashtable_insert(c->pendingRelease, &name->head, &name->head);
}

// Gives up the set's hold on its images at once, without the pending step. If sets A and B share
// an image, releasing A leaves B on the list and the image cached; releasing B then removes it,
// unless the name is kept.
void animatecache_release_image_of_animate(_RukAnimateSet* set) {
    _animatecache* c = g_cache;
    if (!c || !set || !set->imageNames)
        return;
    for (int i = 0; i < set->imageNames->length; ++i) {
        auto* image = reinterpret_cast<_wstring*>(set->imageNames->data[i]);
        if (!image)
            continue;
        _vector* list = list_of(c->owners, image);
        remove_all(list, &set->head);
        if (vector_size(list) > 0)
            continue;
        hashtable_remove(c->owners, &image->head);
        if (!contains(c->keepSet, image))
            hashtable_remove(c->cache, &image->head);
    }
}

// Drops the name no matter who still owns it, by throwing the owner list away first. A kept name
// loses its owners but stays in the cache.
void animatecache_release_resource(_wstring* name) {
    _animatecache* c = g_cache;
    if (!c || !name)
        return;
    MonitorScope guard(c);
    if (!contains(c->cache, name))
        return;
    hashtable_remove(c->owners, &name->head);
    drop_resource(c, name);
}

void animatecache_clear_pending_release_animate() {
    _animatecache* c = g_cache;
    if (!c)
        return;
    MonitorScope guard(c);
    // Works on a separate list of keys, because each release removes entries from the table being
    // emptied.
    _vector* names = hashtable_enumKeys(c->pendingRelease);
    for (int i = 0; i < vector_size(names); ++i)
        animatecache_release_animate(nullptr, reinterpret_cast<_wstring*>(vector_get_noref(names, i)), 1);
    release_field(names);
    hashtable_clear(c->pendingRelease);
}

// Kept resources go as well. Waiters are forgotten without a message, so a resource that arrives
// later is cached but not announced to them.
void animatecache_clear() {
    _animatecache* c = g_cache;
    if (!c)
        return;
    MonitorScope guard(c);
    hashtable_clear(c->cache);
    hashtable_clear(c->waiting);
    hashtable_clear(c->owners);
    vector_removeall(c->readyQueue);
    hashtable_clear(c->pendingRelease);
    hashtable_clear(c->keepSet);
}

// ---------------------------------------------------------------- synchronous loads

int animatecache_get_resource_type(_wstring* name) {
    return static_cast<int8_t>(ResourceManager::resourceType(name));
}

// Without the service the mode is 0, and unforced releases are put off; mode 2 makes them
// immediate.
int animatecache_get_animatecache_type() {
    return RES_SERVICES.animateCacheMode ? RES_SERVICES.animateCacheMode() : 0;
}

namespace {

_bytearr* find_bytes(_wstring* name) {
    ResourceManager* rm = ResourceManager::getInstance();
    return rm ? rm->findResource(name) : nullptr;
}

// Reads and decodes one resource; images of a set come from load (the
// cache's own, or the grouped one), pool binds a loose image set.
_object* decode(_wstring* name, _object* (*load)(_wstring*, void*), void* context, _wstring* pool) {
    _bytearr* bytes = find_bytes(name);
    if (!bytes)
        return nullptr;
    _object* made = nullptr;
    switch (animatecache_get_resource_type(name)) {
    case RES_KIND_CTN: {
        _RukAnimateSet* set = RukAnimateSet_create(bytes);
        if (!set)
            break;
        release_field(set->bodyName);
        set->bodyName = string_create1(name);
        // All image names are loaded here, not just the missing ones, because nothing arrives
        // later to fill a gap. An image that fails to load is left out and the set is still
        // returned.
        _objectarr* images = RukAnimateSet_getAllImageName(set);
        for (int i = 0; images && i < images->length; ++i) {
            auto* image = reinterpret_cast<_wstring*>(images->data[i]);
            _object* loaded = image ? load(image, context) : nullptr;
            if (loaded)
                give_image(set, image, loaded);
            release_field(loaded);
        }
        release_field(images);
        made = &set->head;
        break;
    }
    case RES_KIND_RUK:
    case RES_KIND_PNG:
    case 12: {
        _imageset* set = imageset_create3(bytes);
        // Without a pool nothing is bound here; animatecache_load_animate then leaves the binding
        // to register_texture when it caches the result.
        if (set && pool)
            imageset_bindTexture(set, pool, name, 0, 1);
        made = set ? &set->head : nullptr;
        break;
    }
    case RES_KIND_AK: {
        _RukAnimateSet* set = RukAnimateSet_loadBodyFile(name, bytes);
        made = set ? &set->head : nullptr;
        break;
    }
    case RES_KIND_EP:
        made = RES_SERVICES.loadEquipment ? RES_SERVICES.loadEquipment(name, bytes) : nullptr;
        break;
    default:
        break;
    }
    release_field(bytes);
    return made;
}

// The context is the address of the keep flag in animatecache_load_animate's frame. That works
// because decode finishes before that frame ends. The images of a set thus get the same keep
// setting as the set.
_object* load_keep(_wstring* name, void* context) {
    return animatecache_load_animate(name, *static_cast<int*>(context));
}

_object* load_grouped(_wstring* name, void* context) {
    return animatecache_load_animate_with_group(name, static_cast<_wstring*>(context));
}

}  // namespace

// The result is a reference the caller must release, whether it was cached or new. With keep 0 a
// new resource is not entered in the cache, so a later call decodes it again.
_object* animatecache_load_animate(_wstring* name, int keep) {
    _animatecache* c = g_cache;
    if (!name)
        return nullptr;
    if (c) {
        MonitorScope guard(c);
        if (_object* cached = search(c->cache, name))
            return cached;
    }
    // Decoding runs without the monitor, as it reads data and may load further images through this
    // same function.
    _object* made = decode(name, load_keep, &keep, nullptr);
    if (!made || !keep || !c)
        return made;
    MonitorScope guard(c);
    // Another thread may have cached the name while this one decoded.
    if (_object* cached = search(c->cache, name)) {
        // The copy that was cached first wins, so callers share one object and the fresh one is
        // dropped.
        object_free(made);
        return cached;
    }
    hashtable_insert(c->cache, &name->head, made);
    register_texture(name, made);
    // The keep mark makes drop_resource leave the entry alone. It lasts until animatecache_clear.
    hashtable_insert(c->keepSet, &name->head, &name->head);
    return made;
}

// Bypasses the cache in both directions: each call decodes afresh, and nothing is stored. The
// group is handed on to the images of a set, so they are bound to the same pool.
_object* animatecache_load_animate_with_group(_wstring* name, _wstring* textureGroup) {
    return name ? decode(name, load_grouped, textureGroup, textureGroup) : nullptr;
}

// ---------------------------------------------------------------- sharing

void animatecache_add_animate_to_cache(_wstring* name, _object* resource) {
    _animatecache* c = g_cache;
    if (!c || !name || !resource)
        return;
    MonitorScope guard(c);
    // Replaces what the name held before. Textures are not bound here and waiters are not told,
    // unlike with a resource that arrives through the recv functions.
    hashtable_insert(c->cache, &name->head, resource);
    hashtable_insert(c->keepSet, &name->head, &name->head);
}

// A hit is a new reference for the caller to release, and may be a set that still lacks images.
// The caller is not recorded as an owner.
_object* animatecache_get_cached_animate(_wstring* name) {
    _animatecache* c = g_cache;
    if (!c)
        return nullptr;
    MonitorScope guard(c);
    return search(c->cache, name);
}

// The name need not be cached yet: the mark is consulted when a release would drop the resource,
// so it can be set ahead of the load.
void animatecache_register_keep_resource(_wstring* name) {
    _animatecache* c = g_cache;
    if (!c || !name)
        return;
    MonitorScope guard(c);
    hashtable_insert(c->keepSet, &name->head, &name->head);
}

void animatecache_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_ANIMATECACHE,
                              [](_object* o) { animatecache_free(reinterpret_cast<_animatecache*>(o)); });
        return true;
    }();
    (void)done;
}
