// ParticleEmitter: the base of every emitter type. Once per update the system
// asks it how many particles the elapsed time yields (_getEmissionCount) and
// hands each new particle to _initParticle. The base supplies the shared
// generators (direction, speed, colour, life time, a constant-rate count) and
// the on/off cycle (delayed start, duration, repeat delay). An emitter is
// also a Particle, so that another emitter of its system can emit it.
#pragma once

#include <cstdint>
#include <string>

#include "particles/maths/ColourValue.h"
#include "particles/params/ParamDictionary.h"
#include "particles/core/Particle.h"
#include "particles/maths/Radian.h"
#include "particles/params/StringInterface.h"
#include "particles/maths/Vector3.h"

class ParticleSystem;

// Declares one parameter command: a get and a set of its text form. The
// emitters' own commands are declared with it too.
namespace EmitterCommands {
// Declares a command class without fields, which lets one static object work for every emitter.
// The macro only declares doGet and doSet, so each name listed below needs both defined
// separately.
#define KAVRO_EMITTER_COMMAND(Name)                                 \
    class Name : public ParamCommand {                              \
    public:                                                         \
        std::string doGet(const void* target) const override;       \
        void doSet(void* target, const std::string& val) override;  \
        ~Name() override {}                                         \
    };
KAVRO_EMITTER_COMMAND(CmdAngle)
KAVRO_EMITTER_COMMAND(CmdColour)
KAVRO_EMITTER_COMMAND(CmdColourRangeStart)
KAVRO_EMITTER_COMMAND(CmdColourRangeEnd)
KAVRO_EMITTER_COMMAND(CmdDirection)
KAVRO_EMITTER_COMMAND(CmdEmissionRate)
KAVRO_EMITTER_COMMAND(CmdPosition)
KAVRO_EMITTER_COMMAND(CmdVelocity)
KAVRO_EMITTER_COMMAND(CmdMinVelocity)
KAVRO_EMITTER_COMMAND(CmdMaxVelocity)
KAVRO_EMITTER_COMMAND(CmdTTL)
KAVRO_EMITTER_COMMAND(CmdMinTTL)
KAVRO_EMITTER_COMMAND(CmdMaxTTL)
KAVRO_EMITTER_COMMAND(CmdDuration)
KAVRO_EMITTER_COMMAND(CmdMinDuration)
KAVRO_EMITTER_COMMAND(CmdMaxDuration)
KAVRO_EMITTER_COMMAND(CmdRepeatDelay)
KAVRO_EMITTER_COMMAND(CmdMinRepeatDelay)
KAVRO_EMITTER_COMMAND(CmdMaxRepeatDelay)
KAVRO_EMITTER_COMMAND(CmdName)
KAVRO_EMITTER_COMMAND(CmdEmittedEmitter)
}  // namespace EmitterCommands

// A concrete type must at least provide _getEmissionCount. StringInterface and Particle are
// separate bases, so their parts of one emitter can have different addresses; a void pointer has
// to be cast back through the base it was made from.
class ParticleEmitter : public StringInterface, public Particle {
public:
    ParticleEmitter(ParticleSystem* psys, float width, float height);
    ~ParticleEmitter() override;
    using Particle::init;

    void copyParametersTo(StringInterface* dest) const override;

    virtual void genEmissionDirection(Vector3& destVector);
    virtual void genEmissionVelocity(Vector3& destVector);
    virtual float genEmissionTTL();
    virtual void genEmissionColour(ColourValue& destColour);
    // Not a plain query: it updates the remainder and advances the timers, so a second call for
    // the same step would count its time twice.
    virtual uint16_t genConstantEmissionCount(float timeElapsed);
    // This name would hide the init inherited from Particle; the using declaration above keeps the
    // width and height form callable on an emitter.
    virtual void init(ParticleSystem* psys);

