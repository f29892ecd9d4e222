// The VM record's lifecycle, the interpreter entries (execute, pause and
// resume, saved stacks), indirect memory access, linking and the callbacks
// through which engine code enters a VM, also while it runs.
//
// Sections: globals and settings; lifecycle; frames and saved stacks;
// indirect memory; execute and resume; linking and callbacks.

#include <cstring>

#include "cpci/crash/crashrecord.h"
#include "vm/services.h"
#include "vm/syscall.h"
#include "vm/vm_internal.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/string.h"


// Creates, runs, pauses, links and frees script VMs. An entry through uivm_execute lays its frame
// at word 0 of the VM's stack and hands control to an interpreter loop. Engine code that enters a
// VM already running goes through uivm_callback_by_id, which sets the live stack and frames aside
// and puts them back afterwards. A paused run is kept as a saved stack, a frame copy and a code
// epoch, and uivm_resume continues it only when these still agree with the VM.
uint32_t g_vmCodeEpoch = 1;
int g_vmRunDepth = 0;
int64_t g_vmBudgetLeft = 0;

namespace {

int64_t g_budget = 0;
UivmModuleResolver g_resolver = nullptr;
// Nested entries (script -> system call -> callback -> script ...) each take
// a native stack frame; past this depth an entry is refused.
constexpr int kMaxNestedRuns = 64;

#ifdef KAVRO_VM_SWITCH_DISPATCH
// The loop for VMs without a debugger; uivm_processInst sends a debugged VM to uivm_loop_debug
// whatever is set here.
UivmLoopFn g_loop = uivm_loop_switch;
#else
UivmLoopFn g_loop = uivm_loop_goto;
#endif

void destroy_uivm(_object* o) { uivm_free(o); }

}  // namespace

// A negative budget is stored as 0, which means no limit.
void uivm_set_instruction_budget(int64_t budget) { g_budget = budget < 0 ? 0 : budget; }
int64_t uivm_instruction_budget() { return g_budget; }
void uivm_set_module_resolver(UivmModuleResolver resolver) { g_resolver = resolver; }

// Returns the loop in use before the call. Null changes nothing, so passing it just asks which
// loop is set.
UivmLoopFn uivm_set_loop(UivmLoopFn loop) {
    UivmLoopFn old = g_loop;
    if (loop)
        g_loop = loop;
    return old;
}

void vm_raise_abort(_uivm* vm, const char* what, int value) {
    if (!vm)
        return;
    // Only the first failure of a run is logged, because the flag stays set until the entry ends
    // and clears it.
    if (!vm->abort)
        KAVRO_LOGE("script %s: bound check failed: %s (%d)", vm->name ? vm->name : "?", what, value);
    vm->abort = 1;
}

// ---- lifecycle ----

_uivm* uivm_init(_object* owner, _bytearr* image, int unused) {
    (void)unused;
    vm_register_kind();
    auto* vm = reinterpret_cast<_uivm*>(object_create(TAG_UIVM, sizeof(_uivm)));
    if (!vm)
        return nullptr;
    vm->version = 0;
    vm->owner = owner;
    vm->questVm = owner && owner->tag == TAG_QUEST ? 2 : 0;
    vm->sp = -1;
    vm->fp = -1;
    vm->eip = 0;
    vm->curFunction = 0;
    vm->instructionCounter = 1;
    // With debugging on, the debugger connects here and its uploaded image
    // replaces the program's own.
    _bytearr* uploaded = nullptr;
    if (owner && owner->tag == TAG_GTL)
        KAVRO_SERVICE_DO(vm, debugAttach, vm, &uploaded);
    uivm_loadETF(vm, uploaded ? uploaded : image);
    // The uploaded image is a reference owned here and is released once loaded; the caller's own
    // image is left to the caller.
    object_free(as_object(uploaded));
    return vm;
}

