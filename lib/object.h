// The runtime object model: the 4-byte header of every runtime value, counted
// references, destruction by type tag, boxed numbers, typed and headerless
// arrays, and the generic equality, hash and text form. Used everywhere.
#pragma once

#include <cstdint>

#include "lib/memory.h"
#include "lib/tags.h"

// Header of every runtime object; the type's own fields follow directly.
struct _object {
    uint16_t count;  // reference count, 1 after creation
    uint16_t tag;    // type tag (lib/tags.h)
};

struct _wstring;

// Boxed values.
struct _byte { _object head; uint8_t value; };
struct _short { _object head; int16_t value; };
struct _integer { _object head; int32_t value; };
struct _longger { _object head; uint32_t low; int32_t high; };

// Typed arrays: header, signed 32-bit element count, the elements inline.
struct _booleanarr { _object head; int32_t length; uint8_t data[]; };
struct _bytearr { _object head; int32_t length; int8_t data[]; };
struct _shortarr { _object head; int32_t length; int16_t data[]; };
struct _intarr { _object head; int32_t length; int32_t data[]; };
struct _objectarr { _object head; int32_t length; _object* data[]; };

// Headerless arrays: plain allocator blocks, a count then the elements.
struct _s_bytearr { int32_t length; int8_t data[]; };
struct _s_shortarr { int32_t length; int16_t data[]; };
struct _s_intarr { int32_t length; int32_t data[]; };
struct _s_objectarr_2d { int32_t length; void* data[]; };

// The largest element count an array constructor accepts; a larger or
// negative count gives null, so a count read from data cannot ask for an
// allocation the size arithmetic cannot express.
constexpr int32_t kArrayMaxBytes = 0x7FFFFFF0 - 16;

// Counting and destruction. Counts are exact at any size: the header holds
// up to kObjectCountSaturated, and a count past it keeps the rest in a side
// table (taken only there, so the common path stays one compare). An object
// held 70,000 times is freed when its 70,000th holder lets go.
constexpr uint16_t kObjectCountSaturated = 0xFFFF;
_object* object_create(uint16_t tag, int size);
_object* object_addref(_object* object);
// Destroying an object array, vector or hash table inside the destruction
// of another is queued and done by the outermost call, so nested containers
// of any depth take constant native stack.
int object_free(_object* object);
// The whole count, side table included.
int64_t object_count(const _object* object);

// Told about arrays and containers (object arrays, vectors, hash tables,
// insertion-ordered tables) whose allocator block carries a non-zero mark
// (Memory_SetMark). The script heap uses it to find cycles and to count the
// bytes scripts hold. The hook answers 0 to refuse a growth (the container
// then fails it as it fails when memory runs out); other answers are not
// looked at.
enum ObjectWatchEvent {
    kObjectLostReference = 0,  // a marked container lost a reference and keeps others
    kObjectDestroyed = 1,      // a marked array or container is about to be destroyed
    kObjectResized = 2,        // a marked vector or hash table changed its storage
    kObjectMayGrow = 3,        // a marked vector or hash table asks for bytes more
};
typedef int (*ObjectWatchHook)(_object* object, int event, int64_t bytes);
// Returns the previous hook.
ObjectWatchHook object_set_watch_hook(ObjectWatchHook hook);
// For the containers' own files: 1 when the container may take bytes more
// (always, unless it is marked and the hook refuses); the report after its
// storage changed.
int object_watch_may_grow(_object* container, int64_t bytes);
void object_watch_resized(_object* container);

// Destructor of one engine tag: releases what the object owns, then its block.
typedef void (*ObjectDestructor)(_object* object);
// Installs the destructor of an engine tag (the modules that own the types do
// this at start-up); returns the previous one. Tags the engine does not
// destroy itself are refused (null).
ObjectDestructor object_set_destructor(uint16_t tag, ObjectDestructor destructor);

// Generic operations.
int object_equals(_object* a, _object* b);
uint32_t object_hash(_object* object);
_wstring* object_to_string(_object* object);
void array_copy(_object* source, int sourceIndex, _object* destination, int destinationIndex, int count);
void objectarr_set(_objectarr* array, int index, _object* element);

// Boxed values.
_byte* byte_create(int value);
_short* short_create(int value);
_integer* integer_create(int value);
_longger* longger_create(uint32_t low, int32_t high);
// The pointer-width box: a raw address never goes into a 32-bit _integer;
// it is kept whole in a _longger (equal and hashed by value).
_longger* longger_from_pointer(const void* pointer);
void* longger_to_pointer(const _longger* box);

// Typed arrays: zero-filled; null for a negative or oversized count.
_booleanarr* booleanarr_create(int n);
_bytearr* bytearr_create(int n);
_shortarr* shortarr_create(int n);
_intarr* intarr_create(int n);
_objectarr* objectarr_create(int n);
// An _intarr whose elements start undefined, for arrays the caller writes
// whole right away; counted and failed like any other block.
_intarr* intarr_create_uncleared(int n);
void objectarr_free(_object* array);
// The reference-count audit (run by objectarr_free where KAVRO_CHECKS is
// on): 1 when the length is not negative and every element still has a
// count.
int objectarr_audit(const _objectarr* array);

// Headerless arrays.
_s_bytearr* s_bytearr_create(int n);
_s_shortarr* s_shortarr_create(int n);
_s_intarr* s_intarr_create(int n);
_s_objectarr_2d* s_objectarr_2d_create(int n);
void s_bytearr_free(_s_bytearr* array);
void s_shortarr_free(_s_shortarr* array);
void s_intarr_free(_s_intarr* array);
void s_objectarr_2d_free(_s_objectarr_2d* array);

// Root class of the long-lived engine objects. Its count and tag mirror the
// runtime header but follow the virtual-table pointer, so a BaseObject is
// never handed to object_addref or object_free: its owner deletes it. A class
// that counts through the base's field follows the runtime rule: the count
// saturates at kObjectCountSaturated (baseobject_addref, baseobject_release).
class BaseObject {
public:
    BaseObject() : count(1), tag(0) {}
    virtual ~BaseObject() {}
    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;

    uint16_t count;
    uint16_t tag;
};

// Counting through a BaseObject's field, saturating as object_addref does;
// release returns the remaining count (the owner deletes at 0).
inline void baseobject_addref(BaseObject* o) {
    if (o && o->count != kObjectCountSaturated)
        ++o->count;
}
inline int baseobject_release(BaseObject* o) {
    if (!o || o->count == 0)
        return -1;
    if (o->count != kObjectCountSaturated)
        --o->count;
    return o->count;
}

// The audits' test of a held reference: null, or an object whose count has
// not reached 0 (a holder that still points at a destroyed object).
inline bool object_held(const _object* o) { return !o || o->count != 0; }

// Tag test helper used by the containers and readers.
inline bool object_has_tag(const _object* o, uint16_t tag) { return o && o->tag == tag; }
