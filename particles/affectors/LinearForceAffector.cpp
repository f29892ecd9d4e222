/*
 * Changes the direction of all live particles by one force vector, in one of two modes.
 * _affectParticles checks the mode once per call and then runs a single loop: adding scales the
 * force by the step, averaging moves each direction halfway to the force vector. The text commands
 * and copyParametersTo write through the setters. init brings back the downward force in add mode,
 * so settings made before it are lost.
 */
#include "particles/affectors/LinearForceAffector.h"

#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

LinearForceAffector::CmdForceVector LinearForceAffector::msForceVectorCmd;
LinearForceAffector::CmdForceApp LinearForceAffector::msForceAppCmd;

LinearForceAffector::LinearForceAffector(ParticleSystem* psys)
    : ParticleAffector(psys), mForceVector(0.0f, -100.0f, 0.0f), mForceApplication(FA_ADD) {
    mType = "LinearForce";
    if (createParamDictionary("LinearForceAffector")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(ParameterDef("force_vector", "The vector representing the force to apply.", PT_VECTOR3),
                           &msForceVectorCmd);
        dict->addParameter(ParameterDef("force_application", "How to apply the force vector to particles.", PT_STRING),
                           &msForceAppCmd);
    }
}

void LinearForceAffector::init(ParticleSystem* psys) {
    ParticleAffector::init(psys);
    // Same values as in the constructor; the two places have to be changed together.
    mForceVector = Vector3(0.0f, -100.0f, 0.0f);
    mForceApplication = FA_ADD;
}

void LinearForceAffector::copyParametersTo(StringInterface* dest) const {
    // Valid only if dest really is a LinearForceAffector, as nothing checks the cast.
    LinearForceAffector* d = static_cast<LinearForceAffector*>(dest);
    d->setForceVector(mForceVector);
    d->setForceApplication(mForceApplication);
}

void LinearForceAffector::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    ParticleListIterator it = pSystem->_getIterator();
    if (mForceApplication == FA_ADD) {
        // The same for every particle, so it is computed once. A force of (0, -100, 0) and a step
        // of 0.02 add (0, -2, 0), which makes -100 over a second however it is divided into steps.
        const Vector3 s = mForceVector * timeElapsed;
        while (!it.end())
            it.getNext()->direction += s;
    } else {
        // Independent of the step: each step halves the difference.
        while (!it.end()) {
            Particle* p = it.getNext();
            // From rest with a force of (0, -100, 0), y becomes -50, then -75, then -87.5, so the
            // speed of approach depends on how many steps are run.
            p->direction = (p->direction + mForceVector) * 0.5f;
        }
    }
}

namespace {
const LinearForceAffector* self(const void* t) {
    return static_cast<const LinearForceAffector*>(static_cast<const StringInterface*>(t));
}
LinearForceAffector* self(void* t) { return static_cast<LinearForceAffector*>(static_cast<StringInterface*>(t)); }
}  // namespace

std::string LinearForceAffector::CmdForceVector::doGet(const void* t) const {
    return StringConverter::toString(self(t)->getForceVector());
}
void LinearForceAffector::CmdForceVector::doSet(void* t, const std::string& v) {
    self(t)->setForceVector(StringConverter::parseVector3(v));
}
// Returns the very words that doSet accepts, so a value that was read can be written back.
std::string LinearForceAffector::CmdForceApp::doGet(const void* t) const {
    return self(t)->getForceApplication() == FA_ADD ? "add" : "average";
}
void LinearForceAffector::CmdForceApp::doSet(void* t, const std::string& v) {
    if (v == "average")
        self(t)->setForceApplication(FA_AVERAGE);
    else if (v == "add")
        self(t)->setForceApplication(FA_ADD);
}
