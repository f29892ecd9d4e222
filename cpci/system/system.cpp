// Device services over POSIX and the host's strings: files, time, device
// strings, trace hooks, log helpers and processor features.
#include "cpci/system/system.h"

#include "lib/log.h"
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "cpci/package/apkfile.h"
#include "lib/platform/platform.h"
#include "cpci/services/services.h"
#include "lib/memory.h"
#include "lib/string.h"


namespace {

// A path that contains the configuration's APK path names a package file.
// While that path is empty (or there is no configuration yet) every path
// does, as an empty text is found in any text.
bool is_package_path(_wstring* path) {
    // Looked up on each call, so a path the configuration sets later takes effect at once.
    _wstring* apk = KAVRO_SERVICE(cpci, packagePath, nullptr);
    if (!apk || apk->length == 0)
        return true;
    // The package path may sit anywhere in the text, so an entry path that begins with it and goes
    // on inside the archive matches too.
    return string_find(path, 0, apk) >= 0;
}

}  // namespace

// Answers 1 or 0 from one of two places: package paths are looked up in the archive, all others
// are converted to UTF-8 and probed on disk. While the configuration has no package path, the disk
// is not consulted at all.
int system_fileIsExist(_wstring* path) {
    if (!path)
        return 0;
    if (is_package_path(path))
        return fileIsExistInApk(path);
    char* utf8 = string_to_char(path);
    // F_OK asks only whether the entry exists, so a folder, or a file that cannot be read, also
    // gives 1.
    int exists = utf8 && access(utf8, F_OK) == 0 ? 1 : 0;
    Memory_Free(utf8);
    return exists;
}

int system_folderIsExist(_wstring* path) {
    // The disk probe does not tell files from folders, so a plain file of that name gives 1 here
    // as well.
    return system_fileIsExist(path);
}

int system_fileIsExist_MT(_wstring* path) {
    return system_fileIsExist(path);
}

void system_deleteFile(_wstring* path) {
    if (!path)
        return;
    char* utf8 = string_to_char(path);
    // std::remove takes a file or an empty folder, which lets system_delDir share this path. Its
    // result is dropped, so callers learn nothing of a failure.
    if (utf8)
        std::remove(utf8);
    Memory_Free(utf8);
}

int system_delFile(_wstring* path) {
    if (!path)
        return -1;
    // The match may be anywhere in the path: "/data/a.apk" is refused with 7, and so is a longer
    // path that has ".apk" in its middle. A result of -1 means only that the path was not refused;
    // a null path gives it too.
    int at = string_find_string(path, 0, ".apk");
    if (at >= 0)
        return at;
    system_deleteFile(path);
    return -1;
}

int system_delFile_MT(_wstring* path) {
    return system_delFile(path);
}

int system_delDir(_wstring* path) {
    return system_delFile(path);
}

void system_cleanCacheFolder() {
    // Both hooks are needed, and both are tested before the folder is fetched, so no string is
    // obtained that could not be used.
    if (!SYSTEM_HOST.cleanFolder || !SYSTEM_HOST.cacheFolder)
        return;
    _wstring* folder = SYSTEM_HOST.cacheFolder();
    if (folder) {
        SYSTEM_HOST.cleanFolder(folder);
        // The folder text came as a reference of this function's own, so it is released once the
        // host has used it.
        object_free(&folder->head);
    }
}

_wstring* system_getAppPath() {
    _wstring* base = SYSTEM_HOST.privateFilesPath ? SYSTEM_HOST.privateFilesPath(0) : nullptr;
    _wstring* path = string_concat1(base, "/");
    // The base is released only after the join has read it.
    if (base)
        object_free(&base->head);
    return path;
}

