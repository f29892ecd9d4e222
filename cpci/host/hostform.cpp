// Host forms through FormCallback, the form waiting state and the web
// widget's host form.
#include "cpci/host/hostform.h"


#include "cpci/host/hostjni.h"
#include "cpci/host/hostui.h"
#include "cpci/hostcall/hostcall.h"
#include "cpci/services/services.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/tags.h"

namespace {

// Drives forms that live in the Java host: an operation looks up a static FormCallback method,
// turns its texts into local Java strings and passes the global reference kept in _form. Closing
// works through two static slots, one for a waiting VM and one for a return function, both emptied
// by NotifyResumeUI. CWebForm fills both in loadURL before it shows its form, and its destructor
// takes back the return function if it is still its own.
constexpr const char* kFormClass = "com/ruk/zelbar/FormCallback";

_object* as_object(_uivm* vm) { return reinterpret_cast<_object*>(vm); }

// A null form is passed to the host as a null reference, so the operations need no check of their
// own before the call.
jobject host_form(_form* f) { return f ? f->form : nullptr; }

}  // namespace

_uivm* Form::m_vmForm = nullptr;
FormReturnFunc Form::m_formReturnFunc = nullptr;
void* Form::m_param = nullptr;

// ---------------------------------------------------------------- _form

_form* form_create(jobject hostForm) {
    JNIEnv* env = jni_get_env();
    if (!env || !hostForm)
        return nullptr;
    auto* f = reinterpret_cast<_form*>(object_create(TAG_FORM, sizeof(_form)));
    if (!f)
        return nullptr;
    // A local reference ends with the native call that made it and is bound to its thread. The
    // global one stays valid until form_free deletes it.
    f->form = env->NewGlobalRef(hostForm);
    jni_clear_exception(env, "NewGlobalRef");
    return f;
}

// Frees the memory directly instead of counting a reference down, so nobody else may still use the
// form after this. Null is accepted, which covers a CWebForm whose Form_Create failed.
void form_free(_form* f) {
    if (!f)
        return;
    JNIEnv* env = jni_get_env();
    if (env && f->form)
        env->DeleteGlobalRef(f->form);
    f->form = nullptr;
    Memory_Free(f);
}

// ---------------------------------------------------------------- form operations

_form* Form::Form_Create(_wstring* title) {
    HostMethod m(kFormClass, "Form_Create", "(Ljava/lang/String;)Ljavax/microedition/lcdui/Form;");
    if (!m)
        return nullptr;
    LocalUtf8String t(m.env(), title);
    jobject hostForm = m.callObject(t.get());
    if (!hostForm)
        return nullptr;
    _form* f = form_create(hostForm);
    // form_create has taken a global reference of its own, so the local one can go whether or not
    // a _form was made.
    m.env()->DeleteLocalRef(hostForm);
    return f;
}

void Form::Form_Show(_form* form) {
    HostMethod m(kFormClass, "Form_Show", "(Ljavax/microedition/lcdui/Form;)V");
    m.callVoid(host_form(form));
}

void Form::Form_AddCommand(_form* form, _wstring* label, int a, int b) {
    HostMethod m(kFormClass, "Form_AddCommand", "(Ljavax/microedition/lcdui/Form;Ljava/lang/String;II)V");
    if (!m)
        return;
    LocalUtf8String l(m.env(), label);
    m.callVoid(host_form(form), l.get(), static_cast<jint>(a), static_cast<jint>(b));
}

void Form::Form_AppendWappageWithMessage(_form* form, _wstring* url, _wstring* message) {
    HostMethod m(kFormClass, "Form_AppendWappageWithMessage",
                 "(Ljavax/microedition/lcdui/Form;Ljava/lang/String;Ljava/lang/String;)V");
    if (!m)
        return;
    LocalUtf8String u(m.env(), url);
    LocalUtf8String t(m.env(), message);
    m.callVoid(host_form(form), u.get(), t.get());
}

_wstring* Form::Form_GetLastSelection() {
    HostMethod m(kFormClass, "Form_GetLastSelection", "()Ljava/lang/String;");
    if (!m)
        return nullptr;
    auto s = static_cast<jstring>(m.callObject());
    // The conversion reads from the Java string, so it has to come before the local reference is
    // dropped.
    _wstring* r = jni_to_wstring(m.env(), s);
    jni_delete_local(m.env(), s);
    return r;
}

void Form::Form_AppendWappage(_form* form, _wstring* url) {
    HostMethod m(kFormClass, "Form_AppendWappage", "(Ljavax/microedition/lcdui/Form;Ljava/lang/String;)V");
    if (!m)
        return;
    LocalUtf8String u(m.env(), url);
    m.callVoid(host_form(form), u.get());
}

