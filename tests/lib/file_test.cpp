// File functions: whole-file round trips, replacement through a temporary
// file, the open modes, and the fallback to the application package.
// test-labels: valgrind
#include "lib/file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "config/gameconfig.h"
#include "lib/object.h"
#include "lib/string.h"
#include "tests/support/packagefixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The tests write, replace, open and remove real files in a folder under the test output, then
// compare the contents, sizes and folder listings. Each test starts with a PackageFixture on this
// folder, whose game.apk serves the reads that find no file on disk. The helpers turn plain paths
// and byte vectors into runtime strings and arrays, make one call and free what they created, so
// the tests can work with standard types.
const std::string kDir = std::string(KAVRO_TEST_OUTPUT) + "/file";

// The copy is skipped for an empty vector, whose data() may be null. The caller owns the result
// and frees it through its head.
_bytearr* array_of(const Bytes& b) {
    _bytearr* a = bytearr_create(static_cast<int>(b.size()));
    if (!b.empty())
        std::memcpy(a->data, b.data(), b.size());
    return a;
}

// Returns false for a null result and then leaves out as it was. An empty file is a success: the
// array is not null but has length 0, so out becomes empty.
bool read_data(const std::string& path, Bytes* out) {
    _wstring* p = wide(path);
    _bytearr* a = file_read_data(p);
    object_free(&p->head);
    if (!a)
        return false;
    out->assign(reinterpret_cast<uint8_t*>(a->data), reinterpret_cast<uint8_t*>(a->data) + a->length);
    object_free(&a->head);
    return true;
}

// Passes on the result of file_write_data, 1 for success and 0 for failure in these tests. Both
// temporaries are freed whatever the result.
int write_data(const std::string& path, const Bytes& b) {
    _wstring* p = wide(path);
    _bytearr* a = array_of(b);
    int r = file_write_data(p, a);
    object_free(&a->head);
    object_free(&p->head);
    return r;
}

// Sorted because readdir gives no fixed order, which lets the tests compare whole lists. Names
// that start with a dot are left out, among them the entries for the folder itself and its parent.
// A folder that cannot be opened gives an empty list.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileTest, WriteThenReadAndTruncate) {
    PackageFixture package(kDir, {});
    const std::string path = package.dir() + "/client.data";
    ASSERT_EQ(write_data(path, Bytes(1000, 7)), 1);
    Bytes out;
    ASSERT_TRUE(read_data(path, &out));
    EXPECT_EQ(out, Bytes(1000, 7));
    // The second write is shorter than the first, so any tail of the 1000 old bytes would show in
    // the next read.
    ASSERT_EQ(write_data(path, Bytes{1, 2, 3}), 1);
    ASSERT_TRUE(read_data(path, &out));
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    // No temporary is left beside it.
    EXPECT_EQ(listing(package.dir()), (std::vector<std::string>{"client.data", "game.apk"}));
    _wstring* p = wide(path);
    file_remove(p);
    file_remove(p);  // a missing file is no error
    object_free(&p->head);
}

TEST(FileTest, FailedReplacementKeepsTheOldContents) {
    PackageFixture package(kDir, {});
    const std::string path = package.dir() + "/keep";
    ASSERT_EQ(write_data(path, Bytes{9, 9}), 1);
    // A folder where the file should go cannot be replaced.
    const std::string folder = package.dir() + "/folder";
    mkdir(folder.c_str(), 0755);
    EXPECT_EQ(write_data(folder, Bytes{1}), 0);
    // Here the parent folder does not exist, so the failure comes from the path and not from what
    // stands at it.
    EXPECT_EQ(write_data(package.dir() + "/no/such/dir/file", Bytes{1}), 0);
    Bytes out;
    ASSERT_TRUE(read_data(path, &out));
    EXPECT_EQ(out, (Bytes{9, 9}));
    EXPECT_EQ(listing(package.dir()), (std::vector<std::string>{"folder", "game.apk", "keep"}));
    rmdir(folder.c_str());
    EXPECT_EQ(file_write_data(nullptr, nullptr), 0);
}

