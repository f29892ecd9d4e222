// test-labels: jvm
// The game's host-service calls through the desktop host in a real Java VM:
// confirm boxes that resume the calling script only when asked, payment and
// contacts that need the user's explicit consent, partner requests and
// their answer event, a cancelled payment's event, sharing, and no engine
// log line carrying an order, a contact or a shared text. The host answers
// from its own Java threads.
#include <jni.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpci/host/hostdialog.h"
#include "cpci/host/hostnotify.h"
#include "game/gamemainex.h"
#include "game/syscalls/syscall_widgets.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "vm/uivm.h"
#include "lib/hashtable.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/tags.h"
#include "lib/vector.h"
#include "tests/jni/jvm_env.h"

extern "C" {
// The native entry points are declared by hand with C linkage, so the tests can pass their
// addresses to bind_native.
jint JNI_OnLoad(JavaVM*, void*);
void Java_com_ruk_kavro_MessageBoxProcess_showSystemConfirmNotify(JNIEnv*, jclass, jint);
void Java_com_ruk_zelbar_ThreePart_chargeUpmpCancel(JNIEnv*, jclass);
void Java_com_ruk_kavro_ndk_NDKMain_partnerInvokeResult(JNIEnv*, jclass, jstring, jint, jstring);
}

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        // The Java VM has to run before JNI_OnLoad, which is handed the VM and must accept it by
        // returning the JNI version.
        jvmtest::start_vm(jvmtest::host_classes());
        JNIEnv* e = jvmtest::env();
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(JNI_OnLoad(jvmtest::vm(), nullptr), JNI_VERSION_1_6);
        using jvmtest::bind_native;
        bind_native(e, "com/ruk/kavro/MessageBoxProcess", "showSystemConfirmNotify", "(I)V",
                    reinterpret_cast<void*>(Java_com_ruk_kavro_MessageBoxProcess_showSystemConfirmNotify));
        bind_native(e, "com/ruk/zelbar/ThreePart", "chargeUpmpCancel", "()V",
                    reinterpret_cast<void*>(Java_com_ruk_zelbar_ThreePart_chargeUpmpCancel));
        // The signature must describe the function's parameters after the environment and class: a
        // string, an int and a string, returning void. A mismatch would make Java pass arguments
        // the function reads wrongly.
        bind_native(e, "com/ruk/kavro/ndk/NDKMain", "partnerInvokeResult", "(Ljava/lang/String;ILjava/lang/String;)V",
                    reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_partnerInvokeResult));
        GLOBAL = new CGlobal();
        GLOBAL->Init();
        GLOBAL->gameMain = new GameMainEx();
        GAME_CONFIG = new GameConfig();
        uivm_init_runtime_environment();
        // Discards what was printed during start-up, so the WARNING search in a test's TearDown
        // does not trip over it.
        jvmtest::take_output();
    }
    void TearDown() override {
        // Notifications still waiting are dropped before GLOBAL goes, so none can be delivered to
        // a deleted object.
        host_notify_clear();
        delete GLOBAL;
        GLOBAL = nullptr;
        uivm_free_runtime_environment();
    }
};
// The variable exists only to run the registration during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new Environment());

using Calls = std::vector<std::string>;

class HostCallTest : public jvmtest::JvmTest {
protected:
    void SetUp() override {
        JvmTest::SetUp();
        clearLog();
        // The event queue is shared by the whole process, so events of an earlier test must go
        // before events() is compared.
        vector_removeall(GAME_CONFIG->vmEventQueue);
        vm_ = reinterpret_cast<_uivm*>(object_create(TAG_UIVM, sizeof(_uivm)));
        // A stand-alone paused script with a saved stack of six slots. A confirm box writes its
        // answer into slot 5; -99 is a value no answer has, so an untouched slot can be
        // recognised.
        vm_->paused = 1;
        vm_->savedStack = intarr_create(6);
        vm_->savedStack->data[5] = -99;
    }
    void TearDown() override {
        // The order matters: waiting notifications are delivered and the confirm box released
        // while the script still exists, since both may refer to it. The handles and the script
        // itself go last.
        host_notify_dispatch();
        showSystemConfirmRelease();
        for (int h : handles_)
            uivm_freeAddr(nullptr, h);
        object_free(reinterpret_cast<_object*>(vm_));
        // Java VM output is collected over the whole test, so a JNI misuse in any call fails the
        // test here.
        EXPECT_EQ(jvmtest::take_output().find("WARNING"), std::string::npos) << "the JNI checks stayed quiet";
        JvmTest::TearDown();
    }
    // A permanent handle of a new string.
    int text(const char* utf8) {
        _wstring* s = string_create4(utf8);
        // A temporary handle would be pushed out of the ring by later ones, so it is turned into a
        // permanent one. The creating reference is then dropped, and TearDown frees the handle
        // through handles_.
        const int h = uivm_realize(nullptr, uivm_makeTempObject(nullptr, reinterpret_cast<_object*>(s)));
        object_free(reinterpret_cast<_object*>(s));
        handles_.push_back(h);
        return h;
    }
    int labels(std::vector<const char*> texts) {
        _objectarr* a = objectarr_create(static_cast<int>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i) {
            _wstring* s = string_create4(texts[i]);
            objectarr_set(a, static_cast<int>(i), reinterpret_cast<_object*>(s));
            // The array holds its own reference to each string.
            object_free(reinterpret_cast<_object*>(s));
        }
        const int h = uivm_realize(nullptr, uivm_makeTempObject(nullptr, reinterpret_cast<_object*>(a)));
        object_free(reinterpret_cast<_object*>(a));
        handles_.push_back(h);
        return h;
    }
    int call(int number, std::vector<int32_t> words) {
        // Pads the arguments with zeros to 16 words, so those left out read as 0 or null handles.
        words.resize(16, 0);
        return syscall_widgets(vm_, number, words.data());
    }
    // Calls a static method of the Java helper class, which acts from a host thread. The variable
    // arguments are read according to the JNI signature, so their types and number must match it.
    void onHostThread(const char* method, const char* signature, ...) {
        jclass c = cls("com/ruk/host/HostThreads");
        jmethodID m = staticMethod(c, method, signature);
        va_list args;
        va_start(args, signature);
        e->CallStaticVoidMethodV(c, m, args);
        va_end(args);
        check(method);
        e->DeleteLocalRef(c);
    }
    std::vector<std::pair<int, int>> events() {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < vector_size(GAME_CONFIG->vmEventQueue); ++i) {
            // The reference is borrowed and must not be released. Slot 0 is the event number, slot
            // 1 its argument.
            auto* ev = reinterpret_cast<_intarr*>(vector_get_noref(GAME_CONFIG->vmEventQueue, i));
            out.push_back({ev->data[0], ev->data[1]});
        }
        return out;
    }
    int answer() const { return vm_->savedStack->data[5]; }

    _uivm* vm_ = nullptr;
    std::vector<int> handles_;
};

