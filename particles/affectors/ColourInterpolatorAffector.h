// ColourInterpolatorAffector ("ColourInterpolator"): sets each particle's
// colour by interpolating between six colour stages placed over its life.
#pragma once

#include "particles/core/AffectorStages.h"
#include "particles/maths/ColourValue.h"
#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"

class ColourInterpolatorAffector : public ParticleAffector {
public:
    static constexpr unsigned kMaxStages = kAffectorStages;

    // Stage commands hold the stage they serve.
    class CmdColourAdjust : public StageParamCommand {
    public:
        std::string doGet(const void* target) const override;
        void doSet(void* target, const std::string& val) override;
    };
    class CmdTimeAdjust : public StageParamCommand {
    public:
        std::string doGet(const void* target) const override;
        void doSet(void* target, const std::string& val) override;
    };

    explicit ColourInterpolatorAffector(ParticleSystem* psys);
    ~ColourInterpolatorAffector() override {}

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Stages 6 and above do not exist: setting one changes nothing and
    // reading one gives the stage default, (0.5, 0.5, 0.5, 0) and 1.
    void setColourAdjust(unsigned index, ColourValue colour);
    ColourValue getColourAdjust(unsigned index) const;
    void setTimeAdjust(unsigned index, float time);
    float getTimeAdjust(unsigned index) const;

    static CmdColourAdjust msColourCmd[kMaxStages];
    static CmdTimeAdjust msTimeCmd[kMaxStages];

protected:
    void setDefaults();

    ColourValue mColourAdj[kMaxStages];
    float mTimeAdj[kMaxStages];
};

class ColourInterpolatorAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "ColourInterpolator"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new ColourInterpolatorAffector(psys); }
};
