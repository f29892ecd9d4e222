// test-labels: jvm
// The JNI surface in a real Java VM under -Xcheck:jni, against the desktop
// host's classes: the load hook, the lifecycle with its start-up reports,
// global values, key and touch mapping with Java arrays, input from Java
// threads, exports before create and after destroy, host methods that throw,
// the device services through the host, bad inputs (null strings, an
// over-long private path, malformed arrays), the exit through a loop step
// and per-thread environments. Every test ends with no pending exception and
// no warning from the VM's checks.
#include <jni.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "cpci/crash/crashrecord.h"
#include "cpci/host/device.h"
#include "cpci/window/window.h"
#include "game/gamemainex.h"
#include "cpci/hostcall/hostcall.h"
#include "cpci/hostcall/hoststate.h"
#include "framework/gamemain.h"
#include "jni/entry/gmain.h"
#include "framework/global.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "vm/syscall.h"
#include "vm/uivm.h"
#include "tests/jni/jvm_env.h"
#include "tests/support/recording_game.h"

extern "C" {
// The tests call these exports directly on their own thread, passing the environment and class
// that the VM would supply. They need C linkage and the exact parameter lists of the engine's
// definitions, because no header ties the two together and the linker does not compare parameter
// types.
jint JNI_OnLoad(JavaVM*, void*);
void Java_com_ruk_kavro_ndk_NDKMain_gmaininitialization(JNIEnv*, jclass, jobject, jobject, jstring, jstring, jstring,
                                                         jstring, jstring, jstring, jstring);
jint Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(JNIEnv*, jclass, jint, jint);
void Java_com_ruk_kavro_ndk_NDKMain_gmaininitgl(JNIEnv*, jclass);
jint Java_com_ruk_kavro_ndk_NDKMain_gmainstart(JNIEnv*, jclass);
jint Java_com_ruk_kavro_ndk_NDKMain_gmainloop(JNIEnv*, jclass);
void Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(JNIEnv*, jclass);
jstring Java_com_ruk_kavro_ndk_NDKMain_getGlobalValue(JNIEnv*, jclass, jstring);
void Java_com_ruk_kavro_ndk_NDKMain_WndTouchEventProc(JNIEnv*, jclass, jint, jint, jint);
// The arrays are the pointer ids, the x values and the y values, followed by the action. Their
// lengths may differ.
void Java_com_ruk_kavro_ndk_NDKMain_MultiWndTouchEventProc(JNIEnv*, jclass, jintArray, jfloatArray, jfloatArray, jint);
void Java_com_ruk_kavro_ndk_NDKMain_WndKeyEventProc(JNIEnv*, jclass, jint, jint);
void Java_com_ruk_core_entry_GameMain_aviableMemory(JNIEnv*, jclass, jint);
}

namespace {

using jvmtest::JvmTest;

// The VM, and the host's native methods bound to the engine linked into
// this test, so Java threads can call the exports as the host does.
class JvmEnvironment : public ::testing::Environment {
public:
    // Runs once, before the first test. A fatal assertion inside start_vm returns only from
    // start_vm, so the null check on the environment is what stops this method when the VM did not
    // start.
    void SetUp() override {
        jvmtest::start_vm(jvmtest::host_classes());
        JNIEnv* e = jvmtest::env();
        ASSERT_NE(e, nullptr);
        jclass main = e->FindClass("com/ruk/kavro/ndk/NDKMain");
        ASSERT_NE(main, nullptr) << "host classes missing from " << jvmtest::host_classes();
        // Each row pairs a Java method name and descriptor with an export. Both must match a
        // native method declared by the host class, or RegisterNatives fails. For example
        // "([I[F[FI)V" takes an int array, two float arrays and an int and returns nothing. The
        // initialisation export is not in the table; the tests call it directly.
        const JNINativeMethod natives[] = {
            {const_cast<char*>("gmaincreate"), const_cast<char*>("(II)I"),
             reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_gmaincreate)},
            {const_cast<char*>("gmaininitgl"), const_cast<char*>("()V"),
             reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_gmaininitgl)},
            {const_cast<char*>("gmainstart"), const_cast<char*>("()I"),
             reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_gmainstart)},
            {const_cast<char*>("gmaindestroy"), const_cast<char*>("()V"),
             reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy)},
            {const_cast<char*>("gmainloop"), const_cast<char*>("()I"),
             reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_gmainloop)},
            {const_cast<char*>("getGlobalValue"), const_cast<char*>("(Ljava/lang/String;)Ljava/lang/String;"),
             reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_getGlobalValue)},
            {const_cast<char*>("WndTouchEventProc"), const_cast<char*>("(III)V"),
             reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_WndTouchEventProc)},
            {const_cast<char*>("MultiWndTouchEventProc"), const_cast<char*>("([I[F[FI)V"),
             reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_MultiWndTouchEventProc)},
            {const_cast<char*>("WndKeyEventProc"), const_cast<char*>("(II)V"),
             reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_WndKeyEventProc)},
        };
        ASSERT_EQ(e->RegisterNatives(main, natives, sizeof natives / sizeof natives[0]), 0);
        e->DeleteLocalRef(main);
        jvmtest::take_output();
    }
};
// Registration happens during static initialisation, so the environment is in place before the
// tests are run. googletest takes ownership of the object, so nothing here deletes it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

