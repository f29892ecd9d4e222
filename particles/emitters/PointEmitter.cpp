/*
 * Starts each particle at the emitter's position and takes the rest of its state from the base
 * class generators.
 */
#include "particles/emitters/PointEmitter.h"

PointEmitter::PointEmitter(ParticleSystem* psys) : ParticleEmitter(psys, 0.0f, 0.0f) {
    mType = "Point";
    if (createParamDictionary("PointEmitter"))
        addBaseParameters();
}

void PointEmitter::_initParticle(Particle* p) {
    p->resetDimensions();
    p->position = mPosition;
    genEmissionColour(p->colour);
    genEmissionDirection(p->direction);
    genEmissionVelocity(p->direction);
    // One draw fills both fields, so a new particle has its whole life left.
    p->timeToLive = p->totalTimeToLive = genEmissionTTL();
}
