/*
 * Picks a start size for new particles and then changes it over their life in one of two ways:
 * steady growth per second, or a curve of stages that scales the system's default size. The
 * commands write the settings, _initParticle uses the width and height ranges, and
 * _affectParticles uses the mode flags, the constant scale and the stages. If both modes are on,
 * the constant one wins; if neither is, a particle with its own size keeps it. The defaults depend
 * on the parent system, and init restores them, so settings have to follow init.
 */
#include "particles/affectors/ScaleInterpolatorAffector.h"

#include <cmath>

#include "particles/maths/Math.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

ScaleInterpolatorAffector::CmdUseUniformSize ScaleInterpolatorAffector::msUseUniformSizeCmd;
ScaleInterpolatorAffector::CmdWidthRangeStart ScaleInterpolatorAffector::msWidthRangeStartCmd;
ScaleInterpolatorAffector::CmdWidthRangeEnd ScaleInterpolatorAffector::msWidthRangeEndCmd;
ScaleInterpolatorAffector::CmdHeightRangeStart ScaleInterpolatorAffector::msHeightRangeStartCmd;
ScaleInterpolatorAffector::CmdHeightRangeEnd ScaleInterpolatorAffector::msHeightRangeEndCmd;
ScaleInterpolatorAffector::CmdUseConstantScale ScaleInterpolatorAffector::msUseConstantScaleCmd;
ScaleInterpolatorAffector::CmdConstantScale ScaleInterpolatorAffector::msConstantScaleCmd;
ScaleInterpolatorAffector::CmdUseInterpolatedScale ScaleInterpolatorAffector::msUseInterpolatedScaleCmd;
ScaleInterpolatorAffector::CmdRepeatTimes ScaleInterpolatorAffector::msRepeatTimesCmd;
// Stage commands come as arrays because each object carries the index of its stage.
ScaleInterpolatorAffector::CmdScaleAdjust ScaleInterpolatorAffector::msScaleCmd[kMaxStages];
ScaleInterpolatorAffector::CmdTimeAdjust ScaleInterpolatorAffector::msTimeCmd[kMaxStages];

namespace {

// The part of the particle's life that has passed. A particle without a
// lifetime (a total of 0, or garbage from data) counts as just born, so no
// 0 / 0 reaches the stage search.
float lifeFraction(const Particle* p) {
    // Written as a negated test so that a NaN total also lands here; a plain <= 0 test would let
    // it through.
    if (!(p->totalTimeToLive > 0.0f))
        return 0.0f;
    // With 3 s left of a total of 4 s this gives 0.25.
    return 1.0f - p->timeToLive / p->totalTimeToLive;
}

}  // namespace

ScaleInterpolatorAffector::ScaleInterpolatorAffector(ParticleSystem* psys) : ParticleAffector(psys) {
    mType = "ScaleInterpolator";
    // Runs on every construction, while the registration below happens only when
    // createParamDictionary returns true.
    setDefaults();
    if (createParamDictionary("ScaleInterpolatorAffector")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(ParameterDef("uniform_size", "Whether new particles get a width equal to their height.",
                                        PT_BOOL),
                           &msUseUniformSizeCmd);
        dict->addParameter(ParameterDef("width_range_start", "The minimum width of particles in world units.", PT_REAL),
                           &msWidthRangeStartCmd);
        dict->addParameter(ParameterDef("width_range_end", "The maximum width of particles in world units.", PT_REAL),
                           &msWidthRangeEndCmd);
        dict->addParameter(
            ParameterDef("height_range_start", "The minimum height of particles in world units.", PT_REAL),
            &msHeightRangeStartCmd);
        dict->addParameter(ParameterDef("height_range_end", "The maximum height of particles in world units.", PT_REAL),
                           &msHeightRangeEndCmd);
        dict->addParameter(ParameterDef("use_constant_scale", "Whether particles grow at the constant scale.", PT_BOOL),
                           &msUseConstantScaleCmd);
        dict->addParameter(
            ParameterDef("constant_scale", "The growth of width (x) and height (y) per second.", PT_VECTOR3),
            &msConstantScaleCmd);
        dict->addParameter(
            ParameterDef("use_interpolated_scale", "Whether particle sizes follow the stage curve.", PT_BOOL),
            &msUseInterpolatedScaleCmd);
        // Registers the scale and time of the stages together, from the two command arrays.
        addStageParameters(dict, "scale", "scale", PT_VECTOR3, msScaleCmd, msTimeCmd);
        dict->addParameter(
            ParameterDef("repeat_times", "How many times the stage curve runs over one life.", PT_REAL),
            &msRepeatTimesCmd);
    }
}

