// The ZIP reader. Sections: file access, end records, central directory,
// name table, opening and reading an entry.
//
// Every offset and size taken from the archive is checked against the file
// and against the record that contains it before it is used: the central
// directory must lie inside the file (open_archive), each central header
// inside the directory (read_central), each entry's data inside the file
// (unzOpenCurrentFile2), and reads never go past an entry's compressed size.
#include "cpci/package/androidunzip.h"

#include "lib/log.h"
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/memory.h"
#include "lib/reason.h"

namespace {

// Signatures are compared after a little-endian read, so 0x06054b50 is the byte run 50 4B 05 06 in
// the file.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// This and kLocalSize are only the fixed parts of the headers; name, extra field and comment
// follow with lengths given inside the header, so the next item is found by adding those lengths.
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kReadBuffer = 16384;
// The table builder and the lookup share this limit: build_table stores names of at most 255 bytes
// and unzLocateFile refuses longer ones. Changing only one side would turn a refusal into a false
// miss, or store names nobody can ask for.
constexpr uint32_t kMaxNameLookup = 256;

// Assembles the value byte by byte, so the pointer needs no alignment and the host's byte order
// does not matter: bytes 34 12 give 0x1234. The caller guarantees that the bytes exist.
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// The top byte is widened to unsigned before the shift, because shifting a value of 0x80 or more
// by 24 would reach the sign bit of int.
uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) {
    return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32;
}

// Records the reason for the caller's Refusal. Functions that return bool pass its result straight
// on, while those with UNZ_ codes call it first and then return their code.
bool fail(const char* why) { return refuse("unzip", why); }

// ---------------------------------------------------------------- stdio

void* stdio_open(void*, const char* path) {
    return std::fopen(path, "rb");
}
size_t stdio_read(void*, void* stream, void* buffer, size_t size) {
    return std::fread(buffer, 1, size, static_cast<FILE*>(stream));
}
// off_t is signed, so an offset above INT64_MAX is refused before the cast could make it negative.
int stdio_seek(void*, void* stream, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return -1;
    return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), SEEK_SET);
}
// Measures by seeking to the end and then restores the earlier position. A failing ftello yields
// -1, which open_archive treats as an unknown size.
int64_t stdio_size(void*, void* stream) {
    FILE* f = static_cast<FILE*>(stream);
    off_t here = ftello(f);
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end;
}
void stdio_close(void*, void* stream) {
    std::fclose(static_cast<FILE*>(stream));
}

// The initialisers are positional, so their order must match the members of unz_filefunc. The last
// one is the opaque pointer, which the stdio functions ignore.
const unz_filefunc kStdio = {stdio_open, stdio_read, stdio_seek, stdio_size, stdio_close, nullptr};

// Position data of one entry: enough to make it current again.
struct EntryRecord {
    uint64_t index;          // its number in the directory
    uint64_t centralOffset;  // absolute offset of its central header
    unz_file_info64 info;
    uint64_t localOffset;    // absolute offset of its local header
};

// Reading state of the one entry that is open. It copies what it needs from the current
// EntryRecord, so moving to another entry does not disturb reads already under way.
struct OpenEntry {
    uint8_t buffer[kReadBuffer];
    // While inflating, next_in points into the buffer above, so the record must stay at its
    // address until inflateEnd.
    z_stream z;
    bool inflating = false;
    // Also set for method 12, whose data is handed out as it lies in the file.
    bool raw = false;
    int method = 0;
    uint32_t crc = 0;
    uint32_t expectedCrc = 0;
    // Compressed bytes not yet taken from the file; bytes waiting in the buffer are already
    // subtracted.
    uint64_t restCompressed = 0;
    // Bytes still owed to the caller. For a raw entry this starts as the compressed size, since
    // the compressed bytes themselves are the output.
    uint64_t restUncompressed = 0;
    uint64_t position = 0;  // absolute offset of the next compressed byte to load
    uint64_t dataStart = 0;   // absolute offset of the entry's first data byte
    uint64_t localExtra = 0;  // absolute offset of the local extra field
    uint32_t localExtraLength = 0;
    uint64_t returned = 0;
    bool streamEnded = false;
};

}  // namespace

// The state behind an unzFile. Offsets kept here are absolute file offsets, with the leading bytes
// already added, so they can go to read_at unchanged.
struct AndroidUnzip {
    unz_filefunc io;
    void* stream = nullptr;
    uint64_t fileSize = 0;
    unz_global_info64 global{};
    uint64_t leading = 0;  // bytes in front of the archive proper
    uint64_t centralStart = 0;  // absolute
    uint64_t centralEnd = 0;    // absolute
    uint64_t commentOffset = 0;

    // The record below means something only while this is true. A failed go_to clears it, whereas
    // a failed lookup leaves the current entry as it was.
    bool currentValid = false;
    EntryRecord current{};

