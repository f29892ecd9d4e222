/*
 * Works out each particle's colour afresh from its age: the share of life passed is turned into a
 * position on the stage timeline, the two stages around it are blended, and the alpha is then
 * scaled by opacity and fades. Because the colour is replaced and not added to, the result does
 * not depend on the step length, and what an earlier affector did to the colour in the same step
 * is normally lost. Stage values go through bounds-checked accessors, while the other parameters
 * are public fields that the commands write directly. init restores the defaults, so parameters
 * come after it.
 */
#include "particles/affectors/ColourFadingAffector.h"

#include <cmath>

#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

// Unlike the single parameters, the stage commands come as arrays with one object per stage, since
// each must carry its own mIndex.
ColourFadingAffector::CmdColourAdjust ColourFadingAffector::msColourCmd[kMaxStages];
ColourFadingAffector::CmdTimeAdjust ColourFadingAffector::msTimeCmd[kMaxStages];
ColourFadingAffector::CmdRepeatTimes ColourFadingAffector::msRepeatTimesCmd;
ColourFadingAffector::CmdOpacity ColourFadingAffector::msOpacityCmd;
ColourFadingAffector::CmdFadeInTime ColourFadingAffector::msFadeInTimeCmd;
ColourFadingAffector::CmdFadeOutTime ColourFadingAffector::msFadeOutTimeCmd;

namespace {

// Colour of a stage nobody has set: mid grey with alpha 0, hence invisible.
const ColourValue kStageColour(0.5f, 0.5f, 0.5f, 0.0f);

}  // namespace

ColourFadingAffector::ColourFadingAffector(ParticleSystem* psys) : ParticleAffector(psys) {
    mType = "ColourFading";
    setDefaults();
    if (createParamDictionary("ColourFadingAffector")) {
        ParamDictionary* dict = getParamDictionary();
        // Covers the colour and the time of all stages in one call. The commands' doGet and doSet
        // pick the stage by mIndex, so each array element has to hold its own stage number.
        addStageParameters(dict, "colour", "colour", PT_COLOURVALUE, msColourCmd, msTimeCmd);
        dict->addParameter(ParameterDef("repeat_times", "the repeat times of the colour interpolate.", PT_REAL),
                           &msRepeatTimesCmd);
        dict->addParameter(ParameterDef("opacity", "The factor applied to the final alpha.", PT_REAL), &msOpacityCmd);
        dict->addParameter(
            ParameterDef("fade_in_time", "The part of the life over which the alpha rises from 0.", PT_REAL),
            &msFadeInTimeCmd);
        dict->addParameter(
            ParameterDef("fade_out_time", "The part of the life from which the alpha falls to 0.", PT_REAL),
            &msFadeOutTimeCmd);
    }
}

// The defaults amount to no fading, full opacity and one pass over the stages. With every stage
// time at 1, a particle shows stage 0 until its life is over, so setting only the first colour
// gives a constant colour.
void ColourFadingAffector::setDefaults() {
    mOpacity = 1.0f;
    mFadeInTime = 0.0f;
    mFadeOutTime = 1.0f;
    mRepeatTimes = 1.0f;
    for (unsigned i = 0; i < kMaxStages; ++i) {
        mColourAdj[i] = kStageColour;
        mTimeAdj[i] = 1.0f;
    }
}

void ColourFadingAffector::init(ParticleSystem* psys) {
    // Base class first, then the defaults, which wipe any stages and fades set earlier.
    ParticleAffector::init(psys);
    setDefaults();
}

void ColourFadingAffector::setColourAdjust(unsigned index, ColourValue colour) { setStage(mColourAdj, index, colour); }

ColourValue ColourFadingAffector::getColourAdjust(unsigned index) const {
    // The fallback is the same constant that setDefaults stores, so a stage that does not exist
    // reads just like one that was never set. getTimeAdjust does the same with 1.
    return getStage(mColourAdj, index, kStageColour);
}

void ColourFadingAffector::setTimeAdjust(unsigned index, float time) { setStage(mTimeAdj, index, time); }

float ColourFadingAffector::getTimeAdjust(unsigned index) const { return getStage(mTimeAdj, index, 1.0f); }

void ColourFadingAffector::copyParametersTo(StringInterface* dest) const {
    // dest must be a ColourFadingAffector, as the cast does not check it.
    ColourFadingAffector* d = static_cast<ColourFadingAffector*>(dest);
    for (unsigned i = 0; i < kMaxStages; ++i) {
        d->setColourAdjust(i, mColourAdj[i]);
        d->setTimeAdjust(i, mTimeAdj[i]);
    }
    d->mRepeatTimes = mRepeatTimes;
    d->mOpacity = mOpacity;
    d->mFadeInTime = mFadeInTime;
    d->mFadeOutTime = mFadeOutTime;
}

void ColourFadingAffector::_initParticle(Particle* p) { p->colour = ColourValue(0.0f, 0.0f, 0.0f, 0.0f); }

