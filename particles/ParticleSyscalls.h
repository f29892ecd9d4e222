// The particle effects' share of the engine's script system calls: loading
// template files, listing templates, and making, placing, testing and
// drawing effect handles (0x380 to 0x38B). The engine's system-call library
// hands these numbers here; attaching a handle to an animation player
// (0x38C) belongs with the animation players.
#pragma once

#include <cstdint>

struct _uivm;

// True when the number is one of the calls served here; *result is then
// the call's result (0 when an argument fails its check: a handle must be
// an effect handle, a name a string, a canvas a graphic).
bool particle_syscall(_uivm* vm, int number, int32_t* arguments, int* result);

// The template files loaded so far are read only once; a new game world
// forgets them.
void particle_syscall_forget_loaded_files();
