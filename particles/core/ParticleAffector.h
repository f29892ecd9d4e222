// ParticleAffector: the base of every affector type. An affector may prepare
// each new particle once (_initParticle) and acts on every live particle of
// its system once per update (_affectParticles).
#pragma once

#include <string>

#include "particles/params/StringInterface.h"

class Particle;
class ParticleSystem;

class ParticleAffector : public StringInterface {
public:
    explicit ParticleAffector(ParticleSystem* parent) : mParent(parent) {}
    ~ParticleAffector() override {}

    // Copies nothing here; each type copies its own fields into an affector
    // of the same type.
    void copyParametersTo(StringInterface*) const override {}
    virtual void init(ParticleSystem* parent) { mParent = parent; }
    virtual void _initParticle(Particle*) {}
    virtual void _affectParticles(ParticleSystem* pSystem, float timeElapsed) = 0;

    const std::string& getType() const { return mType; }
    ParticleSystem* getParentSystem() const { return mParent; }

protected:
    std::string mType;
    ParticleSystem* mParent;
};