void uivm_free(_object* o) {
    auto* vm = reinterpret_cast<_uivm*>(o);
    if (!vm)
        return;
    // The owner is not counted, so it is cleared rather than released. This comes before the
    // detach hook, which therefore sees a VM without an owner.
    vm->owner = nullptr;
    if (vm->debugger)
        KAVRO_SERVICE_DO(vm, debugDetach, vm);
    object_free(as_object(vm->statics));
    object_free(as_object(vm->stack));
    object_free(as_object(vm->strings));
    object_free(as_object(vm->code));
    object_free(as_object(vm->functions));
    object_free(as_object(vm->savedStack));
    object_free(as_object(vm->exports));
    object_free(as_object(vm->breakpoints));
    object_free(as_object(vm->linkNames));
    // One bit per heap slot: slot 19 is bit 3 of byte 2. The walk stops at the end of the heap or
    // of the bitmap, whichever comes first.
    if (vm->ownedSlots) {
        int n = uivm_heapSize();
        for (int slot = 0; slot < n && (slot >> 3) < vm->ownedSlots->length; ++slot)
            if (vm->ownedSlots->data[slot >> 3] & (1 << (slot & 7)))
                uivm_heapFree(vm, slot);
        object_free(as_object(vm->ownedSlots));
    }
    // Were entry 0 left in place, releasing the list would also release the VM that is being
    // destroyed.
    if (vm->linkedModules) {
        // Entry 0 is the VM itself and holds no count.
        if (vm->linkedModules->length > 0)
            vm->linkedModules->data[0] = nullptr;
        object_free(as_object(vm->linkedModules));
    }
    object_free(as_object(vm->pendingReload));
    Memory_Free(vm->functionInfo);
    Memory_Free(vm->execCode);
    Memory_Free(vm->plainCode);
    Memory_Free(vm->frames);
    Memory_Free(vm->savedFrames);
    Memory_Free(vm->name);
    // The record must outlive every use of its fields above; the collection that follows takes no
    // VM.
    Memory_Free(vm);
    // What the VM's scripts left in cycles goes with it at the latest.
    uivm_collect_cycles();
}

int uivm_isblock(_uivm* vm) { return vm ? vm->paused : 0; }

void uivm_pause(_uivm* vm) {
    if (vm)
        vm->paused = 1;
}

// ---- frames and saved stacks ----

int vm_reserve_frames(_uivm* vm, int n) {
    if (n <= vm->frameCapacity)
        return 1;
    // Capacity starts at 16 and doubles up to kVmMaxCallDepth + 1, the extra one being the entry
    // frame. Asking for 17 frames gives 32; asking for 4098 fails, since the cap is 4097.
    int capacity = vm->frameCapacity ? vm->frameCapacity : 16;
    while (capacity < n)
        capacity *= 2;
    if (capacity > kVmMaxCallDepth + 1)
        capacity = kVmMaxCallDepth + 1;
    if (capacity < n)
        return 0;
    // The array may move, so a VmFrame pointer taken before this call must be fetched again. The
    // fields change only once the new block is known to exist.
    auto* grown = static_cast<VmFrame*>(Memory_Realloc(vm->frames, capacity * static_cast<int>(sizeof(VmFrame))));
    if (!grown)
        return 0;
    vm->frames = grown;
    vm->frameCapacity = capacity;
    return 1;
}

_intarr* uivm_saveStack(_uivm* vm) {
    if (!vm || !vm->stack || vm->sp < -1 || vm->sp >= vm->stack->length)
        return nullptr;
    // Five registers come first, then stack words 0 to sp. With sp at 2 that is 8 words, the stack
    // in 5 to 7; an empty stack (sp -1) gives just the 5 registers.
    _intarr* saved = intarr_create(vm->sp + 6);
    if (!saved)
        return nullptr;
    saved->data[0] = vm->fp;
    saved->data[1] = vm->curModule;
    saved->data[2] = vm->eip;
    saved->data[3] = vm->curFunction;
    saved->data[4] = vm->callDepth;
    if (vm->sp >= 0)
        std::memcpy(&saved->data[5], vm->stack->data, sizeof(int32_t) * (vm->sp + 1));
    return saved;
}

