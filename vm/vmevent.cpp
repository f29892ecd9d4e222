// The VM event queue, its listeners and the delivery of one tick's events.
// Records are _intarr {type, parameter, owned}; owned is 1 when the
// parameter is a permanent handle the engine made and still owns.
#include "vm/vmevent.h"


#include <deque>
#include <utility>

#include "cpci/threads/monitor.h"
#include "config/gameconfig.h"
#include "vm/uivm.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/vector.h"

namespace {

constexpr int kRecordWords = 3;
constexpr int kEventEntry = 6;

VmEventListenerVm g_listenerVm = nullptr;
void (*g_loadingHook)(int) = nullptr;

// Delivery state (loop thread).
int g_removeType = -1;
bool g_inCycle = false;
_intarr* g_delivering = nullptr;  // the record being delivered, not counted
bool g_heard = false;             // a listener of it ran
unsigned g_clearGeneration = 0;
// During a cycle the records before this index are delivered; they leave
// the vector in one move when the cycle ends, so a long queue is not
// shifted once per event. Outside a cycle it is 0.
int g_head = 0;

// Posts from other threads, guarded by the monitor keyed by the inbox.
std::deque<std::pair<int, int>> g_inbox;

int g_queueCap = kVmEventQueueDefaultCap;
// Events dropped at a full queue since the last cycle's log line.
int g_dropped = 0;
int g_firstDroppedType = 0;

_vector* queue() { return GAME_CONFIG ? GAME_CONFIG->vmEventQueue : nullptr; }
_hashtable* listeners() { return GAME_CONFIG ? GAME_CONFIG->eventListeners : nullptr; }
_object* marker() { return GAME_CONFIG ? &GAME_CONFIG->endOfTickMarker->head : nullptr; }

// The queue as scripts see it: from the head on.
int q_size() { return vector_size(queue()) - g_head; }
_object* q_at(int i) { return vector_get_noref(queue(), g_head + i); }
void q_remove(int i) { vector_remove(queue(), g_head + i); }

_intarr* as_record(_object* o) {
    return o && o->tag == TAG_INTARR && reinterpret_cast<_intarr*>(o)->length >= 2 ? reinterpret_cast<_intarr*>(o)
                                                                                     : nullptr;
}

// The front record when it is an event (not the marker), lent.
_intarr* front_event() {
    if (q_size() <= 0)
        return nullptr;
    _object* front = q_at(0);
    if (front == marker())
        return nullptr;
    return as_record(front);
}

// The events waiting: during a cycle the marker stands among them.
int waiting() { return q_size() - (g_inCycle ? 1 : 0); }

void log_dropped() {
    if (g_dropped == 0)
        return;
    KAVRO_LOGE("VM event queue full at %d events: %d new events dropped (the first of type %d); while it is full "
               "the newest event is dropped and the queued ones are kept",
               g_queueCap, g_dropped, g_firstDroppedType);
    g_dropped = 0;
}

void append(int type, int parameter, int owned) {
    _vector* q = queue();
    if (!q) {
        KAVRO_LOGE("VM event %d dropped: no event queue", type);
        if (owned)
            uivm_freeAddr(nullptr, parameter);
        return;
    }
    // The newest goes, not the oldest: the queued ones may be under
    // delivery right now, and dropping at the end costs nothing.
    if (waiting() >= g_queueCap) {
        if (g_dropped++ == 0)
            g_firstDroppedType = type;
        if (owned)
            uivm_freeAddr(nullptr, parameter);
        return;
    }
    _intarr* event = intarr_create(kRecordWords);
    if (!event) {
        if (owned)
            uivm_freeAddr(nullptr, parameter);
        return;
    }
    event->data[0] = type;
    event->data[1] = parameter;
    event->data[2] = owned;
    // A busy tick can queue many events: grow by doubling.
    if (q->size == q->capacity && q->capacity >= 16 && q->capacity <= (1 << 29))
        vector_reserve(q, q->capacity * 2);
    vector_add(q, &event->head);
    object_free(&event->head);
}

// An event leaves the queue without a listener having run for it.
void drop_unheard(_intarr* record) {
    if (record && record->length >= kRecordWords && record->data[2]) {
        record->data[2] = 0;
        uivm_freeAddr(nullptr, record->data[1]);
    }
}

int index_of_identity(_vector* v, _object* o, int from = 0) {
    for (int i = from; i < vector_size(v); ++i)
        if (vector_get_noref(v, i) == o)
            return i - from;
    return -1;
}

void drain_inbox() {
    std::deque<std::pair<int, int>> taken;
    _synchronized* monitor = synchronized_global();
    {
        MonitorGuard guard(monitor, &g_inbox);
        taken.swap(g_inbox);
    }
    for (const auto& e : taken)
        append(e.first, e.second, 0);
}

_integer* boxed(int type) { return integer_create(type); }

}  // namespace

