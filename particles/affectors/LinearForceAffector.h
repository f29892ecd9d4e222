// LinearForceAffector ("LinearForce"): pushes the direction of every live
// particle along one constant force vector (add) or halves its difference
// from it on every step (average).
#pragma once

#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/maths/Vector3.h"

class LinearForceAffector : public ParticleAffector {
public:
    // FA_ADD treats the vector as a change per second, FA_AVERAGE as the direction that particles
    // approach.
    enum ForceApplication { FA_AVERAGE = 0, FA_ADD = 1 };

    // Keeps no data of its own: the affector comes in as target, so one static object is enough
    // for all of them.
    class CmdForceVector : public ParamCommand {
    public:
        std::string doGet(const void* target) const override;
        void doSet(void* target, const std::string& val) override;
    };
    // Exactly "average" or "add"; any other text changes nothing.
    class CmdForceApp : public ParamCommand {
    public:
        std::string doGet(const void* target) const override;
        void doSet(void* target, const std::string& val) override;
    };

    explicit LinearForceAffector(ParticleSystem* psys);
    ~LinearForceAffector() override {}

    // Copies the vector and the mode into dest, which has to be a LinearForceAffector.
    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Stored as given, length included: the length sets the acceleration in add mode and the final
    // speed in average mode.
    void setForceVector(const Vector3& force) { mForceVector = force; }
    Vector3 getForceVector() const { return mForceVector; }
    void setForceApplication(ForceApplication fa) { mForceApplication = fa; }
    ForceApplication getForceApplication() const { return mForceApplication; }

    static CmdForceVector msForceVectorCmd;
    static CmdForceApp msForceAppCmd;

protected:
    Vector3 mForceVector;
    // Read once at the start of each _affectParticles call, so a change takes effect from the next
    // call on.
    ForceApplication mForceApplication;
};

class LinearForceAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "LinearForce"; }
    // The object is made with new and no pointer to it is kept here, so its release is left to the
    // receiving side.
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new LinearForceAffector(psys); }
};
