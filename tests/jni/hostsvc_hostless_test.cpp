// test-labels: jvm
// The host services in a Java VM whose class path lacks the host's classes:
// every call finds no class or method, gives its empty result and leaves no
// exception pending.
#include <jni.h>

#include <gtest/gtest.h>

#include <string>

#include "cpci/host/hostdialog.h"
#include "cpci/host/hostform.h"
#include "cpci/host/hosttext.h"
#include "cpci/host/hosttextfield.h"
#include "cpci/host/sound.h"
#include "cpci/host/thirdparty.h"
#include "cpci/hostcall/hoststate.h"
#include "lib/object.h"
#include "lib/string.h"
#include "tests/jni/jvm_env.h"

extern "C" jint JNI_OnLoad(JavaVM*, void*);

namespace {

class HostlessServicesEnvironment : public ::testing::Environment {
public:
    // JNI_OnLoad is called here by hand, since the library is linked into the test and not loaded
    // by Java. It has to follow start_vm, which makes the VM it is given.
    void SetUp() override {
        jvmtest::start_vm(std::string(KAVRO_BINARY_DIR) + "/no-host-classes-here");
        JNI_OnLoad(jvmtest::vm(), nullptr);
    }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new HostlessServicesEnvironment());

class HostlessServicesTest : public jvmtest::JvmTest {};

void release(void* o) { object_free(static_cast<_object*>(o)); }

TEST_F(HostlessServicesTest, EveryServiceGivesItsEmptyResult) {
    // Without a kept VM the empty results below could come from the lack of a VM instead of the
    // lack of classes, so the test stops here.
    ASSERT_NE(RukAndroidVM, nullptr);
    _wstring* text = string_create4("abc");

    CAndroidGc gc(48, 48, 0, 0);
    EXPECT_EQ(gc.GetFontHeight(), 0);
    // A failed measurement gives -1, while the font height above gives 0.
    EXPECT_EQ(gc.GetTextWidth(text), -1);
    EXPECT_EQ(gc.GetTextHeight(text), -1);
    EXPECT_EQ(gc.GetTextSizeWithFont(text, text, 12), nullptr);
    EXPECT_EQ(gc.CreateBitmapFromJava(nullptr), 0);
    // The setting is held on the native side: 30 is read back although no host took it.
    gc.SetFontHeight(30);
    gc.DrawText(text, 0, 0, 0);
    EXPECT_EQ(gc.GetSettingFontHeight(), 30);

    _soundengine* s = soundengine_create(text);
    // The engine itself is made without a host; playing it is what fails and gives 0.
    EXPECT_EQ(soundengine_play(s, text, 1, 0, 0, 1), 0);
    EXPECT_EQ(soundengine_isPlaying(s), 0);
    EXPECT_EQ(soundengine_getVolume(s), 0);
    release(s);

    EXPECT_EQ(Form::Form_Create(text), nullptr);
    EXPECT_EQ(Form::Form_GetLastSelection(), nullptr);
    Form::Form_Show(nullptr);
    EXPECT_EQ(showSystemConfirm(text, text, nullptr, nullptr), -1);
    EXPECT_EQ(testNetworkReachability(), 0);

    {
        // The inner block ends the field here, so its destructor also runs without a host class
        // before the test finishes.
        CAndroidTextField field(1, nullptr);
        EXPECT_EQ(field.hostField(), nullptr);
        EXPECT_EQ(field.getText(), nullptr);
        EXPECT_EQ(field.getEditID(), 0);
        field.setBound(1, 2, 3, 4);
        field.requestFocus();
    }

    EXPECT_EQ(chargeUpmp(text, 1), 0);
    EXPECT_EQ(multiPlatformSharing_init(0, 0, nullptr, text, text, text, 0), 0);
    multiPlatformSharing_sendText(1, text);
    multiPlatformSharing_uninit(1);
    release(text);
}

}  // namespace
