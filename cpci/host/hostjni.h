// Small JNI helpers of the host services: Java strings made from a text's
// UTF-8 form, and Java string arrays.
#pragma once

#include <jni.h>

struct _wstring;
struct _objectarr;

// A new local Java string from the UTF-8 form of the text (units are
// encoded one by one, so the bytes are also valid modified UTF-8); null for
// a null text. A unit 0 ends the text there.
jstring host_new_string_utf8(JNIEnv* env, _wstring* s);
// A new local String[] of the array's texts (UTF-8 form each; elements that
// are not texts become null); null for a null array or when the VM fails.
jobjectArray host_new_string_array(JNIEnv* env, _objectarr* texts);

class LocalUtf8String {
public:
    LocalUtf8String(JNIEnv* env, _wstring* s) : m_env(env), m_string(env ? host_new_string_utf8(env, s) : nullptr) {}
    ~LocalUtf8String() {
        if (m_env && m_string)
            m_env->DeleteLocalRef(m_string);
    }
    LocalUtf8String(const LocalUtf8String&) = delete;
    LocalUtf8String& operator=(const LocalUtf8String&) = delete;
    jstring get() const { return m_string; }

private:
    JNIEnv* m_env;
    jstring m_string;
};