    bool tableBuilt = false;
    const char* tableDamage = nullptr;  // why the walk of the directory stopped early
    // Maps a name to its position in records, which is not the directory number: entries with long
    // or repeated names are left out of records, so the two can differ. The directory number is in
    // EntryRecord::index.
    std::unordered_map<std::string, size_t> names;
    std::vector<EntryRecord> records;

    // Owned by this record and null when no entry is open; close_entry is what releases it.
    OpenEntry* entry = nullptr;

    // All reading of the archive goes through here. The offset is compared first so that the
    // subtraction cannot wrap, and a short read counts as failure. Each call seeks anew, so
    // callers may mix reads of headers and entry data freely. fileSize must be set beforehand.
    bool read_at(uint64_t offset, void* buffer, size_t size) {
        if (offset > fileSize || fileSize - offset < size)
            return false;
        if (io.seek(io.opaque, stream, offset) != 0)
            return false;
        return io.read(io.opaque, stream, buffer, size) == size;
    }
};

namespace {

// ---------------------------------------------------------------- end records

// The offset of the end-of-central-directory record: searched backwards
// over at most the last 65,535 + 22 bytes in steps of 1,024 bytes (each
// step reads a little more so a record across two steps is found).
bool find_end_record(AndroidUnzip* z, uint64_t* at) {
    // 22 bytes is the fixed size of the end record, so a shorter file cannot hold one.
    if (z->fileSize < 22)
        return false;
    const uint64_t maxBack = z->fileSize < 0xFFFF + 22 ? z->fileSize : 0xFFFF + 22;
    uint8_t buffer[1024 + 3];
    uint64_t back = 0;
    while (back < maxBack) {
        uint64_t step = maxBack - back < 1024 ? maxBack - back : 1024;
        uint64_t start = z->fileSize - back - step;
        // The step overlaps up to 3 bytes of the part already searched, because a signature is 4
        // bytes long. The first step has nothing behind it, so it reads at most 1,024 bytes and
        // later ones at most 1,027, the size of the buffer.
        size_t size = static_cast<size_t>(step + (back < 3 ? back : 3));
        if (!z->read_at(start, buffer, size))
            return false;
        // Runs downwards so the record nearest the end of the file wins. It starts at size - 4,
        // the last place where four bytes can be read: with size 1,027 that is i = 1,023, using
        // bytes 1,023 to 1,026.
        for (size_t i = size - 3; i-- > 0;) {
            if (get32(buffer + i) != kEndSignature)
                continue;
            // A signature may also occur by chance inside a comment or data. If the 22 bytes or
            // the stated comment length do not fit, the search simply goes on. Bytes after the
            // comment are allowed.
            uint64_t found = start + i;
            // The record and its comment must fit in the file.
            uint8_t end[22];
            if (found + 22 <= z->fileSize && z->read_at(found, end, sizeof end) &&
                found + 22 + get16(end + 20) <= z->fileSize) {
                *at = found;
                return true;
            }
        }
        back += step;
    }
    return false;
}

// Establishes the limits on which the later checks rest: file size, directory range and entry
// count. The order matters, since read_at refuses everything until fileSize is set, and
// centralStart and centralEnd are set only after the sizes have been checked.
bool open_archive(AndroidUnzip* z) {
    int64_t size = z->io.size(z->io.opaque, z->stream);
    if (size < 0)
        return fail("file size unknown");
    z->fileSize = static_cast<uint64_t>(size);
    uint64_t endAt;
    if (!find_end_record(z, &endAt))
        return fail("no end record");
    uint8_t end[22];
    if (!z->read_at(endAt, end, sizeof end))
        return fail("end record cannot be read");
    uint64_t entries = get16(end + 10);
    uint64_t entriesHere = get16(end + 8);
    uint64_t cdSize = get32(end + 12);
    uint64_t cdOffset = get32(end + 16);
    uint32_t disk = get16(end + 4), cdDisk = get16(end + 6);
    z->global.size_comment = get16(end + 20);
    z->commentOffset = endAt + 22;
    uint64_t recordAt = endAt;  // where the directory's end is recorded

    // A ZIP64 locator sits just before the end record.
    uint8_t locator[20];
    if (endAt >= 20 && z->read_at(endAt - 20, locator, sizeof locator) && get32(locator) == kZip64LocatorSignature) {
        uint64_t zip64At = get64(locator + 8);
        uint8_t rec[56];
        // The record may sit after leading bytes too: try where it says,
        // then where it must be if the records are contiguous.
        uint64_t guess = endAt >= 20 + 56 ? endAt - 20 - 56 : 0;
        bool found = false;
        for (uint64_t at : {zip64At, guess}) {
            if (z->read_at(at, rec, sizeof rec) && get32(rec) == kZip64EndSignature) {
                recordAt = at;
                found = true;
                break;
            }
        }
        if (!found)
            return fail("no ZIP64 end record where the locator points");
        // Once the ZIP64 record is found its values replace all of those from the end record, not
        // just the fields that are all ones.
        disk = get32(rec + 16);
        cdDisk = get32(rec + 20);
        entriesHere = get64(rec + 24);
        entries = get64(rec + 32);
        cdSize = get64(rec + 40);
        cdOffset = get64(rec + 48);
    }
    // One disk only, and the counts and directory must fit the file.
    if (disk != 0 || cdDisk != 0 || entriesHere != entries)
        return fail("archive spans several disks");
    // Tested in two parts because cdOffset + cdSize, both 64-bit values from the file, could wrap
    // round and pass a single comparison.
    if (cdSize > recordAt || cdOffset > recordAt - cdSize)
        return fail("central directory beyond the file");
    // Each central header takes at least 46 bytes.
    if (entries > cdSize / kCentralSize)
        return fail("entry count beyond the central directory");
    // The directory is taken to end exactly where its end record begins; any difference from the
    // stated offset is data put in front of the archive. With recordAt 900, cdOffset 500 and
    // cdSize 300, leading is 100, centralStart 600 and centralEnd 900.
    z->leading = recordAt - (cdOffset + cdSize);
    z->centralStart = cdOffset + z->leading;
    z->centralEnd = z->centralStart + cdSize;
    z->global.number_entry = entries;
    return true;
}

// ---------------------------------------------------------------- central directory

// Reads the central header at offset into record (with the name bytes into
// name when given); false when it does not lie inside the directory or is
// not a central header.
bool read_central(AndroidUnzip* z, uint64_t offset, EntryRecord* record, std::string* name, uint64_t* next) {
    uint8_t h[kCentralSize];
    // Limits the header to the directory, not just the file, so a damaged length cannot make the
    // end records pass for an entry.
    if (offset > z->centralEnd || z->centralEnd - offset < kCentralSize || !z->read_at(offset, h, sizeof h))
        return fail("central header beyond the directory");
    if (get32(h) != kCentralSignature)
        return fail("not a central header");
    unz_file_info64& info = record->info;
    info.version = get16(h + 4);
    info.version_needed = get16(h + 6);
    info.flag = get16(h + 8);
    info.compression_method = get16(h + 10);
    info.dosDate = get32(h + 12);
    info.crc = get32(h + 16);
    info.compressed_size = get32(h + 20);
    info.uncompressed_size = get32(h + 24);
    info.size_filename = get16(h + 28);
    info.size_file_extra = get16(h + 30);
    info.size_file_comment = get16(h + 32);
    info.disk_num_start = get16(h + 34);
    info.internal_fa = get16(h + 36);
    info.external_fa = get32(h + 38);
    uint64_t local = get32(h + 42);
    // The sum is 64-bit and its three lengths are 16-bit, so it cannot overflow; it is also the
    // distance to the next header.
    uint64_t total = kCentralSize + info.size_filename + info.size_file_extra + info.size_file_comment;
    if (z->centralEnd - offset < total)
        return fail("central header fields beyond the directory");
    if (name) {
        name->resize(info.size_filename);
        if (info.size_filename && !z->read_at(offset + kCentralSize, &(*name)[0], info.size_filename))
            return fail("entry name cannot be read");
    }
    // ZIP64 extra field: 64-bit values for the fields that are all ones,
    // in the order uncompressed size, compressed size, local offset.
    if (info.size_file_extra &&
        (info.uncompressed_size == 0xFFFFFFFF || info.compressed_size == 0xFFFFFFFF || local == 0xFFFFFFFF)) {
        std::vector<uint8_t> extra(info.size_file_extra);
        if (!z->read_at(offset + kCentralSize + info.size_filename, extra.data(), extra.size()))
            return fail("extra field cannot be read");
        size_t p = 0;
        // The extra field is a chain of blocks, each with a 2-byte id, a 2-byte size and then its
        // data. A block that runs past the field ends the walk without an error, and the 32-bit
        // values then stand.
        while (p + 4 <= extra.size()) {
            uint16_t id = get16(&extra[p]);
            uint16_t size = get16(&extra[p + 2]);
            if (p + 4 + size > extra.size())
                break;
            if (id == 1) {
                const uint8_t* f = &extra[p + 4];
                size_t left = size;
                // Only fields that are all ones have a value in the block, so the others must not
                // consume bytes. If the uncompressed size and local offset are all ones but the
                // compressed size is 1,000, the first 8 bytes go to the uncompressed size and the
                // next 8 to the offset.
                for (uint64_t* field : {&info.uncompressed_size, &info.compressed_size, &local}) {
                    if (*field != 0xFFFFFFFF)
                        continue;
                    if (left < 8)
                        return fail("ZIP64 extra field cut short");
                    *field = get64(f);
                    f += 8;
                    left -= 8;
                }
                break;
            }
            p += 4 + size;
        }
    }
    // Checked before the addition, which could otherwise wrap to a small offset that looks valid.
    // Whether the offset lies in the file is settled when unzOpenCurrentFile2 reads the local
    // header.
    if (local > UINT64_MAX - z->leading)
        return fail("local header offset beyond the file");
    record->localOffset = local + z->leading;
    record->centralOffset = offset;
    if (next)
        *next = offset + total;
    return true;
}

// Reads into a local record first, so current is never half filled. The index is stored as given:
// the caller must pass the number that belongs to the header at this offset. An empty archive
// fails here without a recorded reason.
bool go_to(AndroidUnzip* z, uint64_t index, uint64_t offset) {
    EntryRecord r{};
    if (index >= z->global.number_entry || !read_central(z, offset, &r, nullptr, nullptr)) {
        z->currentValid = false;
        return false;
    }
    r.index = index;
    z->current = r;
    z->currentValid = true;
    return true;
}

// ---------------------------------------------------------------- name table

// Reads every central header once; stops at the first that cannot be read
// (entries after a damaged one cannot be found). Names of 256 bytes or more
// are not stored: no lookup can ask for them.
void build_table(AndroidUnzip* z) {
    // Set before the walk, so a directory that turns out damaged is not walked again on every
    // lookup; cleanFileToc resets it.
    z->tableBuilt = true;
    z->tableDamage = nullptr;
    z->names.clear();
    z->records.clear();
    z->names.reserve(static_cast<size_t>(z->global.number_entry));
    z->records.reserve(static_cast<size_t>(z->global.number_entry));
    uint64_t offset = z->centralStart;
    std::string name;
    for (uint64_t i = 0; i < z->global.number_entry; ++i) {
        EntryRecord r{};
        uint64_t next;
        Refusal damage;
        bool read = false;
        {
            // Catches the reason in a local Refusal, so that damage met while building is kept in
            // tableDamage and reported only if a lookup then misses.
            RefusalScope scope(&damage);
            read = read_central(z, offset, &r, &name, &next);
        }
        if (!read) {
            z->tableDamage = damage.why;
            KAVRO_LOG_TAGGED(KAVRO_LOG_INFO, kLogTagPackage, "damaged central directory at entry %llu",
                                static_cast<unsigned long long>(i));
            break;
        }
        r.index = i;
        // The first entry with a given name wins; later duplicates can still be reached by
        // stepping through the directory. The number stored is taken before the push, so it is the
        // position the record is about to get.
        if (name.size() < kMaxNameLookup && z->names.find(name) == z->names.end()) {
            z->names.emplace(name, z->records.size());
            z->records.push_back(r);
        }
        offset = next;
    }
}

// The archive and entry records and zlib's state come from the runtime
// allocator, so its counts and its failure injection cover the reader.
template <typename T>
T* make_record() {
    // Placement new runs the member initialisers only. Members without one, such as io in
    // AndroidUnzip and z in OpenEntry, hold garbage until the caller sets them. Release with
    // drop_record, which pairs the destructor with Memory_Free.
    void* block = Memory_Malloc(static_cast<int>(sizeof(T)));
    return block ? new (block) T : nullptr;
}

template <typename T>
void drop_record(T* record) {
    if (!record)
        return;
    record->~T();
    Memory_Free(record);
}

voidpf zlib_alloc(voidpf, uInt items, uInt size) {
    // Multiplied in 64 bits, since 65,536 items of 65,536 bytes would become 0 in 32 bits.
    // Memory_Malloc is passed an int, hence the limit; the null result makes zlib report a lack of
    // memory.
    const uint64_t n = static_cast<uint64_t>(items) * size;
    return n <= INT32_MAX ? Memory_Malloc(static_cast<int>(n)) : nullptr;
}

void zlib_free(voidpf, voidpf block) { Memory_Free(block); }

// Does nothing when no entry is open, so it can be called before every open and on close.
// inflateEnd has to come first, because the z_stream it works on lives inside the record being
// dropped.
void close_entry(AndroidUnzip* z) {
    if (!z->entry)
        return;
    if (z->entry->inflating)
        inflateEnd(&z->entry->z);
    drop_record(z->entry);
    z->entry = nullptr;
}

// Shared by the four open functions. On failure it closes the stream if there is one, drops the
// record and returns null; a failing open_archive has already recorded its own reason, so only a
// missing stream needs one here.
unzFile open_with(const char* path, const unz_filefunc* io, Refusal* why) {
    RefusalScope scope(why);
    if (!path)
        return nullptr;
    auto* z = make_record<AndroidUnzip>();
    if (!z) {
        fail("no memory");
        return nullptr;
    }
    z->io = io ? *io : kStdio;
    z->stream = z->io.open(z->io.opaque, path);
    if (!z->stream || !open_archive(z)) {
        if (z->stream)
            z->io.close(z->io.opaque, z->stream);
        else
            fail("file cannot be opened");
        drop_record(z);
        return nullptr;
    }
    {
        // A damaged first entry is reported when it is visited, not here:
        // the archive itself opened.
        RefusalScope entry(nullptr);
        go_to(z, 0, z->centralStart);
    }
    return z;
}

}  // namespace

