/*
 * Gives new particles a random start velocity and accelerates live ones, with both vectors
 * expressed in the axes of the effect that plays the system. _initParticle draws a velocity
 * between two corners and puts it in place of the particle's direction; _affectParticles then adds
 * the constant acceleration and a newly drawn random one, scaled by the step. Both turn their
 * vector by the result of orientationOf before it reaches the particle. init resets all parameters
 * through setDefaults, so they have to be set after it.
 */
#include "particles/affectors/MovementAffector.h"

#include "particles/core/Effect.h"
#include "particles/maths/Math.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/maths/Quaternion.h"
#include "particles/params/StringConverter.h"

MovementAffector::CmdUseStartVelocity MovementAffector::msUseStartVelocityCmd;
MovementAffector::CmdStartVelocityMin MovementAffector::msStartVelocityMinCmd;
MovementAffector::CmdStartVelocityMax MovementAffector::msStartVelocityMaxCmd;
MovementAffector::CmdAcceleration MovementAffector::msAccelerationCmd;
MovementAffector::CmdVelocityLossMin MovementAffector::msVelocityLossMinCmd;
MovementAffector::CmdVelocityLossMax MovementAffector::msVelocityLossMaxCmd;
MovementAffector::CmdRandomnessMin MovementAffector::msRandomnessMinCmd;
MovementAffector::CmdRandomnessMax MovementAffector::msRandomnessMaxCmd;

namespace {

// The orientation of the effect playing the system; a system played by no
// effect (a template, a test) is not turned.
const Quaternion& orientationOf(const ParticleSystem* sys) {
    // sys may be null, for instance when a particle has no owner, and getEffect must not be called
    // then.
    const Effect* e = sys ? sys->getEffect() : nullptr;
    return e ? e->getOrientation() : Quaternion::IDENTITY;
}

}  // namespace

MovementAffector::MovementAffector(ParticleSystem* psys) : ParticleAffector(psys) {
    mType = "Movement";
    // Shared with init, so a default changed in setDefaults holds for new and reinitialised
    // affectors alike.
    setDefaults();
    if (createParamDictionary("MovementAffector")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(ParameterDef("use_start_velocity", "Whether new particles get a start velocity.", PT_BOOL),
                           &msUseStartVelocityCmd);
        dict->addParameter(ParameterDef("start_velocity_min", "The lower corner of the start velocity.", PT_VECTOR3),
                           &msStartVelocityMinCmd);
        dict->addParameter(ParameterDef("start_velocity_max", "The upper corner of the start velocity.", PT_VECTOR3),
                           &msStartVelocityMaxCmd);
        dict->addParameter(ParameterDef("acceleration", "The change of velocity per second.", PT_VECTOR3),
                           &msAccelerationCmd);
        dict->addParameter(ParameterDef("velocity_loss_min", "The lower corner of the velocity loss.", PT_VECTOR3),
                           &msVelocityLossMinCmd);
        dict->addParameter(ParameterDef("velocity_loss_max", "The upper corner of the velocity loss.", PT_VECTOR3),
                           &msVelocityLossMaxCmd);
        dict->addParameter(
            ParameterDef("randomness_min", "The lower corner of the random acceleration.", PT_VECTOR3),
            &msRandomnessMinCmd);
        dict->addParameter(
            ParameterDef("randomness_max", "The upper corner of the random acceleration.", PT_VECTOR3),
            &msRandomnessMaxCmd);
    }
}

void MovementAffector::setDefaults() {
    mUseStartVelocity = false;
    // With equal corners the range on each axis shrinks to a single value, here zero.
    mStartVelocityMin = mStartVelocityMax = Vector3::ZERO;
    mAcceleration = Vector3::ZERO;
    mVelocityLossMin = mVelocityLossMax = Vector3::ZERO;
    mRandomnessMin = mRandomnessMax = Vector3::ZERO;
}

void MovementAffector::init(ParticleSystem* psys) {
    ParticleAffector::init(psys);
    setDefaults();
}

