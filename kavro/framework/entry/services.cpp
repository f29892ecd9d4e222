// The bindings of the lower layers' seams to the process object and the
// modules above them. Each binding reads the process object when it is
// called, so installing before the object exists or after it is gone is safe.
#include "kavro/framework/entry/services.h"

#include "cpci/package/apkfile.h"
#include "cpci/services/services.h"
#include "cpci/threads/monitor.h"
#include "kavro/framework/global.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/services.h"

namespace {

_wstring* shared_empty_string() {
    if (GLOBAL && GLOBAL->emptyString)
        return reinterpret_cast<_wstring*>(object_addref(&GLOBAL->emptyString->head));
    return nullptr;
}

int free_by_game(_object* value) {
    return GLOBAL && GLOBAL->objectFreeFuncPtr ? GLOBAL->objectFreeFuncPtr(value) : 0;
}

_wstring* text_by_game(_object* value) {
    return GLOBAL && GLOBAL->objectToStringFuncPtr ? GLOBAL->objectToStringFuncPtr(value) : nullptr;
}

_synchronized* process_monitor() { return GLOBAL ? GLOBAL->monitor : nullptr; }

void monitor_enter(const void* key, const char* file, int line) {
    synchronized_lock(synchronized_global(), key, file, line);
}

void monitor_leave(const void* key, const char* file, int line) {
    synchronized_unlock(synchronized_global(), key, file, line);
}

}  // namespace

void engine_services_install() {
    LibServices lib = {};
    lib.emptyString = shared_empty_string;
    lib.freeUnknown = free_by_game;
    lib.toStringUnknown = text_by_game;
    lib.readPackageFile = getFileDataFromApk;
    lib.lock = monitor_enter;
    lib.unlock = monitor_leave;
    lib_services_install(lib);

    CpciServices cpci = {};
    cpci.monitor = process_monitor;
    cpci_services_install(cpci);
}

void engine_services_reset() {
    lib_services_reset();
    cpci_services_reset();
}
