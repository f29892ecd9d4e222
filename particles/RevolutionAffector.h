// RevolutionAffector ("Revolution"): makes particles circle about an axis
// through the system's scene node. Each step gives every particle the
// velocity that carries it to its position turned by the step's angle, plus
// an outward speed that is constant or follows up to six stages over its
// life.
#pragma once

#include "particles/ParamDictionary.h"
#include "particles/ParticleAffector.h"
#include "particles/ParticleAffectorFactory.h"
#include "particles/Radian.h"
#include "particles/Vector3.h"

class RevolutionAffector : public ParticleAffector {
public:
    static constexpr unsigned kMaxStages = 6;

#define KAVRO_RV_CMD(Name)                                         \
    class Name : public ParamCommand {                             \
    public:                                                        \
        std::string doGet(const void* target) const override;      \
        void doSet(void* target, const std::string& val) override; \
    };
    KAVRO_RV_CMD(CmdRotationSpeed)
    KAVRO_RV_CMD(CmdRotationAxis)
    KAVRO_RV_CMD(CmdRadiusIncrement)
    KAVRO_RV_CMD(CmdCenterOffsetMin)
    KAVRO_RV_CMD(CmdCenterOffsetMax)
    KAVRO_RV_CMD(CmdUseRadiusIncrementScale)
    KAVRO_RV_CMD(CmdRepeatTimes)
#undef KAVRO_RV_CMD
    // Stage commands hold the stage they serve.
    class CmdRadiusIncrementAdjust : public ParamCommand {
    public:
        std::string doGet(const void* target) const override;
        void doSet(void* target, const std::string& val) override;
        unsigned mIndex = 0;
    };
    class CmdTimeAdjust : public ParamCommand {
    public:
        std::string doGet(const void* target) const override;
        void doSet(void* target, const std::string& val) override;
        unsigned mIndex = 0;
    };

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
