/*
 * Gives particles a random angle and spin when they are initialised, then keeps them turning. The
 * commands convert text to radians and store the ends of the ranges, _initParticle draws from
 * those ranges, and _affectParticles reads only the speed stored on the particle. A changed range
 * therefore affects particles initialised later, not those already turning.
 */
#include "particles/affectors/RotationAffector.h"

#include "particles/maths/Math.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

RotationAffector::CmdRotationSpeedRangeStart RotationAffector::msRotationSpeedRangeStartCmd;
RotationAffector::CmdRotationSpeedRangeEnd RotationAffector::msRotationSpeedRangeEndCmd;
RotationAffector::CmdRotationRangeStart RotationAffector::msRotationRangeStartCmd;
RotationAffector::CmdRotationRangeEnd RotationAffector::msRotationRangeEndCmd;

// The ranges are not assigned here but in init, which has to run before parameters are set or
// copied in.
RotationAffector::RotationAffector(ParticleSystem* psys) : ParticleAffector(psys) {
    mType = "Rotator";
    if (createParamDictionary("RotationAffector")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(
            ParameterDef("rotation_speed_range_start",
                         "The start of a range of rotation speed to be assigned to emitted particles.", PT_REAL),
            &msRotationSpeedRangeStartCmd);
        dict->addParameter(ParameterDef("rotation_speed_range_end",
                                        "The end of a range of rotation speed to be assigned to emitted particles.",
                                        PT_REAL),
                           &msRotationSpeedRangeEndCmd);
        dict->addParameter(
            ParameterDef("rotation_range_start",
                         "The start of a range of rotation angles to be assigned to emitted particles.", PT_REAL),
            &msRotationRangeStartCmd);
        dict->addParameter(ParameterDef("rotation_range_end",
                                        "The end of a range of rotation angles to be assigned to emitted particles.",
                                        PT_REAL),
                           &msRotationRangeEndCmd);
    }
}

void RotationAffector::init(ParticleSystem* psys) {
    ParticleAffector::init(psys);
    // Until parameters are set, both ranges collapse to zero and new particles get neither a start
    // angle nor a spin.
    mRotationSpeedRangeStart = mRotationSpeedRangeEnd = Radian(0.0f);
    mRotationRangeStart = mRotationRangeEnd = Radian(0.0f);
}

void RotationAffector::copyParametersTo(StringInterface* dest) const {
    // Unchecked cast: dest has to be a RotationAffector.
    RotationAffector* d = static_cast<RotationAffector*>(dest);
    d->setRotationSpeedRangeStart(mRotationSpeedRangeStart);
    d->setRotationSpeedRangeEnd(mRotationSpeedRangeEnd);
    d->setRotationRangeStart(mRotationRangeStart);
    d->setRotationRangeEnd(mRotationRangeEnd);
}

void RotationAffector::_initParticle(Particle* p) {
    // Two separate draws, so the angle says nothing about the speed. Swapping them would give
    // different particles for the same random sequence.
    const float u1 = Math::UnitRandom();
    // Blends from start to end, then negates: a range of 1 to 3 rad with u1 at 0.25 gives 1.5,
    // stored as -1.5. Start may be larger than end, since the formula works in either direction.
    p->setRotation(-(mRotationRangeStart + (mRotationRangeEnd - mRotationRangeStart) * u1));
    const float u2 = Math::UnitRandom();
    p->rotationSpeed = -(mRotationSpeedRangeStart + (mRotationSpeedRangeEnd - mRotationSpeedRangeStart) * u2)
                            .valueRadians();
}

void RotationAffector::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        // The speed is in radians per second: -2 over a 0.5 s step turns the particle by -1. The
        // sum is not wrapped to a full circle here.
        p->setRotation(p->getRotation() + Radian(timeElapsed * p->rotationSpeed));
    }
}

namespace {
// Both overloads go through StringInterface, the type the target has to have been passed as.
const RotationAffector* self(const void* t) {
    return static_cast<const RotationAffector*>(static_cast<const StringInterface*>(t));
}
RotationAffector* self(void* t) { return static_cast<RotationAffector*>(static_cast<StringInterface*>(t)); }
std::string angle(const Radian& r) {
    return StringConverter::toString(Math::RadiansToAngleUnits(r.valueRadians()), 6, 0, ' ');
}
// Inverse of angle(): text holds the angle unit of Math, the ranges hold radians. With degrees as
// that unit, 180 becomes about 3.1416.
Radian parseAngle(const std::string& v) { return Radian(Math::AngleUnitsToRadians(StringConverter::parseReal(v))); }
}  // namespace

typedef RotationAffector RA;
// Gives back the sign that was set, because the negation is applied only when a particle is
// initialised.
std::string RA::CmdRotationSpeedRangeStart::doGet(const void* t) const { return angle(self(t)->getRotationSpeedRangeStart()); }
void RA::CmdRotationSpeedRangeStart::doSet(void* t, const std::string& v) { self(t)->setRotationSpeedRangeStart(parseAngle(v)); }
std::string RA::CmdRotationSpeedRangeEnd::doGet(const void* t) const { return angle(self(t)->getRotationSpeedRangeEnd()); }
void RA::CmdRotationSpeedRangeEnd::doSet(void* t, const std::string& v) { self(t)->setRotationSpeedRangeEnd(parseAngle(v)); }
std::string RA::CmdRotationRangeStart::doGet(const void* t) const { return angle(self(t)->getRotationRangeStart()); }
void RA::CmdRotationRangeStart::doSet(void* t, const std::string& v) { self(t)->setRotationRangeStart(parseAngle(v)); }
std::string RA::CmdRotationRangeEnd::doGet(const void* t) const { return angle(self(t)->getRotationRangeEnd()); }
void RA::CmdRotationRangeEnd::doSet(void* t, const std::string& v) { self(t)->setRotationRangeEnd(parseAngle(v)); }
