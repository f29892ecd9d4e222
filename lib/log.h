// The engine's one log helper: every engine line goes out under the one tag
// at one of three priorities, 4 for information, 5 for warnings and 6 for
// errors (the host's own levels). Lines whose text is the system's own keep their own tag.
#pragma once

#include <android/log.h>

constexpr const char* kKavroLogTag = "Kavro";

enum KavroLogPriority { KAVRO_LOG_INFO = 4, KAVRO_LOG_WARN = 5, KAVRO_LOG_ERROR = 6 };

#define KAVRO_LOG(priority, ...) __android_log_print((priority), kKavroLogTag, __VA_ARGS__)
#define KAVRO_LOGI(...) KAVRO_LOG(KAVRO_LOG_INFO, __VA_ARGS__)
#define KAVRO_LOGW(...) KAVRO_LOG(KAVRO_LOG_WARN, __VA_ARGS__)
#define KAVRO_LOGE(...) KAVRO_LOG(KAVRO_LOG_ERROR, __VA_ARGS__)
