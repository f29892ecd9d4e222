// CylinderEmitter ("Cylinder"): particles start inside a cylinder around the emitter's position.
#pragma once

#include "particles/emitters/AreaEmitter.h"
#include "particles/core/ParticleEmitterFactory.h"

class CylinderEmitter : public AreaEmitter {
public:
    explicit CylinderEmitter(ParticleSystem* psys);
    ~CylinderEmitter() override {}
    using Particle::init;

    void init(ParticleSystem* psys) override;
    void _initParticle(Particle* pParticle) override;
};

KAVRO_EMITTER_FACTORY(CylinderEmitterFactory, CylinderEmitter, "Cylinder")
