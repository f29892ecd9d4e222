// The animation cache: graphic resources shared by name (animation sets,
// image sets, body files, equipment sets). It knows who waits for a name
// that is not there yet and who uses each one, tells owners on the next tick
// through their resource-ready slot, fills an animation set's images as
// they arrive and announces the set once it is complete. Sprites, animation
// players, equipment, 2D effects, prefetch monitors, the resource manager
// and the background loader use it. Every operation takes the monitor keyed
// by the cache.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _bytearr;
struct _hashtable;
struct _vector;
struct _imageset;
struct _RukAnimateSet;

// Any owner is laid out like a sprite up to its resource-ready slot, the
// seventh after the header; animation sets are owners of their images and
// are filled in instead of called.
typedef void (*ResourceReadyFunc)(_object* owner, _wstring* name, _object* resource);
struct _resowner {
    _object head;
    void* slots[6];
    ResourceReadyFunc resReady;
};

struct _animatecache {
    _object head;
    _hashtable* cache;          // name -> resource
    _hashtable* keepSet;        // name -> name: never released by owner counting
    _hashtable* waiting;        // name -> _vector of owners waiting
    _hashtable* owners;         // name -> _vector of owners using it
    _vector* readyQueue;        // _objectarr {owner, name, resource}
    _hashtable* pendingRelease; // name -> name: releases put off
};

// Construction: the newest cache alive is the one the operations below use
// (the configuration holds it).
_animatecache* animatecache_create();
void animatecache_free(_animatecache* cache);
_animatecache* animatecache_instance();

// Requests and deliveries (loop thread).
void animatecache_request_animate(_object* owner, _wstring* name);
void animatecache_process_animate_ready_queue();

// Arrivals: a set file (loop thread), decoded resources (loop thread, from
// the loader's deliveries).
void animatecache_recv_animate(_wstring* name, _bytearr* bytes);
void animatecache_recv_image(_wstring* name, _imageset* set);
void animatecache_recv_body(_wstring* name, _RukAnimateSet* set);
void animatecache_recv_equip(_wstring* name, _object* set);

// Releases.
void animatecache_release_animate(_object* owner, _wstring* name, int force);
void animatecache_release_resource(_wstring* name);
void animatecache_release_image_of_animate(_RukAnimateSet* set);
void animatecache_clear_pending_release_animate();
void animatecache_clear();

// Synchronous loads (any thread): new references or null. Files are read
// and decoded outside the monitor.
_object* animatecache_load_animate(_wstring* name, int keep);
_object* animatecache_load_animate_with_group(_wstring* name, _wstring* textureGroup);

// Sharing for particle effects.
void animatecache_add_animate_to_cache(_wstring* name, _object* resource);
_object* animatecache_get_cached_animate(_wstring* name);
void animatecache_register_keep_resource(_wstring* name);

// Internal steps, called with the monitor held.
void animatecache_add_resource_owner(_object* owner, _wstring* name);
int animatecache_resource_ready(_wstring* name, _object* resource);
void animatecache_post_resource_ready_message(_object* owner, _wstring* name, _object* resource);
int animatecache_get_resource_type(_wstring* name);
int animatecache_get_animatecache_type();
// The owner list of a name (borrowed, no monitor), or null.
_vector* animatecache_get_resource_owner(_wstring* name);

// Registers how TAG_ANIMATECACHE records are freed (also done on first create).
void animatecache_register_kind();
