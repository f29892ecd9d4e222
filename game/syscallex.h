// The game's block of script system calls.
#pragma once

struct _uivm;

// The call's result; 0 for a number the game does not serve.
int syscall_ex(_uivm* vm, int number, void* arguments);