using Call = kavro_test::PointerCall;
using kavro_test::RecordingGame;

// Consumes one reference to the string, so a caller that only borrows an object must add a
// reference first. The converted characters are a separate allocation with its own release. Null
// gives "<null>", which keeps a missing string distinct from an empty one in the expectations.
std::string engine_text(_wstring* s) {
    if (!s)
        return "<null>";
    char* c = string_to_char(s);
    std::string r = c;
    Memory_Free(c);
    object_free(&s->head);
    return r;
}

class HostTest : public JvmTest {
protected:
    // The base runs first because it sets the environment and opens the local frame that will hold
    // the class reference. The load hook runs again for each test, since an exit carried out in an
    // earlier test drops the class it keeps. Clearing the log last leaves only the test's own
    // calls in it.
    void SetUp() override {
        JvmTest::SetUp();
        ASSERT_EQ(JNI_OnLoad(jvmtest::vm(), nullptr), JNI_VERSION_1_6);
        main = cls("com/ruk/kavro/ndk/NDKMain");
        clearLog();
    }
    // The process is destroyed while the class reference and the local frame still exist. The base
    // check comes afterwards, so an exception or a VM warning caused by destroy fails the test
    // too. Tests that have already destroyed the process pass through here again, so a second
    // destroy has to be harmless.
    void TearDown() override {
        Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(e, main);
        EXPECT_EQ(GLOBAL, nullptr);
        JvmTest::TearDown();
    }

    // The order handed over is private path, IMEI, UI model, client version, package path, MAC
    // address and serial. The local references are deleted as soon as the export returns, so
    // whatever the engine keeps must be held through references or copies of its own. A null
    // argument here becomes a Java null.
    void initialise(const char* privatePath = "/tmp/kavro-private", const char* imei = "860001",
                    const char* apk = "/tmp/kavro.apk") {
        jstring s[7] = {str(privatePath), str(imei), str("hd"), str("2.5.1"), str(apk), str("02:00:00:00:00:09"),
                        str("serial-7")};
        Java_com_ruk_kavro_ndk_NDKMain_gmaininitialization(e, main, nullptr, nullptr, s[0], s[1], s[2], s[3], s[4],
                                                            s[5], s[6]);
        for (jstring j : s)
            e->DeleteLocalRef(j);
    }

    // An unset name must answer an empty string, so a null result is reported as a failure of its
    // own. The text would then read "<null>", which also fails the caller's comparison.
    std::string global(const char* name) {
        jstring n = str(name);
        jstring v = Java_com_ruk_kavro_ndk_NDKMain_getGlobalValue(e, main, n);
        EXPECT_NE(v, nullptr) << name << ": never null";
        std::string r = text(v);
        e->DeleteLocalRef(v);
        e->DeleteLocalRef(n);
        return r;
    }

    // A process whose game main object records its pointer calls.
    RecordingGame* recordingProcess(int width, int height) {
        // Create has to run first, because it makes the GLOBAL object whose game is replaced. The
        // new game starts without the size given to create, so the view size is set again; touch
        // coordinates are scaled by it.
        Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, main, width, height);
        delete GLOBAL->gameMain;
        auto* game = new RecordingGame();
        game->setViewWidth(static_cast<short>(width));
        game->setViewHeight(static_cast<short>(height));
        GLOBAL->gameMain = game;
        return game;
    }

    void multiTouch(std::vector<int> ids, std::vector<float> xs, std::vector<float> ys, int action,
                    bool nullIds = false) {
        // Each array takes its length from its own vector, which lets a test send unequal arrays.
        // With nullIds the id array is a Java null while the coordinate arrays stay real.
        jintArray i = nullIds ? nullptr : e->NewIntArray(static_cast<jsize>(ids.size()));
        jfloatArray x = e->NewFloatArray(static_cast<jsize>(xs.size()));
        jfloatArray y = e->NewFloatArray(static_cast<jsize>(ys.size()));
        if (i)
            e->SetIntArrayRegion(i, 0, static_cast<jsize>(ids.size()), ids.data());
        e->SetFloatArrayRegion(x, 0, static_cast<jsize>(xs.size()), xs.data());
        e->SetFloatArrayRegion(y, 0, static_cast<jsize>(ys.size()), ys.data());
        Java_com_ruk_kavro_ndk_NDKMain_MultiWndTouchEventProc(e, main, i, x, y, action);
        e->DeleteLocalRef(i);
        e->DeleteLocalRef(x);
        e->DeleteLocalRef(y);
    }

    // A local reference made in SetUp. It is valid only on the test's own thread and only until
    // the base TearDown pops the frame.
    jclass main = nullptr;
};

