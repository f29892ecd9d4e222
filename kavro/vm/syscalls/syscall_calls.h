// The client, quest, program, file, text and sound call families and the
// quest scripts' library: their entries and the one place that installs
// them (the entry bridge's services, and tests that run scripts).
#pragma once

#include <cstdint>

struct _uivm;

int syscall_quest_calls(_uivm* vm, int number, int32_t* arguments);
int syscall_program(_uivm* vm, int number, int32_t* arguments);
int syscall_client(_uivm* vm, int number, int32_t* arguments);
int syscall_file(_uivm* vm, int number, int32_t* arguments);
int syscall_sound(_uivm* vm, int number, int32_t* arguments);
int syscall_text(_uivm* vm, int number, int32_t* arguments);

// Fills the families' slots of the engine library and the VM core's quest
// library slot; reset empties them again.
void syscall_calls_install();
void syscall_calls_reset();
