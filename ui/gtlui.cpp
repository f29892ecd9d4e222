// The UI program's tables and phases: collecting the per-phase callback
// lists of each canvas unit, running them, offering the GUI inputs to the
// canvas units and draining the event queue into the widgets' handlers.
//
// Sections: script calls; tables; callback lists; phases; UI cycle and
// event drain; services.
#include "ui/gtlui.h"


#include "kavro/programs/gtl.h"
#include "lib/ref.h"
#include "vm/uivm.h"
#include "ui/gevent.h"
#include "ui/ggui.h"
#include "ui/ghashtable.h"
#include "ui/ginputmanager.h"
#include "ui/gtheme.h"
#include "ui/gutility.h"
#include "ui/gvector.h"
#include "ui/gvmcanvasunit.h"

using UI::GContainer;
using UI::GEvent;
using UI::GHashtable;
using UI::GObject;
using UI::GVector;
using UI::GVMCanvasUnit;
using UI::GWidget;

namespace {

// ---- script calls

bool is_ui(_GTL* p) { return p && p->kind == kGtlUI; }

// Runs a widget callback in the VM of the widget's program, word 0 a
// permanent handle to the widget's data array for the length of the call.
// The VM is held so a program destroyed by the call keeps it until here.
int call_widget(GWidget* w, int id, int a1 = 0, int a2 = 0, int a3 = 0, _object* extra = nullptr) {
    _GTL* p = w->programNR();
    // Ids of 0 and below mean no callback and give 0, as does a program without a VM or already
    // closing.
    if (id <= 0 || !p || !p->vm || p->closing)
        return 0;
    _uivm* vm = p->vm;
    Ref<_uivm> hold = Ref<_uivm>::addref(vm);
    _intarr* args = intarr_create(4);
    int result = 0;
    // The array becomes a handle the script can follow. Both handles are freed below whether or
    // not the call was made.
    int handle = uivm_realize(vm, uivm_makeTempObject(vm, reinterpret_cast<_object*>(w->dataNR())));
    int extraHandle = extra ? uivm_realize(vm, uivm_makeTempObject(vm, extra)) : 0;
    if (args && handle) {
        args->data[0] = handle;
        args->data[1] = a1;
        // An extra object takes word 2 and a2 is dropped; if its handle could not be made, the
        // script gets 0 there.
        args->data[2] = extra ? extraHandle : a2;
        args->data[3] = a3;
        result = uivm_callback_by_id(vm, id, args);
    }
    // The call may have destroyed the program, so from here on only vm is used, never p.
    if (extraHandle)
        uivm_freeAddr(vm, extraHandle);
    if (handle)
        uivm_freeAddr(vm, handle);
    object_free(reinterpret_cast<_object*>(args));
    return result;
}

// Compares the widget itself and not just the id, so an id since given to another widget does not
// count as registered. Nulls give false.
bool registered(_GTL* p, GWidget* w) {
    return p && p->widgetIds && w && p->widgetIds->searchNR(w->getId()) == w;
}

// ---- tables

void init_tables(_GTL* p) {
    // widgetIds doubles as the mark of a finished set-up: a second call leaves the tables alone.
    if (!is_ui(p) || p->widgetIds)
        return;
    p->widgetIds = new GHashtable(0, GHashtable::kIntegerKeys);
    p->canvasUnits = new GVector(0, GVector::kObjects);
    p->eventQueue = new GVector(0, GVector::kObjects);
    p->cycleLists = new GHashtable(0, GHashtable::kObjectKeys);
    p->paintLists = new GHashtable(0, GHashtable::kObjectKeys);
    p->packetLists = new GHashtable(0, GHashtable::kObjectKeys);
    p->destroyLists = new GHashtable(0, GHashtable::kObjectKeys);
}

template <typename T>
void drop(T** field) {
    // The field is null before the object is released, so code run by the release cannot reach it
    // through the field.
    T* old = *field;
    *field = nullptr;
    GObject::free(old);
}

// Empties the tables but leaves them in place, events first and widgetIds last; release_tables
// drops them afterwards.
void clear_tables(_GTL* p) {
    if (!p)
        return;
    // Emptied before they go: what a widget's teardown does to the tables
    // finds them still there.
    if (p->eventQueue)
        p->eventQueue->clear();
    for (GHashtable* t : {p->cycleLists, p->paintLists, p->packetLists, p->destroyLists})
        if (t)
            t->clear();
    if (p->canvasUnits)
        p->canvasUnits->clear();
    if (p->widgetIds)
        p->widgetIds->clear();
}

void release_tables(_GTL* p) {
    if (!p)
        return;
    clear_tables(p);
    drop(&p->eventQueue);
    drop(&p->cycleLists);
    drop(&p->paintLists);
    drop(&p->packetLists);
    drop(&p->destroyLists);
    drop(&p->canvasUnits);
    drop(&p->widgetIds);
    drop(&p->currentList);
}

// ---- callback lists

GVector* list_of(GHashtable* table, GVMCanvasUnit* u) {
    return table ? static_cast<GVector*>(table->searchNR(static_cast<GObject*>(u))) : nullptr;
}

struct Lists {
    GVector* cycle;
    GVector* paint;
    GVector* packet;
    GVector* destroy;
};

// Paint callbacks are added before the children and the others after them: for a parent A with
// children B and C, paint runs A, B, C and cycle runs B, C, A. Parents are thus painted under
// their children. A hidden container is still walked, each child judged by its own isVisible.
void collect_walk(GWidget* w, const Lists& l) {
    bool visible = w->isVisible();
    if (visible && w->vm(UI::kWdPaintCallback) != 0 && l.paint)
        l.paint->add(w);
    if (w->isContainer()) {
        auto* c = static_cast<GContainer*>(w);
        for (int i = 0; i < c->getChildrenCount(); ++i)
            collect_walk(c->childAtNR(i), l);
    }
    if (visible && w->vm(UI::kWdCycleCallback) != 0 && l.cycle)
        l.cycle->add(w);
    if (visible && w->vm(UI::kWdPacketCallback) != 0 && l.packet)
        l.packet->add(w);
    // Destruction does not depend on being shown, so hidden widgets are listed too.
    if (w->vm(UI::kWdDestroyCallback) != 0 && l.destroy)
        l.destroy->add(w);
}

void collect(_GTL* p, GVMCanvasUnit* u) {
    // A set flag spares the walk and keeps the lists as they are. It has to be reset after a
    // change that affects them, as GTL_addWidget does for a canvas unit.
    if (u->isGuiCallStackValid())
        return;
    Lists l{list_of(p->cycleLists, u), list_of(p->paintLists, u), list_of(p->packetLists, u),
            list_of(p->destroyLists, u)};
    for (GVector* v : {l.cycle, l.paint, l.packet, l.destroy})
        if (v)
            v->clear();
    collect_walk(u, l);
    u->setGuiCallStackValid(1);
}

enum Phase { kPhaseCycle = 1, kPhasePacket = 2, kPhasePaint = 4 };

void run_list(_GTL* p, GVector* list, int element) {
    if (!list || p->closing)
        return;
    GObject::set(&p->currentList, list);
    // Held for the walk: a callback may change the tree and so the list.
    GObject::addRef(list);
    // Size, VM and closing flag are read again at each step because the previous callback may have
    // changed them.
    for (int i = 0; i < list->getSize() && p->vm && !p->closing; ++i) {
        auto* w = static_cast<GWidget*>(list->getObjectByIndex(i));
        if (!w)
            continue;
        // A widget unregistered by an earlier callback of this walk is
        // passed over.
        if (registered(w->programNR(), w)) {
            int id = w->vm(element);
            // -1 asks for the widget's built-in drawing; in the cycle and packet phases it does
            // nothing.
            if (id == -1) {
                if (element == UI::kWdPaintCallback)
                    if (UI::GGui* gui = UI::GGui::instance)
                        w->draw(gui->graphicNR());
            } else {
                call_widget(w, id);
            }
        }
        GObject::free(w);
    }
    GObject::free(list);
    drop(&p->currentList);
}

// The canvas units, held for a walk that may run scripts.
struct Units {
    // Takes a counted reference to each unit, which the destructor gives back. The array is a
    // fixed copy, so scripts may add or remove units during the walk.
    explicit Units(_GTL* p) {
        n = p && p->canvasUnits ? p->canvasUnits->getSize() : 0;
        units = new GVMCanvasUnit*[n > 0 ? n : 1];
        for (int i = 0; i < n; ++i)
            units[i] = static_cast<GVMCanvasUnit*>(p->canvasUnits->getObjectByIndex(i));
    }
    ~Units() {
        for (int i = 0; i < n; ++i)
            GObject::free(units[i]);
        delete[] units;
    }
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;
    int n;
    GVMCanvasUnit** units;
};

void run_phase(_GTL* p, Phase phase) {
    if (!is_ui(p) || p->closing || !p->canvasUnits)
        return;
    Units u(p);
    auto one = [&](GVMCanvasUnit* unit) {
        // The copy keeps a unit alive that an earlier callback removed; such a unit is passed
        // over.
        if (!registered(p, unit))
            return;
        collect(p, unit);
        switch (phase) {
        case kPhaseCycle: run_list(p, list_of(p->cycleLists, unit), UI::kWdCycleCallback); break;
        case kPhasePacket: run_list(p, list_of(p->packetLists, unit), UI::kWdPacketCallback); break;
        case kPhasePaint: run_list(p, list_of(p->paintLists, unit), UI::kWdPaintCallback); break;
        }
    };
    // Painting goes from index 0 up, so later units cover earlier ones; the other phases go from
    // the last unit down.
    if (phase == kPhasePaint) {
        for (int i = 0; i < u.n; ++i)
            if (u.units[i]->isVisible())
                one(u.units[i]);
    } else {
        // Packets also go to hidden units, though collect_walk lists only widgets that are visible
        // themselves.
        for (int i = u.n - 1; i >= 0; --i)
            if (phase == kPhasePacket || u.units[i]->isVisible())
                one(u.units[i]);
    }
}

// ---- UI cycle and event drain

// Source first, then the ancestors from the parent up, until a handler
// takes the event; each ancestor runs with its own data handle.
int bubble(GWidget* source, int element, int a1, int a2, int a3) {
    // Each widget on the way is held, so a handler that removes it cannot destroy it under the
    // walk. If the source returns 0 and its parent 1, the grandparent is not asked and the result
    // is 1.
    GWidget* w = GObject::ref(source);
    int result = 0;
    while (w) {
        if (w->vm(element) > 0)
            result = call_widget(w, w->vm(element), a1, a2, a3);
        if (result)
            break;
        GWidget* next = GObject::ref(static_cast<GWidget*>(w->getParentNR()));
        GObject::free(w);
        w = next;
    }
    // After a break this releases the widget whose handler took the event.
    GObject::free(w);
    return result;
}

void dispatch(_GTL* p, GEvent* e) {
    GWidget* source = e->sourceNR();
    if (!source)
        return;
    int type = e->getEventType();
    switch (type) {
    case UI::kEventTouchPressed:
    case UI::kEventTouchReleased:
    case UI::kEventTouchDragged:
    case UI::kEventTouch: {
        UI::GPoint pos = static_cast<UI::GTouchEvent*>(e)->getTouchEventPos();
        // The notification goes to the source alone and its result is ignored, so the bubbling
        // below follows whatever it returns.
        if (source->vm(UI::kWdTouchNotify) > 0)
            call_widget(source, source->vm(UI::kWdTouchNotify), type, pos.x, pos.y);
        bubble(source, UI::kWdTouchHandler, type, pos.x, pos.y);
        break;
    }
    case UI::kEventKeyPressed:
    case UI::kEventKeyReleased: {
        auto* k = static_cast<UI::GKeyEvent*>(e);
        int key = k->getKeyCode();
        if (bubble(source, UI::kWdKeyHandler, type, key, k->getModifierCode()))
            break;
        // Only presses no handler took, with codes 0 to 3, move the focus: code 2 reads element
        // kWdUp + 2, a data handle of the widget to go to. A handle that resolves to no widget
        // leaves the focus where it is.
        if (type == UI::kEventKeyPressed && key >= 0 && key <= 3) {
            GWidget* next = UI::GGui::getClientWidgetByVmAddr(p, source->vm(UI::kWdUp + key));
            if (next)
                next->requestFocus();
            GObject::free(next);
        }
        break;
    }
    case UI::kEventFocusGained:
    case UI::kEventFocusLost:
        if (source->vm(UI::kWdFocusCallback) > 0)
            call_widget(source, source->vm(UI::kWdFocusCallback), type);
        break;
    case UI::kEventAction: {
        _wstring* id = static_cast<UI::GActionEvent*>(e)->actionIdNR();
        // The action id goes as the extra object, so the script finds its handle in word 2.
        if (source->vm(UI::kWdActionHandler) > 0)
            call_widget(source, source->vm(UI::kWdActionHandler), type, 0, 0, reinterpret_cast<_object*>(id));
        break;
    }
    default:
        break;
    }
}

void offer_inputs(_GTL* p) {
    UI::GGui* gui = UI::GGui::instance;
    if (!gui || !gui->inputManagerNR())
        return;
    std::vector<UI::GInputManager::Value> inputs = gui->inputManagerNR()->snapshot();
    if (inputs.empty())
        return;
    for (const UI::GInputManager::Value& v : inputs) {
        UI::GInput* in = UI::GInputManager::makeInput(v);
        if (!in)
            continue;
        // Units below the topmost visible modal one get no input: with four units and a modal one
        // at index 2, only 3 and 2 are asked. With no units start is -1, but the loop has nothing
        // to visit.
        int start = GTL_findStartCanvasunitIndex(p);
        Units u(p);
        for (int i = u.n - 1; i >= 0 && i >= start; --i) {
            if (!u.units[i]->isVisible())
                continue;
            GEvent* e = u.units[i]->makeEventFromInput(in);
            if (e)
                GTL_guiPushEvent(p, e);
            GObject::free(e);
        }
        GObject::free(in);
    }
}

void cycle_ui(_GTL* p) {
    if (!is_ui(p) || !p->eventQueue)
        return;
    // Inputs come first so that their events are dispatched in this same cycle, as are events that
    // handlers push during the drain.
    offer_inputs(p);
    while (p->vm && !p->closing) {
        GEvent* e = GTL_guiPumpEvent(p);
        if (!e)
            break;
        dispatch(p, e);
        GObject::free(e);
    }
}

void process_destroy(_GTL* p) {
    if (!is_ui(p) || !p->canvasUnits)
        return;
    // Top first; each unregistration leaves the list, and a destroy
    // callback may unregister other units.
    while (p->canvasUnits && p->canvasUnits->getSize() > 0) {
        auto* u = static_cast<GVMCanvasUnit*>(p->canvasUnits->getObjectByIndex(p->canvasUnits->getSize() - 1));
        UI::GGui::unregisterWidget(p, u);
        // Takes the unit out if unregistering left it in the list; otherwise the loop would meet
        // it again and not end.
        if (p->canvasUnits && p->canvasUnits->getObjectIndex(u) >= 0)
            p->canvasUnits->remove(u);
        GObject::free(u);
    }
}

int canvas_unit_count(_GTL* p) { return is_ui(p) && p->canvasUnits ? p->canvasUnits->getSize() : 0; }

}  // namespace

