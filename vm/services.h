// The script VM core's seams: what it needs from the layers above it. The
// entry bridge fills the table at start-up and resets it at shutdown (tests
// through its fixture).
#pragma once

#include <cstdint>

#include "lib/services_table.h"

struct _uivm;
struct _bytearr;

// The script debugger's hooks: attach runs as a VM is made, before its image
// is loaded; with debugging on it connects the VM and may hand back the image
// to load instead (a new reference). Before runs ahead of every instruction
// of a debugged VM with its registers stored in the VM; it may block while
// the debugger holds the VM stopped. Detach runs as a debugged VM is freed.
// The heap hooks trace a debugged VM's slots, and drop the traces with the
// heap.
#define VM_SERVICES_SLOTS(X)                                                              \
    /* The game layer's system calls (numbers no library serves); 0 when the game       \
       serves none. */                                                                   \
    X(int, gameSyscall, (_uivm * vm, int number, int32_t* arguments))                    \
    X(void, debugAttach, (_uivm * vm, _bytearr * *image))                                \
    X(void, debugBefore, (_uivm * vm))                                                   \
    X(void, debugDetach, (_uivm * vm))                                                   \
    X(void, debugHeapAlloc, (_uivm * vm, int slot))                                      \
    X(void, debugHeapFree, (_uivm * vm, int slot))                                       \
    X(void, debugHeapReleased, ())

struct VmServices {
    VM_SERVICES_SLOTS(KAVRO_SERVICE_SLOT)
};

KAVRO_SERVICES_DECLARE(vm, VmServices);
