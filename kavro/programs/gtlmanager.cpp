// The script program manager: loading by name, the stacking order, the
// tick's cycle, segment offer and drawing, and the queries scripts use.
//
// Sections: helpers; creation and teardown; loading; posts from other
// threads; per tick; queries and changes.
#include "kavro/programs/gtlmanager.h"


#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cpci/threads/monitor.h"
#include "cpci/system/system.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlservices.h"
#include "vm/uivm.h"
#include "vm/vmhold.h"
#include "vm/vmevent.h"
#include "lib/hashtable.h"
#include "lib/keymaker.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/safename.h"
#include "lib/sorthashtable.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Keeps the loaded script programs stacked in one table, bottom first, and runs them each tick. A
// load looks for the image among the kept ones, then in the local store, and otherwise asks for a
// download whose answer enters through GTLM_recvEtfData; both ways end in add_program, which adds
// linked libraries, creates the program, runs its entry 0 and stacks it. Other threads only append
// to a posted list that GTLM_cycle empties. Scripts may load or destroy programs while a walk is
// under way, so walks use snapshots, and a program destroyed during its own run waits for
// GTLM_safePoint. The count of opaque programs must change with every stacking, removal and show
// or hide.
_GTLManager* g_current = nullptr;
// The chain length is tested before a program adds its own name, so the 32nd program of a chain
// may still bring in libraries, while the 33rd is created with its links left empty.
constexpr int kGtlmMaxLinkDepth = 32;

void drop_posted();
int add_program(_GTLManager* m, _wstring* name, _bytearr* image, int kind, bool* damaged);
void refetch_damaged(_GTLManager* m, _wstring* name, int kind);

template <typename T>
_object* obj(T* p) { return reinterpret_cast<_object*>(p); }

// The tag is checked before the cast, so any other kind of object, like null, gives null.
_GTL* as_gtl(_object* o) { return o && o->tag == TAG_GTL ? reinterpret_cast<_GTL*>(o) : nullptr; }

// Every walk goes over a snapshot taken when it starts; the array holds a
// reference to each program for the walk. Index 0 is the bottom.
struct Snapshot {
    explicit Snapshot(_GTLManager* m) : values(m ? sorthashtable_values(m->programs) : nullptr) {}
    ~Snapshot() { object_free(obj(values)); }
    // A copy would free the same array a second time.
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    int size() const { return values ? values->length : 0; }
    // Lent for as long as the snapshot lives. A program destroyed during the walk is still
    // returned, with a null vm, so callers test vm or go through functions that do. The index is
    // not checked.
    _GTL* at(int i) const { return as_gtl(values->data[i]); }
    _objectarr* values;
};

void log_name(const char* what, _wstring* name) {
    char* text = string_to_char(name);
    KAVRO_LOGE("script program %s: %s", text ? text : "?", what);
    Memory_Free(text);
}

_wstring* script_extension() { return string_create4(".etf"); }

// Downloads in m->loading are keyed by this form, not by the program name. The caller frees the
// result.
_wstring* resource_name_of(_wstring* name) {
    _wstring* ext = script_extension();
    _wstring* r = string_concat(name, ext);
    object_free(obj(ext));
    return r;
}

// The program name of a script resource name (the extension dropped).
_wstring* program_name_of(_wstring* resourceName) {
    _wstring* ext = script_extension();
    // With "shop.etf" the length is 8 and the extension 4, so the first 4 characters, "shop", are
    // kept; a name without the extension is copied whole.
    _wstring* r = string_ends_with(resourceName, ext)
                      ? string_sub_string(resourceName, 0, resourceName->length - ext->length)
                      : string_create1(resourceName);
    object_free(obj(ext));
    return r;
}

// The nearest the bottom (first) or the top (last) of a name; lent.
_GTL* find_by_name(const Snapshot& s, _wstring* name, bool topmost) {
    if (!name)
        return nullptr;
    for (int k = 0; k < s.size(); ++k) {
        // Several programs can share a name. With three programs, k = 0, 1, 2 visits 2, 1, 0 for
        // the topmost and 0, 1, 2 otherwise.
        int i = topmost ? s.size() - 1 - k : k;
        _GTL* p = s.at(i);
        if (p && string_equals(p->name, name))
            return p;
    }
    return nullptr;
}

_GTL* addref_gtl(_GTL* p) { return reinterpret_cast<_GTL*>(object_addref(obj(p))); }

bool shown_capturing_ui(_GTL* p) { return p && p->kind == kGtlUI && p->shown && p->inputCapture; }

// Whether the program at index i (the topmost of its name) is a top UI.
bool top_ui_at(const Snapshot& s, int i) {
    // Only programs above i count, and only a shown UI that captures input displaces it. The
    // program at i is not examined itself, so its kind is up to the caller.
    for (int j = s.size() - 1; j > i; --j)
        if (shown_capturing_ui(s.at(j)))
            return false;
    return true;
}

int top_index_of_name(const Snapshot& s, _wstring* name) {
    for (int i = s.size() - 1; i >= 0; --i)
        if (s.at(i) && string_equals(s.at(i)->name, name))
            return i;
    return -1;
}

