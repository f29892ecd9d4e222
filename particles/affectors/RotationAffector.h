// RotationAffector ("Rotator"): gives each new particle a random start
// rotation and rotation speed (both the negated draw from their ranges) and
// turns every live particle by its own speed on every step.
#pragma once

#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/maths/Radian.h"

// Holds only the ranges to draw from. The drawn angle and speed live on each Particle, so one
// affector can serve a whole system.
class RotationAffector : public ParticleAffector {
public:
// Declares a command class without data of its own. The affector to read or write arrives as
// target, so one static object per parameter is enough.
#define KAVRO_ROT_CMD(Name)                                        \
    class Name : public ParamCommand {                             \
    public:                                                        \
        std::string doGet(const void* target) const override;      \
        void doSet(void* target, const std::string& val) override; \
    };
    KAVRO_ROT_CMD(CmdRotationSpeedRangeStart)
    KAVRO_ROT_CMD(CmdRotationSpeedRangeEnd)
    KAVRO_ROT_CMD(CmdRotationRangeStart)
    KAVRO_ROT_CMD(CmdRotationRangeEnd)
#undef KAVRO_ROT_CMD

    explicit RotationAffector(ParticleSystem* psys);
    ~RotationAffector() override {}

    void copyParametersTo(StringInterface* dest) const override;
    // Resets all four ranges to zero, discarding earlier settings.
    void init(ParticleSystem* psys) override;
    // Has to run before _affectParticles can turn a particle by a speed drawn from these ranges.
    void _initParticle(Particle* pParticle) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Setters take radians, or radians per second for the speeds; text is converted by the
    // commands beforehand.
    void setRotationSpeedRangeStart(const Radian& v) { mRotationSpeedRangeStart = v; }
    void setRotationSpeedRangeEnd(const Radian& v) { mRotationSpeedRangeEnd = v; }
    void setRotationRangeStart(const Radian& v) { mRotationRangeStart = v; }
    void setRotationRangeEnd(const Radian& v) { mRotationRangeEnd = v; }
    const Radian& getRotationSpeedRangeStart() const { return mRotationSpeedRangeStart; }
    const Radian& getRotationSpeedRangeEnd() const { return mRotationSpeedRangeEnd; }
    const Radian& getRotationRangeStart() const { return mRotationRangeStart; }
    const Radian& getRotationRangeEnd() const { return mRotationRangeEnd; }

    static CmdRotationSpeedRangeStart msRotationSpeedRangeStartCmd;
    static CmdRotationSpeedRangeEnd msRotationSpeedRangeEndCmd;
    static CmdRotationRangeStart msRotationRangeStartCmd;
    static CmdRotationRangeEnd msRotationRangeEndCmd;

protected:
    // No order is enforced between start and end. Equal ends give every new particle the same
    // value.
    Radian mRotationSpeedRangeStart;
    Radian mRotationSpeedRangeEnd;
    Radian mRotationRangeStart;
    Radian mRotationRangeEnd;
};

class RotationAffectorFactory : public ParticleAffectorFactory {
public:
    // The same text as mType in the constructor, so change both together.
    std::string getName() const override { return "Rotator"; }
    // Returns a plain pointer from new and keeps no record of it, so deleting it is left to
    // others.
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new RotationAffector(psys); }
};
