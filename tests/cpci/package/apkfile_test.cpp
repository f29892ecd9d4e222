// Package files: engine paths split into archive and entry, native reads
// from the kept archive (exact bytes, damaged entries refused), host mode
// through the host seam, and reads from several threads at once.
// test-labels: tsan
#include "cpci/package/apkfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "cpci/system/system.h"
#include "config/gameconfig.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/reason.h"
#include "lib/string.h"
#include "tests/support/packagefixture.h"
#include "tools/gzipwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::ZipEntry;

// Takes over the array: the bytes are copied out first and the object is freed, so a must not be
// null or used again.
Bytes bytes_of(_bytearr* a) {
    Bytes b(reinterpret_cast<uint8_t*>(a->data), reinterpret_cast<uint8_t*>(a->data) + a->length);
    object_free(&a->head);
    return b;
}

// Reads an engine path from the package; false for null.
bool read(const std::string& path, Bytes* out) {
    // The path object belongs to this function and is freed before the result is looked at. On
    // failure *out keeps its old contents.
    _wstring* p = wide(path);
    _bytearr* a = getFileDataFromApk(p);
    object_free(&p->head);
    if (!a)
        return false;
    *out = bytes_of(a);
    return true;
}

// Passes the engine's number through unchanged, so tests can compare with exactly 0 or 1.
int exists(const std::string& path) {
    _wstring* p = wide(path);
    int r = fileIsExistInApk(p);
    object_free(&p->head);
    return r;
}

// Tests pick entries by index: 0 is stored, 1 deflated and 2 empty. A new entry therefore belongs
// at the end.
std::vector<ZipEntry> sample_entries() {
    return {
        {"stored.txt", fixtures::sample_text(5000), 0},
        {"map.m", fixtures::sample_map(30000), 8},
        {"empty", {}, 0},
        {"res/", {}, 0},
        {"res/inner.png", {1, 2, 3}, 8},
        {"packed.bz", {'B', 'Z', 'h'}, 12},
    };
}

const std::string kDir = std::string(KAVRO_TEST_OUTPUT) + "/apkfile";

TEST(ApkFileTest, NativeReadsGiveExactBytes) {
    auto entries = sample_entries();
    PackageFixture package(kDir, entries);
    Bytes out;
    // Index 2 is the empty entry: its read must succeed with no bytes, which is not the same as
    // the null for a missing one.
    for (int i : {0, 1, 2}) {
        SCOPED_TRACE(entries[i].name);
        ASSERT_TRUE(read(package.path(entries[i].name), &out));
        EXPECT_EQ(out, entries[i].data);
        // Twice: equal bytes.
        ASSERT_TRUE(read(package.path(entries[i].name), &out));
        EXPECT_EQ(out, entries[i].data);
        EXPECT_EQ(exists(package.path(entries[i].name)), 1);
    }
    // An entry inside a folder cannot be reached; method 12 cannot be decoded.
    EXPECT_FALSE(read(package.path("res/inner.png"), &out));
    // The bare name fails as well: the entry is listed with its folder, and no search by last part
    // takes place.
    EXPECT_FALSE(read(package.path("inner.png"), &out));
    EXPECT_FALSE(read(package.path("packed.bz"), &out));
    EXPECT_FALSE(read(package.path("missing"), &out));
    EXPECT_EQ(exists(package.path("missing")), 0);
    // Names are compared with regard to case.
    EXPECT_EQ(exists(package.path("STORED.TXT")), 0);
    EXPECT_EQ(CloseZipFile(), 0);
}

TEST(ApkFileTest, PathsOutsideTheApkPathAreNotRead) {
    auto entries = sample_entries();
    PackageFixture package(kDir, entries);
    // The old string is freed before its pointer is replaced, since nothing else here would
    // release it.
    object_free(&GAME_CONFIG->apkPath->head);
    GAME_CONFIG->apkPath = wide("/somewhere/else.apk/");
    Bytes out;
    // The entry exists, but the path does not begin with the configured APK path, so it is
    // refused.
    EXPECT_FALSE(read(package.path("stored.txt"), &out));
    // While the APK path is empty, every path passes.
    object_free(&GAME_CONFIG->apkPath->head);
    GAME_CONFIG->apkPath = wide("");
    EXPECT_TRUE(read(package.path("stored.txt"), &out));
    EXPECT_EQ(out, entries[0].data);
    EXPECT_EQ(getFileDataFromApk(nullptr), nullptr);
    EXPECT_EQ(fileIsExistInApk(nullptr), 0);
}

