// The engine's quest calls (0x3200-0x3210): any script creates, replaces,
// inspects and removes quests, sets their variables and states and
// translates their texts; and the install of the call families built here.
#include <cstdio>

#include "kavro/programs/gtl.h"
#include "kavro/quest/quest.h"
#include "vm/syscall.h"
#include "syscalls/syscall_calls.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "lib/string.h"

namespace {

// The cast only relabels the pointer. It takes no reference, so whoever had to free the object
// before still has to.
template <typename T>
_object* obj(T* p) {
    return reinterpret_cast<_object*>(p);
}

_GTL* program_of(_uivm* vm) {
    _object* owner = vm ? vm->owner : nullptr;
    return owner && owner->tag == TAG_GTL ? reinterpret_cast<_GTL*>(owner) : nullptr;
}

// An optional int[]: true with the array or null; false for another kind.
bool may_ints(_uivm* vm, int32_t handle, _intarr** out) {
    // The pointer starts out null, so an absent array reaches the caller as null. On a wrong kind
    // *out is left untouched.
    _object* o = nullptr;
    if (!sc_may(vm, handle, TAG_INTARR, &o))
        return false;
    *out = reinterpret_cast<_intarr*>(o);
    return true;
}

}  // namespace

int syscall_quest_calls(_uivm* vm, int number, int32_t* a) {
    switch (number & 0xFFFF) {
    case 0x3200: {
        _intarr* name = nullptr;
        _intarr* text = nullptr;
        if (!may_ints(vm, a[2], &name) || !may_ints(vm, a[3], &text))
            return 0;
        // Unlike name and text, the image is required. The answer 1 means the quest was handed on,
        // 0 that an argument was refused.
        auto* image = sc_need_as<_bytearr>(vm, a[4], TAG_BYTEARR);
        if (!image)
            return 0;
        Quest_addQuest(a[0], a[1], name, text, image);
        return 1;
    }
    case 0x3201: {
        _intarr* name = nullptr;
        _intarr* text = nullptr;
        if (!may_ints(vm, a[2], &name) || !may_ints(vm, a[3], &text))
            return 0;
        Quest_addQuest1(a[0], a[1], name, text);
        return 0;
    }
    case 0x3202:
        Quest_removeQuest(a[0]);
        return 0;
    case 0x3203: {
        auto* image = sc_need_as<_bytearr>(vm, a[1], TAG_BYTEARR);
        if (!image)
            return 0;
        Quest_updateQuestEtf(a[0], image);
        return 1;
    }
    case 0x3204:
        Quest_setVariableValue(a[0], a[1], a[2]);
        return 0;
    case 0x3205: {
        _wstring* text = sc_string(vm, a[1]);
        if (!text)
            return 0;
        return sc_return(vm, Quest_translateText(a[0], text));
    }
    case 0x3206: {
        // Quest_findQuest hands over a reference, so the quest is released here once the state is
        // set.
        _Quest* q = Quest_findQuest(a[0], 1);
        Quest_setState(q, a[1]);
        if (q)
            object_free(obj(q));
        return 0;
    }
    case 0x3207: {
        _Quest* q = Quest_findQuest(a[0], 1);
        if (!q)
            return -1;
        // The state is read before the release, because the quest may be gone after it. It is
        // taken as a signed byte: a low byte of 0xFE answers -2, and 0xFF answers -1, the same as
        // an unknown quest.
        int state = static_cast<int8_t>(q->state);
        object_free(obj(q));
        return state;
    }
    case 0x3208:
        Quest_clearSceneQuests();
        return 0;
    case 0x3209:
        // No object_free follows here, unlike 0x3206: the found reference goes on to sc_return
        // with the quest.
        return sc_return(vm, Quest_findQuest(a[0], 1));
    case 0x3210: {
        _GTL* program = program_of(vm);
        if (!program)
            return 0;
        _Quest* q = Quest_findQuest(a[0], 1);
        if (!q)
            return 0;
        // The quest is looked up only to prove that it exists, so its reference is dropped before
        // the callback runs.
        object_free(obj(q));
        char name[24];
        // With a[1] = 3 the function called is "target3". The longest name, "target-2147483648",
        // takes 17 characters and the terminator, which fits in 24.
        snprintf(name, sizeof name, "target%d", a[1]);
        // Only the low byte of the script's result is answered, so 0x101 comes back as 1.
        return GTL_callback(program, name, nullptr) & 0xFF;
    }
    default:
        return 0;
    }
}

void syscall_calls_install() {
    syscall_library_install(SyscallLibrary::QuestCalls, syscall_quest_calls);
    syscall_library_install(SyscallLibrary::Program, syscall_program);
    syscall_library_install(SyscallLibrary::Client, syscall_client);
    syscall_library_install(SyscallLibrary::File, syscall_file);
    syscall_library_install(SyscallLibrary::Sound, syscall_sound);
    syscall_library_install(SyscallLibrary::Text, syscall_text);
    // Setting the table returns the one it replaces, so an empty table is put in just to read the
    // current one. The second call puts it back with only the quest entry changed; no script
    // should make a call between the two.
    UivmSyscallLibraries libraries = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    libraries.quest = Quest_syscall;
    uivm_set_syscall_libraries(libraries);
}

void syscall_calls_reset() {
    syscall_library_install(SyscallLibrary::QuestCalls, nullptr);
    syscall_library_install(SyscallLibrary::Program, nullptr);
    syscall_library_install(SyscallLibrary::Client, nullptr);
    syscall_library_install(SyscallLibrary::File, nullptr);
    syscall_library_install(SyscallLibrary::Sound, nullptr);
    syscall_library_install(SyscallLibrary::Text, nullptr);
    UivmSyscallLibraries libraries = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    // The quest entry is cleared only while it is still the one installed here; a handler set by
    // someone else since then stays.
    if (libraries.quest == Quest_syscall)
        libraries.quest = nullptr;
    uivm_set_syscall_libraries(libraries);
}
