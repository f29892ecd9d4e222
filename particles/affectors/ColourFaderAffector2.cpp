/*
 * Fades particle colours with one of two sets of rates, chosen anew for each particle in every
 * step from the time it has left to live. Text values pass through static command objects into the
 * rates and the switching time, and the step function scales both sets by the elapsed time before
 * it walks the particles. The only state carried between steps is the particle's own colour, so
 * the second set continues from whatever the first one left. As init restores the defaults,
 * parameters must be set after it.
 */
#include "particles/affectors/ColourFaderAffector2.h"

#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

// One object for each parameter is enough for all instances, as the affector concerned is passed
// in with each call.
ColourFaderAffector2::CmdRedAdjust1 ColourFaderAffector2::msRedCmd1;
ColourFaderAffector2::CmdGreenAdjust1 ColourFaderAffector2::msGreenCmd1;
ColourFaderAffector2::CmdBlueAdjust1 ColourFaderAffector2::msBlueCmd1;
ColourFaderAffector2::CmdAlphaAdjust1 ColourFaderAffector2::msAlphaCmd1;
ColourFaderAffector2::CmdRedAdjust2 ColourFaderAffector2::msRedCmd2;
ColourFaderAffector2::CmdGreenAdjust2 ColourFaderAffector2::msGreenCmd2;
ColourFaderAffector2::CmdBlueAdjust2 ColourFaderAffector2::msBlueCmd2;
ColourFaderAffector2::CmdAlphaAdjust2 ColourFaderAffector2::msAlphaCmd2;
ColourFaderAffector2::CmdStateChange ColourFaderAffector2::msStateCmd;

namespace {

// These descriptions are shared by both sets: "red1" and "red2" show the same text and differ only
// in name.
const char* const kRed = "The amount by which to adjust the red component of particles per second.";
const char* const kGreen = "The amount by which to adjust the green component of particles per second.";
const char* const kBlue = "The amount by which to adjust the blue component of particles per second.";
const char* const kAlpha = "The amount by which to adjust the alpha component of particles per second.";

// Clamps after adding, so 0.95 plus 0.1 ends at exactly 1. Clamping in each step means that the
// second set starts from the limit and not from a value that ran past it.
void addClamped(float& c, float inc) {
    c += inc;
    if (c < 0.0f)
        c = 0.0f;
    else if (c > 1.0f)
        c = 1.0f;
}

}  // namespace

ColourFaderAffector2::ColourFaderAffector2(ParticleSystem* psys) : ParticleAffector(psys) {
    mType = "ColourFader2";
    // These starting values are repeated in init; change both places together, or a fresh affector
    // and a reinitialised one will differ.
    setAdjust1(0.0f, 0.0f, 0.0f, 0.0f);
    setAdjust2(0.0f, 0.0f, 0.0f, 0.0f);
    mStateChangeVal = 1.0f;
    // When this returns false the parameters are not added again.
    if (createParamDictionary("ColourFaderAffector2")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(ParameterDef("red1", kRed, PT_REAL), &msRedCmd1);
        dict->addParameter(ParameterDef("green1", kGreen, PT_REAL), &msGreenCmd1);
        dict->addParameter(ParameterDef("blue1", kBlue, PT_REAL), &msBlueCmd1);
        dict->addParameter(ParameterDef("alpha1", kAlpha, PT_REAL), &msAlphaCmd1);
        dict->addParameter(ParameterDef("red2", kRed, PT_REAL), &msRedCmd2);
        dict->addParameter(ParameterDef("green2", kGreen, PT_REAL), &msGreenCmd2);
        dict->addParameter(ParameterDef("blue2", kBlue, PT_REAL), &msBlueCmd2);
        dict->addParameter(ParameterDef("alpha2", kAlpha, PT_REAL), &msAlphaCmd2);
        dict->addParameter(
            ParameterDef("state_change", "When the particle has this much time to live left, it will switch to state 2.",
                         PT_REAL),
            &msStateCmd);
    }
}

// Discards every parameter set so far: all eight rates return to 0 and the switching time to 1.
// The base class goes first.
void ColourFaderAffector2::init(ParticleSystem* psys) {
    ParticleAffector::init(psys);
    setAdjust1(0.0f, 0.0f, 0.0f, 0.0f);
    setAdjust2(0.0f, 0.0f, 0.0f, 0.0f);
    mStateChangeVal = 1.0f;
}