void vmevent_set_listener_vm(VmEventListenerVm lookup) { g_listenerVm = lookup; }
void vmevent_set_loading_hook(void (*hook)(int type)) { g_loadingHook = hook; }

void addEvent(int type, int parameter) { append(type, parameter, 0); }

void vmevent_set_queue_cap(int events) { g_queueCap = events < 0 ? 0 : events; }
int vmevent_queue_cap() { return g_queueCap; }
int vmevent_queue_size() { return queue() ? waiting() : 0; }

void addEventOwnedHandle(int type, int handle) { append(type, handle, handle != 0); }

void vmevent_post(int type, int parameter) {
    _synchronized* monitor = synchronized_global();
    if (!monitor) {
        KAVRO_LOGE("VM event %d dropped: the engine is not running", type);
        return;
    }
    MonitorGuard guard(monitor, &g_inbox);
    // A loop that stopped draining must not let the inbox grow without end.
    if (g_inbox.size() >= static_cast<size_t>(kVmEventInboxCap))
        g_inbox.pop_front();
    g_inbox.emplace_back(type, parameter);
}

int vmevent_inbox_size() {
    _synchronized* monitor = synchronized_global();
    MonitorGuard guard(monitor, &g_inbox);
    return static_cast<int>(g_inbox.size());
}

void regEvent(int type, _GTL* program) {
    _hashtable* table = listeners();
    if (!table || !program)
        return;
    _integer* key = boxed(type);
    auto* list = reinterpret_cast<_vector*>(hashtable_search(table, &key->head));
    if (!list) {
        list = vector_create();
        if (list && !hashtable_insert(table, &key->head, &list->head)) {
            object_free(&list->head);
            list = nullptr;
        }
    }
    if (list) {
        vector_add(list, reinterpret_cast<_object*>(program));
        object_free(&list->head);
    }
    object_free(&key->head);
}

void unreg(int type, _GTL* program) {
    _hashtable* table = listeners();
    if (!table || !program)
        return;
    _integer* key = boxed(type);
    auto* list = reinterpret_cast<_vector*>(hashtable_search(table, &key->head));
    if (list) {
        int at = index_of_identity(list, reinterpret_cast<_object*>(program));
        if (at >= 0)
            vector_remove(list, at);
        if (vector_size(list) == 0)
            hashtable_remove(table, &key->head);
        object_free(&list->head);
    }
    object_free(&key->head);
}

void unregall(_GTL* program) {
    _hashtable* table = listeners();
    if (!table || !program)
        return;
    _vector* keys = hashtable_enumKeys(table);
    for (int i = 0; i < vector_size(keys); ++i) {
        _object* key = vector_get_noref(keys, i);
        if (key && key->tag == TAG_INTEGER)
            unreg(reinterpret_cast<_integer*>(key)->value, program);
    }
    object_free(&keys->head);
}

void eventClear() {
    if (_hashtable* table = listeners())
        hashtable_clear(table);
    if (_vector* q = queue()) {
        for (int i = 0; i < q_size(); ++i) {
            _intarr* r = as_record(q_at(i));
            if (r && r != g_delivering)
                drop_unheard(r);
        }
        vector_clear(q);
    }
    g_head = 0;
    _synchronized* monitor = synchronized_global();
    {
        MonitorGuard guard(monitor, &g_inbox);
        g_inbox.clear();
    }
    ++g_clearGeneration;
}

