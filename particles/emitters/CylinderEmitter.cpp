/*
 * Draws points in a box until one lies inside the cylinder, then hands it to emitAt.
 */
#include "particles/emitters/CylinderEmitter.h"

#include "particles/maths/Math.h"

CylinderEmitter::CylinderEmitter(ParticleSystem* psys) : AreaEmitter(psys) { initDefaults("Cylinder"); }

void CylinderEmitter::init(ParticleSystem* psys) {
    ParticleEmitter::init(psys);
    initDefaults("Cylinder");
}

void CylinderEmitter::_initParticle(Particle* p) {
    p->resetDimensions();
    float a, b, c;
    // Values of 0.8 and 0.7 for a and b give 1.13 and are redrawn; c runs along the axis and is
    // not tested.
    do {
        a = Math::SymmetricRandom();
        b = Math::SymmetricRandom();
        c = Math::SymmetricRandom();
    } while (a * a + b * b > 1.0f);
    emitAt(p, a, b, c);
}
