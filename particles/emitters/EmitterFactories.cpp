// Registration of the built-in emitter kinds.
#include "particles/emitters/EmitterFactories.h"

#include "particles/core/ParticleSystemManager.h"
#include "particles/emitters/BoxEmitter.h"
#include "particles/emitters/CylinderEmitter.h"
#include "particles/emitters/EllipsoidEmitter.h"
#include "particles/emitters/HollowEllipsoidEmitter.h"
#include "particles/emitters/PointEmitter.h"
#include "particles/emitters/PolarEmitter.h"
#include "particles/emitters/RingEmitter.h"

// Hands the manager one heap-allocated factory per emitter kind and keeps no pointer to them, so
// nothing here can free them later. A second call on the same manager would pass it a second set.
// A new emitter kind needs its header above and a line here.
void installEmitterFactories(ParticleSystemManager* manager) {
    manager->addEmitterFactory(new PointEmitterFactory());
    manager->addEmitterFactory(new BoxEmitterFactory());
    manager->addEmitterFactory(new EllipsoidEmitterFactory());
    manager->addEmitterFactory(new CylinderEmitterFactory());
    manager->addEmitterFactory(new RingEmitterFactory());
    manager->addEmitterFactory(new HollowEllipsoidEmitterFactory());
    manager->addEmitterFactory(new PolarEmitterFactory());
}
