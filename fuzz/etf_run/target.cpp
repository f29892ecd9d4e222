// Fuzzes load-then-run: any image the loader accepts runs its entries and
// callbacks under an instruction budget, with system calls that return
// objects, pause, nest and fail bound checks.
#include <cstring>

#include "vm/syscall.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"

namespace {

int fuzz_engine(_uivm* vm, int number, int32_t* args) {
    switch (number & 7) {
    case 0:
        return 0;
    case 1: {  // a temporary int array
        _intarr* a = intarr_create(4);
        int h = uivm_makeTempObject(vm, as_object(a));
        object_free(as_object(a));
        return h;
    }
    case 2:
        uivm_pause(vm);
        return 0;
    case 3:
        return assertArrayBound(2, number >> 8, vm);
    case 4: {  // nested entry into the calling VM
        _intarr* a = intarr_create(1);
        a->data[0] = number;
        int r = uivm_callback_by_id(vm, (number >> 4) & 0x7, a);
        object_free(as_object(a));
        return r;
    }
    case 5:
        return uivm_realize(vm, number);
    case 6:
        uivm_freeAddr(vm, static_cast<int>(static_cast<uint32_t>(number) << 8));
        return 1;
    default:
        (void)args;
        return number;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16))
        return 0;
    uivm_init_runtime_environment();
    uivm_set_instruction_budget(20000);
    // Small enough that the cap and the collection it triggers are reached.
    uivm_set_array_bytes_cap(4 << 20);
    uivm_set_syscall_libraries({fuzz_engine, nullptr, fuzz_engine});
    _bytearr* image = bytearr_create(static_cast<int>(size));
    if (image && size)
        std::memcpy(image->data, data, size);
    _uivm* vm = uivm_init(nullptr, image, 0);
    object_free(as_object(image));
    if (vm && vm->code) {
        uivm_link(vm);
        _intarr* args = intarr_create(3);
        args->data[0] = 1;
        args->data[1] = -1;
        args->data[2] = 0x40000;
        for (int id = 0; id < 7; ++id)
            uivm_callback_by_id(vm, id, id & 1 ? args : nullptr);
        uivm_continue(vm, 7);
        uivm_execute1(vm, 3);
        object_free(as_object(args));
    }
    object_free(as_object(vm));
    uivm_free_runtime_environment();
    return 0;
}