// The plain and the 64 variants do the same, as the reader always works with 64-bit sizes and
// offsets.
unzFile unzOpen(const char* path, Refusal* why) {
    return open_with(path, nullptr, why);
}
unzFile unzOpen64(const char* path, Refusal* why) {
    return open_with(path, nullptr, why);
}
unzFile unzOpen2(const char* path, const unz_filefunc* functions, Refusal* why) {
    return open_with(path, functions, why);
}
unzFile unzOpen2_64(const char* path, const unz_filefunc* functions, Refusal* why) {
    return open_with(path, functions, why);
}

// Ends the open entry without a CRC-32 check; call unzCloseCurrentFile first to get that result.
// The handle is gone afterwards.
int unzClose(unzFile z) {
    if (!z)
        return UNZ_PARAMERROR;
    close_entry(z);
    if (z->stream)
        z->io.close(z->io.opaque, z->stream);
    drop_record(z);
    return UNZ_OK;
}

bool IsInvalid(unzFile z) {
    return !z || !z->stream;
}

int unzGetGlobalInfo64(unzFile z, unz_global_info64* info) {
    if (!z || !info)
        return UNZ_PARAMERROR;
    *info = z->global;
    return UNZ_OK;
}

// Returns the full comment length, not the number of bytes copied, and adds a terminating zero
// only if there is room. A 10-byte comment with size 4 copies 4 bytes, leaves them unterminated
// and returns 10. A null buffer just asks for the length.
int unzGetGlobalComment(unzFile z, char* comment, uint32_t size) {
    if (!z)
        return UNZ_PARAMERROR;
    uint32_t n = z->global.size_comment;
    if (n > z->fileSize - z->commentOffset)
        n = static_cast<uint32_t>(z->fileSize - z->commentOffset);
    uint32_t copy = comment && size ? (n < size ? n : size) : 0;
    if (copy && !z->read_at(z->commentOffset, comment, copy))
        return UNZ_BADZIPFILE;
    if (comment && copy < size)
        comment[copy] = 0;
    return static_cast<int>(n);
}

