// test-labels: jvm
// The game's web-view calls through the desktop host in a real Java VM:
// making the view (and refusing bad arguments), opening a page, the close
// command and the chosen command, and the host's close resuming the top UI
// program's script with 1 and taking the view out of the GUI, also when the
// view went away before the close.
#include <jni.h>

#include <gtest/gtest.h>

#include "cpci/host/hostnotify.h"
#include "game/syscalls/syscall_widgets.h"
#include "tests/jni/jvm_env.h"
#include "tests/ui/ui_fixture.h"
#include "ui/gweb.h"

extern "C" {
// Declared by hand because the test calls this entry point itself, passing it the VM that the
// environment started.
jint JNI_OnLoad(JavaVM*, void*);
void Java_com_ruk_zelbar_FormCallback_NotifyResumeUI(JNIEnv*, jclass);
}

namespace {

// Runs once before the tests. The VM has to be running before env() and vm() are asked for, and
// JNI_OnLoad has to accept that VM before a test makes a call through the host.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        jvmtest::start_vm(jvmtest::host_classes());
        JNIEnv* e = jvmtest::env();
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(JNI_OnLoad(jvmtest::vm(), nullptr), JNI_VERSION_1_6);
        // The VM looks for native methods in libraries loaded from Java. This function is linked
        // into the test program, so it is bound to its Java method by address.
        jvmtest::bind_native(e, "com/ruk/zelbar/FormCallback", "NotifyResumeUI", "()V",
                             reinterpret_cast<void*>(Java_com_ruk_zelbar_FormCallback_NotifyResumeUI));
        jvmtest::take_output();
    }
};
// Registered during static initialisation, before the tests run. googletest takes ownership of the
// environment, so nothing here deletes it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new Environment());

// The Java side of a test: its local frame, the host's call log, answers
// from the host's threads.
struct JavaSide : jvmtest::JvmTest {
    using JvmTest::calls;
    using JvmTest::clearLog;
    // The fixture is used as a plain member object, and googletest's Test leaves TestBody pure
    // virtual, so an empty body is needed to create one.
    void TestBody() override {}
    // Makes the protected set-up reachable, since the test that owns this object has to run it by
    // hand in its own order.
    void up() { SetUp(); }
    void down() { TearDown(); }
    // Runs a static Java method by name that takes nothing and returns nothing. The local class
    // reference is dropped at once.
    void onHostThread(const char* method) {
        jclass c = cls("com/ruk/host/HostThreads");
        e->CallStaticVoidMethod(c, staticMethod(c, method, "()V"));
        check(method);
        e->DeleteLocalRef(c);
    }
    // Acts as the user choosing a command by its label, which the selected-command calls can then
    // read back.
    void select(const char* label) {
        jclass c = cls("com/ruk/zelbar/FormCallback");
        jstring s = str(label);
        e->CallStaticVoidMethod(c, staticMethod(c, "select", "(Ljava/lang/String;)V"), s);
        check("select");
        e->DeleteLocalRef(s);
        e->DeleteLocalRef(c);
    }
};

using Calls = std::vector<std::string>;

// Two UI programs are loaded: p_ makes the calls and top_ lies above it. Keeping them apart shows
// which script a closed form resumes.
class WebCallTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        java_.up();
        java_.clearLog();
        p_ = loadUi("");
        top_ = loadUi2();
    }
    // Notifications still queued are delivered first, while the programs, their objects and the
    // Java side all exist. The base fixture is torn down last.
    void TearDown() override {
        host_notify_dispatch();
        host_services_shutdown();
        for (_object* o : objects_)
            object_free(o);
        java_.down();
        UiTest::TearDown();
    }
    // A second UI program stacked above the first.
    _GTL* loadUi2() {
        // All seven entries, 0 to 6, simply return, so this program adds no script work of its
        // own.
        std::map<int, std::string> bodies;
        for (int e = 0; e < 7; ++e)
            bodies[e] = "RETURN";
        store("top", program_text("top", bodies, "", 8));
        EXPECT_GT(load("top", 1), 0);
        _GTL* p = program("top");
        // Gives back the reference taken by the lookup. The returned pointer is borrowed and
        // depends on the program staying loaded.
        object_free(reinterpret_cast<_object*>(p));
        return p;
    }
    // Takes over one reference to the object, which TearDown frees, and turns a temporary handle
    // into one that lasts across calls.
    int handle(_object* o) {
        objects_.push_back(o);
        return uivm_realize(p_->vm, uivm_makeTempObject(p_->vm, o));
    }
    int text(const char* s) { return handle(reinterpret_cast<_object*>(string_create4(s))); }
    // The added reference is the one TearDown will free; the one belonging to array() is left
    // alone.
    int data() { return handle(object_addref(reinterpret_cast<_object*>(array(UI::kWidgetDataLength)))); }
    int call(int number, std::vector<int32_t> words) {
        // Pads the arguments with zeros to 16 words, so a call that reads more words than the test
        // gave finds zeros there.
        words.resize(16, 0);
        return syscall_widgets(p_->vm, number, words.data());
    }
    bool registered(int h) {
        UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(p_, h);
        // The lookup hands out a counted reference, which is returned at once. Afterwards the
        // pointer is compared with null but not followed.
        UI::GObject::free(w);
        return w != nullptr;
    }
    std::string utf8(int h) {
        _object* o = uivm_followPointer(p_->vm, h);
        // A marker text keeps "no string" apart from an empty string.
        return object_has_tag(o, TAG_WSTRING) ? utf8_of(reinterpret_cast<_wstring*>(o)) : "<none>";
    }

    JavaSide java_;
    _GTL* p_ = nullptr;
    _GTL* top_ = nullptr;
    std::vector<_object*> objects_;
};

