// ColourFadingAffector ("ColourFading"): sets each particle's whole colour
// from the part of its life that has passed: up to six colour stages, which
// may repeat over one life, then the alpha scaled by an opacity and by a
// fade-in at the start and a fade-out at the end of the life.
#pragma once

#include "particles/core/AffectorStages.h"
#include "particles/maths/ColourValue.h"
#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"

class ColourFadingAffector : public ParticleAffector {
public:
    static constexpr unsigned kMaxStages = kAffectorStages;

#define KAVRO_CFD_CMD(Name, Base)                                  \
    class Name : public Base {                                     \
    public:                                                        \
        std::string doGet(const void* target) const override;      \
        void doSet(void* target, const std::string& val) override; \
    };
    KAVRO_CFD_CMD(CmdRepeatTimes, ParamCommand)
    KAVRO_CFD_CMD(CmdOpacity, ParamCommand)
    KAVRO_CFD_CMD(CmdFadeInTime, ParamCommand)
    KAVRO_CFD_CMD(CmdFadeOutTime, ParamCommand)
    // Stage commands hold the stage they serve.
    KAVRO_CFD_CMD(CmdColourAdjust, StageParamCommand)
    KAVRO_CFD_CMD(CmdTimeAdjust, StageParamCommand)
#undef KAVRO_CFD_CMD

    explicit ColourFadingAffector(ParticleSystem* psys);
    ~ColourFadingAffector() override {}

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    // A new particle is fully transparent until its first step.
    void _initParticle(Particle* pParticle) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Stages 6 and above do not exist: setting one changes nothing and
    // reading one gives the stage default, (0.5, 0.5, 0.5, 0) and 1.
    void setColourAdjust(unsigned index, ColourValue colour);
    ColourValue getColourAdjust(unsigned index) const;
    void setTimeAdjust(unsigned index, float time);
    float getTimeAdjust(unsigned index) const;

    float mOpacity;
    float mFadeInTime;
    float mFadeOutTime;
    float mRepeatTimes;

    static CmdColourAdjust msColourCmd[kMaxStages];
    static CmdTimeAdjust msTimeCmd[kMaxStages];
    static CmdRepeatTimes msRepeatTimesCmd;
    static CmdOpacity msOpacityCmd;
    static CmdFadeInTime msFadeInTimeCmd;
    static CmdFadeOutTime msFadeOutTimeCmd;

protected:
    void setDefaults();
    float fadeFactor(float life) const;

    ColourValue mColourAdj[kMaxStages];
    float mTimeAdj[kMaxStages];
};

class ColourFadingAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "ColourFading"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new ColourFadingAffector(psys); }
};