void system_sleep(int ms) {
    if (ms <= 0)
        return;
    // The nanosecond part must stay below one second, hence the split: 1500 ms becomes 1 s and
    // 500000000 ns.
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the time left in t, so the loop sleeps
    // just the rest instead of starting over. Any other error ends the wait.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

int64_t system_currentMicrosecond() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The seconds are widened before multiplying, as the product needs far more than 32 bits. This
    // is wall-clock time, so it can jump, even backwards, when the device's clock is set.
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t system_currentTimeMillis() {
    return system_currentMicrosecond() / 1000;
}

// A driven engine clock is one atomic flag and one atomic value: readers on
// the loop, socket and loader threads never take a lock for the time.
static std::atomic<bool> g_clockDriven{false};
static std::atomic<int64_t> g_clockMs{0};

int64_t engineclock_now() {
    // The acquire pairs with the release in engineclock_set: a reader that sees the flag raised
    // also sees the value stored before it.
    if (g_clockDriven.load(std::memory_order_acquire))
        return g_clockMs.load(std::memory_order_acquire);
    return system_currentTimeMillis();
}

void engineclock_set(int64_t ms) {
    // Value first, flag second. In the other order a reader could find the clock driven and still
    // read an old value.
    g_clockMs.store(ms, std::memory_order_release);
    g_clockDriven.store(true, std::memory_order_release);
}

void engineclock_advance(int64_t ms) {
    // Advancing a real clock first pins it at the present moment, so the clock is driven
    // afterwards and stands still between calls. After engineclock_set(1000), an advance of 250
    // gives 1250.
    if (!g_clockDriven.load(std::memory_order_acquire))
        engineclock_set(system_currentTimeMillis());
    g_clockMs.fetch_add(ms, std::memory_order_acq_rel);
}

void engineclock_use_real() {
    // The old value stays behind but is not read: engineclock_set overwrites it, and
    // engineclock_advance starts again from real time because the flag is down.
    g_clockDriven.store(false, std::memory_order_release);
}

_wstring* system_getTimeString(int seconds) {
    time_t t = seconds;
    struct tm local;
    // The reentrant form: the loader's thread formats times too.
    if (!localtime_r(&t, &local))
        return string_create4("00000000000000");
    char text[32];
    // tm counts years from 1900 and months from 0, so 124 and 0 print as 2024 and 01. An int of
    // seconds keeps the year at four digits, so the text is 14 characters, as long as the fallback
    // above. The zone is the device's, so the same moment reads differently elsewhere.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return string_create4(text);
}

_wstring* system_getIMEI() {
    // A non-empty id is handed on with its reference. An empty one is released before the fixed
    // text takes its place, so the caller has exactly one string to release either way.
    _wstring* id = SYSTEM_HOST.deviceId ? SYSTEM_HOST.deviceId() : nullptr;
    if (id && id->length > 0)
        return id;
    if (id)
        object_free(&id->head);
    return string_create4("000000");
}

_wstring* system_getClientSerial() {
    _wstring* serial = SYSTEM_HOST.clientSerial ? SYSTEM_HOST.clientSerial() : nullptr;
    // Only a missing serial is replaced; unlike the device id, an empty one from the host is
    // passed on.
    return serial ? serial : string_create4("");
}

_wstring* system_getModel() {
    return string_concat2("ANDROID/", "PLATFORM_2_2_R_1_1");
}

int system_isMobileType(const char* text) {
    if (!text)
        return 0;
    _wstring* name = string_create4("varJVMCode");
    _wstring* code = KAVRO_SERVICE(cpci, variableString, nullptr, name);
    object_free(&name->head);
    // The service may answer with another kind of object, so the tag is checked before the search
    // reads it as a string. An empty text is found at 0 and so gives 1 for any string answer.
    int found = code && code->head.tag == TAG_WSTRING && stringex_find_astring(code, 0, text) >= 0 ? 1 : 0;
    // Released whatever its kind, as the tag only decides whether it was searched.
    if (code)
        object_free(&code->head);
    return found;
}

int stringex_find_astring(_wstring* s, int start, const char* text) {
    if (!s || !text)
        return -1;
    if (start < 0)
        start = 0;
    int n = 0;
    while (text[n])
        ++n;
    // The bound keeps every compared unit inside the string, and a text longer than what remains
    // never enters the loop. Searching "abcab" for "ab" from 1 gives 3; an empty text gives start
    // itself when start is within the length.
    for (int i = start; i + n <= s->length; ++i) {
        int k = 0;
        // Each unit against the byte taken as signed, as the text's bytes.
        while (k < n && s->units[i + k] == static_cast<uint16_t>(static_cast<int8_t>(text[k])))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

int stringex_get_char_count(_wstring* s, int unit) {
    if (!s)
        return 0;
    int count = 0;
    for (int i = 0; i < s->length; ++i)
        if (s->units[i] == static_cast<uint16_t>(unit))
            ++count;
    return count;
}

// The bodies are empty, but callers still evaluate the arguments they pass, side effects included.
void CORE_TRACE(const char*, ...) {}
void CORE_TRACE2(const char*, ...) {}
void CPCI_TRACE(const char*, ...) {}
void WIN32TRACE(const char*, ...) {}
void PrintFreeRamSize() {}
void LogNDKprintf(const char*, ...) {}

void sys_printf(const char* text) {
    KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagSysPrint, "sys_printf:%s", text ? text : "");
}

void LogNDKChar(int priority, const char* tag, const char* text) {
    __android_log_write(priority, tag ? tag : "Kavro", text ? text : "");
}

void LogNDKg_char(int priority, const char* tag, const char* text) {
    LogNDKChar(priority, tag, text);
}

void LogNDKpstring(int priority, const char* tag, _wstring* s, int release) {
    char* utf8 = string_to_char(s);
    // The text is converted before the string is released below, so the log never reads a freed
    // string.
    LogNDKChar(priority, tag, utf8);
    Memory_Free(utf8);
    if (s && release)
        object_free(&s->head);
}

void LogNDKInt(int priority, const char* tag, int value) {
    // The longest int, -2147483648, takes 11 characters and the terminator, so 16 are enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    LogNDKChar(priority, tag, text);
}

char* itoa(int value, char* buffer, int base) {
    if (!buffer)
        return buffer;
    // An unusable base gives an empty text rather than a division by zero or digits beyond 'z'.
    if (base < 2 || base > 36) {
        buffer[0] = 0;
        return buffer;
    }
    // Base 2 yields at most 32 digits. The caller's buffer has no size check, so it needs 33
    // characters for base 2 and 12 for base 10.
    char digits[40];
    int n = 0;
    bool negative = base == 10 && value < 0;
    // Negating as unsigned also works for the smallest int, whose positive value does not fit an
    // int. In base 10, -255 gives "-255"; in base 16 its bits are printed, "ffffff01".
    uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The body runs once even for 0, which gives "0". Digits come out lowest first and are
    // reversed below.
    do {
        uint32_t d = v % static_cast<uint32_t>(base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= static_cast<uint32_t>(base);
    } while (v);
    int i = 0;
    if (negative)
        buffer[i++] = '-';
    while (n)
        buffer[i++] = digits[--n];
    buffer[i] = 0;
    return buffer;
}

int system_cpu_has_clmul() { return platform_cpu_has_clmul(); }
