// The countdown labels' expiry: the script callback, run with the widget
// and its VM held so a callback that destroys either cannot pull them away
// from under the rest of the rule.
#include "game/widgets/gcountdown.h"

#include "kavro/programs/gtl.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/ref.h"
#include "ui/gwidget.h"

namespace UI {

void countdown_expire(GWidget* w) {
    const int id = w->vm(kCdCallback);
    if (id < 0)
        return;
    if (id == 0) {
        w->setVm(kCdEndTime, 0);
        return;
    }
    GObject::addRef(w);
    _GTL* p = w->programNR();
    _uivm* vm = p && !p->closing ? p->vm : nullptr;
    if (vm) {
        Ref<_uivm> hold = Ref<_uivm>::addref(vm);
        if (_intarr* args = intarr_create(1)) {
            args->data[0] = uivm_makeTempObject(vm, reinterpret_cast<_object*>(w->dataNR()));
            uivm_callback_by_id(vm, id, args);
            object_free(reinterpret_cast<_object*>(args));
        }
    }
    w->setVisible(0);
    w->setVm(kCdEndTime, 0);
    GObject::free(w);
}

}  // namespace UI