TEST(ApkFileTest, ZipLevelArguments) {
    auto entries = sample_entries();
    PackageFixture package(kDir, entries);
    EXPECT_EQ(getFileDataFromZip_1(nullptr, "stored.txt"), nullptr);
    EXPECT_EQ(getFileDataFromZip_1("", "stored.txt"), nullptr);
    EXPECT_EQ(getFileDataFromZip_1(package.apk().c_str(), nullptr), nullptr);
    EXPECT_EQ(checkFileDataFromZip_1("", "stored.txt"), 0);
    // A missing archive is tried again on the next request.
    EXPECT_EQ(getFileDataFromZip_1((package.dir() + "/none.apk").c_str(), "stored.txt"), nullptr);
    _bytearr* a = getFileDataFromZip_1(package.apk().c_str(), "stored.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(bytes_of(a), entries[0].data);

    // Starts at -1 so that a function that never writes the size would be noticed.
    int size = -1;
    void* block = getFileDataFromZip(package.apk().c_str(), "map.m", &size);
    ASSERT_NE(block, nullptr);
    // Must stop the test on a difference, because the comparison below reads that many bytes from
    // block.
    ASSERT_EQ(size, static_cast<int>(entries[1].data.size()));
    EXPECT_EQ(std::memcmp(block, entries[1].data.data(), entries[1].data.size()), 0);
    // This variant returns a plain block that the caller gives back with Memory_Free, while
    // getFileDataFromZip_1 returns an object.
    Memory_Free(block);
    EXPECT_EQ(getFileDataFromZip(package.apk().c_str(), "missing", &size), nullptr);
    // A failure sets the size to 0, so the value from the read before does not linger.
    EXPECT_EQ(size, 0);
    // Method 12 is stored as it came and cannot be decoded here.
    Refusal why;
    EXPECT_EQ(getFileDataFromZip_1(package.apk().c_str(), "packed.bz", &why), nullptr);
    EXPECT_STREQ(why.why, "method 12 cannot be decoded");
    EXPECT_EQ(getFileDataFromZip(package.apk().c_str(), "packed.bz", &size, &why), nullptr);
    EXPECT_STREQ(why.why, "method 12 cannot be decoded");
}

TEST(ApkFileTest, DamagedEntriesGiveNull) {
    Bytes data = fixtures::sample_text(2000);
    std::vector<ZipEntry> entries = {{"crc", data, 0}, {"short", data, 8}, {"fine", data, 8}};
    fixtures::ZipLayout layout;
    Bytes archive = fixtures::zip_write(entries, {}, &layout);
    archive[layout.localOffsets[0] + 30 + 3 + 10] ^= 0x20;  // a stored byte: CRC mismatch
    // 2000 is 0x07D0, so adding 1 to the low byte gives 2001 without a carry. Local and central
    // size change alike and still agree, so the entry opens and fails later, when the stream runs
    // out.
    for (size_t at : {layout.localOffsets[1] + 22, layout.centralOffsets[1] + 24})  // sizes beyond the data
        archive[at] = static_cast<uint8_t>(archive[at] + 1);
    // The fixture is used for its folder and configuration; the next line replaces its archive
    // with the damaged one.
    PackageFixture package(kDir, {});
    fixtures::write_file(package.apk(), archive);
    // Drops the archive kept open from before, so the reads below open the file just written.
    apkfile_close_archive();
    Bytes out;
    EXPECT_FALSE(read(package.path("crc"), &out));
    EXPECT_FALSE(read(package.path("short"), &out));
    // Read after two refusals in the same archive, which must not spoil it for a good entry.
    EXPECT_TRUE(read(package.path("fine"), &out));
    EXPECT_EQ(out, data);

    // Both native paths name the rule that refused, the ZIP reader's own
    // where it refused.
    struct Case {
        const char* archive;
        const char* entry;
        const char* reason;
    } cases[] = {
        {package.apk().c_str(), "crc", "CRC-32 mismatch"},
        {package.apk().c_str(), "short", "DEFLATE data ends before the entry's size"},
        {package.apk().c_str(), "missing", "no such entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Refusal why;
        EXPECT_EQ(getFileDataFromZip_1(c.archive, c.entry, &why), nullptr);
        EXPECT_STREQ(why.why, c.reason);
        int size = -1;
        // A second Refusal, so that each function has to supply the reason itself.
        Refusal again;
        EXPECT_EQ(getFileDataFromZip(c.archive, c.entry, &size, &again), nullptr);
        EXPECT_STREQ(again.why, c.reason);
    }
    Refusal why;
    _bytearr* fine = getFileDataFromZip_1(package.apk().c_str(), "fine", &why);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(why.why, nullptr);
    object_free(&fine->head);
    // The size pointer may be null when the caller does not need it.
    EXPECT_EQ(getFileDataFromZip((package.dir() + "/none.apk").c_str(), "fine", nullptr, &why), nullptr);
    EXPECT_STREQ(why.why, "file cannot be opened");
}

// The host seam: records the names it was asked for.
std::vector<std::string> g_asked;
// The converted name is copied into g_asked before its block is freed. The array returned for
// "hosted" passes to the caller, and bytes_of frees it in the end.
_bytearr* host_data(_wstring* name) {
    char* n = string_to_char(name);
    g_asked.push_back(n);
    Memory_Free(n);
    if (g_asked.back() != "hosted")
        return nullptr;
    _bytearr* a = bytearr_create(2);
    a->data[0] = 'o';
    a->data[1] = 'k';
    return a;
}
// Does not record the name, so g_asked lists requests for data alone.
int host_exists(_wstring* name) {
    return string_equals_with_char(name, "hosted");
}

TEST(ApkFileTest, HostModeAsksTheHostOnly) {
    auto entries = sample_entries();
    PackageFixture package(kDir, entries);
    GAME_CONFIG->filesThroughHost = 1;
    // SYSTEM_HOST is global; the copy is put back below so that the test's functions do not stay
    // installed.
    SystemHost saved = SYSTEM_HOST;
    SYSTEM_HOST.packageFileData = host_data;
    SYSTEM_HOST.existInPackage = host_exists;
    g_asked.clear();
    Bytes out;
    ASSERT_TRUE(read(package.path("hosted"), &out));
    EXPECT_EQ(out, (Bytes{'o', 'k'}));
    // The archive holds this one, but the host does not answer for it.
    EXPECT_FALSE(read(package.path("stored.txt"), &out));
    // The host gets the bare entry name, with the package path already taken off, and is asked
    // once per read.
    EXPECT_EQ(g_asked, (std::vector<std::string>{"hosted", "stored.txt"}));
    EXPECT_EQ(exists(package.path("hosted")), 1);
    EXPECT_EQ(exists(package.path("stored.txt")), 0);
    SYSTEM_HOST = saved;
    // Without a host nothing is found.
    EXPECT_FALSE(read(package.path("hosted"), &out));
}

TEST(ApkFileTest, ReadsFromSeveralThreads) {
    std::vector<ZipEntry> entries;
    // Size and text vary with i, so mixed-up entries cannot compare equal: entry 39 has 500 + 37 *
    // 39 = 1943 bytes. Every third entry, from 0 on, is stored.
    for (int i = 0; i < 40; ++i)
        entries.push_back({"f" + std::to_string(i), fixtures::sample_text(500 + 37 * i, i + 1), i % 3 ? 8 : 0});
    PackageFixture package(kDir, entries);
    std::vector<std::thread> threads;
    // One counter per thread, so the threads do not write to the same element and need no lock for
    // it.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is taken by
        // reference, which holds because the threads are joined before those objects end.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Threads 0 and 2 share the even entries, 1 and 3 the odd ones, so both the same
                // entry and different ones are read at once.
                for (int i = t; i < 40; i += 2) {
                    Bytes out;
                    if (!read(package.path(entries[i].name), &out) || out != entries[i].data)
                        ++failures[t];
                }
            }
        });
    }
    // The counters may be read only after every thread has ended.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