TEST_F(HostTest, LoadHookGivesJni16AndKeepsTheApplicationClass) {
    // SetUp has already called the hook once, so this is a repeated call and must succeed as well.
    // The value is JNI_VERSION_1_6, with major version 1 in the upper 16 bits and minor version 6
    // in the lower ones.
    EXPECT_EQ(JNI_OnLoad(jvmtest::vm(), nullptr), 0x10006);
    ASSERT_NE(globalgetPackageFileDataClass, nullptr);
    // A local reference would die with the frame it was made in, so a class kept for later calls
    // and other threads has to be a global one.
    EXPECT_EQ(e->GetObjectRefType(globalgetPackageFileDataClass), JNIGlobalRefType);
    EXPECT_EQ(RukAndroidVM, jvmtest::vm());
}

TEST_F(HostTest, TheLifecycleInOrder) {
    initialise();
    EXPECT_EQ(RukMainActivityEnv, e);
    EXPECT_STREQ(dumpData, "/tmp/kavro-private");
    EXPECT_NE(datetimeRecord[0], '\0');
    EXPECT_EQ(std::strlen(datetimeRecord), 19u) << datetimeRecord;
    // The local reference passed in was deleted by initialise, so the kept serial must be a global
    // reference to be usable still.
    EXPECT_EQ(e->GetObjectRefType(RukClientSerial), JNIGlobalRefType);

    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, main, 720, 480), 0);
    std::vector<std::string> reports;
    for (const std::string& c : calls("PartnerCall."))
        reports.push_back(c);
    std::vector<std::string> expected;
    // The whole list is compared, so a missing, extra or reordered report fails the test. The ten
    // codes climb from -100 to -1, and -1 is the last report of start-up.
    for (int code : {-100, -90, -80, -70, -60, -55, -50, -40, -30, -1})
        expected.push_back("PartnerCall.thirdPartyInvoke(SendUserReport," + std::to_string(code) + ")");
    EXPECT_EQ(reports, expected);
    // Package files through the host (the package has none of them here:
    // the configuration, the shipped resource index, the tap feedback and
    // the loading overlay's picture), then client information.
    EXPECT_EQ(calls("NDKApplication."),
              (std::vector<std::string>{
                  "NDKApplication.getPackageFileData(config.txt)", "NDKApplication.getPackageFileData(client.data)",
                  "NDKApplication.getPackageFileData(lianyi.ctn)", "NDKApplication.getPackageFileData(ui_loading.ruk)",
                  "NDKApplication.getModel()", "NDKApplication.getCurrentApn()",
                  // The first program's image, looked for in the package by initGame.
                  "NDKApplication.getPackageFileData(zelbar_connection_.etf.gz)",
                  "NDKApplication.getPackageFileData(zelbar_connection_.etf.gz)"}));

    Java_com_ruk_kavro_ndk_NDKMain_gmaininitgl(e, main);  // no GL context here: logged, nothing else
    // A loop step answers 1 before start, after start and even after destroy. The 0 answer belongs
    // to the step that carries out an exit, as tested further down.
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main), 1);
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainstart(e, main), 0);
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main), 1);
    Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(e, main);
    EXPECT_EQ(GLOBAL, nullptr);
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main), 1);
    EXPECT_TRUE(calls("NDKApplication.forceExitGame").empty()) << "destroy does not ask the host to exit";
}

// A host that calls back into the bridge from a start-up report: each
// nested entry returns at once (it would wait for a lock its own thread
// holds, or release one it never took), start-up runs to its last report,
// and the locks are free again afterwards: a reader on another thread gets
// in, a loop step runs, and the process comes down.
TEST_F(HostTest, BridgeEntriesFromAStartUpReportReturnAtOnce) {
    // Five exports at four reports make twenty runs, each with its own create and destroy, so a
    // lock left held by one combination shows up under that combination's trace.
    const char* exports[] = {"gmaincreate", "gmaininitgl", "gmainstart", "gmainloop", "gmaindestroy"};
    const char* reports[] = {"-100", "-90", "-80", "-1"};
    jclass log = cls("com/ruk/host/HostLog");
    jmethodID script = staticMethod(log, "script", "(Ljava/lang/String;Ljava/lang/Object;)V");
    jstring key = str("PartnerCall.reenter");
    for (const char* report : reports) {
        for (const char* exported : exports) {
            // The plan names the export to call and the report to call it from, so "gmainloop@-90"
            // enters the loop step from report -90.
            const std::string plan = std::string(exported) + "@" + report;
            SCOPED_TRACE(plan);
            clearLog();
            jstring answer = str(plan.c_str());
            e->CallStaticVoidMethod(log, script, key, answer);
            check("HostLog.script");
            e->DeleteLocalRef(answer);
            Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, main, 720, 480);
            // Exactly one return is expected for each plan. A nested entry that waited on its own
            // thread's lock would never get here, so that failure shows as a hang and not as a
            // wrong count.
            EXPECT_EQ(calls("PartnerCall.returned").size(), 1u) << "the nested entry came back";
            EXPECT_EQ(calls("PartnerCall.thirdPartyInvoke(SendUserReport,-1)").size(), 1u) << "start-up ran on";
            ASSERT_NE(GLOBAL, nullptr);
            EXPECT_NE(GLOBAL->gameMain, nullptr);
            // The plan is replaced by null before the steps that follow, so they run without the
            // scripted callback.
            e->CallStaticVoidMethod(log, script, key, nullptr);
            check("HostLog.script");
            // The read lock is taken on another thread because the question is whether create left
            // the lock held by this one. If it did, the join would not return.
            std::thread reader([] { ProcessReadLock process; });
            reader.join();
            EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main), 1);
            Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(e, main);
            EXPECT_EQ(GLOBAL, nullptr);
        }
    }
    e->DeleteLocalRef(key);
    e->DeleteLocalRef(log);
}

