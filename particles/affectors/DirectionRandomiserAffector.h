// DirectionRandomiserAffector ("DirectionRandomiser"): adds a random
// perturbation to the direction of a random share of the particles on every
// step, optionally keeping each particle's speed.
#pragma once

#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"

// Holds settings only and remembers nothing about single particles, so the choice is made afresh
// on every step: a particle moved in one step may be left alone in the next.
class DirectionRandomiserAffector : public ParticleAffector {
public:
// Declares one command class per parameter. Each use needs matching doGet and doSet bodies in the
// .cpp.
#define KAVRO_DR_CMD(Name)                                         \
    class Name : public ParamCommand {                             \
    public:                                                        \
        std::string doGet(const void* target) const override;      \
        void doSet(void* target, const std::string& val) override; \
    };
    KAVRO_DR_CMD(CmdRandomness)
    KAVRO_DR_CMD(CmdScope)
    KAVRO_DR_CMD(CmdKeepVelocity)
#undef KAVRO_DR_CMD

    explicit DirectionRandomiserAffector(ParticleSystem* psys);
    ~DirectionRandomiserAffector() override {}

    // dest has to be a DirectionRandomiserAffector, since it is cast without a check.
    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // The largest change per axis and second, drawn between -v and v.
    void setRandomness(float v) { mRandomness = v; }
    float getRandomness() const { return mRandomness; }
    // A fraction: 1 perturbs every particle, 0.5 about half of them.
    void setScope(float v) { mScope = v; }
    float getScope() const { return mScope; }
    // True keeps the speed and lets only the heading change; false lets the offsets change both.
    void setKeepVelocity(bool v) { mKeepVelocity = v; }
    bool getKeepVelocity() const { return mKeepVelocity; }

    // One set of commands serves all affectors of this class, as the affector to work on is passed
    // in as target.
    static CmdRandomness msRandomnessCmd;
    static CmdScope msScopeCmd;
    static CmdKeepVelocity msKeepVelocityCmd;

protected:
    float mRandomness;
    float mScope;
    bool mKeepVelocity;
};

class DirectionRandomiserAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "DirectionRandomiser"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new DirectionRandomiserAffector(psys); }
};