void Form::Form_AppendTextField(_form* form, _wstring* label, _wstring* text, int a, int b) {
    HostMethod m(kFormClass, "Form_AppendTextField",
                 "(Ljavax/microedition/lcdui/Form;Ljava/lang/String;Ljava/lang/String;II)V");
    if (!m)
        return;
    LocalUtf8String l(m.env(), label);
    LocalUtf8String t(m.env(), text);
    m.callVoid(host_form(form), l.get(), t.get(), static_cast<jint>(a), static_cast<jint>(b));
}

void Form::Form_AppendTextFieldWithBtn(_form* form, _wstring* label, _wstring* text, int a, int b,
                                       uint8_t withButton, _wstring* button) {
    HostMethod m(kFormClass, "Form_AppendTextFieldWithBtn",
                 "(Ljavax/microedition/lcdui/Form;Ljava/lang/String;Ljava/lang/String;IIZLjava/lang/String;)V");
    if (!m)
        return;
    LocalUtf8String l(m.env(), label);
    LocalUtf8String t(m.env(), text);
    LocalUtf8String bt(m.env(), button);
    // A withButton of any non-zero value becomes JNI_TRUE, because the Z in the signature expects
    // a plain 0 or 1.
    m.callVoid(host_form(form), l.get(), t.get(), static_cast<jint>(a), static_cast<jint>(b),
               static_cast<jboolean>(withButton ? JNI_TRUE : JNI_FALSE), bt.get());
}

void Form::Form_AppendChoiceGroup(_form* form, _wstring* label, int kind, _objectarr* choices) {
    HostMethod m(kFormClass, "Form_AppendChoiceGroup",
                 "(Ljavax/microedition/lcdui/Form;Ljava/lang/String;I[Ljava/lang/String;)V");
    if (!m)
        return;
    LocalUtf8String l(m.env(), label);
    // Null choices give a null array, and the call to the host is still made with it.
    jobjectArray array = host_new_string_array(m.env(), choices);
    m.callVoid(host_form(form), l.get(), static_cast<jint>(kind), array);
    jni_delete_local(m.env(), array);
}

void Form::Form_InsertStringItem(_form* form, int index, _wstring* label, _wstring* text) {
    HostMethod m(kFormClass, "Form_InsertStringItem",
                 "(Ljavax/microedition/lcdui/Form;ILjava/lang/String;Ljava/lang/String;)V");
    if (!m)
        return;
    LocalUtf8String l(m.env(), label);
    LocalUtf8String t(m.env(), text);
    m.callVoid(host_form(form), static_cast<jint>(index), l.get(), t.get());
}

void Form::Form_SetTextField(_form* form, int index, _wstring* text) {
    HostMethod m(kFormClass, "Form_SetTextField", "(Ljavax/microedition/lcdui/Form;ILjava/lang/String;)V");
    if (!m)
        return;
    LocalUtf8String t(m.env(), text);
    m.callVoid(host_form(form), static_cast<jint>(index), t.get());
}

_wstring* Form::Form_GetFieldText(_form* form, int index) {
    HostMethod m(kFormClass, "Form_GetFieldText", "(Ljavax/microedition/lcdui/Form;I)Ljava/lang/String;");
    if (!m)
        return nullptr;
    auto s = static_cast<jstring>(m.callObject(host_form(form), static_cast<jint>(index)));
    _wstring* r = jni_to_wstring(m.env(), s);
    jni_delete_local(m.env(), s);
    return r;
}

void Form::Form_SetChoiceSelection(_form* form, int index, _booleanarr* selection) {
    HostMethod m(kFormClass, "Form_SetChoiceSelection", "(Ljavax/microedition/lcdui/Form;I[Z)V");
    if (!m)
        return;
    JNIEnv* env = m.env();
    // A null selection stays a null array and is still sent, while an empty one becomes a Java
    // array of length 0.
    jbooleanArray array = nullptr;
    if (selection) {
        array = env->NewBooleanArray(selection->length);
        // A failed allocation leaves an exception pending, and most JNI calls are not allowed
        // until it is cleared. The host is not called in that case.
        if (jni_clear_exception(env, "NewBooleanArray"))
            return;
        for (int i = 0; i < selection->length; ++i) {
            // Flags are normalised one by one, so a stored 5 reaches Java as true.
            jboolean v = selection->data[i] ? JNI_TRUE : JNI_FALSE;
            env->SetBooleanArrayRegion(array, i, 1, &v);
        }
    }
    m.callVoid(host_form(form), static_cast<jint>(index), array);
    jni_delete_local(env, array);
}

