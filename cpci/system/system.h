// The engine's portable view of the device: file existence and deletion,
// sleeping, wall-clock time and date text, the device and client strings the
// host handed over, the trace hooks and logging helpers, and what the
// processor offers. Strings come back as new references.
#pragma once

#include <cstdint>

#include "cpci/services/services.h"

struct _wstring;
struct _bytearr;

// SystemHost and SYSTEM_HOST, the host's answers, are declared with the
// portability layer's services.

// Files and folders.
int system_fileIsExist(_wstring* path);
int system_folderIsExist(_wstring* path);
int system_fileIsExist_MT(_wstring* path);
void system_deleteFile(_wstring* path);
// Refuses a path containing ".apk" and returns the index where it starts;
// otherwise deletes the file and returns -1.
int system_delFile(_wstring* path);
int system_delFile_MT(_wstring* path);
int system_delDir(_wstring* path);
void system_cleanCacheFolder();
_wstring* system_getAppPath();

// Time.
void system_sleep(int ms);
int64_t system_currentTimeMillis();

// The engine clock: every time-driven rule of the engine (heartbeat, request
// expiry, overlay delays, tickers, way points, cooldowns) reads this one
// clock, in milliseconds, so tests can drive time instead of sleeping.
// By default it is system_currentTimeMillis(); a test fixes it with
// engineclock_set (and moves it with engineclock_advance) and hands it back
// to the real clock with engineclock_use_real. Safe from any thread.
int64_t engineclock_now();
void engineclock_set(int64_t ms);
void engineclock_advance(int64_t ms);
void engineclock_use_real();
int64_t system_currentMicrosecond();
// Local date and time of a moment as YYYYMMDDhhmmss.
_wstring* system_getTimeString(int seconds);

// Device and client strings.
_wstring* system_getIMEI();
_wstring* system_getClientSerial();
_wstring* system_getModel();
int system_isMobileType(const char* text);

// Strings.
int stringex_find_astring(_wstring* s, int start, const char* text);
int stringex_get_char_count(_wstring* s, int unit);

// Trace hooks: they do nothing.
void CORE_TRACE(const char* format, ...);
void CORE_TRACE2(const char* format, ...);
void CPCI_TRACE(const char* format, ...);
void WIN32TRACE(const char* format, ...);
void PrintFreeRamSize();
void LogNDKprintf(const char* format, ...);

// Logging helpers.
void sys_printf(const char* text);
void LogNDKChar(int priority, const char* tag, const char* text);
void LogNDKg_char(int priority, const char* tag, const char* text);
// Writes the string in UTF-8; releases it when release is set.
void LogNDKpstring(int priority, const char* tag, _wstring* s, int release);
void LogNDKInt(int priority, const char* tag, int value);
// Digits of value in base 2-36 into buffer (a minus sign for negative values
// in base 10, others as unsigned); returns buffer.
char* itoa(int value, char* buffer, int base);

// 1 when the processor has carry-less multiplication (used by the CRC-32 of
// the gzip decoder), else 0.
int system_cpu_has_clmul();
