// DeflectorPlaneAffector ("DeflectorPlane"): bounces particles off one
// plane. A particle in front of the plane that would reach or pass it in
// the coming motion step is moved back and its direction mirrored at the
// plane and scaled by the bounce factor.
#pragma once

#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/maths/Vector3.h"

class DeflectorPlaneAffector : public ParticleAffector {
public:
#define KAVRO_DP_CMD(Name)                                         \
    class Name : public ParamCommand {                             \
    public:                                                        \
        std::string doGet(const void* target) const override;      \
        void doSet(void* target, const std::string& val) override; \
    };
    KAVRO_DP_CMD(CmdPlanePoint)
    KAVRO_DP_CMD(CmdPlaneNormal)
    KAVRO_DP_CMD(CmdBounce)
#undef KAVRO_DP_CMD

    explicit DeflectorPlaneAffector(ParticleSystem* psys);
    ~DeflectorPlaneAffector() override {}

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Stored as given: the normal is not normalised.
    void setPlanePoint(const Vector3& pos) { mPlanePoint = pos; }
    Vector3 getPlanePoint() const { return mPlanePoint; }
    void setPlaneNormal(const Vector3& normal) { mPlaneNormal = normal; }
    Vector3 getPlaneNormal() const { return mPlaneNormal; }
    void setBounce(float bounce) { mBounce = bounce; }
    float getBounce() const { return mBounce; }

    static CmdPlanePoint msPlanePointCmd;
    static CmdPlaneNormal msPlaneNormalCmd;
    static CmdBounce msBounceCmd;

protected:
    Vector3 mPlanePoint;
    Vector3 mPlaneNormal;
    float mBounce;
};

class DeflectorPlaneAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "DeflectorPlane"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new DeflectorPlaneAffector(psys); }
};