void GTL_addWidget(_GTL* p, GWidget* w) {
    if (!is_ui(p) || !p->widgetIds || !w)
        return;
    p->widgetIds->insert(static_cast<intptr_t>(w->getId()), w);
    if (w->getType() == GWidget::kCanvasUnit) {
        auto* u = static_cast<GVMCanvasUnit*>(w);
        if (p->canvasUnits->getObjectIndex(u) < 0)
            p->canvasUnits->add(u);
        // Each table gets a fresh empty list for the unit and keeps its own reference, so the
        // local one is released.
        for (GHashtable* t : {p->cycleLists, p->paintLists, p->packetLists, p->destroyLists}) {
            auto* list = new GVector(0, GVector::kObjects);
            t->insert(static_cast<GObject*>(u), list);
            GObject::free(list);
        }
        // Makes the next phase walk the unit and fill the new lists.
        u->setGuiCallStackValid(0);
    }
}

int GTL_removeWidget(_GTL* p, GWidget* w) {
    if (!w)
        return 0;
    // Leaving the tables may drop the last other reference, and w is still needed until the end.
    GObject::addRef(w);
    int id = w->vm(UI::kWdDestroyCallback);
    if (id != 0 && registered(p, w)) {
        // Cleared before the call, so a callback that removes the same widget again does not run
        // twice. The call comes before the removal, so the script can still look the widget up by
        // its handle.
        w->setVm(UI::kWdDestroyCallback, 0);
        call_widget(w, id);
    }
    int removed = 0;
    if (is_ui(p) && p->widgetIds) {
        if (w->getType() == GWidget::kCanvasUnit) {
            for (GHashtable* t : {p->cycleLists, p->paintLists, p->packetLists, p->destroyLists})
                if (t)
                    t->remove(static_cast<GObject*>(w));
            if (p->canvasUnits)
                p->canvasUnits->remove(w);
        }
        // The destroy callback may have removed the widget already, or the id may belong to
        // another one by now; then the entry is left alone and the result is 0.
        if (p->widgetIds->searchNR(w->getId()) == w) {
            p->widgetIds->remove(static_cast<intptr_t>(w->getId()));
            removed = 1;
        }
    }
    GObject::free(w);
    return removed;
}

