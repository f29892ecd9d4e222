/*
 * Places particles by spherical coordinates, in one of two modes. In random mode _initParticle
 * draws radius and angles from their ranges; in step mode it uses the current values as they
 * stand, then advances them for the next particle. Both modes share one conversion to x, y and z.
 * The current values live on between particles, and switching the emitter or changing a range or
 * step sends them back to the start values. Parameter text arrives through the command objects,
 * whose doGet and doSet bodies come mainly from two macros.
 */
#include "particles/emitters/PolarEmitter.h"

#include <cmath>

#include "particles/maths/Math.h"
#include "particles/params/StringConverter.h"

PolarEmitter::CmdRadiusMin PolarEmitter::msRadiusMinCmd;
PolarEmitter::CmdRadiusStep PolarEmitter::msRadiusStepCmd;
PolarEmitter::CmdRadiusMax PolarEmitter::msRadiusMaxCmd;
PolarEmitter::CmdThetaMin PolarEmitter::msThetaMinCmd;
PolarEmitter::CmdThetaStep PolarEmitter::msThetaStepCmd;
PolarEmitter::CmdThetaMax PolarEmitter::msThetaMaxCmd;
PolarEmitter::CmdPhiMin PolarEmitter::msPhiMinCmd;
PolarEmitter::CmdPhiStep PolarEmitter::msPhiStepCmd;
PolarEmitter::CmdPhiMax PolarEmitter::msPhiMaxCmd;
PolarEmitter::CmdUsePolarStep PolarEmitter::msUsePolarStepCmd;
PolarEmitter::CmdFlipYZAxis PolarEmitter::msFlipYZAxisCmd;
PolarEmitter::CmdResetCount PolarEmitter::msResetRadiusCountCmd;
PolarEmitter::CmdReset PolarEmitter::msResetRadiusCmd;

// The fields have no initialisers in the class, so the constructor and init both rely on this to
// give each one a value. A new field needs a line here.
void PolarEmitter::resetPolar() {
    mRadiusStart = mRadiusStep = mRadiusEnd = 0.0f;
    mThetaStart = mThetaStep = mThetaEnd = 0.0f;
    mPhiStart = mPhiStep = mPhiEnd = 0.0f;
    mCurrentTheta = mCurrentPhi = mCurrentRadius = 0.0f;
    mUsePolarStep = false;
    mFlipYZ = false;
    mResetRadiusCount = 0;
    mParticlesSinceReset = 0;
    mResetRadius = false;
}

PolarEmitter::PolarEmitter(ParticleSystem* psys) : ParticleEmitter(psys, 0.0f, 0.0f) {
    resetPolar();
    mType = "PolarEmitter";
    // Only the instance that creates the dictionary goes on to fill it. The fields are already set
    // at this point, so returning early still leaves a complete emitter.
    if (!createParamDictionary("PolarEmitter"))
        return;
    addBaseParameters();
    ParamDictionary* d = getParamDictionary();
    d->addParameter(ParameterDef("radius_start", "The smallest radius, where the stepped radius starts.", PT_REAL),
                    &msRadiusMinCmd);
    d->addParameter(ParameterDef("radius_step", "Added to the radius after each stepped particle.", PT_REAL),
                    &msRadiusStepCmd);
    d->addParameter(ParameterDef("radius_end", "The largest radius of random placement.", PT_REAL), &msRadiusMaxCmd);
    d->addParameter(ParameterDef("theta_start", "Start of the polar angle range, in degrees.", PT_REAL),
                    &msThetaMinCmd);
    d->addParameter(ParameterDef("theta_step", "Added to the polar angle after each stepped particle, in degrees.",
                                 PT_REAL),
                    &msThetaStepCmd);
    d->addParameter(ParameterDef("theta_end", "End of the polar angle range, in degrees.", PT_REAL), &msThetaMaxCmd);
    d->addParameter(ParameterDef("phi_start", "Start of the azimuth range, in degrees.", PT_REAL), &msPhiMinCmd);
    d->addParameter(
        ParameterDef("phi_step", "Added to the azimuth after each stepped particle, in degrees.", PT_REAL),
        &msPhiStepCmd);
    d->addParameter(ParameterDef("phi_end", "End of the azimuth range, in degrees.", PT_REAL), &msPhiMaxCmd);
    d->addParameter(ParameterDef("use_polar_step", "Walk the coordinates step by step instead of drawing them.",
                                 PT_BOOL),
                    &msUsePolarStepCmd);
    d->addParameter(ParameterDef("flip_yz_axis", "Exchange the y and z results.", PT_BOOL), &msFlipYZAxisCmd);
    d->addParameter(ParameterDef("reset_radius_count",
                                 "when you use the radius step, this value can control the radius resetby emitting "
                                 "reset_radius_count particles.",
                                 PT_INT),
                    &msResetRadiusCountCmd);
    d->addParameter(ParameterDef("reset_radius",
                                 "when you use the radius step, this value can control the radius reset.", PT_BOOL),
                    &msResetRadiusCmd);
}

