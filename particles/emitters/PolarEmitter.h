// PolarEmitter ("PolarEmitter"): places each particle at spherical
// coordinates (radius, polar angle theta, azimuth phi, in degrees) around the
// emitter's position, either drawn from three ranges or walked step by step,
// one step per particle.
#pragma once

#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleEmitterFactory.h"

// The ranges, steps and flags are settings, while the three current values are the place the walk
// has reached. A setter for a range or step also restarts the walk, so no place reached under old
// settings is carried into new ones. Settings can therefore be made in any order, but changing one
// between particles loses the place.
class PolarEmitter : public ParticleEmitter {
public:
    KAVRO_EMITTER_COMMAND(CmdRadiusMin)
    KAVRO_EMITTER_COMMAND(CmdRadiusStep)
    KAVRO_EMITTER_COMMAND(CmdRadiusMax)
    KAVRO_EMITTER_COMMAND(CmdThetaMin)
    KAVRO_EMITTER_COMMAND(CmdThetaStep)
    KAVRO_EMITTER_COMMAND(CmdThetaMax)
    KAVRO_EMITTER_COMMAND(CmdPhiMin)
    KAVRO_EMITTER_COMMAND(CmdPhiStep)
    KAVRO_EMITTER_COMMAND(CmdPhiMax)
    KAVRO_EMITTER_COMMAND(CmdUsePolarStep)
    KAVRO_EMITTER_COMMAND(CmdFlipYZAxis)
    KAVRO_EMITTER_COMMAND(CmdResetCount)
    KAVRO_EMITTER_COMMAND(CmdReset)

    explicit PolarEmitter(ParticleSystem* psys);
    ~PolarEmitter() override {}
    using Particle::init;

    void copyParametersTo(StringInterface* dest) const override;
    void init(ParticleSystem* psys) override;
    uint16_t _getEmissionCount(float timeElapsed) override { return genConstantEmissionCount(timeElapsed); }
    void _initParticle(Particle* pParticle) override;
    // Restarts the walk, then switches.
    void setEnabled(bool enabled) override;

    // With start 5 and step 2 the first stepped particles lie at radius 5, 7 and 9. Setting the
    // start to 1 after that puts the next one at 1 and takes both angles back to their starts as
    // well.
    void setRadiusMin(float v) { mRadiusStart = v; restartWalk(); }
    void setRadiusStep(float v) { mRadiusStep = v; restartWalk(); }
    // Only random placement reads this value, yet setting it restarts the walk too.
    void setRadiusMax(float v) { mRadiusEnd = v; restartWalk(); }
    void setThetaMin(float v) { mThetaStart = v; restartWalk(); }
    void setThetaStep(float v) { mThetaStep = v; restartWalk(); }
    void setThetaMax(float v) { mThetaEnd = v; restartWalk(); }
    void setPhiMin(float v) { mPhiStart = v; restartWalk(); }
    void setPhiStep(float v) { mPhiStep = v; restartWalk(); }
    void setPhiMax(float v) { mPhiEnd = v; restartWalk(); }
    void setUsePolarStep(bool v) { mUsePolarStep = v; restartWalk(); }
    // Affects only the conversion to x, y and z, so the walk goes on undisturbed.
    void setFlipYZAxis(bool v) { mFlipYZ = v; }
    // Sends the radius back to its start while the angles keep their place.
    void setResetRadiusCount(int32_t v) { mResetRadiusCount = v; mCurrentRadius = mRadiusStart; }
    void setResetRadius(bool v) {
        // The counter and the radius restart on each call, even when the flag already has the
        // value passed.
        mParticlesSinceReset = 0;
        mResetRadius = v;
        mCurrentRadius = mRadiusStart;
    }

    float getRadiusMin() const { return mRadiusStart; }
    float getRadiusStep() const { return mRadiusStep; }
    float getRadiusMax() const { return mRadiusEnd; }
    float getThetaMin() const { return mThetaStart; }
    float getThetaStep() const { return mThetaStep; }
    float getThetaMax() const { return mThetaEnd; }
    float getPhiMin() const { return mPhiStart; }
    float getPhiStep() const { return mPhiStep; }
    float getPhiMax() const { return mPhiEnd; }
    bool getUsePolarStep() const { return mUsePolarStep; }
    bool getFlipYZAxis() const { return mFlipYZ; }
    int32_t getResetRadiusCount() const { return mResetRadiusCount; }
    bool getResetRadius() const { return mResetRadius; }
    // These three are the coordinates the next stepped particle will get, not those of the last
    // one; random placement does not change them.
    float getCurrentTheta() const { return mCurrentTheta; }
    float getCurrentPhi() const { return mCurrentPhi; }
    float getCurrentRadius() const { return mCurrentRadius; }

    static CmdRadiusMin msRadiusMinCmd;
    static CmdRadiusStep msRadiusStepCmd;
    static CmdRadiusMax msRadiusMaxCmd;
    static CmdThetaMin msThetaMinCmd;
    static CmdThetaStep msThetaStepCmd;
    static CmdThetaMax msThetaMaxCmd;
    static CmdPhiMin msPhiMinCmd;
    static CmdPhiStep msPhiStepCmd;
    static CmdPhiMax msPhiMaxCmd;
    static CmdUsePolarStep msUsePolarStepCmd;
    static CmdFlipYZAxis msFlipYZAxisCmd;
    static CmdResetCount msResetRadiusCountCmd;
    static CmdReset msResetRadiusCmd;

private:
    // Copies from the start fields, so a new start value has to be stored before this is called,
    // as the setters above do.
    void restartWalk() {
        mCurrentRadius = mRadiusStart;
        mCurrentTheta = mThetaStart;
        mCurrentPhi = mPhiStart;
    }
    void resetPolar();

    float mRadiusStart;
    float mRadiusStep;
    float mRadiusEnd;
    float mThetaStart;
    float mThetaStep;
    float mThetaEnd;
    float mPhiStart;
    float mPhiStep;
    float mPhiEnd;
    float mCurrentTheta;
    float mCurrentPhi;
    float mCurrentRadius;
    bool mUsePolarStep;
    bool mFlipYZ;
    int32_t mResetRadiusCount;
    // Counts stepped particles, and only while mResetRadius is set; random placement leaves it
    // alone.
    int32_t mParticlesSinceReset;
    bool mResetRadius;
};

KAVRO_EMITTER_FACTORY(PolarEmitterFactory, PolarEmitter, "PolarEmitter")
