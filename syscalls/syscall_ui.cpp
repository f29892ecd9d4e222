// The widget toolkit's system calls (0x2000-0x2FFF), installed into the VM
// core's gui slot: widget handles are the script's data arrays, turned into
// widgets through the calling UI program's table. Calls from a VM that no UI
// program owns do nothing and answer 0.
#include "syscalls/syscall_ui.h"

#include <initializer_list>

#include "render/graphic/graphic.h"
#include "framework/gamemain.h"
#include "kavro/programs/gtl.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "lib/object.h"
#include "ui/gadvgridlayout.h"
#include "ui/gborderlayout.h"
#include "ui/gcheckbox.h"
#include "ui/gcontainer.h"
#include "ui/gevent.h"
#include "ui/ggui.h"
#include "ui/gicon.h"
#include "ui/glabel.h"
#include "ui/glayout.h"
#include "ui/gprogressbar.h"
#include "ui/gtextarea.h"
#include "ui/gtextfield.h"
#include "ui/gtlui.h"
#include "ui/gvector.h"
#include "ui/gvmcanvasunit.h"
#include "ui/gwidget.h"

namespace {

using UI::GContainer;
using UI::GObject;
using UI::GWidget;

// A widget looked up for the span of one call; the reference is dropped at
// the end of the call.
class Held {
public:
    // The lookup yields a reference of its own, which the destructor gives back. Without a
    // program, or for an unknown handle, the pointer is null and the typed getters below return
    // null too.
    Held(_GTL* p, int handle) : w_(p ? UI::GGui::getClientWidgetByVmAddr(p, handle) : nullptr) {}
    ~Held() { GObject::free(w_); }
    // A copy would drop the same reference a second time in its destructor.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    GWidget* get() const { return w_; }
    // This and the getters below are checked casts: a handle of the wrong widget type gives null,
    // so callers need only one test for both a missing and an unsuitable widget.
    GContainer* container() const { return w_ && w_->isContainer() ? static_cast<GContainer*>(w_) : nullptr; }
    // Buttons pass as well, because they are GLabel objects made by GLabel::createButton.
    UI::GLabel* label() const {
        return w_ && (w_->getType() == GWidget::kLabel || w_->getType() == GWidget::kButton)
                   ? static_cast<UI::GLabel*>(w_)
                   : nullptr;
    }
    UI::GImageNumber* imageNumber() const {
        return w_ && w_->getType() == GWidget::kImageNumber ? static_cast<UI::GImageNumber*>(w_) : nullptr;
    }
    UI::GGameIcon* gameIcon() const {
        return w_ && w_->getType() == GWidget::kGameIcon ? static_cast<UI::GGameIcon*>(w_) : nullptr;
    }
    // Uses dynamic_cast where the others compare the type code, so classes derived from GTextArea
    // are accepted too.
    UI::GTextArea* textArea() const { return dynamic_cast<UI::GTextArea*>(w_); }
    UI::GTextField* textField() const {
        return w_ && w_->getType() == GWidget::kTextField ? static_cast<UI::GTextField*>(w_) : nullptr;
    }
    UI::GVMCanvasUnit* unit() const {
        return w_ && w_->getType() == GWidget::kCanvasUnit ? static_cast<UI::GVMCanvasUnit*>(w_) : nullptr;
    }

private:
    // May be null; otherwise it carries the one reference this object has to drop.
    GWidget* w_;
};

// A temporary handle of a widget's data array (the widget stays the
// caller's); 0 for none.
int widget_handle(_uivm* vm, GWidget* w) {
    return w ? sc_return_borrowed(vm, reinterpret_cast<_object*>(w->dataNR())) : 0;
}

// Answers a new int array holding the values in the order given, or 0 when the array can't be
// made. Events, positions and rectangles reach the script this way.
int new_ints(_uivm* vm, std::initializer_list<int> values) {
    _intarr* a = intarr_create(static_cast<int>(values.size()));
    if (!a)
        return 0;
    int i = 0;
    for (int v : values)
        a->data[i++] = v;
    return sc_return(vm, a);
}

// Optional name or text: null passes; another kind fails the call.
bool optional_string(_uivm* vm, int handle, _wstring** out) {
    _object* o = nullptr;
    if (!sc_may(vm, handle, TAG_WSTRING, &o))
        return false;
    *out = reinterpret_cast<_wstring*>(o);
    return true;
}

// Registration takes the program's reference; the factory's goes.
int registered(_GTL* p, GWidget* w, int handle) {
    // A widget that couldn't be created is not registered, and the script gets 0 instead of its
    // handle.
    if (!w)
        return 0;
    UI::GGui::registerWidget(p, w);
    GObject::free(w);
    // The script's own data array stands for the widget from now on, so its handle is returned and
    // no new one is made.
    return handle;
}

// Makes a widget around the int array in a[0], with an optional name in a[1]. These and the other
// objects a type needs are checked before its create call, so a bad argument leaves nothing half
// registered.
int factory(_uivm* vm, _GTL* p, int number, int32_t* a) {
    auto* data = sc_need_as<_intarr>(vm, a[0], TAG_INTARR);
    _wstring* name = nullptr;
    if (!data || !optional_string(vm, a[1], &name))
        return 0;
    switch (number) {
    case kScUiMakeProgressBar: {
        auto* frame = sc_need_as<_imageset>(vm, a[2], TAG_IMAGESET);
        // The second image set is looked up only after the first has passed, so one test on
        // content covers both.
        auto* content = frame ? sc_need_as<_imageset>(vm, a[3], TAG_IMAGESET) : nullptr;
        if (!content)
            return 0;
        return registered(p, UI::GProgressBar::create(p, data, name, frame, content, a[4], a[5], a[6], a[7], a[8], a[9]),
                          a[0]);
    }
    case kScUiMakeGameIcon: {
        auto* players = sc_need_as<_objectarr>(vm, a[2], TAG_OBJECTARR);
        return players ? registered(p, UI::GGameIcon::create(p, data, name, players), a[0]) : 0;
    }
    case kScUiMakeImageNumber: {
        auto* glyphs = sc_need_as<_imageset>(vm, a[2], TAG_IMAGESET);
        return glyphs ? registered(p, UI::GImageNumber::create(p, data, name, glyphs), a[0]) : 0;
    }
    case kScUiMakeIcon: return registered(p, UI::GIcon::create(p, data, name), a[0]);
    // These four share the optional text in a[2]: null is allowed, an object of another kind fails
    // the call.
    case kScUiMakeLabel:
    case kScUiMakeButton:
    case kScUiMakeCheckBox:
    case kScUiMakeRadioButton: {
        _wstring* text = nullptr;
        if (!optional_string(vm, a[2], &text))
            return 0;
        if (number == kScUiMakeCheckBox)
            return registered(p, UI::GCheckBox::create(p, data, name, text), a[0]);
        if (number == kScUiMakeRadioButton)
            return registered(p, UI::GRadioButton::create(p, data, name, text), a[0]);
        if (number == kScUiMakeLabel)
            return registered(p, UI::GLabel::create(p, data, name, text), a[0]);
        UI::GLabel* b = UI::GLabel::createButton(p, data, name, text);
        if (!b)
            return 0;
        // Doesn't go through registered(), because the focusable flag is set after registration
        // and the local reference has to last until then.
        UI::GGui::registerWidget(p, b);
        b->setVm(UI::kWdFocusable, 1);
        GObject::free(b);
        return a[0];
    }
    case kScUiMakeTextArea: return registered(p, UI::GTextArea::create(p, data, name), a[0]);
    // Passes only the low byte of a[2], while the Ex form below hands the whole int to a different
    // create function.
    case kScUiMakeTextField:
        return registered(p, UI::GTextField::create(p, data, name, static_cast<uint8_t>(a[2])), a[0]);
    case kScUiMakeTextFieldEx: return registered(p, UI::GTextField::createWithKind(p, data, name, a[2]), a[0]);
    case kScUiMakeWidget: return registered(p, GWidget::create(p, data, name), a[0]);
    case kScUiMakeContainer: return registered(p, GContainer::create(p, data, name), a[0]);
    case kScUiMakeCanvasUnit: return registered(p, UI::GVMCanvasUnit::create(p, data, name), a[0]);
    default: return 0;
    }
}

// Counts decimal digits, with 1 for anything below 10, negative numbers included. For 123 the
// quotient starts at 12 and the count at 1; two more divisions empty the quotient and make it 3.
int digit_count(int n) {
    int q = n / 10;
    if (q <= 0)
        return 1;
    int count = 1;
    while (q != 0) {
        q /= 10;
        ++count;
    }
    return count;
}

// Differs from digit_count for negative numbers, which give 0 here. Zero needs its own case, since
// the loop would not run and would count no digit; 123 takes three divisions and gives 3.
int digit_count_signed(int n) {
    if (n == 0)
        return 1;
    if (n < 0)
        return 0;
    int count = 0;
    while (n != 0) {
        n /= 10;
        ++count;
    }
    return count;
}

// Frees each element of an int array that is a live heap handle and clears
// it; other values stay.
void free_handles(_uivm* vm, _object* o) {
    // Null and objects other than int arrays are ignored, so callers may pass whatever they found.
    if (!o || o->tag != TAG_INTARR)
        return;
    auto* a = reinterpret_cast<_intarr*>(o);
    for (int i = 0; i < a->length; ++i) {
        // Looking the handle up first leaves entries that lead to no object untouched. Setting a
        // freed entry to zero keeps a second call with the same array from freeing it again.
        if (a->data[i] != 0 && uivm_followPointer(vm, a->data[i])) {
            uivm_freeAddr(vm, a->data[i]);
            a->data[i] = 0;
        }
    }
}

// Builds an int array with a handle for each child, in the container's order; an empty container
// gives an empty array.
int children(_uivm* vm, GContainer* c) {
    int n = c->getChildrenCount();
    _intarr* out = intarr_create(n);
    if (!out)
        return 0;
    for (int i = 0; i < n; ++i)
        out->data[i] = uivm_realize(vm, widget_handle(vm, c->childAtNR(i)));
    return sc_return(vm, out);
}

// Takes one event from the program and turns it into an int array that starts with type and
// source. Key and touch events have four entries, action events three and focus events two. An
// event of another class is used up as well, but answers 0 like an empty queue.
int pull_event(_uivm* vm, _GTL* p) {
    UI::GEvent* e = GTL_guiPumpEvent(p);
    if (!e)
        return 0;
    int type = e->getEventType();
    int source = widget_handle(vm, e->sourceNR());
    int result = 0;
    if (auto* k = dynamic_cast<UI::GKeyEvent*>(e)) {
        result = new_ints(vm, {type, source, k->getKeyCode(), k->getModifierCode()});
    } else if (auto* t = dynamic_cast<UI::GTouchEvent*>(e)) {
        UI::GPoint pos = t->getTouchEventPos();
        result = new_ints(vm, {type, source, pos.x, pos.y});
    } else if (auto* ac = dynamic_cast<UI::GActionEvent*>(e)) {
        // The third entry is itself a handle, made from the action's id, and not a plain number as
        // in key and touch events.
        result = new_ints(vm, {type, source, sc_return(vm, ac->getActionId())});
    } else if (dynamic_cast<UI::GFocusEvent*>(e)) {
        result = new_ints(vm, {type, source});
    }
    // Released only after its source, position and codes have been copied out, as these come from
    // the event.
    GObject::free(e);
    return result;
}

int graphic_call(_uivm* vm, int number, int32_t* a) {
    // Accepts only the exact graphic tag, not the whole graphic family that the text calls allow.
    auto* g = sc_need_as<_graphic>(vm, a[0], TAG_GRAPHIC);
    if (!g)
        return 0;
    switch (number) {
    case kScUiDrawText: {
        // The text is in a[5] and the position in a[1] and a[2]; a[3] and a[4] are not used.
        _wstring* text = sc_string(vm, a[5]);
        if (text)
            graphic_draw_text(g, text, a[1], a[2], 0);
        return 0;
    }
    case kScUiGetClipX: return graphic_get_clip_x(g);
    case kScUiGetClipY: return graphic_get_clip_y(g);
    case kScUiGetClipWidth: return graphic_get_clip_width(g);
    case kScUiGetClipHeight: return graphic_get_clip_height(g);
    default: return 0;
    }
}

// Installs a new layout; the container keeps the only reference.
void install(GContainer* c, UI::GLayout* layout) {
    // The layout must be set before the local reference is dropped, otherwise dropping it would
    // destroy the new object.
    c->setLayout(layout);
    GObject::free(layout);
}

int layout_call(_GTL* p, int number, GContainer* c, int32_t* a) {
    // getLayout hands out a reference that is released at the end of the function. The cases
    // therefore leave with break; a return inside the switch would skip the release.
    UI::GLayout* layout = c->getLayout();
    // Null when the container has no layout or one of another class, which the grid cases below
    // rely on.
    auto* grid = dynamic_cast<UI::GAdvGridLayout*>(layout);
    switch (number) {
    case kScUiSetLineLayout:
        // -1 as the first value selects the layout's defaults, and a[2] and a[3] are then ignored.
        install(c, a[1] == -1 ? new UI::GLineLayout() : new UI::GLineLayout(a[1], a[2], a[3]));
        break;
    case kScUiSetBorderLayout:
        // A single -1 among the four values selects the defaults for all. The constructor takes
        // them in another order than the script passes them: second, fourth, first, third.
        install(c, a[1] == -1 || a[2] == -1 || a[3] == -1 || a[4] == -1 ? new UI::GBorderLayout()
                                                                          : new UI::GBorderLayout(a[2], a[4], a[1], a[3]));
        break;
    case kScUiSetGridLayout:
        // An existing grid is changed in place instead of replaced, a container without a layout
        // gets a new grid, and a layout of another class stays as it is.
        if (grid)
            grid->setCols(a[1])->setRows(a[2]);
        else if (!layout)
            install(c, a[1] == -1 || a[2] == -1 ? new UI::GAdvGridLayout() : new UI::GAdvGridLayout(a[1], a[2]));
        break;
    case kScUiSetGridConstraint: {
        Held child(p, a[1]);
        // Constraints are set only for a widget that lies in this container and only while its
        // layout is a grid; otherwise the call does nothing.
        if (grid && child.get() && c->IsInContainer(child.get())) {
            auto* constraints = new UI::GAdvGridLayout::GGridConstraints(a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
            grid->setConstraints(child.get(), constraints);
            // Drops the local reference once the grid has been given the constraints.
            GObject::free(constraints);
        }
        break;
    }
    case kScUiSetLayoutGaps:
        if (layout)
            layout->setHGap(a[1])->setVGap(a[2]);
        break;
    default: break;
    }
    GObject::free(layout);
    return 0;
}

// Handles the calls whose a[0] must be a container; any other widget or an unknown handle answers
// 0. The container is held for the whole call, so it stays valid while children are added, removed
// or laid out.
int container_call(_uivm* vm, _GTL* p, int number, int32_t* a) {
    Held held(p, a[0]);
    GContainer* c = held.container();
    if (!c)
        return 0;
    switch (number) {
    case kScUiAdd: {
        // The second widget is held in the same way. If it can't be found the container is left
        // unchanged, and the script gets 0 as it does after success.
        Held child(p, a[1]);
        if (child.get())
            c->add(child.get(), a[2]);
        return 0;
    }
    case kScUiRemove: {
        Held child(p, a[1]);
        if (child.get())
            c->remove(child.get());
        return 0;
    }
    case kScUiInsert: {
        Held child(p, a[1]);
        if (child.get())
            c->insert(child.get(), a[2]);
        return 0;
    }
    case kScUiPack: c->pack(); return 0;
    case kScUiSetChildrenOffset: c->setChildrenOffset(a[1], a[2]); return 0;
    case kScUiClear: c->clear(static_cast<uint8_t>(a[1])); return 0;
    case kScUiGetLayoutedWidgets: return sc_return(vm, c->getLayoutedWidgets());
    case kScUiGetChildren: return children(vm, c);
    case kScUiDoLayout: c->doLayout(); return 0;
    case kScUiIsInContainer: {
        Held w(p, a[1]);
        // 0 covers both a widget outside the container and a handle that leads to no widget.
        return w.get() && c->IsInContainer(w.get()) ? 1 : 0;
    }
    case kScUiGetChildAt: {
        // The index is checked here before the child is fetched; valid ones run from 0 to the
        // child count minus 1.
        if (a[1] < 0 || a[1] >= c->getChildrenCount())
            return 0;
        return widget_handle(vm, c->childAtNR(a[1]));
    }
    case kScUiClearLayout: c->clearLayout(); return 0;
    // The layout calls have a function of their own because they share the reference to the
    // current layout.
    case kScUiSetLineLayout:
    case kScUiSetBorderLayout:
    case kScUiSetGridLayout:
    case kScUiSetGridConstraint:
    case kScUiSetLayoutGaps:
        return layout_call(p, number, c, a);
    case kScUiRemoveAt: c->removeByIndex(a[1]); return 0;
    default: return 0;
    }
}

// Serves labels and buttons alike, since Held::label accepts both; the separate numbers for label
// text and button text lead to the same code.
int label_call(_uivm* vm, _GTL* p, int number, int32_t* a) {
    Held held(p, a[0]);
    UI::GLabel* l = held.label();
    if (!l)
        return 0;
    switch (number) {
    case kScUiSetLabelText:
    case kScUiSetButtonText:
    case kScUiSetFontName: {
        _wstring* text = nullptr;
        // Null is a valid text or font name here and goes to the setter; an object of another kind
        // changes nothing.
        if (!optional_string(vm, a[1], &text))
            return 0;
        if (number == kScUiSetFontName)
            l->setFontName(text);
        else
            l->setText(text);
        return 0;
    }
    case kScUiGetLabelText:
    case kScUiGetButtonText: return sc_return(vm, l->getText());
    case kScUiGetFontName: return sc_return(vm, l->getFontName());
    case kScUiGetFontSize: return l->getFontSize();
    case kScUiSetFontSize: l->setFontSize(a[1]); return 0;
    default: return 0;
    }
}

// Two unrelated setters share this function: the first number is the game icon's, and the
// remaining one is the image number's.
int picture_call(_uivm* vm, _GTL* p, int number, int32_t* a) {
    if (number == kScUiSetGameIconList) {
        auto* players = sc_need_as<_objectarr>(vm, a[1], TAG_OBJECTARR);
        // The list is checked before the widget is looked up, so a wrong list ends the call
        // without a lookup.
        if (!players)
            return 0;
        Held held(p, a[0]);
        if (UI::GGameIcon* icon = held.gameIcon())
            icon->setAnimateSetList(players);
        return 0;
    }
    Held held(p, a[0]);
    UI::GImageNumber* n = held.imageNumber();
    _wstring* text = nullptr;
    // A null text passes optional_string but is then ruled out, so the number shown stays as it
    // was.
    if (n && optional_string(vm, a[1], &text) && text)
        n->setNumber(text);
    return 0;
}

int text_area_call(_uivm* vm, _GTL* p, int number, int32_t* a) {
    Held held(p, a[0]);
    UI::GTextArea* t = held.textArea();
    if (!t)
        return 0;
    switch (number) {
    case kScUiSetTextAreaText: {
        _wstring* text = nullptr;
        // Null is passed on to the text area, unlike in the text field call, where the text is
        // required.
        if (optional_string(vm, a[1], &text))
            t->setText(text);
        return 0;
    }
    case kScUiTextAreaSetLines: t->setLines(); return 0;
    case kScUiGetTextAreaText: return sc_return(vm, t->getText());
    default: return 0;
    }
}

// Works on plain text fields only, and answers 0 for any other widget.
int text_field_call(_uivm* vm, _GTL* p, int number, int32_t* a) {
    Held held(p, a[0]);
    UI::GTextField* f = held.textField();
    if (!f)
        return 0;
    switch (number) {
    case kScUiGetTextFieldText: return sc_return(vm, f->getText());
    case kScUiSetTextFieldText:
        // sc_string gives null for a missing string, and the field then keeps its text.
        if (_wstring* text = sc_string(vm, a[1]))
            f->setText(text);
        return 0;
    case kScUiSetTextFieldMaxLength: f->setMaxLength(a[1]); return 0;
    // The key may be null, and the value may be an object of any kind or null, as it is followed
    // without a type check.
    case kScUiSetTextFieldOption: {
        _wstring* key = nullptr;
        if (optional_string(vm, a[1], &key))
            f->setOption(key, uivm_followPointer(vm, a[2]));
        return 0;
    }
    case kScUiGetTextFieldOption: {
        _wstring* key = nullptr;
        if (!optional_string(vm, a[1], &key))
            return 0;
        return sc_return(vm, f->getOption(key));
    }
    default: return 0;
    }
}

// Needs a canvas unit in a[0]; its own reference keeps the unit alive while it is being removed.
int unit_call(_uivm* vm, _GTL* p, int number, int32_t* a) {
    Held held(p, a[0]);
    UI::GVMCanvasUnit* u = held.unit();
    if (!u)
        return 0;
    switch (number) {
    case kScUiGetFocused: {
        GWidget* f = u->getFocusedWidget();
        int h = widget_handle(vm, f);
        // getFocusedWidget hands out a reference, so it is dropped once the handle has been made.
        // Parents and children fetched elsewhere in these calls are not released.
        GObject::free(f);
        return h;
    }
    // The unit leaves the program's list of canvas units first, where there is one, and then the
    // program itself. The order is sound only because the held reference outlasts both steps.
    case kScUiRemoveCanvasUnit:
        if (p->canvasUnits)
            p->canvasUnits->remove(u);
        GTL_removeWidget(p, u);
        return 0;
    case kScUiInvalidateCallLists: u->setGuiCallStackValid(0); return 0;
    default: return 0;
    }
}

// Holds the calls that work on a widget of any type, containers and canvas units included.
int widget_call(_uivm* vm, _GTL* p, int number, int32_t* a) {
    Held held(p, a[0]);
    GWidget* w = held.get();
    if (!w)
        return 0;
    switch (number) {
    case kScUiMoveToTop: w->requestMoveToTop(); return 0;
    case kScUiMoveToBottom: w->requestMoveToBottom(); return 0;
    case kScUiSetBound: w->setBound(a[1], a[2], a[3], a[4]); return 0;
    case kScUiRequestFocus: w->requestFocus(); return 0;
    case kScUiInvalidate: w->invalidate(); return 0;
    case kScUiValidate: w->validate(); return 0;
    case kScUiGetParent: return widget_handle(vm, w->getParentNR());
    case kScUiPaint: {
        // The graphic belongs to this call and is released after drawing. When none is available
        // the widget is not drawn.
        _graphic* g = extapi_GetSystemGraphics();
        if (g) {
            w->draw(g);
            object_free(reinterpret_cast<_object*>(g));
        }
        return 0;
    }
    case kScUiGetCanvasUnit: return widget_handle(vm, w->getVmCanvasUnitNR());
    case kScUiGetAbsPos: {
        UI::GPoint pos;
        w->getAbsolutePosition(pos);
        return new_ints(vm, {pos.x, pos.y});
    }
    case kScUiGetClip: {
        UI::GRect r;
        w->getClipArea(r);
        // The array holds x, y, width and height, not two corners.
        return new_ints(vm, {r.x(), r.y(), r.width(), r.height()});
    }
    case kScUiIsFocused: return w->isFocused() ? 1 : 0;
    // Removes the registration only; the held reference keeps the widget valid until this call
    // returns.
    case kScUiDestroy: UI::GGui::unregisterWidget(p, w); return 0;
    case kScUiSetVisible: w->setVisible(a[1] != 0 ? 1 : 0); return 0;
    // The name is optional. The clone is registered like a widget from the factory, but the script
    // didn't supply its data array, so the answer is a handle to the clone's own array instead of
    // a[0].
    case kScUiClone: {
        _wstring* name = nullptr;
        if (!optional_string(vm, a[1], &name))
            return 0;
        GWidget* clone = w->getClone(p, name);
        if (!clone)
            return 0;
        UI::GGui::registerWidget(p, clone);
        int h = widget_handle(vm, clone);
        // Dropped last, because the handle is made from the widget's data while this reference
        // still holds it.
        GObject::free(clone);
        return h;
    }
    case kScUiReleaseFocus: w->releaseFocus(); return 0;
    case kScUiLookupWidget: return 0;
    default: return 0;
    }
}

}  // namespace

// Finds the UI program a VM runs for. The owner must be a GTL of the UI kind, and this VM must be
// the very one the program names as its own; a second VM with the same owner gets null.
_GTL* gui_syscall_program(_uivm* vm) {
    if (!vm || !vm->owner || vm->owner->tag != TAG_GTL)
        return nullptr;
    auto* p = reinterpret_cast<_GTL*>(vm->owner);
    return p->kind == kGtlUI && p->vm == vm ? p : nullptr;
}

// The entry point for the toolkit's calls. It finds the calling program first and then passes the
// number to the helper for that kind of widget; the helpers look widgets up through this program,
// so they need it to be non-null.
int gui_syscall(_uivm* vm, int number, int32_t* a) {
    _GTL* p = gui_syscall_program(vm);
    // The touched-widget call reports "nothing hit" as -1, so it keeps that answer here while the
    // others give 0.
    if (!p)
        return number == kScUiGetTouchedWidget ? -1 : 0;
    switch (number) {
    case kScUiMakeWidget:
    case kScUiMakeContainer:
    case kScUiMakeCanvasUnit:
    case kScUiMakeLabel:
    case kScUiMakeButton:
    case kScUiMakeProgressBar:
    case kScUiMakeTextArea:
    case kScUiMakeTextField:
    case kScUiMakeTextFieldEx:
    case kScUiMakeCheckBox:
    case kScUiMakeRadioButton:
    case kScUiMakeGameIcon:
    case kScUiMakeIcon:
    case kScUiMakeImageNumber:
        return factory(vm, p, number, a);

    case kScUiSetGameIconList:
    case kScUiSetImageNumber:
        return picture_call(vm, p, number, a);

    case kScUiSetTextAreaText:
    case kScUiTextAreaSetLines:
    case kScUiGetTextAreaText:
        return text_area_call(vm, p, number, a);

    case kScUiGetTextFieldText:
    case kScUiSetTextFieldText:
    case kScUiSetTextFieldMaxLength:
    case kScUiSetTextFieldOption:
    case kScUiGetTextFieldOption:
        return text_field_call(vm, p, number, a);

    case kScUiSetLabelText:
    case kScUiGetLabelText:
    case kScUiSetFontName:
    case kScUiGetFontName:
    case kScUiGetFontSize:
    case kScUiSetFontSize:
    case kScUiSetButtonText:
    case kScUiGetButtonText:
        return label_call(vm, p, number, a);

    case kScUiSetCoverClip:
        // A single setting shared by the whole toolkit and not by one program or widget; only the
        // low byte of the argument counts.
        UI::enableCover = static_cast<uint8_t>(a[0]);
        return 0;

    case kScUiMoveToTop:
    case kScUiMoveToBottom:
    case kScUiSetBound:
    case kScUiRequestFocus:
    case kScUiInvalidate:
    case kScUiValidate:
    case kScUiGetParent:
    case kScUiPaint:
    case kScUiGetCanvasUnit:
    case kScUiGetAbsPos:
    case kScUiGetClip:
    case kScUiIsFocused:
    case kScUiDestroy:
    case kScUiSetVisible:
    case kScUiClone:
    case kScUiReleaseFocus:
    case kScUiLookupWidget:
        return widget_call(vm, p, number, a);

    case kScUiAdd:
    case kScUiRemove:
    case kScUiPack:
    case kScUiSetChildrenOffset:
    case kScUiClear:
    case kScUiGetLayoutedWidgets:
    case kScUiGetChildren:
    case kScUiDoLayout:
    case kScUiInsert:
    case kScUiIsInContainer:
    case kScUiGetChildAt:
    case kScUiClearLayout:
    case kScUiRemoveAt:
    case kScUiSetLineLayout:
    case kScUiSetBorderLayout:
    case kScUiSetGridLayout:
    case kScUiSetGridConstraint:
    case kScUiSetLayoutGaps:
        return container_call(vm, p, number, a);

    // The first element tells where the handles are: an integer object of value 3 points to
    // element 4, and anything else, null included, to element 2. A record of three elements with
    // the value 1 has its element 2 freed; with the value 3 the index 4 is past the end and
    // nothing happens.
    case kScUiFreeLayoutHandles: {
        auto* record = sc_need_as<_objectarr>(vm, a[0], TAG_OBJECTARR);
        if (!record || record->length < 1)
            return 0;
        _object* kind = record->data[0];
        int at = kind && kind->tag == TAG_INTEGER && reinterpret_cast<_integer*>(kind)->value == 3 ? 4 : 2;
        if (at < record->length)
            free_handles(vm, record->data[at]);
        return 0;
    }
    // free_handles accepts null, so the result of the type check can be passed straight on.
    case kScUiFreeHandles: free_handles(vm, sc_need(vm, a[0], TAG_INTARR)); return 0;

    case kScUiGetFocused:
    case kScUiRemoveCanvasUnit:
    case kScUiInvalidateCallLists:
        return unit_call(vm, p, number, a);

    case kScUiPullEvent: return pull_event(vm, p);
    // Touch positions come from the one GGui instance, so they are not tied to the calling
    // program.
    case kScUiGetTouchPos: {
        UI::GPoint pt = UI::GGui::getInstance()->getCurrentTouchPos();
        return new_ints(vm, {pt.x, pt.y});
    }
    case kScUiGetLastTouchPos: {
        UI::GPoint pt = UI::GGui::getInstance()->getLastTouchPos();
        return new_ints(vm, {pt.x, pt.y});
    }
    case kScUiDigitCount: return digit_count(a[0]);
    case kScUiDigitCountSigned: return digit_count_signed(a[0]);
    // These need a graphic and no widget, but the caller must still be a UI program, as that was
    // checked at the top.
    case kScUiDrawText:
    case kScUiGetClipX:
    case kScUiGetClipY:
    case kScUiGetClipWidth:
    case kScUiGetClipHeight:
        return graphic_call(vm, number, a);
    // Needs a container in a[0] and a point in a[1] and a[2]. Both a wrong container and a point
    // that hits nothing answer -1.
    case kScUiGetTouchedWidget: {
        Held held(p, a[0]);
        GContainer* c = held.container();
        if (!c)
            return -1;
        GWidget* hit = c->getTouchedWidget(a[1], a[2]);
        int h = hit ? widget_handle(vm, hit) : -1;
        // The hit widget comes with a reference, which is released after its handle has been made.
        GObject::free(hit);
        return h;
    }
    default: return 0;
    }
}
