// The engine's script system-call library: which library serves each of the
// 65,536 numbers, the slots the libraries install themselves into, and the
// argument checkers by tag family that every library's handlers use.
// Installed into the VM core's dispatcher by the entry bridge's services.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _uivm;
struct _wstring;
struct _GTL;

// Who answers a number. The VM core sends 0x2000-0x2FFF to the UI toolkit
// and 0x4000-0x4FFF to the quest library; every other number reaches
// ruk_syscall, which hands it to one of the libraries below by the map in
// syscalls.cpp.
enum class SyscallLibrary : uint8_t {
    Hook,        // not the engine's: the game layer's hook
    NoEffect,    // recognised: 0 at once, no checks
    NoEffectOne, // recognised: 1 at once, no checks
    System,      // version, keys, programs, numbers, boxes, arrays, variables
    Graphics,
    String,
    Player,      // animation players and the canvas depth
    Particle,    // particle effect handles and template files
    Animation,   // animation sets, 2D effects, image sets
    Stream,
    Segment,
    Vector,
    Hashtable,
    Client,      // client, network, downloads, stored data, world, programs
    Sprite,
    QuestCalls,  // the engine's quest calls (0x32xx)
    Program,     // programs and VM events (0x33xx)
    File,        // files and resources (0x34xx)
    Text,        // text and drawing utilities (0x35xx)
    Sound,       // sound, the time zone and UTF-8 conversion
    Gui,         // the VM core's UI toolkit range
    Quest,       // the VM core's quest library range
    Count
};

// The library that answers a number (taken as 16 bits).
SyscallLibrary syscall_library_of(int number);

// A library's entry: the calling VM, the number sign-extended from 16 bits,
// the argument words (word 0 the first argument). Returns the result word.
typedef int (*SyscallFn)(_uivm* vm, int number, int32_t* arguments);

// Installs a library's entry into its slot (null empties it: its numbers
// then answer 0 without reaching the hook). Only the engine's libraries
// (System to Sound) have slots here; the UI toolkit and the quest library
// install into the VM core (uivm_set_syscall_libraries).
void syscall_library_install(SyscallLibrary library, SyscallFn entry);

// The engine library's entry, the one the VM core calls.
int ruk_syscall(_uivm* vm, int number, int32_t* arguments);

// Fills the slots of the libraries built so far and installs ruk_syscall
// into the VM core unless another engine library is already there (a test's
// own); reset empties every slot again and takes ruk_syscall out. The entry
// bridge's services install calls these.
void syscalls_install();
void syscalls_reset();

// ---------------------------------------------------------------- checks
// Tag families: an argument check may accept any tag of a family.
enum class SyscallTagFamily : uint8_t {
    Graphic = 1,    // an offscreen graphic or the screen canvas
    Hashtable = 2,  // a plain or an insertion-ordered table
    Array = 4,      // boolean, byte, short, int and object arrays
    Sprite = 8,     // the tags registered as sprite kinds
    Player = 16,    // the kinds that begin with the animation player record
};
// Adds a tag to a family (the sprite layer and the game layer register their
// sprite kinds at start-up).
void syscall_register_tag(SyscallTagFamily family, uint16_t tag);
bool syscall_tag_in(SyscallTagFamily family, uint16_t tag);

// A required argument: the object when the handle names one of the tag (the
// null test first, then the tag test, as assertNotNull1 and assertObject1
// make them); null otherwise, and the call then answers its empty result.
_object* sc_need(_uivm* vm, int32_t handle, uint16_t tag);
_object* sc_need_family(_uivm* vm, int32_t handle, SyscallTagFamily family);
// An optional argument: true with *out null for the null handle, true with
// the object for one of the tag, false for another kind.
bool sc_may(_uivm* vm, int32_t handle, uint16_t tag, _object** out);
// An unchecked argument kept only when it is of the family: the object, or
// null for the null handle and for any other kind (the call goes on).
_object* sc_if_family(_uivm* vm, int32_t handle, SyscallTagFamily family);

template <typename T>
inline T* sc_need_as(_uivm* vm, int32_t handle, uint16_t tag) {
    return reinterpret_cast<T*>(sc_need(vm, handle, tag));
}
inline _wstring* sc_string(_uivm* vm, int32_t handle) {
    return sc_need_as<_wstring>(vm, handle, TAG_WSTRING);
}

// Hands an object the call made or fetched (holding a reference) to the
// script as a temporary handle and drops the call's reference; 0 for null.
int sc_return(_uivm* vm, _object* made);
template <typename T>
inline int sc_return(_uivm* vm, T* made) {
    return sc_return(vm, reinterpret_cast<_object*>(made));
}
// A temporary handle for an object the call only borrows.
int sc_return_borrowed(_uivm* vm, _object* object);

// The program the calling VM runs, or null (a quest's VM, a bare VM).
_GTL* sc_program(_uivm* vm);
