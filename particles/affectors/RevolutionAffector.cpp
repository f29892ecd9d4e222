/*
 * Makes particles circle by rewriting their velocity on each step. Parameter text reaches the
 * fields through static command objects registered in the constructor, and _affectParticles reads
 * those fields. A step builds one rotation and one centre for the whole system, then gives each
 * particle the velocity towards its turned position plus an outward term. The velocity is
 * assigned, not added to, so whatever an earlier affector left in direction is lost. init puts the
 * defaults back, so parameters have to be set or copied in after it.
 */
#include "particles/affectors/RevolutionAffector.h"

#include <cmath>

#include "particles/core/Effect.h"
#include "particles/maths/Math.h"
#include "particles/maths/Matrix3.h"
#include "particles/core/Node.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/maths/Quaternion.h"
#include "particles/params/StringConverter.h"

RevolutionAffector::CmdRotationSpeed RevolutionAffector::msRotationSpeedCmd;
RevolutionAffector::CmdRotationAxis RevolutionAffector::msRotationAxisCmd;
RevolutionAffector::CmdRadiusIncrement RevolutionAffector::msRadiusIncrementCmd;
RevolutionAffector::CmdCenterOffsetMin RevolutionAffector::msCenterOffsetMinCmd;
RevolutionAffector::CmdCenterOffsetMax RevolutionAffector::msCenterOffsetMaxCmd;
// One object for each stage, because a stage command carries the index it serves; the plain
// commands need no state beyond the target they are handed.
RevolutionAffector::CmdRadiusIncrementAdjust RevolutionAffector::msRadiusIncrementAdjustCmd[kMaxStages];
RevolutionAffector::CmdTimeAdjust RevolutionAffector::msTimeCmd[kMaxStages];
RevolutionAffector::CmdUseRadiusIncrementScale RevolutionAffector::msUseRadiusIncrementScaleCmd;
RevolutionAffector::CmdRepeatTimes RevolutionAffector::msRepeatTimesCmd;

RevolutionAffector::RevolutionAffector(ParticleSystem* psys) : ParticleAffector(psys) {
    mType = "Revolution";
    setDefaults();
    // Parameters are registered only when createParamDictionary returns true. The dictionary gets
    // addresses of static objects, so they do not depend on the life of this affector.
    if (createParamDictionary("RevolutionAffector")) {
        ParamDictionary* dict = getParamDictionary();
        dict->addParameter(ParameterDef("rotation_speed", "the speed of particle circle rotation.", PT_REAL),
                           &msRotationSpeedCmd);
        dict->addParameter(ParameterDef("rotation_axis", "The axis particles circle about.", PT_VECTOR3),
                           &msRotationAxisCmd);
        dict->addParameter(ParameterDef("radius_increment", "The outward speed of particles.", PT_REAL),
                           &msRadiusIncrementCmd);
        dict->addParameter(
            ParameterDef("center_offset_min", "The lower corner of the centre offset.", PT_VECTOR3),
            &msCenterOffsetMinCmd);
        dict->addParameter(
            ParameterDef("center_offset_max", "The upper corner of the centre offset.", PT_VECTOR3),
            &msCenterOffsetMaxCmd);
        addStageParameters(dict, "radius_increment_scale", "RadiusIncrementScale", PT_REAL, msRadiusIncrementAdjustCmd, msTimeCmd);
        dict->addParameter(
            ParameterDef("use_radius_increment_scale", "Whether the outward speed follows the stages.", PT_BOOL),
            &msUseRadiusIncrementScaleCmd);
        dict->addParameter(ParameterDef("repeat_times", "How many times the stages run over one life.", PT_REAL),
                           &msRepeatTimesCmd);
    }
}

void RevolutionAffector::setDefaults() {
    mRotationSpeed = Radian(0.0f);
    mRotationAxis = Vector3::UNIT_Y;
    mRadiusIncrement = 0.0f;
    // With all times at 1, a life fraction from 0 to 1 passes the first-stage test, so later
    // stages have no effect until times are set.
    for (unsigned i = 0; i < kMaxStages; ++i) {
        mRadiusIncrementAdj[i] = 0.0f;
        mTimeAdj[i] = 1.0f;
    }
    mRepeatTimes = 1.0f;
    mCenterOffsetMin = mCenterOffsetMax = Vector3::ZERO;
    mUseRadiusIncrementScale = false;
}

