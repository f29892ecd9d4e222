// JNI helpers shared by the host services.
#include "cpci/host/hostjni.h"

#include "cpci/hostcall/hostcall.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/tags.h"

// Turns runtime strings and arrays of them into local Java objects through a temporary UTF-8 copy.
// Exceptions raised on the way are cleared, so callers only have to allow for null. The array
// builder uses the string builder for its text elements.
jstring host_new_string_utf8(JNIEnv* env, _wstring* s) {
    if (!env || !s)
        return nullptr;
    char* utf8 = string_to_char(s);
    if (!utf8)
        return nullptr;
    jstring j = env->NewStringUTF(utf8);
    Memory_Free(utf8);
    if (jni_clear_exception(env, "NewStringUTF"))
        return nullptr;
    return j;
}

jobjectArray host_new_string_array(JNIEnv* env, _objectarr* texts) {
    if (!env || !texts)
        return nullptr;
    jclass stringClass = jni_find_class(env, "java/lang/String");
    if (!stringClass)
        return nullptr;
    jobjectArray array = env->NewObjectArray(texts->length, stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (jni_clear_exception(env, "NewObjectArray"))
        return nullptr;
    for (int i = 0; i < texts->length; ++i) {
        _object* o = texts->data[i];
        // Skipped elements keep the null that NewObjectArray filled in, so positions still match
        // the source array.
        if (!object_has_tag(o, TAG_WSTRING))
            continue;
        jstring s = host_new_string_utf8(env, reinterpret_cast<_wstring*>(o));
        env->SetObjectArrayElement(array, i, s);
        jni_clear_exception(env, "SetObjectArrayElement");
        // Released in each round, so a long array does not pile up local references.
        if (s)
            env->DeleteLocalRef(s);
    }
    return array;
}
