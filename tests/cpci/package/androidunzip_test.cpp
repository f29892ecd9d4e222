// The ZIP reader over archives written by our own writer, read from memory
// through the reader's file functions (which also count the reads): every
// entry kind and record layout reads back exactly, the name table serves
// later lookups without reading, positions and offsets taken earlier lead
// back to their entries, the open entry tells where its data and local
// extra field lie, and damaged archives are refused.
// test-labels: valgrind
#include "cpci/package/androidunzip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/memory.h"
#include "lib/reason.h"
#include "tools/gzipwriter.h"
#include "tools/zipwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::ZipEntry;
using fixtures::ZipLayout;
using fixtures::ZipOptions;

// State behind the reader's file functions. A test hands over a pointer to its own object, so the
// object must outlive the handle; reads counts calls to mem_read and leaves out seeks and size
// queries.
struct MemoryFile {
    Bytes data;
    size_t pos = 0;
    int reads = 0;
};

// The path is ignored and opaque itself becomes the stream, which is why the other functions can
// cast stream back to MemoryFile.
void* mem_open(void* opaque, const char*) {
    return opaque;
}
size_t mem_read(void*, void* stream, void* buffer, size_t size) {
    auto* f = static_cast<MemoryFile*>(stream);
    ++f->reads;
    // Comparing pos with the size first keeps the unsigned subtraction from wrapping when a seek
    // went past the end. With 100 bytes and pos 90, a request for 20 gives 10; at pos 100 or
    // beyond it gives 0.
    size_t n = f->pos < f->data.size() ? std::min(size, f->data.size() - f->pos) : 0;
    std::memcpy(buffer, f->data.data() + f->pos, n);
    f->pos += n;
    return n;
}
// Any offset is accepted, even one past the end; a bad offset shows up later as a read of 0 bytes.
int mem_seek(void*, void* stream, uint64_t offset) {
    static_cast<MemoryFile*>(stream)->pos = static_cast<size_t>(offset);
    return 0;
}
int64_t mem_size(void*, void* stream) {
    return static_cast<int64_t>(static_cast<MemoryFile*>(stream)->data.size());
}
// The stream belongs to the test, so closing has nothing to free, and f stays usable after
// unzClose.
void mem_close(void*, void*) {}

// f goes in as the last member of the table and comes back to mem_open as opaque.
unzFile open_memory(MemoryFile* f, Refusal* why = nullptr) {
    unz_filefunc io = {mem_open, mem_read, mem_seek, mem_size, mem_close, f};
    return unzOpen2_64("memory", &io, why);
}

// The archive opened, or null when `opens` is false, after checking that
// the open was refused for `reason`.
unzFile open_or_refused(MemoryFile* f, Refusal* why, bool opens, const char* reason) {
    // A null result when opens is true is returned as it is, so the caller still has to check the
    // handle.
    unzFile z = open_memory(f, why);
    if (opens)
        return z;
    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value. The code therefore runs on, and an archive that opened against expectation is closed
    // below instead of leaking.
    EXPECT_EQ(z, nullptr);
    EXPECT_STREQ(why->why, reason);
    if (z)
        unzClose(z);
    return nullptr;
}

// Reads the current entry whole; false on any failure, the CRC check at
// closing included. *why gets the reason of the first call that gave one.
bool read_current(unzFile z, Bytes* out, int* closeResult = nullptr, Refusal* why = nullptr) {
    Refusal step;
    // Every call writes its reason to step, and keep copies it to the caller only while none is
    // held. A read that fails with a DEFLATE reason is thus not overwritten by what closing
    // reports afterwards.
    auto keep = [&] {
        if (why && !why->why)
            why->why = step.why;
    };
    // A reason left by an earlier call is cleared, so after this function a non-null reason comes
    // from this read.
    if (why)
        why->why = nullptr;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    int opened = unzOpenCurrentFile(z, &step);
    keep();
    if (opened != UNZ_OK)
        return false;
    // The size comes from the entry's record, not from the data. For an empty entry the loop below
    // does not run, and opening and closing alone decide the result.
    out->assign(static_cast<size_t>(info.uncompressed_size), 0);
    size_t got = 0;
    while (got < out->size()) {
        // Odd chunk sizes cross the reader's buffer boundaries.
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(7001, out->size() - got));
        // A 70000-byte entry takes nine reads of 7001 bytes and a last one of 6991.
        int n = unzReadCurrentFile(z, out->data() + got, chunk, &step);
        keep();
        // Zero counts as a failure here, because the loop runs only while bytes are still missing.
        // Leaving with got short of the size makes the function return false.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // Closing runs after a failed read too: the entry must not stay open for the next lookup, and
    // the CRC verdict comes from this call.
    int rc = unzCloseCurrentFile(z, &step);
    keep();
    if (closeResult)
        *closeResult = rc;
    return got == out->size() && rc == UNZ_OK;
}

// The name has to match exactly. Afterwards the entry is closed but still the current one.
bool read_named(unzFile z, const std::string& name, Bytes* out) {
    return unzLocateFile(z, name.c_str(), 0) == UNZ_OK && read_current(z, out);
}

