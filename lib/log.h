// The engine's one log helper: every line goes out at one of three
// priorities, 4 for information, 5 for warnings and 6 for errors (the host's
// own levels), under the engine's tag or one of the named tags below.
#pragma once

#include <android/log.h>

constexpr const char* kKavroLogTag = "Kavro";

// The tags of lines whose text is the system's own: the host's log filters
// know them by these names.
constexpr const char* kLogTagEngine = "AndroidC";
constexpr const char* kLogTagMain = "AndroidC gmain";
constexpr const char* kLogTagResources = "AndroidC_ResManager";
constexpr const char* kLogTagAnimateCache = "AndroidC_AnimateCache";
constexpr const char* kLogTagLoader = "AndroidC_Loader";
constexpr const char* kLogTagPackage = "AndroidC_zipUtils";
constexpr const char* kLogTagTrace = "AndroidC_utils";
constexpr const char* kLogTagTraceBytes = "print_bytes";
constexpr const char* kLogTagScriptPrint = "AndroidC_syscall.cpp";
constexpr const char* kLogTagSysPrint = "AndroidC_cpci_system.cpp";
constexpr const char* kLogTagThreadResume = "thread.cpp 57 Resume()";
constexpr const char* kLogTagDebugSend = "VmDebugAsynSockMultiThread::Send  no";
constexpr const char* kLogTagDebugConnect = "VmDebugAsynSockMultiThread::connect";

enum KavroLogPriority { KAVRO_LOG_INFO = 4, KAVRO_LOG_WARN = 5, KAVRO_LOG_ERROR = 6 };

#define KAVRO_LOG_TAGGED(priority, tag, ...) __android_log_print((priority), (tag), __VA_ARGS__)
#define KAVRO_LOG(priority, ...) KAVRO_LOG_TAGGED((priority), kKavroLogTag, __VA_ARGS__)
#define KAVRO_LOGI(...) KAVRO_LOG(KAVRO_LOG_INFO, __VA_ARGS__)
#define KAVRO_LOGW(...) KAVRO_LOG(KAVRO_LOG_WARN, __VA_ARGS__)
#define KAVRO_LOGE(...) KAVRO_LOG(KAVRO_LOG_ERROR, __VA_ARGS__)
