// Native text fields through EditTextProcess.
#include "cpci/host/hosttextfield.h"

#include <cmath>

#include "cpci/host/hostui.h"
#include "cpci/services/services.h"
#include "cpci/hostcall/hostcall.h"
#include "lib/string.h"

namespace {

// Each instance method looks up one EditTextProcess method and passes the stored host object as
// its first argument, so the constructor must obtain that object before the other calls have a box
// to act on. The focused pointer is shared by all fields: requestFocus sets it, FinishInput reads
// it and the destructor clears it.
constexpr const char* kEditClass = "com/ruk/kavro/EditTextProcess";

UI::GTextField* focused = nullptr;

// Logical to device pixels in single precision, truncated toward zero; a
// product outside the int range gives the range's end.
jint scaled(int v, float scale) {
    // With a scale of 1.5, 7 becomes 10.5 and gives 10, while -7 gives -10.
    float p = static_cast<float>(v) * scale;
    // NaN fails both range comparisons below and would reach the cast, where the conversion is
    // undefined.
    if (std::isnan(p))
        return 0;
    // As a float this limit is 2147483648, so every value that passes the test fits the int cast.
    if (p >= 2147483647.0f)
        return 2147483647;
    if (p <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<jint>(p);
}

}  // namespace

CAndroidTextField::CAndroidTextField(int flags, UI::GTextField* owner) : m_owner(owner), m_flags(flags) {
    {
        HostMethod m(kEditClass, "createOneEditText2", "(I)Lcom/ruk/kavro/EditTextAttr;");
        if (m) {
            jobject field = m.callObject(static_cast<jint>(flags));
            if (field) {
                // A local reference ends with the native call that made it; the global one lets
                // later calls use the field.
                m_field = m.env()->NewGlobalRef(field);
                jni_clear_exception(m.env(), "NewGlobalRef");
                m.env()->DeleteLocalRef(field);
            }
        }
    }
    SetTextSize(KAVRO_SERVICE(cpci, fontSize, 0));
}

CAndroidTextField::~CAndroidTextField() {
    {
        // Must run while m_field is still valid, hence before the global reference is deleted.
        HostMethod m(kEditClass, "removeEditText", "(Lcom/ruk/kavro/EditTextAttr;)V");
        m.callVoid(m_field);
    }
    if (m_field) {
        if (JNIEnv* env = jni_get_env())
            env->DeleteGlobalRef(m_field);
        m_field = nullptr;
    }
    if (focused == m_owner)
        focused = nullptr;
}

void CAndroidTextField::setBound(int x, int y, int width, int height) {
    const float scale = KAVRO_SERVICE(cpci, viewScale, 0.0f);
    HostMethod m(kEditClass, "setBound", "(Lcom/ruk/kavro/EditTextAttr;IIII)V");
    m.callVoid(m_field, scaled(x, scale), scaled(y, scale), scaled(width, scale), scaled(height, scale));
}

void CAndroidTextField::setText(_wstring* text) {
    HostMethod m(kEditClass, "setText", "(Lcom/ruk/kavro/EditTextAttr;Ljava/lang/String;)V");
    if (!m)
        return;
    // The conversion needs the environment held by m, so the early return above has to come first.
    LocalString s(m.env(), text);
    m.callVoid(m_field, s.get());
}

_wstring* CAndroidTextField::getText() {
    HostMethod m(kEditClass, "getText", "(Lcom/ruk/kavro/EditTextAttr;)Ljava/lang/String;");
    if (!m)
        return nullptr;
    // The host string is copied into a new one before its local reference is dropped; the caller
    // owns the copy.
    auto s = static_cast<jstring>(m.callObject(m_field));
    _wstring* r = jni_to_wstring(m.env(), s);
    jni_delete_local(m.env(), s);
    return r;
}

void CAndroidTextField::requestFocus() {
    // Recorded before the lookup, so the widget counts as focused even when the host lacks the
    // method.
    focused = m_owner;
    HostMethod m(kEditClass, "requestFocus", "(Lcom/ruk/kavro/EditTextAttr;)V");
    m.callVoid(m_field);
}

void CAndroidTextField::releaseFocus() {
    HostMethod m(kEditClass, "releaseFocus", "(Lcom/ruk/kavro/EditTextAttr;)V");
    m.callVoid(m_field);
}

void CAndroidTextField::setVisible(uint8_t visible) {
    HostMethod m(kEditClass, "setVisible", "(Lcom/ruk/kavro/EditTextAttr;Z)V");
    m.callVoid(m_field, static_cast<jboolean>(visible ? JNI_TRUE : JNI_FALSE));
}

void CAndroidTextField::setMaxLength(int length) {
    HostMethod m(kEditClass, "setMaxLength", "(Lcom/ruk/kavro/EditTextAttr;I)V");
    m.callVoid(m_field, static_cast<jint>(length));
}

int CAndroidTextField::getEditID() {
    HostMethod m(kEditClass, "getEditID", "(Lcom/ruk/kavro/EditTextAttr;)I");
    return m.callInt(m_field);
}

void CAndroidTextField::SetTextSize(int size) {
    HostMethod m(kEditClass, "setTextSize", "(Lcom/ruk/kavro/EditTextAttr;I)V");
    m.callVoid(m_field, static_cast<jint>(size));
}

_object* CAndroidTextField::getOption(_wstring* name) {
    // Only bit 0 matters: flags 3 answers for the secure option, flags 2 gives null.
    if ((m_flags & 1) && string_equals_with_char(name, "IsSecureTextEntry"))
        return reinterpret_cast<_object*>(integer_create(1));
    return nullptr;
}

UI::GTextField* CAndroidTextField::focusedTextField() { return focused; }

void CAndroidTextField::FinishInput() {
    // The slot stays null until the toolkit fills it, so both pointers are tested.
    if (focused && g_hostUiServices.textFieldInputEnd)
        g_hostUiServices.textFieldInputEnd(focused);
}