int unzGoToFirstFile(unzFile z, Refusal* why) {
    RefusalScope scope(why);
    if (!z)
        return UNZ_PARAMERROR;
    if (z->global.number_entry == 0) {
        z->currentValid = false;
        return UNZ_END_OF_LIST_OF_FILE;
    }
    return go_to(z, 0, z->centralStart) ? UNZ_OK : UNZ_BADZIPFILE;
}

int unzGoToNextFile(unzFile z, Refusal* why) {
    RefusalScope scope(why);
    if (!z)
        return UNZ_PARAMERROR;
    // At the last entry the current entry stays as it is; only a header that cannot be read makes
    // it invalid.
    if (!z->currentValid || z->current.index + 1 >= z->global.number_entry)
        return UNZ_END_OF_LIST_OF_FILE;
    const unz_file_info64& i = z->current.info;
    // Uses the same sum as read_central. The three lengths are always the 16-bit header values,
    // which the ZIP64 field does not alter.
    uint64_t next = z->current.centralOffset + kCentralSize + i.size_filename + i.size_file_extra + i.size_file_comment;
    return go_to(z, z->current.index + 1, next) ? UNZ_OK : UNZ_BADZIPFILE;
}

// Looks up the exact bytes of the name; the unnamed int is ignored. The first call pays for
// walking the whole directory and later ones only for a hash lookup. An entry must be current
// beforehand, and a miss leaves it current.
int unzLocateFile(unzFile z, const char* name, int, Refusal* why) {
    RefusalScope scope(why);
    if (!z || !name || std::strlen(name) >= kMaxNameLookup)
        return UNZ_PARAMERROR;
    if (!z->currentValid)
        return UNZ_END_OF_LIST_OF_FILE;
    if (!z->tableBuilt)
        build_table(z);
    auto it = z->names.find(name);
    if (it == z->names.end()) {
        // After a damaged directory a miss may only mean that the name lies beyond the damage, so
        // the reason kept by build_table is passed on with the ordinary result.
        if (z->tableDamage)
            refuse_quietly(z->tableDamage);
        return UNZ_END_OF_LIST_OF_FILE;
    }
    z->current = z->records[it->second];
    z->currentValid = true;
    return UNZ_OK;
}

