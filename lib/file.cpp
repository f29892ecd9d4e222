// File functions over stdio, with the package as the fallback for reads.
#include "lib/file.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "lib/log.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/services.h"
#include "lib/string.h"

namespace {

// Opens, measures, reads and replaces files through stdio, turning each _wstring path into UTF-8
// that is freed once used. Reads by path go through file_open1 and file_read_fully, and fall back
// to the package when the open fails. Writes by path build a temporary file and rename it over the
// target, while writes by handle go straight to the current position. The only state shared
// between calls is the serial that keeps temporary names apart.
const char* mode_text(int mode) {
    switch (mode) {
    case 1:
        return "r";
    case 2:
        return "rb";
    case 3:
        return "r+";
    case 4:
        return "rb+";
    case 5:
        return "wb";
    case 7:
        return "ab+";
    default:
        return nullptr;
    }
}

std::atomic<unsigned> g_tempSerial{0};

}  // namespace

FILE* file_open2(const char* path, int mode) {
    const char* flags = mode_text(mode);
    if (!path || !flags)
        return nullptr;
    return std::fopen(path, flags);
}

FILE* file_open1(_wstring* path, int mode) {
    if (!path || !mode_text(mode))
        return nullptr;
    char* utf8 = string_to_char(path);
    // A null utf8 needs no check here, since file_open2 answers null for it.
    FILE* f = file_open2(utf8, mode);
    Memory_Free(utf8);
    return f;
}

void file_close(FILE* file) {
    if (file)
        std::fclose(file);
}

int file_size(FILE* file) {
    if (!file)
        return 0;
    long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    // A failed ftell (-1) counts as 0, and a size above the int range is clamped: where long is 64
    // bits, 3000000000 gives 0x7FFFFFFF.
    return end < 0 ? 0 : end > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(end);
}

int file_tell(FILE* file) {
    return file ? static_cast<int>(std::ftell(file)) : -1;
}

int file_seek(FILE* file, int offset, int origin) {
    return file ? std::fseek(file, offset, origin) : -1;
}

_bytearr* file_read_fully(FILE* file) {
    if (!file)
        return nullptr;
    int size = file_size(file);
    _bytearr* bytes = bytearr_create(size);
    if (!bytes) {
        KAVRO_LOGE("file_read_fully: file too large (%d bytes)", size);
        return nullptr;
    }
    long here = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // An empty file skips the read; got and size are then both 0, so the empty array is returned.
    size_t got = size ? std::fread(bytes->data, 1, static_cast<size_t>(size), file) : 0;
    std::fseek(file, here, SEEK_SET);
    if (got != static_cast<size_t>(size)) {
        KAVRO_LOGE("file_read_fully: short read (%zu of %d bytes)", got, size);
        object_free(&bytes->head);
        return nullptr;
    }
    return bytes;
}

_bytearr* file_read_data(_wstring* path) {
    if (!path)
        return nullptr;
    FILE* f = file_open1(path, 2);
    // Only a failed open leads to the package: a file that opens but reads short gives null.
    if (!f)
        return KAVRO_SERVICE(lib, readPackageFile, nullptr, path);
    _bytearr* bytes = file_read_fully(f);
    std::fclose(f);
    return bytes;
}

int file_write_data3(FILE* file, const void* bytes, int count) {
    if (!file || !bytes || count <= 0)
        return 0;
    size_t put = std::fwrite(bytes, 1, static_cast<size_t>(count), file);
    if (put != static_cast<size_t>(count))
        KAVRO_LOGE("file_write: short write (%zu of %d bytes)", put, count);
    return static_cast<int>(put);
}

int file_write(FILE* file, _bytearr* bytes) {
    if (!file || !bytes)
        return 0;
    return file_write_data3(file, bytes->data, bytes->length);
}

int file_write_data2(_wstring* path, const void* bytes, int count) {
    // A count of 0 is accepted, unlike in file_write_data3, and leaves an empty file.
    if (!path || !bytes || count < 0)
        return 0;
    char* utf8 = string_to_char(path);
    if (!utf8)
        return 0;
    // The temporary name is unique per process and call, so two writers of
    // one file never share a temporary.
    std::string target(utf8);
    Memory_Free(utf8);
    // For target "a.dat" in process 1234 the first call gives "a.dat.tmp1234_0". Staying in the
    // target's directory lets rename replace it without crossing file systems.
    std::string temp = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(g_tempSerial++);
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return 0;
    bool ok = count == 0 || std::fwrite(bytes, 1, static_cast<size_t>(count), f) == static_cast<size_t>(count);
    // The call stands left of && so that it runs even after a failed write; likewise fclose below,
    // which must release the handle and may itself report a late write error.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), target.c_str()) == 0)
        return 1;
    KAVRO_LOGE("file_write_data: could not write %s", target.c_str());
    std::remove(temp.c_str());
    return 0;
}

int file_write_data(_wstring* path, _bytearr* bytes) {
    if (!path || !bytes)
        return 0;
    return file_write_data2(path, bytes->data, bytes->length);
}

void file_remove(_wstring* path) {
    if (!path)
        return;
    char* utf8 = string_to_char(path);
    if (utf8)
        std::remove(utf8);
    Memory_Free(utf8);
}
