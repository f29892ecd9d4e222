/*
 * Fills an ellipsoid shell from two random angles and one random scale per axis, instead of the
 * rejection loop of its base class. The inner size is the lower end of each scale. It can also be
 * read and written as parameter text through three command objects, which turn an untyped target
 * back into an emitter. Construction and init both end by setting it to one half.
 */
#include "particles/emitters/HollowEllipsoidEmitter.h"

#include <cmath>

#include "particles/maths/Math.h"
#include "particles/params/StringConverter.h"

HollowEllipsoidEmitter::CmdInnerX HollowEllipsoidEmitter::msCmdInnerX;
HollowEllipsoidEmitter::CmdInnerY HollowEllipsoidEmitter::msCmdInnerY;
HollowEllipsoidEmitter::CmdInnerZ HollowEllipsoidEmitter::msCmdInnerZ;

static const char* kInnerText = "Parametric value describing the proportion of the shape which is hollow.";

HollowEllipsoidEmitter::HollowEllipsoidEmitter(ParticleSystem* psys) : EllipsoidEmitter(psys), mInnerSize(0, 0, 0) {
    // The base constructor has already applied the Ellipsoid defaults; this call puts the type's
    // own name in their place. It returns true only when it created the dictionary, so later
    // instances do not add the parameters again.
    if (initDefaults("HollowEllipsoid")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(ParameterDef("inner_width", kInnerText, PT_REAL), &msCmdInnerX);
        dict->addParameter(ParameterDef("inner_height", kInnerText, PT_REAL), &msCmdInnerY);
        dict->addParameter(ParameterDef("inner_depth", kInnerText, PT_REAL), &msCmdInnerZ);
    }
    setInnerSize(0.5f, 0.5f, 0.5f);
}

void HollowEllipsoidEmitter::init(ParticleSystem* psys) {
    EllipsoidEmitter::init(psys);
    // Has to follow the base init, which sets the type name to Ellipsoid.
    initDefaults("HollowEllipsoid");
    setInnerSize(0.5f, 0.5f, 0.5f);
}

void HollowEllipsoidEmitter::copyParametersTo(StringInterface* dest) const {
    AreaEmitter::copyParametersTo(dest);
    HollowEllipsoidEmitter* e = static_cast<HollowEllipsoidEmitter*>(dest);
    e->setInnerSizeX(mInnerSize.x);
    e->setInnerSizeY(mInnerSize.y);
    e->setInnerSizeZ(mInnerSize.z);
}

void HollowEllipsoidEmitter::_initParticle(Particle* p) {
    p->resetDimensions();
    // alpha turns around the depth axis and beta runs from one end of it to the other. With alpha
    // = 0, beta = PI / 2 and a = 0.75 the point lies at 0.75 of the width half-axis.
    float alpha = Math::RangeRandom(0.0f, Math::TWO_PI);
    float beta = Math::RangeRandom(0.0f, Math::PI);
    float a = Math::RangeRandom(mInnerSize.x, 1.0f);
    float b = Math::RangeRandom(mInnerSize.y, 1.0f);
    float c = Math::RangeRandom(mInnerSize.z, 1.0f);
    float sinBeta = sinf(beta);
    emitAt(p, a * cosf(alpha) * sinBeta, b * sinf(alpha) * sinBeta, c * cosf(beta));
}

namespace {
// The pointer is taken as the address of the StringInterface base; a direct cast to the emitter
// would miss any offset between the two.
HollowEllipsoidEmitter* hollowOf(void* t) {
    return static_cast<HollowEllipsoidEmitter*>(static_cast<StringInterface*>(t));
}
const HollowEllipsoidEmitter* hollowOf(const void* t) {
    return static_cast<const HollowEllipsoidEmitter*>(static_cast<const StringInterface*>(t));
}
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

std::string HollowEllipsoidEmitter::CmdInnerX::doGet(const void* t) const { return real(hollowOf(t)->getInnerSizeX()); }
void HollowEllipsoidEmitter::CmdInnerX::doSet(void* t, const std::string& v) {
    hollowOf(t)->setInnerSizeX(StringConverter::parseReal(v));
}
std::string HollowEllipsoidEmitter::CmdInnerY::doGet(const void* t) const { return real(hollowOf(t)->getInnerSizeY()); }
void HollowEllipsoidEmitter::CmdInnerY::doSet(void* t, const std::string& v) {
    hollowOf(t)->setInnerSizeY(StringConverter::parseReal(v));
}
std::string HollowEllipsoidEmitter::CmdInnerZ::doGet(const void* t) const { return real(hollowOf(t)->getInnerSizeZ()); }
void HollowEllipsoidEmitter::CmdInnerZ::doSet(void* t, const std::string& v) {
    hollowOf(t)->setInnerSizeZ(StringConverter::parseReal(v));
}
