// test-labels: jvm
// The host services through the desktop host in a real Java VM under
// -Xcheck:jni: text measured and rasterised by the host (construction calls,
// font-height caching, size answers, bitmaps of CJK and Latin text and
// malformed bitmaps), the sound bridge's call log, forms and confirm boxes
// that resume their script once on the loop thread, payment and partner
// events, and native text fields (scaled bounds, finish-input reaching the
// last focused field). Host answers come from Java threads, as on a device.
#include <jni.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "render/graphic/graphic.h"
#include "cpci/host/hostdialog.h"
#include "cpci/host/hostform.h"
#include "cpci/host/hostnotify.h"
#include "cpci/host/hosttext.h"
#include "cpci/host/hosttextfield.h"
#include "cpci/host/hostui.h"
#include "cpci/host/sound.h"
#include "cpci/host/thirdparty.h"
#include "cpci/hostcall/hoststate.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "framework/global.h"
#include "vm/uivm.h"
#include "lib/hashtable.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/tags.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"
#include "tests/jni/jvm_env.h"

extern "C" {
// The call-backs are declared by hand so that SetUp can take their addresses. Each must keep the
// JNIEnv and jclass parameters first, followed by those its Java signature names.
jint JNI_OnLoad(JavaVM*, void*);
void Java_com_ruk_kavro_TextBitmap_nativeInitBitmapDC(JNIEnv*, jclass, jint, jint, jbyteArray);
void Java_com_ruk_zelbar_FormCallback_NotifyResumeUI(JNIEnv*, jclass);
void Java_com_ruk_kavro_MessageBoxProcess_showSystemConfirmNotify(JNIEnv*, jclass, jint);
void Java_com_ruk_kavro_EditTextProcess_txtfieldFinishInput(JNIEnv*, jclass);
void Java_com_ruk_zelbar_ThreePart_chargeUpmpCancel(JNIEnv*, jclass);
void Java_com_ruk_kavro_ndk_NDKMain_partnerInvokeResult(JNIEnv*, jclass, jstring, jint, jstring);
}

namespace {

using jvmtest::JvmTest;

// Gives null for each of its five hooks, so the tests can use GameMain's font size, view scale,
// frame counter and run() without a game behind them.
class TestGameMain : public GameMain {
public:
    _wstring* getModel() override { return nullptr; }
    _wstring* getClientVersion() override { return nullptr; }
    ObjectFreeFunc getObjectFreeFuncPtr() override { return nullptr; }
    ObjectToStringFunc getObjectToStringFuncPtr() override { return nullptr; }
    VMSyscallFunc getVMSyscallFuncPtr() override { return nullptr; }
};

// The VM with the host's classes, the host call-backs bound to the engine
// linked into this test, and a process object with a game main object, a
// configuration and the script heap.
class HostServicesEnvironment : public ::testing::Environment {
public:
    // The order matters: the VM must run before JNI_OnLoad is given it, the natives are bound
    // before a Java thread can call one, and GLOBAL must exist before its gameMain is set.
    void SetUp() override {
        jvmtest::start_vm(jvmtest::host_classes());
        JNIEnv* e = jvmtest::env();
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(JNI_OnLoad(jvmtest::vm(), nullptr), JNI_VERSION_1_6);
        using jvmtest::bind_native;
        // The signature has to agree with the C++ parameters after the class: "(II[B)V" stands for
        // two ints, a byte array and no result. The reinterpret_cast hides a mismatch from the
        // compiler.
        bind_native(e, "com/ruk/kavro/TextBitmap", "nativeInitBitmapDC", "(II[B)V",
                    reinterpret_cast<void*>(Java_com_ruk_kavro_TextBitmap_nativeInitBitmapDC));
        bind_native(e, "com/ruk/zelbar/FormCallback", "NotifyResumeUI", "()V",
                    reinterpret_cast<void*>(Java_com_ruk_zelbar_FormCallback_NotifyResumeUI));
        bind_native(e, "com/ruk/kavro/MessageBoxProcess", "showSystemConfirmNotify", "(I)V",
                    reinterpret_cast<void*>(Java_com_ruk_kavro_MessageBoxProcess_showSystemConfirmNotify));
        bind_native(e, "com/ruk/kavro/EditTextProcess", "txtfieldFinishInput", "()V",
                    reinterpret_cast<void*>(Java_com_ruk_kavro_EditTextProcess_txtfieldFinishInput));
        bind_native(e, "com/ruk/zelbar/ThreePart", "chargeUpmpCancel", "()V",
                    reinterpret_cast<void*>(Java_com_ruk_zelbar_ThreePart_chargeUpmpCancel));
        // Here a string, an int and a string are passed, in the same order as in the prototype
        // above.
        bind_native(e, "com/ruk/kavro/ndk/NDKMain", "partnerInvokeResult",
                    "(Ljava/lang/String;ILjava/lang/String;)V",
                    reinterpret_cast<void*>(Java_com_ruk_kavro_ndk_NDKMain_partnerInvokeResult));
        GLOBAL = new CGlobal();
        GLOBAL->Init();
        GLOBAL->gameMain = new TestGameMain();
        GAME_CONFIG = new GameConfig();
        uivm_init_runtime_environment();
        // Takes away what the start-up printed, so that it is not counted against the first test.
        jvmtest::take_output();
    }
    void TearDown() override {
        // Queued notifications are dropped first, while the objects they may refer to still exist.
        host_notify_clear();
        delete GLOBAL;  // also the game main object and the configuration
        GLOBAL = nullptr;
        uivm_free_runtime_environment();
    }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new HostServicesEnvironment());

// A paused script VM: uivm_continue stores its answer in the last word of
// the saved stack.
_uivm* paused_vm() {
    // The caller owns one reference and must release it. The saved stack has six words, so the
    // answer goes to index 5; -99 is put there because no test expects it as an answer, which
    // makes an untouched word easy to tell.
    auto* vm = reinterpret_cast<_uivm*>(object_create(TAG_UIVM, sizeof(_uivm)));
    vm->paused = 1;
    vm->savedStack = intarr_create(6);
    vm->savedStack->data[5] = -99;
    return vm;
}
// Index 5 is tied to the length of 6 chosen in paused_vm; change one and the other has to follow.
int answer_of(_uivm* vm) { return vm->savedStack->data[5]; }
void release(void* o) { object_free(static_cast<_object*>(o)); }

_wstring* ws(const char* utf8) { return string_create4(utf8); }

class HostServicesTest : public JvmTest {
protected:
    // GLOBAL and GAME_CONFIG live for the whole run, so what one test changes would reach the
    // next. The values set here are also part of the expectations: the 22 in the logged text calls
    // is this font size, and bounds are unscaled at 1.0.
    void SetUp() override {
        JvmTest::SetUp();
        clearLog();
        g_hostUiServices = {};
        GLOBAL->gameMain->fontSize = 22;
        GLOBAL->gameMain->viewScale = 1.0f;
        vector_removeall(GAME_CONFIG->vmEventQueue);
    }
    // Answers still queued are carried out here so that they cannot turn up in the next test. The
    // output is filtered before the base class's TearDown, which then works on what is left.
    void TearDown() override {
        host_notify_dispatch();
        g_hostUiServices = {};
        dropFontScalerWarnings();
        JvmTest::TearDown();
    }

