// GameMain: the application core, one instance held by the process object
// and reached through GameMain::getInstance; the game layer derives its own.
// It keeps the view size and scale and the input state, and runs the loop
// step. The managers it owns come with the engine core.
#pragma once

#include <cstdint>

#include "lib/object.h"
#include "kavro/framework/global.h"

struct _wstring;
struct _vector;
struct _GameWorld;
struct _gamesprite;
class GameConfig;

class GameMain : public BaseObject {
public:
    GameMain();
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

    // The game main object of the process object, or null.
    static GameMain* getInstance();
    // Logical view size and the screen-to-logical scale (cached once it is
    // greater than 0); 0 without an instance.
    static int getViewWidth();
    static int getViewHeight();
    static float getViewScale();
    static float GetControlScale() { return 1.0f; }

    void setViewWidth(short width) { viewWidth = width; }
    void setViewHeight(short height) { viewHeight = height; }

    // Start-up, once: installs the game hooks, reports progress, sets the
    // client-information variables, then initGame.
    void init();
    void initGUI();
    void initClientInfo();
    // Marks the exit that the next run carries out.
    void exitGame();
    // GL set-up for a new surface (on the GL thread).
    void onSurfaceCreated();
    void onSurfaceChanged(int width, int height);
    void viewSizeChange(int width, int height);

    // One loop step: 0 when it carried out the exit, else 1.
    int run();
    // The frame's GL work, on the thread where a GL context is current.
    void glDraw();
    void resetClent(int mode);

    // Keys: two bits per key code k (bit 2k pressed since the last tick,
    // bit 2k+1 held) in a 64-bit state kept as two words.
    void keyPressed(int key);
    void keyReleased(int key);
    void setKeyFlag2();
    void clearKeyFlag2();
    bool isKeyPressed(int key, unsigned char consume);
    void clearKeyStates();

    uint32_t keyState[2] = {0, 0};     // low word: keys 0-15, high: 16-31
    uint32_t keySnapshot[2] = {0, 0};  // copied at the start of each tick
    int32_t lastHeartbeatTime = 0;
    int16_t viewHeight = 0;
    int16_t viewWidth = 0;
    float viewScale = -1.0f;
    _vector* receivedQueue = nullptr;
    uint8_t exitRequested = 0;
    int32_t frameCounter = 0;
    uint8_t inputLocked = 0;
    uint8_t sizeChanged = 0;
    uint8_t resetPending = 0;
    uint8_t needRecEvent = 0;
    int32_t resetMode = 0;
    int32_t lastPointerX = 0;
    int32_t lastPointerY = 0;
    uint8_t dragging = 0;
    int32_t fontSize = 0;
};
