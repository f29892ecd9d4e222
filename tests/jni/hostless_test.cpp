// test-labels: jvm
// A Java VM whose class path lacks the host's classes: every host call finds
// no class, gives its empty result and leaves no exception pending, and the
// lifecycle still runs end to end.
#include <jni.h>

#include <gtest/gtest.h>

#include <string>

#include "cpci/host/device.h"
#include "cpci/host/thirdparty.h"
#include "cpci/hostcall/hoststate.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "lib/string.h"
#include "tests/jni/jvm_env.h"

extern "C" {
// These prototypes are written by hand, and C linkage carries no parameter types: if an export's
// parameters change, the test still links and passes its arguments wrongly, so both sides must be
// changed together.
jint JNI_OnLoad(JavaVM*, void*);
void Java_com_ruk_kavro_ndk_NDKMain_gmaininitialization(JNIEnv*, jclass, jobject, jobject, jstring, jstring, jstring,
                                                         jstring, jstring, jstring, jstring);
jint Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(JNIEnv*, jclass, jint, jint);
jint Java_com_ruk_kavro_ndk_NDKMain_gmainloop(JNIEnv*, jclass);
void Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(JNIEnv*, jclass);
jstring Java_com_ruk_kavro_ndk_NDKMain_getGlobalValue(JNIEnv*, jclass, jstring);
}

namespace {

class HostlessEnvironment : public ::testing::Environment {
public:
    // The directory must stay without the host's classes. If they could be found there, the
    // lookups would succeed and the empty results expected below would no longer hold.
    void SetUp() override { jvmtest::start_vm(std::string(KAVRO_BINARY_DIR) + "/no-host-classes-here"); }
};
// Registration happens while statics are initialised, so SetUp runs before the first test.
// GoogleTest takes ownership of the object, which is why nothing here deletes it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new HostlessEnvironment());

class HostlessTest : public jvmtest::JvmTest {};

// One long test, because the steps depend on their order: load, initialise, create, host calls,
// loop, exit, destroy.
TEST_F(HostlessTest, EveryHostCallGivesItsEmptyResult) {
    EXPECT_EQ(JNI_OnLoad(jvmtest::vm(), nullptr), JNI_VERSION_1_6) << "the library still loads";
    EXPECT_EQ(globalgetPackageFileDataClass, nullptr);
    EXPECT_FALSE(e->ExceptionCheck());

    jstring path = str("/tmp/kavro-hostless");
    jstring version = str("3.0");
    // The receiving class is not used by the lifecycle exports.
    jclass anyClass = cls("java/lang/Object");
    // The version is the fourth of the seven strings. It is read back below through
    // getAndroidClientVersion as "3.0", so a shift in the argument order would show there.
    Java_com_ruk_kavro_ndk_NDKMain_gmaininitialization(e, anyClass, nullptr, nullptr, path, path, path, version, path,
                                                        path, path);
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(e, anyClass, 720, 480), 0) << "reports go nowhere";
    EXPECT_FALSE(e->ExceptionCheck());
    // A fatal check, since exitGame is later called through this pointer.
    ASSERT_NE(GameMain::getInstance(), nullptr);

    EXPECT_EQ(getCurrentApn(), nullptr);
    EXPECT_EQ(getAndroidModel(), nullptr);
    EXPECT_EQ(getOpenGLVersion(), nullptr);
    EXPECT_EQ(AddressBook_create(), nullptr);
    EXPECT_EQ(AddressBook_getContactInfo(), nullptr);
    EXPECT_EQ(AddressBook_init(), 0);
    EXPECT_EQ(checkConnectivity(), 0);
    EXPECT_EQ(getSystemTimeZoneSecondsFromGMT(), 0);
    _wstring* name = string_create4("config.txt");
    EXPECT_EQ(existInPackage(name), 0);
    EXPECT_EQ(getPackageFileData(name), nullptr);
    // These calls are not compared with a result; the exception check after them is what covers
    // them.
    openUrl(name);
    cleanFolder(name);
    SendSMSMessage(name, name);
    CAndroidThirdparty::thirdPartyInvoke(name, name);
    forceExitGame();
    object_free(&name->head);
    EXPECT_FALSE(e->ExceptionCheck());

    // The kept strings need no host class.
    _wstring* v = getAndroidClientVersion();
    char* c = string_to_char(v);
    EXPECT_STREQ(c, "3.0");
    // string_to_char gives the caller a separate buffer, so it is freed apart from the string.
    Memory_Free(c);
    object_free(&v->head);

    jstring key = str("varModel");
    jstring model = Java_com_ruk_kavro_ndk_NDKMain_getGlobalValue(e, anyClass, key);
    EXPECT_EQ(text(model), "Android");
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, anyClass), 1);
    // Before this call a loop step gives 1, after it 0, so the two steps must stay on either side
    // of it.
    GameMain::getInstance()->exitGame();
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(e, anyClass), 0) << "the exit, without a host to end it";
    Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(e, anyClass);
    EXPECT_EQ(GLOBAL, nullptr);
    EXPECT_FALSE(e->ExceptionCheck());
}

}  // namespace
