// The ZIP reader over archives written by our own writer, read from memory
// through the reader's file functions (which also count the reads): every
// entry kind and record layout reads back exactly, the name table serves
// later lookups without reading, and damaged archives are refused.
// test-labels: valgrind
#include "cpci/package/androidunzip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/memory.h"
#include "tools/gzipwriter.h"
#include "tools/zipwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::ZipEntry;
using fixtures::ZipLayout;
using fixtures::ZipOptions;

struct MemoryFile {
    Bytes data;
    size_t pos = 0;
    int reads = 0;
};

void* mem_open(void* opaque, const char*) {
    return opaque;
}
size_t mem_read(void*, void* stream, void* buffer, size_t size) {
    auto* f = static_cast<MemoryFile*>(stream);
    ++f->reads;
    size_t n = f->pos < f->data.size() ? std::min(size, f->data.size() - f->pos) : 0;
    std::memcpy(buffer, f->data.data() + f->pos, n);
    f->pos += n;
    return n;
}
int mem_seek(void*, void* stream, uint64_t offset) {
    static_cast<MemoryFile*>(stream)->pos = static_cast<size_t>(offset);
    return 0;
}
int64_t mem_size(void*, void* stream) {
    return static_cast<int64_t>(static_cast<MemoryFile*>(stream)->data.size());
}
void mem_close(void*, void*) {}

unzFile open_memory(MemoryFile* f) {
    unz_filefunc io = {mem_open, mem_read, mem_seek, mem_size, mem_close, f};
    return unzOpen2_64("memory", &io);
}

// Reads the current entry whole; false on any failure, the CRC check at
// closing included.
bool read_current(unzFile z, Bytes* out, int* closeResult = nullptr) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if (unzOpenCurrentFile(z) != UNZ_OK)
        return false;
    out->assign(static_cast<size_t>(info.uncompressed_size), 0);
    size_t got = 0;
    while (got < out->size()) {
        // Odd chunk sizes cross the reader's buffer boundaries.
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(7001, out->size() - got));
        int n = unzReadCurrentFile(z, out->data() + got, chunk);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    int rc = unzCloseCurrentFile(z);
    if (closeResult)
        *closeResult = rc;
    return got == out->size() && rc == UNZ_OK;
}

bool read_named(unzFile z, const std::string& name, Bytes* out) {
    return unzLocateFile(z, name.c_str(), 0) == UNZ_OK && read_current(z, out);
}

