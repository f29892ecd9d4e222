// The game main object: start-up, the view size rules, the loop step, keys
// and pointers.
#include "kavro/framework/gamemain.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <android/log.h>

#include <cmath>
#include <cstdlib>

#include "cpci/device.h"
#include "cpci/hostnotify.h"
#include "cpci/system.h"
#include "cpci/window.h"
#include "image/image.h"
#include "kavro/framework/gameconfig.h"
#include "kavro/framework/gmain.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"

namespace {

// Float sizes become ints without undefined behaviour (NaN and infinities
// from a zero height give 0 or the int range's ends).
int truncate_size(float v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

bool small_screen(float w, float h) { return w < 960 || h < 640; }
bool large_screen(float w, float h) { return w > 1136 || h > 768; }

bool gl_current() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

// Sets the key's two bits in the 64-bit state.
void set_bits(uint32_t words[2], int key, uint32_t bits) {
    if (key < 0 || key > 31)
        return;
    words[key >> 4] |= bits << ((key & 15) * 2);
}

void clear_bits(uint32_t words[2], int key, uint32_t bits) {
    if (key < 0 || key > 31)
        return;
    words[key >> 4] &= ~(bits << ((key & 15) * 2));
}

uint32_t bits_of(const uint32_t words[2], int key) {
    if (key < 0 || key > 31)
        return 0;
    return (words[key >> 4] >> ((key & 15) * 2)) & 3;
}

constexpr uint32_t kPressedBit = 1;
constexpr uint32_t kHeldBit = 2;
constexpr int kDragSlop = 14;

void store_variable(const char* name, _object* value) {
    GLOBAL->setObject(name, value);
    object_free(value);
}

_object* as_object(_wstring* s) { return reinterpret_cast<_object*>(s); }

}  // namespace

GameMain::GameMain() {}

GameMain::~GameMain() {
    host_services_shutdown();
    object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
    CGLGraphics::gc = nullptr;
    // The font image is made once per load; a fresh one without a graphic
    // lets a later start-up in the same process make its text context anew.
    object_free(reinterpret_cast<_object*>(CGLGraphics::fontImage));
    CGLGraphics::fontImage = image_create(nullptr, CGLGraphics::kFontImageSize, CGLGraphics::kFontImageSize);
    object_free(reinterpret_cast<_object*>(receivedQueue));
    receivedQueue = nullptr;
    delete GAME_CONFIG;
    GAME_CONFIG = nullptr;
}

GameMain* GameMain::getInstance() { return GLOBAL ? GLOBAL->gameMain : nullptr; }

// View size rules: screens below 960 x 640 lay out 640 high, screens above
// 1136 x 768 lay out 1136 wide, those in between at their own size.
int GameMain::getViewWidth() {
    GameMain* g = getInstance();
    if (!g)
        return 0;
    float w = g->viewWidth, h = g->viewHeight;
    if (small_screen(w, h))
        return truncate_size((w * 960 / 960) / (h / 640));
    if (large_screen(w, h))
        return 1136;
    return truncate_size(w);
}

int GameMain::getViewHeight() {
    GameMain* g = getInstance();
    if (!g)
        return 0;
    float w = g->viewWidth, h = g->viewHeight;
    if (small_screen(w, h))
        return 640;
    if (large_screen(w, h))
        return truncate_size((h * 768 / 768) / (w / 1136));
    return truncate_size(h);
}

float GameMain::getViewScale() {
    GameMain* g = getInstance();
    if (!g)
        return 0.0f;
    if (g->viewScale > 0)
        return g->viewScale;
    float w = g->viewWidth, h = g->viewHeight;
    float scale;
    if (small_screen(w, h))
        scale = std::fmin(w / 960, h / 640);
    else if (large_screen(w, h))
        scale = std::fmax(w / 1136, h / 768);
    else
        scale = 1.0f;
    g->viewScale = scale;
    return scale;
}

void GameMain::initGame() { frameCounter = 0; }

GameConfig* GameMain::createConfig() { return new GameConfig(); }

_GameWorld* GameMain::createWorld() { return nullptr; }

_gamesprite* GameMain::getRoleNR() { return nullptr; }

void GameMain::cycle() {
    if (resetPending) {
        resetPending = 0;
        gmain_pause();
        clear();
        initGame();
        gmain_resume();
        return;
    }
    ++frameCounter;
    // Pressed-since-the-last-tick bits go; the snapshot taken before this
    // still shows them to this tick's queries.
    keyState[0] &= 0xAAAAAAAAu;
    keyState[1] &= 0xAAAAAAAAu;
}

void GameMain::paint() {}

void GameMain::clear() { clearKeyStates(); }

_wstring* GameMain::getUIModel() {
    _wstring* name = string_create4("varUIModel");
    _object* value = GLOBAL ? GLOBAL->getObject(name) : nullptr;
    object_free(as_object(name));
    return reinterpret_cast<_wstring*>(value);
}

_wstring* GameMain::getJVMCode() { return system_getModel(); }

// The host's client serial; the client identity file comes with the
// resource manager.
_wstring* GameMain::getClientSerial() { return system_getClientSerial(); }

_wstring* GameMain::getChannelCode() {
    _wstring* name = string_create4("varChannel");
    _object* value = GLOBAL ? GLOBAL->getObject(name) : nullptr;
    object_free(as_object(name));
    return reinterpret_cast<_wstring*>(value);
}

void GameMain::pointerPressed(int x, int y) {
    dragging = 0;
    lastPointerX = x;
    lastPointerY = y;
}

// A drag is ignored until it leaves the press area (14 pixels either way).
void GameMain::pointerDragged(int x, int y) {
    if (!dragging && std::abs(x - lastPointerX) <= kDragSlop && std::abs(y - lastPointerY) <= kDragSlop)
        return;
    dragging = 1;
}

void GameMain::pointerReleased(int x, int y) {
    lastPointerX = x;
    lastPointerY = y;
}

void GameMain::pointerCancelled(int, int) {}

void GameMain::init() {
    GLOBAL->objectFreeFuncPtr = getObjectFreeFuncPtr();
    GLOBAL->objectToStringFuncPtr = getObjectToStringFuncPtr();
    GLOBAL->vmSyscallFuncPtr = getVMSyscallFuncPtr();
    delete GAME_CONFIG;
    GAME_CONFIG = createConfig();
    if (GAME_CONFIG) {
        GAME_CONFIG->init();
        GAME_CONFIG->bodyFilesCompressed = 1;
    }
    gmain_sendUserReport(-70);
    // The scale is fixed from here on; the input exports read it.
    getViewScale();
    receivedQueue = vector_create();
    gmain_sendUserReport(-60);
    resetPending = 0;
    resetMode = 0;
    // The shared text context through which glyphs are measured and drawn.
    CGLGraphics::gc = image_get_graphic(CGLGraphics::fontImage, 1);
    gmain_sendUserReport(-55);
    inputLocked = 0;
    gmain_sendUserReport(-50);
    initClientInfo();
    gmain_sendUserReport(-40);
    initGUI();
    gmain_sendUserReport(-30);
    initGame();
}

void GameMain::initGUI() {}

void GameMain::initClientInfo() {
    _integer* debug = integer_create(0);
    store_variable("varDebugModel", &debug->head);
    store_variable("varModel", as_object(getModel()));
    store_variable("varVersion", as_object(getClientVersion()));
    store_variable("varPackageVersion", as_object(getAndroidClientVersion()));
    store_variable("varUIModel", as_object(getUIModel()));
    store_variable("varChannelCode", as_object(getChannelCode()));
    store_variable("varSerial", as_object(getClientSerial()));
    store_variable("varJVMCode", as_object(getAndroidModel()));
    store_variable("varApn", as_object(getCurrentApn()));
}

void GameMain::exitGame() { exitRequested = 1; }

void GameMain::onSurfaceCreated() {
    if (!gl_current()) {
        __android_log_print(ANDROID_LOG_ERROR, "Kavro", "GL set-up without a current context");
        return;
    }
    glViewport(0, 0, viewWidth, viewHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void GameMain::onSurfaceChanged(int width, int height) {
    if (gl_current())
        glViewport(0, 0, width, height);
}

void GameMain::viewSizeChange(int width, int height) {
    viewWidth = static_cast<int16_t>(width);
    viewHeight = static_cast<int16_t>(height);
    onSurfaceChanged(viewWidth, viewHeight);
    sizeChanged = 1;
}

int GameMain::run() {
    if (exitRequested) {
        exit_game(GLOBAL ? GLOBAL->window : nullptr);
        forceExitGame();
        return 0;
    }
    // Host answers that arrived since the last step take effect first.
    host_notify_dispatch();
    cycle();
    paint();
    glDraw();
    return 1;
}

// A step on a thread without the GL context does everything but this.
void GameMain::glDraw() {
    if (!gl_current())
        return;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GameMain::resetClent(int mode) {
    resetMode = mode;
    resetPending = 1;
}

void GameMain::keyPressed(int key) {
    // An unmapped host key (-1) sets no bit.
    set_bits(keyState, key, kPressedBit | kHeldBit);
}

void GameMain::keyReleased(int key) { clear_bits(keyState, key, kHeldBit); }

void GameMain::setKeyFlag2() {
    keySnapshot[0] = keyState[0];
    keySnapshot[1] = keyState[1];
}

void GameMain::clearKeyFlag2() { keySnapshot[0] = keySnapshot[1] = 0; }

bool GameMain::isKeyPressed(int key, unsigned char consume) {
    if (bits_of(keySnapshot, key) == 0)
        return false;
    if (consume) {
        clear_bits(keyState, key, kPressedBit | kHeldBit);
        clear_bits(keySnapshot, key, kPressedBit | kHeldBit);
    }
    return true;
}

void GameMain::clearKeyStates() {
    keyState[0] = keyState[1] = 0;
    keySnapshot[0] = keySnapshot[1] = 0;
}
