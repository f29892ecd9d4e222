// AndroidUnzip: the engine's reader of ZIP archives (the application
// package). It finds the end records, walks the central directory once into
// a name table, checks each entry's local header against its central one,
// and returns stored or DEFLATE-decoded bytes with a running CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

struct Refusal;

// Result codes.
constexpr int UNZ_OK = 0;
constexpr int UNZ_END_OF_LIST_OF_FILE = -100;
constexpr int UNZ_PARAMERROR = -102;
constexpr int UNZ_BADZIPFILE = -103;
constexpr int UNZ_INTERNALERROR = -104;
constexpr int UNZ_CRCERROR = -105;

// How the reader reaches the archive's bytes: stdio by default, anything a
// caller supplies otherwise (tests count reads through this).
struct unz_filefunc {
    void* (*open)(void* opaque, const char* path);
    // Reads up to size bytes; returns the count read.
    size_t (*read)(void* opaque, void* stream, void* buffer, size_t size);
    // Seeks to an absolute offset; 0 on success.
    int (*seek)(void* opaque, void* stream, uint64_t offset);
    // The size of the whole file, or -1.
    int64_t (*size)(void* opaque, void* stream);
    void (*close)(void* opaque, void* stream);
    void* opaque;
};

struct unz_global_info64 {
    uint64_t number_entry;
    uint32_t size_comment;
};

struct unz_file_info64 {
    uint32_t version;
    uint32_t version_needed;
    uint32_t flag;
    uint32_t compression_method;
    uint32_t dosDate;  // DOS time in the low 16 bits, date in the high 16
    uint32_t crc;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
    uint32_t size_filename;
    uint32_t size_file_extra;
    uint32_t size_file_comment;
    uint32_t disk_num_start;
    uint32_t internal_fa;
    uint32_t external_fa;
};

// The 32-bit view of the same information.
struct unz_file_info {
    uint32_t version;
    uint32_t version_needed;
    uint32_t flag;
    uint32_t compression_method;
    uint32_t dosDate;
    uint32_t crc;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t size_filename;
    uint32_t size_file_extra;
    uint32_t size_file_comment;
    uint32_t disk_num_start;
    uint32_t internal_fa;
    uint32_t external_fa;
};

struct AndroidUnzip;
typedef AndroidUnzip* unzFile;

// Every call that refuses what the archive holds names the rule in *why
// when why is given (and clears it otherwise); the refusals are logged.

// Opening and closing. Null when the file cannot be opened or its end
// records are missing or inconsistent.
unzFile unzOpen(const char* path, Refusal* why = nullptr);
unzFile unzOpen64(const char* path, Refusal* why = nullptr);
unzFile unzOpen2(const char* path, const unz_filefunc* functions, Refusal* why = nullptr);
unzFile unzOpen2_64(const char* path, const unz_filefunc* functions, Refusal* why = nullptr);
// Closes the open entry and the file, frees the handle and its name table.
int unzClose(unzFile file);
// True for a null handle or one without an open file.
bool IsInvalid(unzFile file);

int unzGetGlobalInfo64(unzFile file, unz_global_info64* info);
// Copies the archive comment (zero-terminated when it fits); its length.
int unzGetGlobalComment(unzFile file, char* comment, uint32_t size);

// Walking the central directory.
int unzGoToFirstFile(unzFile file, Refusal* why = nullptr);
int unzGoToNextFile(unzFile file, Refusal* why = nullptr);
// Makes the entry of that exact name (fewer than 256 bytes) the current
// one: UNZ_OK, UNZ_END_OF_LIST_OF_FILE when absent, UNZ_PARAMERROR for a
// null handle or name or a name of 256 bytes or more. The case flag is
// ignored. The first call reads the whole directory into a name table;
// every later call is one table search. A name not found in a directory
// whose walk stopped at a damaged header gives that header's reason.
int unzLocateFile(unzFile file, const char* name, int caseSensitivity, Refusal* why = nullptr);
// Destroys the handle's name table (the next lookup builds it again).
void cleanFileToc(unzFile file);

// Where the current entry stands in the directory: its number and the file
// offset of its central header.
struct unz_position {
    uint64_t index;
    uint64_t centralOffset;
};
// The current entry's position: UNZ_OK; UNZ_END_OF_LIST_OF_FILE when there
// is no current entry; UNZ_PARAMERROR for a null handle or record.
int unzGetCurrentPosition(unzFile file, unz_position* position);
// Makes the entry at a position taken earlier current again: UNZ_OK;
// UNZ_PARAMERROR for a null handle or record, a number beyond the entry
// count or an offset outside the central directory; UNZ_BADZIPFILE (and no
// current entry) when no central header lies there.
int unzGoToPosition(unzFile file, const unz_position* position, Refusal* why = nullptr);
// The file offset of the current entry's central header; 0 when there is
// no current entry.
uint64_t unzGetCurrentOffset(unzFile file);
// Makes the entry whose central header starts at that file offset current,
// found by walking the directory from its first entry: UNZ_OK;
// UNZ_END_OF_LIST_OF_FILE, keeping the current entry, when no entry starts
// there; UNZ_PARAMERROR for a null handle; UNZ_BADZIPFILE, keeping the
// current entry, when the walk meets a damaged header first.
int unzSetCurrentOffset(unzFile file, uint64_t offset, Refusal* why = nullptr);

int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* info, char* name, uint32_t nameSize, void* extra,
                            uint32_t extraSize, char* comment, uint32_t commentSize);
int unzGetCurrentFileInfo(unzFile file, unz_file_info* info, char* name, uint32_t nameSize, void* extra,
                          uint32_t extraSize, char* comment, uint32_t commentSize);

// Reading the current entry.
int unzOpenCurrentFile(unzFile file, Refusal* why = nullptr);
// With raw set, bytes come back undecoded. Method 12 always comes back raw.
int unzOpenCurrentFile2(unzFile file, int* method, int* level, int raw, Refusal* why = nullptr);
// No encryption support: always UNZ_PARAMERROR.
int unzOpenCurrentFilePassword(unzFile file, const char* password);
// Bytes read into the buffer, 0 at the end of the entry, or a negative code.
// A DEFLATE stream that ends before the entry's size also gives 0, with
// its reason.
int unzReadCurrentFile(unzFile file, void* buffer, unsigned length, Refusal* why = nullptr);
// Bytes of the entry's decoded data returned so far.
int64_t unztell64(unzFile file);
// 1 at the end of the open entry's data.
int unzeof(unzFile file);
// The file offset where the open entry's (compressed) data begins; -1 when
// nothing is open.
int64_t unzGetCurrentDataOffset(unzFile file);
// The open entry's local extra field: with a null buffer, its length;
// otherwise up to size bytes of it copied into the buffer, and their count.
// UNZ_PARAMERROR when nothing is open; UNZ_BADZIPFILE when it cannot be read.
int unzGetLocalExtrafield(unzFile file, void* buffer, unsigned size);
// UNZ_CRCERROR when the whole entry was read and decoded and its CRC-32
// differs; UNZ_PARAMERROR when nothing is open.
int unzCloseCurrentFile(unzFile file, Refusal* why = nullptr);