GWidget* GTL_getWidgetByVmaddr(_GTL* p, int handle) {
    if (!is_ui(p) || !p->widgetIds || !p->vm || handle == 0)
        return nullptr;
    _object* o = uivm_followPointer(p->vm, handle);
    if (!o || o->tag != TAG_INTARR)
        return nullptr;
    auto* data = reinterpret_cast<_intarr*>(o);
    if (data->length <= UI::kWdClientId)
        return nullptr;
    auto* w = static_cast<GWidget*>(p->widgetIds->searchNR(data->data[UI::kWdClientId]));
    // Element 1 is the script's to write: the widget must be the one made
    // over this very array.
    if (!w || w->dataNR() != data)
        return nullptr;
    return GObject::ref(w);
}

void GTL_guiPushEvent(_GTL* p, GEvent* e) {
    if (is_ui(p) && p->eventQueue && e)
        p->eventQueue->add(e);
}

GEvent* GTL_guiPumpEvent(_GTL* p) {
    if (!is_ui(p) || !p->eventQueue || p->eventQueue->isEmpty())
        return nullptr;
    // The reference is taken before the removal, so the event outlives its place in the queue; the
    // caller has to free it.
    auto* e = static_cast<GEvent*>(p->eventQueue->getObjectByIndex(0));
    p->eventQueue->removeByIndex(0);
    return e;
}

