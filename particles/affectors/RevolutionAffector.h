// RevolutionAffector ("Revolution"): makes particles circle about an axis
// through the system's scene node. Each step gives every particle the
// velocity that carries it to its position turned by the step's angle, plus
// an outward speed that is constant or follows up to six stages over its
// life.
#pragma once

#include "particles/core/AffectorStages.h"
#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/maths/Radian.h"
#include "particles/maths/Vector3.h"

class RevolutionAffector : public ParticleAffector {
public:
    static constexpr unsigned kMaxStages = kAffectorStages;

#define KAVRO_RV_CMD(Name, Base)                                   \
    class Name : public Base {                                     \
    public:                                                        \
        std::string doGet(const void* target) const override;      \
        void doSet(void* target, const std::string& val) override; \
    };
    KAVRO_RV_CMD(CmdRotationSpeed, ParamCommand)
    KAVRO_RV_CMD(CmdRotationAxis, ParamCommand)
    KAVRO_RV_CMD(CmdRadiusIncrement, ParamCommand)
    KAVRO_RV_CMD(CmdCenterOffsetMin, ParamCommand)
    KAVRO_RV_CMD(CmdCenterOffsetMax, ParamCommand)
    KAVRO_RV_CMD(CmdUseRadiusIncrementScale, ParamCommand)
    KAVRO_RV_CMD(CmdRepeatTimes, ParamCommand)
    // Stage commands hold the stage they serve.
    KAVRO_RV_CMD(CmdRadiusIncrementAdjust, StageParamCommand)
    KAVRO_RV_CMD(CmdTimeAdjust, StageParamCommand)
#undef KAVRO_RV_CMD

    explicit RevolutionAffector(ParticleSystem* psys);
    ~RevolutionAffector() override {}

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Stages 6 and above do not exist: setting one changes nothing and
    // reading one gives the stage default, 0 and 1.
    void setRadiusIncrementAdjust(unsigned index, float increment);
    float getRadiusIncrementAdjust(unsigned index) const;
    void setTimeAdjust(unsigned index, float time);
    float getTimeAdjust(unsigned index) const;

    // Written directly by the commands and the template reader.
    Radian mRotationSpeed;
    Vector3 mRotationAxis;
    float mRadiusIncrement;
    Vector3 mCenterOffsetMin;
    Vector3 mCenterOffsetMax;
    float mRepeatTimes;
    bool mUseRadiusIncrementScale;

    static CmdRotationSpeed msRotationSpeedCmd;
    static CmdRotationAxis msRotationAxisCmd;
    static CmdRadiusIncrement msRadiusIncrementCmd;
    static CmdCenterOffsetMin msCenterOffsetMinCmd;
    static CmdCenterOffsetMax msCenterOffsetMaxCmd;
    static CmdRadiusIncrementAdjust msRadiusIncrementAdjustCmd[kMaxStages];
    static CmdTimeAdjust msTimeCmd[kMaxStages];
    static CmdUseRadiusIncrementScale msUseRadiusIncrementScaleCmd;
    static CmdRepeatTimes msRepeatTimesCmd;

protected:
    void setDefaults();

    float mRadiusIncrementAdj[kMaxStages];
    float mTimeAdj[kMaxStages];
};

class RevolutionAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "Revolution"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new RevolutionAffector(psys); }
};
