// The game main object: construction, the accessors, the view size rules,
// start-up with its progress reports, the client variables, GL set-up and
// the shutdown order.
#include "framework/gamemain.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <cmath>

#include "cpci/gl/GLTextureManager.h"
#include "cpci/host/device.h"
#include "cpci/host/hostnotify.h"
#include "cpci/system/system.h"
#include "codec/image.h"
#include "config/gameconfig.h"
#include "framework/gameservices.h"
#include "framework/gmaincalls.h"
#include "lib/log.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "render/GLGraphics.h"
#include "render/GLProgram.h"

int64_t GameMain::lastPaintCount = 0;
int64_t GameMain::lastAtomicCount = 0;

namespace {

constexpr int kFrameVertexCapacity = 100;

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

void store_variable(const char* name, _object* value) {
    GLOBAL->setObject(name, value);
    object_free(value);
}

_object* as_object(void* p) { return static_cast<_object*>(p); }

_wstring* global_value(const char* name) {
    _wstring* key = string_create4(name);
    _object* value = GLOBAL ? GLOBAL->getObject(key) : nullptr;
    object_free(as_object(key));
    return reinterpret_cast<_wstring*>(value);
}

// "tfontsize" as a whole decimal number, or false. Anything else (empty,
// signs alone, trailing text, out of int range, not a string) is malformed.
bool font_setting(int* size) {
    _wstring* value = global_value("tfontsize");
    bool ok = false;
    if (value && value->head.tag == TAG_WSTRING && value->length > 0) {
        int64_t n = 0;
        int i = 0;
        bool negative = value->units[0] == '-';
        if (value->units[0] == '-' || value->units[0] == '+')
            i = 1;
        ok = i < value->length;
        for (; ok && i < value->length; ++i) {
            uint16_t u = value->units[i];
            if (u < '0' || u > '9' || n > 2147483648LL)
                ok = false;
            else
                n = n * 10 + (u - '0');
        }
        if (negative)
            n = -n;
        if (ok && (n > 2147483647LL || n < -2147483648LL))
            ok = false;
        if (ok)
            *size = static_cast<int>(n);
    }
    object_free(as_object(value));
    return ok;
}

}  // namespace

// ------------------------------------------------------------ construction

GameMain::GameMain() {}

// Threads stop before what they use goes: the connection stack (fed by the
// socket thread) is deleted first, the background loader (its own thread)
// is joined before the resource manager and the tables it fills.
GameMain::~GameMain() {
    GameServices& s = g_gameServices;
    host_services_shutdown();
    if (uaStack && s.net.sendExit)
        s.net.sendExit(uaStack);
    disConnectServer();
    if (uaStack && s.net.destroy)
        s.net.destroy(uaStack);
    uaStack = nullptr;
    // The loader's thread reads the resource manager, the animation cache
    // (freed with the configuration) and the texture pools: joined first.
    if (asyncLoader && s.res.loaderDestroy)
        s.res.loaderDestroy(asyncLoader);
    asyncLoader = nullptr;

    release_field(world);
    release_field(currentSegment);
    release_field(receivedQueue);
    if (graphics)
        object_free(graphics->asObject());
    graphics = nullptr;
    release_field(tapAnimateSet);
    release_field(tapPlayer);

    if (s.gui.free)
        s.gui.free();

    if (spriteManager && s.sprites.destroy)
        s.sprites.destroy(spriteManager);
    spriteManager = nullptr;
    release_field(effectManager);
    if (gtlManager && s.progs.free)
        s.progs.free(gtlManager);
    gtlManager = nullptr;

    CGLTextureManager::destroy();
    object_free(reinterpret_cast<_object*>(CGLGraphics::gc));
    CGLGraphics::gc = nullptr;
    // The font image is made once per load; a fresh one without a graphic
    // lets a later start-up in the same process make its text context anew.
    object_free(reinterpret_cast<_object*>(CGLGraphics::fontImage));
    CGLGraphics::fontImage = image_create(nullptr, CGLGraphics::kFontImageSize, CGLGraphics::kFontImageSize);

    if (s.progs.freeRuntime)
        s.progs.freeRuntime();

    if (loading && s.res.loadingDestroy)
        s.res.loadingDestroy(loading);
    loading = nullptr;
    delete GAME_CONFIG;
    GAME_CONFIG = nullptr;

    if (s.engine.particlesFree)
        s.engine.particlesFree();
    // The animation sets' extension type names are made once per load and
    // stay for the process: a later start-up in the same process reads sets
    // with them.
    if (s.res.releaseBaseWhite)
        s.res.releaseBaseWhite();

    if (resourceManager && s.res.destroy)
        s.res.destroy(resourceManager);
    resourceManager = nullptr;
}

// --------------------------------------------------------------- accessors

GameMain* GameMain::getInstance() { return GLOBAL ? GLOBAL->gameMain : nullptr; }

_GameWorld* GameMain::getWorldNR() {
    GameMain* g = getInstance();
    return g ? g->world : nullptr;
}

CGLGraphics* GameMain::getGraphicNR() {
    GameMain* g = getInstance();
    return g ? g->graphics : nullptr;
}

_GTLManager* GameMain::getGTLManagerNR() {
    GameMain* g = getInstance();
    return g ? g->gtlManager : nullptr;
}

ResourceManager* GameMain::getResourceManagerNR() {
    GameMain* g = getInstance();
    return g ? g->resourceManager : nullptr;
}

SpriteManager* GameMain::getSpriteManagerNR() {
    GameMain* g = getInstance();
    return g ? g->spriteManager : nullptr;
}