void RevolutionAffector::init(ParticleSystem* psys) {
    ParticleAffector::init(psys);
    setDefaults();
}

void RevolutionAffector::setRadiusIncrementAdjust(unsigned index, float increment) {
    setStage(mRadiusIncrementAdj, index, increment);
}

float RevolutionAffector::getRadiusIncrementAdjust(unsigned index) const {
    return getStage(mRadiusIncrementAdj, index, 0.0f);
}

void RevolutionAffector::setTimeAdjust(unsigned index, float time) { setStage(mTimeAdj, index, time); }

float RevolutionAffector::getTimeAdjust(unsigned index) const { return getStage(mTimeAdj, index, 1.0f); }

void RevolutionAffector::copyParametersTo(StringInterface* dest) const {
    // The cast is unchecked, so dest has to be a RevolutionAffector. Fields are copied directly
    // and not through text, so the speed stays in radians.
    RevolutionAffector* d = static_cast<RevolutionAffector*>(dest);
    d->mRotationSpeed = mRotationSpeed;
    d->mRotationAxis = mRotationAxis;
    d->mRadiusIncrement = mRadiusIncrement;
    for (unsigned i = 0; i < kMaxStages; ++i) {
        d->setRadiusIncrementAdjust(i, mRadiusIncrementAdj[i]);
        d->setTimeAdjust(i, mTimeAdj[i]);
    }
    d->mRepeatTimes = mRepeatTimes;
    d->mCenterOffsetMin = mCenterOffsetMin;
    d->mCenterOffsetMax = mCenterOffsetMax;
    d->mUseRadiusIncrementScale = mUseRadiusIncrementScale;
}

void RevolutionAffector::_affectParticles(ParticleSystem* pSystem, float timeElapsed) {
    // The velocity is a displacement divided by the step length, so a step of about zero has to
    // leave before 1 / timeElapsed is formed. Particles then keep the velocity they had.
    if (Math::RealEqual(timeElapsed, 0.0f, 1.1920929e-7f))
        return;
    // A system played by no effect is not turned; one on no node turns
    // about the origin.
    const Effect* effect = pSystem->getEffect();
    const Quaternion& q = effect ? effect->getOrientation() : Quaternion::IDENTITY;
    const Vector3 axis = q * mRotationAxis;
    // The angle of this step in radians: 2 rad/s over 0.1 s gives 0.2. The two degree factors
    // cancel, apart from rounding.
    const Radian theta((timeElapsed * mRotationSpeed.valueRadians() * Math::fRad2Deg) * Math::fDeg2Rad);
    Quaternion turn;
    turn.FromAngleAxis(theta, axis);
    Matrix3 m;
    turn.ToRotationMatrix(m);

    // Drawn once per step and outside the loop, so all particles of the system share one centre.
    // When min and max differ, that centre moves from step to step.
    Vector3 offset;
    offset.x = Math::RangeRandom(mCenterOffsetMin.x, mCenterOffsetMax.x);
    offset.y = Math::RangeRandom(mCenterOffsetMin.y, mCenterOffsetMax.y);
    offset.z = Math::RangeRandom(mCenterOffsetMin.z, mCenterOffsetMax.z);
    const Node* node = pSystem->getParentNode();
    const Vector3 centre = (node ? node->getDerivedPosition() : Vector3::ZERO) + offset;
    const float invElapsed = 1.0f / timeElapsed;

    ParticleListIterator it = pSystem->_getIterator();
    while (!it.end()) {
        Particle* p = it.getNext();
        const Vector3 v = p->position - centre;
        const float len = std::sqrt(v.dot(v));
        // Outward unit vector. Within 1e-8 of the centre v is used as it is, which avoids a
        // division by zero and leaves next to no outward push.
        const Vector3 n = len > 1e-8f ? v * (1.0f / len) : v;
        // Straight-line velocity from the present position to the turned one. With the centre at
        // the origin, a turn that takes (1, 0, 0) to (0, 1, 0) in 0.5 s gives (-2, 2, 0). Moving
        // at it for exactly this step keeps the radius; only the outward term below changes it.
        p->direction = (centre + m * v - p->position) * invElapsed;

        float g;
        if (!mUseRadiusIncrementScale) {
            g = mRadiusIncrement;
        } else {
            // A particle without a lifetime counts as just born.
            const float life = p->totalTimeToLive > 0.0f ? 1.0f - p->timeToLive / p->totalTimeToLive : 0.0f;
            // Wraps life into repeated runs: life 0.6 with 3 repeats is 1.8, so t is 0.8. A single
            // run skips fmodf, which would turn a life of exactly 1 into 0 and bring back the
            // first stage.
            const float t = mRepeatTimes == 1.0f ? life : fmodf(life * mRepeatTimes, 1.0f);
            if (t <= mTimeAdj[0]) {
                g = mRadiusIncrementAdj[0];
            } else if (t >= mTimeAdj[kMaxStages - 1]) {
                g = mRadiusIncrementAdj[kMaxStages - 1];
            } else {
                const unsigned i = findStage(mTimeAdj, t);
                if (i == kMaxStages)
                    continue;  // no interval holds t (a stage time is NaN): no outward term
                const float f = stageFraction(mTimeAdj, i, t);
                // f is the weight of the later stage: increments 2 and 6 with f at 0.25 give 6 *
                // 0.25 + 2 * 0.75 = 3.
                g = mRadiusIncrementAdj[i] * f + mRadiusIncrementAdj[i - 1] * (1.0f - f);
            }
        }
        p->direction += n * g;
    }
}

