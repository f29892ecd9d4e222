// The runtime's services table and its fallbacks: no shared empty string, no
// extra destructors, no package, no monitor.
#include "lib/services.h"

namespace {

_wstring* no_empty_string() { return nullptr; }
int no_free(_object*) { return 0; }
_wstring* no_text(_object*) { return nullptr; }
_bytearr* no_package(_wstring*) { return nullptr; }
void no_lock(const void*, const char*, int) {}

constexpr LibServices kFallbacks = {no_empty_string, no_free, no_text, no_package, no_lock, no_lock};

LibServices g_services = kFallbacks;

template <typename Slot>
void take(Slot& slot, Slot given) {
    if (given)
        slot = given;
}

}  // namespace

const LibServices& lib_services() { return g_services; }

void lib_services_install(const LibServices& s) {
    take(g_services.emptyString, s.emptyString);
    take(g_services.freeUnknown, s.freeUnknown);
    take(g_services.toStringUnknown, s.toStringUnknown);
    take(g_services.readPackageFile, s.readPackageFile);
    take(g_services.lock, s.lock);
    take(g_services.unlock, s.unlock);
}

void lib_services_reset() { g_services = kFallbacks; }
