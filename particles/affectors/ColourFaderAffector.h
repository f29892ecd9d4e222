// ColourFaderAffector ("ColourFader"): adds a constant rate per second to
// each colour component of every live particle, keeping each within 0 to 1.
#pragma once

#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"

// Holds four signed rates that are independent of each other. They are written by the setters, by
// the parameter commands or by copyParametersTo on another affector, and are only read while
// particles are being stepped, so a change takes effect at the next step for particles already
// alive too.
class ColourFaderAffector : public ParticleAffector {
public:
#define KAVRO_CF_CMD(Name)                                         \
    class Name : public ParamCommand {                             \
    public:                                                        \
        std::string doGet(const void* target) const override;      \
        void doSet(void* target, const std::string& val) override; \
    };
    // Each parameter needs a class of its own because the command object carries no data telling
    // it which component it serves; its doGet and doSet have that fixed in their code.
    KAVRO_CF_CMD(CmdRedAdjust)
    KAVRO_CF_CMD(CmdGreenAdjust)
    KAVRO_CF_CMD(CmdBlueAdjust)
    KAVRO_CF_CMD(CmdAlphaAdjust)
#undef KAVRO_CF_CMD

    explicit ColourFaderAffector(ParticleSystem* psys);
    ~ColourFaderAffector() override {}

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Replaces all four rates at once; init uses it with zeros to reset the affector.
    void setAdjust(float red, float green, float blue, float alpha) {
        mRedAdj = red;
        mGreenAdj = green;
        mBlueAdj = blue;
        mAlphaAdj = alpha;
    }
    void setRedAdjust(float v) { mRedAdj = v; }
    float getRedAdjust() const { return mRedAdj; }
    void setGreenAdjust(float v) { mGreenAdj = v; }
    float getGreenAdjust() const { return mGreenAdj; }
    void setBlueAdjust(float v) { mBlueAdj = v; }
    float getBlueAdjust() const { return mBlueAdj; }
    void setAlphaAdjust(float v) { mAlphaAdj = v; }
    float getAlphaAdjust() const { return mAlphaAdj; }

    static CmdRedAdjust msRedCmd;
    static CmdGreenAdjust msGreenCmd;
    static CmdBlueAdjust msBlueCmd;
    static CmdAlphaAdjust msAlphaCmd;

protected:
    // Change per second on the 0 to 1 colour scale: negative darkens or makes more transparent, 0
    // leaves the component alone.
    float mRedAdj;
    float mGreenAdj;
    float mBlueAdj;
    float mAlphaAdj;
};

// The name given here equals the mType that the affector's constructor sets, so keep the two
// alike. newAffector returns a raw pointer from new, and the caller takes over its release.
class ColourFaderAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "ColourFader"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new ColourFaderAffector(psys); }
};
