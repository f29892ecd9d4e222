// The game's main object: the engine's behaviour plus the game's hooks.
#include "game/gamemainex.h"

#include "cpci/host/device.h"
#include "game/base/gameconfigex.h"
#include "game/world/gameworldex.h"
#include "game/base/objectex.h"
#include "game/syscalls/syscallex.h"
#include "framework/gameservices.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "lib/string.h"

// Plugs the game's own parts into the engine's main object: the engine asks it for the
// configuration, the world and the hooks that free, print and serve script objects, and initGame
// then loads the first script program. Several overrides simply pass on to GameMain.
GameMainEx::GameMainEx() {}

GameMainEx::~GameMainEx() {}

// The game starts with its connection program; the frame counter keeps
// running across resets.
void GameMainEx::initGame() {
    _GTLManager* manager = getGTLManagerNR();
    // The loader is an optional service pointer, so both it and the manager are checked before a
    // name is built.
    if (!manager || !g_gameServices.progs.loadVMGame)
        return;
    _wstring* name = string_create4(kGtlFirstProgram);
    g_gameServices.progs.loadVMGame(manager, name, kGtlUI);
    object_free(reinterpret_cast<_object*>(name));
}

GameConfig* GameMainEx::createConfig() { return new GameConfigEx(); }

_GameWorld* GameMainEx::createWorld() { return GameWorldEx_create(); }

_gamesprite* GameMainEx::getRoleNR() {
    // The role is returned without an added reference, so the caller must not release it.
    _GameWorldEx* world = GameWorldEx_of(GameMain::world);
    return world ? reinterpret_cast<_gamesprite*>(world->role) : nullptr;
}

void GameMainEx::cycle() {
    // The snapshot comes first, so that everything run by the engine's cycle sees the keys as
    // taken for this tick.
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
