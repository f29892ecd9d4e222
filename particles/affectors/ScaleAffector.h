// ScaleAffector ("Scaler"): grows or shrinks every live particle of its
// system by a constant rate per second, in width and height alike.
#pragma once

#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"

class ScaleAffector : public ParticleAffector {
public:
    class CmdScaleAdjust : public ParamCommand {
    public:
        std::string doGet(const void* target) const override;
        void doSet(void* target, const std::string& val) override;
    };

    explicit ScaleAffector(ParticleSystem* psys);
    ~ScaleAffector() override {}

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    void setAdjust(float rate) { mScaleAdj = rate; }
    float getAdjust() const { return mScaleAdj; }

    static CmdScaleAdjust msScaleCmd;

protected:
    float mScaleAdj;
};

class ScaleAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "Scaler"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new ScaleAffector(psys); }
};