// The inflated image of a local resource; found tells whether the store had
// it at all.
// *outOfMemory, when given, tells a stored image that could not be
// inflated for want of memory from a damaged one.
_bytearr* inflate_found(_wstring* resourceName, bool* found = nullptr, bool* outOfMemory = nullptr) {
    const GtlEngineServices& services = gtl_engine_services();
    if (found)
        *found = false;
    if (outOfMemory)
        *outOfMemory = false;
    if (!services.findResource)
        return nullptr;
    _bytearr* stored = services.findResource(resourceName);
    if (!stored)
        return nullptr;
    if (found)
        *found = true;
    Refusal why;
    _bytearr* image = uivm_inflateImage(stored, &why);
    if (outOfMemory)
        *outOfMemory = !image && why.refused() && why.outOfMemory();
    object_free(obj(stored));
    return image;
}

bool names_contain(_vector* names, _wstring* name) {
    for (int i = 0; i < vector_size(names); ++i)
        if (string_equals(reinterpret_cast<_wstring*>(vector_get_noref(names, i)), name))
            return true;
    return false;
}

// Searches from the end and removes one entry, so nested additions of the same name come off in
// reverse order.
void remove_name(_vector* names, _wstring* name) {
    for (int i = vector_size(names) - 1; i >= 0; --i)
        if (string_equals(reinterpret_cast<_wstring*>(vector_get_noref(names, i)), name)) {
            vector_remove(names, i);
            return;
        }
}

// Linking resolves names to the VM of a loaded program of that name.
_uivm* resolve_module(_wstring* name) {
    if (!g_current)
        return nullptr;
    Snapshot s(g_current);
    _GTL* p = find_by_name(s, name, false);
    return p ? p->vm : nullptr;
}

// Event listeners are programs; one without VM (destroyed) is passed over.
_uivm* listener_vm(_object* listener) {
    _GTL* p = as_gtl(listener);
    return p ? p->vm : nullptr;
}

// The VM goes without any entry run; it forgets its owner, since a host
// answer may still hold it.
void drop_vm_quietly(_GTL* p) {
    if (!p || !p->vm)
        return;
    _uivm* vm = p->vm;
    // Once vm is null a later GTL_destroy returns at once, so entry 5 is never run for this
    // program.
    p->vm = nullptr;
    vm->owner = nullptr;
    object_free(obj(vm));
}

void release_table(_hashtable*& t) {
    object_free(obj(t));
    t = nullptr;
}

// Records a download as {time, kind, name} under the resource name, then asks for it.
// GTLM_recvEtfData reads kind and name back when the image comes, and expire_requests reads the
// time.
void request_missing(_GTLManager* m, _wstring* name, int kind) {
    _wstring* resource = resource_name_of(name);
    _objectarr* request = objectarr_create(3);
    if (request && resource) {
        int64_t now = engineclock_now();
        // The clock value is split into low and high 32-bit halves: 4294967301 becomes low 5 and
        // high 1, which request_time joins again.
        _object* parts[3] = {obj(longger_create(static_cast<uint32_t>(now), static_cast<int32_t>(now >> 32))),
                             obj(integer_create(kind)), obj(string_create1(name))};
        for (int i = 0; i < 3; ++i) {
            objectarr_set(request, i, parts[i]);
            object_free(parts[i]);
        }
        hashtable_insert(m->loading, obj(resource), obj(request));
        // Only the request that takes the manager out of idle posts the first-download event;
        // further ones join the same loading phase without it. If the name's handle cannot be
        // made, the event still goes out with 0.
        if (m->state == kGtlmIdle) {
            m->state = kGtlmLoading;
            // A handle of its own: the script that hears the event owns it.
            _wstring* copy = string_create1(name);
            int temporary = copy ? uivm_makeTempObject(nullptr, obj(copy)) : 0;
            int handle = temporary ? uivm_realize(nullptr, temporary) : 0;
            object_free(obj(copy));
            addEventOwnedHandle(kVmEventFirstDownload, handle);
        }
        // Asked last, so that an answer finds the record already in place. Without this service
        // the record simply waits until it expires.
        if (gtl_engine_services().requestResource)
            gtl_engine_services().requestResource(resource);
    }
    object_free(obj(request));
    object_free(obj(resource));
}

// A malformed record counts as made at time 0, so it expires once the clock itself has reached the
// lifetime.
int64_t request_time(_object* request) {
    if (!request || request->tag != TAG_OBJECTARR || reinterpret_cast<_objectarr*>(request)->length < 3)
        return 0;
    _object* t = reinterpret_cast<_objectarr*>(request)->data[0];
    if (!t || t->tag != TAG_LONGGER)
        return 0;
    auto* l = reinterpret_cast<_longger*>(t);
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(l->high)) << 32 | l->low);
}

void expire_requests(_GTLManager* m) {
    int64_t now = engineclock_now();
    // The keys are listed first because entries are removed from the table inside the loop.
    _vector* keys = hashtable_enumKeys(m->loading);
    for (int i = 0; i < vector_size(keys); ++i) {
        _object* key = vector_get_noref(keys, i);
        _object* request = hashtable_search(m->loading, key);
        if (now - request_time(request) >= kGtlmRequestLifetimeMs) {
            log_name("download expired", reinterpret_cast<_wstring*>(key));
            hashtable_remove(m->loading, key);
        }
        object_free(request);
    }
    object_free(obj(keys));
}

}  // namespace

