// What the network code needs from the layers above it: request ids from
// the configuration's key maker, resuming a waiting script and raising VM
// events. The entry bridge's services install fills the table (and resets
// it); a null slot means the service is missing and the call is skipped.
#pragma once

struct _uivm;

struct UAServices {
    // The next request id; null, or a negative id: the segment goes without.
    int (*nextRequestId)();
    // Resumes a paused script VM with a result (loop thread only).
    void (*resumeVm)(_uivm* vm, int value);
    // Queues the VM event {type, parameter} (loop thread only).
    void (*raiseEvent)(int type, int parameter);
};

extern UAServices g_uaServices;

// Empties every slot.
void uaservices_reset();