TEST(FileTest, OpenModes) {
    PackageFixture package(kDir, {});
    const std::string path = package.dir() + "/modes";
    ASSERT_EQ(write_data(path, Bytes{'a', 'b', 'c'}), 1);
    // Mode 5 is left out of the table because it truncates: the modes after it would then no
    // longer find the three bytes that each successful open checks for.
    struct Case {
        int mode;
        bool opens;
    } cases[] = {{1, true}, {2, true}, {3, true}, {4, true}, {7, true}, {0, false}, {6, false}, {8, false}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FILE* f = file_open2(path.c_str(), c.mode);
        EXPECT_EQ(f != nullptr, c.opens);
        if (f) {
            EXPECT_EQ(file_size(f), 3);
            file_close(f);
        }
    }
    _wstring* p = wide(path);
    EXPECT_EQ(file_open1(p, 6), nullptr);
    EXPECT_EQ(file_open1(nullptr, 2), nullptr);
    // The size and a whole read keep the position.
    FILE* f = file_open1(p, 2);
    ASSERT_NE(f, nullptr);
    // Position 1 tells a kept position from one reset to the start or left at the end: the read
    // must return all 3 bytes and still leave the position at 1.
    file_seek(f, 1, SEEK_SET);
    EXPECT_EQ(file_size(f), 3);
    _bytearr* all = file_read_fully(f);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->length, 3);
    EXPECT_EQ(file_tell(f), 1);
    object_free(&all->head);
    file_close(f);
    file_close(nullptr);
    EXPECT_EQ(file_size(nullptr), 0);
    EXPECT_EQ(file_read_fully(nullptr), nullptr);
    // Mode 5 truncates; a write at the position counts its bytes.
    f = file_open1(p, 5);
    _bytearr* two = array_of(Bytes{'x', 'y'});
    EXPECT_EQ(file_write(f, two), 2);
    EXPECT_EQ(file_write(nullptr, two), 0);
    EXPECT_EQ(file_write(f, nullptr), 0);
    object_free(&two->head);
    file_close(f);
    // The file is read back only after the close, since bytes still in the stream's buffer might
    // not be on disk before it.
    Bytes out;
    ASSERT_TRUE(read_data(path, &out));
    EXPECT_EQ(out, (Bytes{'x', 'y'}));
    object_free(&p->head);
}

TEST(FileTest, MissingFilesComeFromThePackage) {
    PackageFixture package(kDir, {{"shipped.ruk", {1, 2, 3, 4}, 8}, {"empty.txt", {}, 0}});
    Bytes out;
    ASSERT_TRUE(read_data(package.path("shipped.ruk"), &out));
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(read_data(package.path("nowhere.ruk"), &out));
    EXPECT_FALSE(read_data(kDir + "/other/nowhere.ruk", &out));

    // With the package open and an empty APK path, any path falls back to
    // the package: a cached copy wins until it is removed.
    object_free(&GAME_CONFIG->apkPath->head);
    GAME_CONFIG->apkPath = wide("");
    const std::string cache = kDir + "/cache";
    mkdir(cache.c_str(), 0755);
    const std::string cached = cache + "/shipped.ruk";
    // The cached bytes 5, 6 differ from the packaged 1, 2, 3, 4, so the contents show which source
    // answered each read.
    ASSERT_EQ(write_data(cached, Bytes{5, 6}), 1);
    ASSERT_TRUE(read_data(cached, &out));
    EXPECT_EQ(out, (Bytes{5, 6}));
    _wstring* p = wide(cached);
    file_remove(p);
    object_free(&p->head);
    ASSERT_TRUE(read_data(cached, &out));
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));

    // An existing empty file reads as an empty array, not from the package.
    const std::string empty = cache + "/empty.txt";
    ASSERT_EQ(write_data(empty, {}), 1);
    ASSERT_TRUE(read_data(empty, &out));
    EXPECT_TRUE(out.empty());
    p = wide(empty);
    file_remove(p);
    object_free(&p->head);
}

}  // namespace