    // The JDK's own font scaler makes JNI calls that the checked VM warns
    // about; those warnings are the JDK's, not ours, and are dropped.
    static void dropFontScalerWarnings() {
        // The output is taken, filtered and put back in front. Anything printed between the take
        // and the lock therefore stays behind the older text, and the order in time is kept.
        const std::string kept = jvmtest::without_font_scaler_warnings(jvmtest::take_output());
        std::lock_guard<std::mutex> lock(jvmtest::output_lock());
        jvmtest::output() = kept + jvmtest::output();
    }

    // Calls a static void method of HostThreads and passes the variable arguments straight on.
    // Nothing checks them against the signature, so "(I)V" needs exactly one int and each Java
    // string a jstring. Callers look at the queue right after it returns, so the Java side must
    // have finished by then.
    void onHostThread(const char* method, const char* signature, ...) {
        jclass c = cls("com/ruk/host/HostThreads");
        jmethodID m = staticMethod(c, method, signature);
        va_list args;
        va_start(args, signature);
        e->CallStaticVoidMethodV(c, m, args);
        va_end(args);
        check(method);
        e->DeleteLocalRef(c);
        // A failure on the Java thread raises no exception in this thread, so it is looked for in
        // the host's log.
        EXPECT_TRUE(calls("HostThreads.failed").empty()) << method;
    }
    // Sets the answer the host will give for a method named as "Class.method". The local
    // references are deleted at once, because callers do this in a loop within one native frame,
    // where they would otherwise pile up.
    void scriptAnswer(const char* method, const char* answer) {
        jclass log = cls("com/ruk/host/HostLog");
        jstring m = str(method);
        jstring a = str(answer);
        e->CallStaticVoidMethod(log, staticMethod(log, "script", "(Ljava/lang/String;Ljava/lang/Object;)V"), m, a);
        check("HostLog.script");
        e->DeleteLocalRef(a);
        e->DeleteLocalRef(m);
        e->DeleteLocalRef(log);
    }
    // Copies the first two words of each queued event, its code and its argument, and leaves the
    // queue as it is. The elements are borrowed from the vector, so nothing is released here.
    std::vector<std::vector<int>> events() {
        std::vector<std::vector<int>> out;
        for (int i = 0; i < vector_size(GAME_CONFIG->vmEventQueue); ++i) {
            auto* ev = reinterpret_cast<_intarr*>(vector_get_noref(GAME_CONFIG->vmEventQueue, i));
            out.push_back({ev->data[0], ev->data[1]});
        }
        return out;
    }
};

using Calls = std::vector<std::string>;

// ---------------------------------------------------------------- text

TEST_F(HostServicesTest, TextContextAsksTheHostForItsBitmapThenItsFontHeight) {
    // A missing variable and an empty one must look the same to the host: both arrive as null, and
    // "Serif" arrives as itself. The two 48s are the width and height given to the constructor.
    struct Case {
        const char* fontname;  // null: the variable is missing
        const char* expected;
    } cases[] = {
        {nullptr, "TextBitmap.createTextBitmap(null,22,49,48,48)"},
        {"", "TextBitmap.createTextBitmap(null,22,49,48,48)"},
        {"Serif", "TextBitmap.createTextBitmap(Serif,22,49,48,48)"},
    };
    for (const Case& c : cases) {
        _wstring* key = ws("fontname");
        if (c.fontname) {
            _wstring* v = ws(c.fontname);
            GLOBAL->setObject(key, reinterpret_cast<_object*>(v));
            release(v);
        } else {
            GLOBAL->deleteVar(key);
        }
        release(key);
        // Setting the variable is over by now, so the comparison below covers just what the
        // constructor asks, in its order.
        clearLog();
        CAndroidGc gc(48, 48, 0, 0);
        EXPECT_EQ(calls("TextBitmap."), (Calls{c.expected, "TextBitmap.getFontHeight()"})) << c.expected;
        EXPECT_GT(gc.GetFontHeight(), 0);
        EXPECT_EQ(gc.GetSettingFontHeight(), 22);
    }
    // The variable lives in GLOBAL and would outlast this test; later contexts would then ask the
    // host for Serif.
    _wstring* key = ws("fontname");
    GLOBAL->deleteVar(key);
    release(key);
}

TEST_F(HostServicesTest, FontHeightIsAskedOnlyWhenTheSettingChanges) {
    CAndroidGc gc(48, 48, 0, 0);
    // Measured at the 22 set in SetUp, to be compared with the height at 40. A context that went
    // on giving its first cached height would fail that comparison.
    const int small = gc.GetFontHeight();
    clearLog();
    gc.SetFontHeight(22);
    EXPECT_TRUE(calls("TextBitmap.").empty()) << "the current setting asks nothing";
    // A new setting costs two calls: one tells the host, the next asks for the resulting height.
    // GetFontHeight then answers from the kept value.
    gc.SetFontHeight(40);
    EXPECT_EQ(calls("TextBitmap."), (Calls{"TextBitmap.setFontHeight(40)", "TextBitmap.getFontHeight()"}));
    EXPECT_GT(gc.GetFontHeight(), small) << "the host's answer is kept";
    clearLog();
    gc.SetFontHeight(40);
    EXPECT_TRUE(calls("TextBitmap.").empty());
}

TEST_F(HostServicesTest, EmptyTextsAreMeasuredWithoutTheHost) {
    CAndroidGc gc(48, 48, 0, 0);
    _wstring* empty = ws("");
    _wstring* text = ws("Kavro");
    // The constructor has already made host calls, so the log is emptied after it; otherwise the
    // check for no calls would fail.
    clearLog();
    // The width of an empty or null text is one font height, not 0, whereas its height is 0.
    // Layout code that adds up widths has to expect this.
    EXPECT_EQ(gc.GetTextWidth(empty), gc.GetFontHeight());
    EXPECT_EQ(gc.GetTextWidth(nullptr), gc.GetFontHeight());
    EXPECT_EQ(gc.GetTextHeight(empty), 0);
    EXPECT_EQ(gc.GetTextHeight(nullptr), 0);
    EXPECT_TRUE(calls("TextBitmap.").empty());
    EXPECT_GT(gc.GetTextWidth(text), 0);
    EXPECT_GT(gc.GetTextHeight(text), 0);
    // "getTextHeigth" is how the host's method is spelt. JNI finds methods by their exact name, so
    // correcting the spelling in one place alone breaks the call.
    EXPECT_EQ(calls("TextBitmap."), (Calls{"TextBitmap.getTextWidth(Kavro)", "TextBitmap.getTextHeigth(Kavro)"}));
    release(empty);
    release(text);
}

TEST_F(HostServicesTest, SizeAnswersParseOnlyAsTwoDecimalInts) {
    // The answer is a string "width,height". A minus sign is accepted, as in "-3,40", but both
    // numbers must be there with nothing after them: "12," lacks the second and "12,1x" has a
    // stray letter. For rows that do not parse, the width and height are not compared.
    struct Case {
        const char* answer;
        bool parsed;
        int width, height;
    } cases[] = {
        {"12,16", true, 12, 16}, {"-3,40", true, -3, 40}, {nullptr, false, 0, 0}, {"abc", false, 0, 0},
        {"12", false, 0, 0},     {"12,", false, 0, 0},    {",16", false, 0, 0},   {"12,1x", false, 0, 0},
    };
    CAndroidGc gc(48, 48, 0, 0);
    _wstring* text = ws("hello");
    _wstring* font = ws("Serif");
    for (const Case& c : cases) {
        scriptAnswer("TextBitmap.getTextSizeWithFont", c.answer);
        _intarr* size = gc.GetTextSizeWithFont(text, font, 18);
        if (!c.parsed) {
            EXPECT_EQ(size, nullptr) << (c.answer ? c.answer : "null");
            continue;
        }
        ASSERT_NE(size, nullptr) << c.answer;
        ASSERT_EQ(size->length, 2);
        EXPECT_EQ(size->data[0], c.width);
        EXPECT_EQ(size->data[1], c.height);
        // Each parsed answer is a new array that belongs to the caller.
        release(size);
    }
    EXPECT_EQ(calls("TextBitmap.getTextSizeWithFont").front(), "TextBitmap.getTextSizeWithFont(hello,Serif,18)");
    release(text);
    release(font);
}

// Puts a 48 by 48 graphic in the place of CGLGraphics::gc for each test. The bitmap call-back is
// given a size and bytes but no context, so the shared graphic is how it finds where to write.
class SharedTextContextTest : public HostServicesTest {
protected:
    void SetUp() override {
        HostServicesTest::SetUp();
        previous = CGLGraphics::gc;
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 0, 0);
        gc = graphic_text_context(CGLGraphics::gc);
        // The cast shows that the graphic chose the host's rasteriser; with another kind the tests
        // below would not go through Java at all.
        ASSERT_NE(dynamic_cast<CAndroidGc*>(gc), nullptr) << "a kept Java VM gives host contexts";
    }
    void TearDown() override {
        // The test's graphic is destroyed while the global still points to it; after the next line
        // that pointer would be lost.
        graphic_destroy(CGLGraphics::gc);
        CGLGraphics::gc = previous;
        HostServicesTest::TearDown();
    }
    // Counts the pixels whose top byte is not 0: 0x01000000 counts, 0x00FFFFFF does not.
    int inkedPixels() {
        int n = 0;
        for (int i = 0; i < 48 * 48; ++i)
            n += (gc->GetBitmapDataAddress()[i] >> 24) != 0;
        return n;
    }
    // Covers the whole bitmap, 48 * 48 * 4 = 9216 bytes, so the size here must stay that of the
    // graphic made in SetUp.
    void fill(uint8_t byte) { std::memset(gc->GetBitmapDataAddress(), byte, 48 * 48 * 4); }
    // Calls the native function directly on this thread. The array length is given apart from the
    // width and height, so that the two can disagree, as the cutting test needs.
    void deliver(int width, int height, int bytes, uint8_t value) {
        jbyteArray a = e->NewByteArray(bytes);
        std::vector<jbyte> data(static_cast<size_t>(bytes), static_cast<jbyte>(value));
        e->SetByteArrayRegion(a, 0, bytes, data.data());
        Java_com_ruk_kavro_TextBitmap_nativeInitBitmapDC(e, nullptr, width, height, a);
        e->DeleteLocalRef(a);
    }
    // A view by bytes, because some limits fall at byte offsets such as 24, 64 and 100 that the
    // pixel type would hide.
    const uint8_t* bytes() { return reinterpret_cast<const uint8_t*>(gc->GetBitmapDataAddress()); }

