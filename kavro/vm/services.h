// The script VM core's seams: what it needs from the layers above it. The
// fallbacks answer as if nothing were installed; the entry bridge fills the
// table at start-up and resets it at shutdown, and the test fixture in
// tests/support fills the same set.
#pragma once

#include <cstdint>

struct _uivm;

struct VmServices {
    // The game layer's system calls (numbers no library serves); 0 when the
    // game serves none.
    int (*gameSyscall)(_uivm* vm, int number, int32_t* arguments);
};

// The table in use; its slots are never null.
const VmServices& vm_services();
// Installs the slots that are not null (the others keep their fallbacks).
void vm_services_install(const VmServices& services);
// Back to the fallbacks.
void vm_services_reset();
