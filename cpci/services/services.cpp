// The portability layer's services table and its fallbacks.
#include "cpci/services/services.h"

namespace {

_synchronized* no_monitor() { return nullptr; }

constexpr CpciServices kFallbacks = {no_monitor};

CpciServices g_services = kFallbacks;

}  // namespace

const CpciServices& cpci_services() { return g_services; }

void cpci_services_install(const CpciServices& s) {
    if (s.monitor)
        g_services.monitor = s.monitor;
}

void cpci_services_reset() { g_services = kFallbacks; }
