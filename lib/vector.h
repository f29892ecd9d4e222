// _vector: the growable array of counted references that every engine
// subsystem uses for lists and queues. It grows by 10 slots at a time and
// never shrinks on removal. Takes no lock: owners guard shared vectors.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _vector {
    _object head;
    int32_t size;      // number of elements
    int32_t capacity;  // number of slots; slots from size on hold null
    _object** items;   // null while the capacity is 0
};

// Construction and destruction.
_vector* vector_create();
// A vector with a first capacity; null for a negative capacity.
_vector* vector_create1(int capacity);
// The destructor (object_free calls it at count 0): releases every element,
// then the item array and the record.
void vector_free(_vector* vector);
// The reference-count audit (run by vector_free where KAVRO_CHECKS is on):
// 1 when the size fits the slots, the item array is there when there are
// slots and every element still has a count.
int vector_audit(_vector* vector);

// Queries. vector_get returns a new reference; vector_get_noref and
// vector_get_int lend. Indexes outside 0 .. size-1 give null (or 0).
int vector_size(_vector* vector);
_object* vector_get(_vector* vector, int index);
_object* vector_get_noref(_vector* vector, int index);
int vector_get_int(_vector* vector, int index);
int vector_indexof(_vector* vector, _object* object);
int vector_contain(_vector* vector, _object* object);

// Adding: the vector takes a reference to each element (null allowed).
// vector_add returns the element (borrowed), or null when nothing was stored.
_object* vector_add(_vector* vector, _object* element);
void vector_add1(_vector* vector, _object* element);
void vector_insert(_vector* vector, int index, _object* element);
void vector_add_int(_vector* vector, int value);
// Replaces the element at index (0 .. size-1): 1, or 0 when out of range.
int vector_set(_vector* vector, int index, _object* element);

// Removing: the removed element's reference is released.
void vector_remove(_vector* vector, int index);
void vector_remove_int(_vector* vector, int value);
// Makes room for at least n elements (never shrinks); 1, or 0 when the
// room could not be had. For owners whose vectors grow long, where the
// 10-slot steps would copy the array once per ten additions.
int vector_reserve(_vector* vector, int n);
// Removes count elements from index on (clamped to the vector) in one move;
// the elements are released after the vector is whole again.
void vector_remove_range(_vector* vector, int index, int count);
// Removes the first element equal to object; its former index, or -1.
int vector_remove_element(_vector* vector, _object* object);
void vector_removeall(_vector* vector);
void vector_clear(_vector* vector);

// Copies.
void vector_copyinto(_vector* vector, _objectarr* array);
_vector* vector_copy(_vector* vector);
// A new vector of the elements of a, then those of b (either may be null).
_vector* vector_merge(_vector* a, _vector* b);

// Registers how TAG_VECTOR records are freed (also done on first create).
void vector_register_kind();
