// System-call routing by number range and the argument checks shared by
// every system-call library.
#include "vm/syscall.h"


#include "vm/services.h"
#include "vm/vm_internal.h"

namespace {

// Sends a script's numbered call to the library installed for its range, then lets the collector
// run if it is due. The argument checks share one pattern: the variants ending in 1 only answer,
// while those built on them also mark the script aborted through vm_raise_abort. The installed set
// is process-wide, so replacing it redirects the calls of every VM.
UivmSyscallLibraries g_libraries = {nullptr, nullptr, nullptr};

}  // namespace

UivmSyscallLibraries uivm_set_syscall_libraries(const UivmSyscallLibraries& libraries) {
    UivmSyscallLibraries old = g_libraries;
    g_libraries = libraries;
    return old;
}

int uivm_syscall_game(_uivm* vm, int number, int32_t* arguments) {
    return KAVRO_SERVICE(vm, gameSyscall, 0, vm, number, arguments);
}

namespace {

int route(_uivm* vm, int number, int32_t* arguments) {
    // The low 16 bits choose the range, but the library gets them sign-extended: 0x2005 stays
    // 0x2005, while 0x9001 arrives as -28671.
    int n = number & 0xFFFF;
    int widened = static_cast<int16_t>(n);
    if (n >= 0x2000 && n <= 0x2FFF)
        return g_libraries.gui ? g_libraries.gui(vm, widened, arguments) : 0;
    if (n >= 0x4000 && n <= 0x4FFF)
        return g_libraries.quest ? g_libraries.quest(vm ? vm->owner : nullptr, widened, arguments) : 0;
    if (g_libraries.engine)
        return g_libraries.engine(vm, widened, arguments);
    return uivm_syscall_game(vm, widened, arguments);
}

}  // namespace

int uivm_syscall(_uivm* vm, int number, int32_t* arguments) {
    int result = route(vm, number, arguments);
    // The end of a call is a safe point: whatever it returns is held by the
    // temporaries' ring.
    vm_collect_if_due();
    return result;
}

int assertNotNull1(_object* object, _uivm* vm) {
    (void)vm;
    return object ? 1 : 0;
}

int assertObject1(_object* object, int expectedTag, _uivm* vm) {
    (void)vm;
    // Null passes whatever tag is expected, here and in assertObject, so a caller about to use the
    // object needs assertNotNull as well.
    if (!object || object->tag == expectedTag)
        return 1;
    // The screen canvas serves wherever an offscreen graphic is expected.
    if (expectedTag == TAG_GRAPHIC && object->tag == TAG_GLGRAPHICS)
        return 1;
    return 0;
}

int assertArrayBound(int length, int index, _uivm* vm) {
    if (index >= 0 && index < length)
        return 1;
    vm_raise_abort(vm, "array index", index);
    return 0;
}

int assertNotNull(_object* object, _uivm* vm) {
    if (assertNotNull1(object, vm))
        return 1;
    vm_raise_abort(vm, "null object", 0);
    return 0;
}

int assertObject(_object* object, int expectedTag, _uivm* vm) {
    if (assertObject1(object, expectedTag, vm))
        return 1;
    vm_raise_abort(vm, "object type", object ? object->tag : 0);
    return 0;
}

int assert_address(_uivm* vm, int handle, int expectedTag) {
    // A handle that leads to no object answers 0 without aborting the script. An expectedTag of 0
    // accepts an object of any type.
    _object* o = uivm_followPointer(vm, handle);
    if (!o)
        return 0;
    return expectedTag == 0 || o->tag == expectedTag ? 1 : 0;
}
