// Host-call helpers: per-thread environments and checked lookups.
#include "cpci/hostcall/hostcall.h"

#include <pthread.h>

#include "cpci/hostcall/hoststate.h"
#include "lib/log.h"
#include "lib/string.h"

namespace {

// The slot's value matters only as a marker: pthread runs the destructor at thread end just for a
// non-null value, and jni_get_env sets one only on threads it attached itself.
pthread_key_t g_attachedKey;
pthread_once_t g_attachedOnce = PTHREAD_ONCE_INIT;

// Runs when a thread that this module attached ends: such threads are the
// engine's own (timer, socket service, loader), and a thread left attached
// would keep its Java thread object alive for ever.
void detach_at_thread_end(void* vm) {
    if (vm)
        static_cast<JavaVM*>(vm)->DetachCurrentThread();
}

void make_attached_key() { pthread_key_create(&g_attachedKey, detach_at_thread_end); }

}  // namespace

extern "C" {
JavaVM* RukAndroidVM = nullptr;
// A JNIEnv is valid only on the thread it belongs to, so code on another thread must ask
// jni_get_env for its own.
JNIEnv* RukMainActivityEnv = nullptr;
jclass globalgetPackageFileDataClass = nullptr;
jstring RukMainActivityPriPathJString = nullptr;
jstring RukCellPhoneIMEI = nullptr;
jstring RukAndroidUIModel = nullptr;
jstring RukAndroidClientVersion = nullptr;
jstring RukMainActivityApkPath = nullptr;
jstring RukMacAddress = nullptr;
jstring RukClientSerial = nullptr;
int32_t RukAvablieMemory = 0;
char dumpData[kDumpDataSize];
char datetimeRecord[kDateTimeRecordSize];
}

// Never attaches: a detached thread gets null here without a log line, where jni_get_env would
// attach it.
JNIEnv* JNU_GetEnv() {
    if (!RukAndroidVM)
        return nullptr;
    JNIEnv* env = nullptr;
    if (RukAndroidVM->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK)
        return nullptr;
    return env;
}


JNIEnv* jni_get_env() {
    JavaVM* vm = RukAndroidVM;
    if (!vm)
        return nullptr;
    JNIEnv* env = nullptr;
    jint got = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    // Already attached threads leave before the key is set, so their attachment is not undone at
    // thread end.
    if (got == JNI_OK)
        return env;
    if (got != JNI_EDETACHED) {
        KAVRO_LOGE("GetEnv failed: %d", static_cast<int>(got));
        return nullptr;
    }
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        KAVRO_LOGE("AttachCurrentThread failed");
        return nullptr;
    }
    // The key must exist before a value is stored in it; pthread_once covers several threads
    // attaching for the first time together.
    pthread_once(&g_attachedOnce, make_attached_key);
    pthread_setspecific(g_attachedKey, vm);
    return env;
}

bool jni_clear_exception(JNIEnv* env, const char* where) {
    if (!env || !env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    KAVRO_LOGE("host call %s: exception cleared", where ? where : "?");
    return true;
}

jclass jni_find_class(JNIEnv* env, const char* name) {
    if (!env || !name)
        return nullptr;
    jclass cls = env->FindClass(name);
    // The exception test stands first because a failed FindClass returns null with an exception
    // pending; testing cls first would skip the clearing.
    if (jni_clear_exception(env, name) || !cls) {
        KAVRO_LOGE("host class %s not found", name);
        return nullptr;
    }
    return cls;
}

jstring jni_new_string(JNIEnv* env, _wstring* s) {
    if (!env || !s)
        return nullptr;
    static const jchar kNone = 0;
    const jchar* units = s->units ? reinterpret_cast<const jchar*>(s->units) : &kNone;
    // The length counts UTF-16 units, so a character outside the BMP counts as two; a negative
    // length becomes 0.
    jstring j = env->NewString(units, s->length > 0 ? s->length : 0);
    if (jni_clear_exception(env, "NewString"))
        return nullptr;
    return j;
}

_wstring* jni_to_wstring(JNIEnv* env, jstring s) {
    if (!env || !s)
        return nullptr;
    jsize length = env->GetStringLength(s);
    const jchar* units = env->GetStringChars(s, nullptr);
    if (!units) {
        jni_clear_exception(env, "GetStringChars");
        return nullptr;
    }
    _wstring* result = string_create2(reinterpret_cast<const uint16_t*>(units), length);
    // The units may not be read after this call, so the engine string is built first.
    env->ReleaseStringChars(s, units);
    return result;
}

// An attached native thread has no return to Java that would free its local references, so they
// would pile up until it detaches.
void jni_delete_local(JNIEnv* env, jobject ref) {
    if (env && ref)
        env->DeleteLocalRef(ref);
}

// Each failed step returns with m_method still null, which the call forms test. Only the name's
// pointer is kept, so the text must outlive this object, and the object must stay on the thread
// that made it.
HostMethod::HostMethod(const char* className, const char* name, const char* signature) : m_name(name) {
    m_env = jni_get_env();
    if (!m_env)
        return;
    m_class = jni_find_class(m_env, className);
    if (!m_class)
        return;
    m_method = m_env->GetStaticMethodID(m_class, name, signature);
    if (jni_clear_exception(m_env, name) || !m_method) {
        KAVRO_LOGE("host method %s.%s%s not found", className, name, signature);
        m_method = nullptr;
    }
}

HostMethod::~HostMethod() { jni_delete_local(m_env, m_class); }
