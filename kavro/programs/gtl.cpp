// One script program: its record, creation and teardown, the phases the
// manager runs each tick, and calls into the program from engine code.
//
// Sections: services; entries; creation and teardown; flags; phases;
// callbacks.
#include "kavro/programs/gtl.h"


#include "cpci/threads/monitor.h"
#include "kavro/sprite/gameseparateanimate.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/programs/gtlservices.h"
#include "vm/uivm.h"
#include "vm/vmhold.h"
#include "lib/keymaker.h"
#include "lib/sorthashtable.h"
#include "lib/string.h"

namespace {

GtlEngineServices g_engine = {};
GtlUiServices g_ui = {};

void destroy_gtl(_object* o) { GTL_free(reinterpret_cast<_GTL*>(o)); }

template <typename T>
_object* obj(T* p) { return reinterpret_cast<_object*>(p); }

// ---- entries ----

bool has_function(_uivm* vm, int index) {
    return vm && vm->functions && 3 * index + 2 < vm->functions->length;
}

// A program need not have every entry: a missing one is skipped quietly.
void run_entry(_GTL* p, int entry) {
    if (p && has_function(p->vm, entry))
        uivm_execute1(p->vm, entry);
}

bool is_ui(_GTL* p) { return p->kind == kGtlUI; }

// The toolkit's tables go once, on destroy or, for a program never
// destroyed, when it is freed.
void release_ui(_GTL* p) {
    if (!p->uiTablesMade)
        return;
    p->uiTablesMade = 0;
    if (g_ui.release)
        g_ui.release(p);
}

// Lets go of the VM without running anything: the VM may outlive the
// program (a host answer may hold it), so it forgets its owner first.
void drop_vm(_GTL* p) {
    _uivm* vm = p->vm;
    if (!vm)
        return;
    p->vm = nullptr;
    vm->owner = nullptr;
    // A run in progress ends right after the call it is in.
    if (vm->executing)
        vm->abort = 1;
    object_free(obj(vm));
}

}  // namespace

GtlEngineServices gtl_set_engine_services(const GtlEngineServices& services) {
    GtlEngineServices old = g_engine;
    g_engine = services;
    return old;
}

GtlUiServices gtl_set_ui_services(const GtlUiServices& services) {
    GtlUiServices old = g_ui;
    g_ui = services;
    return old;
}

const GtlEngineServices& gtl_engine_services() { return g_engine; }
const GtlUiServices& gtl_ui_services() { return g_ui; }

// ---- creation and teardown ----

_GTL* GTL_create(_wstring* name, _bytearr* image, int unused, int kind) {
    (void)unused;
    gtl_register_kind();
    auto* p = reinterpret_cast<_GTL*>(object_create(TAG_GTL, sizeof(_GTL)));
    if (!p)
        return nullptr;
    p->kind = static_cast<uint8_t>(kind);
    p->name = reinterpret_cast<_wstring*>(object_addref(obj(name)));
    p->closing = 0;
    p->transparent = 0;
    p->replaceOnLoad = 1;
    p->shown = 1;
    p->commonArguments = intarr_create(1);
    if (is_ui(p)) {
        p->inputCapture = 1;
        GTL_init(p);
    }
    p->vm = uivm_init(obj(p), image, 0);
    if (!p->vm || !p->commonArguments) {
        object_free(obj(p));
        return nullptr;
    }
    uivm_link(p->vm);
    _GTLManager* m = gtlm_current();
    p->key = integer_create(m ? keymaker_nextKey(m->keyMaker) : 0);
    return p;
}

void GTL_init(_GTL* p) {
    if (!p || !is_ui(p))
        return;
    if (!p->eventArguments)
        p->eventArguments = intarr_create(4);
    if (g_ui.init && !p->uiTablesMade) {
        p->uiTablesMade = 1;
        g_ui.init(p);
    }
}

void GTL_destroy(_GTL* p) {
    if (!p || !p->vm)
        return;
    _GTLManager* m = gtlm_current();
    if (p->vm->executing) {
        // Its own run (or one below it on the native stack) is in a call:
        // the record must outlive that run. The run stops after the call.
        p->closing = 1;
        if (!p->destroyPending) {
            p->destroyPending = 1;
            p->vm->abort = 1;
            if (m)
                gtlm_deferDestroy(m, p);
        }
        return;
    }
    p->destroyPending = 0;
    // Held while entry 5 runs: the script may drop the last reference.
    object_addref(obj(p));
    if (is_ui(p)) {
        if (g_ui.processDestroy)
            g_ui.processDestroy(p);
        run_entry(p, kGtlEntryDestroy);
        if (g_ui.clear)
            g_ui.clear(p);
        release_ui(p);
    } else if (p->kind == kGtlGameLogic) {
        run_entry(p, kGtlEntryDestroy);
    }
    if (p->kind != kGtlLibrary && p->eventArguments) {
        object_free(obj(p->eventArguments));
        p->eventArguments = nullptr;
    }
    drop_vm(p);
    animateplayer_forget_program(p);
    if (m && p->key)
        GTLM_deleteVMGame(m, p->key->value);
    object_free(obj(p));
}