    _graphic* previous = nullptr;
    CTextRasteriser* gc = nullptr;
};

TEST_F(SharedTextContextTest, DrawnTextArrivesInTheSharedBitmapBeforeTheDrawReturns) {
    gc->SetFontHeight(30);
    const char* texts[] = {"\xe4\xb8\xad", "A", "\xe5\xad\x97W"};
    for (const char* t : texts) {
        // The bitmap is emptied before each draw, so ink found afterwards comes from this text
        // alone. It is counted right after DrawText, with no wait between them.
        fill(0);
        _wstring* s = ws(t);
        gc->DrawText(s, 0, 0, 0);
        release(s);
        EXPECT_GT(inkedPixels(), 20) << t;
    }
    // Two CJK characters draw differently: the font has their glyphs, not
    // one placeholder box for both.
    std::vector<uint32_t> drawn[2];
    const char* cjk[] = {"\xe4\xb8\xad", "\xe5\xad\x97"};
    for (int i = 0; i < 2; ++i) {
        _wstring* s = ws(cjk[i]);
        gc->DrawText(s, 0, 0, 0);
        release(s);
        // The pixels are copied out because the next draw writes to the same memory; two pointers
        // would compare equal.
        drawn[i].assign(gc->GetBitmapDataAddress(), gc->GetBitmapDataAddress() + 48 * 48);
    }
    EXPECT_NE(drawn[0], drawn[1]);
    // A blank text clears what the previous one left.
    _wstring* blank = ws(" ");
    gc->DrawText(blank, 0, 0, 0);
    release(blank);
    EXPECT_EQ(inkedPixels(), 0);
    EXPECT_EQ(calls("TextBitmap.nativeInitBitmapDC.missing"), Calls{});
}

