/*
 * Colours live particles from a row of stages, each a colour paired with the life fraction at
 * which it applies. The setters and the text commands fill two arrays that share the stage index,
 * and _affectParticles turns a particle's remaining time into a life fraction, picks the stages
 * around it and blends their colours. Nothing here sorts the stages, so their times have to be
 * given in rising order. init puts every stage back to its default, so stages have to be set after
 * it.
 */
#include "particles/affectors/ColourInterpolatorAffector.h"

#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

// A command is handed only the target and the text, so each stage has its own command object,
// whose mIndex tells which array entry to use.
ColourInterpolatorAffector::CmdColourAdjust ColourInterpolatorAffector::msColourCmd[kMaxStages];
ColourInterpolatorAffector::CmdTimeAdjust ColourInterpolatorAffector::msTimeCmd[kMaxStages];

namespace {

const ColourValue kStageColour(0.5f, 0.5f, 0.5f, 0.0f);

// f is the weight of hi: 0 gives lo, 1 gives hi, and 0.25 between a red of 0 and of 1 gives 0.25.
// Alpha is blended in the same way.
ColourValue mix(const ColourValue& lo, const ColourValue& hi, float f) {
    return ColourValue(hi.r * f + lo.r * (1.0f - f), hi.g * f + lo.g * (1.0f - f), hi.b * f + lo.b * (1.0f - f),
                       hi.a * f + lo.a * (1.0f - f));
}

}  // namespace

ColourInterpolatorAffector::ColourInterpolatorAffector(ParticleSystem* psys) : ParticleAffector(psys) {
    mType = "ColourInterpolator";
    setDefaults();
    if (createParamDictionary("ColourInterpolatorAffector")) {
        ParamDictionary* dict = getParamDictionary();
        addStageParameters(dict, "colour", "colour", PT_COLOURVALUE, msColourCmd, msTimeCmd);
    }
}

void ColourInterpolatorAffector::setDefaults() {
    for (unsigned i = 0; i < kMaxStages; ++i) {
        mColourAdj[i] = kStageColour;
        // With every time at 1, a particle whose life fraction is at most 1 meets the first test
        // in _affectParticles, so stage 0 alone colours it until a time is changed.
        mTimeAdj[i] = 1.0f;
    }
}

void ColourInterpolatorAffector::init(ParticleSystem* psys) {
    ParticleAffector::init(psys);
    setDefaults();
}

void ColourInterpolatorAffector::setColourAdjust(unsigned index, ColourValue colour) {
    setStage(mColourAdj, index, colour);
}

ColourValue ColourInterpolatorAffector::getColourAdjust(unsigned index) const {
    return getStage(mColourAdj, index, kStageColour);
}

void ColourInterpolatorAffector::setTimeAdjust(unsigned index, float time) { setStage(mTimeAdj, index, time); }

float ColourInterpolatorAffector::getTimeAdjust(unsigned index) const { return getStage(mTimeAdj, index, 1.0f); }

void ColourInterpolatorAffector::copyParametersTo(StringInterface* dest) const {
    // The cast is unchecked: dest has to be a ColourInterpolatorAffector.
    ColourInterpolatorAffector* d = static_cast<ColourInterpolatorAffector*>(dest);
    for (unsigned i = 0; i < kMaxStages; ++i) {
        d->setColourAdjust(i, mColourAdj[i]);
        d->setTimeAdjust(i, mTimeAdj[i]);
    }
}

void ColourInterpolatorAffector::_affectParticles(ParticleSystem* pSystem, float) {
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        // A particle without a lifetime counts as just born.
        const float l = p->totalTimeToLive > 0.0f ? 1.0f - p->timeToLive / p->totalTimeToLive : 0.0f;
        // Up to the first stage time the first colour holds without blending. This test comes
        // first, so it also wins where the last stage's test would hold, as when all times are
        // equal.
        if (mTimeAdj[0] >= l) {
            p->colour = mColourAdj[0];
        } else if (l >= mTimeAdj[kMaxStages - 1]) {
            p->colour = mColourAdj[kMaxStages - 1];
        } else {
            // t0 < l < t5 here, so with rising stage times some interval
            // holds l; where none does, the colour stays.
            const unsigned i = findStage(mTimeAdj, l);
            // i is the later stage of the interval and i - 1 the earlier one. kMaxStages means
            // that no interval was found and must not be used as an index.
            if (i < kMaxStages)
                p->colour = mix(mColourAdj[i - 1], mColourAdj[i], stageFraction(mTimeAdj, i, l));
        }
    }
}

namespace {
const ColourInterpolatorAffector* self(const void* t) {
    // Goes through StringInterface because a void pointer carries no type: it has to be cast back
    // to the type it was made from before the step down to the affector, which may shift the
    // address.
    return static_cast<const ColourInterpolatorAffector*>(static_cast<const StringInterface*>(t));
}
ColourInterpolatorAffector* self(void* t) {
    return static_cast<ColourInterpolatorAffector*>(static_cast<StringInterface*>(t));
}
}  // namespace

std::string ColourInterpolatorAffector::CmdColourAdjust::doGet(const void* t) const {
    return StringConverter::toString(self(t)->getColourAdjust(mIndex));
}
void ColourInterpolatorAffector::CmdColourAdjust::doSet(void* t, const std::string& v) {
    self(t)->setColourAdjust(mIndex, StringConverter::parseColourValue(v));
}
std::string ColourInterpolatorAffector::CmdTimeAdjust::doGet(const void* t) const {
    return StringConverter::toString(self(t)->getTimeAdjust(mIndex), 6, 0, ' ');
}
void ColourInterpolatorAffector::CmdTimeAdjust::doSet(void* t, const std::string& v) {
    self(t)->setTimeAdjust(mIndex, StringConverter::parseReal(v));
}
