// The client, quest, program, file, text and sound call families and the
// quest scripts' library: their entries and the one place that installs
// them (the entry bridge's services, and tests that run scripts).
#pragma once

#include <cstdint>

struct _uivm;
struct _wstring;
struct _object;

int syscall_quest_calls(_uivm* vm, int number, int32_t* arguments);
int syscall_program(_uivm* vm, int number, int32_t* arguments);
int syscall_client(_uivm* vm, int number, int32_t* arguments);
int syscall_file(_uivm* vm, int number, int32_t* arguments);
int syscall_sound(_uivm* vm, int number, int32_t* arguments);
int syscall_text(_uivm* vm, int number, int32_t* arguments);

// What taking a finished load (0x3406) does to its result before the
// script sees it: unless the animation cache holds the load's name, an
// image set is bound to the "ui" pool under that name, and an animation
// set's image sets under their own names (each one not cached yet).
void syscall_file_bind_taken(_wstring* name, _object* result);

// Fills the families' slots of the engine library and the VM core's quest
// library slot; reset empties them again.
void syscall_calls_install();
void syscall_calls_reset();
