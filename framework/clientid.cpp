// The client serial and the identity file "ficon.ruk" that keeps it in the
// writable private folder across runs.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpci/host/device.h"
#include "cpci/system/system.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "lib/log.h"
#include "lib/string.h"

namespace {

constexpr int kSerialStart = 10;
constexpr int kSerialStride = 3;

_object* as_object(void* p) { return static_cast<_object*>(p); }

std::string utf8_of(_wstring* s) {
    char* c = s ? string_to_char(s) : nullptr;
    std::string r = c ? c : "";
    Memory_Free(c);
    return r;
}

// A random 31-bit number from the kernel; the time-seeded generator only
// when the kernel gives nothing.
long random_31() {
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) == static_cast<ssize_t>(sizeof r))
        return static_cast<long>(r & 0x7FFFFFFFu);
    return lrand48();
}

_wstring* identity_path() {
    _wstring* name = string_create4("ficon.ruk");
    _wstring* path = nullptr;
    if (g_gameServices.res.getAbsoluteName) {
        path = g_gameServices.res.getAbsoluteName(name, 1);
    } else if (_wstring* folder = GetAndroidPrivateFilesPath(1)) {
        path = string_concat(folder, name);
        object_free(as_object(folder));
    }
    object_free(as_object(name));
    return path;
}

bool write_all(int fd, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w < 0)
            return false;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

_wstring* gamemain_loadClientID(_wstring* path) {
    std::string file = utf8_of(path);
    if (file.empty())
        return nullptr;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return nullptr;
    uint8_t buffer[kClientIdFileSize + 1];
    size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    // A file of another size, or one whose count is larger than a serial
    // may be, is damaged: it goes, and this run has an empty serial.
    if (n != static_cast<size_t>(kClientIdFileSize) || buffer[0] > kClientIdMaxBytes) {
        KAVRO_LOGE("identity file damaged; removed");
        std::remove(file.c_str());
        return string_create4("");
    }
    char serial[kClientIdMaxBytes + 1];
    int count = buffer[0];
    for (int i = 0; i < count; ++i)
        serial[i] = static_cast<char>(buffer[kSerialStart + kSerialStride * i]);
    serial[count] = 0;
    return string_create4(serial);
}

int gamemain_saveClientID(_wstring* path, _wstring* serial) {
    std::string file = utf8_of(path);
    if (file.empty())
        return 0;
    std::string text = utf8_of(serial);
    uint8_t buffer[kClientIdFileSize];
    for (uint8_t& b : buffer)
        b = static_cast<uint8_t>(lrand48() & 0xFF);
    size_t count = text.size() < static_cast<size_t>(kClientIdMaxBytes) ? text.size() : kClientIdMaxBytes;
    buffer[0] = static_cast<uint8_t>(count);
    for (size_t i = 0; i < count; ++i)
        buffer[kSerialStart + kSerialStride * i] = static_cast<uint8_t>(text[i]);

    // Written beside the final name and renamed over it, so a crash leaves
    // either the old file or the new one, never half of one.
    std::string temp = file + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        KAVRO_LOGE("identity file: cannot create a temporary file");
        return 0;
    }
    bool ok = fchmod(fd, 0600) == 0 && write_all(fd, buffer, sizeof buffer) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), file.c_str()) == 0)
        return 1;
    std::remove(temp.c_str());
    KAVRO_LOGE("identity file: cannot write it");
    return 0;
}

// The serial of the identity file; without one, the host's serial, or one
// made of the time and a random number, which the file then keeps.
_wstring* GameMain::getClientSerial() {
    _wstring* path = identity_path();
    _wstring* serial = path ? gamemain_loadClientID(path) : nullptr;
    if (serial) {
        object_free(as_object(path));
        return serial;
    }
    serial = system_getClientSerial();
    if (!serial || serial->length == 0) {
        object_free(as_object(serial));
        int32_t now = static_cast<int32_t>(static_cast<uint32_t>(system_currentTimeMillis()));
        std::string made = std::to_string(now) + std::to_string(random_31());
        serial = string_create4(made.c_str());
    }
    if (path)
        gamemain_saveClientID(path, serial);
    object_free(as_object(path));
    return serial;
}
