// The one place the game main object's service table is filled: each slot
// bound to the module that provides it; managers not in the build yet leave
// their slots null. The table is constant-initialised, so it is complete
// before any code of the process runs.
#include "kavro/framework/gameservices.h"

#include "cpci/host/sound.h"
#include "cpci/system/system.h"
#include "image/RukParticleEffect.h"
#include "kavro/framework/global.h"
#include "kavro/framework/resourcebindings.h"
#include "kavro/ua/uasegment.h"
#include "kavro/vm/uivm.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/params/StringInterface.h"
#include "render/GLGraphics.h"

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

void effects_draw_all(_RukParticleEffectManager* manager, CGLGraphics* canvas) {
    ParticleEffectManager_drawAll(manager, canvas ? canvas->asGraphic() : nullptr);
}

int segment_type(_UASegment* segment) { return segment->type; }

bool segment_handled(_UASegment* segment) { return segment->handled != 0; }

constexpr GameServices defaults() {
    GameServices s{};
    s.net.segmentCreate = UASegment_create1;
    s.net.segmentWriteInt = UASegment_writeInt;
    s.net.segmentReadInt = UASegment_readInt;
    s.net.segmentType = segment_type;
    s.net.segmentHandled = segment_handled;
    s.net.segmentReset = UASegment_reset;

    // res: resource manager, background loader, loading overlay, animation cache.
    resourcebindings_slots(s.res);

    s.progs.freeRuntime = uivm_free_runtime_environment;

    // 2D effects.
    s.sprites.effectsCreate = RukParticleEffectManager_create;
    s.sprites.effectsCycle = ParticleEffectManager_cycle;
    s.sprites.effectsDrawAll = effects_draw_all;

    s.engine.soundCycle = sound_cycle;
    s.engine.soundStopAll = sound_stop_all;
    s.engine.particlesUpdate = particles_update;
    s.engine.particlesFree = particles_free;
    s.engine.cleanCacheFolder = system_cleanCacheFolder;
    return s;
}

}  // namespace

GameServices g_gameServices = defaults();

void gameservices_reset() { g_gameServices = defaults(); }
