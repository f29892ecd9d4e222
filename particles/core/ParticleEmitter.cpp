/*
 * Supplies the shared behaviour of particle emitters: random start values for new particles, a
 * whole particle count for each update, and a timed on and off cycle. genConstantEmissionCount
 * drives that cycle; when a timer runs out it calls setEnabled, which has initDurationRepeat draw
 * the length of the next phase. The gen methods read ranges stored by the setters, and
 * genEmissionVelocity scales a vector that must already hold a direction, so it follows
 * genEmissionDirection. The second half maps text parameters onto the same setters through command
 * objects that addBaseParameters registers.
 */
#include "particles/core/ParticleEmitter.h"

#include <cmath>

#include "particles/maths/Math.h"
#include "particles/maths/Quaternion.h"
#include "particles/params/StringConverter.h"

// One object of each command serves all emitters. The commands hold no emitter data of their own,
// as the target is passed to every call, and being static they outlive any single emitter whose
// dictionary entry points to them.
EmitterCommands::CmdAngle ParticleEmitter::msAngleCmd;
EmitterCommands::CmdColour ParticleEmitter::msColourCmd;
EmitterCommands::CmdColourRangeStart ParticleEmitter::msColourRangeStartCmd;
EmitterCommands::CmdColourRangeEnd ParticleEmitter::msColourRangeEndCmd;
EmitterCommands::CmdDirection ParticleEmitter::msDirectionCmd;
EmitterCommands::CmdEmissionRate ParticleEmitter::msEmissionRateCmd;
EmitterCommands::CmdMaxTTL ParticleEmitter::msMaxTTLCmd;
EmitterCommands::CmdMaxVelocity ParticleEmitter::msMaxVelocityCmd;
EmitterCommands::CmdMinTTL ParticleEmitter::msMinTTLCmd;
EmitterCommands::CmdMinVelocity ParticleEmitter::msMinVelocityCmd;
EmitterCommands::CmdPosition ParticleEmitter::msPositionCmd;
EmitterCommands::CmdTTL ParticleEmitter::msTTLCmd;
EmitterCommands::CmdVelocity ParticleEmitter::msVelocityCmd;
EmitterCommands::CmdDuration ParticleEmitter::msDurationCmd;
EmitterCommands::CmdMinDuration ParticleEmitter::msMinDurationCmd;
EmitterCommands::CmdMaxDuration ParticleEmitter::msMaxDurationCmd;
EmitterCommands::CmdRepeatDelay ParticleEmitter::msRepeatDelayCmd;
EmitterCommands::CmdMinRepeatDelay ParticleEmitter::msMinRepeatDelayCmd;
EmitterCommands::CmdMaxRepeatDelay ParticleEmitter::msMaxRepeatDelayCmd;
EmitterCommands::CmdName ParticleEmitter::msNameCmd;
EmitterCommands::CmdEmittedEmitter ParticleEmitter::msEmittedEmitterCmd;

// The defaults give a steady 10 particles per second along X at speed 1, with the emitter on and
// no time limit, because a maximum duration of zero means none. Nothing in this class assigns
// mType, so it stays empty unless a derived type sets it.
ParticleEmitter::ParticleEmitter(ParticleSystem* psys, float width, float height)
    : mParent(psys),
      mPosition(Vector3::ZERO),
      mEmissionRate(10.0f),
      mDirection(Vector3::UNIT_X),
      mUp(Vector3::UNIT_Z),
      mAngle(0.0f),
      mMinSpeed(1.0f),
      mMaxSpeed(1.0f),
      mMinTTL(5.0f),
      mMaxTTL(5.0f),
      mColourRangeStart(1.0f, 1.0f, 1.0f, 1.0f),
      mColourRangeEnd(1.0f, 1.0f, 1.0f, 1.0f),
      mEnabled(true),
      mStartTime(0.0f),
      mDurationMin(0.0f),
      mDurationMax(0.0f),
      mDurationRemain(0.0f),
      mRepeatDelayMin(0.0f),
      mRepeatDelayMax(0.0f),
      mRepeatDelayRemain(0.0f),
      mRemainder(0.0f),
      mEmitted(false) {
    Particle::init(width, height);
    // Calls the non-virtual form because a virtual call from a constructor would not reach a
    // derived override.
    baseSetDirection(Vector3::UNIT_X);
}