_GTLManager* gtlm_current() { return g_current; }

// ---- creation and teardown ----

_GTLManager* GTLM_create() {
    auto* m = static_cast<_GTLManager*>(Memory_Malloc(sizeof(_GTLManager)));
    if (!m)
        return nullptr;
    m->state = kGtlmIdle;
    m->programs = sorthashtable_create();
    m->loading = hashtable_create(4);
    m->parameters = hashtable_create(4);
    m->keptImages = hashtable_create(4);
    m->keyMaker = keymaker_create();
    m->pendingDestroy = vector_create();
    m->adding = vector_create();
    m->refetched = hashtable_create(4);
    if (!m->programs || !m->loading || !m->parameters || !m->keptImages || !m->keyMaker || !m->pendingDestroy ||
        !m->adding || !m->refetched) {
        // Made current so that GTLM_free takes its branch for the current manager, which clears
        // g_current and the two hooks again.
        g_current = m;
        GTLM_free(m);
        return nullptr;
    }
    uivm_init_runtime_environment();
    g_current = m;
    uivm_set_module_resolver(resolve_module);
    vmevent_set_listener_vm(listener_vm);
    return m;
}

// The order matters. Programs are destroyed while the manager is still current and its tables
// exist, because GTL_destroy runs scripts and calls back into GTLM_deleteVMGame through
// gtlm_current(). Only then do the lists and tables go.
void GTLM_free(_GTLManager* m) {
    if (!m)
        return;
    GTLM_closeAllGTL(m);
    GTLM_safePoint(m);
    // Whatever still waits cannot be finished now: its VM goes unrun.
    for (int i = 0; i < vector_size(m->pendingDestroy); ++i)
        drop_vm_quietly(as_gtl(vector_get_noref(m->pendingDestroy, i)));
    object_free(obj(m->pendingDestroy));
    object_free(obj(m->adding));
    object_free(obj(m->programs));
    release_table(m->loading);
    release_table(m->parameters);
    release_table(m->keptImages);
    release_table(m->refetched);
    object_free(obj(m->keyMaker));
    if (g_current == m) {
        // What other threads posted for this engine goes with it.
        drop_posted();
        g_current = nullptr;
        uivm_set_module_resolver(nullptr);
        vmevent_set_listener_vm(nullptr);
    }
    Memory_Free(m);
}

// Destroys the programs from the top down rather than just marking them closing. One whose VM is
// running only moves to the pending list, so GTLM_free follows this with a safe point.
void GTLM_closeAllGTL(_GTLManager* m) {
    if (!m)
        return;
    Snapshot s(m);
    for (int i = s.size() - 1; i >= 0; --i)
        GTL_destroy(s.at(i));
}

// Empties the stack without running any script: each VM is dropped before the tables let go of the
// programs, so freeing a record finds nothing to run. Parameters left for GTLM_getVMParam stay. If
// the manager was loading, the next GTLM_cycle finds no request and returns it to idle.
void GTLM_clear(_GTLManager* m) {
    if (!m)
        return;
    {
        Snapshot s(m);
        for (int i = 0; i < s.size(); ++i)
            drop_vm_quietly(s.at(i));
    }
    for (int i = 0; i < vector_size(m->pendingDestroy); ++i)
        drop_vm_quietly(as_gtl(vector_get_noref(m->pendingDestroy, i)));
    vector_clear(m->pendingDestroy);
    hashtable_clear(m->loading);
    sorthashtable_clear(m->programs);
    hashtable_clear(m->keptImages);
    // The count is of stacked programs, and none is left.
    m->opaqueCount = 0;
}

// Keeps every program with this name, not just one, and drops the rest without their entry 5.
// Requests and kept images go for all names, the kept one included.
void GTLM_clearExclude(_GTLManager* m, _wstring* name) {
    if (!m)
        return;
    Snapshot s(m);
    for (int i = 0; i < s.size(); ++i) {
        _GTL* p = s.at(i);
        if (!p || string_equals(p->name, name))
            continue;
        drop_vm_quietly(p);
        GTL_guiClear(p);
        // Tested before the removal, with the same condition add_program used when counting, so
        // each stacked opaque program is taken off exactly once.
        if (p->shown && gtl_isOpaque(p))
            --m->opaqueCount;
        sorthashtable_remove(m->programs, obj(p->key));
    }
    hashtable_clear(m->loading);
    hashtable_clear(m->keptImages);
}

// ---- loading ----