namespace {

// Applies a saved stack when it fits the VM; 0 (and nothing changed) when not.
int restore_stack(_uivm* vm, _intarr* saved) {
    if (!vm || !saved || !vm->stack || saved->length < 5)
        return 0;
    // Reverses the layout of uivm_saveStack: a length of 8 gives sp 2, a length of 5 gives -1. The
    // fit is checked before the first register is written, so a refusal leaves the VM as it was.
    int32_t sp = saved->length - 6;
    if (sp >= vm->stack->length)
        return 0;
    vm->fp = saved->data[0];
    vm->curModule = saved->data[1];
    vm->eip = saved->data[2];
    vm->curFunction = saved->data[3];
    vm->callDepth = saved->data[4];
    // Not part of the saved words, so it is worked out again from the function index.
    vm->funcTablePos = 3 * vm->curFunction;
    vm->sp = sp;
    if (sp >= 0)
        std::memcpy(vm->stack->data, &saved->data[5], sizeof(int32_t) * (sp + 1));
    return 1;
}

VmFrame* copy_frames(_uivm* vm, int count) {
    if (count <= 0 || !vm->frames)
        return nullptr;
    auto* copy = static_cast<VmFrame*>(Memory_Malloc(count * static_cast<int>(sizeof(VmFrame))));
    if (copy)
        std::memcpy(copy, vm->frames, sizeof(VmFrame) * count);
    return copy;
}

// The registers a run would start from must describe frames the native
// record holds and code that is still the code they were taken in.
bool registers_consistent(_uivm* vm, const VmFrame* frames, int count) {
    // callDepth does not count the entry frame, so a depth of 2 needs 3 frames. It is checked
    // before it indexes frames, and sp may not lie below the floor of the running frame.
    if (!frames || vm->callDepth < 0 || vm->callDepth + 1 != count || vm->sp < frames[vm->callDepth].floor)
        return false;
    _uivm* mod = vm_module_at(vm, vm->curModule);
    // Each function takes three words: function 4 has words 12 to 14, with its start in 13 and its
    // end in 14. The last of them must exist before either is read.
    if (!mod || !mod->functions || vm->curFunction < 0 || 3 * vm->curFunction + 2 >= mod->functions->length)
        return false;
    int start = mod->functions->data[3 * vm->curFunction + 1];
    int end = mod->functions->data[3 * vm->curFunction + 2];
    // fp may be one past sp, as in an entry frame without arguments, locals or operands, where fp
    // is 0 and sp is -1.
    return vm->eip >= start && vm->eip <= end && vm->fp >= 0 && vm->fp <= vm->sp + 1;
}

}  // namespace

void uivm_restoreStack(_uivm* vm, _intarr* saved) { restore_stack(vm, saved); }

void vm_save_paused(_uivm* vm) {
    // An earlier save that was never resumed is dropped here. Stack, frames and epoch are replaced
    // together because uivm_resume compares them with each other.
    object_free(as_object(vm->savedStack));
    Memory_Free(vm->savedFrames);
    vm->savedStack = uivm_saveStack(vm);
    vm->savedFrameCount = vm->callDepth + 1;
    vm->savedFrames = copy_frames(vm, vm->savedFrameCount);
    vm->savedEpoch = g_vmCodeEpoch;
}

void uivm_continue(_uivm* vm, int value) {
    if (!vm)
        return;
    vm->continued = 1;
    // The answer replaces the top word of the saved stack, so the script finds it there when it
    // resumes. A length of 5 holds registers only, and writing then would overwrite the saved call
    // depth.
    if (vm->savedStack && vm->savedStack->length > 5)
        vm->savedStack->data[vm->savedStack->length - 1] = value;
}

// ---- indirect memory ----

int32_t* vm_static_address(_uivm* vm, uint32_t address) {
    // Bits 26 to 29 pick the module and the low 26 bits the word: 0x08000005 is word 5 of module
    // 2's statics.
    _uivm* module = vm_module_at(vm, static_cast<int>((address >> 26) & 0xF));
    int index = static_cast<int>(address & 0x3FFFFFF);
    if (!module || !module->statics || index >= module->statics->length)
        return nullptr;
    return &module->statics->data[index];
}

int uivm_memLoad(_uivm* vm, int address) {
    if (!vm)
        return 0;
    uint32_t a = static_cast<uint32_t>(address);
    if (a & 0x80000000u) {
        // Bit 31 marks a local, and the low 30 bits count words up from fp: 0x80000003 with fp at
        // 10 is stack word 13. The sum is made in 64 bits so that it cannot wrap before the bounds
        // check.
        int64_t at = static_cast<int64_t>(vm->fp) + (a & 0x3FFFFFFF);
        if (!vm->stack || at < 0 || at >= vm->stack->length) {
            vm_raise_abort(vm, "indirect local", address);
            return 0;
        }
        return vm->stack->data[at];
    }
    int32_t* ref = vm_static_address(vm, a);
    if (!ref) {
        vm_raise_abort(vm, "indirect static", address);
        return 0;
    }
    return *ref;
}

