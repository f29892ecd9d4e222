// Whole-file reads and writes on the device's file system through stdio,
// with paths as _wstring values (turned into UTF-8). A file that cannot be
// opened is looked up in the application package instead, which is how
// shipped resources are found before any are cached.
#pragma once

#include <cstdio>

struct _wstring;
struct _bytearr;

// Open modes: 1 "r", 2 "rb", 3 "r+", 4 "rb+", 5 "wb", 7 "ab+"; any other
// mode opens nothing.
FILE* file_open1(_wstring* path, int mode);
FILE* file_open2(const char* path, int mode);
void file_close(FILE* file);
// The size in bytes (the position is kept); 0 for null.
int file_size(FILE* file);
int file_tell(FILE* file);
int file_seek(FILE* file, int offset, int origin);
// The whole file from its start (the position is kept); null for null, for
// a file too large for an array, or when fewer bytes than its size can be
// read.
_bytearr* file_read_fully(FILE* file);
// The whole file opened in mode 2; when it cannot be opened, the package
// entry the path maps to (or null). An empty file reads as an empty array.
_bytearr* file_read_data(_wstring* path);
// Writes the array at the current position; the count written (0 for a null
// handle or array). A short write is logged.
int file_write(FILE* file, _bytearr* bytes);
int file_write_data3(FILE* file, const void* bytes, int count);
// Replaces the file's contents: the bytes go to a temporary file beside it,
// which is renamed into place only once everything was written, so a
// failure leaves the old contents whole. 1 on success, 0 otherwise (nothing
// happens for a null array).
int file_write_data(_wstring* path, _bytearr* bytes);
int file_write_data2(_wstring* path, const void* bytes, int count);
// Deletes the file; a missing file is no error.
void file_remove(_wstring* path);