int GTLM_loadVMGame(_GTLManager* m, _wstring* name, int kind) {
    if (!m || !name || (kind != kGtlGameLogic && kind != kGtlUI))
        return 0;
    // The name builds a resource path: one plain component only.
    if (!safename_is_plain_w(name)) {
        log_name("refused name", name);
        return 0;
    }
    {
        Snapshot s(m);
        // The old program goes before the new image is looked for, so it is gone even if that
        // image turns out to be missing or damaged. Marking it closing first keeps the tick phases
        // away from it. Only the lowest program of the name is replaced, and only if its
        // replaceOnLoad is set.
        _GTL* old = find_by_name(s, name, false);
        if (old && old->replaceOnLoad) {
            GTL_close(old);
            GTL_destroy(old);
        }
    }
    _bytearr* image = reinterpret_cast<_bytearr*>(hashtable_search(m->keptImages, obj(name)));
    // Stays false for a kept image, so only a copy that came from the local store can lead to a
    // refetch further down.
    bool stored = false;
    if (!image) {
        _wstring* resource = resource_name_of(name);
        bool outOfMemory = false;
        image = inflate_found(resource, &stored, &outOfMemory);
        object_free(obj(resource));
        // Want of memory says nothing about the stored copy: it is kept.
        if (outOfMemory) {
            log_name("stored image not inflated for want of memory; not started", name);
            return 0;
        }
        if (stored && !image) {
            log_name("stored image does not inflate; not started", name);
            refetch_damaged(m, name, kind);
            return 0;
        }
    }
    if (!image) {
        // Reached only when neither the kept images nor the store had the image; a damaged or
        // uninflated copy has returned already.
        request_missing(m, name, kind);
        return 0;
    }
    bool damaged = false;
    int key = add_program(m, name, image, kind, &damaged);
    object_free(obj(image));
    if (damaged && stored)
        refetch_damaged(m, name, kind);
    return key;
}

int GTLM_loadFirstProgram(_GTLManager* m) {
    _wstring* name = string_create4(kGtlFirstProgram);
    int key = GTLM_loadVMGame(m, name, kGtlUI);
    object_free(obj(name));
    return key;
}

int GTLM_openUI(_GTLManager* m, _wstring* name, _object* parameter) {
    if (!m || !name)
        return 0;
    // Stored before the load because entry 0 runs inside it and may already ask for the parameter.
    // If the load has to wait for a download, the parameter waits in the table too.
    if (parameter)
        hashtable_insert(m->parameters, obj(name), parameter);
    return GTLM_loadVMGame(m, name, kGtlUI);
}

// Hands the parameter out once: it leaves the table, the caller owns the reference, and a second
// call gives null until another is stored.
_object* GTLM_getVMParam(_GTLManager* m, _wstring* name) {
    if (!m || !name)
        return nullptr;
    _object* value = hashtable_search(m->parameters, obj(name));
    if (value)
        hashtable_remove(m->parameters, obj(name));
    return value;
}

// Adds an image that is already inflated, of whatever kind the caller names. Damage is not
// reported back, so this way never leads to a refetch.
int GTLM_addUI(_GTLManager* m, _wstring* name, _bytearr* image, int kind) {
    return add_program(m, name, image, kind, nullptr);
}