// The pair is enough for unzGoToPosition to come back directly, without walking the directory.
int unzGetCurrentPosition(unzFile z, unz_position* position) {
    if (!z || !position)
        return UNZ_PARAMERROR;
    if (!z->currentValid)
        return UNZ_END_OF_LIST_OF_FILE;
    position->index = z->current.index;
    position->centralOffset = z->current.centralOffset;
    return UNZ_OK;
}

// The ranges are checked here and the header by go_to, but the index is not compared with the
// offset, so pass a pair obtained from unzGetCurrentPosition.
int unzGoToPosition(unzFile z, const unz_position* position, Refusal* why) {
    RefusalScope scope(why);
    if (!z || !position || position->index >= z->global.number_entry || position->centralOffset < z->centralStart ||
        position->centralOffset >= z->centralEnd)
        return UNZ_PARAMERROR;
    return go_to(z, position->index, position->centralOffset) ? UNZ_OK : UNZ_BADZIPFILE;
}

uint64_t unzGetCurrentOffset(unzFile z) {
    return z && z->currentValid ? z->current.centralOffset : 0;
}

// Walks from the first header because the entry's number has to be counted and the offset must be
// the start of a header. With headers at 600, 660 and 720, offset 660 selects entry 1, while 700
// ends the walk at 720 and reports the end of the list. Failure leaves the current entry
// unchanged.
int unzSetCurrentOffset(unzFile z, uint64_t offset, Refusal* why) {
    RefusalScope scope(why);
    if (!z)
        return UNZ_PARAMERROR;
    uint64_t at = z->centralStart;
    for (uint64_t i = 0; i < z->global.number_entry && at <= offset; ++i) {
        EntryRecord r{};
        uint64_t next = 0;
        if (!read_central(z, at, &r, nullptr, &next))
            return UNZ_BADZIPFILE;
        if (at == offset) {
            r.index = i;
            z->current = r;
            z->currentValid = true;
            return UNZ_OK;
        }
        at = next;
    }
    return UNZ_END_OF_LIST_OF_FILE;
}

