// Helpers the resource files share: a scope guard for the engine monitor of
// one key (early returns cannot leave it held) and the release of a counted
// field that also clears it.
#pragma once

#include "cpci/threads/monitor.h"
#include "lib/object.h"

using MonitorScope = MonitorGuard;

template <typename T>
inline void res_release(T*& field) {
    if (field)
        object_free(reinterpret_cast<_object*>(field));
    field = nullptr;
}