namespace {

// Returns the key of the stacked program, or 0. The damaged flag is set only when the image itself
// is at fault, never for want of memory or a program that ended in its own entry 0.
int add_program(_GTLManager* m, _wstring* name, _bytearr* image, int kind, bool* damaged) {
    if (damaged)
        *damaged = false;
    if (!m || !name || !image)
        return 0;
    // A VM of its own reads the link names and proves the image loads.
    Refusal why;
    _uivm* probe = nullptr;
    {
        RefusalScope scope(&why);
        probe = uivm_init(nullptr, image, 0);
    }
    bool loads = probe && probe->code;
    // A null probe is taken as want of memory; a probe without code is too if the refusal says so.
    // Only a probe without code and with some other reason, or none, reaches the damaged case.
    if (!loads && (!probe || (why.refused() && why.outOfMemory()))) {
        // Want of memory: the image may well be sound.
        log_name("image not loaded for want of memory; not started", name);
        object_free(obj(probe));
        return 0;
    }
    // The link names belong to the probe, so a reference is taken before the probe is freed.
    _objectarr* links = probe ? reinterpret_cast<_objectarr*>(object_addref(obj(probe->linkNames))) : nullptr;
    object_free(obj(probe));
    if (!loads) {
        log_name("image does not load; not started", name);
        object_free(obj(links));
        if (damaged)
            *damaged = true;
        return 0;
    }
    // Kept only once it is known to load, so a broken image is not served
    // again in place of a fresh one.
    if (gtl_engine_services().isKeptImage && gtl_engine_services().isKeptImage(name))
        hashtable_insert(m->keptImages, obj(name), obj(image));
    // Libraries are added recursively, one native frame each: a chain of
    // images longer than this is cut.
    bool linksAllowed = vector_size(m->adding) < kGtlmMaxLinkDepth;
    if (!linksAllowed && links && links->length > 0)
        log_name("libraries nested too deep; its links stay empty", name);
    // Guards against cycles. If A links B and B links A, the list holds A and B while B is added,
    // so B's link to A is skipped although A is not stacked yet.
    vector_add(m->adding, obj(name));
    for (int i = 0; linksAllowed && links && i < links->length; ++i) {
        auto* link = reinterpret_cast<_wstring*>(links->data[i]);
        if (!link || link->head.tag != TAG_WSTRING)
            continue;
        if (!safename_is_plain_w(link)) {
            log_name("refused link name", link);
            continue;
        }
        // Taken anew for each link, since adding the previous library may have brought in the next
        // one already.
        Snapshot s(m);
        // Already loaded, or being added further up this chain (a cycle).
        if (find_by_name(s, link, false) || names_contain(m->adding, link))
            continue;
        _wstring* resource = resource_name_of(link);
        _bytearr* library = inflate_found(resource);
        object_free(obj(resource));
        // A library is looked for in the local store only; no download is asked for, and the
        // program starts without it.
        if (!library) {
            log_name("library not found; its link stays empty", link);
            continue;
        }
        // Libraries must be stacked before GTL_create below links this program, because
        // resolve_module finds stacked programs only.
        GTLM_addUI(m, link, library, kGtlLibrary);
        object_free(obj(library));
    }
    // Taken off before entry 0 runs, so programs that the script loads from there do not count as
    // part of this link chain.
    remove_name(m->adding, name);
    object_free(obj(links));

    _GTL* p = GTL_create(name, image, 0, kind);
    if (!p) {
        log_name("could not be created", name);
        return 0;
    }
    // Each function takes three words in the table, so entry 0 needs a length of at least 3. It
    // runs before the program is stacked: lookups by name or key do not find it yet.
    if (kind != kGtlLibrary && p->vm->functions && p->vm->functions->length >= 3)
        uivm_execute1(p->vm, kGtlEntryInit);
    // Destroyed from its own entry 0: the safe point finishes it.
    if (p->destroyPending || !p->vm) {
        // When the destroy was deferred, the pending list has its own reference, so this one can
        // go.
        object_free(obj(p));
        return 0;
    }
    GTLM_addVMGame(m, p);
    // Counted after entry 0, with the flags as the script left them. A show or hide during entry 0
    // did not touch the count, since gtl_setShown adjusts it only for stacked programs.
    if (p->shown && gtl_isOpaque(p))
        ++m->opaqueCount;
    if (kind == kGtlUI && gtl_engine_services().questSetEventMask)
        gtl_engine_services().questSetEventMask(32);
    int key = p->key->value;
    object_free(obj(p));
    return key;
}

// A stored image that cannot run is never started; its copy is dropped and
// the program asked for again, once per name, so that a damaged file does
// not keep the screen away for the rest of the run.
void refetch_damaged(_GTLManager* m, _wstring* name, int kind) {
    if (hashtable_containkey(m->refetched, obj(name))) {
        log_name("stored image damaged again; not asked for again", name);
        return;
    }
    // The mark is made before anything is dropped or requested; without it the limit of one
    // refetch could not be kept, so nothing is done.
    _integer* mark = integer_create(1);
    if (!mark)
        return;
    hashtable_insert(m->refetched, obj(name), obj(mark));
    object_free(obj(mark));
    _wstring* resource = resource_name_of(name);
    if (resource && gtl_engine_services().dropStoredResource)
        gtl_engine_services().dropStoredResource(resource);
    object_free(obj(resource));
    log_name("stored image dropped; asking the server again", name);
    request_missing(m, name, kind);
}

}  // namespace

// Takes a downloaded resource and starts its program. A resource nobody asked for is accepted as a
// UI program named after the resource. The request is removed whether or not the image proves
// usable, so a bad download cannot hold the manager in loading.
void GTLM_recvEtfData(_GTLManager* m, _wstring* resourceName, _bytearr* stored) {
    if (!m || !resourceName)
        return;
    int kind = kGtlUI;
    _wstring* name = nullptr;
    _object* request = hashtable_search(m->loading, obj(resourceName));
    if (request && request->tag == TAG_OBJECTARR && reinterpret_cast<_objectarr*>(request)->length >= 3) {
        auto* r = reinterpret_cast<_objectarr*>(request);
        if (r->data[1] && r->data[1]->tag == TAG_INTEGER)
            kind = reinterpret_cast<_integer*>(r->data[1])->value;
        // The name gets its own reference because the request that holds it is freed just below.
        if (r->data[2] && r->data[2]->tag == TAG_WSTRING)
            name = reinterpret_cast<_wstring*>(object_addref(r->data[2]));
    }
    object_free(request);
    hashtable_remove(m->loading, obj(resourceName));
    if (!name)
        name = program_name_of(resourceName);
    if (!safename_is_plain_w(name)) {
        log_name("refused name", name);
    } else {
        _bytearr* image = stored ? uivm_inflateImage(stored) : nullptr;
        // A key of 0 covers a null or uninflatable image, one that does not load, and a program
        // that destroyed itself in entry 0; none of them posts the downloaded event.
        int key = image ? GTLM_addUI(m, name, image, kind) : 0;
        object_free(obj(image));
        if (key)
            addEvent(kVmEventProgramDownloaded, key);
        else
            log_name("downloaded image not started", name);
    }
    object_free(obj(name));
    GTLM_checkLoading(m);
}

// Returns how many downloads are still awaited. Every call that finds none sets the manager idle
// and posts the event, even if it was idle before.
int GTLM_checkLoading(_GTLManager* m) {
    if (!m)
        return 0;
    int pending = hashtable_count(m->loading);
    if (pending > 0)
        return pending;
    m->state = kGtlmIdle;
    addEvent(kVmEventNoDownloadPending, 0);
    return 0;
}

