// GameMainEx: the game's main object, made by the entry bridge.
#pragma once

#include "framework/gamemain.h"

class GameMainEx : public GameMain {
public:
    GameMainEx();
    ~GameMainEx() override;

    void initGame() override;
    GameConfig* createConfig() override;
    _GameWorld* createWorld() override;
    _gamesprite* getRoleNR() override;
    // Takes the key snapshot, then the engine's cycle.
    void cycle() override;
    void paint() override;
    void clear() override;
    _wstring* getUIModel() override;
    // "Android".
    _wstring* getModel() override;
    _wstring* getClientVersion() override;
    ObjectFreeFunc getObjectFreeFuncPtr() override;
    ObjectToStringFunc getObjectToStringFuncPtr() override;
    VMSyscallFunc getVMSyscallFuncPtr() override;
};
