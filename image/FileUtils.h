// FileUtils: whole-file reads and writes over stdio with UTF-8 paths (or
// _wstring paths converted to UTF-8). Static operations only.
#pragma once

#include <cstdio>

#include "lib/object.h"

struct _wstring;

class FileUtils {
public:
    // 1 reads ("rb"), 3 appends ("ab"), anything else writes ("wb+"; the
    // writers pass 2).
    enum FILE_TYPE { FILE_READ = 1, FILE_WRITE = 2, FILE_APPEND = 3 };

    static FILE* Open(const char* path, int type);
    static void Close(FILE* file);
    // The whole file from its start; the position is restored. Null when
    // the file cannot be read whole.
    static _bytearr* Read(FILE* file);
    static _bytearr* Read(const char* path);
    static _bytearr* Read(_wstring* path);
    // Writes all bytes at the position and flushes; the count written.
    static int Write(FILE* file, _bytearr* bytes);
    // Replaces the file's contents through a temporary file renamed into
    // place (the client identity file is kept this way); 1 on success.
    static int Write(_wstring* path, _bytearr* bytes);
    // Appends the bytes; 1 on success.
    static int WriteAppend(_wstring* path, _bytearr* bytes);
    static int WirteAppend(const char* path, _bytearr* bytes);
};
