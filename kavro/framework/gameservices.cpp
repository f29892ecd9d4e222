// The one place the game main object's service table is filled: each slot
// bound to the module that provides it; managers not in the build yet leave
// their slots null.
#include "kavro/framework/gameservices.h"

#include "cpci/sound.h"
#include "cpci/system.h"
#include "kavro/framework/global.h"
#include "kavro/vm/uivm.h"
#include "particles/ParticleSystemManager.h"
#include "particles/StringInterface.h"

GameServices g_gameServices;

namespace {

void sound_cycle() {
    if (GLOBAL && GLOBAL->soundManager)
        soundmanager_cycle(GLOBAL->soundManager);
}

void sound_stop_all() {
    if (GLOBAL && GLOBAL->soundManager)
        soundmanager_stopAll(GLOBAL->soundManager);
}

void particles_update(float seconds) { ParticleSystemManager::getSingletonPtr()->update(seconds); }

void particles_free() {
    ParticleSystemManager::freeInstance();
    StringInterface::cleanupDictionary();
}

struct InstallAtLoad {
    InstallAtLoad() { gameservices_reset(); }
} g_install;

}  // namespace

void gameservices_reset() {
    g_gameServices = GameServices{};
    GameServices& s = g_gameServices;

    s.progs.freeRuntime = uivm_free_runtime_environment;

    s.engine.soundCycle = sound_cycle;
    s.engine.soundStopAll = sound_stop_all;
    s.engine.particlesUpdate = particles_update;
    s.engine.particlesFree = particles_free;
    s.engine.cleanCacheFolder = system_cleanCacheFolder;
}
