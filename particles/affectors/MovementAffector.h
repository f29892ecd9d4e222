// MovementAffector ("Movement"): drives particle velocities in the frame of
// the playing effect: an optional random start velocity for new particles,
// and a constant acceleration plus a random jitter on every step, both
// turned by the effect's orientation.
#pragma once

#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/maths/Vector3.h"

class MovementAffector : public ParticleAffector {
public:
#define KAVRO_MV_CMD(Name)                                         \
    class Name : public ParamCommand {                             \
    public:                                                        \
        std::string doGet(const void* target) const override;      \
        void doSet(void* target, const std::string& val) override; \
    };
    KAVRO_MV_CMD(CmdUseStartVelocity)
    KAVRO_MV_CMD(CmdStartVelocityMin)
    KAVRO_MV_CMD(CmdStartVelocityMax)
    KAVRO_MV_CMD(CmdAcceleration)
    KAVRO_MV_CMD(CmdVelocityLossMin)
    KAVRO_MV_CMD(CmdVelocityLossMax)
    KAVRO_MV_CMD(CmdRandomnessMin)
    KAVRO_MV_CMD(CmdRandomnessMax)
#undef KAVRO_MV_CMD

    explicit MovementAffector(ParticleSystem* psys);
    ~MovementAffector() override {}

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _initParticle(Particle* pParticle) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Written directly by the commands and the template reader.
    bool mUseStartVelocity;
    Vector3 mStartVelocityMin;
    Vector3 mStartVelocityMax;
    Vector3 mAcceleration;
    // Stored and handed on only: the movement does not use it.
    Vector3 mVelocityLossMin;
    Vector3 mVelocityLossMax;
    Vector3 mRandomnessMin;
    Vector3 mRandomnessMax;

    static CmdUseStartVelocity msUseStartVelocityCmd;
    static CmdStartVelocityMin msStartVelocityMinCmd;
    static CmdStartVelocityMax msStartVelocityMaxCmd;
    static CmdAcceleration msAccelerationCmd;
    static CmdVelocityLossMin msVelocityLossMinCmd;
    static CmdVelocityLossMax msVelocityLossMaxCmd;
    static CmdRandomnessMin msRandomnessMinCmd;
    static CmdRandomnessMax msRandomnessMaxCmd;

protected:
    void setDefaults();
};

class MovementAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "Movement"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new MovementAffector(psys); }
};