void ColourFaderAffector2::copyParametersTo(StringInterface* dest) const {
    // Unchecked cast: dest must be a ColourFaderAffector2; a plain ColourFaderAffector has a
    // different layout.
    ColourFaderAffector2* d = static_cast<ColourFaderAffector2*>(dest);
    d->setRedAdjust1(mRedAdj1);
    d->setRedAdjust2(mRedAdj2);
    d->setGreenAdjust1(mGreenAdj1);
    d->setGreenAdjust2(mGreenAdj2);
    d->setBlueAdjust1(mBlueAdj1);
    d->setBlueAdjust2(mBlueAdj2);
    d->setAlphaAdjust1(mAlphaAdj1);
    d->setAlphaAdjust2(mAlphaAdj2);
    d->setStateChange(mStateChangeVal);
}

void ColourFaderAffector2::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    // Both sets are scaled up front, in the order red, green, blue, alpha that the indices in the
    // loop rely on.
    const float inc1[4] = {mRedAdj1 * timeElapsed, mGreenAdj1 * timeElapsed, mBlueAdj1 * timeElapsed,
                           mAlphaAdj1 * timeElapsed};
    const float inc2[4] = {mRedAdj2 * timeElapsed, mGreenAdj2 * timeElapsed, mBlueAdj2 * timeElapsed,
                           mAlphaAdj2 * timeElapsed};
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        // Compares the time left, not the age or a share of the life. With the default of 1, a
        // particle that lives 3 seconds uses the first set for about 2 seconds and the second for
        // the last one; exactly 1 left already selects the second. A particle born with 1 or less
        // left starts in the second set. The whole step uses a single set, even when the switching
        // time falls inside it.
        const float* inc = p->timeToLive > mStateChangeVal ? inc1 : inc2;
        addClamped(p->colour.r, inc[0]);
        addClamped(p->colour.g, inc[1]);
        addClamped(p->colour.b, inc[2]);
        addClamped(p->colour.a, inc[3]);
    }
}

namespace {
// Goes back through StringInterface, the type the target must have been passed as, so that the
// address is corrected if that base lies at an offset in the affector.
const ColourFaderAffector2* self(const void* t) {
    return static_cast<const ColourFaderAffector2*>(static_cast<const StringInterface*>(t));
}
ColourFaderAffector2* self(void* t) { return static_cast<ColourFaderAffector2*>(static_cast<StringInterface*>(t)); }
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

// Builds both halves of a command from one row. All the accessors deal in plain floats, so a row
// naming the wrong getter or setter would still compile; check that the three names in each row
// belong together.
#define KAVRO_CF2_IMPL(Cmd, Get, Set)                                                                \
    std::string ColourFaderAffector2::Cmd::doGet(const void* t) const { return real(self(t)->Get()); } \
    void ColourFaderAffector2::Cmd::doSet(void* t, const std::string& v) { self(t)->Set(StringConverter::parseReal(v)); }
KAVRO_CF2_IMPL(CmdRedAdjust1, getRedAdjust1, setRedAdjust1)
KAVRO_CF2_IMPL(CmdGreenAdjust1, getGreenAdjust1, setGreenAdjust1)
KAVRO_CF2_IMPL(CmdBlueAdjust1, getBlueAdjust1, setBlueAdjust1)
KAVRO_CF2_IMPL(CmdAlphaAdjust1, getAlphaAdjust1, setAlphaAdjust1)
KAVRO_CF2_IMPL(CmdRedAdjust2, getRedAdjust2, setRedAdjust2)
KAVRO_CF2_IMPL(CmdGreenAdjust2, getGreenAdjust2, setGreenAdjust2)
KAVRO_CF2_IMPL(CmdBlueAdjust2, getBlueAdjust2, setBlueAdjust2)
KAVRO_CF2_IMPL(CmdAlphaAdjust2, getAlphaAdjust2, setAlphaAdjust2)
KAVRO_CF2_IMPL(CmdStateChange, getStateChange, setStateChange)
#undef KAVRO_CF2_IMPL
