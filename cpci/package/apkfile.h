// Files shipped inside the application package: read through the host or
// straight from the package with the engine's ZIP reader, as the
// configuration's files-through-the-host flag says. The package is opened
// once and kept; one lock guards its reads (the loop and the loader read at
// the same time).
#pragma once

#include <cstdint>

struct _wstring;
struct _bytearr;
struct Refusal;

// The bytes of a package file named by an engine path (the configuration's
// APK path, "/", the entry name), or null. Entries in folders cannot be
// reached: the entry name is what follows the last "/".
_bytearr* getFileDataFromApk(_wstring* path);
// 1 when the package holds the file named by the path, else 0.
int fileIsExistInApk(_wstring* path);

// Native reads from the kept archive (opened from archivePath on first use).
// Null when the archive or entry is missing, the entry cannot be opened or
// decoded (method 12), its data is short or its CRC-32 differs; *why, when
// given, names the reason (the ZIP reader's own where it refused).
_bytearr* getFileDataFromZip_1(const char* archivePath, const char* name, Refusal* why = nullptr);
int checkFileDataFromZip_1(const char* archivePath, const char* name);
// Host read of a package entry; null when the host cannot answer.
_bytearr* getApkFileData(_wstring* name);
// Opens the archive for this one call; the entry's bytes in a new runtime
// block (Memory_Free it) and their count in size; null on any failure, with
// the reason in *why as for getFileDataFromZip_1.
void* getFileDataFromZip(const char* archivePath, const char* name, int* size, Refusal* why = nullptr);
// Closes the kept archive's open entry; 0 when nothing is open.
int CloseZipFile();
// Closes the kept archive itself (the next read opens it again); for tests
// and for the end of the process.
void apkfile_close_archive();
