// Fuzzes the system-call library with sequences of calls whose arguments are
// small numbers or objects earlier calls made (strings, arrays, boxes,
// streams, segments, vectors, tables), so every call meets wrong kinds,
// stale handles, odd sizes and indexes; the comparator sort calls back into
// a script.
#include <cstring>
#include <vector>

#include "fuzz/syscalls/calls.h"
#include "vm/syscall.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "lib/hashtable.h"
#include "lib/sorthashtable.h"
#include "lib/vector.h"
#include "tools/etfasm.h"

namespace {

// Function 0: a comparator answering the difference of its two words.
const char* kComparator =
    "module \"cmp\" stack 64\nfunc cmp args 2 locals 0\nPUSH_LOCALS2 0 1\nSUB\nRETURN_VALUE\nend\n";

_uivm* make_vm() {
    static const std::vector<uint8_t> raw = etf_assemble_image(kComparator);
    _bytearr* image = bytearr_create(static_cast<int>(raw.size()));
    std::memcpy(image->data, raw.data(), raw.size());
    _uivm* vm = uivm_init(nullptr, image, 0);
    object_free(as_object(image));
    return vm;
}

// Scripts may store a container in itself or build rings of containers and
// object arrays, which counting alone never frees; the target empties every
// one the calls made once the sequence is over, so that the leak check
// reports only what the library itself loses.
void break_rings(std::vector<_object*>& made) {
    for (_object* o : made) {
        if (o->tag == TAG_VECTOR)
            vector_clear(reinterpret_cast<_vector*>(o));
        else if (o->tag == TAG_HASHTABLE)
            hashtable_clear(reinterpret_cast<_hashtable*>(o));
        else if (o->tag == TAG_SORTHASHTABLE)
            sorthashtable_clear(reinterpret_cast<tag_sorthashtable*>(o));
        else if (o->tag == TAG_OBJECTARR)
            for (int i = 0; i < reinterpret_cast<_objectarr*>(o)->length; ++i)
                objectarr_set(reinterpret_cast<_objectarr*>(o), i, nullptr);
    }
    for (_object* o : made)
        object_free(o);
    made.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    uivm_init_runtime_environment();
    uivm_set_instruction_budget(20000);
    uivm_set_array_bytes_cap(4 << 20);
    UivmSyscallLibraries old = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    syscalls_install();
    _uivm* vm = make_vm();
    int pool[kFuzzPool] = {};
    int next = 0;
    std::vector<_object*> made;
    for (size_t at = 0; vm && at + kFuzzRecordBytes <= size; at += kFuzzRecordBytes) {
        const uint8_t* r = data + at;
        const int* family = kFuzzFamilies[r[0] % kFuzzFamilyCount];
        int number = family[0] + r[1] % family[1];
        int32_t words[kVmSyscallMaxArgs] = {};
        for (int k = 0; k < 6; ++k) {
            const uint8_t* w = r + 2 + 3 * k;
            int value = static_cast<int16_t>(w[1] << 8 | w[2]);
            words[k] = w[0] & 0x80 ? pool[w[0] % kFuzzPool] : value;
        }
        int result = uivm_syscall(vm, number, words);
        vm->abort = 0;
        if (_object* o = uivm_followPointer(vm, result)) {
            if (o->tag == TAG_VECTOR || o->tag == TAG_HASHTABLE || o->tag == TAG_SORTHASHTABLE ||
                o->tag == TAG_OBJECTARR)
                made.push_back(object_addref(o));
            uivm_freeAddr(vm, pool[next]);
            pool[next] = uivm_realize(vm, result);
            next = (next + 1) % kFuzzPool;
        }
    }
    break_rings(made);
    object_free(as_object(vm));
    syscalls_reset();
    uivm_set_syscall_libraries(old);
    uivm_free_runtime_environment();
    return 0;
}
