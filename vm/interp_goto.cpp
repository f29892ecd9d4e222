// The dispatch loop built with computed-goto dispatch; the build flag
// KAVRO_VM_SWITCH_DISPATCH decides which of the two builds the engine runs.
#include "lib/log.h"

#include <cstdint>

#include "vm/syscall.h"
#include "vm/vm_internal.h"

#define VM_LOOP_NAME uivm_loop_goto
#define VM_USE_GOTO 1
#define VM_CHECKED 1
#include "vm/interp_loop.inc"
