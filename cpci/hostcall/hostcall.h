// Calls into the Java host: the environment of the calling thread (attached
// on demand, detached again when an engine thread ends), class and static
// method lookup, and conversions between engine strings and Java strings.
// Every helper checks for a pending exception after each JNI call that can
// raise one, logs and clears it, and gives its empty result.
#pragma once

#include <jni.h>

#include <utility>

struct _wstring;

// The calling thread's environment. A thread the VM does not know is
// attached, and detached again when it ends; null without a VM or when the
// attach fails.
JNIEnv* jni_get_env();
// True when an exception was pending; it is logged with the place and cleared.
bool jni_clear_exception(JNIEnv* env, const char* where);
// A local class reference, or null (a missing class is logged and cleared).
jclass jni_find_class(JNIEnv* env, const char* name);
// A new local Java string of the engine string's UTF-16 units; null for a
// null string or when the VM cannot make it.
jstring jni_new_string(JNIEnv* env, _wstring* s);
// A new engine string of the Java string's UTF-16 units; null for null.
_wstring* jni_to_wstring(JNIEnv* env, jstring s);
void jni_delete_local(JNIEnv* env, jobject ref);

// One call of a static host method: finds the class and the method on the
// calling thread's environment and deletes the class reference at the end.
// Each call form gives the empty result (0, false, null) when the class or
// the method is missing or the host method throws.
class HostMethod {
public:
    HostMethod(const char* className, const char* name, const char* signature);
    ~HostMethod();
    HostMethod(const HostMethod&) = delete;
    HostMethod& operator=(const HostMethod&) = delete;

    explicit operator bool() const { return m_method != nullptr; }
    JNIEnv* env() const { return m_env; }

    template <typename... A>
    void callVoid(A... args) {
        if (!m_method)
            return;
        m_env->CallStaticVoidMethod(m_class, m_method, args...);
        jni_clear_exception(m_env, m_name);
    }
    template <typename... A>
    jint callInt(A... args) {
        if (!m_method)
            return 0;
        jint r = m_env->CallStaticIntMethod(m_class, m_method, args...);
        return jni_clear_exception(m_env, m_name) ? 0 : r;
    }
    template <typename... A>
    bool callBoolean(A... args) {
        if (!m_method)
            return false;
        jboolean r = m_env->CallStaticBooleanMethod(m_class, m_method, args...);
        return jni_clear_exception(m_env, m_name) ? false : r == JNI_TRUE;
    }
    // A local reference (the caller deletes it), or null.
    template <typename... A>
    jobject callObject(A... args) {
        if (!m_method)
            return nullptr;
        jobject r = m_env->CallStaticObjectMethod(m_class, m_method, args...);
        if (jni_clear_exception(m_env, m_name)) {
            jni_delete_local(m_env, r);
            return nullptr;
        }
        return r;
    }

private:
    JNIEnv* m_env = nullptr;
    jclass m_class = nullptr;
    jmethodID m_method = nullptr;
    const char* m_name;
};

// A Java string made for one call, deleted at the end of the scope.
class LocalString {
public:
    LocalString(JNIEnv* env, _wstring* s) : m_env(env), m_string(env ? jni_new_string(env, s) : nullptr) {}
    ~LocalString() { jni_delete_local(m_env, m_string); }
    LocalString(const LocalString&) = delete;
    LocalString& operator=(const LocalString&) = delete;
    jstring get() const { return m_string; }

private:
    JNIEnv* m_env;
    jstring m_string;
};