// Drops the name table only; the current and the open entry remain, and the next unzLocateFile
// builds the table again.
void cleanFileToc(unzFile z) {
    if (!z)
        return;
    z->tableBuilt = false;
    z->tableDamage = nullptr;
    z->names.clear();
    z->records.clear();
}

// Each output is optional. Name and comment get a terminating zero only when shorter than their
// buffer, so compare the lengths in info to notice a cut. info is filled before the reads and may
// be set even when UNZ_BADZIPFILE is returned.
int unzGetCurrentFileInfo64(unzFile z, unz_file_info64* info, char* name, uint32_t nameSize, void* extra,
                            uint32_t extraSize, char* comment, uint32_t commentSize) {
    if (!z)
        return UNZ_PARAMERROR;
    if (!z->currentValid)
        return UNZ_END_OF_LIST_OF_FILE;
    const unz_file_info64& i = z->current.info;
    if (info)
        *info = i;
    uint64_t at = z->current.centralOffset + kCentralSize;
    if (name && nameSize) {
        uint32_t n = i.size_filename < nameSize ? i.size_filename : nameSize;
        if (n && !z->read_at(at, name, n))
            return UNZ_BADZIPFILE;
        if (n < nameSize)
            name[n] = 0;
    }
    // Advanced whether or not the name was asked for, since the extra field and then the comment
    // lie directly behind it.
    at += i.size_filename;
    if (extra && extraSize) {
        uint32_t n = i.size_file_extra < extraSize ? i.size_file_extra : extraSize;
        if (n && !z->read_at(at, extra, n))
            return UNZ_BADZIPFILE;
    }
    at += i.size_file_extra;
    if (comment && commentSize) {
        uint32_t n = i.size_file_comment < commentSize ? i.size_file_comment : commentSize;
        if (n && !z->read_at(at, comment, n))
            return UNZ_BADZIPFILE;
        if (n < commentSize)
            comment[n] = 0;
    }
    return UNZ_OK;
}

int unzGetCurrentFileInfo(unzFile z, unz_file_info* info, char* name, uint32_t nameSize, void* extra,
                          uint32_t extraSize, char* comment, uint32_t commentSize) {
    unz_file_info64 i64;
    int rc = unzGetCurrentFileInfo64(z, &i64, name, nameSize, extra, extraSize, comment, commentSize);
    // i64 is filled only on success, so nothing is copied otherwise. The two sizes keep their low
    // 32 bits: 5,368,709,120 becomes 1,073,741,824. Use the 64-bit variant where such entries can
    // occur.
    if (rc == UNZ_OK && info) {
        info->version = i64.version;
        info->version_needed = i64.version_needed;
        info->flag = i64.flag;
        info->compression_method = i64.compression_method;
        info->dosDate = i64.dosDate;
        info->crc = i64.crc;
        info->compressed_size = static_cast<uint32_t>(i64.compressed_size);
        info->uncompressed_size = static_cast<uint32_t>(i64.uncompressed_size);
        info->size_filename = i64.size_filename;
        info->size_file_extra = i64.size_file_extra;
        info->size_file_comment = i64.size_file_comment;
        info->disk_num_start = i64.disk_num_start;
        info->internal_fa = i64.internal_fa;
        info->external_fa = i64.external_fa;
    }
    return rc;
}

int unzOpenCurrentFile(unzFile z, Refusal* why) {
    return unzOpenCurrentFile2(z, nullptr, nullptr, 0, why);
}

// Refuses every call, in line with unzOpenCurrentFile2, which turns encrypted entries away.
int unzOpenCurrentFilePassword(unzFile, const char*) {
    return UNZ_PARAMERROR;
}

