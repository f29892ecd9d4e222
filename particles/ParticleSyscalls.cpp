// The particle system calls: argument checks, then the handle and template
// file operations.
#include "particles/ParticleSyscalls.h"

#include <set>
#include <string>

#include "render/graphic/graphic.h"
#include "vm/syscall.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "particles/ParticleEffectPlayer.h"
#include "particles/ParticleSerializer.h"
#include "particles/core/ParticleSystemManager.h"

namespace {

// Names whose import succeeded, so that a repeated load call returns before any file work. It
// lasts across calls until particle_syscall_forget_loaded_files empties it.
std::set<std::string> g_loadedFiles;

// Gives null both for a handle that leads nowhere and for an object of another type. The casts in
// arg_handle and arg_string rely on this tag check.
_object* arg_object(_uivm* vm, int32_t handle, uint16_t tag) {
    _object* o = uivm_followPointer(vm, handle);
    return o && o->tag == tag ? o : nullptr;
}

_ParticleEffectPlayer* arg_handle(_uivm* vm, int32_t handle) {
    return reinterpret_cast<_ParticleEffectPlayer*>(arg_object(vm, handle, TAG_PARTICLEEFFECTPLAYER));
}

_wstring* arg_string(_uivm* vm, int32_t handle) {
    return reinterpret_cast<_wstring*>(arg_object(vm, handle, TAG_WSTRING));
}

// Hands a new object to the script as a temporary and drops our reference.
int to_script(_uivm* vm, _object* o) {
    if (!o)
        return 0;
    // The temporary has to be made before the release below, because ours may be the last
    // reference to the object.
    const int handle = uivm_makeTempObject(vm, o);
    object_free(o);
    return handle;
}

// The result is 0 on every path, so the script cannot tell a refused file from a loaded one.
int load_template_file(_uivm* vm, int32_t* a) {
    _wstring* name = arg_string(vm, a[0]);
    if (!name)
        return 0;
    char* text = string_to_char(name);
    // The key copies the characters, so the buffer can be freed at once. A null text becomes the
    // empty key, since std::string must not be built from null.
    const std::string key = text ? text : "";
    Memory_Free(text);
    if (g_loadedFiles.count(key))
        return 0;
    // Only a successful import is remembered; a missing or refused file is tried again on the next
    // call.
    if (ParticleSerializer::ImportFile(name))
        g_loadedFiles.insert(key);
    return 0;
}

int template_names(_uivm* vm) {
    _vector* names = vector_create();
    if (!names)
        return 0;
    for (const auto& kv : ParticleSystemManager::getSingletonPtr()->getTemplates()) {
        _wstring* s = string_create4(kv.first.c_str());
        vector_add(names, reinterpret_cast<_object*>(s));
        object_free(reinterpret_cast<_object*>(s));
    }
    return to_script(vm, &names->head);
}

int create_handle(_uivm* vm, int32_t* a) {
    _wstring* templateName = arg_string(vm, a[0]);
    _wstring* replayName = arg_string(vm, a[1]);
    if (!templateName || !replayName)
        return 0;
    // Only exactly 1 turns the last flag on: 2 or -1 counts as 0.
    _ParticleEffectPlayer* h = ParticleEffectPlayer_create(templateName, replayName, a[2], a[3], a[4] == 1 ? 1 : 0);
    return h ? to_script(vm, &h->base.head) : 0;
}

int draw_handle(_uivm* vm, _ParticleEffectPlayer* h, int32_t* a) {
    _object* g = uivm_followPointer(vm, a[1]);
    // Any graphic passes the check; only the frame canvas gets the effect.
    if (!g || !assertObject1(g, TAG_GRAPHIC, vm))
        return 0;
    ParticleEffectPlayer_draw(h, reinterpret_cast<_graphic*>(g), a[2], a[3]);
    return 0;
}

}  // namespace

// The return value tells whether the number belongs here, not whether the call worked: 0x383 with
// a bad handle returns true with *result 0, while 0x388 returns false.
bool particle_syscall(_uivm* vm, int number, int32_t* a, int* result) {
    *result = 0;
    // Calls that take no player handle finish in this switch. A new handle call needs a case in
    // both switches: missing here it returns false, missing below it does nothing yet returns
    // true.
    switch (number) {
    case 0x380:
        *result = load_template_file(vm, a);
        return true;
    case 0x381:
        *result = template_names(vm);
        return true;
    case 0x382:
        *result = create_handle(vm, a);
        return true;
    case 0x383: case 0x384: case 0x385: case 0x386: case 0x387: case 0x38A: case 0x38B:
        break;
    default:
        return false;
    }
    _ParticleEffectPlayer* h = arg_handle(vm, a[0]);
    if (!h)
        return true;
    switch (number) {
    case 0x383:
        ParticleEffectPlayer_set_position(h, a[1], a[2]);
        break;
    case 0x384:
        *result = ParticleEffectPlayer_play_end(h);
        break;
    case 0x385:
        *result = draw_handle(vm, h, a);
        break;
    case 0x386:
        ParticleEffectPlayer_set_loop(h, a[1] == 1 ? 1 : 0);
        break;
    case 0x387:
        *result = ParticleEffectPlayer_is_loop(h);
        break;
    case 0x38A:
        // Only the low byte is kept, so 256 arrives as 0 and -1 as 255.
        ParticleEffectPlayer_set_flip_h(h, static_cast<uint8_t>(a[1] & 0xFF));
        break;
    case 0x38B:
        ParticleEffectPlayer_set_rotation(h, a[1]);
        break;
    }
    return true;
}

void particle_syscall_forget_loaded_files() { g_loadedFiles.clear(); }
