// The crash record: a few big-endian fields written from the crash path.
#include "cpci/crash/crashrecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cpci/crash/crashhandler.h"
#include "cpci/hostcall/hoststate.h"

// Saves the name of the latest dump and the script position at that moment as one small binary
// record. The folder must be set beforehand, because the callback only returns its argument while
// the stored path is empty. Otherwise it gathers the fields in a stack buffer and writes them over
// the previous record.
char scriptName[kScriptNameSize];
int32_t scriptEip = 0;
int32_t scriptCurVm = 0;
int32_t scriptFuncID = 0;

namespace {

constexpr size_t kRecordPathSize = kDumpDataSize;
char g_recordPath[kRecordPathSize];

// The record is assembled here and written in one go. Its largest form:
// 4 + 2 + a dump name (bounded by the descriptor's path) + 2 + 50 + 12 + 2 + 64.
constexpr size_t kRecordMax = 4 + 2 + CrashDumpDescriptor::kPathSize + 2 + kScriptNameSize + 12 + 2 + kDateTimeRecordSize;

// Appends do not check for space: they rely on kRecordMax covering the whole record, so a new or
// longer field must be added to that sum.
struct Writer {
    uint8_t bytes[kRecordMax];
    size_t used = 0;

    void u16(uint32_t v) {
        bytes[used++] = static_cast<uint8_t>(v >> 8);
        bytes[used++] = static_cast<uint8_t>(v);
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    // The length goes first and no terminator follows: "ab" becomes the bytes 00 02 61 62.
    void text(const char* s, size_t n) {
        u16(static_cast<uint32_t>(n));
        std::memcpy(bytes + used, s, n);
        used += n;
    }
};

// Stops at the limit, so an array filled without a terminator is not read past its end.
size_t bounded_length(const char* s, size_t limit) {
    size_t n = 0;
    while (n < limit && s[n])
        ++n;
    return n;
}

}  // namespace

bool crash_record_set_folder(const char* folder) {
    // Cleared first, so a refused folder turns the record off instead of leaving an earlier path
    // in use.
    g_recordPath[0] = '\0';
    if (!folder || !folder[0])
        return false;
    size_t n = std::strlen(folder);
    size_t suffix = std::strlen(kCrashRecordSuffix);
    // Equality is refused too, because the terminator needs one more byte.
    if (n + suffix >= sizeof g_recordPath)
        return false;
    std::memcpy(g_recordPath, folder, n);
    std::memcpy(g_recordPath + n, kCrashRecordSuffix, suffix + 1);
    return true;
}

const char* crash_record_path() { return g_recordPath; }

bool DumpCallback(const CrashDumpDescriptor& descriptor, void* /*context*/, bool succeeded) {
    if (!g_recordPath[0])
        return succeeded;
    // The dump's file name without its extension (the last 4 characters).
    const char* path = descriptor.path();
    size_t pathLength = bounded_length(path, CrashDumpDescriptor::kPathSize);
    const char* name = path;
    for (size_t i = 0; i < pathLength; ++i)
        if (path[i] == '/')
            name = path + i + 1;
    size_t nameLength = pathLength - static_cast<size_t>(name - path);
    // For /data/crash-812-11.dmp the name has 22 - 6 = 16 characters, of which 12 are kept:
    // crash-812-11. An empty path gives length 0, and the record is still written.
    nameLength = nameLength >= 4 ? nameLength - 4 : 0;

    Writer w;
    w.u32(kCrashRecordVersion);
    w.text(name, nameLength);
    w.text(scriptName, bounded_length(scriptName, sizeof scriptName));
    w.u32(static_cast<uint32_t>(scriptEip));
    w.u32(static_cast<uint32_t>(scriptCurVm));
    w.u32(static_cast<uint32_t>(scriptFuncID));
    w.text(datetimeRecord, bounded_length(datetimeRecord, sizeof datetimeRecord));

    int fd = open(g_recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return succeeded;
    size_t done = 0;
    while (done < w.used) {
        ssize_t n = write(fd, w.bytes + done, w.used - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return succeeded;
}
