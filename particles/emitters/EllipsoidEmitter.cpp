/*
 * Draws points in a box until one lies inside the unit sphere, which emitAt stretches to the
 * half-axes.
 */
#include "particles/emitters/EllipsoidEmitter.h"

#include "particles/maths/Math.h"

EllipsoidEmitter::EllipsoidEmitter(ParticleSystem* psys) : AreaEmitter(psys) { initDefaults("Ellipsoid"); }

void EllipsoidEmitter::init(ParticleSystem* psys) {
    ParticleEmitter::init(psys);
    initDefaults("Ellipsoid");
}

void EllipsoidEmitter::_initParticle(Particle* p) {
    p->resetDimensions();
    float a, b, c;
    // Three values of 0.6 give 1.08 and are redrawn, though any two of them alone would pass.
    do {
        a = Math::SymmetricRandom();
        b = Math::SymmetricRandom();
        c = Math::SymmetricRandom();
    } while (a * a + b * b + c * c > 1.0f);
    emitAt(p, a, b, c);
}
