// HollowEllipsoidEmitter ("HollowEllipsoid"): particles start inside an
// ellipsoid shell; the inner size is the fraction of each half-axis left
// empty.
#pragma once

#include "particles/emitters/EllipsoidEmitter.h"

// Takes size and axes from AreaEmitter, but overrides _initParticle, so the rejection loop of
// EllipsoidEmitter does not run for it.
class HollowEllipsoidEmitter : public EllipsoidEmitter {
public:
    KAVRO_EMITTER_COMMAND(CmdInnerX)
    KAVRO_EMITTER_COMMAND(CmdInnerY)
    KAVRO_EMITTER_COMMAND(CmdInnerZ)

    explicit HollowEllipsoidEmitter(ParticleSystem* psys);
    ~HollowEllipsoidEmitter() override {}
    using Particle::init;

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _initParticle(Particle* pParticle) override;

    // Each fraction is the lower end of a range that ends at 1: 0 lets the scale of that axis go
    // down to the centre, while 1 on all three axes puts the particles on the outer surface.
    void setInnerSize(float x, float y, float z) { mInnerSize = Vector3(x, y, z); }
    void setInnerSizeX(float x) { mInnerSize.x = x; }
    void setInnerSizeY(float y) { mInnerSize.y = y; }
    void setInnerSizeZ(float z) { mInnerSize.z = z; }
    float getInnerSizeX() const { return mInnerSize.x; }
    float getInnerSizeY() const { return mInnerSize.y; }
    float getInnerSizeZ() const { return mInnerSize.z; }

    // Shared by all instances, since a command gets its target emitter as an argument of doGet or
    // doSet.
    static CmdInnerX msCmdInnerX;
    static CmdInnerY msCmdInnerY;
    static CmdInnerZ msCmdInnerZ;

protected:
    Vector3 mInnerSize;
};

KAVRO_EMITTER_FACTORY(HollowEllipsoidEmitterFactory, HollowEllipsoidEmitter, "HollowEllipsoid")
