// ColourImageAffector ("ColourImage"): colours particles from a table of
// colours sampled evenly over their life. The table is filled through
// setImageValue; nothing in a template turns colouring on, so as made by its
// factory the affector leaves every colour alone.
#pragma once

#include <cstdint>

#include "particles/maths/ColourValue.h"
#include "particles/params/ParamDictionary.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"

class ColourImageAffector : public ParticleAffector {
public:
    // "image": reads back empty and ignores what it is given.
    class CmdImageAdjust : public ParamCommand {
    public:
        std::string doGet(const void* target) const override;
        void doSet(void* target, const std::string& val) override;
    };

    explicit ColourImageAffector(ParticleSystem* psys);
    ~ColourImageAffector() override;
    ColourImageAffector(const ColourImageAffector&) = delete;
    ColourImageAffector& operator=(const ColourImageAffector&) = delete;

    // Copies nothing: the table and the flag stay with this affector.
    void copyParametersTo(StringInterface*) const override {}
    // Releases the table; the entry count and the flag stay as they were.
    void init(ParticleSystem* psys) override;
    void _initParticle(Particle* pParticle) override;
    void _affectParticles(ParticleSystem* pSystem, float timeElapsed) override;

    // Takes count colours of four floats (r, g, b, a) from values; a count
    // not above 0 (or no values) keeps the previous table.
    void setImageValue(const float* values, int16_t count);
    // The table colour at life fraction t; with no table out is not written.
    void getColourAt(float t, ColourValue& out) const;

    int16_t getEntryCount() const { return mColourCount; }
    bool hasColourTable() const { return mColourData != nullptr; }
    void setColouringEnabled(bool v) { mColouringEnabled = v; }
    bool getColouringEnabled() const { return mColouringEnabled; }

    static CmdImageAdjust msImageCmd;

protected:
    ColourValue* mColourData;
    int16_t mColourCount;
    bool mColouringEnabled;
};

class ColourImageAffectorFactory : public ParticleAffectorFactory {
public:
    std::string getName() const override { return "ColourImage"; }
    ParticleAffector* newAffector(ParticleSystem* psys) override { return new ColourImageAffector(psys); }
};
