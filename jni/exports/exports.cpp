// The library's lifecycle surface towards the Java host: the load hook, the
// lifecycle exports of NDKMain, the global-value query, the memory report,
// and the host references every later host call uses.
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "cpci/package/apkfile.h"
#include "cpci/crash/crashhandler.h"
#include "cpci/host/device.h"
#include "cpci/system/system.h"
#include "cpci/crash/crashrecord.h"
#include "cpci/hostcall/hostcall.h"
#include "cpci/hostcall/hoststate.h"
#include "framework/global.h"
#include "jni/entry/gmain.h"
#include "lib/log.h"
#include "lib/string.h"

void kavroUnload();

#define KAVRO_EXPORT extern "C" __attribute__((visibility("default")))


// The one installed crash handler, deleted at process exit.
CAutoRelease<CrashHandler> g_autoReleaseDump;

namespace {

constexpr jint kJniVersion = JNI_VERSION_1_6;
constexpr const char* kApplicationClass = "com/ruk/kavro/ndk/NDKApplication";

jstring* const kKeptStrings[] = {
    &RukMainActivityPriPathJString, &RukCellPhoneIMEI, &RukAndroidUIModel, &RukAndroidClientVersion,
    &RukMainActivityApkPath,        &RukMacAddress,    &RukClientSerial,
};

void drop_global(JNIEnv* env, jobject* ref) {
    if (env && *ref)
        env->DeleteGlobalRef(*ref);
    *ref = nullptr;
}

jstring keep_global(JNIEnv* env, jstring s) {
    if (!s)
        return nullptr;
    auto g = static_cast<jstring>(env->NewGlobalRef(s));
    jni_clear_exception(env, "NewGlobalRef");
    return g;
}

// The crash record's folder: the private files path as modified UTF-8. A
// path that does not fit with the record's own name is not cut short (the
// record would land in some other folder): the folder stays empty and no
// handler is installed.
bool keep_dump_folder(JNIEnv* env, jstring path) {
    dumpData[0] = '\0';
    if (!path)
        return false;
    const char* utf = env->GetStringUTFChars(path, nullptr);
    if (!utf) {
        jni_clear_exception(env, "GetStringUTFChars");
        return false;
    }
    size_t length = std::strlen(utf);
    bool fits = length + std::strlen(kCrashRecordSuffix) < sizeof dumpData;
    if (fits)
        std::memcpy(dumpData, utf, length + 1);
    else
        KAVRO_LOGE("private files path of %zu bytes is too long for the crash record", length);
    env->ReleaseStringUTFChars(path, utf);
    return fits && length > 0;
}

// What the system services ask the host for goes through the wrappers.
void connect_system_services() {
    SYSTEM_HOST.privateFilesPath = GetAndroidPrivateFilesPath;
    SYSTEM_HOST.deviceId = GetCellPhoneIMEI;
    SYSTEM_HOST.clientSerial = getAndroidClientSerial;
    SYSTEM_HOST.cleanFolder = cleanFolder;
    // The resource manager's cache is its writable folder: the private files.
    SYSTEM_HOST.cacheFolder = [] { return GetAndroidPrivateFilesPath(1); };
    SYSTEM_HOST.unload = kavroUnload;
    SYSTEM_HOST.existInPackage = existInPackage;
    SYSTEM_HOST.packageFileData = getPackageFileData;
}

void record_start_time() {
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || strftime(datetimeRecord, sizeof datetimeRecord, "%Y-%m-%d %X", &local) == 0)
        datetimeRecord[0] = '\0';
}

}  // namespace


// Drops every host reference kept at initialisation (each is cleared) and
// closes the package entry the archive reader keeps open.
void kavroUnload() {
    JNIEnv* env = jni_get_env();
    for (jstring* kept : kKeptStrings)
        drop_global(env, reinterpret_cast<jobject*>(kept));
    drop_global(env, reinterpret_cast<jobject*>(&globalgetPackageFileDataClass));
    CloseZipFile();
}