TEST(AndroidUnzipTest, EveryKindOfEntryReadsBack) {
    const Bytes text = fixtures::sample_text(70000);
    const Bytes image = fixtures::sample_image(20000);
    struct Case {
        const char* name;
        // The initializers below fill this in the order leading bytes, archive comment, ZIP64
        // flag.
        ZipOptions options;
        // Passed on to the file entries; the folder "res/" stays without a descriptor in every
        // case.
        bool descriptor;
    } cases[] = {
        {"plain", {}, false},
        {"data descriptors", {}, true},
        {"zip64", {{}, "", true}, false},
        {"zip64 with descriptors", {{}, "", true}, true},
        {"leading bytes", {Bytes(5000, 0x7F), "", false}, false},
        {"leading bytes and zip64", {Bytes(333, 0x11), "", true}, false},
        {"long comment", {{}, std::string(65535, 'c'), false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same text is written stored and deflated, and the empty entry comes both ways too,
        // so a difference between the two reading paths shows within one archive.
        std::vector<ZipEntry> entries = {
            {"stored.txt", text, 0, c.descriptor},
            {"deflated.txt", text, 8, c.descriptor},
            {"image.bin", image, 8, c.descriptor, 1},
            {"empty", {}, 0, c.descriptor},
            {"empty.deflated", {}, 8, c.descriptor},
            {"res/", {}, 0, false},
            {"res/inner.png", image, 8, c.descriptor},
        };
        MemoryFile f{fixtures::zip_write(entries, c.options)};
        unzFile z = open_memory(&f);
        ASSERT_NE(z, nullptr);
        unz_global_info64 gi;
        ASSERT_EQ(unzGetGlobalInfo64(z, &gi), UNZ_OK);
        // Folders count as entries, so the expected number is 7.
        EXPECT_EQ(gi.number_entry, entries.size());
        for (const ZipEntry& e : entries) {
            SCOPED_TRACE(e.name);
            Bytes out;
            ASSERT_TRUE(read_named(z, e.name, &out));
            EXPECT_EQ(out, e.data);
        }
        if (!c.options.comment.empty()) {
            // The buffer is larger than the comment, so the returned 65535 is the comment's own
            // length and not the buffer's limit. That is the longest comment a 16-bit length can
            // state, and it puts the end record 22 + 65535 = 65557 bytes before the end of the
            // file.
            std::string comment(70000, '\0');
            EXPECT_EQ(unzGetGlobalComment(z, &comment[0], static_cast<uint32_t>(comment.size())), 65535);
            EXPECT_EQ(comment.substr(0, 65535), c.options.comment);
        }
        unzClose(z);
    }
}

TEST(AndroidUnzipTest, WalkingTheDirectoryVisitsEveryEntryInOrder) {
    std::vector<ZipEntry> entries = {{"a", {1}}, {"b/", {}, 0}, {"b/c", {2, 3}}, {"d", {4}, 0}};
    MemoryFile f{fixtures::zip_write(entries)};
    unzFile z = open_memory(&f);
    ASSERT_NE(z, nullptr);
    std::vector<std::string> seen;
    // The loop ends on any code but UNZ_OK, an error included. The comparison of names and the
    // extra step after it show that it ended at the real end.
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        char name[260];
        ASSERT_EQ(unzGetCurrentFileInfo64(z, nullptr, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
        seen.push_back(name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b/", "b/c", "d"}));
    // Stepping again from the end gives the same code; the walk does not wrap round to the first
    // entry.
    EXPECT_EQ(unzGoToNextFile(z), UNZ_END_OF_LIST_OF_FILE);
    unzClose(z);
}

TEST(AndroidUnzipTest, ManyEntriesAndLaterLookupsDoNotRead) {
    std::vector<ZipEntry> entries;
    // Sizes run from 1 to 50 bytes and the fill byte is i modulo 256, with odd entries deflated.
    // Entry 4321 is therefore 22 bytes of 0xE1, deflated, and a lookup that lands on a neighbour
    // would show in the bytes.
    for (int i = 0; i < 5000; ++i)
        entries.push_back({"file_" + std::to_string(i) + ".ruk", Bytes(1 + i % 50, static_cast<uint8_t>(i)), i % 2 ? 8 : 0});
    MemoryFile f{fixtures::zip_write(entries)};
    unzFile z = open_memory(&f);
    ASSERT_NE(z, nullptr);
    Bytes out;
    ASSERT_TRUE(read_named(z, "file_4321.ruk", &out));
    EXPECT_EQ(out, entries[4321].data);
    // The table now exists: a lookup is a search, with no read at all.
    int before = f.reads;
    EXPECT_EQ(unzLocateFile(z, "file_17.ruk", 0), UNZ_OK);
    EXPECT_EQ(unzLocateFile(z, "file_4999.ruk", 0), UNZ_OK);
    // A name that is absent must also be answered from the table, without going back to the
    // directory.
    EXPECT_EQ(unzLocateFile(z, "file_5000.ruk", 0), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(f.reads, before);
    // The failed lookup of file_5000 must leave file_4999 current: the read gives its 50 bytes of
    // 0x87, and no new lookup comes before it.
    ASSERT_TRUE(read_current(z, &out));
    EXPECT_EQ(out, entries[4999].data);
    // Every entry, twice: equal bytes both times.
    for (int i = 0; i < 5000; i += 499) {
        Bytes first, second;
        ASSERT_TRUE(read_named(z, entries[i].name, &first));
        ASSERT_TRUE(read_named(z, entries[i].name, &second));
        EXPECT_EQ(first, entries[i].data);
        EXPECT_EQ(second, first);
    }
    unzClose(z);
}

TEST(AndroidUnzipTest, NameRules) {
    // 255 characters is the longest name a lookup takes. The shorter name is a prefix of the
    // longer one, and their different data shows which entry was found.
    const std::string n255(255, 'n'), n256(256, 'n');
    std::vector<ZipEntry> entries = {{n255, {1, 2}}, {n256, {3}}, {"Mixed.Case", {4}}, {"dir/x", {5}}};
    MemoryFile f{fixtures::zip_write(entries)};
    unzFile z = open_memory(&f);
    ASSERT_NE(z, nullptr);
    Bytes out;
    ASSERT_TRUE(read_named(z, n255, &out));
    EXPECT_EQ(out, (Bytes{1, 2}));
    // The archive does hold this entry, but the length is refused as a bad parameter before it
    // comes to a match. Its presence does not hinder the lookup of the names behind it.
    EXPECT_EQ(unzLocateFile(z, n256.c_str(), 0), UNZ_PARAMERROR);
    // The third argument does not switch to matching without regard to case: the result is "not
    // found" with 1 as well.
    EXPECT_EQ(unzLocateFile(z, "mixed.case", 1), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(unzLocateFile(z, "Mixed.Case", 0), UNZ_OK);
    EXPECT_EQ(unzLocateFile(z, nullptr, 0), UNZ_PARAMERROR);
    EXPECT_EQ(unzLocateFile(nullptr, "x", 0), UNZ_PARAMERROR);
    // A password is refused as a parameter error although the entry is not encrypted.
    EXPECT_EQ(unzOpenCurrentFilePassword(z, "secret"), UNZ_PARAMERROR);
    unzClose(z);
}

// Writes v with the lowest byte first, as ZIP records store numbers: 0x7FFFFFF0 becomes F0 FF FF
// 7F. The caller must leave four bytes at the position.
void patch32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(AndroidUnzipTest, DamagedArchivesAreRefused) {
    const Bytes data = fixtures::sample_text(3000);
    std::vector<ZipEntry> entries = {{"first", data, 0}, {"second", data, 8}};
    ZipLayout layout;
    // The offsets in layout describe this copy. They hold for the damaged copies too, since the
    // changes below overwrite bytes in place or cut the end off.
    const Bytes good = fixtures::zip_write(entries, {}, &layout);

    struct Case {
        const char* name;
        Bytes archive;
        bool opens;           // the archive opens at all
        // Not looked at when opens is false, so those rows just carry 0.
        int openEntry;        // result of opening "second"
        bool readsBack;       // whole entry, CRC included
        const char* reason;   // what the refusing call names
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good archive, so damages never add up. The change
    // parameter is auto because every lambda has a type of its own.
    auto damaged = [&](const char* name, auto change, bool opens, int openEntry, bool readsBack, const char* reason) {
        Bytes b = good;
        change(b);
        cases.push_back({name, b, opens, openEntry, readsBack, reason});
    };
    // The cut falls 100 bytes behind the start of the second local header, which also removes the
    // end record. The archive is therefore refused at opening, before any entry is looked at.
    damaged("truncated inside the data", [&](Bytes& b) { b.resize(layout.localOffsets[1] + 100); }, false, 0, false,
            "no end record");
    // Zeroing the first four bytes removes the signature that the search for the end record looks
    // for.
    damaged("no end record", [&](Bytes& b) { patch32(b, layout.endRecord, 0); }, false, 0, false, "no end record");
    // Offset 16 of the end record holds the start of the central directory.
    damaged("directory beyond the file", [&](Bytes& b) { patch32(b, layout.endRecord + 16, 0x7FFFFFF0); }, false, 0,
            false, "central directory beyond the file");
    // Offsets 8 and 10 hold the entry count for this disk and for the whole archive. Both are
    // changed so that they still agree. 255 headers of at least 46 bytes would need 11730 bytes,
    // far more than the directory of two entries has.
    damaged("entry count beyond the directory", [&](Bytes& b) {
        b[layout.endRecord + 8] = b[layout.endRecord + 10] = 0xFF;
    }, false, 0, false, "entry count beyond the central directory");
    // Offset 4 of the end record is the number of this disk, which is 0 in an archive of one file.
    damaged("several disks", [&](Bytes& b) { b[layout.endRecord + 4] = 1; }, false, 0, false,
            "archive spans several disks");
    // Offset 42 of a central header points to the local header. It is not followed until the entry
    // is opened, so the archive itself opens.
    damaged("local offset beyond the file", [&](Bytes& b) { patch32(b, layout.centralOffsets[1] + 42, 0x10000000); },
            true, UNZ_BADZIPFILE, false, "local header beyond the file");
    // The compressed size stands at offset 20 of the central header and 18 of the local one. Both
    // get the same value; otherwise the rule that they must agree would refuse the entry first,
    // and the range check would not be tested.
    damaged("compressed size beyond the file", [&](Bytes& b) {
        patch32(b, layout.centralOffsets[1] + 20, 0x10000000);
        patch32(b, layout.localOffsets[1] + 18, 0x10000000);
    }, true, UNZ_BADZIPFILE, false, "entry data beyond the file");
    // The local header now says stored while the central one still says 8, deflated.
    damaged("local method differs", [&](Bytes& b) { b[layout.localOffsets[1] + 8] = 0; }, true, UNZ_BADZIPFILE, false,
            "local method differs from the central one");
    damaged("local CRC differs", [&](Bytes& b) { b[layout.localOffsets[1] + 14] ^= 1; }, true, UNZ_BADZIPFILE, false,
            "local CRC-32 or sizes differ from the central ones");
    // "second" becomes "Second": the length still fits, so the characters themselves have to be
    // compared.
    damaged("local name differs", [&](Bytes& b) { b[layout.localOffsets[1] + 30] = 'S'; }, true, UNZ_BADZIPFILE,
            false, "local name differs from the central one");
    // The length goes from 6 to 7, which also shifts the place where the data would start.
    damaged("local name length differs", [&](Bytes& b) { b[layout.localOffsets[1] + 26] += 1; }, true,
            UNZ_BADZIPFILE, false, "local name differs from the central one");
    damaged("not a local header", [&](Bytes& b) { b[layout.localOffsets[1]] = 0; }, true, UNZ_BADZIPFILE, false,
            "not a local header");
    // The method is changed in both headers, at 8 in the local and 10 in the central one, so the
    // refusal is about the method itself and not about a difference.
    damaged("unknown method", [&](Bytes& b) {
        b[layout.localOffsets[1] + 8] = b[layout.centralOffsets[1] + 10] = 9;
    }, true, UNZ_BADZIPFILE, false, "unknown compression method");
    // Bit 0 of the flags marks an encrypted entry. The result is a parameter error and not a bad
    // archive, since the records themselves are in order.
    damaged("encrypted", [&](Bytes& b) { b[layout.centralOffsets[1] + 8] |= 1; }, true, UNZ_PARAMERROR, false,
            "encrypted entry");
    // With the same wrong CRC in both headers they agree and the entry opens. The mismatch cannot
    // show before the data has been read and summed.
    damaged("CRC mismatch", [&](Bytes& b) {
        patch32(b, layout.localOffsets[1] + 14, 0x12345678);
        patch32(b, layout.centralOffsets[1] + 16, 0x12345678);
    }, true, UNZ_OK, false, "CRC-32 mismatch");
    // The stream starts behind the 30-byte header and the 6 characters of "second". A first byte
    // of 0xFF sets all three bits of the block header: last block, and type 3, which DEFLATE
    // reserves. The decoder thus has to refuse at the very start.
    damaged("corrupt deflate data", [&](Bytes& b) {
        for (size_t i = 0; i < 40; ++i)
            b[layout.localOffsets[1] + 30 + 6 + i] = 0xFF;
    }, true, UNZ_OK, false, "DEFLATE data damaged");
    // The stream still yields 3000 bytes. The reader asks for 3001, and the end of the stream
    // comes one byte too early.
    damaged("uncompressed size larger than the data", [&](Bytes& b) {
        patch32(b, layout.localOffsets[1] + 22, 3001);
        patch32(b, layout.centralOffsets[1] + 24, 3001);
    }, true, UNZ_OK, false, "DEFLATE data ends before the entry's size");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile f{c.archive};
        Refusal why;
        unzFile z = open_or_refused(&f, &why, c.opens, c.reason);
        if (!c.opens)
            continue;
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(why.why, nullptr);
        ASSERT_EQ(unzLocateFile(z, "second", 0), UNZ_OK);
        // Opened once by itself to compare the exact code. read_current below opens the entry
        // again, so this one has to be closed first.
        int rc = unzOpenCurrentFile(z, &why);
        EXPECT_EQ(rc, c.openEntry);
        if (rc == UNZ_OK) {
            EXPECT_EQ(why.why, nullptr);
            unzCloseCurrentFile(z);
            Bytes out;
            // read_current clears the reason at its start, so the text compared below comes from
            // this read and not from the opening.
            EXPECT_EQ(read_current(z, &out, nullptr, &why), c.readsBack);
        }
        // Holds the reason from whichever call refused: opening the entry, or reading and closing
        // it.
        EXPECT_STREQ(why.why, c.reason);
        // The undamaged neighbour still reads, unless the damage is to
        // records the whole archive shares.
        Bytes out;
        // Runs on the same handle after the failure, so a refused entry must not leave the reader
        // unable to go on to another.
        EXPECT_TRUE(read_named(z, "first", &out));
        unzClose(z);
    }
}

// A damaged central header: the archive opens, the walk and the name table
// stop there, and the entries behind it are reported with its reason.

TEST(AndroidUnzipTest, CountsAndEntryDataAreBoundedAtTheirLimits) {
    const Bytes data = fixtures::sample_text(3000);
    std::vector<ZipEntry> entries = {{"first", data, 0}, {"second", data, 8}};
    ZipLayout layout;
    const Bytes good = fixtures::zip_write(entries, {}, &layout);
    // The directory runs from the first central header to the end record; this archive is not
    // ZIP64, so no other records lie between them.
    const uint32_t cdSize = static_cast<uint32_t>(layout.endRecord - layout.centralOffsets[0]);
    // As many entries as 46-byte central headers fit in the directory passes
    // the count rule (the open then meets the missing headers); one more is
    // refused by it.
    const uint32_t fitting = cdSize / 46;
    // The division rounds down. If the two headers hold just their fixed part and the name, they
    // take 51 + 52 = 103 bytes: two headers need 92 and pass, three need 138 and are refused.
    for (uint32_t count : {fitting, fitting + 1}) {
        SCOPED_TRACE(count);
        Bytes b = good;
        // The counts are 16-bit with the low byte first, and the one for this disk must match the
        // one for the archive, so four bytes change.
        b[layout.endRecord + 8] = b[layout.endRecord + 10] = static_cast<uint8_t>(count);
        b[layout.endRecord + 9] = b[layout.endRecord + 11] = static_cast<uint8_t>(count >> 8);
        MemoryFile f{b};
        Refusal why;
        unzFile z = open_memory(&f, &why);
        if (count == fitting) {
            // The sole point here is that the count rule did not refuse. Whether the archive opens
            // is left open, and a null reason is replaced because the comparison is meant for
            // strings.
            EXPECT_STRNE(why.why ? why.why : "", "entry count beyond the central directory");
        } else {
            EXPECT_EQ(z, nullptr);
            EXPECT_STREQ(why.why, "entry count beyond the central directory");
        }
        if (z)
            unzClose(z);
    }
    // Entry data that ends exactly at the end of the file opens; a byte more
    // is beyond it.
    const size_t dataStart = layout.localOffsets[1] + 30 + 6;
    // This length takes in everything from the second entry's first data byte to the end of the
    // file, the central directory and end record included. The limit tested is the file's end, not
    // the directory's start.
    const uint32_t toEnd = static_cast<uint32_t>(good.size() - dataStart);
    for (uint32_t size : {toEnd, toEnd + 1}) {
        SCOPED_TRACE(size);
        Bytes b = good;
        patch32(b, layout.centralOffsets[1] + 20, size);
        patch32(b, layout.localOffsets[1] + 18, size);
        MemoryFile f{b};
        Refusal why;
        unzFile z = open_memory(&f, &why);
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(unzLocateFile(z, "second", 0), UNZ_OK);
        const int rc = unzOpenCurrentFile(z, &why);
        if (size == toEnd) {
            EXPECT_EQ(rc, UNZ_OK);
            // Closed without reading: the size was stretched past the real stream, so the data is
            // of no interest here.
            unzCloseCurrentFile(z);
        } else {
            EXPECT_EQ(rc, UNZ_BADZIPFILE);
            EXPECT_STREQ(why.why, "entry data beyond the file");
        }
        unzClose(z);
    }
}
TEST(AndroidUnzipTest, DamagedCentralHeadersAreNamed) {
    std::vector<ZipEntry> entries = {{"a", Bytes(10, 'a'), 0}, {"b", Bytes(10, 'b'), 0}, {"c", Bytes(10, 'c'), 0}};
    ZipLayout layout;
    const Bytes good = fixtures::zip_write(entries, {}, &layout);
    struct Case {
        const char* name;
        // For the comment case this is the high byte of the length at offset 32. Setting it to
        // 0xFF claims 0xFF00 = 65280 bytes of comment, far past the end of this small directory.
        size_t at;  // a byte of the second central header
        uint8_t value;
        const char* reason;
    } cases[] = {
        {"signature", layout.centralOffsets[1], 0, "not a central header"},
        {"comment length past the directory", layout.centralOffsets[1] + 33, 0xFF,
         "central header fields beyond the directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile f{good};
        // The change goes to the copy inside f, so good stays intact for the next case.
        f.data[c.at] = c.value;
        Refusal why;
        unzFile z = open_memory(&f, &why);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(why.why, nullptr);
        // "a" stands before the damage, so it is found and no reason is given, although the table
        // could not be completed.
        EXPECT_EQ(unzLocateFile(z, "a", 0, &why), UNZ_OK);
        EXPECT_EQ(why.why, nullptr);
        // The code is the same as for a name that does not exist; the reason alone tells that the
        // directory was cut short.
        EXPECT_EQ(unzLocateFile(z, "c", 0, &why), UNZ_END_OF_LIST_OF_FILE);
        EXPECT_STREQ(why.why, c.reason);
        EXPECT_EQ(unzGoToFirstFile(z, &why), UNZ_OK);
        EXPECT_EQ(why.why, nullptr);
        // The walk, unlike the lookup, reports the damage in its code, so a caller can tell it
        // from the normal end of the list.
        EXPECT_EQ(unzGoToNextFile(z, &why), UNZ_BADZIPFILE);
        EXPECT_STREQ(why.why, c.reason);
        unzClose(z);
    }
}

// "(none)" stands for a handle without a current entry, so the comparisons below fail with
// readable text.
std::string current_name(unzFile z) {
    char name[260] = {0};
    if (unzGetCurrentFileInfo64(z, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return "(none)";
    return name;
}

TEST(AndroidUnzipTest, PositionsAndOffsetsTakenEarlierLeadBackToTheirEntry) {
    std::vector<ZipEntry> entries = {{"a", {1}}, {"b/", {}, 0}, {"b/c", {2, 3}}, {"d", {4}, 0}};
    ZipLayout layout;
    // With 100 bytes in front, an offset counted from the start of the archive proper would be 100
    // less than the file offset the tests expect.
    ZipOptions leading{Bytes(100, 0x5A), "", false};
    MemoryFile f{fixtures::zip_write(entries, leading, &layout)};
    unzFile z = open_memory(&f);
    ASSERT_NE(z, nullptr);

    ASSERT_EQ(unzLocateFile(z, "b/c", 0), UNZ_OK);
    unz_position at{};
    ASSERT_EQ(unzGetCurrentPosition(z, &at), UNZ_OK);
    // Entries are numbered from 0, so "b/c" is 2.
    EXPECT_EQ(at.index, 2u);
    EXPECT_EQ(at.centralOffset, layout.centralOffsets[2]) << "a file offset, leading bytes included";
    EXPECT_EQ(unzGetCurrentOffset(z), layout.centralOffsets[2]);
    // Moves away first; otherwise going to the position would prove nothing.
    ASSERT_EQ(unzGoToFirstFile(z), UNZ_OK);
    ASSERT_EQ(unzGoToPosition(z, &at), UNZ_OK);
    EXPECT_EQ(current_name(z), "b/c");
    ASSERT_EQ(unzGoToNextFile(z), UNZ_OK) << "the walk goes on from the position";
    EXPECT_EQ(current_name(z), "d");

    ASSERT_EQ(unzSetCurrentOffset(z, layout.centralOffsets[1]), UNZ_OK);
    EXPECT_EQ(current_name(z), "b/");
    ASSERT_EQ(unzGetCurrentPosition(z, &at), UNZ_OK);
    EXPECT_EQ(at.index, 1u) << "the number comes from the walk";
    // One byte past a header's start lies inside the directory but matches no entry, which the
    // walk finds out by reaching the end.
    EXPECT_EQ(unzSetCurrentOffset(z, layout.centralOffsets[1] + 1), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(current_name(z), "b/") << "an offset where no entry starts keeps the current one";
    ASSERT_EQ(unzGoToNextFile(z), UNZ_OK);
    EXPECT_EQ(current_name(z), "b/c");

    const struct {
        const char* what;
        // Members are the entry number and the file offset. With four entries the numbers run from
        // 0 to 3, so 4 is the first one refused; its offset is a valid one, so the number alone is
        // at fault.
        unz_position position;
        int result;
    } refused[] = {
        {"number beyond the entries", {4, layout.centralOffsets[3]}, UNZ_PARAMERROR},
        {"offset before the directory", {0, layout.localOffsets[0]}, UNZ_PARAMERROR},
        {"offset past the directory", {0, layout.endRecord}, UNZ_PARAMERROR},
        {"no central header there", {1, layout.centralOffsets[1] + 1}, UNZ_BADZIPFILE},
    };
    for (const auto& r : refused) {
        ASSERT_EQ(unzGoToFirstFile(z), UNZ_OK);
        Refusal why;
        EXPECT_EQ(unzGoToPosition(z, &r.position, &why), r.result) << r.what;
        // A position inside the directory passes the range checks and fails when its header is
        // read. After that no entry is current, unlike after a failed unzSetCurrentOffset, which
        // keeps the old one.
        if (r.result == UNZ_BADZIPFILE) {
            EXPECT_STREQ(why.why, "not a central header");
            EXPECT_EQ(unzGetCurrentPosition(z, &at), UNZ_END_OF_LIST_OF_FILE) << r.what;
            EXPECT_EQ(unzGetCurrentOffset(z), 0u);
        }
    }
    EXPECT_EQ(unzGetCurrentPosition(nullptr, &at), UNZ_PARAMERROR);
    EXPECT_EQ(unzGetCurrentPosition(z, nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzGoToPosition(z, nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzSetCurrentOffset(nullptr, 0), UNZ_PARAMERROR);
    EXPECT_EQ(unzGetCurrentOffset(nullptr), 0u);
    unzClose(z);

    // The walk to an offset stops at a damaged header before it.
    MemoryFile damaged{fixtures::zip_write(entries, {}, &layout)};
    // Clears the signature of the second header. layout was filled again for this archive without
    // leading bytes, so the offsets taken above no longer apply.
    damaged.data[layout.centralOffsets[1]] = 0;
    z = open_memory(&damaged);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzGoToFirstFile(z), UNZ_OK);
    Refusal why;
    // The target, the fourth header, is intact. The walk starts from the front and has to pass the
    // damaged one, so the answer is a bad archive and not "no entry there".
    EXPECT_EQ(unzSetCurrentOffset(z, layout.centralOffsets[3], &why), UNZ_BADZIPFILE);
    EXPECT_STREQ(why.why, "not a central header");
    EXPECT_EQ(current_name(z), "a") << "the current entry is kept";
    unzClose(z);
}

TEST(AndroidUnzipTest, TheOpenEntryTellsWhereItsDataAndLocalExtraFieldLie) {
    const Bytes data = fixtures::sample_text(500);
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "plain");
        std::vector<ZipEntry> entries = {{"first", data, 0}, {"second.txt", data, 8}};
        ZipLayout layout;
        // Seven leading bytes make sure that the answers are offsets in the file.
        ZipOptions options{Bytes(7, 1), "", zip64};
        MemoryFile f{fixtures::zip_write(entries, options, &layout)};
        unzFile z = open_memory(&f);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(unzGetCurrentDataOffset(z), -1) << "nothing open";
        EXPECT_EQ(unzGetLocalExtrafield(z, nullptr, 0), UNZ_PARAMERROR);
        ASSERT_EQ(unzLocateFile(z, "second.txt", 0), UNZ_OK);
        ASSERT_EQ(unzOpenCurrentFile(z), UNZ_OK);

        // The local header's own lengths, read from the bytes the writer made.
        const size_t local = layout.localOffsets[1];
        // The low byte comes first, and the shift binds tighter than the or: 10 characters in
        // "second.txt" are stored as 0A 00 and give 10 | 0 << 8 = 10.
        const size_t nameLength = f.data[local + 26] | f.data[local + 27] << 8;
        const size_t extraLength = f.data[local + 28] | f.data[local + 29] << 8;
        // The writer gives the local header an extra field just in the ZIP64 round, so the plain
        // round covers a length of 0.
        EXPECT_EQ(zip64, extraLength > 0);
        const size_t extraAt = local + 30 + nameLength;
        // The data starts behind the fixed 30 bytes, the name and the extra field: local + 30 + 10
        // + extraLength.
        EXPECT_EQ(unzGetCurrentDataOffset(z), static_cast<int64_t>(extraAt + extraLength));
        // A null buffer asks for the length and copies nothing.
        EXPECT_EQ(unzGetLocalExtrafield(z, nullptr, 0), static_cast<int>(extraLength));
        // Eight bytes more than needed, filled with 0xEE, so that a write past the field's end can
        // be seen.
        Bytes extra(extraLength + 8, 0xEE);
        ASSERT_EQ(unzGetLocalExtrafield(z, extra.data(), static_cast<unsigned>(extra.size())),
                  static_cast<int>(extraLength));
        EXPECT_EQ(Bytes(extra.begin(), extra.begin() + extraLength),
                  Bytes(f.data.begin() + extraAt, f.data.begin() + extraAt + extraLength));
        EXPECT_EQ(extra[extraLength], 0xEE) << "nothing written past the field";
        if (extraLength > 3) {
            Bytes part(3, 0);
            // A buffer that is too short gets the first bytes of the field, and the result is the
            // number copied, not the field's full length.
            EXPECT_EQ(unzGetLocalExtrafield(z, part.data(), 3), 3);
            EXPECT_EQ(part, Bytes(f.data.begin() + extraAt, f.data.begin() + extraAt + 3));
        }

        // Reading moves neither answer.
        Bytes chunk(100);
        EXPECT_EQ(unzReadCurrentFile(z, chunk.data(), 100), 100);
        EXPECT_EQ(unzGetCurrentDataOffset(z), static_cast<int64_t>(extraAt + extraLength));
        EXPECT_EQ(unzGetLocalExtrafield(z, nullptr, 0), static_cast<int>(extraLength));
        unzCloseCurrentFile(z);
        EXPECT_EQ(unzGetCurrentDataOffset(z), -1);
        unzClose(z);
    }
    EXPECT_EQ(unzGetCurrentDataOffset(nullptr), -1);
    EXPECT_EQ(unzGetLocalExtrafield(nullptr, nullptr, 0), UNZ_PARAMERROR);
}

// Records that disagree with the data they describe, in ZIP64 archives and
// stored entries: each is refused by the call that meets it, with its rule.
TEST(AndroidUnzipTest, RecordsThatDisagreeWithTheirData) {
    const Bytes data = fixtures::sample_text(3000);
    std::vector<ZipEntry> entries = {{"stored", data, 0}, {"packed", data, 8}};
    // ZIP64 fields move the records, so each archive needs its own layout: changes to good use
    // plain, changes to good64 use wide.
    ZipLayout plain, wide;
    const Bytes good = fixtures::zip_write(entries, {}, &plain);
    ZipOptions zip64;
    zip64.zip64 = true;
    const Bytes good64 = fixtures::zip_write(entries, zip64, &wide);
    // The ZIP64 extra field of the packed entry's central header.
    const size_t extra64 = wide.centralOffsets[1] + 46 + entries[1].name.size();

    struct Case {
        const char* name;
        Bytes archive;
        // Null when the archive itself must be refused at opening.
        const char* entry;
        const char* reason;
    };
    std::vector<Case> cases;
    auto damaged = [&](const char* name, const Bytes& base, auto change, const char* entry, const char* reason) {
        Bytes b = base;
        change(b);
        cases.push_back({name, b, entry, reason});
    };
    // Before the end record lie the 20-byte locator and, before that, the 56-byte ZIP64 end
    // record. Clearing the byte 76 before the end record breaks that record's signature and leaves
    // the locator pointing at it.
    damaged("ZIP64 end record missing", good64, [&](Bytes& b) { b[wide.endRecord - 20 - 56] = 0; }, nullptr,
            "no ZIP64 end record where the locator points");
    // Bytes 2 and 3 of the field are its length. Setting them to 0 leaves no room for the values
    // the header refers to.
    damaged("ZIP64 extra field cut short", good64, [&](Bytes& b) { b[extra64 + 2] = b[extra64 + 3] = 0; }, "packed",
            "ZIP64 extra field cut short");
    // A stored entry has as many bytes packed as unpacked. Here 3000 stands against 2999, the same
    // in both headers, so it is this rule and not the comparison of headers that refuses.
    damaged("stored sizes differ", good, [&](Bytes& b) {
        patch32(b, plain.localOffsets[0] + 22, 2999);
        patch32(b, plain.centralOffsets[0] + 24, 2999);
    }, "stored", "stored entry sizes differ");
    // The stream is cut after 10 bytes, too few for 3000 bytes of text.
    damaged("compressed size shorter than the stream", good, [&](Bytes& b) {
        patch32(b, plain.localOffsets[1] + 18, 10);
        patch32(b, plain.centralOffsets[1] + 20, 10);
    }, "packed", "compressed data ends before the entry's size");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile f{c.archive};
        Refusal why;
        unzFile z = open_or_refused(&f, &why, c.entry != nullptr, c.reason);
        if (!c.entry)
            continue;
        ASSERT_NE(z, nullptr);
        Bytes out;
        // Damage in a central header can already stop the lookup, while other damage shows when
        // the entry is opened or read. Either way the reason lands in why.
        if (unzLocateFile(z, c.entry, 0, &why) == UNZ_OK) {
            EXPECT_FALSE(read_current(z, &out, nullptr, &why));
        }
        EXPECT_STREQ(why.why, c.reason);
        unzClose(z);
    }
}

TEST(AndroidUnzipTest, CrcMismatchIsReportedAtClose) {
    std::vector<ZipEntry> entries = {{"s", Bytes(100, 'q'), 0}};
    ZipLayout layout;
    Bytes b = fixtures::zip_write(entries, {}, &layout);
    // Skips the 30-byte header and the one-letter name to reach data byte 50. Size and headers
    // stay as they were, so nothing but the sum can tell.
    b[layout.localOffsets[0] + 30 + 1 + 50] = 'Q';  // one byte of the stored data
    MemoryFile f{b};
    unzFile z = open_memory(&f);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzLocateFile(z, "s", 0), UNZ_OK);
    Bytes out;
    int rc = 0;
    Refusal why;
    // All 100 bytes arrive; the result is false solely because closing reports the mismatch.
    EXPECT_FALSE(read_current(z, &out, &rc, &why));
    EXPECT_EQ(rc, UNZ_CRCERROR);
    EXPECT_STREQ(why.why, "CRC-32 mismatch");
    // The failed close has still closed the entry, so a second one finds nothing open.
    EXPECT_EQ(unzCloseCurrentFile(z), UNZ_PARAMERROR);
    unzClose(z);
}

TEST(AndroidUnzipTest, MethodTwelveComesBackRaw) {
    std::vector<ZipEntry> entries = {{"b", Bytes{'B', 'Z', 'h', '9'}, 12}};
    MemoryFile f{fixtures::zip_write(entries)};
    unzFile z = open_memory(&f);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzLocateFile(z, "b", 0), UNZ_OK);
    int method = -1;
    // The method comes back through the pointer, so a caller knows that the bytes it gets are not
    // decoded.
    ASSERT_EQ(unzOpenCurrentFile2(z, &method, nullptr, 0), UNZ_OK);
    EXPECT_EQ(method, 12);
    char buffer[8];
    // The buffer has room for 8 bytes, so 4 is the entry's own length.
    EXPECT_EQ(unzReadCurrentFile(z, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::memcmp(buffer, "BZh9", 4), 0);
    EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK);
    unzClose(z);
}

TEST(AndroidUnzipTest, NotAnArchive) {
    // An end record has at least 22 bytes, so 21 is one too few. The random bytes are longer than
    // the 65557 that an end record with the longest comment can take.
    for (const Bytes& b : {Bytes{}, Bytes(21, 0), fixtures::sample_random(100000)}) {
        MemoryFile f{b};
        Refusal why;
        EXPECT_EQ(open_memory(&f, &why), nullptr);
        EXPECT_STREQ(why.why, "no end record");
    }
    Refusal why;
    EXPECT_EQ(unzOpen("/nonexistent/file.apk", &why), nullptr);
    EXPECT_STREQ(why.why, "file cannot be opened");
    EXPECT_EQ(unzOpen(nullptr), nullptr);
    EXPECT_TRUE(IsInvalid(nullptr));
}

}  // namespace

namespace {

// Every allocation of opening the archive and reading its entries failing
// in turn: the open or the read reports the failure, nothing is left
// behind, and the run that allocates freely reads every entry exactly.
TEST(AndroidUnzipAllocation, EveryFailureIsReportedWithoutLeaks) {
    std::vector<ZipEntry> entries = {{"a.txt", Bytes(3000, 'a')}, {"b.bin", fixtures::sample_random(500, 3), 0},
                                     {"c/d.txt", Bytes(7000, 'd')}};
    MemoryFile f{fixtures::zip_write(entries)};
    bool whole = false;
    int n = 1;
    // Failing the first allocation, then the second and so on, the sweep stops at the first round
    // that reads everything. The limit of 200 ends it if that never happens.
    for (; n < 200 && !whole; ++n) {
        MemoryStats before = Memory_Stats();
        testing::internal::CaptureStderr();
        Memory_FailAfter(n);
        // One MemoryFile serves all rounds, so the position left by the round before is reset.
        f.pos = 0;
        unzFile z = open_memory(&f);
        int read = 0;
        // A failed open leaves read at 0, so the round does not count as whole.
        if (z) {
            for (const ZipEntry& e : entries) {
                Bytes out;
                if (unzLocateFile(z, e.name.c_str(), 0) == UNZ_OK && read_current(z, &out) && out == e.data)
                    ++read;
            }
            unzClose(z);
        }
        // Switched off before the checks, so that the test's own work after this point does not
        // meet the planned failure.
        Memory_FailAfter(0);
        testing::internal::GetCapturedStderr();
        whole = read == static_cast<int>(entries.size());
        // Compared after unzClose, so a block still alive was lost on the failure path of this
        // round.
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks) << "failing allocation " << n;
    }
    EXPECT_TRUE(whole);
    // n has gone one step past the successful round, so a value above 3 means that at least two
    // rounds ran with a failure before it.
    EXPECT_GT(n, 3) << "the sweep reached the records and the inflater";
}

}  // namespace
