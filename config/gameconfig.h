// GameConfig: the engine's configuration defaults and the process-wide state
// several subsystems share through the one instance GAME_CONFIG (map layers,
// movement constants, the animation cache, tick players, the VM event queue,
// key makers, the last touches, resource extensions, folders, the clocks).
// The game layer derives from it and reads its configuration file in load.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _hashtable;
struct _vector;
struct _keymaker;
struct _imageset;
struct _uivm;
struct _animatecache;
struct _gameseparateanimate;

// Makers of the two members whose modules come later than the configuration
// (the animation cache and the table of separately drawn animations). Each
// module installs its maker; a missing maker leaves the member null.
struct GameConfigMakers {
    _animatecache* (*createAnimateCache)();
    _gameseparateanimate* (*createSeparateAnimate)();
};
extern GameConfigMakers GAME_CONFIG_MAKERS;

class GameConfig : public BaseObject {
public:
    GameConfig();
    ~GameConfig() override;
    // Calls load once (right after construction).
    void init();
    // The engine's own configuration has nothing to read.
    virtual void load();

    int32_t mapLayerCount = 7;
    // What one map may take because of its file (the map reader's limits):
    // terrain tiles, and bytes of data made from the file.
    int64_t mapTileCap = int64_t{1} << 22;
    int64_t mapDataCap = int64_t{64} << 20;
    int32_t farmNpcLayer = 2;
    int32_t reserved1 = 80;
    int32_t reserved2 = 1000;
    int32_t reserved3 = 3;
    int32_t stepFactor = 80;
    int32_t animateCacheMode = 0;
    _objectarr* tickPlayers = nullptr;    // always 16 slots
    _objectarr* scriptPlayers = nullptr;  // the template players, null until a script makes them
    uint8_t spareFlag = 0;                // set by scripts; nothing reads it
    _imageset* numberImageSet = nullptr;
    _hashtable* keptUiTable = nullptr;
    int32_t targetSearchRange = 0;
    int32_t moneyDigitsFirstFrame = 0;
    int32_t flyingDigitsFirstFrame = 0;
    int32_t framesPerNumberStyle = 12;
    int32_t wayPointSetting = 0;
    int32_t reserved4 = 0;
    int32_t flyingTextSetting = 0;
    int32_t reserved5 = 20;
    int32_t gameValue = 0;
    uint8_t scriptFlag = 0;
    int32_t slideAttempts = 10;
    int32_t slideIncrement = 1;
    int32_t reserved6 = 0;
    int32_t reserved7 = 32;
    uint8_t bodyFilesCompressed = 0;
    uint8_t stepComputed = 0;
    int32_t questEventMask = 0;
    int32_t reserved8 = 0;
    _uivm* worldVm = nullptr;  // borrowed
    _vector* quests = nullptr;
    int32_t questWord = 0;
    int32_t questWord2 = 0;
    _animatecache* animateCache = nullptr;
    // Pointer positions x | y << 15; 0x80000000 when none. Written by the
    // host's input threads, read by the loop.
    int32_t lastPress = static_cast<int32_t>(0x80000000);
    int32_t lastRelease = static_cast<int32_t>(0x80000000);
    int32_t lastDrag = static_cast<int32_t>(0x80000000);
    _vector* vmEventQueue = nullptr;  // of _intarr {type, parameter}
    _integer* endOfTickMarker = nullptr;
    _hashtable* eventListeners = nullptr;
    _keymaker* handleKeyMaker = nullptr;
    _keymaker* requestKeyMaker = nullptr;
    int32_t reserved9 = 0;
    int32_t reserved10 = 0;
    _gameseparateanimate* separateAnimates = nullptr;
    _object* collisionTarget = nullptr;
    uint8_t reserved11 = 75;
    _wstring* extPkg = nullptr;
    _wstring* extCtn = nullptr;
    _wstring* extRuk = nullptr;
    _wstring* extEtf = nullptr;
    _wstring* extEtd = nullptr;
    _wstring* extPng = nullptr;
    _wstring* extMid = nullptr;
    _wstring* extMp3 = nullptr;
    _wstring* extAk = nullptr;
    _wstring* extEp = nullptr;
    _wstring* extPec = nullptr;
    _wstring* extJpg = nullptr;
    _wstring* extWav = nullptr;
    _wstring* workFolder = nullptr;
    _wstring* scriptFolder = nullptr;
    _wstring* resourceFolder = nullptr;
    _wstring* packageFolder = nullptr;
    _wstring* serverAddress = nullptr;
    _wstring* scriptFile = nullptr;
    int32_t serverPort = 7000;
    uint8_t scriptDebug = 0;
    // Set by the packaged configuration's "scriptDebug=1": only then is the
    // debugger's marker looked for.
    uint8_t scriptDebugAllowed = 0;
    int64_t startTime = 0;       // milliseconds: the time stamp's origin
    int64_t serverTimeBase = 0;  // local seconds when the server time was set
    int32_t serverTime = 0;      // the server's seconds at that moment
    uint8_t filesThroughHost = 0;
    _wstring* apkPath = nullptr;  // folder prefix of package files, "/" at its end
};

// The one instance; null before the game main object makes it and after it
// deletes it.
extern GameConfig* GAME_CONFIG;