ParticleEmitter::~ParticleEmitter() {}

// Puts a used emitter back to the constructor's defaults, so that no timer, name or remainder
// leaks into its next use. Two things differ from construction: Particle::init gets zeros instead
// of a given width and height, and mType is left as it is.
void ParticleEmitter::init(ParticleSystem* psys) {
    Particle::init(0.0f, 0.0f);
    mStartTime = 0.0f;
    mDurationMin = mDurationMax = mDurationRemain = 0.0f;
    mRepeatDelayMin = mRepeatDelayMax = mRepeatDelayRemain = 0.0f;
    mParent = psys;
    mAngle = Radian(0.0f);
    // Goes through the virtual setter, so a derived type that keeps data based on the direction
    // can refresh it here.
    setDirection(Vector3::UNIT_X);
    mEmissionRate = 10.0f;
    mMinSpeed = mMaxSpeed = 1.0f;
    mMinTTL = mMaxTTL = 5.0f;
    // Assigned directly rather than through setEnabled: the limits and timers are already zero, so
    // there is no phase length to draw.
    mEnabled = true;
    mPosition = Vector3::ZERO;
    mColourRangeStart = mColourRangeEnd = ColourValue(1.0f, 1.0f, 1.0f, 1.0f);
    mRemainder = 0.0f;
    mName.clear();
    mEmittedEmitter.clear();
    mEmitted = false;
}

// The Y fallback exists because a direction along X has no cross product with X: (1, 0, 0) yields
// (0, 0, 1), while (0, 1, 0) takes the first route and yields (0, 0, -1). A zero direction fails
// both ways and returns zero, so callers must cope with a result that has no length.
Vector3 ParticleEmitter::perpendicularOf(const Vector3& direction) {
    Vector3 perp = direction.cross(Vector3::UNIT_X);
    // This is the squared length, so 1e-12 stands for a length of 1e-6.
    if (perp.lengthSquared() < 1e-12f)
        perp = direction.cross(Vector3::UNIT_Y);
    if (perp.length() > 1e-8f)
        perp.normalise();
    return perp;
}

// Normalises before deriving mUp, so that the near-zero test in perpendicularOf measures how close
// the direction is to X and not how long the caller's vector was. For example (0, 0, 5) is stored
// as (0, 0, 1) with mUp (0, 1, 0). A zero vector is kept as zero instead of being divided by its
// length, and mUp is then zero too.
void ParticleEmitter::baseSetDirection(const Vector3& direction) {
    mDirection = direction;
    if (mDirection.length() > 1e-8f)
        mDirection.normalise();
    mUp = perpendicularOf(mDirection);
    if (mUp.length() > 1e-8f)
        mUp.normalise();
}

void ParticleEmitter::setDirection(const Vector3& direction) { baseSetDirection(direction); }

// Picks a direction inside a cone around mDirection with two turns. Spinning the perpendicular
// about mDirection chooses the side to lean towards; turning mDirection about that perpendicular
// sets how far it leans, up to mAngle. With direction X, up Z, no spin and a lean of 90 degrees,
// the result is Y.
void ParticleEmitter::genEmissionDirection(Vector3& destVector) {
    // Without a spread the stored direction is passed on exactly, with no random numbers used and
    // no rounding from the quaternions.
    if (mAngle.valueRadians() == 0.0f) {
        destVector = mDirection;
        return;
    }
    Radian angle = Radian(Math::UnitRandom() * mAngle.valueRadians());
    Vector3 up = mUp;
    // A zero axis cannot tilt anything, so a missing mUp is derived again from the direction.
    if (up == Vector3::ZERO)
        up = perpendicularOf(mDirection);
    Quaternion q;
    q.FromAngleAxis(Radian(Math::UnitRandom() * Math::TWO_PI), mDirection);
    up = q * up;
    // The tilt has to follow the spin, since it uses the spun perpendicular as its axis. With the
    // unspun one, all particles would fan out in a single plane.
    q.FromAngleAxis(angle, up);
    destVector = q * mDirection;
}