TEST_F(SharedTextContextTest, HostBitmapsAreCutToTheSharedBitmap) {
    // 100 x 100: only the 48 x 48 x 4 bytes the bitmap holds are written.
    fill(0);
    // The host sends 100 * 100 * 4 = 40000 bytes, of which 9216 fit. A copy by the host's own size
    // would write past the end of the bitmap.
    deliver(100, 100, 100 * 100 * 4, 0xAB);
    for (int i = 0; i < 48 * 48 * 4; ++i)
        ASSERT_EQ(bytes()[i], 0xAB) << i;
    // A short array: its bytes are copied, the rest of the size is cleared.
    fill(0xFF);
    // The size asks for 9216 bytes but the array holds 100, so bytes 100 to 9215 become 0 instead
    // of keeping the 0xFF or reading beyond the array.
    deliver(48, 48, 100, 0x11);
    for (int i = 0; i < 48 * 48 * 4; ++i)
        ASSERT_EQ(bytes()[i], i < 100 ? 0x11 : 0) << i;
    // A smaller size clears and fills only its own bytes.
    fill(0xFF);
    // 2 * 3 * 4 is 24 bytes, so byte 23 is new and byte 24 still has the old 0xFF. The data is
    // laid from the start of the bitmap, not placed as rows of a 48 wide image.
    deliver(2, 3, 2 * 3 * 4, 0x22);
    for (int i = 0; i < 48 * 48 * 4; ++i)
        ASSERT_EQ(bytes()[i], i < 24 ? 0x22 : 0xFF) << i;
    // Non-positive sizes and a null array change nothing.
    const int sizes[][2] = {{0, 48}, {48, 0}, {-1, 48}, {48, -5}, {-2147483647 - 1, -1}};
    for (const auto& s : sizes) {
        fill(0x33);
        deliver(s[0], s[1], 64, 0x44);
        EXPECT_EQ(bytes()[0], 0x33) << s[0] << "x" << s[1];
    }
    fill(0x33);
    Java_com_ruk_kavro_TextBitmap_nativeInitBitmapDC(e, nullptr, 48, 48, nullptr);
    EXPECT_EQ(bytes()[0], 0x33);
    // A size whose byte count overflows 32 bits is cut like any other.
    fill(0);
    // 65536 * 65536 * 4 is 2 to the power 34, whose low 32 bits are 0, so a count kept in 32 bits
    // would copy nothing. The 64 bytes of the array must still arrive, at 0 to 63, with 0 after
    // them.
    deliver(65536, 65536, 64, 0x55);
    EXPECT_EQ(bytes()[63], 0x55);
    EXPECT_EQ(bytes()[64], 0);
}

// ---------------------------------------------------------------- sound

TEST_F(HostServicesTest, SoundEnginesMakeOneHostPlayerPerFile) {
    _wstring* a = ws("a.mp3");
    // A second string object with the same text, to show that names are compared by content and
    // not by address.
    _wstring* a2 = ws("a.mp3");
    _wstring* b = ws("b.wav");
    _soundengine* s = soundengine_create(a);
    EXPECT_TRUE(calls("SoundPlayerCallBack.").empty()) << "creation calls nothing";
    // The last argument is turned into the host's boolean: 1 is logged as true, while the 2 and
    // the 0 in the later calls are logged as false.
    EXPECT_EQ(soundengine_play(s, a, 5, 1, 2, 1), 1);
    EXPECT_EQ(soundengine_play(s, a2, 6, 3, 4, 2), 1) << "an equal name plays the same player";
    soundengine_close(s);
    EXPECT_EQ(soundengine_play(s, a, 7, 0, 0, 0), 1) << "a closed player is played again";
    // Another name replaces the player: the log shows the old one closed, then one made for b.wav,
    // then the play. The calls after this go to the new player.
    EXPECT_EQ(soundengine_play(s, b, 8, 0, 0, 1), 1);
    EXPECT_EQ(soundengine_isLoop(s), 1);
    soundengine_set_volume(s, 50, 1, 2, 3);
    EXPECT_EQ(soundengine_getVolume(s), 50);
    EXPECT_EQ(soundengine_pause(s), 1);
    EXPECT_EQ(soundengine_isPlaying(s), 0);
    EXPECT_EQ(soundengine_resume(s), 1);
    EXPECT_EQ(soundengine_resume(s), 0) << "the host's false comes back as 0";
    // Freeing the engine stops and closes its player, which gives the last two entries in the
    // list. The log is therefore compared after the release.
    release(s);
    EXPECT_EQ(calls("SoundPlayerCallBack."),
              (Calls{
                  "SoundPlayerCallBack.createSoundPlayer2(a.mp3)",
                  "SoundPlayerCallBack.SoundPlaySync(player:a.mp3,5,true,1,2)",
                  "SoundPlayerCallBack.SoundPlaySync(player:a.mp3,6,false,3,4)",
                  "SoundPlayerCallBack.SoundClose(player:a.mp3)",
                  "SoundPlayerCallBack.SoundPlaySync(player:a.mp3,7,false,0,0)",
                  "SoundPlayerCallBack.SoundClose(player:a.mp3)",
                  "SoundPlayerCallBack.createSoundPlayer2(b.wav)",
                  "SoundPlayerCallBack.SoundPlaySync(player:b.wav,8,true,0,0)",
                  "SoundPlayerCallBack.SoundIsLooping(player:b.wav)",
                  "SoundPlayerCallBack.SoundSetVolume(player:b.wav,50,1,2,3)",
                  "SoundPlayerCallBack.SoundGetVolume(player:b.wav)",
                  "SoundPlayerCallBack.SoundPauseSync(player:b.wav)",
                  "SoundPlayerCallBack.SoundIsPlaying(player:b.wav)",
                  "SoundPlayerCallBack.SoundResumeSync(player:b.wav)",
                  "SoundPlayerCallBack.SoundResumeSync(player:b.wav)",
                  "SoundPlayerCallBack.SoundStopSync(player:b.wav)",
                  "SoundPlayerCallBack.SoundClose(player:b.wav)",
              }));
    release(a);
    release(a2);
    release(b);
}