TEST_F(HostTest, GlobalValues) {
    // This comes before create because the version and serial values read below come from the
    // strings passed here. The single version string is seen under two names.
    initialise();
    Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, main, 720, 480);
    EXPECT_EQ(global("varModel"), "Android");
    EXPECT_EQ(global("varApn"), "wifi") << "the host's access point";
    EXPECT_EQ(global("varPackageVersion"), "2.5.1");
    EXPECT_EQ(global("varVersion"), "2.5.1");
    EXPECT_EQ(global("varSerial"), "serial-7");
    EXPECT_EQ(global("neverSet"), "");
    EXPECT_EQ(global("varDebugModel"), "0") << "an integer answers its text form";
    GLOBAL->setInt("negative", -42);
    EXPECT_EQ(global("negative"), "-42");
    // Two characters of three UTF-8 bytes each. For such characters the modified UTF-8 used by JNI
    // has the same bytes as plain UTF-8, so the result can be compared byte for byte.
    _wstring* cjk = string_create4("\xE4\xB8\xAD\xE6\x96\x87");
    GLOBAL->setObject("cjk", &cjk->head);
    // The test gives up its own reference before reading the value back, so the read succeeds only
    // if setObject holds one of its own.
    object_free(&cjk->head);
    EXPECT_EQ(global("cjk"), "\xE4\xB8\xAD\xE6\x96\x87");
    // A null name is a name that is not set.
    jstring v = Java_com_ruk_kavro_ndk_NDKMain_getGlobalValue(e, main, nullptr);
    EXPECT_EQ(text(v), "");
}

TEST_F(HostTest, KeysAndTouchesMapThroughTheExports) {
    RecordingGame* game = recordingProcess(720, 480);  // view scale 0.75
    struct Touch {
        int x, y, action;
        std::vector<Call> seen;
    };
    // Coordinates are divided by the view scale and the fraction is dropped: 300 / 0.75 = 400, and
    // 301 / 0.75 = 401.33 gives 401. Actions 0, 1 and 2 become pressed, released and dragged; the
    // last two rows must produce no call.
    const Touch touches[] = {
        {300, 150, 0, {{"pressed", 400, 200}}},
        {301, 150, 2, {{"dragged", 401, 200}}},
        {0, 0, 1, {{"released", 0, 0}}},
        {9, 9, 3, {}},  // arrives as 255: nothing
        {9, 9, -1, {}},
    };
    for (const Touch& t : touches) {
        game->calls.clear();
        Java_com_ruk_kavro_ndk_NDKMain_WndTouchEventProc(e, main, t.x, t.y, t.action);
        EXPECT_TRUE(game->calls.empty()) << "queued until the step";
        Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main);
        EXPECT_EQ(game->calls, t.seen) << t.x << "," << t.y << "/" << t.action;
    }
    struct Key {
        int host, action, key;
        bool held;
    };
    // Each row gives the host key code, the host action, the expected game key and whether it ends
    // up held. Action 0 holds the key, while actions 1 and 2 leave it up.
    const Key keys[] = {{23, 0, 4, true}, {23, 1, 4, false}, {23, 2, 4, false}, {7, 0, 11, true},
                        {16, 0, 20, true}, {4, 0, 24, true}, {19, 0, 0, true}};
    for (const Key& k : keys) {
        game->clearKeyStates();
        Java_com_ruk_kavro_ndk_NDKMain_WndKeyEventProc(e, main, k.host, k.action);
        Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main);
        // Key states take two bits per key, sixteen keys to a word, and the upper bit of the pair
        // is read here. For game key 20, 20 >> 4 picks word 1 and (20 & 15) * 2 + 1 picks bit 9.
        uint32_t held = (game->keyState[k.key >> 4] >> ((k.key & 15) * 2 + 1)) & 1;
        EXPECT_EQ(held, k.held ? 1u : 0u) << k.host << "/" << k.action;
    }
    game->clearKeyStates();
    Java_com_ruk_kavro_ndk_NDKMain_WndKeyEventProc(e, main, 17, 0);  // unmapped: no bit at all
    Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main);
    // Both words of the state and of the snapshot are combined, so a stray bit for some other key
    // would be noticed as well.
    EXPECT_EQ(game->keyState[0] | game->keyState[1] | game->keySnapshot[0] | game->keySnapshot[1], 0u);
}

