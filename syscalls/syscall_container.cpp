// The vector family (0x0900-0x0908) with the comparator sort, and the hash
// table family (0x0A00-0x0A12), where every call takes either a plain or an
// insertion-ordered table and forwards to the matching runtime operation.
#include "vm/syscall.h"
#include "syscalls/extapi.h"
#include "syscalls/syscall_libs.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "lib/hashtable.h"
#include "lib/sorthashtable.h"
#include "lib/vector.h"

namespace {

// What a script is handed new is marked as its own: counted against the
// scripts' memory cap and collected when only cycles hold it.
template <typename T>
int sc_return_script(_uivm* vm, T* made) {
    return sc_return(vm, vm_adopt_script_object(reinterpret_cast<_object*>(made)));
}

// The result is a new array with one slot per element, in vector order. The loop tests out along
// with the index, so a failed creation skips the copy and null is returned.
_objectarr* vector_to_array(_vector* v) {
    _objectarr* out = objectarr_create(v->size);
    for (int i = 0; out && i < v->size; ++i)
        objectarr_set(out, i, v->items[i]);
    return out;
}

// Builds the key list or the value list by walking positions 0 to count - 1. Both lists use the
// same walk, so as long as the table is unchanged between two calls, slot i of one belongs to slot
// i of the other.
_objectarr* plain_entries(_hashtable* t, bool keys) {
    int n = hashtable_count(t);
    _objectarr* out = objectarr_create(n);
    for (int i = 0; out && i < n; ++i) {
        _object* key = hashtable_getkey(t, i);
        if (keys) {
            objectarr_set(out, i, key);
        } else {
            // Values are found through their key, not by position. A position that yields no key
            // gets a null slot, so the array length still equals the count.
            _object* value = key ? hashtable_search(t, key) : nullptr;
            objectarr_set(out, i, value);
            // The search result is released once it is stored, as the key is below, so the array
            // has to hold its own reference to each entry.
            object_free(value);
        }
        object_free(key);
    }
    return out;
}

// Numbers 0x0A02 and 0x0A03 take a[1] as a plain position, while the keyed calls use arg, which
// the caller has already resolved from a[1]. Objects go back through sc_return; the size and the
// two tests go back as bare integers.
int sorted_calls(_uivm* vm, int number, int32_t* a, tag_sorthashtable* t, _object* arg) {
    switch (number) {
    case 0x0A02: return sc_return(vm, sorthashtable_getKey(t, a[1]));
    case 0x0A03: return sc_return(vm, sorthashtable_getValue(t, a[1]));
    case 0x0A04: sorthashtable_clear(t); return 0;
    case 0x0A05: sorthashtable_put(t, arg, uivm_followPointer(vm, a[2])); return 0;
    case 0x0A06: return sc_return(vm, sorthashtable_get(t, arg));
    case 0x0A07: sorthashtable_remove(t, arg); return 0;
    case 0x0A08: return sc_return_script(vm, sorthashtable_keys(t));
    case 0x0A09: return sc_return_script(vm, sorthashtable_values(t));
    case 0x0A10: return sorthashtable_size(t);
    case 0x0A11: return sorthashtable_contains(t, arg) ? 1 : 0;
    case 0x0A12: return sorthashtable_containsKey(t, arg) ? 1 : 0;
    default: return 0;
    }
}

int plain_calls(_uivm* vm, int number, int32_t* a, _hashtable* t, _object* arg) {
    switch (number) {
    case 0x0A04: hashtable_clear(t); return 0;
    case 0x0A05: hashtable_insert(t, arg, uivm_followPointer(vm, a[2])); return 0;
    case 0x0A06: return sc_return(vm, hashtable_search(t, arg));
    case 0x0A07: hashtable_remove(t, arg); return 0;
    case 0x0A08: return sc_return_script(vm, plain_entries(t, true));
    case 0x0A09: return sc_return_script(vm, plain_entries(t, false));
    case 0x0A10: return hashtable_count(t);
    case 0x0A11: return hashtable_contains(t, arg) ? 1 : 0;
    case 0x0A12: return hashtable_containkey(t, arg) ? 1 : 0;
    default: return 0;  // positions: a plain table has none
    }
}

}  // namespace

int syscall_vector(_uivm* vm, int number, int32_t* a) {
    if (number == 0x0900)
        return sc_return_script(vm, vector_create());
    // Creation is handled above because a[0] names a vector only from here on. An argument that is
    // not a vector ends the call with 0.
    auto* v = sc_need_as<_vector>(vm, a[0], TAG_VECTOR);
    if (!v)
        return 0;
    switch (number) {
    case 0x0901: return vector_size(v);
    case 0x0902: {
        _object* e = uivm_followPointer(vm, a[1]);
        if (assertNotNull1(e, vm))
            vector_add(v, e);
        return 0;
    }
    case 0x0903: vector_remove(v, a[1]); return 0;
    case 0x0904: return sc_return(vm, vector_get(v, a[1]));
    case 0x0905: vector_clear(v); return 0;
    case 0x0906: {
        _object* e = uivm_followPointer(vm, a[1]);
        if (assertNotNull1(e, vm))
            vector_insert(v, a[2], e);
        return 0;
    }
    case 0x0907: return sc_return_script(vm, vector_to_array(v));
    // The three arguments are handed to the sort as raw integers; nothing is resolved here.
    case 0x0908: extapi_Vector_Sort(vm, v, a[1], a[2], a[3]); return 0;
    default: return 0;
    }
}

int syscall_hashtable(_uivm* vm, int number, int32_t* a) {
    if (number == 0x0A00)
        return sc_return_script(vm, hashtable_create(1));
    if (number == 0x0A01)
        return sc_return_script(vm, sorthashtable_create());
    // Either kind of table passes this check, so the result stays a plain object until its tag is
    // tested at the end.
    _object* t = sc_need_family(vm, a[0], SyscallTagFamily::Hashtable);
    if (!t)
        return 0;
    // Key (or value) argument of the calls that take one; it must be present.
    _object* arg = nullptr;
    // Calls not listed here leave arg null, and neither forwarding function reads it for them. A
    // new call that uses arg must be added to this list too.
    switch (number) {
    case 0x0A05:
    case 0x0A06:
    case 0x0A07:
    case 0x0A11:
    case 0x0A12:
        arg = uivm_followPointer(vm, a[1]);
        if (!arg)
            return 0;
        // A missing value makes the put do nothing.
        if (number == 0x0A05 && !uivm_followPointer(vm, a[2]))
            return 0;
        break;
    default: break;
    }
    // The tag must be tested before the cast, since the two table types are separate structures
    // with their own operations.
    if (t->tag == TAG_SORTHASHTABLE)
        return sorted_calls(vm, number, a, reinterpret_cast<tag_sorthashtable*>(t), arg);
    return plain_calls(vm, number, a, reinterpret_cast<_hashtable*>(t), arg);
}