KAVRO_EXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    RukAndroidVM = vm;
    std::printf("JNI_OnLoad\n");
    std::fflush(stdout);
    JNIEnv* env = nullptr;
    if (!vm || vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK || !env) {
        ssize_t ignored = write(STDERR_FILENO, "GetEnv failed", 13);
        (void)ignored;
        KAVRO_LOGE("%s", "GetEnv_failed");
        return -1;
    }
    jclass cls = jni_find_class(env, kApplicationClass);
    if (cls) {
        drop_global(env, reinterpret_cast<jobject*>(&globalgetPackageFileDataClass));
        globalgetPackageFileDataClass = static_cast<jclass>(env->NewGlobalRef(cls));
        jni_clear_exception(env, "NewGlobalRef");
        env->DeleteLocalRef(cls);
    }
    return kJniVersion;
}

KAVRO_EXPORT void Java_com_ruk_kavro_ndk_NDKMain_gmaininitialization(
    JNIEnv* env, jclass, jobject, jobject, jstring privatePath, jstring imei, jstring uiModel,
    jstring clientVersion, jstring apkPath, jstring macAddress, jstring clientSerial) {
    RukMainActivityEnv = JNU_GetEnv();
    // A second initialisation replaces the first one's references.
    for (jstring* kept : kKeptStrings)
        drop_global(env, reinterpret_cast<jobject*>(kept));
    const jstring given[] = {privatePath, imei, uiModel, clientVersion, apkPath, macAddress, clientSerial};
    for (size_t i = 0; i < sizeof given / sizeof given[0]; ++i)
        *kKeptStrings[i] = keep_global(env, given[i]);

    bool haveFolder = keep_dump_folder(env, privatePath);
    haveFolder = crash_record_set_folder(dumpData) && haveFolder;
    g_autoReleaseDump.reset(nullptr);
    if (haveFolder && crash_handler_enabled())
        g_autoReleaseDump.reset(new CrashHandler(CrashDumpDescriptor(dumpData), nullptr, DumpCallback, nullptr, true, -1));
    record_start_time();
    connect_system_services();
}

KAVRO_EXPORT jint Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(JNIEnv*, jclass, jint width, jint height) {
    return gmain_create(static_cast<int16_t>(width), static_cast<int16_t>(height));
}

KAVRO_EXPORT void Java_com_ruk_kavro_ndk_NDKMain_gmaininitgl(JNIEnv*, jclass) { gmain_initGL(); }

KAVRO_EXPORT jint Java_com_ruk_kavro_ndk_NDKMain_gmainstart(JNIEnv*, jclass) { return gmain_start(); }

KAVRO_EXPORT jint Java_com_ruk_kavro_ndk_NDKMain_gmainloop(JNIEnv*, jclass) { return gmain_loop(); }

KAVRO_EXPORT void Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(JNIEnv*, jclass) {
    gmain_exit();
    gmain_free();
}

// The named global as a Java string: a string value as it is, any other value
// in its text form, a missing name (or no process object) as "".
KAVRO_EXPORT jstring Java_com_ruk_kavro_ndk_NDKMain_getGlobalValue(JNIEnv* env, jclass, jstring name) {
    _wstring* key = jni_to_wstring(env, name);
    _wstring* value = nullptr;
    ProcessReadLock process;
    if (GLOBAL && key) {
        value = GLOBAL->getString(key);
        if (value && value->head.tag != TAG_WSTRING) {
            _wstring* text = object_to_string(&value->head);
            object_free(&value->head);
            value = text;
        }
    }
    jstring result;
    if (value) {
        result = jni_new_string(env, value);
    } else {
        _wstring* empty = string_create4("");
        result = jni_new_string(env, empty);
        object_free(reinterpret_cast<_object*>(empty));
    }
    object_free(reinterpret_cast<_object*>(value));
    object_free(reinterpret_cast<_object*>(key));
    return result;
}

KAVRO_EXPORT void Java_com_ruk_core_entry_GameMain_aviableMemory(JNIEnv*, jclass, jint available) {
    RukAvablieMemory = available;
}