void PolarEmitter::init(ParticleSystem* psys) {
    ParticleEmitter::init(psys);
    resetPolar();
}

void PolarEmitter::setEnabled(bool enabled) {
    // Runs for switching off as well as on, so the next stepped particle begins at the start
    // values either way.
    restartWalk();
    ParticleEmitter::setEnabled(enabled);
}

void PolarEmitter::_initParticle(Particle* p) {
    p->resetDimensions();
    float r, t, f;
    if (mUsePolarStep) {
        // The values are read before they are advanced, so the first particle after a restart sits
        // on the start values.
        r = mCurrentRadius;
        t = mCurrentTheta * Math::fDeg2Rad;
        f = mCurrentPhi * Math::fDeg2Rad;
        // Dropping whole turns keeps the angle small over a long walk: 350 plus a step of 20 gives
        // 10. fmodf keeps the sign, so negative steps stay between -360 and 0. The end angles play
        // no part in step mode.
        mCurrentTheta = fmodf(mCurrentTheta + mThetaStep, 360.0f);
        mCurrentPhi = fmodf(mCurrentPhi + mPhiStep, 360.0f);
        bool reset = false;
        if (mResetRadius) {
            ++mParticlesSinceReset;
            if (mParticlesSinceReset > mResetRadiusCount) {
                mParticlesSinceReset = 0;
                mCurrentRadius = mRadiusStart;
                reset = true;
            }
        }
        // A reset has already chosen the next radius; adding the step as well would skip the start
        // radius.
        if (!reset)
            mCurrentRadius += mRadiusStep;
    } else {
        // The ranges are in degrees while sinf and cosf take radians, hence the factor. The
        // current values of the walk stay untouched in this mode.
        t = Math::RangeRandom(mThetaStart, mThetaEnd) * Math::fDeg2Rad;
        f = Math::RangeRandom(mPhiStart, mPhiEnd) * Math::fDeg2Rad;
        r = Math::RangeRandom(mRadiusStart, mRadiusEnd);
    }
    // Up to rounding, radius 10 with theta 0 gives (0, 0, 10), or (0, 10, 0) when flipped; theta
    // 90 with phi 0 gives (10, 0, 0) both ways.
    float x = r * sinf(t) * cosf(f);
    float y, z;
    if (mFlipYZ) {
        y = r * cosf(t);
        z = r * sinf(t) * sinf(f);
    } else {
        y = r * sinf(t) * sinf(f);
        z = r * cosf(t);
    }
    // The offset is added as it is, without being turned to the emitter's direction.
    p->position = mPosition + Vector3(x, y, z);
    genEmissionColour(p->colour);
    genEmissionDirection(p->direction);
    genEmissionVelocity(p->direction);
    p->timeToLive = p->totalTimeToLive = genEmissionTTL();
}

