// Package files: the kept archive behind one lock, and the split of engine
// paths into archive path and entry name.
#include "cpci/package/apkfile.h"

#include "lib/log.h"

#include <cstring>
#include <mutex>

#include "cpci/package/androidunzip.h"
#include "cpci/services/services.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/reason.h"
#include "lib/string.h"

namespace {

std::mutex g_lock;
unzFile g_archive = nullptr;

// A DEFLATE entry cannot decode to more than about 1032 bytes per stored
// byte, so a larger stated size is a damaged record, not an allocation.
constexpr uint64_t kMaxRatio = 1032;

#define ZIP_LOG(...) KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagPackage, __VA_ARGS__)

bool empty(const char* s) {
    return !s || !*s;
}

// Keeps the ZIP reader's reason for a step that failed, or this file's own
// when the reader gave none.
void keep_reason(const Refusal& step, const char* otherwise) {
    refuse_quietly(step.why ? step.why : otherwise);
}

// Opens the kept archive on first use; under g_lock.
bool ensure_archive(const char* archivePath) {
    if (!g_archive) {
        Refusal step;
        g_archive = unzOpen(archivePath, &step);
        if (!g_archive)
            keep_reason(step, "archive cannot be opened");
    }
    return g_archive != nullptr;
}

// Whether the stated size of the current entry could be real: within the
// largest array and what its compressed bytes can decode to.
bool size_possible(const unz_file_info64& info) {
    uint64_t limit = info.compression_method == 0 ? info.compressed_size : info.compressed_size * kMaxRatio + 1024;
    return info.uncompressed_size <= static_cast<uint64_t>(kArrayMaxBytes) && info.uncompressed_size <= limit;
}

// Reads the open entry into out (size bytes) and closes it, with the
// closing's result in *closed; the reason of the first step that failed goes
// to the caller's scope.
bool read_entry(unzFile z, void* out, int size, int* closed) {
    Refusal step;
    int got = 0;
    while (got < size) {
        int n = unzReadCurrentFile(z, static_cast<char*>(out) + got, static_cast<unsigned>(size - got), &step);
        if (n <= 0)
            break;
        got += n;
    }
    Refusal closing;
    *closed = unzCloseCurrentFile(z, &closing);
    if (got == size && *closed == UNZ_OK)
        return true;
    keep_reason(step.why ? step : closing, "entry data ends before its size");
    return false;
}

// Reads the current entry of the kept archive whole; under g_lock.
_bytearr* read_current(const char* archivePath, const char* name) {
    char stored[260];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(g_archive, &info, stored, sizeof stored, nullptr, 0, nullptr, 0) != UNZ_OK) {
        ZIP_LOG("getFileDataFromZip_1 : %s cannot getfile %s", archivePath, name);
        refuse_quietly("entry record cannot be read");
        return nullptr;
    }
    if (info.compression_method == 12) {
        ZIP_LOG("getFileDataFromZip_1 : %s cannot decode %s (method 12)", archivePath, name);
        refuse_quietly("method 12 cannot be decoded");
        return nullptr;
    }
    if (!size_possible(info)) {
        ZIP_LOG("getFileDataFromZip_1 : %s cannot open %s (size)", archivePath, name);
        refuse_quietly("stated size beyond what the data can hold");
        return nullptr;
    }
    Refusal step;
    if (unzOpenCurrentFile(g_archive, &step) != UNZ_OK) {
        ZIP_LOG("getFileDataFromZip_1 : %s cannot open %s", archivePath, name);
        keep_reason(step, "entry cannot be opened");
        return nullptr;
    }
    _bytearr* bytes = bytearr_create(static_cast<int>(info.uncompressed_size));
    if (!bytes) {
        unzCloseCurrentFile(g_archive);
        refuse_quietly("no memory");
        return nullptr;
    }
    int closed = UNZ_OK;
    if (!read_entry(g_archive, bytes->data, bytes->length, &closed)) {
        ZIP_LOG("getFileDataFromZip_1 : %s %s %s", archivePath, closed == UNZ_CRCERROR ? "crc mismatch in" : "short read of",
                name);
        object_free(&bytes->head);
        return nullptr;
    }
    return bytes;
}

// Splits an engine path at its last "/": the archive path before it, the
// entry name after it (both UTF-8, Memory_Free them). False without a "/".
bool split_path(_wstring* path, char** archive, char** name) {
    int slash = string_find_char2(path, path->length - 1, '/');
    if (slash < 0)
        return false;
    _wstring* a = string_sub_string(path, 0, slash);
    _wstring* n = string_sub_string(path, slash + 1, path->length);
    *archive = string_to_char(a);
    *name = string_to_char(n);
    if (a)
        object_free(&a->head);
    if (n)
        object_free(&n->head);
    return true;
}

bool contains_apk_path(_wstring* path) {
    _wstring* apk = KAVRO_SERVICE(cpci, packagePath, nullptr);
    return !apk || apk->length == 0 || string_find(path, 0, apk) >= 0;
}