// Scales destVector in place, so its incoming length counts as well as the speed. For limits 2 and
// 6 a random 0.25 gives 0.25 * 4 + 2 = 3. Limits in reverse order still give a value between them:
// 6 and 2 lead to 0.25 * -4 + 6 = 5.
void ParticleEmitter::genEmissionVelocity(Vector3& destVector) {
    float speed = mMinSpeed;
    if (mMinSpeed != mMaxSpeed)
        speed = Math::UnitRandom() * (mMaxSpeed - mMinSpeed) + mMinSpeed;
    destVector *= speed;
}

// Interpolates between the limits as for the speed: 2 and 4 with a random 0.5 give 3. Equal limits
// use up no random number.
float ParticleEmitter::genEmissionTTL() {
    if (mMinTTL != mMaxTTL)
        return Math::UnitRandom() * (mMaxTTL - mMinTTL) + mMinTTL;
    return mMinTTL;
}

// Each channel gets its own random number, so the result can lie anywhere in the box between the
// two colours, not just on the line joining them. From red (1, 0, 0) to blue (0, 0, 1), draws of
// 0.75 for red and 0.25 for blue give (0.25, 0, 0.25), a dark purple.
void ParticleEmitter::genEmissionColour(ColourValue& destColour) {
    if (mColourRangeStart != mColourRangeEnd) {
        destColour.r = Math::UnitRandom() * (mColourRangeEnd.r - mColourRangeStart.r) + mColourRangeStart.r;
        destColour.g = Math::UnitRandom() * (mColourRangeEnd.g - mColourRangeStart.g) + mColourRangeStart.g;
        destColour.b = Math::UnitRandom() * (mColourRangeEnd.b - mColourRangeStart.b) + mColourRangeStart.b;
        destColour.a = Math::UnitRandom() * (mColourRangeEnd.a - mColourRangeStart.a) + mColourRangeStart.a;
    } else {
        destColour = mColourRangeStart;
    }
}

// Has to be called while the emitter is off too, because the timers that switch it on again
// advance only here. While on, whole particles are returned and the fraction is kept: at 10 per
// second and steps of 0.25 seconds, the first call turns 2.5 into 2 and keeps 0.5, and the second
// reaches 3.0 and returns 3.
uint16_t ParticleEmitter::genConstantEmissionCount(float timeElapsed) {
    if (mEnabled) {
        float r = mEmissionRate * timeElapsed + mRemainder;
        // The count is 16 bits wide: a huge request is capped rather than
        // wrapped; a negative or non-finite one yields nothing and leaves no
        // remainder behind, so the emitter is not stuck afterwards.
        uint16_t count = 0;
        if (r >= 65535.0f)
            count = 65535;
        else if (r >= 1.0f)
            count = static_cast<uint16_t>(r);
        // Above the cap the surplus is carried over: a request for 70000 returns 65535 and leaves
        // 4465 for the next call. A surplus of 65535 or more is dropped by the check below, which
        // keeps the backlog bounded.
        mRemainder = r - static_cast<float>(count);
        if (!std::isfinite(mRemainder) || mRemainder < 0.0f || mRemainder >= 65535.0f)
            mRemainder = 0.0f;
        // A maximum of zero means no time limit. The particles counted for the step in which the
        // duration runs out are still returned, although the emitter is off from then on.
        if (mDurationMax != 0.0f) {
            mDurationRemain -= timeElapsed;
            if (mDurationRemain <= 0.0f)
                setEnabled(false);
        }
        return count;
    }
    // The wait between two enabled phases, skipped when its maximum is zero. The step that ends
    // the wait still returns 0, and time by which it overshoots is not credited to the new phase.
    if (mRepeatDelayMax != 0.0f) {
        mRepeatDelayRemain -= timeElapsed;
        if (mRepeatDelayRemain <= 0.0f)
            setEnabled(true);
    }
    // Zero means that no delayed start is pending. The reset to exactly zero matters: a leftover
    // negative value would pass this test in a later off phase and switch the emitter on at once.
    if (mStartTime != 0.0f) {
        mStartTime -= timeElapsed;
        if (mStartTime <= 0.0f) {
            setEnabled(true);
            mStartTime = 0.0f;
        }
    }
    return 0;
}

