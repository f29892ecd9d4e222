/*
 * Adds the same amount to the width and height of each live particle on every step, from a rate
 * per second set through the "rate" parameter. Because it adds and does not multiply, proportions
 * change: 10 by 4 can grow to 11 by 5.
 */
#include "particles/affectors/ScaleAffector.h"

#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

ScaleAffector::CmdScaleAdjust ScaleAffector::msScaleCmd;

ScaleAffector::ScaleAffector(ParticleSystem* psys) : ParticleAffector(psys), mScaleAdj(0.0f) {
    mType = "Scaler";
    if (createParamDictionary("ScaleAffector")) {
        getParamDictionary()->addParameter(
            ParameterDef("rate",
                         "The amount by which to adjust the x and y scale components of particles per second.",
                         PT_REAL),
            &msScaleCmd);
    }
}

// Clears the rate, so it has to be set or copied in again afterwards.
void ScaleAffector::init(ParticleSystem* psys) {
    mScaleAdj = 0.0f;
    ParticleAffector::init(psys);
}

void ScaleAffector::copyParametersTo(StringInterface* dest) const {
    static_cast<ScaleAffector*>(dest)->setAdjust(getAdjust());
}

void ScaleAffector::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    // Growth for this step: rate 2 over 0.5 s adds 1, and a negative rate shrinks.
    const float d = timeElapsed * mScaleAdj;
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        // A particle without a size of its own starts from the system default.
        if (p->hasOwnDimensions())
            p->setDimensions(p->getOwnWidth() + d, p->getOwnHeight() + d);
        else
            p->setDimensions(pSystem->getDefaultWidth() + d, pSystem->getDefaultHeight() + d);
    }
}

namespace {
// The target has to have been passed as a StringInterface pointer.
const ScaleAffector* self(const void* t) { return static_cast<const ScaleAffector*>(static_cast<const StringInterface*>(t)); }
ScaleAffector* self(void* t) { return static_cast<ScaleAffector*>(static_cast<StringInterface*>(t)); }
}  // namespace

std::string ScaleAffector::CmdScaleAdjust::doGet(const void* t) const {
    return StringConverter::toString(self(t)->getAdjust(), 6, 0, ' ');
}
void ScaleAffector::CmdScaleAdjust::doSet(void* t, const std::string& v) {
    self(t)->setAdjust(StringConverter::parseReal(v));
}
