// System services: date text, the ".apk" deletion guard, existence answered
// by the package or the file system, device strings through the host seam,
// the ASCII search and the small log helpers.
#include "cpci/system/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "cpci/package/apkfile.h"
#include "config/gameconfig.h"
#include "framework/global.h"
#include "lib/object.h"
#include "lib/string.h"
#include "tests/support/packagefixture.h"
#include "tools/zipwriter.h"

namespace {

// Exercises the system services and compares their answers with fixed expected values. Results
// that come back as engine strings go through text_of, which turns them into std::string and
// releases them, so one expression can call and compare. The file tests work inside this folder
// and check a service's answer against what is really on disk. Tests that change TZ, SYSTEM_HOST,
// GLOBAL or the engine clock put them back before they end, because that state is shared by the
// whole process.
const std::string kDir = std::string(KAVRO_TEST_OUTPUT) + "/system";

// Consumes its argument: the string is released here, so a caller must not use it again. The char
// buffer is copied before Memory_Free gives it back.
std::string text_of(_wstring* s) {
    char* c = string_to_char(s);
    std::string t(c);
    Memory_Free(c);
    object_free(&s->head);
    return t;
}

bool on_disk(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

void touch(const std::string& path) {
    fixtures::write_file(path, {1});
}

TEST(SystemTest, TimeStringInUtc) {
    const char* saved = std::getenv("TZ");
    // Copied now because setenv may invalidate the pointer from getenv; afterwards saved only
    // tells whether TZ was set at all.
    std::string previous = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(text_of(system_getTimeString(0)), "19700101000000");
    EXPECT_EQ(text_of(system_getTimeString(1700000000)), "20231114221320");
    // 951782400 is day 11016 after the epoch, the leap day of 2000, a century year that does have
    // one.
    EXPECT_EQ(text_of(system_getTimeString(951782400)), "20000229000000");
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(SystemTest, DeleteRefusesApkPaths) {
    PackageFixture package(kDir, {});
    struct Case {
        std::string name;
        // For kDir + "/base.apk" the slash sits at kDir.size() and "base" fills the next four
        // places, so ".apk" starts at kDir.size() + 5. A match in the middle of a name also blocks
        // deletion, while upper case does not match.
        int result;  // index of ".apk", or -1 when deleted
    } cases[] = {
        {"base.apk", static_cast<int>(kDir.size()) + 5},
        {"data.apk.bak", static_cast<int>(kDir.size()) + 5},
        {"BASE.APK", -1},
        {"plain.txt", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = kDir + "/" + c.name;
        touch(path);
        _wstring* p = wide(path);
        EXPECT_EQ(system_delFile(p), c.result);
        object_free(&p->head);
        EXPECT_EQ(on_disk(path), c.result >= 0);
        // Clears away the files the guard kept; for those already deleted this call just fails and
        // its result is ignored.
        std::remove(path.c_str());
    }
    // The unguarded deletion removes anything, empty folders too.
    std::string folder = kDir + "/gone";
    mkdir(folder.c_str(), 0755);
    _wstring* p = wide(folder);
    system_deleteFile(p);
    object_free(&p->head);
    EXPECT_FALSE(on_disk(folder));
    EXPECT_EQ(system_delFile(nullptr), -1);
}

TEST(SystemTest, ExistenceOfPackageAndDiskFiles) {
    PackageFixture package(kDir, {{"inside.txt", {1}, 0}});
    std::string disk = kDir + "/disk.txt";
    touch(disk);
    auto exists = [](const std::string& path) {
        _wstring* p = wide(path);
        int r = system_fileIsExist(p);
        object_free(&p->head);
        return r;
    };
    EXPECT_EQ(exists(package.path("inside.txt")), 1);
    EXPECT_EQ(exists(package.path("outside.txt")), 0);
    EXPECT_EQ(exists(disk), 1);
    EXPECT_EQ(exists(kDir + "/missing.txt"), 0);
    // A package path never touches the file system: the archive itself is
    // on disk, but as a package path its name is looked up inside it.
    EXPECT_EQ(exists(package.apk() + "/"), 0);
    // While the APK path is empty every path is a package path.
    object_free(&GAME_CONFIG->apkPath->head);
    // The config object owns the new string, so the test does not release it.
    GAME_CONFIG->apkPath = wide("");
    EXPECT_EQ(exists(disk), 0);
    EXPECT_EQ(exists(kDir + "/inside.txt"), 1);
    EXPECT_EQ(system_fileIsExist(nullptr), 0);
    std::remove(disk.c_str());
}

_wstring* fake_private_path(int) {
    return string_create4("/data/app/game");
}
_wstring* fake_id() {
    return string_create4("");
}
_wstring* fake_serial() {
    return string_create4("S-42");
}
std::string g_cleaned;
void fake_clean(_wstring* path) {
    char* c = string_to_char(path);
    g_cleaned = c;
    Memory_Free(c);
}
_wstring* fake_cache() {
    return string_create4("/data/cache/res");
}

TEST(SystemTest, DeviceStringsComeFromTheHost) {
    // Copying the whole struct lets one assignment at the end restore every hook. EXPECT failures
    // do not leave the test early, so that assignment is still reached.
    SystemHost saved = SYSTEM_HOST;
    EXPECT_EQ(text_of(system_getIMEI()), "000000");
    EXPECT_EQ(text_of(system_getModel()), "ANDROID/PLATFORM_2_2_R_1_1");
    SYSTEM_HOST.privateFilesPath = fake_private_path;
    SYSTEM_HOST.deviceId = fake_id;
    SYSTEM_HOST.clientSerial = fake_serial;
    SYSTEM_HOST.cleanFolder = fake_clean;
    SYSTEM_HOST.cacheFolder = fake_cache;
    // The fake path has no trailing slash; the service adds it.
    EXPECT_EQ(text_of(system_getAppPath()), "/data/app/game/");
    EXPECT_EQ(text_of(system_getIMEI()), "000000");  // an empty identifier
    EXPECT_EQ(text_of(system_getClientSerial()), "S-42");
    // Needs both hooks: the path from cacheFolder is handed to cleanFolder, where fake_clean
    // records it.
    system_cleanCacheFolder();
    EXPECT_EQ(g_cleaned, "/data/cache/res");
    SYSTEM_HOST = saved;
}

TEST(SystemTest, MobileTypeReadsTheJvmCode) {
    CGlobal* saved = GLOBAL;
    GLOBAL = new CGlobal();
    GLOBAL->Init();
    EXPECT_EQ(system_isMobileType("ANDROID"), 0);
    _wstring* code = system_getModel();
    GLOBAL->setObject("varJVMCode", &code->head);
    // Drops only the test's own reference; the checks below read the code through GLOBAL.
    object_free(&code->head);
    EXPECT_EQ(system_isMobileType("ANDROID"), 1);
    // The text may sit anywhere in the code, here in the middle of "ANDROID/PLATFORM_2_2_R_1_1".
    EXPECT_EQ(system_isMobileType("PLATFORM_2_2"), 1);
    EXPECT_EQ(system_isMobileType("IOS"), 0);
    delete GLOBAL;
    GLOBAL = saved;
}

TEST(SystemTest, FindAsciiText) {
    // The literal is split because a, b and c are hex digits and would extend the \xAD escape. The
    // three UTF-8 bytes become one unit at index 3, which puts the second "abc" at index 4.
    _wstring* s = string_create4("abc\xE4\xB8\xAD" "abc");
    struct Case {
        int start;
        const char* text;
        int index;
    } cases[] = {
        {0, "abc", 0}, {1, "abc", 4}, {5, "abc", -1}, {4, "abc", 4}, {2, "", 2}, {0, "cx", -1}, {0, "abca", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.text);
        EXPECT_EQ(stringex_find_astring(s, c.start, c.text), c.index);
    }
    // Bytes compare sign-extended: 0xAD matches the unit 0xFFAD only.
    _wstring* units = string_create2(nullptr, 2);
    units->units[0] = 0xFFAD;
    units->units[1] = 0x00AD;
    EXPECT_EQ(stringex_find_astring(units, 0, "\xAD"), 0);
    EXPECT_EQ(stringex_find_astring(units, 1, "\xAD"), -1);
    EXPECT_EQ(stringex_get_char_count(s, 'b'), 2);
    EXPECT_EQ(stringex_get_char_count(nullptr, 'b'), 0);
    object_free(&units->head);
    object_free(&s->head);
}

TEST(SystemTest, ItoaAndTraceHooks) {
    // Base 2 is the longest case: 32 digits, a sign and the terminator need 34 bytes.
    char buffer[40];
    EXPECT_STREQ(itoa(-123, buffer, 10), "-123");
    EXPECT_STREQ(itoa(255, buffer, 16), "ff");
    // Only base 10 gets a minus sign here; in base 16 a negative value prints as its unsigned
    // 32-bit pattern.
    EXPECT_STREQ(itoa(-1, buffer, 16), "ffffffff");
    EXPECT_STREQ(itoa(35, buffer, 36), "z");
    EXPECT_STREQ(itoa(0, buffer, 2), "0");
    EXPECT_STREQ(itoa(-2147483647 - 1, buffer, 10), "-2147483648");
    CORE_TRACE("%d", 1);
    CPCI_TRACE("nothing");
    EXPECT_GT(system_currentMicrosecond(), system_currentTimeMillis());
}

}  // namespace

TEST(SystemTest, EngineClockCanBeDrivenAndHandedBack) {
    engineclock_set(1000);
    EXPECT_EQ(engineclock_now(), 1000);
    engineclock_advance(29999);
    EXPECT_EQ(engineclock_now(), 30999);
    engineclock_use_real();
    int64_t real = system_currentTimeMillis();
    // The two clock readings happen at different moments, so up to 1000 ms between them is
    // accepted.
    EXPECT_LE(std::llabs(engineclock_now() - real), 1000);
}
