// The system family's core calls (0x0000-0x0041): version, keys, programs,
// numbers and time, boxed numbers and arrays, tracing and the process-wide
// variables.

#include "image/StringUtils.h"
#include "image/SystemUtils.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/syscall.h"
#include "syscalls/extapi.h"
#include "syscalls/syscall_libs.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "vm/vmevent.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/memory.h"
#include "lib/string.h"

namespace {

// Answers the system calls of a script: syscall_system handles the short ones in place and sends
// keys, programs and variables to a helper for each group. Besides the script's own objects the
// calls work on shared state, namely GAME_CONFIG, GLOBAL and the GameMain instance. Those may be
// absent, so the code tests the pointers before following them and falls back to a neutral answer.
// New objects are handed over with sc_return, and objects that already have an owner with
// sc_return_borrowed.
constexpr int kVersion = 7;
// The smallest int, written by 0x000B into the three last positions to clear them. The cast is
// needed because 0x80000000 doesn't fit in an int as it stands.
constexpr int kNoPosition = static_cast<int>(0x80000000u);

// Null when the VM has no owner or the owner isn't a GTL; 0x000E then does nothing.
_GTL* program_of(_uivm* vm) {
    _object* owner = vm ? vm->owner : nullptr;
    return owner && owner->tag == TAG_GTL ? reinterpret_cast<_GTL*>(owner) : nullptr;
}

// A leading 'u' switches to hexadecimal: "u1F" hands "1F" to the hex parser and gives 31, while
// "31" goes to the decimal one. Null and objects of another kind give 0.
int parse_number(_uivm* vm, int32_t handle) {
    _object* o = nullptr;
    if (!sc_may(vm, handle, TAG_WSTRING, &o) || !o)
        return 0;
    auto* s = reinterpret_cast<_wstring*>(o);
    if (s->length > 0 && s->units[0] == 'u') {
        _wstring* digits = string_sub_string(s, 1, s->length);
        int v = digits ? string_parse_hex(digits) : 0;
        // The slice is a separate string that only the hex parser needed, so it is released here.
        object_free(as_object(digits));
        return v;
    }
    return string_parse_int(s);
}

// Null counts as 0 and an object that isn't an array as 1.
int array_length(_object* o) {
    if (!o)
        return 0;
    // Every array type keeps its count in the word after the header.
    if (syscall_tag_in(SyscallTagFamily::Array, o->tag))
        return reinterpret_cast<_intarr*>(o)->length;
    return 1;
}

// The checks run in this order and the first failure moves nothing.
int array_copy_checked(_uivm* vm, int32_t* a) {
    int srcPos = a[1], dstPos = a[3], len = a[4];
    // Tested before the handles are followed, so an empty copy ends here even when an array is
    // null.
    if (len <= 0)
        return 0;
    _object* src = uivm_followPointer(vm, a[0]);
    _object* dst = uivm_followPointer(vm, a[2]);
    if (!assertNotNull1(src, vm) || !assertNotNull1(dst, vm))
        return 0;
    // Has to come before array_length, which would give 1 for an object that isn't an array and
    // let position 0 pass.
    if (!syscall_tag_in(SyscallTagFamily::Array, src->tag) || !syscall_tag_in(SyscallTagFamily::Array, dst->tag))
        return 0;
    int64_t srcCount = array_length(src), dstCount = array_length(dst);
    if (srcPos >= srcCount || dstPos >= dstCount || srcPos < 0 || dstPos < 0)
        return 0;
    // The sums are made in 64 bits, so a huge length can't wrap to a small number. With 10
    // elements, position 7 and length 3 reach exactly 10 and pass; length 4 makes 11 and is
    // refused.
    if (int64_t{srcPos} + len > srcCount || int64_t{dstPos} + len > dstCount)
        return 0;
    // Both arrays must be of the same type; elements are not converted.
    if (src->tag != dst->tag)
        return 0;
    array_copy(src, srcPos, dst, dstPos, len);
    return 0;
}

int print_object(_uivm* vm, int32_t handle) {
    _object* o = uivm_followPointer(vm, handle);
    // Other objects only went to the trace hooks, which keep nothing.
    if (!o || o->tag != TAG_WSTRING)
        return 0;
    // The converted text is a separate buffer that must be released after the log call. It can be
    // null, and the log line then uses an empty text, as %s needs a valid pointer.
    char* text = string_to_char(reinterpret_cast<_wstring*>(o));
    KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagScriptPrint, "PrintObject = %s", text ? text : "");
    Memory_Free(text);
    return 0;
}

