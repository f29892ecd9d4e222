// The game's main object: the engine's behaviour plus the game's hooks.
#include "game/gamemainex.h"

#include "cpci/host/device.h"
#include "game/objectex.h"
#include "game/syscallex.h"
#include "lib/string.h"

GameMainEx::GameMainEx() {}

GameMainEx::~GameMainEx() {}

void GameMainEx::initGame() { GameMain::initGame(); }

GameConfig* GameMainEx::createConfig() { return GameMain::createConfig(); }

_GameWorld* GameMainEx::createWorld() { return GameMain::createWorld(); }

_gamesprite* GameMainEx::getRoleNR() { return nullptr; }

void GameMainEx::cycle() {
    setKeyFlag2();
    GameMain::cycle();
}

void GameMainEx::paint() { GameMain::paint(); }

void GameMainEx::clear() { GameMain::clear(); }

_wstring* GameMainEx::getUIModel() { return GameMain::getUIModel(); }

_wstring* GameMainEx::getModel() { return string_create4("Android"); }

_wstring* GameMainEx::getClientVersion() { return getAndroidClientVersion(); }

ObjectFreeFunc GameMainEx::getObjectFreeFuncPtr() { return objectex_free; }

ObjectToStringFunc GameMainEx::getObjectToStringFuncPtr() { return objectex_to_string; }

VMSyscallFunc GameMainEx::getVMSyscallFuncPtr() { return syscall_ex; }
