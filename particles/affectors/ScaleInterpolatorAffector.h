// ScaleInterpolatorAffector ("ScaleInterpolator"): gives new particles a
// random size within ranges, then grows them at a constant rate per axis or
// sizes them from a six-stage curve over their life.
#pragma once

#include "particles/core/AffectorStages.h"
#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/maths/Vector3.h"

// Holds the size settings of one affector and offers two ways to reach them: typed accessors, and
// commands that read and write them as text. The commands are static, so all instances share them
// and each call names its target. The state falls into three groups: the width and height ranges
// with the uniform flag, the constant scale with its flag, and the stage arrays with their flag
// and repeat count. The setters defined here only store, so no value is checked against another.
class ScaleInterpolatorAffector : public ParticleAffector {
public:
    // Sizes the two stage arrays and the two stage command arrays alike, so a valid stage index
    // fits all four.
    static constexpr unsigned kMaxStages = kAffectorStages;

// The target arrives as an untyped pointer, so the compiler cannot catch a command applied to an
// object of another class. Each name listed below needs its own doGet and doSet definitions.
#define KAVRO_SI_CMD(Name, Base)                                            \
    class Name : public Base {                                              \
    public:                                                                 \
        std::string doGet(const void* target) const override;               \
        void doSet(void* target, const std::string& val) override;          \
    };
    KAVRO_SI_CMD(CmdUseUniformSize, ParamCommand)
    KAVRO_SI_CMD(CmdWidthRangeStart, ParamCommand)
    KAVRO_SI_CMD(CmdWidthRangeEnd, ParamCommand)
    KAVRO_SI_CMD(CmdHeightRangeStart, ParamCommand)
    KAVRO_SI_CMD(CmdHeightRangeEnd, ParamCommand)
    KAVRO_SI_CMD(CmdUseConstantScale, ParamCommand)
    KAVRO_SI_CMD(CmdConstantScale, ParamCommand)
    KAVRO_SI_CMD(CmdUseInterpolatedScale, ParamCommand)
    KAVRO_SI_CMD(CmdRepeatTimes, ParamCommand)
    // Stage commands hold the stage they serve.
    KAVRO_SI_CMD(CmdScaleAdjust, StageParamCommand)
    KAVRO_SI_CMD(CmdTimeAdjust, StageParamCommand)
#undef KAVRO_SI_CMD

    explicit ScaleInterpolatorAffector(ParticleSystem* psys);
    ~ScaleInterpolatorAffector() override {}

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _initParticle(Particle* pParticle) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Stages 6 and above do not exist: setting one changes nothing and
    // reading one gives the stage default, (1, 1, 1) and 1.
    void setScaleAdjust(unsigned index, const Vector3& scale);
    // By value, so a missing stage can yield a default that is not stored in mScaleAdj.
    Vector3 getScaleAdjust(unsigned index) const;
    void setTimeAdjust(unsigned index, float time);
    float getTimeAdjust(unsigned index) const;

    // The order of the two ends is not checked: a start of 5 with an end of 2 is stored as given.
    void setWidthRangeStart(float v) { mWidthRangeStart = v; }
    float getWidthRangeStart() const { return mWidthRangeStart; }
    void setWidthRangeEnd(float v) { mWidthRangeEnd = v; }
    float getWidthRangeEnd() const { return mWidthRangeEnd; }
    void setHeightRangeStart(float v) { mHeightRangeStart = v; }
    float getHeightRangeStart() const { return mHeightRangeStart; }
    void setHeightRangeEnd(float v) { mHeightRangeEnd = v; }
    float getHeightRangeEnd() const { return mHeightRangeEnd; }
    void setConstantScale(const Vector3& v) { mConstantScale = v; }
    const Vector3& getConstantScale() const { return mConstantScale; }
    void setRepeatTimes(float v) { mRepeatTimes = v; }
    float getRepeatTimes() const { return mRepeatTimes; }
    void setUseConstantScale(bool v) { mUseConstantScale = v; }
    bool getUseConstantScale() const { return mUseConstantScale; }
    // Independent of setUseConstantScale: turning one on leaves the other as it was, so both can
    // be true.
    void setUseInterpolatedScale(bool v) { mUseInterpolatedScale = v; }
    bool getUseInterpolatedScale() const { return mUseInterpolatedScale; }
    void setUniformSize(bool v) { mUniformSize = v; }
    bool getUniformSize() const { return mUniformSize; }

    static CmdUseUniformSize msUseUniformSizeCmd;
    static CmdWidthRangeStart msWidthRangeStartCmd;
    static CmdWidthRangeEnd msWidthRangeEndCmd;
    static CmdHeightRangeStart msHeightRangeStartCmd;
    static CmdHeightRangeEnd msHeightRangeEndCmd;
    static CmdUseConstantScale msUseConstantScaleCmd;
    static CmdConstantScale msConstantScaleCmd;
    static CmdUseInterpolatedScale msUseInterpolatedScaleCmd;
    static CmdRepeatTimes msRepeatTimesCmd;
    // One object per stage, because doGet and doSet receive a target and text but no index.
    static CmdScaleAdjust msScaleCmd[kMaxStages];
    static CmdTimeAdjust msTimeCmd[kMaxStages];

protected:
    void setDefaults();

    // The floats and flags have no initialisers here, so they are indeterminate until assigned and
    // must be set before they are read.
    float mWidthRangeStart;
    float mWidthRangeEnd;
    float mHeightRangeStart;
    float mHeightRangeEnd;
    Vector3 mConstantScale;
    // Entry i here and entry i of mTimeAdj belong to the same stage.
    Vector3 mScaleAdj[kMaxStages];
    float mTimeAdj[kMaxStages];
    float mRepeatTimes;
    bool mUseConstantScale;
    bool mUseInterpolatedScale;
    bool mUniformSize;
};

class ScaleInterpolatorAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "ScaleInterpolator"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new ScaleInterpolatorAffector(psys); }
};