// Starts the size ranges at the parent's default size, which is the very case _initParticle skips.
// Without a parent they start at 0.
void ScaleInterpolatorAffector::setDefaults() {
    const float w = mParent ? mParent->getDefaultWidth() : 0.0f;
    const float h = mParent ? mParent->getDefaultHeight() : 0.0f;
    mWidthRangeStart = mWidthRangeEnd = w;
    mHeightRangeStart = mHeightRangeEnd = h;
    mConstantScale = Vector3(1.0f, 1.0f, 1.0f);
    // Scales and times all start at 1, so switching on the interpolated mode alone gives particles
    // the plain default size for their whole life.
    for (unsigned i = 0; i < kMaxStages; ++i) {
        mScaleAdj[i] = Vector3(1.0f, 1.0f, 1.0f);
        mTimeAdj[i] = 1.0f;
    }
    mRepeatTimes = 1.0f;
    mUseConstantScale = false;
    mUseInterpolatedScale = false;
    mUniformSize = true;
}

void ScaleInterpolatorAffector::init(ParticleSystem* psys) {
    // The base class is handed the system first, because setDefaults reads mParent for the size
    // ranges.
    ParticleAffector::init(psys);
    setDefaults();
}

void ScaleInterpolatorAffector::setScaleAdjust(unsigned index, const Vector3& scale) {
    setStage(mScaleAdj, index, scale);
}

Vector3 ScaleInterpolatorAffector::getScaleAdjust(unsigned index) const {
    return getStage(mScaleAdj, index, Vector3(1.0f, 1.0f, 1.0f));
}

void ScaleInterpolatorAffector::setTimeAdjust(unsigned index, float time) { setStage(mTimeAdj, index, time); }

float ScaleInterpolatorAffector::getTimeAdjust(unsigned index) const { return getStage(mTimeAdj, index, 1.0f); }

// Copies the ranges as absolute sizes: they are not adapted to the default size of the system that
// dest belongs to. dest has to be a ScaleInterpolatorAffector, as the cast is unchecked.
void ScaleInterpolatorAffector::copyParametersTo(StringInterface* dest) const {
    ScaleInterpolatorAffector* d = static_cast<ScaleInterpolatorAffector*>(dest);
    d->mWidthRangeStart = mWidthRangeStart;
    d->mWidthRangeEnd = mWidthRangeEnd;
    d->mHeightRangeStart = mHeightRangeStart;
    d->mHeightRangeEnd = mHeightRangeEnd;
    d->mConstantScale = mConstantScale;
    for (unsigned i = 0; i < kMaxStages; ++i) {
        d->setScaleAdjust(i, mScaleAdj[i]);
        d->setTimeAdjust(i, mTimeAdj[i]);
    }
    d->mRepeatTimes = mRepeatTimes;
    d->mUseConstantScale = mUseConstantScale;
    d->mUseInterpolatedScale = mUseInterpolatedScale;
    d->mUniformSize = mUniformSize;
}

