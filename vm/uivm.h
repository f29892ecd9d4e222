// The script virtual machine: one loaded module (_uivm) with its statics,
// stack and linked modules, the process-wide object heap that script handles
// point into, the interpreter entries and the callbacks engine code uses.
// Used by the program manager, quests, VM events, the UI toolkit and every
// system-call library.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _hashtable;
struct _vector;
struct _vmdebug;
struct VmFrame;
struct Refusal;

struct _uivm {
    _object head;
    uint8_t version;         // image version 0 to 3
    int16_t stackMode;       // 0: the VM has a stack of its own
    int16_t moduleId;        // identifies the module in string-constant handles
    _intarr* statics;
    _intarr* stack;
    int32_t sp;              // index of the top stack word; -1 when empty
    int32_t fp;              // first argument word of the running frame
    int32_t curModule;       // index into linkedModules of the running code
    int32_t callDepth;       // frames above the entry function
    int32_t eip;             // next instruction in the current module's code
    int32_t curFunction;
    _objectarr* strings;     // string constants
    _bytearr* code;          // code bytes of all functions
    _intarr* functions;      // argc << 16 | locals, start, end per function
    _hashtable* exports;     // name -> boxed function index; null for version 0
    _objectarr* linkNames;   // names of linked modules
    _objectarr* linkedModules;  // [0] the VM itself (not counted), [i] module of link name i-1
    uint8_t paused;
    _intarr* savedStack;     // fp, module, eip, function, depth, words 0..sp
    int32_t funcTablePos;    // 3 x current function
    uint8_t continued;       // the host's answer arrived for a paused VM
    uint8_t executing;
    _object* owner;          // the owning program or quest (not counted)
    uint8_t questVm;         // 2 when the owner is a quest
    _bytearr* ownedSlots;    // bit per heap slot made permanent for this VM
    int32_t instructionCounter;
    int32_t runMode;
    int32_t stepModule, stepFunction, stepFrame;
    _vector* breakpoints;
    uint8_t debuggerAttached;
    _vmdebug* debugger;
    char* name;              // module name in UTF-8 (runtime allocator)
    uint8_t abort;           // set by a failed bound check; ends the run
    _bytearr* pendingReload; // image waiting to replace this module's code

    // The interpreter's own bookkeeping, invisible to scripts.
    struct VmFunctionInfo* functionInfo;  // per function: frame needs found at load
    uint8_t* execCode;       // the code as the loop runs it (see the loop)
    uint8_t* plainCode;      // the same layout unfused, kept for the debugger; may be null
    VmFrame* frames;         // native record of the running frames
    int32_t frameCapacity;
    VmFrame* savedFrames;    // frames kept with savedStack while paused
    int32_t savedFrameCount;
    uint32_t savedEpoch;     // code epoch when savedStack was taken
};

// Script handles.
//
// What the 8-bit slot generation guarantees: a handle made for a slot stops
// working as soon as the slot is freed or given a new handle (a temporary in
// the ring, a permanent allocation), until the slot's generation has come
// round again, that is for the next 255 handles made for that slot. What it
// does not guarantee: after 256 more handles for the same slot (about 24,000
// allocate-and-free cycles on a heap of 96 free slots, since a freed slot
// waits behind all the others) an old handle names whatever the slot then
// holds. That stays memory-safe: every use checks the slot's range, its use,
// its generation and the object's tag, so an old handle can at worst reach a
// live object of the right type that a script also holds, never freed
// memory. A script that keeps handles after freeing them must not rely on
// them failing.
constexpr uint32_t kHandleObjectArray = 0x40000000u;  // bit 30
constexpr uint32_t kHandleElement = 0x60000000u;      // bits 29 and 30
constexpr uint32_t kHandleString = 0x80000000u;       // bit 31
constexpr int kHandleGenerationShift = 21;
constexpr int kTempSlots = 32;
// Free-list links are signed 16-bit, so no slot index can exceed this.
constexpr int kHeapMaxSlots = 32767;
// The largest array a script may allocate, in bytes.
constexpr int64_t kVmMaxArrayBytes = 64 << 20;
// The default cap on the bytes of all live arrays scripts have made.
constexpr int64_t kVmDefaultArrayBytesCap = int64_t{256} << 20;

// The running script's position goes to the crash record's variables
// (cpci/crash/crashrecord.h).