TEST_F(HostTest, MultiTouchOfOnePointerIsATouchAndOfSeveralReachesNoGame) {
    RecordingGame* game = recordingProcess(720, 480);
    struct Case {
        const char* what;
        std::vector<int> ids;
        std::vector<float> xs, ys;
        int action;
        std::vector<Call> seen;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The pointer count is the shortest of the three lengths, and only a count of one reaches the
    // game: lengths 3, 1 and 2 give one pointer at 30 / 0.75 = 40 and 60 / 0.75 = 80, while 3, 3
    // and 2 give two pointers and no call. Floats are cut to integers before scaling, so 300.9
    // becomes 300 and then 400, not 401. NaN becomes 0, and a huge value stays at the largest int.
    const std::vector<Case> cases = {
        {"one pointer", {5}, {300.9f}, {150.2f}, 0, {{"pressed", 400, 200}}},
        {"two pointers", {1, 2}, {10, 20}, {10, 20}, 0, {}},
        {"no pointer", {}, {}, {}, 1, {}},
        {"unequal: the shortest decides", {1, 2, 3}, {30}, {60, 90}, 2, {{"dragged", 40, 80}}},
        {"unequal, two in all", {1, 2, 3}, {30, 3, 3}, {60, 90}, 0, {}},
        {"NaN and huge coordinates", {1}, {nan}, {3e38f}, 1, {{"released", 0, 2147483647}}},
        {"unmapped action", {1}, {3}, {3}, 5, {}},
    };
    for (const Case& c : cases) {
        game->calls.clear();
        multiTouch(c.ids, c.xs, c.ys, c.action);
        Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main);
        EXPECT_EQ(game->calls, c.seen) << c.what;
    }
    game->calls.clear();
    // The coordinate arrays hold one element each, so only the null id array can bring the count
    // down to zero.
    multiTouch({}, {1}, {1}, 0, /*nullIds=*/true);
    Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main);
    EXPECT_TRUE(game->calls.empty()) << "a null id array holds no pointer";
}

TEST_F(HostTest, InputFromJavaThreadsArrivesOnTheNextStep) {
    RecordingGame* game = recordingProcess(1024, 700);  // scale 1
    jclass threads = cls("com/ruk/host/HostThreads");
    e->CallStaticVoidMethod(threads, staticMethod(threads, "touch", "(III)V"), 10, 20, 0);
    check("HostThreads.touch");
    e->CallStaticVoidMethod(threads, staticMethod(threads, "key", "(II)V"), 16, 0);
    check("HostThreads.key");
    // The id array is left at its initial zero, since the id does not affect the expected result.
    jintArray ids = e->NewIntArray(1);
    jfloatArray xs = e->NewFloatArray(1);
    jfloatArray ys = e->NewFloatArray(1);
    const float x = 30, y = 40;
    e->SetFloatArrayRegion(xs, 0, 1, &x);
    e->SetFloatArrayRegion(ys, 0, 1, &y);
    e->CallStaticVoidMethod(threads, staticMethod(threads, "multiTouch", "([I[F[FI)V"), ids, xs, ys, 1);
    check("HostThreads.multiTouch");
    EXPECT_TRUE(game->calls.empty());
    EXPECT_EQ(game->keyState[0], 0u);
    EXPECT_TRUE(calls("HostThreads.failed").empty());
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main), 1);
    // One step delivers both queued touches in the order they were sent. The view scale is 1, so
    // the coordinates come through unchanged.
    EXPECT_EQ(game->calls, (std::vector<Call>{{"pressed", 10, 20}, {"released", 30, 40}}));
    // Game key 20 lies in word 1, and its pair starts at bit (20 & 15) * 2 = 8, so 3 << 8 means
    // that both bits of the pair are set.
    EXPECT_EQ(game->keySnapshot[1], 3u << 8) << "host key 16 (game key 20) was seen pressed in that step";
    // The loop step from a Java thread too.
    jmethodID globalValue = staticMethod(threads, "globalValue", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring name = str("varModel");
    auto value = static_cast<jstring>(e->CallStaticObjectMethod(threads, globalValue, name));
    check("HostThreads.globalValue");
    EXPECT_EQ(text(value), "Android");
}

