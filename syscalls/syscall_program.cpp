// The program and event calls (0x3301-0x3334): scripts open, load, close,
// remove and raise programs, change their own program's flags, call into
// programs, pause and continue their own VM and use the VM event queue.
// The calls that act on the calling program answer 0 from a quest's VM.
#include <initializer_list>

#include "cpci/threads/monitor.h"
#include "config/gameconfig.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/syscall.h"
#include "syscalls/syscall_calls.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "vm/vmevent.h"
#include "lib/sorthashtable.h"
#include "lib/string.h"

namespace {

template <typename T>
_object* obj(T* p) {
    return reinterpret_cast<_object*>(p);
}

constexpr int kNoPosition = static_cast<int>(0x80000000u);

_GTL* program_of(_uivm* vm) {
    _object* owner = vm ? vm->owner : nullptr;
    return owner && owner->tag == TAG_GTL ? reinterpret_cast<_GTL*>(owner) : nullptr;
}

// Whether the manager's opaque count holds the program now.
bool counted(_GTLManager* m, _GTL* p) {
    return m && p->key && p->shown && gtl_isOpaque(p) && sorthashtable_index(m->programs, obj(p->key)) >= 0;
}

// Changes a flag of the program and moves the opaque count by what the
// change made of the program, so repeated or crossing calls keep the count
// equal to the programs it stands for.
template <typename Change>
void change_flag(_GTL* p, Change change) {
    _GTLManager* m = gtlm_current();
    bool before = counted(m, p);
    change();
    bool after = counted(m, p);
    if (m && before != after)
        m->opaqueCount += after ? 1 : -1;
}

// Calls a function of a VM with {a, temporary of b}.
int call_with(_uivm* vm, _wstring* function, int a, _object* b, bool lock) {
    _intarr* words = intarr_create(2);
    if (!words)
        return 0;
    words->data[0] = a;
    words->data[1] = b ? uivm_makeTempObject(vm, b) : 0;
    int result;
    if (lock) {
        MonitorGuard guard(vm);
        result = uivm_callback(vm, function, words);
    } else {
        result = uivm_callback(vm, function, words);
    }
    object_free(obj(words));
    return result;
}

int program_calls(_uivm* vm, int number, int32_t* a, _GTLManager* m) {
    switch (number) {
    case 0x3301: {
        _wstring* name = sc_string(vm, a[0]);
        _object* parameter = uivm_followPointer(vm, a[1]);
        if (!name || !assertNotNull1(parameter, vm))
            return 0;
        return GTLM_openUI(m, name, parameter);
    }
    case 0x3314:
        if (_wstring* name = sc_string(vm, a[0]))
            GTLM_loadVMGame(m, name, kGtlGameLogic);
        return 0;
    case 0x3316: {
        _wstring* name = sc_string(vm, a[0]);
        return name ? sc_return(vm, GTLM_getVMParam(m, name)) : 0;
    }
    case 0x3315:
        // A program removing itself is finished at the manager's next safe
        // point (GTL_destroy); its VM runs on to the end of this call.
        if (_wstring* name = sc_string(vm, a[0]))
            GTLM_removeVMGame(m, name);
        return 0;
    case 0x3321:
        if (_wstring* name = sc_string(vm, a[0]))
            GTLM_closeVM2(m, name);
        return 0;
    case 0x3322:
        GTLM_closeVM(m, a[0]);
        return 0;
    case 0x330A:
        if (_wstring* name = sc_string(vm, a[0]))
            GTLM_setToTop(m, name);
        return 0;
    case 0x3309:
        return sc_return(vm, GTLM_getVMGameByVMKey(m, a[0]));
    case 0x3310: {
        _wstring* name = sc_string(vm, a[0]);
        return name ? sc_return(vm, GTLM_getVMGame(m, name)) : 0;
    }
    case 0x3312:
        return sc_return_borrowed(vm, obj(GTLM_getTopUIVM(m)));
    case 0x3313:
        return m ? GTLM_makeKey(m) : 0;
    default:
        return 0;
    }
}

int self_calls(_uivm* vm, int number, int32_t* a, _GTL* p, _GTLManager* m) {
    switch (number) {
    case 0x3302:
        change_flag(p, [&] { p->inputCapture = a[0] == 1 ? 1 : 0; });
        return 0;
    case 0x3303:
        change_flag(p, [&] { p->transparent = static_cast<uint8_t>(a[0]); });
        return 0;
    case 0x3304:
        if (GAME_CONFIG) {
            GAME_CONFIG->lastPress = kNoPosition;
            GAME_CONFIG->lastRelease = kNoPosition;
            GAME_CONFIG->lastDrag = kNoPosition;
        }
        for (int type : {6, 7, 8})
            removeEvent(type);
        GTL_close(p);
        return 0;
    case 0x3305:
        GTLM_closeAllUI(m, p, a[0]);
        return 0;
    case 0x3307:
        p->replaceOnLoad = static_cast<uint8_t>(a[0]);
        return 0;
    case 0x3308:
        return p->replaceOnLoad ? 1 : 0;
    case 0x330C:
        gtl_setShown(p, a[0] & 0xFF);
        return 0;
    case 0x3311:
        return m && GTLM_isTopUI(m, p->name) ? 1 : 0;
    case 0x3320: {
        _wstring* function = sc_string(vm, a[0]);
        // b may be any kind of object; only a dead handle fails the call.
        _object* b = a[2] ? uivm_followPointer(vm, a[2]) : nullptr;
        if (!function || (a[2] && !b))
            return 0;
        if (!p->vm)
            return -1;
        return call_with(p->vm, function, a[1], b, true);
    }
    case 0x3330:
        regEvent(a[0], p);
        return 0;
    case 0x3331:
        unreg(a[0], p);
        return 0;
    case 0x3332:
        unregall(p);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int syscall_program(_uivm* vm, int number, int32_t* a) {
    number &= 0xFFFF;
    _GTLManager* m = gtlm_current();
    switch (number) {
    case 0x3302: case 0x3303: case 0x3304: case 0x3305: case 0x3307: case 0x3308: case 0x330C:
    case 0x3311: case 0x3320: case 0x3330: case 0x3331: case 0x3332: {
        _GTL* p = program_of(vm);
        return p ? self_calls(vm, number, a, p, m) : 0;
    }
    case 0x3317:
        return vm ? sc_return_borrowed(vm, vm->owner) : 0;
    case 0x3306: {
        _object* p = nullptr;
        if (!sc_may(vm, a[0], TAG_GTL, &p) || !p)
            return 0;
        return sc_return_borrowed(vm, obj(reinterpret_cast<_GTL*>(p)->name));
    }
    case 0x3318: {
        auto* p = sc_need_as<_GTL>(vm, a[0], TAG_GTL);
        return p && p->vm && uivm_isblock(p->vm) ? 1 : 0;
    }
    case 0x3324: {
        _wstring* name = sc_string(vm, a[0]);
        if (!name || !m)
            return 0;
        _object* b = a[2] ? uivm_followPointer(vm, a[2]) : nullptr;
        if (a[2] && !b)
            return 0;
        _GTL* target = GTLM_getVMGame(m, name);
        _uivm* targetVm = target ? GTL_getVM(target) : nullptr;
        if (targetVm) {
            _wstring* function = string_create4("GameNotify");
            call_with(targetVm, function, a[1], b, false);
            object_free(obj(function));
            object_free(obj(targetVm));
        }
        if (target)
            object_free(obj(target));
        return 0;
    }
    case 0x3319:
        uivm_pause(vm);
        return 0;
    case 0x331A:
        uivm_continue(vm, a[0]);
        return 0;
    case 0x3326:
        addEvent(a[0], a[1]);
        return 0;
    case 0x3329:
        return getEventType();
    case 0x3327:
        return getEventParam();
    case 0x3328:
        setEventParam(a[0]);
        return 0;
    case 0x3334:
        removeEvent(a[0]);
        return 0;
    default:
        return program_calls(vm, number, a, m);
    }
}