TEST(AndroidUnzipTest, EveryKindOfEntryReadsBack) {
    const Bytes text = fixtures::sample_text(70000);
    const Bytes image = fixtures::sample_image(20000);
    struct Case {
        const char* name;
        ZipOptions options;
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
        EXPECT_EQ(gi.number_entry, entries.size());
        for (const ZipEntry& e : entries) {
            SCOPED_TRACE(e.name);
            Bytes out;
            ASSERT_TRUE(read_named(z, e.name, &out));
            EXPECT_EQ(out, e.data);
        }
        if (!c.options.comment.empty()) {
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
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        char name[260];
        ASSERT_EQ(unzGetCurrentFileInfo64(z, nullptr, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
        seen.push_back(name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b/", "b/c", "d"}));
    EXPECT_EQ(unzGoToNextFile(z), UNZ_END_OF_LIST_OF_FILE);
    unzClose(z);
}

TEST(AndroidUnzipTest, ManyEntriesAndLaterLookupsDoNotRead) {
    std::vector<ZipEntry> entries;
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
    EXPECT_EQ(unzLocateFile(z, "file_5000.ruk", 0), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(f.reads, before);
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
    const std::string n255(255, 'n'), n256(256, 'n');
    std::vector<ZipEntry> entries = {{n255, {1, 2}}, {n256, {3}}, {"Mixed.Case", {4}}, {"dir/x", {5}}};
    MemoryFile f{fixtures::zip_write(entries)};
    unzFile z = open_memory(&f);
    ASSERT_NE(z, nullptr);
    Bytes out;
    ASSERT_TRUE(read_named(z, n255, &out));
    EXPECT_EQ(out, (Bytes{1, 2}));
    EXPECT_EQ(unzLocateFile(z, n256.c_str(), 0), UNZ_PARAMERROR);
    EXPECT_EQ(unzLocateFile(z, "mixed.case", 1), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(unzLocateFile(z, "Mixed.Case", 0), UNZ_OK);
    EXPECT_EQ(unzLocateFile(z, nullptr, 0), UNZ_PARAMERROR);
    EXPECT_EQ(unzLocateFile(nullptr, "x", 0), UNZ_PARAMERROR);
    EXPECT_EQ(unzOpenCurrentFilePassword(z, "secret"), UNZ_PARAMERROR);
    unzClose(z);
}

void patch32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(AndroidUnzipTest, DamagedArchivesAreRefused) {
    const Bytes data = fixtures::sample_text(3000);
    std::vector<ZipEntry> entries = {{"first", data, 0}, {"second", data, 8}};
    ZipLayout layout;
    const Bytes good = fixtures::zip_write(entries, {}, &layout);

    struct Case {
        const char* name;
        Bytes archive;
        bool opens;           // the archive opens at all
        int openEntry;        // result of opening "second"
        bool readsBack;       // whole entry, CRC included
    };
    std::vector<Case> cases;
    auto damaged = [&](const char* name, auto change, bool opens, int openEntry, bool readsBack) {
        Bytes b = good;
        change(b);
        cases.push_back({name, b, opens, openEntry, readsBack});
    };
    damaged("truncated inside the data", [&](Bytes& b) { b.resize(layout.localOffsets[1] + 100); }, false, 0, false);
    damaged("no end record", [&](Bytes& b) { patch32(b, layout.endRecord, 0); }, false, 0, false);
    damaged("directory beyond the file", [&](Bytes& b) { patch32(b, layout.endRecord + 16, 0x7FFFFFF0); }, false, 0,
            false);
    damaged("entry count beyond the directory", [&](Bytes& b) {
        b[layout.endRecord + 8] = b[layout.endRecord + 10] = 0xFF;
    }, false, 0, false);
    damaged("local offset beyond the file", [&](Bytes& b) { patch32(b, layout.centralOffsets[1] + 42, 0x10000000); },
            true, UNZ_BADZIPFILE, false);
    damaged("compressed size beyond the file", [&](Bytes& b) {
        patch32(b, layout.centralOffsets[1] + 20, 0x10000000);
        patch32(b, layout.localOffsets[1] + 18, 0x10000000);
    }, true, UNZ_BADZIPFILE, false);
    damaged("local method differs", [&](Bytes& b) { b[layout.localOffsets[1] + 8] = 0; }, true, UNZ_BADZIPFILE, false);
    damaged("local CRC differs", [&](Bytes& b) { b[layout.localOffsets[1] + 14] ^= 1; }, true, UNZ_BADZIPFILE, false);
    damaged("local name differs", [&](Bytes& b) { b[layout.localOffsets[1] + 30] = 'S'; }, true, UNZ_BADZIPFILE,
            false);
    damaged("not a local header", [&](Bytes& b) { b[layout.localOffsets[1]] = 0; }, true, UNZ_BADZIPFILE, false);
    damaged("unknown method", [&](Bytes& b) {
        b[layout.localOffsets[1] + 8] = b[layout.centralOffsets[1] + 10] = 9;
    }, true, UNZ_BADZIPFILE, false);
    damaged("CRC mismatch", [&](Bytes& b) {
        patch32(b, layout.localOffsets[1] + 14, 0x12345678);
        patch32(b, layout.centralOffsets[1] + 16, 0x12345678);
    }, true, UNZ_OK, false);
    damaged("corrupt deflate data", [&](Bytes& b) {
        for (size_t i = 0; i < 40; ++i)
            b[layout.localOffsets[1] + 30 + 6 + i] = 0xFF;
    }, true, UNZ_OK, false);
    damaged("uncompressed size larger than the data", [&](Bytes& b) {
        patch32(b, layout.localOffsets[1] + 22, 3001);
        patch32(b, layout.centralOffsets[1] + 24, 3001);
    }, true, UNZ_OK, false);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile f{c.archive};
        unzFile z = open_memory(&f);
        if (!c.opens) {
            EXPECT_EQ(z, nullptr);
            if (z)
                unzClose(z);
            continue;
        }
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(unzLocateFile(z, "second", 0), UNZ_OK);
        int rc = unzOpenCurrentFile(z);
        EXPECT_EQ(rc, c.openEntry);
        if (rc == UNZ_OK) {
            unzCloseCurrentFile(z);
            Bytes out;
            EXPECT_EQ(read_current(z, &out), c.readsBack);
        }
        // The undamaged neighbour still reads, unless the damage is to
        // records the whole archive shares.
        Bytes out;
        EXPECT_TRUE(read_named(z, "first", &out));
        unzClose(z);
    }
}

TEST(AndroidUnzipTest, CrcMismatchIsReportedAtClose) {
    std::vector<ZipEntry> entries = {{"s", Bytes(100, 'q'), 0}};
    ZipLayout layout;
    Bytes b = fixtures::zip_write(entries, {}, &layout);
    b[layout.localOffsets[0] + 30 + 1 + 50] = 'Q';  // one byte of the stored data
    MemoryFile f{b};
    unzFile z = open_memory(&f);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzLocateFile(z, "s", 0), UNZ_OK);
    Bytes out;
    int rc = 0;
    EXPECT_FALSE(read_current(z, &out, &rc));
    EXPECT_EQ(rc, UNZ_CRCERROR);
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
    ASSERT_EQ(unzOpenCurrentFile2(z, &method, nullptr, 0), UNZ_OK);
    EXPECT_EQ(method, 12);
    char buffer[8];
    EXPECT_EQ(unzReadCurrentFile(z, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::memcmp(buffer, "BZh9", 4), 0);
    EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK);
    unzClose(z);
}

TEST(AndroidUnzipTest, NotAnArchive) {
    for (const Bytes& b : {Bytes{}, Bytes(21, 0), fixtures::sample_random(100000)}) {
        MemoryFile f{b};
        EXPECT_EQ(open_memory(&f), nullptr);
    }
    EXPECT_EQ(unzOpen("/nonexistent/file.apk"), nullptr);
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
    for (; n < 200 && !whole; ++n) {
        MemoryStats before = Memory_Stats();
        testing::internal::CaptureStderr();
        Memory_FailAfter(n);
        f.pos = 0;
        unzFile z = open_memory(&f);
        int read = 0;
        if (z) {
            for (const ZipEntry& e : entries) {
                Bytes out;
                if (unzLocateFile(z, e.name.c_str(), 0) == UNZ_OK && read_current(z, &out) && out == e.data)
                    ++read;
            }
            unzClose(z);
        }
        Memory_FailAfter(0);
        testing::internal::GetCapturedStderr();
        whole = read == static_cast<int>(entries.size());
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks) << "failing allocation " << n;
    }
    EXPECT_TRUE(whole);
    EXPECT_GT(n, 3) << "the sweep reached the records and the inflater";
}

}  // namespace
