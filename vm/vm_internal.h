// Shared between the VM's own files: the heap globals, the native frame
// record the interpreter keeps beside the script stack, and the loop entry
// that tests and benchmarks can swap for another build of the loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "cpci/crash/crashrecord.h"
#include "vm/uivm.h"

// Per function, what the loader proved about it.
struct VmFunctionInfo {
    int32_t argc;
    int32_t locals;
    // Words from fp that the function's local operands may touch (at least
    // argc + locals); a call checks that this many words plus the four saved
    // words fit the stack, so no local operand is tested at run time.
    int32_t frameWords;
};

// One frame of a run as the interpreter made it; a return restores the
// caller from here after checking the saved words on the script stack.
struct VmFrame {
    int32_t callerFp;
    int32_t callerModule;
    int32_t callerFunction;
    int32_t returnEip;
    int32_t floor;     // the lowest sp the frame's own code may pop to
};

// The heap (process-wide, loop thread only).
extern _objectarr* dynamicHeap;
extern _shortarr* freeSpaceList;
extern int freeHead;
extern int freeTail;
extern int freeSpace;
extern _bytearr* dynamicHeapGeneration;
extern int tempSpace;
extern int nextTemp;

// Bumped whenever a module's existing code is replaced; a paused run taken
// under another epoch cannot be resumed, since its saved positions may no
// longer be instruction starts.
extern uint32_t g_vmCodeEpoch;
// Number of interpreter loops running now (nested callbacks count each).
// Code is never replaced while it is above 0.
extern int g_vmRunDepth;
// What is left of the outermost entry's instruction budget.
extern int64_t g_vmBudgetLeft;

// Follows a handle as uivm_followPointer does; shared with the interpreter's
// int-array fast path.
_object* vm_follow(_uivm* vm, uint32_t handle);
// The int array a handle denotes, or null (null, stale, freed, other tag).
_intarr* vm_int_array(_uivm* vm, uint32_t handle);

// The interpreter's fast path for a plain object handle (bits 29 to 31
// clear): the same slot, use, generation and tag tests as vm_int_array,
// inline; anything else goes the long way.
inline _intarr* vm_int_array_fast(_uivm* vm, uint32_t h) {
    if ((h & 0xE0000000u) == 0 && dynamicHeap) {
        uint32_t slot = h & 0xFFFF;
        if (slot < static_cast<uint32_t>(dynamicHeap->length) &&
            (slot < static_cast<uint32_t>(kTempSlots) || freeSpaceList->data[slot] == 0) &&
            static_cast<uint8_t>(dynamicHeapGeneration->data[slot]) == ((h >> kHandleGenerationShift) & 0xFF)) {
            _object* o = dynamicHeap->data[slot];
            return o && o->tag == TAG_INTARR ? reinterpret_cast<_intarr*>(o) : nullptr;
        }
    }
    return vm_int_array(vm, h);
}

// A new script array of a NEW_ARRAY type code (marked, counted against the
// byte cap), or null; the interpreter's NEW_INT_ARRAY makes its arrays here.
_object* vm_new_script_array(int typeCode, int length);
// Collects the scripts' cycles when enough containers have lost a reference
// or a growth was refused at the cap; called at safe points (the end of a
// system call, a freed slot, a new array). One flag test otherwise.
extern std::atomic<bool> g_vmCollectDue;
void vm_collect_due();
inline void vm_collect_if_due() {
    if (g_vmCollectDue.load(std::memory_order_relaxed))
        vm_collect_due();
}
// Takes a new array or container (one reference, the caller's) that a
// system call hands a script: it is marked and counted as the script's own
// and returned, or, past the cap, released and null returned.
_object* vm_adopt_script_object(_object* fresh);

// Raises the abort flag (a failed bound check) and logs once per run.
void vm_raise_abort(_uivm* vm, const char* what, int value);

// The module of a VM's list entry (entry 0 the VM itself), or null.
inline _uivm* vm_module_at(_uivm* vm, int index) {
    _objectarr* list = vm->linkedModules;
    if (index == 0)
        return vm;
    if (!list || index < 0 || index >= list->length)
        return nullptr;
    return reinterpret_cast<_uivm*>(list->data[index]);
}

// The dispatch loop; uivm_processInst runs the one installed here. The
// engine carries a switch build and a computed-goto build; the build flag
// KAVRO_VM_SWITCH_DISPATCH picks the default.
typedef int (*UivmLoopFn)(_uivm* vm, int resumed);
int uivm_loop_switch(_uivm* vm, int resumed);
int uivm_loop_goto(_uivm* vm, int resumed);
// The build a debugged VM runs: it asks the debugger before every
// instruction and runs the unfused copy of the code, so a step is one
// instruction of the image.
int uivm_loop_debug(_uivm* vm, int resumed);
// Set once a debugger is in use: from then on the loader keeps an unfused
// copy of each module's code beside the execution copy.
extern bool g_vmKeepPlainCode;
UivmLoopFn uivm_set_loop(UivmLoopFn loop);

// The static word an indirect address names (bit 31 clear): module
// (address >> 26) & 0xF of the executing VM's list, index address &
// 0x3FFFFFF; null when the module or the index does not exist.
int32_t* vm_static_address(_uivm* vm, uint32_t address);
// Replaces the paused VM's saved stack and frames by the current ones.
void vm_save_paused(_uivm* vm);

// A runtime pointer as an object header pointer; null stays null.
template <typename T>
inline _object* as_object(T* p) { return reinterpret_cast<_object*>(p); }

// Grows vm->frames to hold at least n records; 0 when out of memory.
int vm_reserve_frames(_uivm* vm, int n);
