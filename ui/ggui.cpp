// The GUI singleton: shared state, touch state, and the registration,
// unregistration and handle lookup of widgets.
#include "ui/ggui.h"

#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "lib/sorthashtable.h"
#include "lib/keymaker.h"
#include "ui/gcontainer.h"
#include "ui/ginput.h"
#include "ui/ginputmanager.h"
#include "ui/gtheme.h"
#include "ui/gtlui.h"
#include "ui/gvmcanvasunit.h"

namespace UI {

// Creates the input manager, theme manager and key maker together with the singleton on the first
// getInstance call, and releases them with it. registerWidget draws an id, enters the widget into
// its program and applies the default theme. unregisterWidget works through the subtree first,
// then clears focus, pressed state and parent link before the program drops the widget.
GGui* GGui::instance = nullptr;

GGui* GGui::getInstance() {
    if (!instance)
        instance = new GGui();
    return instance;
}

// Drops one reference and leaves the pointer alone; the destructor nulls it once the last
// reference is gone, so a later getInstance builds a new object.
void GGui::tearDown() {
    if (instance)
        GObject::free(instance);
}

GGui::GGui() : input_(new GInputManager()), themeManager_(new GThemeManager()), keys_(keymaker_create()) {}

GGui::~GGui() {
    count = kDestroying;
    if (instance == this)
        instance = nullptr;
    object_free(reinterpret_cast<_object*>(graphic_));
    graphic_ = nullptr;
    keymaker_free(keys_);
    keys_ = nullptr;
    GObject::free(input_);
    input_ = nullptr;
    GObject::free(themeManager_);
    themeManager_ = nullptr;
}

void GGui::setGraphicContext(_graphic* g) {
    if (g == graphic_)
        return;
    object_addref(reinterpret_cast<_object*>(g));
    object_free(reinterpret_cast<_object*>(graphic_));
    graphic_ = g;
}

_graphic* GGui::getGraphicContext() const {
    return reinterpret_cast<_graphic*>(object_addref(reinterpret_cast<_object*>(graphic_)));
}

GInputManager* GGui::getInputManager() const { return GObject::ref(input_); }

void GGui::setInputManager(GInputManager* m) {
    if (m == input_)
        return;
    GObject::free(input_);
    input_ = m;
}

void GGui::updateTouchInfo(GTouchInput* in) {
    if (!in)
        return;
    // Every touch input shifts the positions, so the pair spans the newest movement. Only a press
    // or a release alters the flag; other input types leave it as it was.
    last_ = current_;
    current_ = in->getTouchInputPosition();
    if (in->getInputType() == kInputTouchPress)
        touchPressed_ = 1;
    else if (in->getInputType() == kInputTouchRelease)
        touchPressed_ = 0;
}

int GGui::generateWidgetClientId() { return keymaker_nextKey(keys_); }

int GGui::registerWidget(_GTL* program, GWidget* w) {
    // Refused before an id is drawn, so a rejected widget uses up no key.
    if (!program || !w || program->kind != kGtlUI || !program->widgetIds)
        return 0;
    GGui* gui = getInstance();
    w->setId(gui->generateWidgetClientId());
    GTL_addWidget(program, w);
    gui->setThemeForWidget(w);
    return 1;
}

// Without a default theme a widget keeps its own look.
void GGui::setThemeForWidget(GWidget* w) {
    GTheme* theme = themeManager_ ? themeManager_->defaultThemeNR() : nullptr;
    if (!w || !theme)
        return;
    GThemeImpl* impl = theme->getThemeImpl(w->vm(kWdType));
    w->setTheme(impl);
    GObject::free(impl);
}

void GGui::notifyThemeChanged(GTheme* theme) {
    _GTLManager* m = gtlm_current();
    if (!m || !m->programs)
        return;
    for (int i = 0; i < sorthashtable_size(m->programs); ++i) {
        _object* o = sorthashtable_getValue(m->programs, i);
        if (o && o->tag == TAG_GTL && reinterpret_cast<_GTL*>(o)->kind == kGtlUI)
            GTL_applyTheme(reinterpret_cast<_GTL*>(o), theme);
        // sorthashtable_getValue hands out a reference, so each entry is released here, also those
        // skipped for their tag or kind.
        object_free(o);
    }
}

int GGui::unregisterWidget(_GTL* program, GWidget* w) {
    if (!w)
        return 0;
    // Held throughout: destroy callbacks may drop every other reference.
    GObject::addRef(w);
    if (w->isContainer()) {
        auto* c = static_cast<GContainer*>(w);
        // The starting count caps the number of passes, and the live count ends the walk early
        // when callbacks have removed more children. Index 0 is right on each pass because the
        // front child has left by the end of it.
        for (int n = c->getChildrenCount(); n > 0 && c->getChildrenCount() > 0; --n) {
            GWidget* child = c->getChildWidgetAt(0);
            // Without a parent link the recursive call would skip its own removal step, so the
            // child leaves the list here. The reference from getChildWidgetAt keeps it alive until
            // the end of the pass.
            if (!child->getParentNR())
                c->removeByIndex(0);
            unregisterWidget(child->programNR(), child);
            // A child whose link names another parent leaves this list too,
            // so the walk always ends.
            if (c->childAtNR(0) == child)
                c->removeByIndex(0);
            GObject::free(child);
        }
    }
    w->releaseFocus();
    if (GWidget* unit = w->getVmCanvasUnitNR()) {
        auto* u = static_cast<GVMCanvasUnit*>(unit);
        // The canvas unit must not go on naming a widget that is leaving as its pressed one.
        if (u->pressedNR() == w)
            u->setPressedWidget(nullptr);
        u->setGuiCallStackValid(0);
    }
    if (GContainer* parent = w->getParentNR())
        parent->remove(w);
    // The widget leaves the program that owns it, whatever the caller named.
    (void)program;
    int removed = GTL_removeWidget(w->programNR(), w);
    GObject::free(w);
    return removed;
}

GWidget* GGui::getClientWidgetByVmAddr(_GTL* program, int handle) { return GTL_getWidgetByVmaddr(program, handle); }

}  // namespace UI
