// The remote script debugger: with debugging switched on, each script VM
// connects to a debugger peer over TCP, which uploads its image, stops and
// steps it, reads and changes its memory and lists its heap. The VM core
// reaches it through its services table (vm/services.h), into which the
// entry bridge puts the hooks below; where the peer is comes through the
// debugger's own table.
#pragma once

#include <cstdint>
#include <string>

#include "lib/services_table.h"

struct _bytearr;
struct _uivm;

// Where the debugger of one VM is, decided by the layers above (a setting
// an outsider cannot write). The source answers false when debugging is off.
struct VmDebugPeer {
    std::string host;     // dotted IPv4 address or a host name
    int port = 0;
    std::string name;     // the program's name, sent in the handshake
    std::string uiModel;  // the UI model string, sent in the handshake
};

#define VMDEBUG_SERVICES_SLOTS(X)                                             \
    /* Where the debugger of a VM is; false when debugging is off. */         \
    X(bool, peer, (_uivm * vm, VmDebugPeer * peer))

struct VmDebugServices {
    VMDEBUG_SERVICES_SLOTS(KAVRO_SERVICE_SLOT)
};

KAVRO_SERVICES_DECLARE(vmdebug, VmDebugServices);

// The VM core's debugger slots (see vm/services.h).
void vmdebug_attach(_uivm* vm, _bytearr** image);
void vmdebug_before(_uivm* vm);
void vmdebug_detach(_uivm* vm);
void vmdebug_heap_alloc(_uivm* vm, int slot);
void vmdebug_heap_free(_uivm* vm, int slot);
void vmdebug_heap_released();
// Time limits of the connect and of the wait for the uploaded image.
void vmdebug_set_timeouts(int connectMs, int handshakeMs);
// What a peer may make the engine hold (settings): bytes written for it and
// not yet taken by the system, and requests waiting for the VM's thread.
// Past either the peer is not keeping up (or is flooding): the connection is
// closed with a log line and the VM runs on without a debugger.
constexpr int64_t kVmDebugDefaultOutgoingCap = 16 << 20;
constexpr int kVmDebugDefaultRequestCap = 1024;
void vmdebug_set_limits(int64_t outgoingBytes, int requests);
// How a VM's connection stands (for tests); all zero for an undebugged VM.
struct VmDebugStatus {
    int64_t outgoingBytes = 0;  // written for the peer, not yet taken by the system
    int requests = 0;           // waiting for the VM's thread
    bool stopped = false;       // the VM's thread waits at an interrupt
    bool closed = false;
};
VmDebugStatus vmdebug_status(_uivm* vm);

// Run modes.
enum : int32_t {
    VMDBG_MODE_RUN = 0,
    VMDBG_MODE_STOP = 1,
    VMDBG_MODE_STEP_OVER = 2,
    VMDBG_MODE_STEP_OUT = 3,
};
// Interrupt reasons sent with message 0.
enum : int32_t {
    VMDBG_REASON_STOP = 3,
    VMDBG_REASON_STEP = 4,
    VMDBG_REASON_ARGUMENT = 7,
    VMDBG_REASON_COUNTER = 8,
};

// Whether a breakpoint of the VM covers the instruction at the absolute
// code offset of the function.
int uivm_is_breakpoint(_uivm* vm, int functionId, int offset);
// Stops the VM (reasons 3 and 4) until the peer resumes it or goes away;
// reasons 7 and 8 and an undebugged VM do nothing.
void vmdebug_generate_interrupt(_uivm* vm, int reason);
// The text form of the object a handle denotes, as the peer is shown it.
std::u16string vmdebug_print_handle(_uivm* vm, int handle);