ResourceAsyncLoader* GameMain::getResourceAsyncLoaderNR() {
    GameMain* g = getInstance();
    return g ? g->asyncLoader : nullptr;
}

GameConfig* GameMain::getConfigNR() { return GAME_CONFIG; }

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

_graphic* extapi_GetSystemGraphics() {
    CGLGraphics* canvas = GameMain::getGraphicNR();
    return canvas ? reinterpret_cast<_graphic*>(object_addref(canvas->asObject())) : nullptr;
}

_UASegment* GameMain::getCurrentSegment() {
    return reinterpret_cast<_UASegment*>(object_addref(reinterpret_cast<_object*>(currentSegment)));
}

// ------------------------------------------------------- virtual defaults

void GameMain::initGame() { frameCounter = 0; }

GameConfig* GameMain::createConfig() { return new GameConfig(); }

_GameWorld* GameMain::createWorld() { return g_gameServices.world.create ? g_gameServices.world.create() : nullptr; }

_gamesprite* GameMain::getRoleNR() { return nullptr; }

_wstring* GameMain::getUIModel() { return global_value("varUIModel"); }

_wstring* GameMain::getJVMCode() { return system_getModel(); }

_wstring* GameMain::getChannelCode() { return global_value("varChannel"); }

// ------------------------------------------------------------------ start-up

void GameMain::init() {
    GameServices& s = g_gameServices;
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

    int setting = 0;
    if (font_setting(&setting))
        CGLTextureManager::fontSettingSize = setting;
    fontSize = CGLTextureManager::fontSettingSize;
    float scale = getViewScale();
    // A zero-sized view has no usable scale; the font keeps its unscaled size.
    if (scale > 0) {
        // The canvas replays every frame at this scale, so the logical view
        // fills the surface whatever its size.
        CGLGraphics::setViewScale(scale);
        CGLTextureManager::fontScale = 1.0f / scale;
        fontSize = static_cast<int32_t>(std::ceil(static_cast<float>(fontSize) * scale));
    }

    if (s.progs.create)
        gtlManager = s.progs.create();
    if (s.res.create)
        resourceManager = s.res.create();
    if (s.res.loaderCreate)
        asyncLoader = s.res.loaderCreate();
    if (s.sprites.create)
        spriteManager = s.sprites.create();
    if (s.sprites.effectsCreate)
        effectManager = s.sprites.effectsCreate();
    if (s.net.create)
        uaStack = s.net.create();
    receivedQueue = vector_create();
    world = createWorld();
    gmain_sendUserReport(-60);

    resetPending = 0;
    resetMode = 0;
    if (s.res.animateLoadWithGroup)
        tapAnimateSet = s.res.animateLoadWithGroup("lianyi.ctn", "misc");
    if (tapAnimateSet && s.anim.playerCreate) {
        _wstring* name = string_create4("lianyi.ctn");
        tapPlayer = s.anim.playerCreate(name, tapAnimateSet);
        object_free(as_object(name));
    }

    // The shared text context through which glyphs are measured and drawn.
    if (!CGLGraphics::gc)
        CGLGraphics::gc = image_get_graphic(CGLGraphics::fontImage, 1);
    graphics = new CGLGraphics(kFrameVertexCapacity);
    gmain_sendUserReport(-55);

    if (s.res.loadingCreate)
        loading = s.res.loadingCreate(getViewWidth(), getViewHeight());
    inputLocked = 0;
    gmain_sendUserReport(-50);
    initClientInfo();
    gmain_sendUserReport(-40);
    initGUI();
    gmain_sendUserReport(-30);
    initGame();
}

void GameMain::initGUI() {
    if (g_gameServices.gui.setGraphicContext)
        g_gameServices.gui.setGraphicContext(graphics);
    if (g_gameServices.gui.setScreenDimension)
        g_gameServices.gui.setScreenDimension(getViewWidth(), getViewHeight());
}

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

void GameMain::exitGame() {
    GameServices& s = g_gameServices;
    if (s.net.segmentCreate) {
        _UASegment* bye = s.net.segmentCreate(0);
        if (bye) {
            sendRequest(bye);
            object_free(reinterpret_cast<_object*>(bye));
        }
    }
    exitRequested = 1;
}

void GameMain::connectServer(_uivm* waiting, _wstring* address) {
    if (uaStack && g_gameServices.net.connect)
        g_gameServices.net.connect(uaStack, waiting, address);
}

void GameMain::disConnectServer() {
    if (uaStack && g_gameServices.net.disconnect)
        g_gameServices.net.disconnect(uaStack);
}

// -------------------------------------------------------------------- GL

void GameMain::onSurfaceCreated() {
    CGLGraphics::screenWidth = viewWidth;
    CGLGraphics::screenHeight = viewHeight;
    if (!gl_current()) {
        KAVRO_LOGE("GL set-up without a current context");
        return;
    }
    glViewport(0, 0, viewWidth, viewHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    CGLProgram::initDefaultPrograms();
}

void GameMain::onSurfaceChanged(int width, int height) {
    CGLGraphics::screenWidth = width;
    CGLGraphics::screenHeight = height;
    if (gl_current())
        glViewport(0, 0, width, height);
}

void GameMain::viewSizeChange(int width, int height) {
    viewWidth = static_cast<int16_t>(width);
    viewHeight = static_cast<int16_t>(height);
    onSurfaceChanged(viewWidth, viewHeight);
    sizeChanged = 1;
}
