/*
 * Places each particle at three independent random fractions of the half-axes, drawn one after
 * another so that their order is fixed before emitAt receives them.
 */
#include "particles/emitters/BoxEmitter.h"

#include "particles/maths/Math.h"

BoxEmitter::BoxEmitter(ParticleSystem* psys) : AreaEmitter(psys) { initDefaults("Box"); }

void BoxEmitter::init(ParticleSystem* psys) {
    ParticleEmitter::init(psys);
    initDefaults("Box");
}

void BoxEmitter::_initParticle(Particle* p) {
    p->resetDimensions();
    float a = Math::SymmetricRandom();
    float b = Math::SymmetricRandom();
    float c = Math::SymmetricRandom();
    emitAt(p, a, b, c);
}