TEST_F(HostServicesTest, AnEngineThatNeverPlayedIsStoppedAndClosedWithANullPlayer) {
    _wstring* a = ws("never.mid");
    _soundengine* s = soundengine_create(a);
    EXPECT_EQ(soundengine_stop(s), 0);
    // The free stops the engine again and then closes it, so the list has two stops: the explicit
    // one above and this one.
    release(s);
    EXPECT_EQ(calls("SoundPlayerCallBack."),
              (Calls{"SoundPlayerCallBack.SoundStopSync(null)", "SoundPlayerCallBack.SoundStopSync(null)",
                     "SoundPlayerCallBack.SoundClose(null)"}));
    EXPECT_EQ(soundengine_stop(nullptr), 0);
    EXPECT_EQ(soundengine_isPlaying(nullptr), 0);
    release(a);
}

TEST_F(HostServicesTest, AFileTheHostCannotPlayGivesZero) {
    _wstring* a = ws("broken.mp3");
    _soundengine* s = soundengine_create(a);
    jclass log = cls("com/ruk/host/HostLog");
    jclass boolean = cls("java/lang/Boolean");
    // The answer must be a Boolean object, since the host's play method gives a boolean;
    // scriptAnswer would pass a string.
    jobject no = e->GetStaticObjectField(boolean, e->GetStaticFieldID(boolean, "FALSE", "Ljava/lang/Boolean;"));
    jstring m = str("SoundPlayerCallBack.SoundPlaySync");
    e->CallStaticVoidMethod(log, staticMethod(log, "script", "(Ljava/lang/String;Ljava/lang/Object;)V"), m, no);
    check("HostLog.script");
    EXPECT_EQ(soundengine_play(s, a, 1, 0, 0, 0), 0);
    release(s);
    release(a);
}

TEST_F(HostServicesTest, TheSoundManagerKeepsTwoSwitchesAndStopsItsEngines) {
    _soundmanager* m = GLOBAL->soundManager;
    ASSERT_NE(m, nullptr) << "the process object makes the sound manager at start-up";
    // The rows build on each other, as the switches are not reset between them: the second row
    // still reads the 1 stored by the first. A value is kept as given, so 7 reads back as 7.
    // Indexes 2 and -1 store nothing and read as 0.
    struct Case {
        int index;
        uint8_t set;
        uint8_t read0, read1, readIndex;
    } cases[] = {{0, 1, 1, 0, 1}, {1, 7, 1, 7, 7}, {2, 9, 1, 7, 0}, {-1, 9, 1, 7, 0}};
    for (const Case& c : cases) {
        soundmanager_setSoundSwitch(m, c.index, c.set);
        EXPECT_EQ(soundmanager_getSoundSwitch(m, 0), c.read0) << c.index;
        EXPECT_EQ(soundmanager_getSoundSwitch(m, 1), c.read1) << c.index;
        EXPECT_EQ(soundmanager_getSoundSwitch(m, c.index), c.readIndex) << c.index;
    }
    _wstring* name = ws("bgm.mp3");
    _soundengine* s = soundengine_create(name);
    soundengine_play(s, name, 1, 0, 0, 1);
    _integer* key = integer_create(1);
    // The engine is put in the manager's table by hand under key 1, yet the lookup below finds it
    // by its file name.
    hashtable_insert(m->engines, reinterpret_cast<_object*>(key), reinterpret_cast<_object*>(s));
    EXPECT_EQ(soundmanager_getsoundengine(m, name), s);
    clearLog();
    soundmanager_stopAll(m);
    EXPECT_EQ(calls("SoundPlayerCallBack."), Calls{"SoundPlayerCallBack.SoundStopSync(player:bgm.mp3)"});
    // The manager belongs to GLOBAL and outlasts the test, so the entry is taken out before the
    // test gives up its references.
    hashtable_remove(m->engines, reinterpret_cast<_object*>(key));
    release(key);
    release(s);
    release(name);
}

TEST(SoundFileTypes, ByEnding) {
    // The dot is part of the ending: "a.mp3" gives 1 but plain "mp3" gives -1. Both .mid and .midi
    // give 0, and an unlisted ending such as .ogg gives -1.
    struct Case {
        const char* name;
        int type;
    } cases[] = {{"a.mid", 0}, {"a.midi", 0}, {"a.mp3", 1}, {"a.wav", 2}, {"a.ogg", -1}, {"mp3", -1}, {"", -1}};
    for (const Case& c : cases) {
        _wstring* s = ws(c.name);
        EXPECT_EQ(soundengine_get_file_type(s), c.type) << c.name;
        release(s);
    }
    EXPECT_EQ(soundengine_get_file_type(nullptr), -1);
    EXPECT_EQ(soundengine_get_id(nullptr), -1);
    EXPECT_EQ(soundengine_get_enginetype(nullptr), -1);
}

// ---------------------------------------------------------------- forms and dialogs

struct UiRecord {
    std::vector<std::pair<void*, void*>> unregistered;
    std::vector<UI::GTextField*> inputEnded;
    std::vector<std::thread::id> threads;
    _uivm* top = nullptr;
};
// The functions installed below capture nothing, so they reach the current test's record through
// this pointer. The record is a local of the test and must outlive each call made to them.
UiRecord* ui = nullptr;

void install_ui(UiRecord* record) {
    ui = record;
    // Hands out a reference of its own, which the receiver must release. The counts of 2 while a
    // script waits and 1 afterwards rest on this addref.
    g_hostUiServices.topUiVm = [] {
        if (ui->top)
            object_addref(reinterpret_cast<_object*>(ui->top));
        return ui->top;
    };
    g_hostUiServices.unregisterWidget = [](void* program, void* widget) {
        ui->unregistered.push_back({program, widget});
        // The thread is noted along with the call, so that a test can show it ran on the loop
        // thread and not on the Java one.
        ui->threads.push_back(std::this_thread::get_id());
        return 5;
    };
    g_hostUiServices.textFieldInputEnd = [](UI::GTextField* w) {
        ui->inputEnded.push_back(w);
        ui->threads.push_back(std::this_thread::get_id());
    };
}

