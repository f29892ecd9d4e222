/*
 * Fills an elliptic band: one angle gives the place around the ring, two scales between the inner
 * size and 1 give the distance from the centre, and a separate third value spreads the particles
 * along the depth. The inner size can also be read and written as parameter text through two
 * command objects.
 */
#include "particles/emitters/RingEmitter.h"

#include <cmath>

#include "particles/maths/Math.h"
#include "particles/params/StringConverter.h"

RingEmitter::CmdInnerX RingEmitter::msCmdInnerX;
RingEmitter::CmdInnerY RingEmitter::msCmdInnerY;

static const char* kInnerText = "Parametric value describing the proportion of the shape which is hollow.";

RingEmitter::RingEmitter(ParticleSystem* psys) : AreaEmitter(psys), mInnerSizex(0.0f), mInnerSizey(0.0f) {
    // Only the call that creates the type's dictionary adds the two parameters, so later rings do
    // not add them again.
    if (initDefaults("Ring")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(ParameterDef("inner_width", kInnerText, PT_REAL), &msCmdInnerX);
        dict->addParameter(ParameterDef("inner_height", kInnerText, PT_REAL), &msCmdInnerY);
    }
    setInnerSize(0.5f, 0.5f);
}

void RingEmitter::init(ParticleSystem* psys) {
    ParticleEmitter::init(psys);
    initDefaults("Ring");
    setInnerSize(0.5f, 0.5f);
}

void RingEmitter::setInnerSize(float x, float y) {
    // Written so that a NaN fails the test as well.
    if (!(x > 0.0f && x < 1.0f) || !(y > 0.0f && y < 1.0f))
        return;
    mInnerSizex = x;
    mInnerSizey = y;
}

void RingEmitter::copyParametersTo(StringInterface* dest) const {
    AreaEmitter::copyParametersTo(dest);
    RingEmitter* e = static_cast<RingEmitter*>(dest);
    // The single setters store without a range test, so a 0 is copied too, where setInnerSize
    // would ignore the pair.
    e->setInnerSizeX(mInnerSizex);
    e->setInnerSizeY(mInnerSizey);
}

void RingEmitter::_initParticle(Particle* p) {
    p->resetDimensions();
    // At alpha = 0 the point lies on the height axis: b = 0.75 puts it at three quarters of that
    // half-axis, whatever a is.
    float alpha = Math::RangeRandom(0.0f, Math::TWO_PI);
    float a = Math::RangeRandom(mInnerSizex, 1.0f);
    float b = Math::RangeRandom(mInnerSizey, 1.0f);
    float c = Math::SymmetricRandom();
    emitAt(p, a * sinf(alpha), b * cosf(alpha), c);
}

namespace {
// The step through StringInterface corrects for any offset between that base and the emitter.
RingEmitter* ringOf(void* t) { return static_cast<RingEmitter*>(static_cast<StringInterface*>(t)); }
const RingEmitter* ringOf(const void* t) { return static_cast<const RingEmitter*>(static_cast<const StringInterface*>(t)); }
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

std::string RingEmitter::CmdInnerX::doGet(const void* t) const { return real(ringOf(t)->getInnerSizeX()); }
void RingEmitter::CmdInnerX::doSet(void* t, const std::string& v) { ringOf(t)->setInnerSizeX(StringConverter::parseReal(v)); }
std::string RingEmitter::CmdInnerY::doGet(const void* t) const { return real(ringOf(t)->getInnerSizeY()); }
void RingEmitter::CmdInnerY::doSet(void* t, const std::string& v) { ringOf(t)->setInnerSizeY(StringConverter::parseReal(v)); }