// Decodes the address as uivm_memLoad does. A store that fails its check writes nothing and marks
// the script aborted.
void uivm_memSave(_uivm* vm, int address, int value) {
    if (!vm)
        return;
    uint32_t a = static_cast<uint32_t>(address);
    if (a & 0x80000000u) {
        int64_t at = static_cast<int64_t>(vm->fp) + (a & 0x3FFFFFFF);
        if (!vm->stack || at < 0 || at >= vm->stack->length) {
            vm_raise_abort(vm, "indirect local", address);
            return;
        }
        vm->stack->data[at] = value;
        return;
    }
    int32_t* ref = vm_static_address(vm, a);
    if (!ref) {
        vm_raise_abort(vm, "indirect static", address);
        return;
    }
    *ref = value;
}

// Big-endian and sign-extended: bytes FF FE read as -2. The caller must make sure both bytes lie
// inside the code.
int getShort(const uint8_t* code, int position) { return static_cast<int16_t>(code[position] << 8 | code[position + 1]); }

int getInt(const uint8_t* code, int position) {
    // The bytes are widened to unsigned first, so a top byte of 0x80 or more is not shifted into
    // the sign bit of an int.
    return static_cast<int32_t>(static_cast<uint32_t>(code[position]) << 24 | static_cast<uint32_t>(code[position + 1]) << 16 |
                                static_cast<uint32_t>(code[position + 2]) << 8 | code[position + 3]);
}

