// Whole-file reads and writes for the utility classes.
#include "image/FileUtils.h"

#include "lib/file.h"
#include "lib/memory.h"
#include "lib/string.h"

// Moves whole byte arrays between memory and files. Calls that take a path open and close the file
// themselves, while those given a FILE leave closing to the caller. Reading and appending by
// _wstring convert the path to a temporary UTF-8 copy, call the char version and free the copy.
FILE* FileUtils::Open(const char* path, int type) {
    if (!path)
        return nullptr;
    return std::fopen(path, type == FILE_READ ? "rb" : type == FILE_APPEND ? "ab" : "wb+");
}

void FileUtils::Close(FILE* file) {
    if (file)
        std::fclose(file);
}

_bytearr* FileUtils::Read(FILE* file) {
    return file_read_fully(file);
}

_bytearr* FileUtils::Read(const char* path) {
    FILE* f = Open(path, FILE_READ);
    if (!f)
        return nullptr;
    _bytearr* bytes = Read(f);
    Close(f);
    return bytes;
}

_bytearr* FileUtils::Read(_wstring* path) {
    if (!path)
        return nullptr;
    char* utf8 = string_to_char(path);
    _bytearr* bytes = Read(utf8);
    Memory_Free(utf8);
    return bytes;
}

int FileUtils::Write(FILE* file, _bytearr* bytes) {
    int n = file_write(file, bytes);
    if (file)
        std::fflush(file);
    return n;
}

int FileUtils::Write(_wstring* path, _bytearr* bytes) {
    return file_write_data(path, bytes);
}

int FileUtils::WirteAppend(const char* path, _bytearr* bytes) {
    if (!bytes)
        return 0;
    FILE* f = Open(path, FILE_APPEND);
    if (!f)
        return 0;
    bool ok = Write(f, bytes) == bytes->length;
    // fclose stands left of && so the file is closed even after a short write. Its own failure
    // also turns the result into 0.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}

int FileUtils::WriteAppend(_wstring* path, _bytearr* bytes) {
    if (!path)
        return 0;
    char* utf8 = string_to_char(path);
    int r = WirteAppend(utf8, bytes);
    Memory_Free(utf8);
    return r;
}