void PolarEmitter::copyParametersTo(StringInterface* dest) const {
    ParticleEmitter::copyParametersTo(dest);
    PolarEmitter* e = static_cast<PolarEmitter*>(dest);
    // These setters also restart the destination's walk. setUsePolarStep comes after the three
    // start values, so the copy begins at its own start and not at the place the source has
    // reached.
    e->setRadiusMin(mRadiusStart);
    e->setRadiusMax(mRadiusEnd);
    e->setRadiusStep(mRadiusStep);
    e->setThetaMin(mThetaStart);
    e->setThetaStep(mThetaStep);
    e->setThetaMax(mThetaEnd);
    e->setPhiMin(mPhiStart);
    e->setPhiMax(mPhiEnd);
    e->setPhiStep(mPhiStep);
    e->setUsePolarStep(mUsePolarStep);
    e->setFlipYZAxis(mFlipYZ);
    e->setResetRadiusCount(mResetRadiusCount);
    e->setResetRadius(mResetRadius);
}

namespace {
// Goes back through StringInterface, because that base need not share its address with the
// emitter.
PolarEmitter* polarOf(void* t) { return static_cast<PolarEmitter*>(static_cast<StringInterface*>(t)); }
const PolarEmitter* polarOf(const void* t) {
    return static_cast<const PolarEmitter*>(static_cast<const StringInterface*>(t));
}
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

// Each use defines both doGet and doSet of one command, so the getter and setter given to it must
// belong to the same field.
#define KAVRO_POLAR_REAL(Cmd, Get, Set)                                                            \
    std::string PolarEmitter::Cmd::doGet(const void* t) const { return real(polarOf(t)->Get()); } \
    void PolarEmitter::Cmd::doSet(void* t, const std::string& v) { polarOf(t)->Set(StringConverter::parseReal(v)); }
#define KAVRO_POLAR_BOOL(Cmd, Get, Set)                                                                           \
    std::string PolarEmitter::Cmd::doGet(const void* t) const { return StringConverter::toString(polarOf(t)->Get()); } \
    void PolarEmitter::Cmd::doSet(void* t, const std::string& v) { polarOf(t)->Set(StringConverter::parseBool(v)); }

KAVRO_POLAR_REAL(CmdRadiusMin, getRadiusMin, setRadiusMin)
KAVRO_POLAR_REAL(CmdRadiusStep, getRadiusStep, setRadiusStep)
KAVRO_POLAR_REAL(CmdRadiusMax, getRadiusMax, setRadiusMax)
KAVRO_POLAR_REAL(CmdThetaMin, getThetaMin, setThetaMin)
KAVRO_POLAR_REAL(CmdThetaStep, getThetaStep, setThetaStep)
KAVRO_POLAR_REAL(CmdThetaMax, getThetaMax, setThetaMax)
KAVRO_POLAR_REAL(CmdPhiMin, getPhiMin, setPhiMin)
KAVRO_POLAR_REAL(CmdPhiStep, getPhiStep, setPhiStep)
KAVRO_POLAR_REAL(CmdPhiMax, getPhiMax, setPhiMax)
KAVRO_POLAR_BOOL(CmdUsePolarStep, getUsePolarStep, setUsePolarStep)
KAVRO_POLAR_BOOL(CmdFlipYZAxis, getFlipYZAxis, setFlipYZAxis)
KAVRO_POLAR_BOOL(CmdReset, getResetRadius, setResetRadius)

std::string PolarEmitter::CmdResetCount::doGet(const void* t) const {
    return StringConverter::toString(static_cast<int>(polarOf(t)->getResetRadiusCount()), 0, ' ');
}
void PolarEmitter::CmdResetCount::doSet(void* t, const std::string& v) {
    polarOf(t)->setResetRadiusCount(StringConverter::parseInt(v));
}