// Stacks the program but leaves opaqueCount alone; the caller adjusts it, as add_program does.
void GTLM_addVMGame(_GTLManager* m, _GTL* p) {
    if (m && p && p->key)
        sorthashtable_put(m->programs, obj(p->key), obj(p));
}

int GTLM_makeKey(_GTLManager* m) { return m ? keymaker_nextKey(m->keyMaker) : 0; }

// ---- posts from other threads ----

namespace {

// With image set, name is a resource name and bytes its stored content; otherwise name is a
// program name to be loaded as kind. It holds plain C++ copies, and engine objects are made from
// them only in GTLM_drainPosted.
struct Posted {
    bool image;
    std::u16string name;
    std::vector<uint8_t> bytes;
    int kind;
};
// Guarded by the monitor keyed by the list.
std::vector<Posted> g_posted;

void post(Posted p) {
    // Without the global monitor the list cannot be guarded, so the load is logged and dropped.
    _synchronized* monitor = synchronized_global();
    if (!monitor) {
        KAVRO_LOGE("script load dropped: the engine is not running");
        return;
    }
    MonitorGuard guard(monitor, &g_posted);
    g_posted.push_back(std::move(p));
}

void drop_posted() {
    _synchronized* monitor = synchronized_global();
    MonitorGuard guard(monitor, &g_posted);
    g_posted.clear();
}

_wstring* wstring_of(const std::u16string& s) {
    return string_create2(reinterpret_cast<const uint16_t*>(s.data()), static_cast<int>(s.size()));
}

// Tells the world VM how a load went by calling its function with a temporary handle to the name
// and the key, or 0.
void call_load_end(_wstring* name, int result) {
    _uivm* vm = gtl_engine_services().worldVm ? gtl_engine_services().worldVm() : nullptr;
    uivm_call_held(vm, [&](_uivm* held) {
        _intarr* args = intarr_create(2);
        _wstring* function = string_create4("LoadEtfEnd1");
        if (args && function) {
            args->data[0] = uivm_makeTempObject(held, obj(name));
            args->data[1] = result;
            uivm_callback(held, function, args);
        }
        object_free(obj(function));
        object_free(obj(args));
    });
}

}  // namespace

// Copies name and bytes, so the caller's buffers may go after the return. An empty image may have
// null bytes; any other null or negative input is ignored.
void GTLM_postEtfData(const char16_t* resourceName, int nameLength, const uint8_t* bytes, int size) {
    if (!resourceName || nameLength < 0 || size < 0 || (size > 0 && !bytes))
        return;
    post({true, std::u16string(resourceName, nameLength), std::vector<uint8_t>(bytes, bytes + size), 0});
}

void GTLM_postLoad(const char16_t* name, int nameLength, int kind) {
    if (!name || nameLength < 0)
        return;
    post({false, std::u16string(name, nameLength), {}, kind});
}

// The callback comes even for result 0, which may mean the download has just been asked for. When
// that image arrives, GTLM_recvEtfData posts an event instead of calling this function.
int GTLM_loadAndNotify(_GTLManager* m, _wstring* name, int kind) {
    if (!m || !name)
        return 0;
    int result = GTLM_loadVMGame(m, name, kind);
    call_load_end(name, result);
    return result;
}

void GTLM_drainPosted(_GTLManager* m) {
    _synchronized* monitor = synchronized_global();
    if (!m || !monitor)
        return;
    std::vector<Posted> taken;
    {
        MonitorGuard guard(monitor, &g_posted);
        // Swapped out under the monitor and handled outside it: loading runs scripts, and posting
        // threads should not wait for them. Whatever is posted meanwhile stays for the next drain.
        taken.swap(g_posted);
    }
    for (const Posted& p : taken) {
        _wstring* name = wstring_of(p.name);
        if (!name)
            continue;
        if (p.image) {
            _bytearr* bytes = bytearr_create(static_cast<int>(p.bytes.size()));
            if (bytes && !p.bytes.empty())
                std::copy(p.bytes.begin(), p.bytes.end(), reinterpret_cast<uint8_t*>(bytes->data));
            // If the array could not be made, the image is passed over and its request stays in
            // m->loading until it expires.
            if (bytes)
                GTLM_recvEtfData(m, name, bytes);
            object_free(obj(bytes));
        } else {
            GTLM_loadAndNotify(m, name, p.kind);
        }
        object_free(obj(name));
    }
}

// ---- per tick ----