// A negative count makes nothing and answers 0; a count of zero is passed on.
int new_array(_uivm* vm, int typeCode, int n) {
    if (n < 0)
        return 0;
    return sc_return(vm, vm_new_script_array(typeCode, n));
}

// The debugger's address: while debugging is on, the next VMs connect to it
// and run the image it sends, so only the packaged configuration sets it
// (GameConfigEx::applyDebugKeys); a script's write is refused.
bool debugger_address_locked(_wstring* name, int number) {
    // Outside debugging the two names are ordinary variables and scripts may write them.
    if (!GAME_CONFIG || !GAME_CONFIG->scriptDebug)
        return false;
    if (!string_equals_with_char(name, "varJ0IP") && !string_equals_with_char(name, "varJ0Port"))
        return false;
    char* text = string_to_char(name);
    KAVRO_LOGE("system call 0x%04X refused: %s is the debugger's address, set by the packaged configuration only "
               "while debugging is on", number, text ? text : "");
    Memory_Free(text);
    return true;
}

// 0x0039 promises a string, so without a name or a variable table it still returns a new string
// object where the other numbers answer 0.
int variables(_uivm* vm, int number, int32_t* a) {
    _wstring* name = sc_string(vm, a[0]);
    if (!name)
        return number == 0x0039 ? sc_return(vm, string_create0(0)) : 0;
    if (!GLOBAL || !GLOBAL->variables)
        return number == 0x0039 ? sc_return(vm, string_create0(0)) : 0;
    // These four numbers are the ones that change or delete a variable. The reads 0x0037, 0x0039
    // and 0x0041 go on without the lock, so a script can still see the address.
    if ((number == 0x0035 || number == 0x0036 || number == 0x0038 || number == 0x0040) &&
        debugger_address_locked(name, number))
        return 0;
    switch (number) {
    case 0x0035: GLOBAL->deleteVar(name); return 0;
    case 0x0036: GLOBAL->setInt(name, a[1]); return 0;
    case 0x0037: return GLOBAL->getInt(name);
    case 0x0038:
    // Both numbers store the object as it is, without a look at its kind. Null is not stored; a
    // variable is removed with 0x0035.
    case 0x0040: {
        _object* value = uivm_followPointer(vm, a[1]);
        if (assertNotNull1(value, vm))
            GLOBAL->setObject(name, value);
        return 0;
    }
    case 0x0039: return sc_return(vm, GLOBAL->getString(name));
    case 0x0041: return sc_return(vm, GLOBAL->getObject(name));
    default: return 0;
    }
}

int keys(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case 0x0001: return extapi_KeyPressed(a[0], a[1]);
    case 0x0002: return extapi_NoKeyPressed();
    case 0x0003: extapi_SendKeyPressed(a[0]); return 0;
    case 0x0004: extapi_SendKeyDown(a[0]); return 0;
    case 0x0005: extapi_SendKeyUp(a[0]); return 0;
    case 0x0006: extapi_ClearKeys(); return 0;
    case 0x0007: {
        auto* list = sc_need_as<_intarr>(vm, a[0], TAG_INTARR);
        GameMain* g = GameMain::getInstance();
        // Two different failures: a missing or wrong key list answers 0, a missing GameMain
        // answers -1.
        if (!list || !g)
            return list ? -1 : 0;
        return g->multiKeyCheck(list, static_cast<unsigned char>(a[1]));
    }
    default: return 0;
    }
}

