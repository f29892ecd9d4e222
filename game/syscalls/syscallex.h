// The game's block of script system calls: the engine's library hands it
// every number it does not serve itself; the block routes each number to
// the part of the game that serves it.
#pragma once

struct _uivm;

// The call's result; 0 for a number the game does not serve.
int syscall_ex(_uivm* vm, int number, void* arguments);