void GTLM_cycle(_GTLManager* m) {
    if (!m)
        return;
    // Comes before the state test, so an image that completes the last download lets programs run
    // in this same tick.
    GTLM_drainPosted(m);
    // No program cycles while downloads are awaited. When the last request expires here the state
    // becomes idle, but programs start again only on the next tick.
    if (m->state == kGtlmLoading) {
        expire_requests(m);
        GTLM_checkLoading(m);
        GTLM_safePoint(m);
        return;
    }
    const GtlEngineServices& engine = gtl_engine_services();
    const GtlUiServices& ui = gtl_ui_services();
    {
        Snapshot s(m);
        // From the top down, so that a program capturing input can clear the keys before those
        // beneath it run.
        for (int i = s.size() - 1; i >= 0; --i) {
            _GTL* p = s.at(i);
            if (!p || !p->shown)
                continue;
            if (p->kind == kGtlGameLogic) {
                GTL_vmCycle(p);
                if (p->inputCapture && engine.clearKeySnapshot)
                    engine.clearKeySnapshot();
            } else if (p->kind == kGtlUI) {
                GTL_vmCycle(p);
                // The UI phase goes only to the topmost program of its name, and only with no
                // shown capturing UI above it; the plain cycle above has no such condition.
                if (top_index_of_name(s, p->name) == i && top_ui_at(s, i))
                    GTL_cycleUI(p);
                if (p->inputCapture) {
                    if (engine.clearKeySnapshot)
                        engine.clearKeySnapshot();
                    if (ui.clearInputQueue)
                        ui.clearInputQueue();
                }
                // GTL_close only sets a flag; a UI program so marked is destroyed here, after its
                // turn.
                if (p->closing && p->vm)
                    GTL_destroy(p);
            }
        }
    }
    if (ui.clearInputQueue)
        ui.clearInputQueue();
    // Run after the snapshot's scope has ended, so that its references no longer keep finished
    // programs alive.
    GTLM_safePoint(m);
}

void GTLM_handleSegment(_GTLManager* m, _UASegment* segment) {
    if (!m || !segment)
        return;
    const GtlEngineServices& engine = gtl_engine_services();
    {
        Snapshot s(m);
        // Offers the segment from the top down until one program handles it. GTL_processPacket
        // resets the segment before each entry 2, so a program does not start where the one above
        // stopped reading.
        for (int i = s.size() - 1; i >= 0; --i) {
            GTL_processPacket(s.at(i), segment);
            if (engine.segmentHandled && engine.segmentHandled(segment))
                break;
        }
    }
    GTLM_safePoint(m);
}

void GTLM_drawAll(_GTLManager* m, CGLGraphics*) {
    if (!m)
        return;
    {
        Snapshot s(m);
        // Drawing starts at the topmost UI that is neither transparent nor closing and goes
        // upward, later programs painting over earlier ones. With a game at 0, an opaque UI at 1
        // and a transparent one at 2, only 1 and 2 draw; without an opaque UI everything from 0
        // does.
        int start = 0;
        for (int i = s.size() - 1; i >= 0; --i) {
            _GTL* p = s.at(i);
            if (p && p->kind == kGtlUI && !p->transparent && !p->closing) {
                start = i;
                break;
            }
        }
        for (int i = start; i < s.size(); ++i) {
            _GTL* p = s.at(i);
            if (!p)
                continue;
            // UI goes through GTL_draw, which skips hidden programs. Game logic runs its draw
            // entry directly after the same bounds test: entry 4 needs 3 * 4 + 3 = 15 words in the
            // function table.
            if (p->kind == kGtlUI) {
                GTL_draw(p);
            } else if (p->kind == kGtlGameLogic && !p->closing && p->vm && p->vm->functions &&
                       p->vm->functions->length >= 3 * kGtlEntryDraw + 3) {
                // A hidden game-logic program still draws.
                uivm_execute1(p->vm, kGtlEntryDraw);
            }
        }
    }
    GTLM_safePoint(m);
}

// The two ways can differ. The count includes shown UI that is transparent but captures input,
// while the walk looks at transparency alone: with only such a program stacked, useCount gives 0
// and the walk gives 1.
int GTLM_isAllTransparent(_GTLManager* m, int useCount) {
    if (!m)
        return 1;
    if (useCount)
        return m->opaqueCount <= 0 ? 1 : 0;
    Snapshot s(m);
    for (int i = 0; i < s.size(); ++i) {
        _GTL* p = s.at(i);
        if (p && p->kind == kGtlUI && p->shown && !p->transparent)
            return 0;
    }
    return 1;
}

// Finishes deferred destroys whose runs have ended; one still running stays for a later call. The
// walk goes backwards, and if a destroy shortens the list the index is pulled in: with i at 5 and
// 2 entries left, i becomes 2 and the next step takes entry 1.
void GTLM_safePoint(_GTLManager* m) {
    if (!m)
        return;
    for (int i = vector_size(m->pendingDestroy) - 1; i >= 0; --i) {
        _GTL* p = as_gtl(vector_get_noref(m->pendingDestroy, i));
        if (p && p->vm && p->vm->executing)
            continue;
        // The list may hold the last reference, so one is taken before the removal and kept
        // through the destroy.
        object_addref(obj(p));
        vector_remove(m->pendingDestroy, i);
        if (p) {
            p->destroyPending = 0;
            GTL_destroy(p);
        }
        object_free(obj(p));
        // Destroying may have changed the list.
        if (i > vector_size(m->pendingDestroy))
            i = vector_size(m->pendingDestroy);
    }
}

void gtlm_deferDestroy(_GTLManager* m, _GTL* p) {
    if (!m || !p)
        return;
    // Added to the list before leaving the table, because the table's reference may be the last
    // one.
    vector_add(m->pendingDestroy, obj(p));
    if (p->key)
        GTLM_deleteVMGame(m, p->key->value);
}