TEST_F(HostTest, ExportsBeforeCreateAndAfterDestroyDoNothingHarmful) {
    // The first round runs before this test has created a process, the second after one was
    // created and destroyed. The same answers are required both times.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(global("varModel"), "") << "no process object";
        Java_com_ruk_kavro_ndk_NDKMain_WndTouchEventProc(e, main, 1, 2, 0);
        Java_com_ruk_kavro_ndk_NDKMain_WndKeyEventProc(e, main, 23, 0);
        multiTouch({1}, {1}, {1}, 0);
        Java_com_ruk_kavro_ndk_NDKMain_gmaininitgl(e, main);
        // Start reports -1 without a process, whereas the loop step still answers 1 and so does
        // not look like an exit.
        EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainstart(e, main), -1);
        EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main), 1);
        Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(e, main);
        // The memory figure is stored even though no process exists.
        Java_com_ruk_core_entry_GameMain_aviableMemory(e, main, 77);
        EXPECT_EQ(RukAvablieMemory, 77);
        if (round == 0) {
            initialise();
            Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, main, 720, 480);
            Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(e, main);
        }
    }
}

TEST_F(HostTest, HostMethodsThatThrowGiveEmptyResults) {
    initialise();
    // The count of 1 makes only the next call throw, which is why the second getCurrentApn answers
    // normally. The engine has to clear the exception itself, because further JNI calls with one
    // pending would draw a warning from the checked VM.
    scriptThrow("NDKApplication.getCurrentApn", 1);
    EXPECT_EQ(getCurrentApn(), nullptr);
    EXPECT_FALSE(e->ExceptionCheck());
    EXPECT_EQ(engine_text(getCurrentApn()), "wifi") << "the next call answers again";

    // Consent is given first so that the 0 from AddressBook_init comes from the thrown exception
    // and not from the missing grant.
    grant("contacts");
    scriptThrow("NDKApplication.AddressBook_init", 1);
    EXPECT_EQ(AddressBook_init(), 0);
    scriptThrow("NDKApplication.AddressBook_get", 1);
    EXPECT_EQ(AddressBook_create(), nullptr);
    scriptThrow("NDKApplication.forceExitGame", 1);
    forceExitGame();
    EXPECT_FALSE(e->ExceptionCheck());

    // Start-up goes on when the host's report method throws.
    scriptThrow("PartnerCall.thirdPartyInvoke", 3);
    Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, main, 720, 480);
    EXPECT_NE(GameMain::getInstance(), nullptr);
    // Calls that throw are logged too, so three failing reports still leave the full ten.
    EXPECT_EQ(calls("PartnerCall.").size(), 10u);
    EXPECT_EQ(global("varModel"), "Android");
}

TEST_F(HostTest, DeviceServicesThroughTheHost) {
    initialise("/data/private", "", "/data/app/kavro.apk");
    // Argument 1 selects the private folder and 0 the package path. Both were passed without a
    // closing slash and come back with one.
    EXPECT_EQ(engine_text(GetAndroidPrivateFilesPath(1)), "/data/private/");
    EXPECT_EQ(engine_text(GetAndroidPrivateFilesPath(0)), "/data/app/kavro.apk/");
    EXPECT_EQ(engine_text(GetCellPhoneIMEI()), "000000") << "an empty IMEI";
    EXPECT_EQ(engine_text(getAndroidClientVersion()), "2.5.1");
    EXPECT_EQ(engine_text(getAndroidClientSerial()), "serial-7");
    EXPECT_EQ(engine_text(getAndroidUIModel()), "hd");
    EXPECT_EQ(engine_text(getAndroidMacAddress()), "02:00:00:00:00:09");
    EXPECT_EQ(engine_text(getOpenGLVersion()), "OpenGL ES 2.0");

    scriptInt("NDKApplication.getTimeZoneSeconds", 28800);
    // 28800 seconds is eight hours east of GMT.
    EXPECT_EQ(getSystemTimeZoneSecondsFromGMT(), 28800);
    EXPECT_EQ(checkConnectivity(), 1);
    EXPECT_EQ(AddressBook_init(), 0) << "contacts need the user's consent";
    grant("contacts");
    EXPECT_EQ(AddressBook_init(), 1);
    AddressBook_uninit();

    _wstring* url = string_create4("http://example.test/a?b=1");
    _wstring* number = string_create4("10086");
    _wstring* message = string_create4("\xE4\xBD\xA0\xE5\xA5\xBD");
    openUrl(url);
    SendSMSMessage(number, message);
    // A null message must reach the host as a Java null and not as an empty string, which the log
    // entry below tells apart.
    SendSMSMessage(number, nullptr);
    EXPECT_EQ(existInPackage(url), 0);
    EXPECT_EQ(getPackageFileData(url), nullptr) << "no package behind the host";
    object_free(&url->head);
    object_free(&number->head);
    object_free(&message->head);
    EXPECT_EQ(calls("NDKApplication.openUrl"),
              (std::vector<std::string>{"NDKApplication.openUrlByOuterExplorer(http://example.test/a?b=1)"}));
    EXPECT_EQ(calls("NDKApplication.SendSMS"),
              (std::vector<std::string>{"NDKApplication.SendSMSMessage(10086,\xE4\xBD\xA0\xE5\xA5\xBD)",
                                        "NDKApplication.SendSMSMessage(10086,null)"}));
    // Only the direct request is logged, so existInPackage does not go through this host method.
    // No process is created in this test, which keeps start-up's own package requests out of the
    // count.
    EXPECT_EQ(calls("NDKApplication.getPackageFileData").size(), 1u);
}