TEST_F(WebCallTest, MakingAWebViewChecksItsArguments) {
    const int name = text("news");
    // A null name is accepted, but a name of the wrong type is refused, as is data that is null or
    // a string. A refusal answers 0 and registers nothing.
    struct Case {
        int data, name;
        bool made;
    } cases[] = {{data(), name, true}, {data(), 0, true}, {text("not data"), name, false}, {0, name, false},
                 {data(), data(), false}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(SC_NEW_WEB_VIEW, {c.data, c.name}), c.made ? c.data : 0);
        EXPECT_EQ(registered(c.data), c.made);
    }
    const int titled = data();
    EXPECT_EQ(call(SC_NEW_WEB_VIEW_TITLED, {titled, name, text("Notice board")}), titled);
    const int untitled = data();
    // A title of the wrong type is treated as no title and the view is still made, whereas a wrong
    // name stops it.
    EXPECT_EQ(call(SC_NEW_WEB_VIEW_TITLED, {untitled, name, data()}), untitled) << "a title that is no text";
    // Four creations for seven calls: the three refused ones never reached Java.
    EXPECT_EQ(java_.calls("FormCallback.Form_Create"),
              (Calls{"FormCallback.Form_Create(null)", "FormCallback.Form_Create(null)",
                     "FormCallback.Form_Create(Notice board)", "FormCallback.Form_Create(null)"}));
    UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(p_, titled);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getType(), UI::GWidget::kWebView);
    UI::GObject::free(w);
}

TEST_F(WebCallTest, ClosingTheFormResumesTheTopUiScriptAndDropsTheView) {
    const int view = data();
    ASSERT_EQ(call(SC_NEW_WEB_VIEW_TITLED, {view, 0, text("Shop")}), view);
    // The loading query, the stop and the button bounds answer 0 and leave no line in the Java log
    // checked below.
    EXPECT_EQ(call(SC_WEB_IS_LOADING, {view}), 0);
    EXPECT_EQ(call(SC_WEB_STOP_LOADING, {view}), 0);
    EXPECT_EQ(call(SC_WEB_SET_CLOSE_BUTTON_BOUNDS, {view, 1, 2, 3, 4}), 0);
    EXPECT_EQ(call(SC_WEB_SET_CLOSE_BUTTON_TEXT, {view, text("Back")}), 0);
    EXPECT_EQ(call(SC_WEB_LOAD_URL_WITH_MESSAGE, {view, text("http://shop.invalid/"), 0, text("Loading")}), 0);
    // The button text becomes a command on the form, and the form is shown after the page has been
    // appended, not when the view is made.
    EXPECT_EQ(java_.calls("FormCallback."),
              (Calls{"FormCallback.Form_Create(Shop)", "FormCallback.Form_AddCommand(form:Shop,Back,1,1)",
                     "FormCallback.Form_AppendWappageWithMessage(form:Shop,http://shop.invalid/,Loading)",
                     "FormCallback.Form_Show(form:Shop)"}));
    java_.select("Back");
    EXPECT_EQ(utf8(call(SC_WEB_SELECTED_COMMAND, {view})), "Back");
    EXPECT_EQ(utf8(call(SC_WEB_SELECTED_COMMAND_2, {view})), "Back");

    // The host's thread may only queue the close. The script's state changes when
    // host_notify_dispatch runs on the test's own thread.
    java_.onHostThread("formClosed");
    EXPECT_EQ(top_->vm->continued, 0) << "nothing on the host's thread";
    host_notify_dispatch();
    EXPECT_EQ(top_->vm->continued, 1) << "the top UI program's script, not the caller's";
    EXPECT_EQ(p_->vm->continued, 0);
    EXPECT_FALSE(registered(view));
    // The handle still names the data array, but no view is registered for it, so the call answers
    // 0 and the log keeps its single append from before.
    EXPECT_EQ(call(SC_WEB_LOAD_URL, {view, text("http://again.invalid/"), 0}), 0) << "gone: no effect";
    EXPECT_EQ(java_.calls("FormCallback.Form_AppendWappage").size(), 1u);
}

TEST_F(WebCallTest, AFormClosedAfterItsViewWentAwayOnlyResumesTheScript) {
    const int view = data();
    ASSERT_EQ(call(SC_NEW_WEB_VIEW, {view, 0}), view);
    EXPECT_EQ(call(SC_WEB_LOAD_URL, {view, text("http://a.invalid/"), 7}), 0);
    UI::GWidget* w = UI::GGui::getClientWidgetByVmAddr(p_, view);
    ASSERT_NE(w, nullptr);
    // The lookup's reference keeps the widget alive while it leaves the table, so it is freed
    // after the unregistering and not before.
    UI::GGui::unregisterWidget(p_, w);
    UI::GObject::free(w);
    EXPECT_FALSE(registered(view));
    java_.onHostThread("formClosed");
    host_notify_dispatch();
    // The resume does not depend on finding the view: the close still reaches the top program
    // once.
    EXPECT_EQ(top_->vm->continued, 1);
    EXPECT_EQ(call(SC_WEB_SELECTED_COMMAND, {view}), 0) << "no view, no text";
}

}  // namespace
