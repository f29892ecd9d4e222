// GameMain: the application core, one instance held by the process object
// and reached through GameMain::getInstance; the game layer derives its own.
// It owns every engine manager (through the service table of
// gameservices.h), keeps the view size and scale, the input state and the
// received-segment queue, and runs the loop step.
//
// Sections: construction and start-up (gamemain.cpp), the tick, input and
// sending (gametick.cpp), the client identity file (clientid.cpp).
#pragma once

#include <cstdint>

#include "framework/global.h"
#include "lib/object.h"

struct _wstring;
struct _vector;
struct _intarr;
struct _uivm;
struct _UASegment;
struct _GameWorld;
struct _gamesprite;
struct _GTLManager;
struct _RukParticleEffectManager;
struct _RukAnimateSet;
struct _animateplayer;
class GameConfig;
class CUAStack;
class CGLGraphics;
class ResourceManager;
class ResourceAsyncLoader;
class SpriteManager;
class GLoading;

class GameMain : public BaseObject {
public:
    GameMain();
    // Shutdown: frees every manager in the order that keeps what a thread
    // uses alive until that thread is joined.
    ~GameMain() override;

    // Virtual operations, in slot order after the two destructor slots.
    // Resets the frame counter; the game layer loads its first program.
    virtual void initGame();
    virtual GameConfig* createConfig();
    virtual _GameWorld* createWorld();
    virtual _gamesprite* getRoleNR();
    virtual void cycle();
    virtual void paint();
    virtual void clear();
    // The global "varUIModel" (a new reference, or null).
    virtual _wstring* getUIModel();
    virtual _wstring* getModel() = 0;
    virtual _wstring* getClientVersion() = 0;
    virtual _wstring* getJVMCode();
    // The serial kept in the identity file "ficon.ruk" (see clientid.cpp).
    virtual _wstring* getClientSerial();
    // The global "varChannel" (a new reference, or null).
    virtual _wstring* getChannelCode();
    virtual ObjectFreeFunc getObjectFreeFuncPtr() = 0;
    virtual ObjectToStringFunc getObjectToStringFuncPtr() = 0;
    virtual VMSyscallFunc getVMSyscallFuncPtr() = 0;
    virtual void pointerReleased(int x, int y);
    virtual void pointerDragged(int x, int y);
    virtual void pointerPressed(int x, int y);
    virtual void pointerCancelled(int x, int y);

    // ------------------------------------------------------------ accessors
    // None adds a reference.
    static GameMain* getInstance();
    static _GameWorld* getWorldNR();
    static CGLGraphics* getGraphicNR();
    static _GTLManager* getGTLManagerNR();
    static ResourceManager* getResourceManagerNR();
    static SpriteManager* getSpriteManagerNR();
    static ResourceAsyncLoader* getResourceAsyncLoaderNR();
    static GameConfig* getConfigNR();
    // Logical view size and the screen-to-logical scale (cached once it is
    // greater than 0); 0 without an instance.
    static int getViewWidth();
    static int getViewHeight();
    static float getViewScale();
    static float GetControlScale() { return 1.0f; }

    void setViewWidth(short width) { viewWidth = width; }
    void setViewHeight(short height) { viewHeight = height; }
    // A new reference to the segment being dispatched, or null.
    _UASegment* getCurrentSegment();
    void setNeedRecEvent(unsigned char on) { needRecEvent = on ? 1 : 0; }
    bool isNeedRecEvent() const { return needRecEvent != 0; }

    // ---------------------------------------------------- start-up and GL
    // Start-up, once: hooks, configuration, managers, the tap feedback, the
    // frame canvas, the loading overlay, client variables, the GUI, then
    // initGame. Reports progress -70 to -30 to the host on its way.
    void init();
    void initGUI();
    void initClientInfo();
    // Sends the exit segment and marks the exit that the next run carries out.
    void exitGame();
    void connectServer(_uivm* waiting, _wstring* address);
    void disConnectServer();
    // GL set-up for a new surface (on the GL thread).
    void onSurfaceCreated();
    void onSurfaceChanged(int width, int height);
    void viewSizeChange(int width, int height);

