// Reading the argument words of the game's system calls: script handles
// resolved and checked for their kind (a null, stale or wrong-kind handle
// gives null), the calling program, and objects handed back as temporary
// handles. Shared by the game's call families.
#pragma once

#include <cstdint>

#include "game/world/mvsprite.h"
#include "kavro/programs/gtl.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/tags.h"

struct _sprite;

namespace syscallargs {

inline _object* object_of(_uivm* vm, int handle) { return handle ? uivm_followPointer(vm, handle) : nullptr; }

template <typename T>
T* arg(_uivm* vm, int handle, uint16_t tag) {
    _object* o = object_of(vm, handle);
    return object_has_tag(o, tag) ? reinterpret_cast<T*>(o) : nullptr;
}

inline _wstring* text(_uivm* vm, int handle) { return arg<_wstring>(vm, handle, TAG_WSTRING); }
inline _intarr* ints(_uivm* vm, int handle) { return arg<_intarr>(vm, handle, TAG_INTARR); }

// The game's sprite kinds: the records every sprite call of the game takes.
inline bool is_game_sprite_tag(uint16_t tag) { return mvsprite_is_game_sprite_tag(tag) != 0; }

inline _sprite* sprite(_uivm* vm, int handle) {
    _object* o = object_of(vm, handle);
    return o && is_game_sprite_tag(o->tag) ? reinterpret_cast<_sprite*>(o) : nullptr;
}

// The calling program; null for a quest's own VM.
inline _GTL* program_of(_uivm* vm) {
    return vm && object_has_tag(vm->owner, TAG_GTL) ? reinterpret_cast<_GTL*>(vm->owner) : nullptr;
}

// A temporary handle for a value the call made; the call's reference goes.
inline int give(_uivm* vm, _object* made) {
    if (!made)
        return 0;
    const int handle = uivm_makeTempObject(vm, made);
    object_free(made);
    return handle;
}

// A temporary handle for a value someone else keeps.
inline int lend(_uivm* vm, _object* kept) { return kept ? uivm_makeTempObject(vm, kept) : 0; }

inline uint8_t byte_of(int word) { return static_cast<uint8_t>(word & 0xFF); }

}  // namespace syscallargs
