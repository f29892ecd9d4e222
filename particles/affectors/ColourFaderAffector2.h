// ColourFaderAffector2 ("ColourFader2"): a colour fader with two sets of
// rates: the first while a particle has more than the state-change time to
// live left, the second after that.
#pragma once

#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"

// Keeps two independent sets of signed rates and the time that decides between them. The affector
// itself does not record which set a particle is in: the step function derives it from the
// particle's remaining life, so changing the switching time can move living particles from one set
// to the other at the next step.
class ColourFaderAffector2 : public ParticleAffector {
public:
#define KAVRO_CF2_CMD(Name)                                        \
    class Name : public ParamCommand {                             \
    public:                                                        \
        std::string doGet(const void* target) const override;      \
        void doSet(void* target, const std::string& val) override; \
    };
    // Nine separate command classes, because each has its getter and setter fixed in code and
    // stores nothing to tell it which parameter it serves.
    KAVRO_CF2_CMD(CmdRedAdjust1)
    KAVRO_CF2_CMD(CmdGreenAdjust1)
    KAVRO_CF2_CMD(CmdBlueAdjust1)
    KAVRO_CF2_CMD(CmdAlphaAdjust1)
    KAVRO_CF2_CMD(CmdRedAdjust2)
    KAVRO_CF2_CMD(CmdGreenAdjust2)
    KAVRO_CF2_CMD(CmdBlueAdjust2)
    KAVRO_CF2_CMD(CmdAlphaAdjust2)
    KAVRO_CF2_CMD(CmdStateChange)
#undef KAVRO_CF2_CMD

    explicit ColourFaderAffector2(ParticleSystem* psys);
    ~ColourFaderAffector2() override {}

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Sets the rates used while more than the switching time is left; the second set is untouched.
    void setAdjust1(float red, float green, float blue, float alpha) {
        mRedAdj1 = red;
        mGreenAdj1 = green;
        mBlueAdj1 = blue;
        mAlphaAdj1 = alpha;
    }
    // Sets the rates used once the time left is down to the switching time or below it.
    void setAdjust2(float red, float green, float blue, float alpha) {
        mRedAdj2 = red;
        mGreenAdj2 = green;
        mBlueAdj2 = blue;
        mAlphaAdj2 = alpha;
    }
    void setRedAdjust1(float v) { mRedAdj1 = v; }
    void setRedAdjust2(float v) { mRedAdj2 = v; }
    void setGreenAdjust1(float v) { mGreenAdj1 = v; }
    void setGreenAdjust2(float v) { mGreenAdj2 = v; }
    void setBlueAdjust1(float v) { mBlueAdj1 = v; }
    void setBlueAdjust2(float v) { mBlueAdj2 = v; }
    void setAlphaAdjust1(float v) { mAlphaAdj1 = v; }
    void setAlphaAdjust2(float v) { mAlphaAdj2 = v; }
    // Stored as given, with no check against any particle's lifetime. A value at or above the
    // whole lifetime means the first set is not used for that particle.
    void setStateChange(float v) { mStateChangeVal = v; }
    float getRedAdjust1() const { return mRedAdj1; }
    float getRedAdjust2() const { return mRedAdj2; }
    float getGreenAdjust1() const { return mGreenAdj1; }
    float getGreenAdjust2() const { return mGreenAdj2; }
    float getBlueAdjust1() const { return mBlueAdj1; }
    float getBlueAdjust2() const { return mBlueAdj2; }
    float getAlphaAdjust1() const { return mAlphaAdj1; }
    float getAlphaAdjust2() const { return mAlphaAdj2; }
    float getStateChange() const { return mStateChangeVal; }

    static CmdRedAdjust1 msRedCmd1;
    static CmdGreenAdjust1 msGreenCmd1;
    static CmdBlueAdjust1 msBlueCmd1;
    static CmdAlphaAdjust1 msAlphaCmd1;
    static CmdRedAdjust2 msRedCmd2;
    static CmdGreenAdjust2 msGreenCmd2;
    static CmdBlueAdjust2 msBlueCmd2;
    static CmdAlphaAdjust2 msAlphaCmd2;
    static CmdStateChange msStateCmd;

protected:
    // The suffix gives the set: 1 for the earlier part of the life, 2 for the end of it. All eight
    // are changes per second, and 0 leaves a component as it is.
    float mRedAdj1, mRedAdj2;
    float mGreenAdj1, mGreenAdj2;
    float mBlueAdj1, mBlueAdj2;
    float mAlphaAdj1, mAlphaAdj2;
    // Time left to live, in the same unit as the particle's timeToLive, at which the second set
    // takes over.
    float mStateChangeVal;
};

// The class name ends in 2, but the type name returned is "ColourFader2", the same text the
// affector's constructor stores in mType. The caller of newAffector receives a raw pointer and
// becomes responsible for it.
class ColourFaderAffectorFactory2 : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "ColourFader2"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new ColourFaderAffector2(psys); }
};