int hasEvent() { return front_event() ? 1 : 0; }

int getEventType() {
    _intarr* e = front_event();
    return e ? e->data[0] : kVmEventNone;
}

int getEventParam() {
    _intarr* e = front_event();
    return e ? e->data[1] : 0;
}

void setEventParam(int value) {
    _intarr* e = front_event();
    if (!e)
        return;
    // An engine handle replaced before anyone heard of it would never be
    // freed; the one being delivered already belongs to the script.
    if (e != g_delivering)
        drop_unheard(e);
    else if (e->length >= kRecordWords)
        e->data[2] = 0;
    e->data[1] = value;
}

void removeEvent(int type) {
    g_removeType = type;
    for (int i = 0; i < q_size(); ++i) {
        _object* o = q_at(i);
        if (o == marker())
            continue;
        _intarr* r = as_record(o);
        if (r && r->data[0] == type) {
            if (r != g_delivering)
                drop_unheard(r);
            q_remove(i);
            return;
        }
    }
}

void publishEvent(_intarr* record) {
    if (!record || record->length < 2)
        return;
    int type = record->data[0];
    if (type == kVmEventLoadingAllReady && g_loadingHook)
        g_loadingHook(type);
    _hashtable* table = listeners();
    if (!table)
        return;
    // A key on the stack: the lookup keeps no reference to it.
    _integer key = {{1, TAG_INTEGER}, type};
    auto* list = reinterpret_cast<_vector*>(hashtable_search(table, &key.head));
    if (!list)
        return;
    // Listeners may register and unregister while they run: walk a copy,
    // each listener held, on the stack for the usual few.
    constexpr int kInline = 16;
    _object* inlineCopy[kInline];
    int n = vector_size(list);
    _object** copy = n <= kInline ? inlineCopy : static_cast<_object**>(Memory_Calloc(n, sizeof(_object*)));
    if (!copy) {
        object_free(&list->head);
        return;
    }
    for (int i = 0; i < n; ++i)
        copy[i] = object_addref(vector_get_noref(list, i));
    object_free(&list->head);
    g_removeType = -1;
    for (int i = 0; i < n; ++i) {
        if (g_removeType == type) {
            g_removeType = -1;
            break;
        }
        _uivm* vm = g_listenerVm ? g_listenerVm(copy[i]) : nullptr;
        if (vm) {
            if (record == g_delivering)
                g_heard = true;
            uivm_execute1(vm, kEventEntry);
        }
    }
    for (int i = 0; i < n; ++i)
        object_free(copy[i]);
    if (copy != inlineCopy)
        Memory_Free(copy);
}

void vmeventcycle() {
    if (g_inCycle || !queue())
        return;
    g_inCycle = true;
    log_dropped();
    drain_inbox();
    _object* mark = marker();
    vector_add(queue(), mark);
    unsigned generation = g_clearGeneration;
    g_head = 0;
    while (q_size() > 0 && generation == g_clearGeneration) {
        _object* front = q_at(0);
        if (front == mark) {
            ++g_head;
            break;
        }
        _intarr* record = as_record(front);
        if (!record) {
            ++g_head;
            continue;
        }
        object_addref(&record->head);
        g_delivering = record;
        g_heard = false;
        publishEvent(record);
        g_delivering = nullptr;
        // A listener may have removed it already; the front may be another
        // record by now.
        if (generation == g_clearGeneration) {
            int at = index_of_identity(queue(), &record->head, g_head);
            if (at >= 0) {
                if (!g_heard)
                    drop_unheard(record);
                if (at == 0)
                    ++g_head;
                else
                    q_remove(at);
            }
        }
        object_free(&record->head);
    }
    vector_remove_range(queue(), 0, g_head);
    g_head = 0;
    g_inCycle = false;
}

void freeObjParam(int slot) { uivm_heapFree(nullptr, slot); }