TEST_F(HostCallTest, ConfirmResumesTheCallerOnlyWhenAsked) {
    struct Case {
        int flag, button;
        bool resumes;
        // Only flag 1 makes the script wait for an answer. Button 0 then gives 1 and button 1
        // gives 0, while button 5 is no valid choice and resumes nothing; flag 2 counts the same
        // as 0.
        int value;
    } cases[] = {{0, 0, false, 0}, {1, 0, true, 1}, {1, 1, true, 0}, {2, 0, false, 0}, {1, 5, false, 0}};
    for (const Case& c : cases) {
        clearLog();
        // Both are reset for each case, so a result left by the case before cannot pass for a new
        // one.
        vm_->continued = 0;
        vm_->savedStack->data[5] = -99;
        EXPECT_EQ(call(SC_SHOW_CONFIRM, {text("Leave?"), text("The map"), labels({"Yes", "No"}), c.flag}), -1);
        EXPECT_EQ(calls("MessageBoxProcess."), Calls{"MessageBoxProcess.showSystemConfirm(Leave?,The map,[Yes,No])"})
            << "the box is shown whatever the flag";
        onHostThread("confirmAnswered", "(I)V", c.button);
        // The answer is only queued on the host thread. The script is touched when
        // host_notify_dispatch runs on this one.
        EXPECT_EQ(vm_->continued, 0) << "nothing on the host thread";
        host_notify_dispatch();
        EXPECT_EQ(vm_->continued, c.resumes ? 1 : 0) << c.flag << "/" << c.button;
        if (c.resumes) {
            EXPECT_EQ(answer(), c.value);
        }
        // Drops a box that nobody resumed, such as the one answered with button 5, before the next
        // case shows its own.
        showSystemConfirmRelease();
    }
    scriptThrow("MessageBoxProcess.showSystemConfirm", 1);
    EXPECT_EQ(call(SC_SHOW_CONFIRM, {0, 0, 0, 1}), -1) << "a failing host still answers -1";
    // The call must clear the Java exception itself; further JNI calls with one pending are not
    // allowed.
    EXPECT_FALSE(e->ExceptionCheck());
}

TEST_F(HostCallTest, PaymentNeedsConsentAndACancelComesBackAsAnEvent) {
    // Standard error is captured for the whole test, so the refused, accepted and failing payments
    // are all searched for the order text.
    testing::internal::CaptureStderr();
    const int order = text("order:gold-500:4.99");
    // The host is set to answer 3, so the 0 below comes from the missing consent and not from the
    // host.
    scriptInt("ThreePart.chargeUpmp", 3);
    EXPECT_EQ(call(SC_CHARGE, {order, 1}), 0) << "refused without consent";
    EXPECT_EQ(calls("Consent."), Calls{"Consent.ask(payment)"});
    grant("payment");
    EXPECT_EQ(call(SC_CHARGE, {order, 1}), 3);
    onHostThread("paymentCancelled", "()V");
    // The cancel came from a host thread and becomes an event only at the dispatch.
    EXPECT_TRUE(events().empty());
    host_notify_dispatch();
    EXPECT_EQ(events(), (std::vector<std::pair<int, int>>{{20128, 0}}));
    // Consent is already granted here, so this 0 comes from the exception alone.
    scriptThrow("ThreePart.chargeUpmp", 1);
    EXPECT_EQ(call(SC_CHARGE, {order, 1}), 0) << "a failing host";
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("gold-500"), std::string::npos) << logged;
}