// ---- queries and changes ----

_GTL* GTLM_getVMGame(_GTLManager* m, _wstring* name) {
    Snapshot s(m);
    return addref_gtl(find_by_name(s, name, false));
}

_GTL* GTLM_getLastVMGame(_GTLManager* m, _wstring* name) {
    Snapshot s(m);
    return addref_gtl(find_by_name(s, name, true));
}

// Returns a new reference that the caller frees, or null if no program has the key.
_GTL* GTLM_getVMGameByVMKey(_GTLManager* m, int key) {
    if (!m)
        return nullptr;
    _integer* k = integer_create(key);
    _GTL* p = as_gtl(sorthashtable_get(m->programs, obj(k)));
    object_free(obj(k));
    return p;
}

// Returns the topmost UI program, hidden or not. Unlike the lookups by name and key this one is
// lent: the caller must not free it.
_GTL* GTLM_getTopUIVM(_GTLManager* m) {
    Snapshot s(m);
    for (int i = s.size() - 1; i >= 0; --i)
        if (s.at(i) && s.at(i)->kind == kGtlUI)
            return s.at(i);  // the table still holds it
    return nullptr;
}

int GTLM_isTopUI(_GTLManager* m, _wstring* name) {
    Snapshot s(m);
    int i = top_index_of_name(s, name);
    return i >= 0 && top_ui_at(s, i) ? 1 : 0;
}

// A UI program counts only if it has at least one canvas unit; being loaded is not enough.
int GTLM_isUIVmExisted(_GTLManager* m) {
    const GtlUiServices& ui = gtl_ui_services();
    if (!ui.canvasUnitCount)
        return 0;
    Snapshot s(m);
    for (int i = 0; i < s.size(); ++i)
        if (s.at(i) && s.at(i)->kind == kGtlUI && ui.canvasUnitCount(s.at(i)) > 0)
            return 1;
    return 0;
}

// Also true while a download for the name is pending, so a caller can avoid asking twice. Programs
// marked closing do not count, and the kind is not looked at.
int GTLM_hasUI(_GTLManager* m, _wstring* name) {
    if (!m || !name)
        return 0;
    {
        Snapshot s(m);
        for (int i = 0; i < s.size(); ++i)
            if (s.at(i) && !s.at(i)->closing && string_equals(s.at(i)->name, name))
                return 1;
    }
    // Requests are kept under the resource name.
    _wstring* resource = resource_name_of(name);
    int pending = hashtable_containkey(m->loading, obj(resource)) || hashtable_containkey(m->loading, obj(name));
    object_free(obj(resource));
    return pending ? 1 : 0;
}

// Puts the topmost program of the name into the table again under its own key, relying on the
// table to place it last. It stays stacked throughout, so opaqueCount needs no change.
void GTLM_setToTop(_GTLManager* m, _wstring* name) {
    if (!m)
        return;
    Snapshot s(m);
    _GTL* p = find_by_name(s, name, true);
    if (p)
        sorthashtable_put(m->programs, obj(p->key), obj(p));
}

// Only marks the program closing; its record and VM stay until it is destroyed.
void GTLM_closeVM(_GTLManager* m, int key) {
    _GTL* p = GTLM_getVMGameByVMKey(m, key);
    GTL_close(p);
    object_free(obj(p));
}

void GTLM_closeVM2(_GTLManager* m, _wstring* name) {
    Snapshot s(m);
    GTL_close(find_by_name(s, name, false));
}

// Mode 1 closes only the UI programs above the given one: with A, B, C from the bottom and B
// given, just C is marked. In any other mode the program is ignored and all UI programs are
// marked.
void GTLM_closeAllUI(_GTLManager* m, _GTL* program, int mode) {
    Snapshot s(m);
    for (int i = s.size() - 1; i >= 0; --i) {
        _GTL* p = s.at(i);
        if (!p || p->kind != kGtlUI)
            continue;
        if (mode == 1 && p == program)
            break;
        GTL_close(p);
    }
}

void GTLM_removeVMGame(_GTLManager* m, _wstring* name) {
    Snapshot s(m);
    _GTL* p = find_by_name(s, name, true);
    if (!p)
        return;
    // GTL_destroy normally takes the program out of the table itself; the second removal below
    // then finds no such key and changes nothing.
    GTL_destroy(p);
    // A program without VM (destroyed already) still leaves the table.
    if (p->key)
        GTLM_deleteVMGame(m, p->key->value);
}

// Takes a program out of the stack and keeps opaqueCount in step. The count falls only if the key
// is found, so repeated calls for one key are harmless. The lookup's reference keeps the record
// alive until the removal is complete.
void GTLM_deleteVMGame(_GTLManager* m, int key) {
    if (!m)
        return;
    _integer* k = integer_create(key);
    _GTL* p = as_gtl(sorthashtable_get(m->programs, obj(k)));
    if (p) {
        if (p->shown && gtl_isOpaque(p))
            --m->opaqueCount;
        sorthashtable_remove(m->programs, obj(k));
    }
    object_free(obj(p));
    object_free(obj(k));
}

int GTLM_count(_GTLManager* m) { return m ? sorthashtable_size(m->programs) : 0; }