namespace {
// The pointer goes back to StringInterface before it is cast down, so callers have to pass a
// StringInterface pointer; a direct cast would miss any offset between the two types.
const RevolutionAffector* self(const void* t) {
    return static_cast<const RevolutionAffector*>(static_cast<const StringInterface*>(t));
}
RevolutionAffector* self(void* t) { return static_cast<RevolutionAffector*>(static_cast<StringInterface*>(t)); }
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

typedef RevolutionAffector RVA;
std::string RVA::CmdRotationSpeed::doGet(const void* t) const {
    return real(Math::RadiansToAngleUnits(self(t)->mRotationSpeed.valueRadians()));
}
// Text is in the angle unit of Math and the field in radians, so doGet and doSet convert in
// opposite directions.
void RVA::CmdRotationSpeed::doSet(void* t, const std::string& v) {
    self(t)->mRotationSpeed = Radian(Math::AngleUnitsToRadians(StringConverter::parseReal(v)));
}
#define KAVRO_RV_VEC(Cmd, Field)                                                                             \
    std::string RVA::Cmd::doGet(const void* t) const { return StringConverter::toString(self(t)->Field); }  \
    void RVA::Cmd::doSet(void* t, const std::string& v) { self(t)->Field = StringConverter::parseVector3(v); }
KAVRO_RV_VEC(CmdRotationAxis, mRotationAxis)
KAVRO_RV_VEC(CmdCenterOffsetMin, mCenterOffsetMin)
KAVRO_RV_VEC(CmdCenterOffsetMax, mCenterOffsetMax)
#undef KAVRO_RV_VEC
std::string RVA::CmdRadiusIncrement::doGet(const void* t) const { return real(self(t)->mRadiusIncrement); }
void RVA::CmdRadiusIncrement::doSet(void* t, const std::string& v) { self(t)->mRadiusIncrement = StringConverter::parseReal(v); }
std::string RVA::CmdRepeatTimes::doGet(const void* t) const { return real(self(t)->mRepeatTimes); }
void RVA::CmdRepeatTimes::doSet(void* t, const std::string& v) { self(t)->mRepeatTimes = StringConverter::parseReal(v); }
std::string RVA::CmdUseRadiusIncrementScale::doGet(const void* t) const {
    return StringConverter::toString(self(t)->mUseRadiusIncrementScale);
}
void RVA::CmdUseRadiusIncrementScale::doSet(void* t, const std::string& v) {
    self(t)->mUseRadiusIncrementScale = StringConverter::parseBool(v);
}
// mIndex picks the stage, which lets one class serve the whole array of commands.
std::string RVA::CmdRadiusIncrementAdjust::doGet(const void* t) const { return real(self(t)->getRadiusIncrementAdjust(mIndex)); }
void RVA::CmdRadiusIncrementAdjust::doSet(void* t, const std::string& v) {
    self(t)->setRadiusIncrementAdjust(mIndex, StringConverter::parseReal(v));
}
std::string RVA::CmdTimeAdjust::doGet(const void* t) const { return real(self(t)->getTimeAdjust(mIndex)); }
void RVA::CmdTimeAdjust::doSet(void* t, const std::string& v) { self(t)->setTimeAdjust(mIndex, StringConverter::parseReal(v)); }
