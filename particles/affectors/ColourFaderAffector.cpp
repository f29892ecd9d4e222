/*
 * Shifts particle colours by fixed rates per second. Text values reach the rates through the
 * command objects, whose doSet parses the text and calls the matching setter; doGet goes the other
 * way. Each step scales the rates by the elapsed time and adds them to the colour a particle
 * already has, so the result builds up from step to step and depends on the starting colour.
 * Parameters have to be set after init, because init puts the rates back to zero.
 */
#include "particles/affectors/ColourFaderAffector.h"

#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

// The commands hold no data of their own: the affector to read or write arrives as the target of
// each call, so one static object per parameter serves all instances.
ColourFaderAffector::CmdRedAdjust ColourFaderAffector::msRedCmd;
ColourFaderAffector::CmdGreenAdjust ColourFaderAffector::msGreenCmd;
ColourFaderAffector::CmdBlueAdjust ColourFaderAffector::msBlueCmd;
ColourFaderAffector::CmdAlphaAdjust ColourFaderAffector::msAlphaCmd;

namespace {

// Adds first and clamps afterwards: 0.9 plus 0.25 gives 1, and 0.1 minus 0.25 gives 0. The part
// cut off is not remembered, so a component resting at a limit moves away from it as soon as the
// rate changes sign.
void addClamped(float& c, float inc) {
    c += inc;
    if (c < 0.0f)
        c = 0.0f;
    else if (c > 1.0f)
        c = 1.0f;
}

}  // namespace

ColourFaderAffector::ColourFaderAffector(ParticleSystem* psys)
    : ParticleAffector(psys), mRedAdj(0.0f), mGreenAdj(0.0f), mBlueAdj(0.0f), mAlphaAdj(0.0f) {
    mType = "ColourFader";
    // Parameters are added only when createParamDictionary returns true; otherwise the dictionary
    // is left as it is.
    if (createParamDictionary("ColourFaderAffector")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(
            ParameterDef("red", "The amount by which to adjust the red component of particles per second.", PT_REAL),
            &msRedCmd);
        dict->addParameter(
            ParameterDef("green", "The amount by which to adjust the green component of particles per second.", PT_REAL),
            &msGreenCmd);
        dict->addParameter(
            ParameterDef("blue", "The amount by which to adjust the blue component of particles per second.", PT_REAL),
            &msBlueCmd);
        dict->addParameter(
            ParameterDef("alpha", "The amount by which to adjust the alpha component of particles per second.", PT_REAL),
            &msAlphaCmd);
    }
}

void ColourFaderAffector::init(ParticleSystem* psys) {
    // The base class is initialised first, then the rates are cleared, so values set before this
    // call are lost and the affector changes nothing until new ones arrive.
    ParticleAffector::init(psys);
    setAdjust(0.0f, 0.0f, 0.0f, 0.0f);
}

void ColourFaderAffector::copyParametersTo(StringInterface* dest) const {
    // The cast is unchecked: dest must really be a ColourFaderAffector. Only the four rates are
    // copied.
    ColourFaderAffector* d = static_cast<ColourFaderAffector*>(dest);
    d->setRedAdjust(mRedAdj);
    d->setGreenAdjust(mGreenAdj);
    d->setBlueAdjust(mBlueAdj);
    d->setAlphaAdjust(mAlphaAdj);
}

void ColourFaderAffector::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    // The increments are the same for every particle, so they are worked out once before the loop.
    // A rate of -0.5 over a step of 0.1 gives -0.05, which takes an alpha of 1 to 0 in about 20
    // such steps.
    const float dr = mRedAdj * timeElapsed;
    const float dg = mGreenAdj * timeElapsed;
    const float db = mBlueAdj * timeElapsed;
    const float da = mAlphaAdj * timeElapsed;
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        addClamped(p->colour.r, dr);
        addClamped(p->colour.g, dg);
        addClamped(p->colour.b, db);
        addClamped(p->colour.a, da);
    }
}

namespace {
// The untyped target must have started out as a StringInterface pointer. Casting back through that
// type lets the compiler adjust the address if the base does not sit at the start of the affector;
// a direct cast from void would skip the adjustment.
const ColourFaderAffector* self(const void* t) {
    return static_cast<const ColourFaderAffector*>(static_cast<const StringInterface*>(t));
}
ColourFaderAffector* self(void* t) { return static_cast<ColourFaderAffector*>(static_cast<StringInterface*>(t)); }
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

typedef ColourFaderAffector CFA;
std::string CFA::CmdRedAdjust::doGet(const void* t) const { return real(self(t)->getRedAdjust()); }
// The parsed rate is stored without a range check; a negative one fades the component down. The
// other three setters work alike.
void CFA::CmdRedAdjust::doSet(void* t, const std::string& v) { self(t)->setRedAdjust(StringConverter::parseReal(v)); }
std::string CFA::CmdGreenAdjust::doGet(const void* t) const { return real(self(t)->getGreenAdjust()); }
void CFA::CmdGreenAdjust::doSet(void* t, const std::string& v) { self(t)->setGreenAdjust(StringConverter::parseReal(v)); }
std::string CFA::CmdBlueAdjust::doGet(const void* t) const { return real(self(t)->getBlueAdjust()); }
void CFA::CmdBlueAdjust::doSet(void* t, const std::string& v) { self(t)->setBlueAdjust(StringConverter::parseReal(v)); }
std::string CFA::CmdAlphaAdjust::doGet(const void* t) const { return real(self(t)->getAlphaAdjust()); }
void CFA::CmdAlphaAdjust::doSet(void* t, const std::string& v) { self(t)->setAlphaAdjust(StringConverter::parseReal(v)); }