TEST_F(HostServicesTest, AWebFormResumesItsScriptOnceOnTheLoopThread) {
    UiRecord record;
    install_ui(&record);
    record.top = paused_vm();
    // Two ints lend their addresses as the widget and the program. The test compares these
    // pointers and nothing reads through them as real objects.
    int widget = 0, program = 0;
    {
        _wstring* title = ws("News");
        _wstring* url = ws("http://example.invalid/news");
        _wstring* message = ws("\xe5\x8a\xa0\xe8\xbd\xbd");
        // The log below has two Form_Show entries: one comes from loadURL, the other from the
        // explicit show().
        CWebForm web(&widget, &program, title);
        web.loadURL(url, 0, message);
        web.show();  // the widget's setVisible, whichever value it sets
        EXPECT_EQ(calls("FormCallback."),
                  (Calls{"FormCallback.Form_Create(News)",
                         "FormCallback.Form_AppendWappageWithMessage(form:News,http://example.invalid/news,"
                         "\xe5\x8a\xa0\xe8\xbd\xbd)",
                         "FormCallback.Form_Show(form:News)", "FormCallback.Form_Show(form:News)"}));
        EXPECT_EQ(record.top->head.count, 2) << "the waiting script is held";

        onHostThread("formClosed", "()V");
        EXPECT_EQ(record.top->continued, 0) << "nothing happens on the host thread";
        EXPECT_EQ(host_notify_pending(), 1);
        // The close was just queued by the Java thread. Dispatching on this thread is what resumes
        // the script, gives it the answer 1 and unregisters the widget.
        host_notify_dispatch();
        EXPECT_EQ(record.top->continued, 1);
        EXPECT_EQ(answer_of(record.top), 1);
        EXPECT_EQ(record.top->head.count, 1) << "released once resumed";
        ASSERT_EQ(record.unregistered.size(), 1u);
        EXPECT_EQ(record.unregistered[0], (std::pair<void*, void*>{&program, &widget}));
        EXPECT_EQ(record.threads[0], std::this_thread::get_id());

        // The mark is set back to 0, since a script resumed a second time would otherwise look the
        // same as one resumed once.
        record.top->continued = 0;
        onHostThread("formClosed", "()V");
        host_notify_dispatch();
        EXPECT_EQ(record.top->continued, 0) << "a second close does nothing";
        EXPECT_EQ(record.unregistered.size(), 1u);

        _wstring* close = ws("Close");
        web.setCloseButtonText(close);
        release(close);
        EXPECT_EQ(calls("FormCallback.Form_AddCommand"), Calls{"FormCallback.Form_AddCommand(form:News,Close,1,1)"});
        release(title);
        release(url);
        release(message);
    }
    release(record.top);
}

TEST_F(HostServicesTest, ACloseAfterTheWebWidgetWentAwayReachesOnlyTheScript) {
    UiRecord record;
    install_ui(&record);
    record.top = paused_vm();
    int widget = 0, program = 0;
    _wstring* title = ws("T");
    {
        CWebForm web(&widget, &program, title);
        web.loadURL(nullptr, 0, nullptr);
        // The close is queued while the web form lives, and the form is destroyed at the end of
        // this block. The dispatch after it must therefore notice that the widget has gone, yet
        // still resume the script.
        onHostThread("formClosed", "()V");
    }
    host_notify_dispatch();
    EXPECT_EQ(answer_of(record.top), 1) << "the held script still resumes";
    EXPECT_TRUE(record.unregistered.empty()) << "the destroyed widget is not reached";
    // No status 3 is handled, so it is returned as it came, with a null first argument.
    EXPECT_EQ(CWebForm::close(nullptr, 3), 3) << "other statuses come back unchanged";
    release(title);
    release(record.top);
}

TEST_F(HostServicesTest, ConfirmAnswersResumeTheWaitingScriptOnce) {
    // Button 0 is the first label and gives the script 1; button 1 gives 0. The numbers 2, -1 and
    // 7 match neither button, and for them the answer column is not compared.
    struct Case {
        int button;
        bool resumes;
        int answer;
    } cases[] = {{0, true, 1}, {1, true, 0}, {2, false, 0}, {-1, false, 0}, {7, false, 0}};
    for (const Case& c : cases) {
        clearLog();
        _uivm* vm = paused_vm();
        _wstring* title = ws("Quit?");
        _wstring* text = ws("Leave the game");
        _objectarr* buttons = objectarr_create(2);
        _wstring* ok = ws("OK");
        _wstring* cancel = ws("\xe5\x8f\x96\xe6\xb6\x88");
        objectarr_set(buttons, 0, reinterpret_cast<_object*>(ok));
        objectarr_set(buttons, 1, reinterpret_cast<_object*>(cancel));
        // The -1 returned here is not the user's choice. That comes later, through the dispatch,
        // into the script's saved stack.
        EXPECT_EQ(showSystemConfirm(title, text, buttons, vm), -1);
        EXPECT_EQ(calls("MessageBoxProcess."),
                  Calls{"MessageBoxProcess.showSystemConfirm(Quit?,Leave the game,[OK,\xe5\x8f\x96\xe6\xb6\x88])"});
        // One reference is the test's, the other is held for the waiting script, so that it cannot
        // be freed while the box is open.
        EXPECT_EQ(vm->head.count, 2);

        onHostThread("confirmAnswered", "(I)V", c.button);
        EXPECT_EQ(vm->continued, 0);
        host_notify_dispatch();
        EXPECT_EQ(vm->continued, c.resumes ? 1 : 0) << c.button;
        if (c.resumes) {
            EXPECT_EQ(answer_of(vm), c.answer) << c.button;
            EXPECT_EQ(vm->head.count, 1);
            EXPECT_EQ(showSystemConfirmWaitingVM(), nullptr);
            vm->continued = 0;
            // Nobody waits any more, so an answer that arrives late must be ignored even though
            // button 0 is a valid one.
            onHostThread("confirmAnswered", "(I)V", 0);
            host_notify_dispatch();
            EXPECT_EQ(vm->continued, 0) << "a second answer does nothing";
        } else {
            EXPECT_EQ(showSystemConfirmWaitingVM(), vm) << "an unknown button leaves it paused";
            showSystemConfirm(title, text, buttons, nullptr);  // let go of it
            EXPECT_EQ(vm->head.count, 1);
        }
        // The casts give the list a single element type, which a braced list in a for loop needs.
        // Everything is released in each round, as each round makes its own objects.
        for (void* o : {static_cast<void*>(vm), static_cast<void*>(title), static_cast<void*>(text),
                        static_cast<void*>(buttons), static_cast<void*>(ok), static_cast<void*>(cancel)})
            release(o);
    }
}

TEST_F(HostServicesTest, TheLoopStepCarriesOutQueuedAnswersBeforeItsCycle) {
    _uivm* vm = paused_vm();
    showSystemConfirm(nullptr, nullptr, nullptr, vm);
    // Two different answers are queued from Java threads, a button and a cancelled payment. One
    // call of run() has to carry out both without a separate dispatch.
    onHostThread("confirmAnswered", "(I)V", 0);
    onHostThread("paymentCancelled", "()V");
    const int frames = GLOBAL->gameMain->frameCounter;
    // The step's own event cycle would deliver (and drop) the event; without
    // it the queue shows what the answers left.
    g_gameServices.progs.eventCycle = nullptr;
    EXPECT_EQ(GLOBAL->gameMain->run(), 1);
    // Puts the services back before the checks, since the null eventCycle would otherwise stay in
    // place for later tests.
    gameservices_reset();
    EXPECT_EQ(GLOBAL->gameMain->frameCounter, frames + 1);
    EXPECT_EQ(answer_of(vm), 1);
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{20128, 0}}));
    EXPECT_EQ(host_notify_pending(), 0);
    release(vm);
}

