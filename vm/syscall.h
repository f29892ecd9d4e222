// System-call dispatch: routes a script's numbered call to the UI toolkit,
// the quest library, the engine library or the game's hook, and the argument
// checks every library uses. The libraries install themselves here.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _uivm;

// The most argument words any library reads. The interpreter guarantees
// that this many words can be read from the pointer it passes, whatever the
// instruction's argument count (the words past it are not the call's).
constexpr int kVmSyscallMaxArgs = 16;

// A library's entry: the calling VM, the number (sign-extended from 16
// bits) and a pointer to the argument words, word 0 the first argument.
typedef int (*UivmSyscallFn)(_uivm* vm, int number, int32_t* arguments);
// The quest library receives the VM's owner instead of the VM.
typedef int (*UivmQuestSyscallFn)(_object* owner, int number, int32_t* arguments);

struct UivmSyscallLibraries {
    UivmSyscallFn gui;         // 0x2000 to 0x2FFF
    UivmQuestSyscallFn quest;  // 0x4000 to 0x4FFF
    // Every other number. The engine library hands numbers it does not serve
    // to uivm_syscall_game; while none is installed the dispatcher does.
    UivmSyscallFn engine;
};
// Installs the libraries (null entries leave their range answering 0);
// returns the previous set.
UivmSyscallLibraries uivm_set_syscall_libraries(const UivmSyscallLibraries& libraries);

int uivm_syscall(_uivm* vm, int number, int32_t* arguments);
// The game layer's hook in the process object; 0 without one.
int uivm_syscall_game(_uivm* vm, int number, int32_t* arguments);

// Argument checks.
int assertNotNull1(_object* object, _uivm* vm);
int assertObject1(_object* object, int expectedTag, _uivm* vm);
int assertArrayBound(int length, int index, _uivm* vm);
int assertNotNull(_object* object, _uivm* vm);
int assertObject(_object* object, int expectedTag, _uivm* vm);
int assert_address(_uivm* vm, int handle, int expectedTag);