// Binary search that returns the position of the matching entry's key, not of the data behind it,
// or -1 when the key is missing or count is 0.
int uivm_searchTable(const uint8_t* code, int position, int count, int keyWidth, int key) {
    int low = 0, high = count - 1;
    // Two bytes follow each key, so 4-byte keys make 6-byte entries and entry 3 starts 18 bytes
    // after position.
    int entry = keyWidth + 2;
    while (low <= high) {
        int middle = (low + high) / 2;
        int at = position + middle * entry;
        // Keys of every width compare as signed, so the table must be sorted that way: a one-byte
        // key 0xFF is -1 and belongs before 0.
        int k = keyWidth == 1 ? static_cast<int8_t>(code[at]) : keyWidth == 2 ? getShort(code, at) : getInt(code, at);
        if (k == key)
            return at;
        if (k < key)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

// ---- execute and resume ----

int uivm_processInst(_uivm* vm, int resumed) {
    if (!vm || !vm->stack || !vm->frames)
        return 0;
    return vm->debugger ? uivm_loop_debug(vm, resumed) : g_loop(vm, resumed);
}

namespace {

// Hot reloads wait for a moment when no loop runs, so no run holds
// positions in code that is replaced under it.
void apply_pending_reloads(_uivm* vm) {
    // The image stays pending during a nested entry and is picked up by a later one that starts
    // with no loop running.
    if (g_vmRunDepth > 0)
        return;
    for (int i = 0;; ++i) {
        _uivm* module = vm_module_at(vm, i);
        if (i > 0 && (!vm->linkedModules || i >= vm->linkedModules->length))
            break;
        if (module && module->pendingReload) {
            _bytearr* image = module->pendingReload;
            // Detached before loading, so an image is tried once whatever the reload answers.
            module->pendingReload = nullptr;
            uivm_reloadETF(module, image);
            object_free(as_object(image));
        }
        if (!vm->linkedModules)
            break;
    }
}

// Lays out the entry frame; false when the function cannot run here.
bool start_entry(_uivm* vm, int functionId, _intarr* arguments) {
    // Bits 12 to 15 hold the module and the low 12 bits the function: 0x2005 is function 5 of
    // module 2.
    int m = (functionId >> 12) & 0xF;
    int f = functionId & 0xFFF;
    _uivm* module = vm_module_at(vm, m);
    if (!module || !module->functions || !module->functionInfo || 3 * f + 2 >= module->functions->length) {
        KAVRO_LOGE("script %s: no function %#x", vm->name ? vm->name : "?", functionId);
        return false;
    }
    const VmFunctionInfo& info = module->functionInfo[f];
    int32_t* st = vm->stack->data;
    int len = vm->stack->length;
    // The entry frame starts at word 0, so its needs are measured against the whole stack.
    if (info.frameWords > len) {
        KAVRO_LOGE("script %s: stack too small for function %#x", vm->name ? vm->name : "?", functionId);
        return false;
    }
    if (!vm_reserve_frames(vm, 1))
        return false;
    vm->curModule = m;
    vm->curFunction = f;
    vm->funcTablePos = 3 * f;
    if (arguments) {
        // An argument array longer than argc spills into the locals, so the copy must come before
        // the locals are cleared below.
        int n = arguments->length < len ? arguments->length : len;
        if (n > 0)
            std::memcpy(st, arguments->data, sizeof(int32_t) * n);
    }
    vm->fp = 0;
    vm->callDepth = 0;
    // With 2 arguments and 3 locals sp becomes 4: words 0 and 1 are arguments, 2 to 4 are zeroed
    // locals, and operands start at 5.
    vm->sp = info.argc + info.locals - 1;
    if (info.locals > 0)
        std::memset(&st[info.argc], 0, sizeof(int32_t) * info.locals);
    vm->eip = module->functions->data[3 * f + 1];
    VmFrame& entry = vm->frames[0];
    // The entry frame has no caller to return to, hence -1 throughout. Its floor is the last
    // local, below which sp may not fall.
    entry.callerFp = entry.callerModule = entry.callerFunction = entry.returnEip = -1;
    entry.floor = vm->sp;
    return true;
}

}  // namespace

void uivm_resume(_uivm* vm) {
    if (!vm)
        return;
    vm->paused = 0;
    _intarr* saved = vm->savedStack;
    if (!saved)
        return;
    // The saved state moves out of the VM before the run, because the script may pause again and
    // vm_save_paused frees whatever these fields still hold.
    vm->savedStack = nullptr;
    VmFrame* frames = vm->savedFrames;
    int count = vm->savedFrameCount;
    vm->savedFrames = nullptr;
    vm->savedFrameCount = 0;
    // A changed epoch means that the saved positions may no longer match the code. Room for the
    // frames is reserved before they are copied in.
    bool ok = vm->savedEpoch == g_vmCodeEpoch && vm_reserve_frames(vm, count) && restore_stack(vm, saved);
    if (ok) {
        std::memcpy(vm->frames, frames, sizeof(VmFrame) * count);
        // Checked only now because it reads the registers restore_stack has just put into the VM.
        ok = registers_consistent(vm, vm->frames, count);
    }
    object_free(as_object(saved));
    Memory_Free(frames);
    if (ok)
        uivm_processInst(vm, 0);
    else
        KAVRO_LOGE("script %s: paused run cannot resume", vm->name ? vm->name : "?");
    vm->abort = 0;
}

void uivm_execute(_uivm* vm, int functionId, _intarr* arguments) {
    // A VM that is already running ignores a direct entry; uivm_callback_by_id is the way in while
    // it runs.
    if (!vm || vm->executing)
        return;
    if (g_vmRunDepth >= kMaxNestedRuns) {
        KAVRO_LOGE("script %s: entries nested too deep", vm->name ? vm->name : "?");
        return;
    }
    if (!vm->stack) {
        KAVRO_LOGE("script %s has no stack of its own", vm->name ? vm->name : "?");
        return;
    }
    // Held for the run: a system call may drop the owner's reference.
    object_addref(as_object(vm));
    vm->executing = 1;
    // Function 3 doubles as the way to continue a paused run: it resumes once the host has
    // answered and does nothing while the answer is outstanding. With neither flag set it is an
    // ordinary entry.
    if (functionId == 3 && (vm->continued || vm->paused)) {
        if (vm->continued) {
            vm->continued = 0;
            uivm_resume(vm);
        }
    } else {
        apply_pending_reloads(vm);
        if (start_entry(vm, functionId, arguments))
            uivm_processInst(vm, vm->paused);
    }
    // A failed check ends only this entry; the next one starts without the flag.
    vm->abort = 0;
    vm->executing = 0;
    // This may drop the last reference, so a caller that reads the VM after the run needs one of
    // its own.
    object_free(as_object(vm));
}

void uivm_execute1(_uivm* vm, int functionId) { uivm_execute(vm, functionId, nullptr); }

// ---- linking and callbacks ----

void uivm_link(_uivm* vm) {
    if (!vm)
        return;
    int names = vm->linkNames ? vm->linkNames->length : 0;
    // The new list is made before the old one goes, so the VM keeps its links when memory runs
    // out.
    _objectarr* list = objectarr_create(names + 1);
    if (!list)
        return;
    if (vm->linkedModules) {
        if (vm->linkedModules->length > 0)
            vm->linkedModules->data[0] = nullptr;
        object_free(as_object(vm->linkedModules));
    }
    list->data[0] = as_object(vm);
    for (int i = 0; i < names; ++i) {
        auto* name = reinterpret_cast<_wstring*>(vm->linkNames->data[i]);
        // The resolver only lends the module, so the list takes its own count. A counted entry for
        // the VM itself would keep it alive for good.
        _uivm* module = g_resolver && name ? g_resolver(name) : nullptr;
        // Entry 0 of the list is uncounted; every other entry is counted.
        if (module == vm)
            module = nullptr;
        // Each link name keeps its place, resolved or not: name 0 is always module 1, which the
        // module bits of function ids and static addresses rely on.
        list->data[i + 1] = object_addref(as_object(module));
    }
    vm->linkedModules = list;
}

int uivm_callback_by_id(_uivm* vm, int functionId, _intarr* arguments) {
    if (!vm || !vm->stack)
        return 0;
    if (!vm->executing) {
        uivm_execute(vm, functionId, arguments);
    } else {
        // The nested entry starts at word 0 of the same stack and would overwrite the running
        // frames, so both stack and frame records are copied first. Without both copies the
        // callback is not run and answers 0.
        _intarr* snapshot = uivm_saveStack(vm);
        int frameCount = vm->callDepth + 1;
        VmFrame* frames = copy_frames(vm, frameCount);
        if (!snapshot || !frames) {
            object_free(as_object(snapshot));
            Memory_Free(frames);
            return 0;
        }
        // uivm_execute clears the abort flag as it ends, which would make the outer run forget a
        // failed check.
        uint8_t abort = vm->abort;
        // uivm_execute refuses a VM marked as executing, so the mark is lifted for the nested run
        // and set again afterwards.
        vm->executing = 0;
        uivm_execute(vm, functionId, arguments);
        // The result is the top stack word and must be read before the outer stack is put back
        // over it.
        int top = vm->sp >= 0 && vm->sp < vm->stack->length ? vm->stack->data[vm->sp] : 0;
        restore_stack(vm, snapshot);
        if (vm_reserve_frames(vm, frameCount))
            std::memcpy(vm->frames, frames, sizeof(VmFrame) * frameCount);
        vm->executing = 1;
        vm->abort = abort;
        object_free(as_object(snapshot));
        Memory_Free(frames);
        return top;
    }
    return vm->sp >= 0 && vm->sp < vm->stack->length ? vm->stack->data[vm->sp] : 0;
}

int uivm_callback(_uivm* vm, _wstring* name, _intarr* arguments) {
    if (!vm || !name)
        return 0;
    int id = -1;
    int n = vm->linkedModules ? vm->linkedModules->length : 1;
    for (int i = 0; i < n; ++i) {
        _uivm* module = vm_module_at(vm, i);
        if (!module || !module->exports)
            continue;
        _object* index = hashtable_search(module->exports, as_object(name));
        // Index 5 found in module 2 gives 2 * 4096 + 5 = 0x2005, the form start_entry takes apart.
        // The search result is a reference that must be released even when its tag does not fit.
        if (index) {
            // Later modules win: the last export of the name in list order.
            if (index->tag == TAG_SHORT)
                id = i * 4096 + reinterpret_cast<_short*>(index)->value;
            object_free(index);
        }
    }
    if (id < 0)
        return 0;
    return uivm_callback_by_id(vm, id, arguments);
}

void vm_register_kind() {
    // A function-local static is initialised once, so repeated calls register the destructor a
    // single time.
    static const bool done = [] {
        object_set_destructor(TAG_UIVM, destroy_uivm);
        return true;
    }();
    (void)done;
}