_booleanarr* Form::Form_GetChoiceSelection(_form* form, int index) {
    HostMethod m(kFormClass, "Form_GetChoiceSelection", "(Ljavax/microedition/lcdui/Form;I)[Z");
    if (!m)
        return nullptr;
    JNIEnv* env = m.env();
    auto array = static_cast<jbooleanArray>(m.callObject(host_form(form), static_cast<jint>(index)));
    if (!array)
        return nullptr;
    jsize n = env->GetArrayLength(array);
    _booleanarr* r = booleanarr_create(n);
    // When booleanarr_create fails the loop is skipped rather than returning early, so the Java
    // array is still released and null is returned.
    for (jsize i = 0; r && i < n; ++i) {
        jboolean v = JNI_FALSE;
        env->GetBooleanArrayRegion(array, i, 1, &v);
        r->data[i] = v ? 1 : 0;
    }
    jni_clear_exception(env, "GetBooleanArrayRegion");
    env->DeleteLocalRef(array);
    return r;
}

int Form::Form_GetTextFieldCaretPosition(_form*, int) { return 0; }

// ---------------------------------------------------------------- waiting for a form

void Form::Form_resgisterFunc(FormReturnFunc function, void* parameter) {
    m_formReturnFunc = function;
    m_param = parameter;
}

void Form::Form_unregisterFunc(void* parameter) {
    // The parameter tells whose registration this is. If web form A loads a page, then B does, the
    // slot holds B; destroying A afterwards finds a different parameter and leaves B registered.
    if (m_formReturnFunc && m_param == parameter) {
        m_formReturnFunc = nullptr;
        m_param = nullptr;
    }
}

void Form::setWaitingVM(_uivm* vm) {
    // Reference first, release second: setting the VM that is already waiting must not free it
    // before it is stored again.
    if (vm)
        object_addref(as_object(vm));
    _uivm* old = m_vmForm;
    m_vmForm = vm;
    if (old)
        object_free(as_object(old));
}

void Form::NotifyResumeUI() {
    if (_uivm* vm = m_vmForm) {
        // The slot is emptied before the resume, so a script that opens another form can become
        // the next waiter without being wiped out here. The reference held by the slot moves to
        // the local vm and is released after the resume.
        m_vmForm = nullptr;
        KAVRO_SERVICE_DO(cpci, resumeVm, vm, 1);
        object_free(as_object(vm));
    }
    // Read only after the script was resumed, so a function registered or dropped during the
    // resume is what counts here.
    if (FormReturnFunc f = m_formReturnFunc) {
        void* parameter = m_param;
        // Function and parameter are cleared before the call, which makes a registration work once
        // and lets the function register a new one. For a web form the call arrives in
        // CWebForm::close with status 0.
        m_formReturnFunc = nullptr;
        m_param = nullptr;
        f(parameter, 0);
    }
}

// ---------------------------------------------------------------- the web widget's form

CWebForm::CWebForm(void* owner, void* program, _wstring* title)
    : m_owner(owner), m_program(program), m_form(Form::Form_Create(title)) {}

// The registration goes before the form, so the slot no longer names this object once its parts
// are freed. The waiting VM is left alone; NotifyResumeUI or a later setWaitingVM releases it.
CWebForm::~CWebForm() {
    Form::Form_unregisterFunc(this);
    form_free(m_form);
}

void CWebForm::loadURL(_wstring* url, int, _wstring* message) {
    // Return function and waiting VM are both in place before Form_Show, so a close that follows
    // quickly already finds them.
    Form::Form_resgisterFunc(&CWebForm::close, this);
    // The reference obtained here is given back below, since setWaitingVM holds its own. With no
    // topUiVm service, or no VM from it, the waiting slot is cleared and a close then only runs
    // the return function.
    _uivm* vm = g_hostUiServices.topUiVm ? g_hostUiServices.topUiVm() : nullptr;
    Form::setWaitingVM(vm);
    if (vm)
        object_free(as_object(vm));
    Form::Form_AppendWappageWithMessage(m_form, url, message);
    Form::Form_Show(m_form);
}

// Static, so that it fits FormReturnFunc; self is the CWebForm that loadURL registered. A non-zero
// status or a null self returns the status without touching the widget, and 0 is returned when no
// unregisterWidget service is set.
int CWebForm::close(void* self, int status) {
    if (status != 0 || !self)
        return status;
    auto* web = static_cast<CWebForm*>(self);
    if (!g_hostUiServices.unregisterWidget)
        return 0;
    // The program goes first and the owner second, the reverse of the constructor's order. Nothing
    // of web is read after the call, which matters if unregistering destroys it.
    return g_hostUiServices.unregisterWidget(web->m_program, web->m_owner);
}

void CWebForm::setCloseButtonText(_wstring* text) { Form::Form_AddCommand(m_form, text, 1, 1); }

void CWebForm::show() { Form::Form_Show(m_form); }

_wstring* CWebForm::getSelCmd() { return Form::Form_GetLastSelection(); }
