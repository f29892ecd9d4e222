// RingEmitter ("Ring"): particles start in an elliptic band around the
// emitter's position, spread over the depth; the inner size is the fraction
// of the two half-axes left empty.
#pragma once

#include "particles/emitters/AreaEmitter.h"
#include "particles/core/ParticleEmitterFactory.h"

class RingEmitter : public AreaEmitter {
public:
    KAVRO_EMITTER_COMMAND(CmdInnerX)
    KAVRO_EMITTER_COMMAND(CmdInnerY)

    explicit RingEmitter(ParticleSystem* psys);
    ~RingEmitter() override {}
    using Particle::init;

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _initParticle(Particle* pParticle) override;

    // Stores the pair only when both lie strictly between 0 and 1.
    void setInnerSize(float x, float y);
    void setInnerSizeX(float x) { mInnerSizex = x; }
    void setInnerSizeY(float y) { mInnerSizey = y; }
    float getInnerSizeX() const { return mInnerSizex; }
    float getInnerSizeY() const { return mInnerSizey; }

    static CmdInnerX msCmdInnerX;
    static CmdInnerY msCmdInnerY;

protected:
    float mInnerSizex;
    float mInnerSizey;
};

KAVRO_EMITTER_FACTORY(RingEmitterFactory, RingEmitter, "Ring")