// VM lifecycle.
_uivm* uivm_init(_object* owner, _bytearr* image, int unused);
void uivm_free(_object* vm);
int uivm_isblock(_uivm* vm);
void uivm_pause(_uivm* vm);

// Loading. Images are stored and sent gzip-compressed; the loader itself
// takes the inflated bytes.
// The reason in *why when given (kOutOfMemory for want of memory).
_bytearr* uivm_inflateImage(_bytearr* stored, Refusal* why = nullptr);
_uivm* uivm_loadETF(_uivm* vm, _bytearr* image);
int uivm_reloadETF(_uivm* vm, _bytearr* image);

// The heap.
void uivm_init_runtime_environment();
void uivm_free_runtime_environment();
int uivm_heapAlloc();
void uivm_heapFree(_uivm* vm, int slot);
void uivm_freeAddr(_uivm* vm, int handle);
void uivm_heapFreeTemp(int slot);
int uivm_makeTempObject(_uivm* vm, _object* object);
int uivm_makePointer(_object* object, int slot);
int getGenerationMask(int slot);
int uivm_realize(_uivm* vm, int handle);
int uivm_localRealize(_uivm* vm, int handle);
int uivm_arrAlloc(_uivm* vm, int typeCode, int length);
_object* uivm_followPointer(_uivm* vm, int handle);
int uivm_arrLoad(_uivm* vm, int handle, int index);
void uivm_arrSave(_uivm* vm, int handle, int index, int value);
_object* getHeapObj(int slot);
int uivm_inFreeSpaceList(_uivm* vm, int slot);
// 1 when the free list is whole: a ring through the head visiting every free
// slot once, none of them a temporary or holding an object, as many as the
// free count says, and no other slot with a link. The sanitizer build checks
// it when the heap goes.
int uivm_heap_audit();
// What scripts make (arrays from uivm_arrAlloc and NEW_INT_ARRAY, and the
// vectors, hash tables and arrays the container system calls hand them)
// counts against a total byte cap, a setting: past it an allocation or a
// container's growth fails once a collection has freed what it can. Bytes
// held now, for tests.
void uivm_set_array_bytes_cap(int64_t bytes);
int64_t uivm_array_bytes_cap();
int64_t uivm_array_bytes();
// Frees what scripts made that only cycles among their containers keep
// alive (through object arrays, vectors and tables, at any count) and
// returns how many containers went. Starts from the containers that lost a
// reference since the last collection; runs by itself when enough have,
// when the byte cap is reached, when a VM is destroyed and when the heap is
// released. uivm_collect_all starts from every container.
int uivm_collect_cycles();
int uivm_collect_all();
// Heap size in slots (0 before the heap exists); for tests and the debugger.
int uivm_heapSize();
int uivm_heapFreeSpace();

// The interpreter.
void uivm_execute(_uivm* vm, int functionId, _intarr* arguments);
void uivm_execute1(_uivm* vm, int functionId);
int uivm_processInst(_uivm* vm, int resumed);
void uivm_continue(_uivm* vm, int value);
void uivm_resume(_uivm* vm);
_intarr* uivm_saveStack(_uivm* vm);
void uivm_restoreStack(_uivm* vm, _intarr* saved);
int uivm_memLoad(_uivm* vm, int address);
void uivm_memSave(_uivm* vm, int address, int value);
int uivm_searchTable(const uint8_t* code, int position, int count, int keyWidth, int key);
int getShort(const uint8_t* code, int position);
int getInt(const uint8_t* code, int position);

// Linking and callbacks.
void uivm_link(_uivm* vm);
int uivm_callback_by_id(_uivm* vm, int functionId, _intarr* arguments);
int uivm_callback(_uivm* vm, _wstring* name, _intarr* arguments);

// Settings.
// Largest number of control transfers (taken jumps, switches, calls,
// returns and system calls) one entry may make before it is stopped,
// nested entries included; 0 means no limit. Straight-line code between two
// transfers is bounded by the function's length, so this stops a runaway
// loop, recursion or nesting.
void uivm_set_instruction_budget(int64_t budget);
int64_t uivm_instruction_budget();
// Deepest call nesting of one run.
constexpr int kVmMaxCallDepth = 4096;

// Where link names are resolved to loaded modules; the program manager
// installs its lookup, tests their own. Returns a lent VM or null.
typedef _uivm* (*UivmModuleResolver)(_wstring* name);
void uivm_set_module_resolver(UivmModuleResolver resolver);

// Registers how TAG_UIVM records are freed (also done on first create).
void vm_register_kind();
