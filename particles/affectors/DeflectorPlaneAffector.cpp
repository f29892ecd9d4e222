#include "particles/affectors/DeflectorPlaneAffector.h"

#include <cmath>

#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/params/StringConverter.h"

DeflectorPlaneAffector::CmdPlanePoint DeflectorPlaneAffector::msPlanePointCmd;
DeflectorPlaneAffector::CmdPlaneNormal DeflectorPlaneAffector::msPlaneNormalCmd;
DeflectorPlaneAffector::CmdBounce DeflectorPlaneAffector::msBounceCmd;

DeflectorPlaneAffector::DeflectorPlaneAffector(ParticleSystem* psys)
    : ParticleAffector(psys), mPlanePoint(Vector3::ZERO), mPlaneNormal(Vector3::UNIT_Y), mBounce(1.0f) {
    mType = "DeflectorPlane";
    if (createParamDictionary("DeflectorPlaneAffector")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(
            ParameterDef("plane_point",
                         "A point on the deflector plane. Together with the normal vector it defines the plane.",
                         PT_VECTOR3),
            &msPlanePointCmd);
        dict->addParameter(
            ParameterDef("plane_normal",
                         "The normal vector of the deflector plane. Together with the point it defines the plane.",
                         PT_VECTOR3),
            &msPlaneNormalCmd);
        dict->addParameter(ParameterDef("bounce",
                                        "The amount of bouncing when a particle is deflected. 0 means no deflection "
                                        "and 1 stands for 100 percent reflection.",
                                        PT_REAL),
                           &msBounceCmd);
    }
}

void DeflectorPlaneAffector::init(ParticleSystem* psys) {
    ParticleAffector::init(psys);
    mPlanePoint = Vector3::ZERO;
    mPlaneNormal = Vector3::UNIT_Y;
    mBounce = 1.0f;
}

void DeflectorPlaneAffector::copyParametersTo(StringInterface* dest) const {
    DeflectorPlaneAffector* d = static_cast<DeflectorPlaneAffector*>(dest);
    d->setPlanePoint(mPlanePoint);
    d->setPlaneNormal(mPlaneNormal);
    d->setBounce(mBounce);
}

void DeflectorPlaneAffector::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    const Vector3& n = mPlaneNormal;
    const float nn = n.dot(n);
    // A zero normal (or one whose square vanishes or overflows) defines no
    // plane: nothing is deflected, instead of every side test turning NaN.
    if (!(nn > 0.0f) || !std::isfinite(nn))
        return;
    // The side tests use the normal as stored while the offset is divided by
    // its length, so a normal that is not of unit length moves the tested
    // plane; templates are made with that rule, and it stays.
    const float planeD = -mPlanePoint.dot(n) / std::sqrt(nn);
    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        const Vector3 v = p->direction * timeElapsed;
        if ((p->position + v).dot(n) + planeD > 0.0f)
            continue;
        const float s0 = p->position.dot(n) + planeD;
        if (s0 <= 0.0f)
            continue;
        // In exact arithmetic s0 > 0 >= s1 means v . n < 0; through float
        // error it can come out 0 or positive, where the particle is as good
        // as on the plane already: it is deflected at the end of its motion.
        const float vn = v.dot(n);
        float t = vn < 0.0f ? -s0 / vn : 1.0f;
        if (!(t <= 1.0f))
            t = 1.0f;
        const Vector3 tv = v * t;
        p->position += tv + (tv - v) * mBounce;
        const float k = 2.0f * p->direction.dot(n);
        p->direction = (p->direction - n * k) * mBounce;
    }
}

namespace {
const DeflectorPlaneAffector* self(const void* t) {
    return static_cast<const DeflectorPlaneAffector*>(static_cast<const StringInterface*>(t));
}
DeflectorPlaneAffector* self(void* t) { return static_cast<DeflectorPlaneAffector*>(static_cast<StringInterface*>(t)); }
}  // namespace

typedef DeflectorPlaneAffector DPA;
std::string DPA::CmdPlanePoint::doGet(const void* t) const { return StringConverter::toString(self(t)->getPlanePoint()); }
void DPA::CmdPlanePoint::doSet(void* t, const std::string& v) { self(t)->setPlanePoint(StringConverter::parseVector3(v)); }
std::string DPA::CmdPlaneNormal::doGet(const void* t) const { return StringConverter::toString(self(t)->getPlaneNormal()); }
void DPA::CmdPlaneNormal::doSet(void* t, const std::string& v) { self(t)->setPlaneNormal(StringConverter::parseVector3(v)); }
std::string DPA::CmdBounce::doGet(const void* t) const { return StringConverter::toString(self(t)->getBounce(), 6, 0, ' '); }
void DPA::CmdBounce::doSet(void* t, const std::string& v) { self(t)->setBounce(StringConverter::parseReal(v)); }