// -1 means there are no units; 0 also stands for no visible modal unit, which puts all units in
// reach of input.
int GTL_findStartCanvasunitIndex(_GTL* p) {
    if (!is_ui(p) || !p->canvasUnits || p->canvasUnits->isEmpty())
        return -1;
    for (int i = p->canvasUnits->getSize() - 1; i >= 0; --i) {
        auto* u = static_cast<GVMCanvasUnit*>(p->canvasUnits->objectAtNR(i));
        if (u->isVisible() && u->isModal())
            return i;
    }
    return 0;
}

GtlUiServices ui_program_services() {
    GtlUiServices s = {};
    s.init = init_tables;
    s.release = release_tables;
    s.clear = clear_tables;
    s.processDestroy = process_destroy;
    // One function serves the three phases; these lambdas only fix its phase argument.
    s.cycleCallbacks = [](_GTL* p) { run_phase(p, kPhaseCycle); };
    s.packetCallbacks = [](_GTL* p) { run_phase(p, kPhasePacket); };
    s.paintCallbacks = [](_GTL* p) { run_phase(p, kPhasePaint); };
    s.cycleUI = cycle_ui;
    s.canvasUnitCount = canvas_unit_count;
    s.clearInputQueue = [] {
        if (UI::GGui* gui = UI::GGui::instance)
            if (gui->inputManagerNR())
                gui->inputManagerNR()->clearInputQueue();
    };
    return s;
}

void GTL_applyTheme(_GTL* program, UI::GTheme* theme) {
    if (!program || !program->widgetIds)
        return;
    UI::GHashtable* table = program->widgetIds;
    for (int i = 0; i < table->count(); ++i) {
        auto* w = static_cast<UI::GWidget*>(table->searchByIndex(i));
        if (!w)
            continue;
        // No theme, or none for this type, gives a null implementation. setTheme is called with it
        // all the same, so the widget does not keep the one from an earlier theme.
        UI::GThemeImpl* impl = theme ? theme->getThemeImpl(w->vm(UI::kWdType)) : nullptr;
        w->setTheme(impl);
        UI::GObject::free(impl);
        UI::GObject::free(w);
    }
}