    // ------------------------------------------------------------- the tick
    // One loop step: 0 when it carried out the exit, else 1.
    int run();
    // The frame's GL work, on the thread where a GL context is current.
    void glDraw();
    void cycleSegments();
    // Appends a received segment under the monitor keyed by the queue (any
    // thread); 0 and nothing done for a null segment or without a queue.
    int addSegment(_UASegment* segment);
    // As addSegment, taking over the caller's reference (1), or leaving it
    // to the caller (0); the connection stack's socket thread uses it.
    int takeSegment(_UASegment* segment);
    // The segment's request id when it went to the connection stack; -1
    // when nothing was sent.
    int sendRequest(_UASegment* segment);
    // Marks a reset of the mode for the next tick.
    void resetClent(int mode);

    // ----------------------------------------------------------------- keys
    // Two bits per key code k (0 to 31): bit 2k pressed since the last
    // tick, bit 2k+1 held, in a 64-bit state kept as two words.
    void keyPressed(int key);
    void keyReleased(int key);
    void sendKeyDown(int key);
    void sendKeyUp(int key);
    void sendKeyPressed(int key);
    void setKeyFlag2();
    void clearKeyFlag2();
    bool isKeyPressed(int key, unsigned char consume);
    bool isAnyKeyPressed() const;
    // The first key of the array that isKeyPressed reports; -1 for none.
    int multiKeyCheck(_intarr* keys, unsigned char consume);
    void forceKeyPressed(int key);
    void clearKeys();
    void clearKeyStates();
    // Hands one input to the GUI when a UI program is loaded (true), else
    // empties the GUI's queue (false).
    bool gatherGUIInput(int type, int a, int b);

    // Pointer events with and without a GUI.
    static constexpr int32_t kNoPointer = static_cast<int32_t>(0x80000000u);

    uint32_t keyState[2] = {0, 0};     // low word: keys 0-15, high: 16-31
    uint32_t keySnapshot[2] = {0, 0};  // copied at the start of each tick
    int32_t lastHeartbeatTime = 0;
    int16_t viewHeight = 0;
    int16_t viewWidth = 0;
    float viewScale = -1.0f;
    _UASegment* currentSegment = nullptr;
    _vector* receivedQueue = nullptr;
    uint8_t exitRequested = 0;
    GLoading* loading = nullptr;
    int32_t frameCounter = 0;
    _GameWorld* world = nullptr;
    CUAStack* uaStack = nullptr;
    CGLGraphics* graphics = nullptr;
    ResourceManager* resourceManager = nullptr;
    SpriteManager* spriteManager = nullptr;
    ResourceAsyncLoader* asyncLoader = nullptr;
    _GTLManager* gtlManager = nullptr;
    _RukParticleEffectManager* effectManager = nullptr;
    uint8_t inputLocked = 0;
    uint8_t sizeChanged = 0;
    uint8_t resetPending = 0;
    uint8_t needRecEvent = 0;
    int32_t resetMode = 0;
    _RukAnimateSet* tapAnimateSet = nullptr;
    _animateplayer* tapPlayer = nullptr;
    int32_t lastPointerX = 0;
    int32_t lastPointerY = 0;
    uint8_t dragging = 0;
    int32_t fontSize = 0;

    static int64_t lastPaintCount;
    static int64_t lastAtomicCount;

private:
    void paintTextureStatistics(CGLGraphics* canvas);
    // Shared by a release and a cancel.
    void pointerUp(int x, int y, int guiType, int eventType);
};

// A new reference to the frame canvas of the game main object, or null.
struct _graphic;
_graphic* extapi_GetSystemGraphics();

// The identity file's 104-byte layout: count byte, then the serial's bytes at
// 10, 13, 16..., random filler elsewhere. Exposed for tests.
constexpr int kClientIdFileSize = 104;
constexpr int kClientIdMaxBytes = 31;
// Reads the serial from the file at the path: a new string, or null for a
// missing file; a damaged one is deleted and gives an empty string.
_wstring* gamemain_loadClientID(_wstring* path);
// Writes the serial (at most 31 UTF-8 bytes kept) to the path through a
// temporary file renamed into place, mode 0600; 1 on success.
int gamemain_saveClientID(_wstring* path, _wstring* serial);
