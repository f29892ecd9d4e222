/*
 * Shakes the direction of randomly chosen particles. For each particle _affectParticles first
 * draws whether it is touched in this step, then adds a random offset on every axis and, if
 * mKeepVelocity is set, scales the result back to the old length. The three settings arrive
 * through the setters, which the text commands and copyParametersTo use as well. init resets them,
 * so they have to be set after it.
 */
#include "particles/affectors/DirectionRandomiserAffector.h"

#include <cmath>

#include "particles/maths/Math.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

DirectionRandomiserAffector::CmdRandomness DirectionRandomiserAffector::msRandomnessCmd;
DirectionRandomiserAffector::CmdScope DirectionRandomiserAffector::msScopeCmd;
DirectionRandomiserAffector::CmdKeepVelocity DirectionRandomiserAffector::msKeepVelocityCmd;

DirectionRandomiserAffector::DirectionRandomiserAffector(ParticleSystem* psys)
    : ParticleAffector(psys), mRandomness(1.0f), mScope(1.0f), mKeepVelocity(false) {
    mType = "DirectionRandomiser";
    if (createParamDictionary("DirectionRandomiserAffector")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(
            ParameterDef("randomness", "The amount of randomness (chaos) to apply to the particle movement.", PT_REAL),
            &msRandomnessCmd);
        dict->addParameter(ParameterDef("scope", "The percentage of particles which is affected.", PT_REAL),
                           &msScopeCmd);
        dict->addParameter(
            ParameterDef("keep_velocity", "Determines whether the velocity of the particles is changed.", PT_BOOL),
            &msKeepVelocityCmd);
    }
}

void DirectionRandomiserAffector::init(ParticleSystem* psys) {
    ParticleAffector::init(psys);
    // These repeat the constructor's values and have to change along with them, or a reinitialised
    // affector would behave differently from a new one.
    mRandomness = 1.0f;
    mScope = 1.0f;
    mKeepVelocity = false;
}

void DirectionRandomiserAffector::copyParametersTo(StringInterface* dest) const {
    DirectionRandomiserAffector* d = static_cast<DirectionRandomiserAffector*>(dest);
    d->setRandomness(mRandomness);
    d->setScope(mScope);
    d->setKeepVelocity(mKeepVelocity);
}

void DirectionRandomiserAffector::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        // One draw is made per particle and step. With mScope 0.3 a draw of 0.2 lets the particle
        // through and a draw of 0.3 does not. Written this way, a NaN scope selects no particle.
        if (!(mScope > Math::UnitRandom()))
            continue;
        Vector3& d = p->direction;
        const float q = d.dot(d);
        // q is the squared length, so the limit stands for a length of 0.000001.
        if (static_cast<double>(q) < 1e-12)
            continue;  // a particle at rest stays at rest
        // d refers to the particle's own direction, so the old value has to be copied before the
        // offsets are added.
        const Vector3 before = d;
        // The first draw goes to z, the second to y and the third to x. Another order would give a
        // different motion for the same random sequence.
        const float r1 = Math::RangeRandom(-mRandomness, mRandomness);
        const float r2 = Math::RangeRandom(-mRandomness, mRandomness);
        const float r3 = Math::RangeRandom(-mRandomness, mRandomness);
        // The offset grows with the step: with mRandomness 2 and a step of 0.1, an axis changes by
        // at most 0.2.
        d.y += r2 * timeElapsed;
        d.z += r1 * timeElapsed;
        d.x += r3 * timeElapsed;
        if (mKeepVelocity) {
            // If (3, 0, 0) became (3, 4, 0), len is 5 and the factor 3 / 5, which gives (1.8, 2.4,
            // 0), again of length 3.
            const float len = std::sqrt(d.dot(d));
            // A perturbation that cancels the direction exactly leaves no way
            // to point the old speed: the particle keeps its direction.
            if (len > 0.0f)
                d *= std::sqrt(q) / len;
            else
                d = before;
        }
    }
}

namespace {
const DirectionRandomiserAffector* self(const void* t) {
    return static_cast<const DirectionRandomiserAffector*>(static_cast<const StringInterface*>(t));
}
DirectionRandomiserAffector* self(void* t) {
    return static_cast<DirectionRandomiserAffector*>(static_cast<StringInterface*>(t));
}
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

typedef DirectionRandomiserAffector DRA;
std::string DRA::CmdRandomness::doGet(const void* t) const { return real(self(t)->getRandomness()); }
void DRA::CmdRandomness::doSet(void* t, const std::string& v) { self(t)->setRandomness(StringConverter::parseReal(v)); }
std::string DRA::CmdScope::doGet(const void* t) const { return real(self(t)->getScope()); }
void DRA::CmdScope::doSet(void* t, const std::string& v) { self(t)->setScope(StringConverter::parseReal(v)); }
std::string DRA::CmdKeepVelocity::doGet(const void* t) const { return StringConverter::toString(self(t)->getKeepVelocity()); }
void DRA::CmdKeepVelocity::doSet(void* t, const std::string& v) { self(t)->setKeepVelocity(StringConverter::parseBool(v)); }
