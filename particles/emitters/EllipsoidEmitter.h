// EllipsoidEmitter ("Ellipsoid"): particles start inside a ellipsoid around the emitter's position.
#pragma once

#include "particles/emitters/AreaEmitter.h"
#include "particles/core/ParticleEmitterFactory.h"

class EllipsoidEmitter : public AreaEmitter {
public:
    explicit EllipsoidEmitter(ParticleSystem* psys);
    ~EllipsoidEmitter() override {}
    using Particle::init;

    void init(ParticleSystem* psys) override;
    void _initParticle(Particle* pParticle) override;
};

KAVRO_EMITTER_FACTORY(EllipsoidEmitterFactory, EllipsoidEmitter, "Ellipsoid")