    virtual void setPosition(const Vector3& pos) { mPosition = pos; }
    virtual const Vector3& getPosition() const { return mPosition; }
    virtual void setDirection(const Vector3& direction);
    virtual const Vector3& getDirection() const { return mDirection; }
    virtual void setAngle(const Radian& angle) { mAngle = angle; }
    virtual const Radian& getAngle() const { return mAngle; }
    // Sets both limits alike, which makes genEmissionVelocity skip its random draw. The separate
    // min and max setters change one limit and do not compare it with the other.
    virtual void setParticleVelocity(float speed) { mMinSpeed = mMaxSpeed = speed; }
    virtual void setParticleVelocity(float min, float max) { mMinSpeed = min; mMaxSpeed = max; }
    virtual void setMinParticleVelocity(float min) { mMinSpeed = min; }
    virtual void setMaxParticleVelocity(float max) { mMaxSpeed = max; }
    // Reports the lower limit, which is the full answer only while both limits are equal. The
    // single getters for life time, colour, duration and repeat delay follow the same rule.
    virtual float getParticleVelocity() const { return mMinSpeed; }
    virtual float getMinParticleVelocity() const { return mMinSpeed; }
    virtual float getMaxParticleVelocity() const { return mMaxSpeed; }
    // Accepts a negative rate; genConstantEmissionCount never lets the count fall below zero.
    virtual void setEmissionRate(float rate) { mEmissionRate = rate; }
    virtual float getEmissionRate() const { return mEmissionRate; }
    virtual void setTimeToLive(float ttl) { mMinTTL = mMaxTTL = ttl; }
    virtual void setTimeToLive(float min, float max) { mMinTTL = min; mMaxTTL = max; }
    virtual void setMinTimeToLive(float min) { mMinTTL = min; }
    virtual void setMaxTimeToLive(float max) { mMaxTTL = max; }
    virtual float getTimeToLive() const { return mMinTTL; }
    virtual float getMinTimeToLive() const { return mMinTTL; }
    virtual float getMaxTimeToLive() const { return mMaxTTL; }
    virtual void setColour(const ColourValue& colour) { mColourRangeStart = mColourRangeEnd = colour; }
    virtual void setColour(const ColourValue& start, const ColourValue& end) {
        mColourRangeStart = start;
        mColourRangeEnd = end;
    }
    virtual void setColourRangeStart(const ColourValue& colour) { mColourRangeStart = colour; }
    virtual void setColourRangeEnd(const ColourValue& colour) { mColourRangeEnd = colour; }
    virtual const ColourValue& getColour() const { return mColourRangeStart; }
    virtual const ColourValue& getColourRangeStart() const { return mColourRangeStart; }
    virtual const ColourValue& getColourRangeEnd() const { return mColourRangeEnd; }
    // A type with a steady rate can return genConstantEmissionCount(timeElapsed). One that
    // computes its count differently has to see to the timers itself, since no other base method
    // counts them down.
    virtual uint16_t _getEmissionCount(float timeElapsed) = 0;
    // An override replaces this step, so it must call the base version if the particle's
    // dimensions are still to be reset.
    virtual void _initParticle(Particle* pParticle) { pParticle->resetDimensions(); }
    virtual void setEnabled(bool enabled);
    virtual bool getEnabled() const { return mEnabled; }
    virtual void setStartTime(float startTime);
    virtual float getStartTime() const { return mStartTime; }
    // Forwards to the form with two limits, which is virtual, so an override of that form receives
    // these calls as well.
    virtual void setDuration(float duration) { setDuration(duration, duration); }
    virtual float getDuration() const { return mDurationMin; }
    virtual void setDuration(float min, float max);
    virtual void setMinDuration(float min);
    virtual void setMaxDuration(float max);
    virtual float getMinDuration() const { return mDurationMin; }
    virtual float getMaxDuration() const { return mDurationMax; }
    virtual void setRepeatDelay(float duration) { setRepeatDelay(duration, duration); }
    virtual float getRepeatDelay() const { return mRepeatDelayMin; }
    virtual void setRepeatDelay(float min, float max);
    virtual void setMinRepeatDelay(float min);
    virtual void setMaxRepeatDelay(float max);
    virtual float getMinRepeatDelay() const { return mRepeatDelayMin; }
    virtual float getMaxRepeatDelay() const { return mRepeatDelayMax; }
    virtual void setName(const std::string& newName) { mName = newName; }
    virtual void setEmittedEmitter(const std::string& emittedEmitter) { mEmittedEmitter = emittedEmitter; }
    // A flag kept for callers: this class stores it and init clears it, but no method here acts on
    // it.
    virtual bool isEmitted() const { return mEmitted; }
    virtual void setEmitted(bool emitted) { mEmitted = emitted; }

