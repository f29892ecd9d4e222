// Fuzzes the script image loader and hot reload on raw image bytes.
#include <cstring>

#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "tools/etfasm.h"

namespace {

// Copies the input into a new array that the caller must free. With size 0 the copy is skipped,
// since data may then be null.
_bytearr* bytes_of(const uint8_t* data, size_t size) {
    _bytearr* b = bytearr_create(static_cast<int>(size));
    if (b && size)
        std::memcpy(b->data, data, size);
    return b;
}

// A running module for hot reloads to replace: three functions, four statics.
_uivm* base_module() {
    static const char* kText =
        "module \"base\" statics 4 stack 64\nfunc a args 0 locals 0\nRETURN\nend\n"
        "func b args 1 locals 1\nPUSH_LOCAL 0\nRETURN_VALUE\nend\nfunc c args 0 locals 0\nRETURN\nend\n";
    auto raw = etf_assemble_image(kText);
    _bytearr* image = bytes_of(raw.data(), raw.size());
    _uivm* vm = uivm_init(nullptr, image, 0);
    object_free(as_object(image));
    return vm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20))
        return 0;
    uivm_init_runtime_environment();
    _bytearr* image = bytes_of(data, size);
    _uivm* vm = uivm_init(nullptr, image, 0);
    if (vm && vm->code) {
        uivm_link(vm);
        // Loads the same image once more, into the module just made from it.
        uivm_loadETF(vm, image);
    }
    object_free(as_object(vm));
    // Made anew for every input, so what one reload changes cannot carry over into the next.
    _uivm* base = base_module();
    uivm_reloadETF(base, image);
    object_free(as_object(base));
    // Freed after its last reader: uivm_init, uivm_loadETF and uivm_reloadETF all take this one
    // array.
    object_free(as_object(image));
    // Both modules are freed before the environment they ran in.
    uivm_free_runtime_environment();
    return 0;
}
