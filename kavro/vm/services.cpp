// The script VM core's services table and its fallbacks.
#include "kavro/vm/services.h"

namespace {

int no_game_syscall(_uivm*, int, int32_t*) { return 0; }

constexpr VmServices kFallbacks = {no_game_syscall};

VmServices g_services = kFallbacks;

}  // namespace

const VmServices& vm_services() { return g_services; }

void vm_services_install(const VmServices& s) {
    if (s.gameSyscall)
        g_services.gameSyscall = s.gameSyscall;
}

void vm_services_reset() { g_services = kFallbacks; }
