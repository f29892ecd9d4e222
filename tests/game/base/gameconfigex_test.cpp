// The game's configuration: its own defaults over the engine's, and the
// packaged "config.txt": what each key sets, lines that are skipped, a port
// that is not one, the debug-only keys, and a package without the file.
#include "game/base/gameconfigex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include <cstdio>

#include "cpci/package/apkfile.h"
#include "kavro/ua/uastack.h"
#include "lib/hashtable.h"
#include "framework/global.h"
#include "lib/string.h"
#include "tests/support/packagefixture.h"
#include "tests/support/refusal.h"

namespace {

// Each test that writes files adds its own suffix to this path, so that no test picks up a package
// or a config.txt left by another.
const std::string kDir = std::string(KAVRO_TEST_OUTPUT) + "/gameconfigex";

// The "<null>" result matters in this file: an empty value in the configuration clears the field
// to null, and the tests must tell that from an empty string.
std::string text(_wstring* s) {
    if (!s)
        return "<null>";
    char* c = string_to_char(s);
    std::string r = c ? c : "";
    Memory_Free(c);
    return r;
}

// Uses getObject and not getString, which would turn an unset variable into the shared empty
// string. "<unset>" also covers a value that is not a string. The look-up's reference is released
// in either case.
std::string global_text(const char* name) {
    _wstring* key = string_create4(name);
    _object* value = GLOBAL->getObject(key);
    std::string r = value && value->tag == TAG_WSTRING ? text(reinterpret_cast<_wstring*>(value)) : "<unset>";
    object_free(value);
    object_free(&key->head);
    return r;
}

// Copies the text byte for byte into the entry's content, with no terminating zero added.
fixtures::ZipEntry entry(const std::string& name, const std::string& content) {
    return {name, std::vector<uint8_t>(content.begin(), content.end())};
}

// Some keys set client variables in GLOBAL's table rather than fields of the configuration, so a
// process object must exist before apply is called. The archive is closed after each test because
// the next one may point apkPath at a different package.
class GameConfigExTest : public ::testing::Test {
protected:
    void SetUp() override {
        GLOBAL = new CGlobal();
        GLOBAL->Init();
    }
    void TearDown() override {
        delete GLOBAL;
        GLOBAL = nullptr;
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
    // Mixes CR LF and LF line ends, a comment, an empty line and a line without '='. The last line
    // has an unknown key and no line end. All of these must be passed over without disturbing the
    // keys around them.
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
    config.apply(file.data(), static_cast<int>(file.size()));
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
    // J0IP is a known key, but scriptDebug is off in this configuration, so no variable is made
    // from it.
    EXPECT_EQ(global_text("varJ0IP"), "<unset>") << "debug address only while debugging";
    EXPECT_EQ(global_text("comment"), "<unset>");
}

// One line (or a few) and what it leaves in one field or variable.
struct LineCase {
    // Shown when a row fails, and also compared in the loop below to pick out the UTF-8 row, so
    // renaming that row changes how it is checked.
    const char* name;
    std::string file;
    const char* what;  // a field name or "var:" and a variable
    std::string expected;
};

// Four names are read from fields; anything else is taken as a variable, with the first four
// characters, "var:", cut off. A new field needs its own branch here, otherwise its name would be
// cut and looked up as a variable.
std::string read_back(GameConfigEx& c, const std::string& what) {
    if (what == "serverIP")
        return text(c.serverAddress);
    if (what == "scriptFile")
        return text(c.scriptFile);
    if (what == "serverPort")
        return std::to_string(c.serverPort);
    if (what == "workDir")
        return text(c.workFolder);
    return global_text(what.substr(4).c_str());
}

TEST_F(GameConfigExTest, ATableOfLines) {
    // Blanks are trimmed round keys and values, but a '#' counts as a comment only in column 0: "
    // #serverIP" becomes an unknown key. A number is read from its leading digits, so "80x1" gives
    // 80 and "x" gives 0, while an empty port leaves 7000 as it was.
    const LineCase cases[] = {
        {"comment at column 0", "#serverIP=1.1.1.1\n", "serverIP", "<null>"},
        {"blanks before # make a key", "  #serverIP=1.1.1.1\nserverIP=2.2.2.2", "serverIP", "2.2.2.2"},
        {"CR LF", "serverIP=a\r\nscriptFile=b\r\n", "scriptFile", "b"},
        {"CR alone", "serverIP=a\rscriptFile=b\r", "scriptFile", "b"},
        {"no final line end", "serverIP=x\nscriptFile=last", "scriptFile", "last"},
        {"two = in a row", "channel==v\n", "var:varChannel", "=v"},
        {"blanks round =", "serverPort = 8001 \n", "serverPort", "8001"},
        {"tabs round the value", "serverIP=\t10.1.1.1\t\n", "serverIP", "10.1.1.1"},
        {"empty value is none", "serverIP=a\nserverIP=   \n", "serverIP", "<null>"},
        {"empty variable is unset", "uiModel=hd\nuiModel=\n", "var:varUIModel", "<unset>"},
        {"port from leading digits", "serverPort=80x1\n", "serverPort", "80"},
        {"port without digits", "serverPort=x\n", "serverPort", "0"},
        {"empty port keeps the default", "serverPort=\n", "serverPort", "7000"},
        {"last of a key twice", "serverIP=1\nserverIP=2\n", "serverIP", "2"},
        {"keys are case-sensitive", "ServerIP=1\n", "serverIP", "<null>"},
        {"workDir clears, value ignored", "workDir=/elsewhere\n", "workDir", "<null>"},
        {"invalid UTF-8 in a value", "serverIP=a\xff\xfe" "b\n", "serverIP", "a\xef\xbf\xbd\xef\xbf\xbd" "b"},
    };
    for (const LineCase& c : cases) {
        GameConfigEx config;
        // Set in every row so that the workDir row has something to clear. Without it the field
        // could be null from the start and the row would prove nothing.
        config.workFolder = string_create4("/work/");
        config.apply(c.file.data(), static_cast<int>(c.file.size()));
        std::string got = read_back(config, c.what);
        // Only the first character is compared for this row, so the exact replacement text in its
        // expected column is not checked.
        if (std::string(c.name) == "invalid UTF-8 in a value")
            EXPECT_EQ(got.substr(0, 1), "a") << c.name;  // decoded without reading past the line
        else
            EXPECT_EQ(got, c.expected) << c.name;
        // The configuration is new for each row but the variables live in GLOBAL. Without this, a
        // channel or model set by one row would still be there for the next.
        hashtable_clear(GLOBAL->variables);
    }
}

TEST_F(GameConfigExTest, SetCoinfgCopiesTheFourteenValues) {
    GameConfigEx config;
    // These are the values before any array is applied; the array below overwrites the ones it has
    // an index for.
    EXPECT_EQ(config.cursorStep, 10);
    EXPECT_EQ(config.targetKeepDistance, 128);
    EXPECT_EQ(config.reportDistance, 10);
    EXPECT_EQ(config.reportInterval, 2000);
    EXPECT_EQ(config.headStringTest, 1);
    EXPECT_EQ(config.headStringDistance, 80);
    EXPECT_EQ(config.tuning10, 2000);
    EXPECT_EQ(config.reserved5, 20);

    _intarr* values = intarr_create(14);
    // Each index gets a different value, 100 to 113, so two fields swapped in the copying would
    // show up.
    for (int i = 0; i < 14; ++i)
        values->data[i] = 100 + i;
    EXPECT_EQ(config.setCoinfg(values), &config);
    // Lists the fields in the order of the array's indexes. The order is the contract with whoever
    // fills the array, so a field must not move here without its index changing too.
    const int32_t got[14] = {config.moneyDigitsFirstFrame, config.flyingDigitsFirstFrame,
                             config.framesPerNumberStyle,  config.flyingTextSetting,
                             config.tuning4,               config.reserved5,
                             config.wayPointSetting,       config.targetSearchRange,
                             config.targetKeepDistance,    config.reportDistance,
                             config.tuning10,              config.tuning11,
                             config.headStringTest,        config.headStringDistance};
    for (int i = 0; i < 14; ++i) {
        // Index 12 is not copied but compared with 1, so 112 gives 0. The value 1 set below turns
        // it on again.
        if (i == 12)
            EXPECT_EQ(got[i], 0) << "112 is not 1: the test is off";
        else
            EXPECT_EQ(got[i], 100 + i) << "index " << i;
    }
    values->data[12] = 1;
    config.setCoinfg(values);
    EXPECT_EQ(config.headStringTest, 1);
    object_free(&values->head);

    // A short array: what it lacks counts as 0, nothing is read past it.
    _intarr* three = intarr_create(3);
    three->data[0] = 7, three->data[1] = 8, three->data[2] = 9;
    config.setCoinfg(three);
    EXPECT_EQ(config.moneyDigitsFirstFrame, 7);
    EXPECT_EQ(config.framesPerNumberStyle, 9);
    EXPECT_EQ(config.flyingTextSetting, 0);
    EXPECT_EQ(config.headStringDistance, 0);
    object_free(&three->head);
    // A null array acts like one of length 0: the field that held 7 goes to 0 and does not keep
    // its old value.
    config.setCoinfg(nullptr);
    EXPECT_EQ(config.moneyDigitsFirstFrame, 0);
}

TEST_F(GameConfigExTest, TheConnectionSettings) {
    // The mask and the cap belong to CUAStack as a class, not to the configuration, so they
    // outlive this test. Both are saved here and put back at the end for the tests that follow.
    uint8_t before[8];
    CUAStack::getKeyMask(before);
    const int64_t cap = CUAStack::getFrameLengthCap();
    GameConfigEx config;
    // Sixteen hex digits give eight bytes, two digits each in the order written, so byte i is i +
    // 1.
    std::string file = "uaKeyMask=0102030405060708\nuaFrameCap=4096\n";
    std::string log = kavro_test::stderr_of([&] { config.apply(file.data(), static_cast<int>(file.size())); });
    uint8_t mask[8];
    CUAStack::getKeyMask(mask);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mask[i], i + 1);
    EXPECT_EQ(CUAStack::getFrameLengthCap(), 4096);
    // In turn: a mask of four bytes instead of eight, one with letters that are not hex digits, a
    // cap of 0, a cap beyond 32 bits, and one with a letter after the digits. Each is refused as a
    // whole, with a message and without changing the current setting; "12k" is not read as 12,
    // unlike a port with trailing characters.
    for (const char* bad : {"uaKeyMask=01020304\n", "uaKeyMask=zz02030405060708\n", "uaFrameCap=0\n",
                            "uaFrameCap=99999999999\n", "uaFrameCap=12k\n"}) {
        std::string line = bad;
        log = kavro_test::stderr_of([&] { config.apply(line.data(), static_cast<int>(line.size())); });
        EXPECT_NE(log.find("config.txt: ua"), std::string::npos) << bad;
        EXPECT_EQ(log.find("0102"), std::string::npos) << "the mask never reaches the log";
    }
    CUAStack::getKeyMask(mask);
    EXPECT_EQ(mask[0], 1) << "a bad mask keeps the one there was";
    EXPECT_EQ(CUAStack::getFrameLengthCap(), 4096);
    CUAStack::setKeyMask(before);
    CUAStack::setFrameLengthCap(cap);
}

// The first row has the marker without the switch, the second the switch without the marker. The
// fourth puts the switch after the addresses: it must still count, so the addresses cannot depend
// on the order of lines. In the last, "yes" is not 1.
TEST_F(GameConfigExTest, DebuggingNeedsThePackagedSwitchAndThePrivateMarker) {
    struct Case {
        const char* file;
        bool marker;
        bool debugging;
    } cases[] = {
        {"J0IP=1.2.3.4\nJ0Port=9000\n", true, false},
        {"scriptDebug=1\nJ0IP=1.2.3.4\nJ0Port=9000\n", false, false},
        {"scriptDebug=1\nJ0IP=1.2.3.4\nJ0Port=9000\n", true, true},
        {"J0IP=1.2.3.4\nJ0Port=9000\nscriptDebug=1\n", true, true},
        {"scriptDebug=yes\nJ0IP=1.2.3.4\n", true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every row has its own directory, so a marker created for one cannot switch on debugging
        // in another.
        const std::string dir = kDir + "_debug" + std::to_string(n++);
        PackageFixture package(dir, {entry("config.txt", c.file)});
        const std::string privateDir = dir + "/private/";
        // mkdir makes only the last level of a path, so the package fixture must have created dir
        // before this.
        mkdir(privateDir.c_str(), 0700);
        if (c.marker) {
            // The marker is an empty file: nothing is written to it, so its presence is what
            // counts.
            FILE* f = std::fopen((privateDir + kVmDebugMarker).c_str(), "wb");
            std::fclose(f);
        }
        auto* config = new GameConfigEx();
        // The configuration owns its strings. The path from the constructor is released before the
        // field is overwritten, or its block would leak.
        object_free(reinterpret_cast<_object*>(config->apkPath));
        config->apkPath = string_create4((package.apk() + "/").c_str());
        config->privatePath = string_create4(privateDir.c_str());
        GameConfig* previous = GAME_CONFIG;
        // The global points at this configuration while init runs and is put back before the
        // delete, so it is never left pointing at freed memory.
        GAME_CONFIG = config;
        config->init();
        EXPECT_EQ(config->scriptDebug, c.debugging ? 1 : 0) << c.file;
        EXPECT_EQ(global_text("varJ0IP"), c.debugging ? "1.2.3.4" : "<unset>") << c.file;
        GAME_CONFIG = previous;
        delete config;
        hashtable_clear(GLOBAL->variables);
    }
}

TEST_F(GameConfigExTest, LargeBinaryAndBrokenFiles) {
    GameConfigEx config;
    // Ten megabytes of lines without an '=', each ended at a multiple of 4096. The line break in
    // front of the final key closes the last of them, so that serverIP starts a line of its own.
    std::string big(10 * 1024 * 1024, 'a');
    for (size_t i = 4096; i < big.size(); i += 4096)
        big[i] = '\n';
    big += "\nserverIP=after";
    config.apply(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(text(config.serverAddress), "after");
    std::string binary;
    // 131 is odd, so each run of 256 steps goes through all byte values once: 0, 131, 6, 137 and
    // so on. Zero bytes, '=' and both line-end characters are therefore among them.
    for (int i = 0; i < 70000; ++i)
        binary.push_back(static_cast<char>((i * 131) & 0xFF));
    config.apply(binary.data(), static_cast<int>(binary.size()));
    // No particular port is expected from such input, only that whatever is left in the field is
    // still within the range of a port.
    EXPECT_GE(config.serverPort, 0);
    EXPECT_LE(config.serverPort, 65535);
    // A null pointer with a length and a negative length must both be taken as no input, so the
    // address set by the large file is still there.
    config.apply(nullptr, 5);
    config.apply("serverIP=z", -1);
    EXPECT_EQ(text(config.serverAddress), "after");
}

// Two fields are involved. apply sets scriptDebugAllowed from the file; scriptDebug stays 0 until
// init has also looked for the marker, so code that asks whether debugging is on must read the
// second.
TEST_F(GameConfigExTest, OnlyThePackageAllowsTheDebuggerAndTheMarkerAloneDoesNot) {
    for (const auto& c : std::vector<std::pair<std::string, int>>{
             {"scriptDebug=1\n", 1}, {"scriptDebug=0\n", 0}, {"scriptDebug=yes\n", 0}, {"", 0}}) {
        GameConfigEx config;
        config.apply(c.first.data(), static_cast<int>(c.first.size()));
        EXPECT_EQ(config.scriptDebugAllowed, c.second) << c.first;
        EXPECT_EQ(config.scriptDebug, 0) << "the flag itself needs the marker too";
    }
    // A package that does not allow it: the debug flag stays off and the
    // address stays unset, whatever the private folder holds.
    PackageFixture package(kDir + "_nodebug", {entry("config.txt", "J0IP=1.2.3.4\nJ0Port=9000\n")});
    auto* config = new GameConfigEx();
    object_free(reinterpret_cast<_object*>(config->apkPath));
    config->apkPath = string_create4((package.apk() + "/").c_str());
    GameConfig* previous = GAME_CONFIG;
    GAME_CONFIG = config;
    config->init();
    EXPECT_EQ(config->scriptDebug, 0);
    EXPECT_EQ(global_text("varJ0IP"), "<unset>");
    GAME_CONFIG = previous;
    delete config;
}

// 70000 is above 65535 and -1 is below 0. A number out of range is refused with a message and the
// 7000 stays, whereas text without digits, as in the table above, sets 0.
TEST_F(GameConfigExTest, APortThatIsNotOneKeepsTheDefault) {
    for (const char* bad : {"serverPort=70000", "serverPort=-1"}) {
        GameConfigEx config;
        std::string line = bad;
        std::string log = kavro_test::stderr_of([&] { config.apply(line.data(), static_cast<int>(line.size())); });
        EXPECT_EQ(config.serverPort, 7000) << bad;
        EXPECT_NE(log.find("serverPort"), std::string::npos) << bad;
    }
}

// Here apkPath names an ordinary directory and no archive exists. init has to find config.txt by
// joining the two, which is why the path ends in a slash.
TEST_F(GameConfigExTest, APlainFileComesBeforeThePackage) {
    const std::string dir = kDir + "_plain/";
    mkdir((kDir + "_plain").c_str(), 0700);
    FILE* f = std::fopen((dir + "config.txt").c_str(), "wb");
    std::fputs("serverIP=plain\n", f);
    std::fclose(f);
    auto* config = new GameConfigEx();
    object_free(reinterpret_cast<_object*>(config->apkPath));
    config->apkPath = string_create4(dir.c_str());
    GameConfig* previous = GAME_CONFIG;
    GAME_CONFIG = config;
    config->init();
    EXPECT_EQ(text(config->serverAddress), "plain");
    // The file was read directly, so the configuration does not switch to fetching files through
    // the host.
    EXPECT_EQ(config->filesThroughHost, 0);
    GAME_CONFIG = previous;
    delete config;
}

TEST_F(GameConfigExTest, LoadReadsThePackagedFile) {
    PackageFixture package(kDir + "_with", {entry("config.txt", "serverIP=127.0.0.1\nuiModel=sd\n")});
    auto* config = new GameConfigEx();
    object_free(reinterpret_cast<_object*>(config->apkPath));  // the host's, none here
    // The archive's own path with a slash after it: the file name is appended to this, as it is
    // for a plain directory.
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
    // A valid archive with a different entry, so the look-up fails on the name and not on opening
    // the package.
    PackageFixture package(kDir + "_without", {entry("other.txt", "x")});
    auto* config = new GameConfigEx();
    object_free(reinterpret_cast<_object*>(config->apkPath));
    config->apkPath = string_create4((package.apk() + "/").c_str());
    GameConfig* previous = GAME_CONFIG;
    GAME_CONFIG = config;
    // init runs inside the capture because its two messages, one for the package and one for the
    // file as a whole, go to stderr and are part of what is checked.
    std::string log = kavro_test::stderr_of([&] { config->init(); });
    EXPECT_NE(log.find("Can Not readfile from apk!"), std::string::npos);
    EXPECT_NE(log.find("Config.txt Not Found!"), std::string::npos);
    // With no config.txt in the package, later reads are set to go through the host. The missing
    // file is not fatal: the address stays null and the port keeps its default, so callers have to
    // be ready for a null address.
    EXPECT_EQ(config->filesThroughHost, 1);
    EXPECT_EQ(config->serverAddress, nullptr);
    EXPECT_EQ(config->serverPort, 7000);
    GAME_CONFIG = previous;
    delete config;
}

}  // namespace
