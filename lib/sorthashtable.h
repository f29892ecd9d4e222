// tag_sorthashtable: the insertion-ordered map that scripts see. A key ->
// value table, a key -> position table and two vectors keep keys and values
// in insertion order. It is the one container that takes the engine-wide
// monitor itself: every operation holds the map's monitor for its whole run.
#pragma once

#include "lib/object.h"

struct _hashtable;
struct _vector;

struct tag_sorthashtable {
    _object head;
    _hashtable* values;     // key -> value
    _hashtable* positions;  // key -> _integer position in insertion order
    _vector* keys;          // keys in insertion order
    _vector* orderedValues; // values in the same order
};

tag_sorthashtable* sorthashtable_create();
// The destructor: releases the two tables, then (under the monitor) the two
// vectors, then the record.
void sorthashtable_free(tag_sorthashtable* map);
// The audit (run by sorthashtable_free where KAVRO_CHECKS is on): 1 when
// the two tables and the two vectors pass their own audits, all four hold
// the same number of entries, every key in order has its own position and
// the value its slot in the value vector holds, each key still has the
// three holders the map gives it and each value the two, and each position
// box is held by the position table alone.
int sorthashtable_audit(tag_sorthashtable* map);

// Removes an equal key if present, then appends key and value at the end, so
// re-putting a key moves it last. A null key is not stored.
void sorthashtable_put(tag_sorthashtable* map, _object* key, _object* value);
// Removes the key and its value and renumbers the keys that followed it.
void sorthashtable_remove(tag_sorthashtable* map, _object* key);
void sorthashtable_clear(tag_sorthashtable* map);

// Lookup: new references, or null; the position of a key, or -1.
_object* sorthashtable_get(tag_sorthashtable* map, _object* key);
int sorthashtable_index(tag_sorthashtable* map, _object* key);
_object* sorthashtable_getKey(tag_sorthashtable* map, int position);
_object* sorthashtable_getValue(tag_sorthashtable* map, int position);
int sorthashtable_size(tag_sorthashtable* map);
// 1 when some value equals the given one by object_equals (given first).
int sorthashtable_contains(tag_sorthashtable* map, _object* value);
// 1 when the key has a position.
int sorthashtable_containsKey(tag_sorthashtable* map, _object* key);

// New arrays in insertion order, every element referenced.
_objectarr* sorthashtable_keys(tag_sorthashtable* map);
_objectarr* sorthashtable_values(tag_sorthashtable* map);

// Registers how TAG_SORTHASHTABLE records are freed (also done on first create).
void sorthashtable_register_kind();
