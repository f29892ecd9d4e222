// The exports that need no Java objects, called as the host would: the load
// hook against a VM that cannot give a JNI 1.6 environment, the narrowing
// of the view size, and the input exports before create, with a window and
// after destroy. Everything with Java objects runs in a real VM (jvm_test).
#include <jni.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpci/window/window.h"
#include "cpci/hostcall/hoststate.h"
#include "framework/gamemain.h"
#include "framework/global.h"

extern "C" {
jint JNI_OnLoad(JavaVM* vm, void* reserved);
jint Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(JNIEnv*, jclass, jint, jint);
jint Java_com_ruk_kavro_ndk_NDKMain_gmainloop(JNIEnv*, jclass);
void Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(JNIEnv*, jclass);
void Java_com_ruk_kavro_ndk_NDKMain_WndTouchEventProc(JNIEnv*, jclass, jint, jint, jint);
void Java_com_ruk_kavro_ndk_NDKMain_WndKeyEventProc(JNIEnv*, jclass, jint, jint);
void Java_com_ruk_kavro_ndk_NDKMain_MultiWndTouchEventProc(JNIEnv*, jclass, jintArray, jfloatArray, jfloatArray,
                                                            jint);
void Java_com_ruk_core_entry_GameMain_aviableMemory(JNIEnv*, jclass, jint);
}

namespace {

jint refuse_version(JavaVM*, void** env, jint) {
    *env = nullptr;
    return JNI_EVERSION;
}

// Captures what a call writes to one of the standard descriptors.
class Capture {
public:
    explicit Capture(int fd) : m_fd(fd) {
        fflush(nullptr);
        EXPECT_EQ(pipe(m_pipe), 0);
        m_saved = dup(fd);
        dup2(m_pipe[1], fd);
    }
    std::string finish() {
        fflush(nullptr);
        dup2(m_saved, m_fd);
        close(m_saved);
        close(m_pipe[1]);
        std::string out;
        char buffer[512];
        ssize_t n;
        while ((n = read(m_pipe[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        close(m_pipe[0]);
        return out;
    }

private:
    int m_fd;
    int m_pipe[2];
    int m_saved;
};

TEST(LoadHook, AVMWithoutJni16IsRefused) {
    JNIInvokeInterface_ functions{};
    functions.GetEnv = refuse_version;
    JavaVM vm{&functions};
    Capture out(STDOUT_FILENO);
    Capture err(STDERR_FILENO);
    EXPECT_EQ(JNI_OnLoad(&vm, nullptr), -1);
    std::string errors = err.finish();
    std::string printed = out.finish();
    EXPECT_EQ(printed, "JNI_OnLoad\n");
    EXPECT_EQ(errors.substr(0, 13), "GetEnv failed");
    EXPECT_NE(errors.find("GetEnv_failed"), std::string::npos) << errors;
    EXPECT_EQ(RukAndroidVM, &vm);
    RukAndroidVM = nullptr;
}

class ExportsTest : public ::testing::Test {
protected:
    void TearDown() override {
        Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(nullptr, nullptr);
        EXPECT_EQ(GLOBAL, nullptr);
    }
};

TEST_F(ExportsTest, CreateNarrowsTheSizeToSixteenBits) {
    EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(nullptr, nullptr, 70000, 480), 0);
    ASSERT_NE(GameMain::getInstance(), nullptr);
    EXPECT_EQ(GameMain::getInstance()->viewWidth, 4464);
    EXPECT_EQ(GameMain::getInstance()->viewHeight, 480);
    EXPECT_EQ(GLOBAL->window->width, 4464);
}

TEST_F(ExportsTest, InputBeforeCreateAndAfterDestroyIsIgnored) {
    for (int round = 0; round < 2; ++round) {
        Java_com_ruk_kavro_ndk_NDKMain_WndTouchEventProc(nullptr, nullptr, 1, 2, 0);
        Java_com_ruk_kavro_ndk_NDKMain_WndKeyEventProc(nullptr, nullptr, 23, 0);
        Java_com_ruk_kavro_ndk_NDKMain_MultiWndTouchEventProc(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(nullptr, nullptr), 1);
        Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(nullptr, nullptr);
        if (round == 0) {
            Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(nullptr, nullptr, 720, 480);
            Java_com_ruk_kavro_ndk_NDKMain_gmaindestroy(nullptr, nullptr);
        }
    }
    Java_com_ruk_core_entry_GameMain_aviableMemory(nullptr, nullptr, 1234);
    EXPECT_EQ(RukAvablieMemory, 1234);
}

// Keys and single touches need no Java objects: the mapping tables through
// the exports, delivered on the next loop step.
TEST_F(ExportsTest, KeysReachTheGameMappedAndOnTheNextStep) {
    Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(nullptr, nullptr, 720, 480);
    GameMain* game = GameMain::getInstance();
    struct Case {
        int hostKey, action;
        uint32_t low, high;  // key state after the step that delivered it
    };
    const Case cases[] = {
        {23, 0, 2u << 8, 0},   // centre pressed: key 4 (the pressed bit went with the step)
        {23, 1, 0, 0},         // released
        {23, 2, 0, 0},         // repeat: nothing
        {7, 0, 2u << 22, 0},   // digit 0: key 11
        {16, 0, 0, 2u << 8},   // digit 9: key 20
        {4, 0, 0, 2u << 16},   // back: key 24
        {17, 0, 0, 0},         // unmapped: no bit
    };
    for (const Case& c : cases) {
        game->clearKeyStates();
        Java_com_ruk_kavro_ndk_NDKMain_WndKeyEventProc(nullptr, nullptr, c.hostKey, c.action);
        EXPECT_EQ(game->keyState[0], 0u) << "nothing before the step";
        EXPECT_EQ(Java_com_ruk_kavro_ndk_NDKMain_gmainloop(nullptr, nullptr), 1);
        EXPECT_EQ(game->keyState[0], c.low) << c.hostKey << "/" << c.action;
        EXPECT_EQ(game->keyState[1], c.high) << c.hostKey << "/" << c.action;
    }
}

TEST_F(ExportsTest, TouchesAreScaledByTheViewScale) {
    Java_com_ruk_kavro_ndk_NDKMain_gmaincreate(nullptr, nullptr, 720, 480);  // scale 0.75
    GameMain* game = GameMain::getInstance();
    struct Case {
        int x, y, action;
        int lastX, lastY;  // the game's last pointer after the step
        uint8_t dragging;
    };
    const Case cases[] = {
        {300, 150, 0, 400, 200, 0},  // pressed at (400, 200)
        {310, 150, 2, 400, 200, 0},  // a drag of 13 logical pixels: ignored
        {330, 150, 2, 400, 200, 1},  // 40 pixels: dragging
        {3, 3, 1, 4, 4, 1},          // released
        {9, 9, 3, 4, 4, 1},          // action 3 arrives as 255 and changes nothing
    };
    for (const Case& c : cases) {
        Java_com_ruk_kavro_ndk_NDKMain_WndTouchEventProc(nullptr, nullptr, c.x, c.y, c.action);
        Java_com_ruk_kavro_ndk_NDKMain_gmainloop(nullptr, nullptr);
        EXPECT_EQ(game->lastPointerX, c.lastX) << c.x << "," << c.y << "/" << c.action;
        EXPECT_EQ(game->lastPointerY, c.lastY) << c.x << "," << c.y << "/" << c.action;
        EXPECT_EQ(game->dragging, c.dragging) << c.x << "," << c.y << "/" << c.action;
    }
}

}  // namespace
