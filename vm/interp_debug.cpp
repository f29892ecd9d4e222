// The dispatch loop built for a debugged VM: switch dispatch over the
// unfused copy of the code, asking the debugger before every instruction.
#include "lib/log.h"

#include <cstdint>

#include "vm/services.h"
#include "vm/syscall.h"
#include "vm/vm_internal.h"

bool g_vmKeepPlainCode = false;

#define VM_LOOP_NAME uivm_loop_debug
#define VM_USE_GOTO 0
#define VM_CHECKED 1
#define VM_DEBUG 1
#include "vm/interp_loop.inc"