// dest has to be a MovementAffector, as the cast is unchecked. Fields are copied one by one, so a
// new parameter has to be added here too or copies would lack it.
void MovementAffector::copyParametersTo(StringInterface* dest) const {
    MovementAffector* d = static_cast<MovementAffector*>(dest);
    d->mUseStartVelocity = mUseStartVelocity;
    d->mStartVelocityMin = mStartVelocityMin;
    d->mStartVelocityMax = mStartVelocityMax;
    d->mAcceleration = mAcceleration;
    d->mVelocityLossMin = mVelocityLossMin;
    d->mVelocityLossMax = mVelocityLossMax;
    d->mRandomnessMin = mRandomnessMin;
    d->mRandomnessMax = mRandomnessMax;
}

void MovementAffector::_initParticle(Particle* p) {
    // Without a start velocity the particle keeps the direction it already has.
    if (!mUseStartVelocity)
        return;
    Vector3 v;
    // Each axis is drawn on its own, so the velocity lies in a box: corners (-1, 2, 0) and (1, 2,
    // 0) give an x between -1 and 1, with y fixed at 2 and z at 0.
    v.x = Math::RangeRandom(mStartVelocityMin.x, mStartVelocityMax.x);
    v.y = Math::RangeRandom(mStartVelocityMin.y, mStartVelocityMax.y);
    v.z = Math::RangeRandom(mStartVelocityMin.z, mStartVelocityMax.z);
    // Replaces the direction instead of adding to it, so whatever was set earlier is lost. No
    // system is passed in here, so the orientation comes through the particle's owner.
    p->direction = orientationOf(p->getOwner()) * v;
}

void MovementAffector::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    // Fetched once per call, so all particles of a step are turned alike.
    const Quaternion& q = orientationOf(pSystem);
    // The constant part is the same for all particles and is scaled by the step outside the loop;
    // the random part has to be scaled inside it.
    const Vector3 a = mAcceleration * timeElapsed;
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        Vector3 r;
        // Drawn anew for every particle on every step, so particles drift apart. The order is z,
        // y, x, unlike in _initParticle; changing it would hand the same random sequence to other
        // axes.
        r.z = Math::RangeRandom(mRandomnessMin.z, mRandomnessMax.z);
        r.y = Math::RangeRandom(mRandomnessMin.y, mRandomnessMax.y);
        r.x = Math::RangeRandom(mRandomnessMin.x, mRandomnessMax.x);
        // With an acceleration of (0, -10, 0), a draw of (0, 2, 0) and a step of 0.1, the sum is
        // (0, -1, 0) + (0, 0.2, 0) = (0, -0.8, 0), which is then turned. Only this increment is
        // turned: motion gathered earlier keeps its heading when the effect rotates.
        p->direction += q * (a + r * timeElapsed);
    }
}

namespace {
const MovementAffector* self(const void* t) {
    // t has to have been made from a StringInterface pointer; casting it straight to the affector
    // could give a wrong address.
    return static_cast<const MovementAffector*>(static_cast<const StringInterface*>(t));
}
MovementAffector* self(void* t) { return static_cast<MovementAffector*>(static_cast<StringInterface*>(t)); }
}  // namespace

typedef MovementAffector MA;
std::string MA::CmdUseStartVelocity::doGet(const void* t) const { return StringConverter::toString(self(t)->mUseStartVelocity); }
void MA::CmdUseStartVelocity::doSet(void* t, const std::string& v) { self(t)->mUseStartVelocity = StringConverter::parseBool(v); }
// Defines both command bodies for one vector parameter. Cmd has to be a command class declared in
// MovementAffector and Field the vector it serves; pairing them wrongly would still compile, since
// the fields share one type.
#define KAVRO_MV_VEC(Cmd, Field)                                                                               \
    std::string MA::Cmd::doGet(const void* t) const { return StringConverter::toString(self(t)->Field); }     \
    void MA::Cmd::doSet(void* t, const std::string& v) { self(t)->Field = StringConverter::parseVector3(v); }
KAVRO_MV_VEC(CmdStartVelocityMin, mStartVelocityMin)
KAVRO_MV_VEC(CmdStartVelocityMax, mStartVelocityMax)
KAVRO_MV_VEC(CmdAcceleration, mAcceleration)
KAVRO_MV_VEC(CmdVelocityLossMin, mVelocityLossMin)
KAVRO_MV_VEC(CmdVelocityLossMax, mVelocityLossMax)
KAVRO_MV_VEC(CmdRandomnessMin, mRandomnessMin)
KAVRO_MV_VEC(CmdRandomnessMax, mRandomnessMax)
#undef KAVRO_MV_VEC