// Every call begins a fresh phase, even when the state does not change: enabling an emitter that
// is already on gives it a full duration again.
void ParticleEmitter::setEnabled(bool enabled) {
    mEnabled = enabled;
    initDurationRepeat();
}

// Switches off first, because mStartTime is counted down only in the disabled part of
// genConstantEmissionCount.
void ParticleEmitter::setStartTime(float startTime) {
    setEnabled(false);
    mStartTime = startTime;
}

// While the emitter is on, the new limits apply at once and time already spent is forgotten. While
// it is off, the call redraws the repeat delay instead, and the new duration is used from the next
// enabling.
void ParticleEmitter::setDuration(float min, float max) {
    mDurationMin = min;
    mDurationMax = max;
    initDurationRepeat();
}

void ParticleEmitter::setMinDuration(float min) {
    mDurationMin = min;
    initDurationRepeat();
}

void ParticleEmitter::setMaxDuration(float max) {
    mDurationMax = max;
    initDurationRepeat();
}

// The reverse of setDuration: the wait of a disabled emitter starts over, while an enabled one has
// its duration redrawn and uses the new delay in its next off phase.
void ParticleEmitter::setRepeatDelay(float min, float max) {
    mRepeatDelayMin = min;
    mRepeatDelayMax = max;
    initDurationRepeat();
}

void ParticleEmitter::setMinRepeatDelay(float min) {
    mRepeatDelayMin = min;
    initDurationRepeat();
}

void ParticleEmitter::setMaxRepeatDelay(float max) {
    mRepeatDelayMax = max;
    initDurationRepeat();
}

// Draws the timer of the current phase only and leaves the other untouched, so mEnabled must
// already have its new value. Equal limits are taken as they are, without a random number.
void ParticleEmitter::initDurationRepeat() {
    if (mEnabled) {
        if (mDurationMin == mDurationMax)
            mDurationRemain = mDurationMin;
        else
            mDurationRemain = Math::RangeRandom(mDurationMin, mDurationMax);
    } else {
        if (mRepeatDelayMin == mRepeatDelayMax)
            mRepeatDelayRemain = mRepeatDelayMin;
        else
            mRepeatDelayRemain = Math::RangeRandom(mRepeatDelayMax, mRepeatDelayMin);
    }
}

// The destination must really be a ParticleEmitter, as the static_cast does not check it. Values
// go through the virtual setters, so a derived destination can react to them.
void ParticleEmitter::copyParametersTo(StringInterface* dest) const {
    ParticleEmitter* e = static_cast<ParticleEmitter*>(dest);
    e->setAngle(mAngle);
    e->setDirection(mDirection);
    e->setEmissionRate(mEmissionRate);
    e->setPosition(mPosition);
    e->setName(mName);
    e->setEmittedEmitter(mEmittedEmitter);
    e->setColour(mColourRangeStart);
    e->setColourRangeStart(mColourRangeStart);
    e->setColourRangeEnd(mColourRangeEnd);
    // The single-value setters write both limits and so must come before the min and max setters.
    // For 2 and 6 the range goes from 2..2 to 2..6; in the opposite order it would collapse to
    // 2..2.
    e->setParticleVelocity(mMinSpeed);
    e->setMinParticleVelocity(mMinSpeed);
    e->setMaxParticleVelocity(mMaxSpeed);
    e->setTimeToLive(mMinTTL);
    e->setMinTimeToLive(mMinTTL);
    e->setMaxTimeToLive(mMaxTTL);
    // Each of these setters also redraws the destination's running timer. The draw that counts is
    // the last one, made when both limits are in place.
    e->setDuration(mDurationMin);
    e->setMinDuration(mDurationMin);
    e->setMaxDuration(mDurationMax);
    e->setRepeatDelay(mRepeatDelayMin);
    e->setMinRepeatDelay(mRepeatDelayMin);
    e->setMaxRepeatDelay(mRepeatDelayMax);
}

