// The game's configuration: its own defaults over the engine's, and the
// packaged "config.txt": what each key sets, lines that are skipped, a port
// that is not one, the debug-only keys, and a package without the file.
#include "game/gameconfigex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpci/package/apkfile.h"
#include "kavro/framework/global.h"
#include "lib/string.h"
#include "tests/support/packagefixture.h"
#include "tests/support/refusal.h"

namespace {

// A common prefix; each test adds its own suffix so that no two packages share a path.
const std::string kDir = std::string(KAVRO_TEST_OUTPUT) + "/gameconfigex";

// Only borrows the string, unlike a helper that takes a reference over: it is used on fields the
// configuration still owns, so releasing the string here would leave them dangling.
std::string text(_wstring* s) {
    if (!s)
        return "<null>";
    char* c = string_to_char(s);
    std::string r = c ? c : "";
    Memory_Free(c);
    return r;
}

std::string global_text(const char* name) {
    _wstring* key = string_create4(name);
    // The lookup hands back a reference that is released below, after the text has been copied
    // out. The tag is checked before the cast, so a variable holding another kind of object reads
    // as unset.
    _object* value = GLOBAL->getObject(key);
    std::string r = value && value->tag == TAG_WSTRING ? text(reinterpret_cast<_wstring*>(value)) : "<unset>";
    object_free(value);
    object_free(&key->head);
    return r;
}

fixtures::ZipEntry entry(const std::string& name, const std::string& content) {
    // The bytes are copied without a terminating zero, so the packaged file ends exactly at its
    // last character.
    return {name, std::vector<uint8_t>(content.begin(), content.end())};
}

class GameConfigExTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client variables live in GLOBAL, so it must exist before a configuration is applied.
        // A test's local configuration is destroyed before TearDown deletes GLOBAL.
        GLOBAL = new CGlobal();
        GLOBAL->Init();
    }
    void TearDown() override {
        delete GLOBAL;
        GLOBAL = nullptr;
        // Closes the archive so that the next test opens its own package and does not read from
        // this one.
        apkfile_close_archive();
    }
};

TEST_F(GameConfigExTest, TheGamesDefaultsOverTheEngines) {
    GameConfigEx config;
    EXPECT_EQ(config.targetSearchRange, 80);
    EXPECT_EQ(config.flyingTextSetting, 2);
    EXPECT_EQ(config.reserved4, 5000);
    EXPECT_EQ(config.serverPort, 7000);
    EXPECT_EQ(config.mapLayerCount, 7) << "the engine's defaults stay";
}

TEST_F(GameConfigExTest, KeysSetFieldsAndClientVariables) {
    GameConfigEx config;
    // Mixes CRLF and LF endings, a line without '=', an empty line and a last line with no
    // newline, all in one buffer passed by length.
    const std::string file =
        "# comment=ignored\r\n"
        "serverIP=10.0.0.2\r\n"
        "serverPort=7100\n"
        "no equals sign here\n"
        "scriptFolder=scripts/\n"
        "resourceFolder=res\n"
        "pkgFolder=pkg\n"
        "scriptFile=main\n"
        "uiModel=hd\n"
        "channel=store=1\n"
        "tfontsize=24\n"
        "fontname=wqy\n"
        "upmp=00\n"
        "J0IP=1.2.3.4\n"
        "\n"
        "unknown=kept out";
    config.apply(file.data(), static_cast<int>(file.size()), false);
    EXPECT_EQ(text(config.serverAddress), "10.0.0.2") << "the CR goes";
    EXPECT_EQ(config.serverPort, 7100);
    EXPECT_EQ(text(config.scriptFolder), "scripts/");
    EXPECT_EQ(text(config.resourceFolder), "res");
    EXPECT_EQ(text(config.packageFolder), "pkg");
    EXPECT_EQ(text(config.scriptFile), "main");
    EXPECT_EQ(global_text("varUIModel"), "hd");
    EXPECT_EQ(global_text("varChannel"), "store=1") << "the value runs from the first '='";
    EXPECT_EQ(global_text("tfontsize"), "24");
    EXPECT_EQ(global_text("fontname"), "wqy");
    EXPECT_EQ(global_text("upmp"), "00");
    EXPECT_EQ(global_text("varJ0IP"), "<unset>") << "debug address only with the debug marker";
    EXPECT_EQ(global_text("comment"), "<unset>");

    // The length 24 is 13 bytes for the first line with its newline and 11 for "J0Port=9000". The
    // final newline is left out, so the last value has to end where the data ends.
    config.apply("J0IP=1.2.3.4\nJ0Port=9000\n", 24, true);
    EXPECT_EQ(global_text("varJ0IP"), "1.2.3.4");
    EXPECT_EQ(global_text("varJ0Port"), "9000");
}

