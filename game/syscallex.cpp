// The game's block of script system calls.
#include "game/syscallex.h"

int syscall_ex(_uivm*, int, void*) { return 0; }