// Uses the same format as real() below, so derived types can write their own parameters to match
// the base ones.
std::string ParticleEmitter::realText(float value) { return StringConverter::toString(value, 6, 0, ' '); }

// Does nothing when the emitter has no dictionary yet, so a type must create its dictionary before
// calling this.
void ParticleEmitter::addBaseParameters() {
    ParamDictionary* dict = getParamDictionary();
    if (!dict)
        return;
    dict->addParameter(ParameterDef("angle",
                                    "The angle up to which particles may vary in their initial direction "
                                    "from the emitters direction, in degrees.",
                                    PT_REAL),
                       &msAngleCmd);
    dict->addParameter(ParameterDef("colour", "The colour of emitted particles.", PT_COLOURVALUE), &msColourCmd);
    dict->addParameter(ParameterDef("colour_range_start",
                                    "The start of a range of colours to be assigned to emitted particles.",
                                    PT_COLOURVALUE),
                       &msColourRangeStartCmd);
    dict->addParameter(ParameterDef("colour_range_end",
                                    "The end of a range of colours to be assigned to emitted particles.",
                                    PT_COLOURVALUE),
                       &msColourRangeEndCmd);
    dict->addParameter(ParameterDef("direction", "The base direction of the emitter.", PT_VECTOR3), &msDirectionCmd);
    dict->addParameter(ParameterDef("emission_rate", "The number of particles emitted per second.", PT_REAL),
                       &msEmissionRateCmd);
    dict->addParameter(ParameterDef("position",
                                    "The position of the emitter relative to the particle system center.",
                                    PT_VECTOR3),
                       &msPositionCmd);
    dict->addParameter(ParameterDef("velocity",
                                    "The initial velocity to be assigned to every particle, in world units per "
                                    "second.",
                                    PT_REAL),
                       &msVelocityCmd);
    dict->addParameter(
        ParameterDef("velocity_min", "The minimum initial velocity to be assigned to each particle.", PT_REAL),
        &msMinVelocityCmd);
    dict->addParameter(
        ParameterDef("velocity_max", "The maximum initial velocity to be assigned to each particle.", PT_REAL),
        &msMaxVelocityCmd);
    dict->addParameter(ParameterDef("time_to_live", "The lifetime of each particle in seconds.", PT_REAL), &msTTLCmd);
    dict->addParameter(
        ParameterDef("time_to_live_min", "The minimum lifetime of each particle in seconds.", PT_REAL), &msMinTTLCmd);
    dict->addParameter(
        ParameterDef("time_to_live_max", "The maximum lifetime of each particle in seconds.", PT_REAL), &msMaxTTLCmd);
    dict->addParameter(
        ParameterDef("duration", "The length of time in seconds which an emitter stays enabled for.", PT_REAL),
        &msDurationCmd);
    dict->addParameter(ParameterDef("duration_min",
                                    "The minimum length of time in seconds which an emitter stays enabled for.",
                                    PT_REAL),
                       &msMinDurationCmd);
    dict->addParameter(ParameterDef("duration_max",
                                    "The maximum length of time in seconds which an emitter stays enabled for.",
                                    PT_REAL),
                       &msMaxDurationCmd);
    dict->addParameter(ParameterDef("repeat_delay",
                                    "If set, after disabling an emitter will repeat (reenable) after this many "
                                    "seconds.",
                                    PT_REAL),
                       &msRepeatDelayCmd);
    dict->addParameter(ParameterDef("repeat_delay_min",
                                    "If set, after disabling an emitter will repeat (reenable) after this minimum "
                                    "number of seconds.",
                                    PT_REAL),
                       &msMinRepeatDelayCmd);
    dict->addParameter(ParameterDef("repeat_delay_max",
                                    "If set, after disabling an emitter will repeat (reenable) after this maximum "
                                    "number of seconds.",
                                    PT_REAL),
                       &msMaxRepeatDelayCmd);
    dict->addParameter(ParameterDef("name", "This is the name of the emitter", PT_STRING), &msNameCmd);
    dict->addParameter(
        ParameterDef("emit_emitter", "If set, this emitter will emit other emitters instead of visual particles",
                     PT_STRING),
        &msEmittedEmitterCmd);
}

