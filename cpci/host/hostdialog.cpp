// Message and confirm boxes through MessageBoxProcess; connectivity.
#include "cpci/host/hostdialog.h"

#include "cpci/host/hostjni.h"
#include "cpci/hostcall/hostcall.h"
#include "cpci/services/services.h"
#include "lib/object.h"

namespace {

// Shows the Java host's message and confirm boxes and keeps the script that asked until a button
// press comes back. showSystemConfirm stores the waiting VM, asks for the box and returns at once;
// the answer comes later through showSystemConfirmAnswered, which resumes and releases that VM.
// There is one slot for the waiter, so a second confirm replaces the first.
constexpr const char* kMessageBoxClass = "com/ruk/kavro/MessageBoxProcess";

// Held by a counted reference, so the script the answer is for is still
// there when the answer arrives.
_uivm* sysMsgBox_notifyVMConfirm = nullptr;

// The new VM is referenced before the old one is freed, so passing the VM that is already stored
// cannot drop its last reference in between.
void set_waiting(_uivm* vm) {
    if (vm)
        object_addref(reinterpret_cast<_object*>(vm));
    _uivm* old = sysMsgBox_notifyVMConfirm;
    sysMsgBox_notifyVMConfirm = vm;
    if (old)
        object_free(reinterpret_cast<_object*>(old));
}

}  // namespace

void setSystemMessageBoxOptions(_wstring* title, _wstring* text) {
    HostMethod m(kMessageBoxClass, "showSystemMessageBox", "(Ljava/lang/String;Ljava/lang/String;)V");
    if (!m)
        return;
    LocalString t(m.env(), title);
    LocalString x(m.env(), text);
    m.callVoid(t.get(), x.get());
}

void showSystemMessageBox() {}

int showSystemConfirm(_wstring* title, _wstring* text, _objectarr* buttons, _uivm* waitingVm) {
    set_waiting(waitingVm);
    HostMethod m(kMessageBoxClass, "showSystemConfirm", "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;)V");
    if (!m)
        return -1;
    LocalString t(m.env(), title);
    LocalString x(m.env(), text);
    jobjectArray labels = host_new_string_array(m.env(), buttons);
    m.callVoid(t.get(), x.get(), labels);
    jni_delete_local(m.env(), labels);
    return -1;
}

void showSystemConfirmAnswered(int button) {
    _uivm* vm = sysMsgBox_notifyVMConfirm;
    if (!vm || (button != 0 && button != 1))
        return;
    // Emptied before the resume, so a confirm box opened while the script runs keeps its own entry
    // in the slot. The local vm still carries the reference until object_free.
    sysMsgBox_notifyVMConfirm = nullptr;
    KAVRO_SERVICE_DO(cpci, resumeVm, vm, button == 0 ? 1 : 0);
    object_free(reinterpret_cast<_object*>(vm));
}

void showSystemConfirmRelease() { set_waiting(nullptr); }

_uivm* showSystemConfirmWaitingVM() { return sysMsgBox_notifyVMConfirm; }

int testNetworkReachability() {
    HostMethod m("com/ruk/kavro/ndk/NDKApplication", "checkConnectivity", "()I");
    return m.callInt() == 1 ? 1 : 0;
}
