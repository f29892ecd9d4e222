// The script VM core's services table and its fallbacks.
#include "vm/services.h"

namespace {

int no_game_syscall(_uivm*, int, int32_t*) { return 0; }
void no_debug_attach(_uivm*, _bytearr**) {}
void no_debug_vm(_uivm*) {}
void no_debug_slot(_uivm*, int) {}
void no_debug_heap() {}

constexpr VmServices kFallbacks = {no_game_syscall, no_debug_attach, no_debug_vm,  no_debug_vm,
                                   no_debug_slot,   no_debug_slot,   no_debug_heap};

VmServices g_services = kFallbacks;

}  // namespace

const VmServices& vm_services() { return g_services; }

void vm_services_install(const VmServices& s) {
    if (s.gameSyscall)
        g_services.gameSyscall = s.gameSyscall;
    if (s.debugAttach)
        g_services.debugAttach = s.debugAttach;
    if (s.debugBefore)
        g_services.debugBefore = s.debugBefore;
    if (s.debugDetach)
        g_services.debugDetach = s.debugDetach;
    if (s.debugHeapAlloc)
        g_services.debugHeapAlloc = s.debugHeapAlloc;
    if (s.debugHeapFree)
        g_services.debugHeapFree = s.debugHeapFree;
    if (s.debugHeapReleased)
        g_services.debugHeapReleased = s.debugHeapReleased;
}

void vm_services_reset() { g_services = kFallbacks; }
