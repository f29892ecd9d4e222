// test-labels: jvm
// The web widget through the desktop host in a real Java VM: the widget
// makes its host form with the title, opens the page and shows the form;
// the host closes the form on a thread of its own, and on the loop's
// dispatch the widget leaves the GUI, once.
#include <jni.h>

#include "cpci/host/hostnotify.h"
#include "cpci/host/hostui.h"
#include "lib/string.h"
#include "tests/jni/jvm_env.h"
#include "tests/ui/ui_fixture.h"
#include "ui/gweb.h"

extern "C" {
jint JNI_OnLoad(JavaVM*, void*);
void Java_com_ruk_zelbar_FormCallback_NotifyResumeUI(JNIEnv*, jclass);
}

namespace {

class WebHostEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        jvmtest::start_vm(jvmtest::host_classes());
        JNIEnv* e = jvmtest::env();
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(JNI_OnLoad(jvmtest::vm(), nullptr), JNI_VERSION_1_6);
        jclass c = e->FindClass("com/ruk/zelbar/FormCallback");
        ASSERT_NE(c, nullptr);
        JNINativeMethod m = {const_cast<char*>("NotifyResumeUI"), const_cast<char*>("()V"),
                             reinterpret_cast<void*>(Java_com_ruk_zelbar_FormCallback_NotifyResumeUI)};
        ASSERT_EQ(e->RegisterNatives(c, &m, 1), 0);
        e->DeleteLocalRef(c);
        jvmtest::take_output();
    }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new WebHostEnvironment());

// The checked VM's side of the test: its local frame, the host's call log
// and the host's threads.
struct HostSide : jvmtest::JvmTest {
    void TestBody() override {}
    void up() { SetUp(); }
    void down() { TearDown(); }
    using jvmtest::JvmTest::calls;
    using jvmtest::JvmTest::clearLog;
    void onHostThread(const char* method) {
        jclass c = cls("com/ruk/host/HostThreads");
        e->CallStaticVoidMethod(c, staticMethod(c, method, "()V"));
        check(method);
        e->DeleteLocalRef(c);
    }
};

class WebJvmTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        host_.up();
        host_.clearLog();
        g_hostUiServices.topUiVm = [] { return static_cast<_uivm*>(nullptr); };
        g_hostUiServices.unregisterWidget = [](void* program, void* widget) {
            return UI::GGui::unregisterWidget(static_cast<_GTL*>(program), static_cast<UI::GWidget*>(widget));
        };
        p_ = loadUi("");
    }
    void TearDown() override {
        host_notify_dispatch();
        g_hostUiServices = {};
        host_.down();
        UiTest::TearDown();
    }
    HostSide host_;
    _GTL* p_ = nullptr;
};

TEST_F(WebJvmTest, TheFormOpensAndItsCloseUnregistersTheWidgetOnce) {
    _wstring* title = string_create4("News");
    _wstring* url = string_create4("http://example.invalid/news");
    int before = p_->widgetIds->count();
    UI::GWeb* web = UI::GWeb::create(p_, array(UI::kWidgetDataLength), nullptr, title);
    ASSERT_NE(web, nullptr);
    UI::GGui::registerWidget(p_, web);
    web->loadURL(url, 0, nullptr);
    web->setVisible(0);
    UI::GObject::free(web);
    EXPECT_EQ(host_.calls("FormCallback."),
              (std::vector<std::string>{"FormCallback.Form_Create(News)",
                                        "FormCallback.Form_AppendWappageWithMessage(form:News,"
                                        "http://example.invalid/news,null)",
                                        "FormCallback.Form_Show(form:News)", "FormCallback.Form_Show(form:News)"}));
    EXPECT_EQ(p_->widgetIds->count(), before + 1);

    host_.onHostThread("formClosed");
    EXPECT_EQ(p_->widgetIds->count(), before + 1) << "nothing happens on the host's thread";
    host_notify_dispatch();
    EXPECT_EQ(p_->widgetIds->count(), before) << "closed: the widget left the GUI";
    host_.onHostThread("formClosed");
    host_notify_dispatch();
    EXPECT_EQ(p_->widgetIds->count(), before);
    object_free(reinterpret_cast<_object*>(title));
    object_free(reinterpret_cast<_object*>(url));
}

}  // namespace