TEST_F(HostCallTest, ContactsNeedConsentAndBecomeATable) {
    testing::internal::CaptureStderr();
    scriptStrings("NDKApplication.AddressBook_get", {"1", "1", "Ann Lee", "0", "k1"});
    // Opening would answer 1, yet gives 0 until consent is granted.
    scriptInt("NDKApplication.AddressBook_init", 1);
    EXPECT_EQ(call(SC_ADDRESS_BOOK_OPEN, {}), 0);
    EXPECT_EQ(call(SC_ADDRESS_BOOK_CONTACTS, {}), 0) << "no table without consent";
    grant("contacts");
    EXPECT_EQ(call(SC_ADDRESS_BOOK_OPEN, {}), 1);
    const int h = call(SC_ADDRESS_BOOK_CONTACTS, {});
    ASSERT_NE(h, 0);
    _object* o = uivm_followPointer(nullptr, h);
    ASSERT_TRUE(object_has_tag(o, TAG_HASHTABLE));
    // The five scripted strings describe one contact, hence one entry in the table.
    EXPECT_EQ(hashtable_count(reinterpret_cast<_hashtable*>(o)), 1);
    EXPECT_EQ(call(SC_ADDRESS_BOOK_CLOSE, {}), 0);
    // The refused calls are recorded as well, so init and get each appear twice, and closing adds
    // the single uninit.
    EXPECT_EQ(calls("NDKApplication.AddressBook"),
              (Calls{"NDKApplication.AddressBook_init()", "NDKApplication.AddressBook_get()",
                     "NDKApplication.AddressBook_init()", "NDKApplication.AddressBook_get()",
                     "NDKApplication.AddressBook_uninit()"}));
    // One request for each of the two open and two contacts calls; closing asks for nothing.
    EXPECT_EQ(calls("Consent.").size(), 4u);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("Ann Lee"), std::string::npos) << logged;
}

TEST_F(HostCallTest, PartnerRequestsAndTheirAnswer) {
    for (int number : {SC_PARTNER_INVOKE, SC_PARTNER_INVOKE_2, SC_PARTNER_INVOKE_3})
        EXPECT_EQ(call(number, {text("login"), text("token=1")}), 0);
    EXPECT_EQ(calls("PartnerCall."), Calls(3, "PartnerCall.thirdPartyInvoke(login,token=1)"))
        << "the three numbers send the same request";
    jstring a = str("login");
    jstring b = str("ok");
    // The text, the number 9 and the second text come back as the three elements of the event's
    // object array.
    onHostThread("partnerResult", "(Ljava/lang/String;ILjava/lang/String;)V", a, 9, b);
    e->DeleteLocalRef(a);
    e->DeleteLocalRef(b);
    host_notify_dispatch();
    auto queued = events();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].first, 20144);
    _object* result = uivm_followPointer(nullptr, queued[0].second);
    ASSERT_TRUE(object_has_tag(result, TAG_OBJECTARR));
    EXPECT_EQ(reinterpret_cast<_objectarr*>(result)->length, 3);
    // The event carries a permanent handle that is not in handles_, so TearDown would not free it;
    // whoever takes the event has to.
    uivm_freeAddr(nullptr, queued[0].second);
}

TEST_F(HostCallTest, MessagesNetworkAndSharing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(SC_SHOW_MESSAGE_BOX, {text("Notice"), text("Down at noon"), 0}), 0);
    EXPECT_EQ(call(SC_MESSAGE_BOX_NOOP, {0}), 0);
    EXPECT_EQ(calls("MessageBoxProcess."), Calls{"MessageBoxProcess.showSystemMessageBox(Notice,Down at noon)"})
        << "the no-op shows nothing";
    scriptInt("NDKApplication.checkConnectivity", 1);
    EXPECT_EQ(call(SC_NETWORK_REACHABLE, {}), 1);
    // The host's answer is changed between two equal calls, so the second result shows it is asked
    // anew each time.
    scriptInt("NDKApplication.checkConnectivity", 0);
    EXPECT_EQ(call(SC_NETWORK_REACHABLE, {}), 0);
    scriptInt("ThreePart.mpsInit", 12);
    // The third word is a null handle and reaches the host as null, while plain numbers and texts
    // pass through unchanged. The 12 returned is the value the later sharing calls take first.
    EXPECT_EQ(call(SC_SHARE_INIT, {1, 2, 0, text("b"), text("c"), text("d"), 3}), 12);
    EXPECT_EQ(call(SC_SHARE_SEND_TEXT, {12, text("my secret note")}), 0);
    EXPECT_EQ(call(SC_SHARE_UNINIT, {12}), 0);
    EXPECT_EQ(calls("ThreePart."), (Calls{"ThreePart.mpsInit(1,2,null,b,c,d,3)",
                                          "ThreePart.mpsSendText(12,my secret note)", "ThreePart.mpsUninit(12)"}));
    // The shared text has to reach the host, as the list above shows, but must not appear in the
    // engine's log.
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
}

}  // namespace