TEST_F(GameConfigExTest, OnlyThePackageAllowsTheDebuggerAndTheMarkerAloneDoesNot) {
    // Only the value 1 allows debugging; 0, another word and an empty file all leave it at 0.
    for (const auto& c : std::vector<std::pair<std::string, int>>{
             {"scriptDebug=1\n", 1}, {"scriptDebug=0\n", 0}, {"scriptDebug=yes\n", 0}, {"", 0}}) {
        GameConfigEx config;
        config.apply(c.first.data(), static_cast<int>(c.first.size()), false);
        EXPECT_EQ(config.scriptDebugAllowed, c.second) << c.first;
        EXPECT_EQ(config.scriptDebug, 0) << "the flag itself needs the marker too";
    }
    // A package that does not allow it: the debug flag stays off and the
    // address stays unset, whatever the private folder holds.
    PackageFixture package(kDir + "_nodebug", {entry("config.txt", "J0IP=1.2.3.4\nJ0Port=9000\n")});
    auto* config = new GameConfigEx();
    // The field's old reference is dropped before the pointer is overwritten. The new string
    // belongs to the configuration, and the test keeps no reference to it.
    object_free(reinterpret_cast<_object*>(config->apkPath));
    config->apkPath = string_create4((package.apk() + "/").c_str());
    GameConfig* previous = GAME_CONFIG;
    // The configuration under test is made the global one while init runs. The previous pointer is
    // restored before the delete, so GAME_CONFIG never points at a freed object.
    GAME_CONFIG = config;
    config->init();
    EXPECT_EQ(config->scriptDebug, 0);
    EXPECT_EQ(global_text("varJ0IP"), "<unset>");
    GAME_CONFIG = previous;
    delete config;
}

TEST_F(GameConfigExTest, APortThatIsNotOneKeepsTheDefault) {
    // One case for each way to fail: no digits, a number above the port limit of 65535, digits
    // followed by letters, and a negative number. Each keeps 7000 and logs a message naming the
    // key.
    for (const char* bad : {"serverPort=", "serverPort=70000", "serverPort=12ab", "serverPort=-1"}) {
        GameConfigEx config;
        std::string line = bad;
        std::string log = kavro_test::stderr_of([&] { config.apply(line.data(), static_cast<int>(line.size()), false); });
        EXPECT_EQ(config.serverPort, 7000) << bad;
        EXPECT_NE(log.find("serverPort"), std::string::npos) << bad;
    }
}

TEST_F(GameConfigExTest, LoadReadsThePackagedFile) {
    // The package holds the address and the model but no port, debug key or folder, so the work
    // folder checked below can only come from the path set on the configuration.
    PackageFixture package(kDir + "_with", {entry("config.txt", "serverIP=127.0.0.1\nuiModel=sd\n")});
    auto* config = new GameConfigEx();
    object_free(reinterpret_cast<_object*>(config->apkPath));  // the host's, none here
    config->apkPath = string_create4((package.apk() + "/").c_str());
    GameConfig* previous = GAME_CONFIG;
    GAME_CONFIG = config;
    config->init();
    EXPECT_EQ(text(config->serverAddress), "127.0.0.1");
    EXPECT_EQ(global_text("varUIModel"), "sd");
    EXPECT_EQ(config->filesThroughHost, 0);
    EXPECT_EQ(text(config->workFolder), package.apk() + "/") << "no work folder given: the application path";
    GAME_CONFIG = previous;
    delete config;
}

TEST_F(GameConfigExTest, WithoutTheFileTheDefaultsStayAndTheHostIsTried) {
    // The package is a valid archive with some other entry, so it is the lookup of config.txt that
    // fails and not the opening. Init then logs both messages and switches filesThroughHost from 0
    // to 1.
    PackageFixture package(kDir + "_without", {entry("other.txt", "x")});
    auto* config = new GameConfigEx();
    object_free(reinterpret_cast<_object*>(config->apkPath));
    config->apkPath = string_create4((package.apk() + "/").c_str());
    GameConfig* previous = GAME_CONFIG;
    GAME_CONFIG = config;
    std::string log = kavro_test::stderr_of([&] { config->init(); });
    EXPECT_NE(log.find("Can Not readfile from apk!"), std::string::npos);
    EXPECT_NE(log.find("Config.txt Not Found!"), std::string::npos);
    EXPECT_EQ(config->filesThroughHost, 1);
    EXPECT_EQ(config->serverAddress, nullptr);
    EXPECT_EQ(config->serverPort, 7000);
    GAME_CONFIG = previous;
    delete config;
}

}  // namespace