TEST_F(HostServicesTest, MessageBoxesAndConnectivity) {
    _wstring* title = ws("Notice");
    _wstring* text = ws("\xe7\xbb\xb4\xe6\x8a\xa4");
    // Title and text are stored first, because the call that shows the box takes no arguments.
    setSystemMessageBoxOptions(title, text);
    showSystemMessageBox();
    EXPECT_EQ(calls("MessageBoxProcess."),
              Calls{"MessageBoxProcess.showSystemMessageBox(Notice,\xe7\xbb\xb4\xe6\x8a\xa4)"});
    // Only a host answer of exactly 1 counts as reachable; 2 and -1 are not 0 either, but give 0.
    const int answers[][2] = {{1, 1}, {2, 0}, {0, 0}, {-1, 0}};
    for (const auto& a : answers) {
        scriptInt("NDKApplication.checkConnectivity", a[0]);
        EXPECT_EQ(testNetworkReachability(), a[1]) << a[0];
    }
    release(title);
    release(text);
}

TEST_F(HostServicesTest, FormFieldsAndChoicesRoundTripThroughTheHost) {
    _wstring* title = ws("Login");
    _form* f = Form::Form_Create(title);
    ASSERT_NE(f, nullptr);
    _wstring* label = ws("Name");
    _wstring* text = ws("\xe5\xb0\x8f\xe6\x98\x8e");
    // The text field and the choice group appended later are both addressed with index 0, so the
    // index counts within each kind of field and not over the whole form.
    Form::Form_AppendTextField(f, label, text, 10, 0);
    _wstring* got = Form::Form_GetFieldText(f, 0);
    EXPECT_TRUE(string_equals(got, text));
    release(got);
    _objectarr* choices = objectarr_create(2);
    objectarr_set(choices, 0, reinterpret_cast<_object*>(label));
    objectarr_set(choices, 1, reinterpret_cast<_object*>(text));
    Form::Form_AppendChoiceGroup(f, label, 1, choices);
    _booleanarr* selection = booleanarr_create(2);
    // Just the first choice is set. Reading back 1 and 0 shows that the whole array makes the trip
    // in both directions, with its length.
    selection->data[0] = 1;
    Form::Form_SetChoiceSelection(f, 0, selection);
    _booleanarr* back = Form::Form_GetChoiceSelection(f, 0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->length, 2);
    EXPECT_EQ(back->data[0], 1);
    EXPECT_EQ(back->data[1], 0);
    EXPECT_EQ(Form::Form_GetTextFieldCaretPosition(f, 0), 0);
    EXPECT_EQ(calls("FormCallback.Form_AppendChoiceGroup"),
              Calls{"FormCallback.Form_AppendChoiceGroup(form:Login,Name,1,[Name,\xe5\xb0\x8f\xe6\x98\x8e])"});
    // The form goes through its own function, whereas the other objects are released by reference
    // below.
    form_free(f);
    for (void* o : {static_cast<void*>(title), static_cast<void*>(label), static_cast<void*>(text),
                    static_cast<void*>(choices), static_cast<void*>(selection), static_cast<void*>(back)})
        release(o);
}

// ---------------------------------------------------------------- payment and partner

TEST_F(HostServicesTest, EachCancelledPaymentQueuesOneEvent) {
    _wstring* order = ws("order-1");
    // The payment is granted before it is asked for. The 3 scripted on the next line then comes
    // back from chargeUpmp unchanged.
    grant("payment");
    scriptInt("ThreePart.chargeUpmp", 3);
    EXPECT_EQ(chargeUpmp(order, 1), 3);
    release(order);
    // Three cancels come before a single dispatch and must give three events: equal notifications
    // are not merged into one.
    for (int i = 0; i < 3; ++i)
        onHostThread("paymentCancelled", "()V");
    EXPECT_TRUE(events().empty()) << "the loop thread queues them";
    host_notify_dispatch();
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{20128, 0}, {20128, 0}, {20128, 0}}));
}

TEST_F(HostServicesTest, APartnerResultReachesTheScriptsAsAPermanentArray) {
    // The first row shows that empty strings arrive as empty string objects, and not as null, and
    // that 0 is still boxed as an integer. The second has a negative number and text beyond ASCII.
    struct Case {
        const char* first;
        int number;
        const char* second;
    } cases[] = {{"", 0, ""}, {"pay", -7, "\xe6\x88\x90\xe5\x8a\x9f"}};
    for (const Case& c : cases) {
        vector_removeall(GAME_CONFIG->vmEventQueue);
        jstring a = str(c.first);
        jstring b = str(c.second);
        onHostThread("partnerResult", "(Ljava/lang/String;ILjava/lang/String;)V", a, c.number, b);
        e->DeleteLocalRef(a);
        e->DeleteLocalRef(b);
        host_notify_dispatch();
        auto queued = events();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0][0], 20144);
        // The event's second word is an address in the script heap and not a pointer, so it is
        // looked up first. The null stands in the place of a VM, as a permanent address needs
        // none.
        _object* o = uivm_followPointer(nullptr, queued[0][1]);
        ASSERT_TRUE(object_has_tag(o, TAG_OBJECTARR));
        auto* array = reinterpret_cast<_objectarr*>(o);
        ASSERT_EQ(array->length, 3);
        _wstring* first = ws(c.first);
        _wstring* second = ws(c.second);
        EXPECT_TRUE(string_equals(reinterpret_cast<_wstring*>(array->data[0]), first));
        ASSERT_TRUE(object_has_tag(array->data[1], TAG_INTEGER));
        EXPECT_EQ(reinterpret_cast<_integer*>(array->data[1])->value, c.number);
        EXPECT_TRUE(string_equals(reinterpret_cast<_wstring*>(array->data[2]), second));
        EXPECT_EQ(o->count, 1) << "only the heap holds it";
        release(first);
        release(second);
        // No script takes the event here, so the test frees the heap's entry itself. Until then
        // the array has to stay valid, since the heap holds the one reference to it.
        uivm_freeAddr(nullptr, queued[0][1]);
    }
}

