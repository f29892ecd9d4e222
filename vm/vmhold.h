// Calling into a VM from outside its own run: the VM is held for the call
// and entered under the monitor keyed by it, so a program torn down by the
// call, or on another thread meanwhile, keeps its VM until the call is done.
#pragma once

#include "cpci/threads/monitor.h"
#include "lib/ref.h"
#include "vm/uivm.h"

// Holds vm, takes its lock, runs call(vm) and gives both back in the
// reverse order (the lock first, then the reference). A null vm runs
// nothing and yields the result type's default value.
template <typename F>
auto uivm_call_held(_uivm* vm, F&& call, const char* file = __builtin_FILE(), int line = __builtin_LINE())
    -> decltype(call(vm)) {
    if (!vm)
        return decltype(call(vm))();
    Ref<_uivm> hold = Ref<_uivm>::addref(vm);
    MonitorGuard guard(vm, file, line);
    return call(vm);
}
