// The entries of the engine libraries built in this folder, for the
// dispatch's install; each serves the numbers its family's rows name.
#pragma once

#include <cstdint>

struct _uivm;

int syscall_system(_uivm* vm, int number, int32_t* arguments);
int syscall_string(_uivm* vm, int number, int32_t* arguments);
int syscall_stream(_uivm* vm, int number, int32_t* arguments);
int syscall_segment(_uivm* vm, int number, int32_t* arguments);
int syscall_vector(_uivm* vm, int number, int32_t* arguments);
int syscall_hashtable(_uivm* vm, int number, int32_t* arguments);
int syscall_graphics(_uivm* vm, int number, int32_t* arguments);
int syscall_animation(_uivm* vm, int number, int32_t* arguments);
int syscall_player(_uivm* vm, int number, int32_t* arguments);
int syscall_sprite(_uivm* vm, int number, int32_t* arguments);