// The script calls that reach the host, through the engine's dispatch with
// the whole engine installed: the page, the cache folder, the time zone
// and the device identity.
TEST_F(HostTest, ScriptCallsThatReachTheHost) {
    initialise("/data/private", "860001", "/data/app/kavro.apk");
    Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, main, 720, 480);
    // Turns text into a VM address that a script call can take as an argument. The local reference
    // is released at once, so the VM must keep its own, and the caller frees the address with
    // uivm_freeAddr.
    auto handle = [](const char* utf8) {
        _wstring* s = string_create4(utf8);
        int h = uivm_realize(nullptr, uivm_makeTempObject(nullptr, reinterpret_cast<_object*>(s)));
        object_free(&s->head);
        return h;
    };
    auto sys = [](int number, std::vector<int32_t> words) {
        // The argument block is filled up with zeros to the maximum size, so the dispatcher can
        // read any argument slot whatever number the test supplied.
        words.resize(kVmSyscallMaxArgs, 0);
        return uivm_syscall(nullptr, number, words.data());
    };
    const int page = handle("http://example.test/news");
    const int broken = handle("http://example.test/a\r\nX: 1");
    EXPECT_EQ(sys(0x0043, {page}), 0);
    // The refused URL also returns 0, the same as the opened one, so only the host's call log
    // shows the difference.
    EXPECT_EQ(sys(0x0043, {broken}), 0);
    EXPECT_EQ(calls("NDKApplication.openUrl"),
              (std::vector<std::string>{"NDKApplication.openUrlByOuterExplorer(http://example.test/news)"}))
        << "a URL that breaks its line is not opened";
    EXPECT_EQ(sys(0x340A, {}), 0);
    EXPECT_EQ(calls("NDKApplication.cleanFolder("),
              (std::vector<std::string>{"NDKApplication.cleanFolder(/data/private/)"}));
    scriptInt("NDKApplication.getTimeZoneSeconds", -18000);
    // -18000 is five hours west of GMT; the sign has to survive the trip through the script call.
    EXPECT_EQ(sys(0x3631, {}), -18000);
    const int id = sys(0x609B, {});
    _object* o = uivm_followPointer(nullptr, id);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->tag, TAG_WSTRING);
    // engine_text releases one reference, so one is added here to leave the object behind the VM
    // address intact.
    EXPECT_EQ(engine_text(reinterpret_cast<_wstring*>(object_addref(o))), "860001");
    for (int h : {page, broken})
        uivm_freeAddr(nullptr, h);
}

TEST_F(HostTest, TheAddressBookFromTheHost) {
    initialise();
    grant("contacts");
    // The first item is the status. The rest describe one entry stored under "k1", whose value is
    // a vector of "Ann", "2" and an inner list holding "555".
    scriptStrings("NDKApplication.AddressBook_get", {"1", "1", "Ann", "2", "k1", "1", "555"});
    _hashtable* book = AddressBook_create();
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(hashtable_count(book), 1);
    _wstring* key = string_create4("k1");
    auto* value = reinterpret_cast<_vector*>(hashtable_search(book, &key->head));
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(vector_size(value), 3);
    EXPECT_EQ(engine_text(reinterpret_cast<_wstring*>(vector_get(value, 0))), "Ann");
    EXPECT_EQ(engine_text(reinterpret_cast<_wstring*>(vector_get(value, 1))), "2");
    // The inner list is fetched without a reference and so is not freed below. Strings fetched
    // with vector_get carry one, which engine_text releases.
    auto* list = reinterpret_cast<_vector*>(vector_get_noref(value, 2));
    ASSERT_EQ(vector_size(list), 1);
    EXPECT_EQ(engine_text(reinterpret_cast<_wstring*>(vector_get(list, 0))), "555");
    object_free(&value->head);
    object_free(&key->head);
    object_free(&book->head);

    scriptStrings("NDKApplication.AddressBook_get", {"0", "1", "Ann", "0", "k"});
    EXPECT_EQ(AddressBook_create(), nullptr) << "status 0";
    // A good status with unusable entries gives an empty table, which the caller must still free.
    // Status 0 and an empty answer give null instead.
    scriptStrings("NDKApplication.AddressBook_get", {"1", "3", "Ann", nullptr, "k", "x"});
    _hashtable* malformed = AddressBook_create();
    ASSERT_NE(malformed, nullptr);
    EXPECT_EQ(hashtable_count(malformed), 0);
    object_free(&malformed->head);
    scriptStrings("NDKApplication.AddressBook_get", {});
    EXPECT_EQ(AddressBook_create(), nullptr);
}