TEST_F(HostServicesTest, SharingPassesANullFirstTextAsNull) {
    _wstring* b = ws("b");
    _wstring* c = ws("c");
    _wstring* d = ws("d");
    scriptInt("ThreePart.mpsInit", 42);
    // The null is passed on in its place, so b, c and d do not move up. The 42 that the host
    // returns is then used as the handle for sending and closing.
    EXPECT_EQ(multiPlatformSharing_init(1, 2, nullptr, b, c, d, 3), 42);
    multiPlatformSharing_sendText(42, b);
    multiPlatformSharing_uninit(42);
    EXPECT_EQ(calls("ThreePart."), (Calls{"ThreePart.mpsInit(1,2,null,b,c,d,3)", "ThreePart.mpsSendText(42,b)",
                                          "ThreePart.mpsUninit(42)"}));
    release(b);
    release(c);
    release(d);
}

// ---------------------------------------------------------------- text fields

UI::GTextField* owner(int* marker) { return reinterpret_cast<UI::GTextField*>(marker); }

TEST_F(HostServicesTest, TextFieldBoundsAreScaledToDevicePixels) {
    // Products are cut towards zero: at 0.75 the height 2 gives 1.5 and is sent as 1, where
    // rounding would give 2, and x = -3 gives -2.25 and is sent as -2, where rounding down would
    // give -3.
    struct Case {
        float scale;
        int in[4];
        const char* sent;
    } cases[] = {
        {1.5f, {10, 10, 100, 30}, ",15,15,150,45)"},
        {1.333f, {10, 10, 10, 10}, ",13,13,13,13)"},
        {1.0f, {-3, 0, 7, 1}, ",-3,0,7,1)"},
        {0.75f, {-3, 1, 7, 2}, ",-2,0,5,1)"},
    };
    // Its address serves as the owner widget; setBound does not need a real one.
    int marker = 0;
    CAndroidTextField field(0, owner(&marker));
    for (const Case& c : cases) {
        GLOBAL->gameMain->viewScale = c.scale;
        field.setBound(c.in[0], c.in[1], c.in[2], c.in[3]);
        const std::string last = calls("EditTextProcess.setBound").back();
        // The logged text starts with the field's own ID, which depends on the fields made before,
        // so the comparison begins at the first comma.
        EXPECT_EQ(last.substr(last.find(',')), c.sent) << c.scale;
    }
}

TEST_F(HostServicesTest, TextFieldsTalkToTheirHostEditBox) {
    int marker = 0;
    {
        CAndroidTextField secure(1, owner(&marker));
        CAndroidTextField plain(0, owner(&marker));
        const int id = secure.getEditID();
        // The host logs an edit box as "#" and its ID, so the calls of the secure field can be
        // told from those of the plain one.
        const std::string tag = "#" + std::to_string(id);
        _wstring* text = ws("\xe4\xbd\xa0\xe5\xa5\xbd");
        secure.setText(text);
        _wstring* back = secure.getText();
        EXPECT_TRUE(string_equals(back, text));
        secure.setMaxLength(12);
        secure.setVisible(0);
        EXPECT_EQ(calls("EditTextProcess.createOneEditText2").front(), "EditTextProcess.createOneEditText2(1)");
        // The test sets no text size itself: the 22 is the font size from SetUp, sent when the
        // field is made.
        EXPECT_EQ(calls("EditTextProcess.setTextSize").front(), "EditTextProcess.setTextSize(" + tag + ",22)");
        EXPECT_EQ(calls("EditTextProcess.setMaxLength"), Calls{"EditTextProcess.setMaxLength(" + tag + ",12)"});
        EXPECT_EQ(calls("EditTextProcess.setVisible"), Calls{"EditTextProcess.setVisible(" + tag + ",false)"});

        // The option name must match in full, so its beginning "IsSecure" gives null. The plain
        // field gives null as well, not an integer 0.
        _wstring* secureName = ws("IsSecureTextEntry");
        _wstring* other = ws("IsSecure");
        _object* yes = secure.getOption(secureName);
        ASSERT_TRUE(object_has_tag(yes, TAG_INTEGER));
        EXPECT_EQ(reinterpret_cast<_integer*>(yes)->value, 1);
        EXPECT_EQ(secure.getOption(other), nullptr);
        EXPECT_EQ(plain.getOption(secureName), nullptr);
        EXPECT_EQ(secure.getTextColor(), 0);
        for (void* o : {static_cast<void*>(text), static_cast<void*>(back), static_cast<void*>(secureName),
                        static_cast<void*>(other), static_cast<void*>(yes)})
            release(o);
        // Emptied just before the block ends, so that the two removals counted below come from the
        // two destructors.
        clearLog();
    }
    EXPECT_EQ(calls("EditTextProcess.removeEditText").size(), 2u) << "each host field is removed with its field";
}

TEST_F(HostServicesTest, FinishInputReachesTheLastFocusedLiveField) {
    UiRecord record;
    install_ui(&record);
    int a = 0, b = 0;
    // A focus left over from an earlier test would make the next check meaningless, so the test
    // stops here if there is one.
    ASSERT_EQ(CAndroidTextField::focusedTextField(), nullptr);
    onHostThread("textInputFinished", "()V");
    host_notify_dispatch();
    EXPECT_TRUE(record.inputEnded.empty()) << "no field took the focus yet";

    CAndroidTextField first(0, owner(&a));
    {
        CAndroidTextField second(0, owner(&b));
        first.requestFocus();
        // The second request replaces the first, so finishing the input must reach b's widget and
        // not a's.
        second.requestFocus();
        onHostThread("textInputFinished", "()V");
        EXPECT_TRUE(record.inputEnded.empty());
        host_notify_dispatch();
        ASSERT_EQ(record.inputEnded, std::vector<UI::GTextField*>{owner(&b)});
        EXPECT_EQ(record.threads.back(), std::this_thread::get_id());
        EXPECT_EQ(CAndroidTextField::focusedTextField(), owner(&b)) << "the record stays";
        // Queued while the second field is alive and dispatched after it is destroyed. The widget
        // must therefore be looked up at the dispatch; a pointer taken when the call came in would
        // be stale.
        onHostThread("textInputFinished", "()V");
    }
    host_notify_dispatch();
    EXPECT_EQ(record.inputEnded.size(), 1u) << "the destroyed field's widget is not reached";
    // The surviving field can take the focus again after the other's end, and the next finish
    // reaches its widget.
    first.requestFocus();
    onHostThread("textInputFinished", "()V");
    host_notify_dispatch();
    EXPECT_EQ(record.inputEnded.back(), owner(&a));
}

}  // namespace
