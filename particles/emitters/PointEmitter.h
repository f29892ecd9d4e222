// PointEmitter ("Point"): every particle starts at the emitter's position.
#pragma once

#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleEmitterFactory.h"

class PointEmitter : public ParticleEmitter {
public:
    explicit PointEmitter(ParticleSystem* psys);
    ~PointEmitter() override {}
    using Particle::init;

    // The class adds no fields, so it has nothing to restore beyond the base state.
    void init(ParticleSystem* psys) override { ParticleEmitter::init(psys); }
    // The count comes from the base class alone; this kind only decides where a particle starts.
    uint16_t _getEmissionCount(float timeElapsed) override { return genConstantEmissionCount(timeElapsed); }
    void _initParticle(Particle* pParticle) override;
};

KAVRO_EMITTER_FACTORY(PointEmitterFactory, PointEmitter, "Point")