namespace EmitterCommands {
namespace {
// The void pointer must have been made from a StringInterface pointer. ParticleEmitter has two
// bases, so the cast goes back through that same base to let the compiler adjust the address.
ParticleEmitter* emitterOf(void* target) { return static_cast<ParticleEmitter*>(static_cast<StringInterface*>(target)); }
const ParticleEmitter* emitterOf(const void* target) {
    return static_cast<const ParticleEmitter*>(static_cast<const StringInterface*>(target));
}
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

// The emitter holds radians while the text uses the angle units of Math; with degrees, an angle of
// about 1.5708 reads as 90.
std::string CmdAngle::doGet(const void* t) const {
    return real(Math::RadiansToAngleUnits(emitterOf(t)->getAngle().valueRadians()));
}
void CmdAngle::doSet(void* t, const std::string& v) {
    emitterOf(t)->setAngle(Radian(Math::AngleUnitsToRadians(StringConverter::parseReal(v))));
}
std::string CmdColour::doGet(const void* t) const { return StringConverter::toString(emitterOf(t)->getColour()); }
void CmdColour::doSet(void* t, const std::string& v) { emitterOf(t)->setColour(StringConverter::parseColourValue(v)); }
std::string CmdColourRangeStart::doGet(const void* t) const {
    return StringConverter::toString(emitterOf(t)->getColourRangeStart());
}
void CmdColourRangeStart::doSet(void* t, const std::string& v) {
    emitterOf(t)->setColourRangeStart(StringConverter::parseColourValue(v));
}
std::string CmdColourRangeEnd::doGet(const void* t) const {
    return StringConverter::toString(emitterOf(t)->getColourRangeEnd());
}
void CmdColourRangeEnd::doSet(void* t, const std::string& v) {
    emitterOf(t)->setColourRangeEnd(StringConverter::parseColourValue(v));
}
std::string CmdDirection::doGet(const void* t) const { return StringConverter::toString(emitterOf(t)->getDirection()); }
// The setter normalises, so reading the parameter back after setting (0, 0, 5) gives (0, 0, 1).
void CmdDirection::doSet(void* t, const std::string& v) { emitterOf(t)->setDirection(StringConverter::parseVector3(v)); }
std::string CmdEmissionRate::doGet(const void* t) const { return real(emitterOf(t)->getEmissionRate()); }
void CmdEmissionRate::doSet(void* t, const std::string& v) {
    emitterOf(t)->setEmissionRate(StringConverter::parseReal(v));
}
std::string CmdPosition::doGet(const void* t) const { return StringConverter::toString(emitterOf(t)->getPosition()); }
void CmdPosition::doSet(void* t, const std::string& v) { emitterOf(t)->setPosition(StringConverter::parseVector3(v)); }
std::string CmdVelocity::doGet(const void* t) const { return real(emitterOf(t)->getParticleVelocity()); }
// Overwrites both limits, so the order of parameters matters: velocity 5 followed by velocity_max
// 8 gives 5 to 8, but the reverse order gives 5 to 5. The colour, time_to_live, duration and
// repeat_delay commands behave alike.
void CmdVelocity::doSet(void* t, const std::string& v) {
    emitterOf(t)->setParticleVelocity(StringConverter::parseReal(v));
}
std::string CmdMinVelocity::doGet(const void* t) const { return real(emitterOf(t)->getMinParticleVelocity()); }
void CmdMinVelocity::doSet(void* t, const std::string& v) {
    emitterOf(t)->setMinParticleVelocity(StringConverter::parseReal(v));
}
std::string CmdMaxVelocity::doGet(const void* t) const { return real(emitterOf(t)->getMaxParticleVelocity()); }
void CmdMaxVelocity::doSet(void* t, const std::string& v) {
    emitterOf(t)->setMaxParticleVelocity(StringConverter::parseReal(v));
}
std::string CmdTTL::doGet(const void* t) const { return real(emitterOf(t)->getTimeToLive()); }
void CmdTTL::doSet(void* t, const std::string& v) { emitterOf(t)->setTimeToLive(StringConverter::parseReal(v)); }
std::string CmdMinTTL::doGet(const void* t) const { return real(emitterOf(t)->getMinTimeToLive()); }
void CmdMinTTL::doSet(void* t, const std::string& v) { emitterOf(t)->setMinTimeToLive(StringConverter::parseReal(v)); }
std::string CmdMaxTTL::doGet(const void* t) const { return real(emitterOf(t)->getMaxTimeToLive()); }
void CmdMaxTTL::doSet(void* t, const std::string& v) { emitterOf(t)->setMaxTimeToLive(StringConverter::parseReal(v)); }
std::string CmdDuration::doGet(const void* t) const { return real(emitterOf(t)->getDuration()); }
void CmdDuration::doSet(void* t, const std::string& v) { emitterOf(t)->setDuration(StringConverter::parseReal(v)); }
std::string CmdMinDuration::doGet(const void* t) const { return real(emitterOf(t)->getMinDuration()); }
// On its own this starts no countdown while the maximum is still zero.
void CmdMinDuration::doSet(void* t, const std::string& v) {
    emitterOf(t)->setMinDuration(StringConverter::parseReal(v));
}
std::string CmdMaxDuration::doGet(const void* t) const { return real(emitterOf(t)->getMaxDuration()); }
void CmdMaxDuration::doSet(void* t, const std::string& v) {
    emitterOf(t)->setMaxDuration(StringConverter::parseReal(v));
}
std::string CmdRepeatDelay::doGet(const void* t) const { return real(emitterOf(t)->getRepeatDelay()); }
void CmdRepeatDelay::doSet(void* t, const std::string& v) {
    emitterOf(t)->setRepeatDelay(StringConverter::parseReal(v));
}
std::string CmdMinRepeatDelay::doGet(const void* t) const { return real(emitterOf(t)->getMinRepeatDelay()); }
void CmdMinRepeatDelay::doSet(void* t, const std::string& v) {
    emitterOf(t)->setMinRepeatDelay(StringConverter::parseReal(v));
}
std::string CmdMaxRepeatDelay::doGet(const void* t) const { return real(emitterOf(t)->getMaxRepeatDelay()); }
void CmdMaxRepeatDelay::doSet(void* t, const std::string& v) {
    emitterOf(t)->setMaxRepeatDelay(StringConverter::parseReal(v));
}
std::string CmdName::doGet(const void* t) const { return emitterOf(t)->getName(); }
void CmdName::doSet(void* t, const std::string& v) { emitterOf(t)->setName(v); }
std::string CmdEmittedEmitter::doGet(const void* t) const { return emitterOf(t)->getEmittedEmitter(); }
void CmdEmittedEmitter::doSet(void* t, const std::string& v) { emitterOf(t)->setEmittedEmitter(v); }
}  // namespace EmitterCommands