void GTL_free(_GTL* p) {
    if (!p)
        return;
    // The count reached 0, so no run of its VM can still need the record.
    if (p->vm && !p->vm->executing) {
        p->head.count = 1;
        GTL_destroy(p);
        p->head.count = 0;
    }
    drop_vm(p);
    animateplayer_forget_program(p);
    release_ui(p);
    object_free(obj(p->key));
    object_free(obj(p->name));
    object_free(obj(p->commonArguments));
    object_free(obj(p->eventArguments));
    Memory_Free(p);
}

void GTL_close(_GTL* p) {
    if (p)
        p->closing = 1;
}

_uivm* GTL_getVM(_GTL* p) { return p ? reinterpret_cast<_uivm*>(object_addref(obj(p->vm))) : nullptr; }

// ---- flags ----

int gtl_isShown(_GTL* p) { return p ? p->shown : 0; }

void gtl_setShown(_GTL* p, int shown) {
    if (!p)
        return;
    uint8_t value = static_cast<uint8_t>(shown);
    if (value == p->shown)
        return;
    p->shown = value;
    _GTLManager* m = gtlm_current();
    // Only stacked programs are counted.
    if (m && p->key && gtl_isOpaque(p) && sorthashtable_index(m->programs, obj(p->key)) >= 0)
        m->opaqueCount += value ? 1 : -1;
}

int isUnTransparent(_GTL* p, int useCapture) {
    if (!p || !is_ui(p))
        return 0;
    return !p->transparent || (useCapture && p->inputCapture) ? 1 : 0;
}

// ---- phases ----

void GTL_vmCycle(_GTL* p) {
    if (!p || p->closing || !p->vm)
        return;
    if (is_ui(p) && g_ui.cycleCallbacks)
        g_ui.cycleCallbacks(p);
    run_entry(p, kGtlEntryCycle);
}

void GTL_cycleUI(_GTL* p) {
    if (!p || p->closing || !p->vm || !p->shown)
        return;
    if (is_ui(p) && g_ui.cycleUI)
        g_ui.cycleUI(p);
    run_entry(p, kGtlEntryUICycle);
}

void GTL_processPacket(_GTL* p, _UASegment* segment) {
    if (!p || p->kind == kGtlLibrary || p->closing || !p->vm)
        return;
    if (g_engine.segmentReset)
        g_engine.segmentReset(segment);
    run_entry(p, kGtlEntryPacket);
    bool handled = g_engine.segmentHandled && g_engine.segmentHandled(segment);
    if (!handled && is_ui(p) && p->vm && g_ui.packetCallbacks)
        g_ui.packetCallbacks(p);
}

void GTL_draw(_GTL* p) {
    if (!p || p->closing || !p->vm || !p->shown)
        return;
    if (is_ui(p) && g_ui.paintCallbacks)
        g_ui.paintCallbacks(p);
    run_entry(p, kGtlEntryDraw);
}

// ---- callbacks ----

int GTL_callback_w(_GTL* p, _wstring* function, _objectarr* arguments) {
    if (!p || !p->vm)
        return -1;
    return uivm_call_held(p->vm, [&](_uivm* vm) {
        int n = arguments ? arguments->length : 0;
        _intarr* words = n > 0 ? intarr_create(n) : nullptr;
        for (int i = 0; words && i < n; ++i) {
            _object* a = arguments->data[i];
            if (!a)
                words->data[i] = 0;
            else if (a->tag == TAG_INTEGER)
                words->data[i] = reinterpret_cast<_integer*>(a)->value;
            else
                words->data[i] = uivm_makeTempObject(vm, a);
        }
        int result = uivm_callback(vm, function, words);
        object_free(obj(words));
        return result;
    });
}

int GTL_callback(_GTL* p, const char* function, _objectarr* arguments) {
    if (!p || !p->vm)
        return -1;
    _wstring* name = string_create4(function);
    int result = GTL_callback_w(p, name, arguments);
    object_free(obj(name));
    return result;
}

void GTL_guiClear(_GTL* p) {
    if (p && is_ui(p) && g_ui.clear)
        g_ui.clear(p);
}

void GTL_guiClearFuncCallstack(_GTL*) {}

int GTL_pumpVmWidgetCallee(_GTL*) { return 0; }

void gtl_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_GTL, destroy_gtl);
        return true;
    }();
    (void)done;
}
