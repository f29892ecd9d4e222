// The engine configuration's defaults and the release of what it owns.
#include "kavro/framework/config/gameconfig.h"

#include <initializer_list>

#include "cpci/system/system.h"
#include "lib/hashtable.h"
#include "lib/keymaker.h"
#include "lib/string.h"
#include "lib/vector.h"

// Builds and tears down the engine's shared settings object, which GameMain::init creates through
// createConfig and stores in GAME_CONFIG after deleting any earlier one. The constructor makes the
// containers, key makers and file extension strings, and the destructor passes the owned objects
// to release.
GameConfig* GAME_CONFIG = nullptr;
// Filled by the services install (kavro/framework/entry/services.cpp).
GameConfigMakers GAME_CONFIG_MAKERS = {nullptr, nullptr};

namespace {

// Takes the pointer by reference so that the member itself can be cleared. That happens only when
// object_free returns 0; after any other result the member keeps its address.
template <typename T>
void release(T*& field) {
    if (field && object_free(reinterpret_cast<_object*>(field)) == 0)
        field = nullptr;
}

}  // namespace

GameConfig::GameConfig() {
    tickPlayers = objectarr_create(16);
    keptUiTable = hashtable_create(20);
    quests = vector_create();
    // The makers are read only during construction, so they must be set before it; a null maker
    // skips its object.
    if (GAME_CONFIG_MAKERS.createAnimateCache)
        animateCache = GAME_CONFIG_MAKERS.createAnimateCache();
    vmEventQueue = vector_create();
    endOfTickMarker = integer_create(0);
    eventListeners = hashtable_create(2);
    handleKeyMaker = keymaker_create();
    requestKeyMaker = keymaker_create();
    if (GAME_CONFIG_MAKERS.createSeparateAnimate)
        separateAnimates = GAME_CONFIG_MAKERS.createSeparateAnimate();
    extPkg = string_create4(".pkg");
    extCtn = string_create4(".ctn");
    extRuk = string_create4(".ruk");
    extEtf = string_create4(".etf");
    extEtd = string_create4(".etd");
    extPng = string_create4(".png");
    extMid = string_create4(".mid");
    extMp3 = string_create4(".mp3");
    extAk = string_create4(".ak");
    extEp = string_create4(".ep");
    extPec = string_create4(".pec");
    extJpg = string_create4(".jpg");
    extWav = string_create4(".wav");
    startTime = engineclock_now();
}

GameConfig::~GameConfig() {
    release(tickPlayers);
    release(keptUiTable);
    release(numberImageSet);
    // The list holds the members' addresses, so release clears the members and not copies.
    for (_wstring** ext : {&extPkg, &extCtn, &extRuk, &extEtf, &extEtd, &extPng, &extMid, &extMp3, &extAk, &extEp,
                           &extPec, &extJpg, &extWav})
        release(*ext);
    // The constructor does not create this or the next seven members; release skips those still
    // null.
    release(workFolder);
    release(resourceFolder);
    release(scriptFolder);
    release(scriptFile);
    release(serverAddress);
    release(packageFolder);
    release(apkPath);
    release(scriptPlayers);
    release(animateCache);
    release(quests);
    release(handleKeyMaker);
    release(requestKeyMaker);
    release(vmEventQueue);
    release(endOfTickMarker);
    release(eventListeners);
    release(separateAnimates);
    release(collisionTarget);
}

// GameMain::init calls this after construction, then sets bodyFilesCompressed to 1, overriding any
// value set here.
void GameConfig::init() {
    load();
}

void GameConfig::load() {}
