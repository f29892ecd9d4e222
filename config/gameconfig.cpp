// The engine configuration's defaults and the release of what it owns.
#include "config/gameconfig.h"

#include <initializer_list>

#include "cpci/system/system.h"
#include "lib/hashtable.h"
#include "lib/keymaker.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"

// Creates the containers, key makers and extension strings that the engine shares through one
// global pointer, and later releases them together with members that are filled in elsewhere. The
// two creator hooks are read during construction, so they must be in place before an instance is
// made. After construction, init hands control to the virtual load, where a derived class can
// supply its settings.
GameConfig* GAME_CONFIG = nullptr;
// Filled by the services install (jni/entry/services.cpp).
GameConfigMakers GAME_CONFIG_MAKERS = {nullptr, nullptr};

GameConfig::GameConfig() {
    tickPlayers = objectarr_create(16);
    keptUiTable = hashtable_create(20);
    quests = vector_create();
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

// Also covers owned members that start null and are set outside the constructor, such as the
// folders. worldVm is left out because it is borrowed.
GameConfig::~GameConfig() {
    release_field_if_freed(tickPlayers);
    release_field_if_freed(keptUiTable);
    release_field_if_freed(numberImageSet);
    // The list holds the addresses of the fields, so each call works on the member itself and not
    // on a copy of its pointer.
    for (_wstring** ext : {&extPkg, &extCtn, &extRuk, &extEtf, &extEtd, &extPng, &extMid, &extMp3, &extAk, &extEp,
                           &extPec, &extJpg, &extWav})
        release_field_if_freed(*ext);
    release_field_if_freed(workFolder);
    release_field_if_freed(resourceFolder);
    release_field_if_freed(scriptFolder);
    release_field_if_freed(scriptFile);
    release_field_if_freed(serverAddress);
    release_field_if_freed(packageFolder);
    release_field_if_freed(apkPath);
    release_field_if_freed(scriptPlayers);
    release_field_if_freed(animateCache);
    release_field_if_freed(quests);
    release_field_if_freed(handleKeyMaker);
    release_field_if_freed(requestKeyMaker);
    release_field_if_freed(vmEventQueue);
    release_field_if_freed(endOfTickMarker);
    release_field_if_freed(eventListeners);
    release_field_if_freed(separateAnimates);
    release_field_if_freed(collisionTarget);
}

void GameConfig::init() {
    // A derived load is reached only once the object is fully constructed; called from the base
    // constructor, this would run the empty version below.
    load();
}

void GameConfig::load() {}