bool through_host() {
    return KAVRO_SERVICE(cpci, filesThroughHost, 0) == 1;
}

}  // namespace

_bytearr* getFileDataFromZip_1(const char* archivePath, const char* name, Refusal* why) {
    RefusalScope scope(why);
    if (!name || empty(archivePath))
        return nullptr;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!ensure_archive(archivePath)) {
        ZIP_LOG("getFileDataFromZip_1 : openzipfail: %s", archivePath);
        return nullptr;
    }
    Refusal step;
    if (unzLocateFile(g_archive, name, 0, &step) != UNZ_OK) {
        ZIP_LOG("getFileDataFromZip_1 : %s cannot location to %s", archivePath, name);
        keep_reason(step, "no such entry");
        return nullptr;
    }
    return read_current(archivePath, name);
}

int checkFileDataFromZip_1(const char* archivePath, const char* name) {
    if (!name || empty(archivePath))
        return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!ensure_archive(archivePath)) {
        ZIP_LOG("checkFileDataFromZip_1 : %s", archivePath);
        return 0;
    }
    if (unzLocateFile(g_archive, name, 0) != UNZ_OK) {
        ZIP_LOG("checkFileDataFromZip_1 : %s locate to %s", archivePath, name);
        return 0;
    }
    return 1;
}

_bytearr* getApkFileData(_wstring* name) {
    if (!name || !SYSTEM_HOST.packageFileData)
        return nullptr;
    return SYSTEM_HOST.packageFileData(name);
}

_bytearr* getFileDataFromApk(_wstring* path) {
    if (!path || !contains_apk_path(path))
        return nullptr;
    char* archive = nullptr;
    char* name = nullptr;
    if (!split_path(path, &archive, &name))
        return nullptr;
    _bytearr* bytes = nullptr;
    if (through_host()) {
        _wstring* n = string_create4(name);
        bytes = getApkFileData(n);
        if (n)
            object_free(&n->head);
    } else {
        bytes = getFileDataFromZip_1(archive, name);
    }
    Memory_Free(archive);
    Memory_Free(name);
    return bytes;
}

int fileIsExistInApk(_wstring* path) {
    if (!path)
        return 0;
    char* archive = nullptr;
    char* name = nullptr;
    if (!split_path(path, &archive, &name))
        return 0;
    int exists = 0;
    if (through_host()) {
        _wstring* n = string_create4(name);
        exists = SYSTEM_HOST.existInPackage && n ? SYSTEM_HOST.existInPackage(n) : 0;
        if (n)
            object_free(&n->head);
    } else {
        exists = checkFileDataFromZip_1(archive, name);
    }
    Memory_Free(archive);
    Memory_Free(name);
    return exists;
}

namespace {

// The entry's bytes in a new runtime block, or null with the reason kept.
void* read_whole(unzFile z, const char* name, int* size) {
    Refusal step;
    if (unzLocateFile(z, name, 0, &step) != UNZ_OK) {
        keep_reason(step, "no such entry");
        return nullptr;
    }
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        refuse_quietly("entry record cannot be read");
        return nullptr;
    }
    if (info.compression_method == 12) {
        refuse_quietly("method 12 cannot be decoded");
        return nullptr;
    }
    // Stored entries are held to the DEFLATE bound here too, as they always
    // were on this path.
    if (info.uncompressed_size > static_cast<uint64_t>(kArrayMaxBytes) ||
        info.uncompressed_size > info.compressed_size * kMaxRatio + 1024) {
        refuse_quietly("stated size beyond what the data can hold");
        return nullptr;
    }
    if (unzOpenCurrentFile(z, &step) != UNZ_OK) {
        keep_reason(step, "entry cannot be opened");
        return nullptr;
    }
    int total = static_cast<int>(info.uncompressed_size);
    void* block = Memory_Malloc(total);
    if (!block) {
        unzCloseCurrentFile(z);
        refuse_quietly("no memory");
        return nullptr;
    }
    int closed = UNZ_OK;
    if (!read_entry(z, block, total, &closed)) {
        Memory_Free(block);
        return nullptr;
    }
    *size = total;
    return block;
}

}  // namespace

void* getFileDataFromZip(const char* archivePath, const char* name, int* size, Refusal* why) {
    RefusalScope scope(why);
    if (size)
        *size = 0;
    if (!name || empty(archivePath))
        return nullptr;
    Refusal step;
    unzFile z = unzOpen(archivePath, &step);
    if (!z) {
        keep_reason(step, "archive cannot be opened");
        return nullptr;
    }
    int total = 0;
    void* block = read_whole(z, name, &total);
    if (block && size)
        *size = total;
    unzClose(z);
    return block;
}

int CloseZipFile() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_archive)
        return 0;
    int rc = unzCloseCurrentFile(g_archive);
    return rc == UNZ_PARAMERROR ? 0 : rc;
}

void apkfile_close_archive() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_archive)
        unzClose(g_archive);
    g_archive = nullptr;
}