    const std::string& getName() const { return mName; }
    const std::string& getEmittedEmitter() const { return mEmittedEmitter; }
    const std::string& getType() const { return mType; }
    const Vector3& getUp() const { return mUp; }
    ParticleSystem* getParentSystem() const { return mParent; }
    // Once the phase has run out this keeps its last value, zero or below, until the next draw for
    // an enabled phase.
    float getRemainingDuration() const { return mDurationRemain; }
    float getRemainingRepeatDelay() const { return mRepeatDelayRemain; }

    void initDurationRepeat();
    void addBaseParameters();

    static EmitterCommands::CmdAngle msAngleCmd;
    static EmitterCommands::CmdColour msColourCmd;
    static EmitterCommands::CmdColourRangeStart msColourRangeStartCmd;
    static EmitterCommands::CmdColourRangeEnd msColourRangeEndCmd;
    static EmitterCommands::CmdDirection msDirectionCmd;
    static EmitterCommands::CmdEmissionRate msEmissionRateCmd;
    static EmitterCommands::CmdMaxTTL msMaxTTLCmd;
    static EmitterCommands::CmdMaxVelocity msMaxVelocityCmd;
    static EmitterCommands::CmdMinTTL msMinTTLCmd;
    static EmitterCommands::CmdMinVelocity msMinVelocityCmd;
    static EmitterCommands::CmdPosition msPositionCmd;
    static EmitterCommands::CmdTTL msTTLCmd;
    static EmitterCommands::CmdVelocity msVelocityCmd;
    static EmitterCommands::CmdDuration msDurationCmd;
    static EmitterCommands::CmdMinDuration msMinDurationCmd;
    static EmitterCommands::CmdMaxDuration msMaxDurationCmd;
    static EmitterCommands::CmdRepeatDelay msRepeatDelayCmd;
    static EmitterCommands::CmdMinRepeatDelay msMinRepeatDelayCmd;
    static EmitterCommands::CmdMaxRepeatDelay msMaxRepeatDelayCmd;
    static EmitterCommands::CmdName msNameCmd;
    static EmitterCommands::CmdEmittedEmitter msEmittedEmitterCmd;

protected:
    // The direction and its perpendicular up, without the virtual slot.
    void baseSetDirection(const Vector3& direction);
    // The given direction's perpendicular: direction x X, or direction x Y
    // when the first is (nearly) zero; normalised when long enough.
    static Vector3 perpendicularOf(const Vector3& direction);
    // Text form of a real parameter.
    static std::string realText(float value);

    // Not owned: the destructor leaves it alone, and init replaces it when the emitter is given to
    // another system.
    ParticleSystem* mParent;
    Vector3 mPosition;
    float mEmissionRate;
    std::string mType;
    // Has unit length, or stays near zero if such a vector was set. baseSetDirection writes it
    // together with mUp, and changing one alone would break their right angle.
    Vector3 mDirection;
    // The axis genEmissionDirection spins and then tilts about. It has no setter of its own and
    // follows the direction.
    Vector3 mUp;
    // Measured from mDirection to the edge of the cone, so 45 degrees lets particles fill a cone
    // 90 degrees wide.
    Radian mAngle;
    float mMinSpeed;
    float mMaxSpeed;
    float mMinTTL;
    float mMaxTTL;
    // Equal start and end colours mean one fixed colour, with no random draw.
    ColourValue mColourRangeStart;
    ColourValue mColourRangeEnd;
    bool mEnabled;
    // Seconds left before a delayed start, counted down only while the emitter is off.
    float mStartTime;
    float mDurationMin;
    // Also the switch for the time limit: at zero the duration is not counted down, whatever the
    // minimum says.
    float mDurationMax;
    float mDurationRemain;
    float mRepeatDelayMin;
    // At zero the repeat countdown is off, so the end of a duration leads to no automatic restart.
    float mRepeatDelayMax;
    float mRepeatDelayRemain;
    // Particles owed from earlier steps, usually a fraction below 1 and larger only after a capped
    // count. It survives an off phase and is added to the first count after it.
    float mRemainder;
    std::string mName;
    // Empty by default and after init, so a reused emitter does not go on naming the emitter
    // chosen for its previous use.
    std::string mEmittedEmitter;
    bool mEmitted;
};