TEST_F(HostTest, NullStringsAtInitialisation) {
    Java_com_ruk_kavro_ndk_NDKMain_gmaininitialization(e, main, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr);
    EXPECT_EQ(RukMainActivityPriPathJString, nullptr);
    EXPECT_EQ(RukClientSerial, nullptr);
    EXPECT_STREQ(dumpData, "");
    EXPECT_EQ(engine_text(GetCellPhoneIMEI()), "000000");
    EXPECT_EQ(engine_text(getAndroidClientVersion()), "");
    // A missing private path gives null, while a missing client version gives an empty string and
    // a missing IMEI gives "000000", so callers have to treat the three differently.
    EXPECT_EQ(GetAndroidPrivateFilesPath(1), nullptr);
    Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, main, 720, 480);
    EXPECT_EQ(global("varPackageVersion"), "");
}

TEST_F(HostTest, APrivatePathTooLongForTheCrashRecord) {
    // The suffix "/dumpFile.dat" is 13 characters and the terminator one more, so this is the
    // longest path whose full record name still fits in kDumpDataSize.
    std::string fits(kDumpDataSize - 14, 'p');
    fits[0] = '/';
    initialise(fits.c_str());
    EXPECT_EQ(std::string(dumpData), fits);
    EXPECT_EQ(std::string(crash_record_path()), fits + "/dumpFile.dat");

    std::string tooLong(kDumpDataSize + 100, 'q');
    tooLong[0] = '/';
    // The second initialisation replaces what the first one stored. An over-long path must clear
    // the earlier record path and not leave it in use.
    initialise(tooLong.c_str());
    EXPECT_STREQ(dumpData, "") << "not cut short into some other folder";
    EXPECT_STREQ(crash_record_path(), "");
    EXPECT_EQ(engine_text(GetAndroidPrivateFilesPath(1)), tooLong + "/") << "the path itself is kept whole";
}

TEST_F(HostTest, AnExitCarriedOutByALoopStepDropsTheHostReferences) {
    initialise();
    Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, main, 720, 480);
    // The request alone does not end the process. The next loop step carries it out, tells the
    // host and answers 0.
    GameMain::getInstance()->exitGame();
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, main), 0);
    EXPECT_EQ(calls("NDKApplication.forceExitGame"), (std::vector<std::string>{"NDKApplication.forceExitGame()"}));
    EXPECT_EQ(RukMainActivityPriPathJString, nullptr);
    EXPECT_EQ(RukCellPhoneIMEI, nullptr);
    EXPECT_EQ(RukClientSerial, nullptr);
    // This class reference comes from the load hook and not from initialise, so after an exit the
    // hook has to run again before package files can be read.
    EXPECT_EQ(globalgetPackageFileDataClass, nullptr);
    EXPECT_EQ(engine_text(getAndroidClientVersion()), "") << "readers see nothing kept";
    EXPECT_EQ(getPackageFileData(nullptr), nullptr);
}

// An engine thread that calls the host is attached for it and detached when
// it ends: the VM's thread count comes back.
TEST_F(HostTest, EngineThreadsAreAttachedOnDemandAndDetachedAtTheirEnd) {
    initialise();
    jclass threadClass = cls("java/lang/Thread");
    // The map has one entry per live thread, so its size serves as the VM's thread count.
    jmethodID all = staticMethod(threadClass, "getAllStackTraces", "()Ljava/util/Map;");
    jclass mapClass = cls("java/util/Map");
    jmethodID size = e->GetMethodID(mapClass, "size", "()I");
    auto count = [&] {
        jobject map = e->CallStaticObjectMethod(threadClass, all);
        check("getAllStackTraces");
        jint n = e->CallIntMethod(map, size);
        check("size");
        e->DeleteLocalRef(map);
        return n;
    };
    jint before = count();
    bool attachedDuring = false;
    std::string apn;
    // The thread asks the VM for its own environment, since a JNIEnv belongs to a single thread
    // and the fixture's one cannot be used here. The query comes after the host call has returned,
    // so it shows that the thread stays attached between calls.
    std::thread engineThread([&] {
        apn = engine_text(getCurrentApn());
        JNIEnv* threadEnv = nullptr;
        attachedDuring = jvmtest::vm()->GetEnv(reinterpret_cast<void**>(&threadEnv), JNI_VERSION_1_6) == JNI_OK;
    });
    // Joining waits for the thread to end completely, including the detach, before the second
    // count. It also makes the two captured results readable without a lock.
    engineThread.join();
    EXPECT_EQ(apn, "wifi");
    EXPECT_TRUE(attachedDuring);
    EXPECT_EQ(count(), before) << "the engine thread was detached when it ended";
    // This thread was attached when it created the VM, so the engine must hand back the existing
    // environment.
    EXPECT_EQ(JNU_GetEnv(), e) << "a host thread is used as it is";
}

}  // namespace