// A fade of no length (fade in 0 at birth, fade out 1 at the very end) is no
// fade at all: the factor is 1 there, as it is right next to those points,
// instead of 0 / 0.
float ColourFadingAffector::fadeFactor(float life) const {
    // Tested before the fade-out, so the fade-in wins where the two overlap. With a fade-in time
    // of 0.2, a life of 0.1 gives 0.5 and a life of 0.2 gives 1.
    if (life <= mFadeInTime)
        return mFadeInTime > 0.0f ? life / mFadeInTime : 1.0f;
    // Falls in a straight line to 0 at the end of life. With a fade-out time of 0.8, a life of 0.9
    // gives 1 - 0.1 / 0.2 = 0.5. The test against 1 keeps the divisor above zero.
    if (life >= mFadeOutTime)
        return mFadeOutTime < 1.0f ? 1.0f - (life - mFadeOutTime) / (1.0f - mFadeOutTime) : 1.0f;
    return 1.0f;
}

// The elapsed time is left unnamed because only the particle's age matters here.
void ColourFadingAffector::_affectParticles(ParticleSystem* pSystem, float) {
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        // A particle without a lifetime counts as just born.
        const float life = p->totalTimeToLive > 0.0f ? 1.0f - p->timeToLive / p->totalTimeToLive : 0.0f;
        // Turns the age into a position within the current pass: with 3 repeats, a life of 0.5
        // gives 1.5, which wraps to 0.5. A single pass skips the wrap, since fmodf would turn a
        // life of exactly 1 into 0 and show the first stage at the moment of death instead of the
        // last.
        const float t = mRepeatTimes == 1.0f ? life : fmodf(mRepeatTimes * life, 1.0f);
        // Outside the stage times the nearest end stage is held without blending. The two end
        // tests rely on the times rising from stage to stage. The last stage is tested first, so
        // it wins when all times are equal.
        if (t >= mTimeAdj[kMaxStages - 1]) {
            p->colour = mColourAdj[kMaxStages - 1];
        } else if (t <= mTimeAdj[0]) {
            p->colour = mColourAdj[0];
        } else {
            // The index found is the upper end of the interval; the stage before it is the lower
            // end. The end tests above have already dealt with positions at or before stage 0.
            const unsigned i = findStage(mTimeAdj, t);
            // No interval holds t (only a stage time that is NaN does
            // that): the particle keeps last step's colour, whose alpha is
            // already scaled, so it is not scaled a second time.
            if (i == kMaxStages)
                continue;
            const float f = stageFraction(mTimeAdj, i, t);
            const ColourValue& lo = mColourAdj[i - 1];
            const ColourValue& hi = mColourAdj[i];
            // Straight blend in which f is the weight of the later stage: for f = 0.25, a red
            // going from 0.2 to 1 becomes 0.25 + 0.15 = 0.4. Alpha is blended in the same way.
            p->colour = ColourValue(hi.r * f + lo.r * (1.0f - f), hi.g * f + lo.g * (1.0f - f),
                                    hi.b * f + lo.b * (1.0f - f), hi.a * f + lo.a * (1.0f - f));
        }
        // Uses life and not t, so the fades run once over the whole life however often the stages
        // repeat. Multiplying in place is right only because the colour was rewritten just above.
        // A stage alpha of 0.8 with opacity 0.5 and a fade factor of 0.5 gives 0.2.
        p->colour.a *= mOpacity * fadeFactor(life);
    }
}

namespace {
// The target is expected to be a StringInterface pointer passed as void; the middle cast restores
// that type before stepping down to the affector.
const ColourFadingAffector* self(const void* t) {
    return static_cast<const ColourFadingAffector*>(static_cast<const StringInterface*>(t));
}
ColourFadingAffector* self(void* t) { return static_cast<ColourFadingAffector*>(static_cast<StringInterface*>(t)); }
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

typedef ColourFadingAffector CFG;
std::string CFG::CmdColourAdjust::doGet(const void* t) const { return StringConverter::toString(self(t)->getColourAdjust(mIndex)); }
// An mIndex beyond the last stage changes nothing, as setColourAdjust ignores it.
void CFG::CmdColourAdjust::doSet(void* t, const std::string& v) {
    self(t)->setColourAdjust(mIndex, StringConverter::parseColourValue(v));
}
std::string CFG::CmdTimeAdjust::doGet(const void* t) const { return real(self(t)->getTimeAdjust(mIndex)); }
void CFG::CmdTimeAdjust::doSet(void* t, const std::string& v) { self(t)->setTimeAdjust(mIndex, StringConverter::parseReal(v)); }
std::string CFG::CmdRepeatTimes::doGet(const void* t) const { return real(self(t)->mRepeatTimes); }
// Repeat times, opacity and the two fade times are written straight to the fields with no range
// check, so fadeFactor and the step function have to cope with whatever was parsed.
void CFG::CmdRepeatTimes::doSet(void* t, const std::string& v) { self(t)->mRepeatTimes = StringConverter::parseReal(v); }
std::string CFG::CmdOpacity::doGet(const void* t) const { return real(self(t)->mOpacity); }
void CFG::CmdOpacity::doSet(void* t, const std::string& v) { self(t)->mOpacity = StringConverter::parseReal(v); }
std::string CFG::CmdFadeInTime::doGet(const void* t) const { return real(self(t)->mFadeInTime); }
void CFG::CmdFadeInTime::doSet(void* t, const std::string& v) { self(t)->mFadeInTime = StringConverter::parseReal(v); }
std::string CFG::CmdFadeOutTime::doGet(const void* t) const { return real(self(t)->mFadeOutTime); }
void CFG::CmdFadeOutTime::doSet(void* t, const std::string& v) { self(t)->mFadeOutTime = StringConverter::parseReal(v); }