// Checks the local header against the central one (method, and CRC-32 and
// sizes unless they follow the data, and the name) and that the data lies
// inside the file, then starts reading.
int unzOpenCurrentFile2(unzFile z, int* method, int* level, int raw, Refusal* why) {
    RefusalScope scope(why);
    if (!z || !z->currentValid)
        return UNZ_PARAMERROR;
    // Only one entry can be open. The earlier one is closed before the checks, so a refusal below
    // leaves none open.
    close_entry(z);
    const unz_file_info64& info = z->current.info;
    if (info.flag & 1) {
        fail("encrypted entry");
        return UNZ_PARAMERROR;  // no password support
    }
    // Each check below refuses with UNZ_BADZIPFILE.
    auto bad = [](const char* reason) {
        fail(reason);
        return UNZ_BADZIPFILE;
    };
    uint8_t h[kLocalSize];
    const uint64_t local = z->current.localOffset;
    if (!z->read_at(local, h, sizeof h))
        return bad("local header beyond the file");
    if (get32(h) != kLocalSignature)
        return bad("not a local header");
    uint32_t flags = get16(h + 6);
    uint32_t m = get16(h + 8);
    if (m != info.compression_method)
        return bad("local method differs from the central one");
    if (m != 0 && m != 8 && m != 12)
        return bad("unknown compression method");
    // Bit 3 says that CRC-32 and sizes follow the data, so the local fields cannot be compared. A
    // size of all ones is also passed over, as it marks a ZIP64 value; the central sizes are the
    // ones used for reading.
    if (!(flags & 8)) {
        uint32_t crc = get32(h + 14), csize = get32(h + 18), usize = get32(h + 22);
        if (crc != info.crc || (csize != 0xFFFFFFFF && csize != info.compressed_size) ||
            (usize != 0xFFFFFFFF && usize != info.uncompressed_size))
            return bad("local CRC-32 or sizes differ from the central ones");
    }
    uint32_t nameLength = get16(h + 26), extraLength = get16(h + 28);
    if (nameLength != info.size_filename)
        return bad("local name differs from the central one");
    std::string localName(nameLength, '\0'), centralName(nameLength, '\0');
    if (nameLength && (!z->read_at(local + kLocalSize, &localName[0], nameLength) ||
                       !z->read_at(z->current.centralOffset + kCentralSize, &centralName[0], nameLength) ||
                       localName != centralName))
        return bad("local name differs from the central one");
    // The extra length must come from the local header, because it may differ from the central
    // one. The local header was just read inside the file, so adding these small lengths cannot
    // wrap.
    uint64_t data = local + kLocalSize + nameLength + extraLength;
    if (data > z->fileSize || z->fileSize - data < info.compressed_size)
        return bad("entry data beyond the file");
    // The stored branch of unzReadCurrentFile counts by the uncompressed size, so equal sizes are
    // what keep it within the entry's data. Raw reading counts by the compressed size and does not
    // need this.
    if (m == 0 && !raw && info.compressed_size != info.uncompressed_size)
        return bad("stored entry sizes differ");

    auto* e = make_record<OpenEntry>();
    if (!e) {
        fail("no memory");
        return UNZ_INTERNALERROR;
    }
    // Clears the stream before zlib sees it; inflateInit2 reads next_in, avail_in and the
    // allocator fields.
    std::memset(&e->z, 0, sizeof e->z);
    e->z.zalloc = zlib_alloc;
    e->z.zfree = zlib_free;
    e->method = static_cast<int>(m);
    e->raw = raw != 0 || m == 12;
    e->expectedCrc = info.crc;
    e->restCompressed = info.compressed_size;
    e->restUncompressed = e->raw ? info.compressed_size : info.uncompressed_size;
    e->position = data;
    e->dataStart = data;
    e->localExtra = local + kLocalSize + nameLength;
    e->localExtraLength = extraLength;
    if (m == 8 && !e->raw) {
        // The negative window size selects bare DEFLATE data, as ZIP entries carry no zlib header
        // or trailer. If this fails, inflating is still false and there is no zlib state to end.
        if (inflateInit2(&e->z, -MAX_WBITS) != Z_OK) {
            drop_record(e);
            fail("no memory");
            return UNZ_INTERNALERROR;
        }
        e->inflating = true;
    }
    if (method)
        *method = static_cast<int>(m);
    // Derived from bits 1 and 2 of the local flags for the caller's information; reading does not
    // use it. Flags 0x0A give 2 and so level 9, flags 0x08 give 0 and so level 6.
    if (level)
        *level = (flags & 6) == 2 ? 9 : (flags & 6) == 4 || (flags & 6) == 6 ? 2 : 6;
    // Attached last, so that z never holds a partly prepared entry.
    z->entry = e;
    return UNZ_OK;
}