void ScaleInterpolatorAffector::_initParticle(Particle* p) {
    // The parent comes first and the particle's owner is the fallback. With neither there is no
    // default size to compare with, so the particle is left alone.
    ParticleSystem* sys = mParent ? mParent : p->getOwner();
    if (!sys)
        return;
    // Ranges that equal the default size exactly mean no start size was asked for, so the particle
    // gets no dimensions here. One differing end is enough to make the draw happen.
    if (mWidthRangeStart == sys->getDefaultWidth() && mWidthRangeEnd == sys->getDefaultWidth() &&
        mHeightRangeStart == sys->getDefaultHeight() && mHeightRangeEnd == sys->getDefaultHeight())
        return;
    // Uniform particles use only the width range; the height range is ignored, and one draw serves
    // both sides.
    if (mUniformSize) {
        const float s = Math::RangeRandom(mWidthRangeStart, mWidthRangeEnd);
        p->setDimensions(s, s);
    } else {
        // Height is drawn before width. Swapping the two lines would change the sizes that a given
        // random sequence produces.
        const float h = Math::RangeRandom(mHeightRangeStart, mHeightRangeEnd);
        const float w = Math::RangeRandom(mWidthRangeStart, mWidthRangeEnd);
        p->setDimensions(w, h);
    }
}

void ScaleInterpolatorAffector::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    // Only x and y of the constant scale are used; z is stored and copied but has no effect on
    // size.
    const float dw = timeElapsed * mConstantScale.x;
    const float dh = timeElapsed * mConstantScale.y;
    const float defW = pSystem->getDefaultWidth();
    const float defH = pSystem->getDefaultHeight();
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        // A particle without its own size first gets the default and sits out the scaling for this
        // step. This happens even when both modes are off.
        if (!p->hasOwnDimensions()) {
            p->setDimensions(defW, defH);
            continue;
        }
        // Tested first, so the stage curve is ignored while this flag is set.
        if (mUseConstantScale) {
            float w = p->getOwnWidth() + dw;
            float h = p->getOwnHeight() + dh;
            // Shrinking stops at zero: width 1 with a scale of -4 over 0.5 s would be -1 and
            // becomes 0. Each side is limited separately, so one can reach zero before the other.
            if (w < 0.0f)
                w = 0.0f;
            if (h < 0.0f)
                h = 0.0f;
            p->setDimensions(w, h);
        } else if (mUseInterpolatedScale) {
            float t = lifeFraction(p);
            // Life 0.75 with 2 repeats is 1.5, so t is 0.5. With one repeat the wrap is skipped,
            // so a life of exactly 1 stays at the end of the curve and does not fall back to 0.
            if (mRepeatTimes != 1.0f)
                t = fmodf(t * mRepeatTimes, 1.0f);
            float sx, sy;
            // Up to the first time and from the last one on, the end stages hold without blending.
            // Only a t strictly between them needs the search.
            if (mTimeAdj[0] >= t) {
                sx = mScaleAdj[0].x;
                sy = mScaleAdj[0].y;
            } else if (t >= mTimeAdj[kMaxStages - 1]) {
                sx = mScaleAdj[kMaxStages - 1].x;
                sy = mScaleAdj[kMaxStages - 1].y;
            } else {
                const unsigned i = findStage(mTimeAdj, t);
                if (i == kMaxStages)
                    continue;  // no interval holds t (a stage time is NaN): the size stays
                // u is the weight of stage i, the later end of the interval: scales 1 and 3 with u
                // at 0.25 give 0.25 * 3 + 0.75 * 1 = 1.5.
                const float u = stageFraction(mTimeAdj, i, t);
                sx = u * mScaleAdj[i].x + (1.0f - u) * mScaleAdj[i - 1].x;
                sy = u * mScaleAdj[i].y + (1.0f - u) * mScaleAdj[i - 1].y;
            }
            // Scales the system default, not the present size, so steps do not build on each other
            // and the start size from _initParticle is replaced. A default width of 10 at scale
            // 1.5 gives 15.
            p->setDimensions(defW * sx, defH * sy);
        }
    }
}