int programs(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case 0x000A: {
        _wstring* name = sc_string(vm, a[0]);
        _GTLManager* m = GameMain::getGTLManagerNR();
        return name && m ? GTLM_loadVMGame(m, name, 1) : 0;
    }
    // The positions and the queued events are cleared together. The events are removed even when
    // there is no GAME_CONFIG.
    case 0x000B:
        if (GAME_CONFIG) {
            GAME_CONFIG->lastPress = kNoPosition;
            GAME_CONFIG->lastRelease = kNoPosition;
            GAME_CONFIG->lastDrag = kNoPosition;
        }
        removeEvent(6);
        removeEvent(7);
        removeEvent(8);
        return 0;
    // Only the value 1 locks the input; every other value unlocks it.
    case 0x000C:
        if (GameMain* g = GameMain::getInstance())
            g->inputLocked = a[0] == 1 ? 1 : 0;
        return 0;
    case 0x000D: {
        _wstring* name = sc_string(vm, a[0]);
        // The name is stored as both key and value, which makes the table work as a set of names.
        if (name && GAME_CONFIG && GAME_CONFIG->keptUiTable)
            hashtable_insert(GAME_CONFIG->keptUiTable, &name->head, &name->head);
        return 0;
    }
    case 0x000E:
        if (_GTL* p = program_of(vm))
            gtl_setShown(p, static_cast<uint8_t>(a[0]));
        return 0;
    default: return 0;
    }
}

}  // namespace

int syscall_system(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    case 0x0000: return kVersion;
    case 0x0001: case 0x0002: case 0x0003: case 0x0004: case 0x0005: case 0x0006: case 0x0007:
        return keys(vm, number, a);
    case 0x0008: return uivm_realize(vm, a[0]);
    case 0x0009: return sc_return_borrowed(vm, uivm_followPointer(vm, a[0]));
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x000E:
        return programs(vm, number, a);

    case 0x0010: return extapi_getNextRnd(0, 10000);
    case 0x0011: return SystemUtils::getTimeStamp();
    case 0x0012: return static_cast<int>(static_cast<uint32_t>(SystemUtils::currentTimeSeconds()));
    case 0x0013: return extapi_get_GameMain_tick();
    case 0x0014: return SystemUtils::getServerTime();
    // The pair 0x0015 and 0x0016 tests a handle for null and for not null; a handle that leads to
    // no object counts as null.
    case 0x0015: return uivm_followPointer(vm, a[0]) ? 0 : 1;
    case 0x0016: return uivm_followPointer(vm, a[0]) ? 1 : 0;
    case 0x0017: return ~a[0];
    case 0x0018: return parse_number(vm, a[0]);
    case 0x0019: return sc_return(vm, string_of_int(a[0]));
    case 0x001A: return uivm_localRealize(vm, a[0]);

    // A negative low word fills the high word with ones, so -5 with a high word of 0 becomes low
    // 0xFFFFFFFB and high -1, which is -5 in 64 bits. For a low word of 0 or more the high word is
    // a[1].
    case 0x0020: {
        auto low = static_cast<uint32_t>(a[0]);
        int32_t high = a[1] | (a[0] < 0 ? -1 : 0);
        return sc_return(vm, longger_create(low, high));
    }
    // Splits the 64-bit box into an array of two ints, the low word first, matching the argument
    // order of 0x0020.
    case 0x0021: {
        auto* box = sc_need_as<_longger>(vm, a[0], TAG_LONGGER);
        _intarr* words = box ? intarr_create(2) : nullptr;
        if (words) {
            words->data[0] = static_cast<int32_t>(box->low);
            words->data[1] = box->high;
        }
        return sc_return(vm, words);
    }
    case 0x0022: return sc_return(vm, integer_create(a[0]));
    case 0x0023: {
        auto* box = sc_need_as<_integer>(vm, a[0], TAG_INTEGER);
        return box ? box->value : 0;
    }
    case 0x0024: return array_length(uivm_followPointer(vm, a[0]));
    case 0x0025: return sc_return(vm, string_of_hex(a[0]));
    // Gives a handle to the same int array, not a copy, after checking its type.
    case 0x0026: return sc_return_borrowed(vm, sc_need(vm, a[0], TAG_INTARR));
    case 0x0027: return 0;
    case 0x0028: return print_object(vm, a[0]);
    case 0x0029:
    case 0x0031: return new_array(vm, 4, a[0]);
    case 0x0030: return new_array(vm, 3, a[0]);
    case 0x0032: return array_copy_checked(vm, a);

    case 0x0035: case 0x0036: case 0x0037: case 0x0038: case 0x0039: case 0x0040: case 0x0041:
        return variables(vm, number, a);
    default: return 0;
    }
}
