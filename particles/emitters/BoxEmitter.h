// BoxEmitter ("Box"): particles start inside a box around the emitter's position.
#pragma once

#include "particles/emitters/AreaEmitter.h"
#include "particles/core/ParticleEmitterFactory.h"

class BoxEmitter : public AreaEmitter {
public:
    explicit BoxEmitter(ParticleSystem* psys);
    ~BoxEmitter() override {}
    using Particle::init;

    void init(ParticleSystem* psys) override;
    void _initParticle(Particle* pParticle) override;
};

KAVRO_EMITTER_FACTORY(BoxEmitterFactory, BoxEmitter, "Box")
