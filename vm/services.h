// The script VM core's seams: what it needs from the layers above it. The
// fallbacks answer as if nothing were installed; the entry bridge fills the
// table at start-up and resets it at shutdown, and the test fixture in
// tests/support fills the same set.
#pragma once

#include <cstdint>

struct _uivm;
struct _bytearr;

struct VmServices {
    // The game layer's system calls (numbers no library serves); 0 when the
    // game serves none.
    int (*gameSyscall)(_uivm* vm, int number, int32_t* arguments);
    // The script debugger. Attach runs as a VM is made, before its image is
    // loaded: with debugging on it connects the VM and may hand back the
    // image to load instead (a new reference). Before runs ahead of every
    // instruction of a debugged VM with its registers stored in the VM; it
    // may block while the debugger holds the VM stopped. Detach runs as a
    // debugged VM is freed.
    void (*debugAttach)(_uivm* vm, _bytearr** image);
    void (*debugBefore)(_uivm* vm);
    void (*debugDetach)(_uivm* vm);
    // A debugged VM made or freed a heap slot (allocation traces).
    void (*debugHeapAlloc)(_uivm* vm, int slot);
    void (*debugHeapFree)(_uivm* vm, int slot);
    // The heap was released: cached traces go with it.
    void (*debugHeapReleased)();
};

// The table in use; its slots are never null.
const VmServices& vm_services();
// Installs the slots that are not null (the others keep their fallbacks).
void vm_services_install(const VmServices& services);
// Back to the fallbacks.
void vm_services_reset();