namespace {
// Undoes the conversion to void in the same order it was made: back to StringInterface, then down
// to the affector. Targets have to be passed as StringInterface pointers.
const ScaleInterpolatorAffector* self(const void* t) {
    return static_cast<const ScaleInterpolatorAffector*>(static_cast<const StringInterface*>(t));
}
ScaleInterpolatorAffector* self(void* t) {
    return static_cast<ScaleInterpolatorAffector*>(static_cast<StringInterface*>(t));
}
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

typedef ScaleInterpolatorAffector SIA;

// The commands below go through the affector's accessors in both directions, and the affector they
// act on is always the target, so the static objects can be shared.
std::string SIA::CmdUseUniformSize::doGet(const void* t) const { return StringConverter::toString(self(t)->getUniformSize()); }
void SIA::CmdUseUniformSize::doSet(void* t, const std::string& v) { self(t)->setUniformSize(StringConverter::parseBool(v)); }
std::string SIA::CmdWidthRangeStart::doGet(const void* t) const { return real(self(t)->getWidthRangeStart()); }
void SIA::CmdWidthRangeStart::doSet(void* t, const std::string& v) { self(t)->setWidthRangeStart(StringConverter::parseReal(v)); }
std::string SIA::CmdWidthRangeEnd::doGet(const void* t) const { return real(self(t)->getWidthRangeEnd()); }
void SIA::CmdWidthRangeEnd::doSet(void* t, const std::string& v) { self(t)->setWidthRangeEnd(StringConverter::parseReal(v)); }
std::string SIA::CmdHeightRangeStart::doGet(const void* t) const { return real(self(t)->getHeightRangeStart()); }
void SIA::CmdHeightRangeStart::doSet(void* t, const std::string& v) { self(t)->setHeightRangeStart(StringConverter::parseReal(v)); }
std::string SIA::CmdHeightRangeEnd::doGet(const void* t) const { return real(self(t)->getHeightRangeEnd()); }
void SIA::CmdHeightRangeEnd::doSet(void* t, const std::string& v) { self(t)->setHeightRangeEnd(StringConverter::parseReal(v)); }
std::string SIA::CmdUseConstantScale::doGet(const void* t) const { return StringConverter::toString(self(t)->getUseConstantScale()); }
void SIA::CmdUseConstantScale::doSet(void* t, const std::string& v) { self(t)->setUseConstantScale(StringConverter::parseBool(v)); }
std::string SIA::CmdConstantScale::doGet(const void* t) const { return StringConverter::toString(self(t)->getConstantScale()); }
// The text is parsed as three components, although sizing reads only the first two.
void SIA::CmdConstantScale::doSet(void* t, const std::string& v) { self(t)->setConstantScale(StringConverter::parseVector3(v)); }
std::string SIA::CmdUseInterpolatedScale::doGet(const void* t) const {
    return StringConverter::toString(self(t)->getUseInterpolatedScale());
}
void SIA::CmdUseInterpolatedScale::doSet(void* t, const std::string& v) {
    self(t)->setUseInterpolatedScale(StringConverter::parseBool(v));
}
std::string SIA::CmdRepeatTimes::doGet(const void* t) const { return real(self(t)->getRepeatTimes()); }
void SIA::CmdRepeatTimes::doSet(void* t, const std::string& v) { self(t)->setRepeatTimes(StringConverter::parseReal(v)); }
std::string SIA::CmdScaleAdjust::doGet(const void* t) const { return StringConverter::toString(self(t)->getScaleAdjust(mIndex)); }
// mIndex picks the stage, and setScaleAdjust passes it to the shared setStage helper together with
// the parsed vector.
void SIA::CmdScaleAdjust::doSet(void* t, const std::string& v) { self(t)->setScaleAdjust(mIndex, StringConverter::parseVector3(v)); }
std::string SIA::CmdTimeAdjust::doGet(const void* t) const { return real(self(t)->getTimeAdjust(mIndex)); }
// Takes a fraction of one run of the curve, not seconds: with a 4 s life and one repeat, 0.5 is
// reached after 2 s.
void SIA::CmdTimeAdjust::doSet(void* t, const std::string& v) { self(t)->setTimeAdjust(mIndex, StringConverter::parseReal(v)); }