int unzReadCurrentFile(unzFile z, void* buffer, unsigned length, Refusal* why) {
    RefusalScope scope(why);
    if (!z || !z->entry || !buffer)
        return UNZ_PARAMERROR;
    OpenEntry* e = z->entry;
    // The count is returned as an int, in which negative values are errors.
    if (length > 0x7FFFFFFF)
        length = 0x7FFFFFFF;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // Never asks for more than the entry still owes, so restUncompressed cannot drop below zero.
    // Nothing left, or a length of 0, returns 0.
    uint64_t want = length < e->restUncompressed ? length : e->restUncompressed;
    if (want == 0)
        return 0;
    size_t done = 0;
    if (!e->inflating) {
        // Stored or raw: the bytes as they lie, never past the entry.
        if (!z->read_at(e->position, out, static_cast<size_t>(want))) {
            fail("entry data cannot be read");
            return UNZ_BADZIPFILE;
        }
        e->position += want;
        e->restCompressed -= want;
        done = static_cast<size_t>(want);
    } else {
        e->z.next_out = out;
        e->z.avail_out = static_cast<uInt>(want);
        while (e->z.avail_out > 0 && !e->streamEnded) {
            if (e->z.avail_in == 0) {
                if (e->restCompressed == 0) {
                    fail("compressed data ends before the entry's size");
                    return UNZ_BADZIPFILE;
                }
                // Loads at most 16,384 bytes and never past the entry: 20,000 compressed bytes
                // arrive as 16,384 and then 3,616. Input that inflate leaves unused stays in the
                // buffer for the next call.
                size_t n = e->restCompressed < kReadBuffer ? static_cast<size_t>(e->restCompressed) : kReadBuffer;
                if (!z->read_at(e->position, e->buffer, n)) {
                    fail("entry data cannot be read");
                    return UNZ_BADZIPFILE;
                }
                e->position += n;
                e->restCompressed -= n;
                e->z.next_in = e->buffer;
                e->z.avail_in = static_cast<uInt>(n);
            }
            int rc = inflate(&e->z, Z_SYNC_FLUSH);
            if (rc == Z_STREAM_END) {
                e->streamEnded = true;
            } else if (rc != Z_OK) {
                fail("DEFLATE data damaged");
                return UNZ_BADZIPFILE;
            }
        }
        done = static_cast<size_t>(want) - e->z.avail_out;
        // Reached when the stream has ended though the entry still owes bytes. The result is 0, as
        // at a normal end, and the recorded reason tells the two apart.
        if (done == 0)
            fail("DEFLATE data ends before the entry's size");
    }
    // Carries the checksum on from call to call over the bytes handed out, starting at 0, so the
    // sizes of the reads do not affect it.
    e->crc = static_cast<uint32_t>(crc32(e->crc, out, static_cast<uInt>(done)));
    e->restUncompressed -= done;
    e->returned += done;
    return static_cast<int>(done);
}

// Counts bytes handed to the caller, which for a raw entry are compressed bytes; -1 without an
// open entry.
int64_t unztell64(unzFile z) {
    return z && z->entry ? static_cast<int64_t>(z->entry->returned) : -1;
}

// Stays at the first data byte however far reading has gone, and counts from the start of the
// file, leading bytes included.
int64_t unzGetCurrentDataOffset(unzFile z) {
    return z && z->entry ? static_cast<int64_t>(z->entry->dataStart) : -1;
}

// The open entry's data was checked to lie inside the file, and the local
// extra field lies before it.
int unzGetLocalExtrafield(unzFile z, void* buffer, unsigned size) {
    if (!z || !z->entry)
        return UNZ_PARAMERROR;
    const OpenEntry* e = z->entry;
    // A null buffer asks for the length, so a caller can size its buffer first.
    if (!buffer)
        return static_cast<int>(e->localExtraLength);
    const unsigned n = size < e->localExtraLength ? size : e->localExtraLength;
    if (n && !z->read_at(e->localExtra, buffer, n)) {
        fail("local extra field cannot be read");
        return UNZ_BADZIPFILE;
    }
    return static_cast<int>(n);
}

// An empty entry is at its end as soon as it is opened. Without an open entry the answer is 0, not
// 1.
int unzeof(unzFile z) {
    return z && z->entry && (z->entry->restUncompressed == 0 || z->entry->streamEnded) ? 1 : 0;
}

int unzCloseCurrentFile(unzFile z, Refusal* why) {
    RefusalScope scope(why);
    if (!z || !z->entry)
        return UNZ_PARAMERROR;
    OpenEntry* e = z->entry;
    int rc = UNZ_OK;
    // The checksum covers the whole entry only once every byte has been read, so an entry closed
    // early is not compared. Raw output is compressed data, to which the expected CRC-32 does not
    // apply.
    if (e->restUncompressed == 0 && !e->raw && e->crc != e->expectedCrc) {
        fail("CRC-32 mismatch");
        rc = UNZ_CRCERROR;
    }
    // The entry is closed on a mismatch too. This comes after the comparison because it frees the
    // record e points to.
    close_entry(z);
    return rc;
}
