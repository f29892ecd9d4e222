/*
 * Base for emitters that place particles inside a box-shaped area around their position. The size,
 * direction and up vector are turned into three half-extent axes by genAreaAxes, and emitAt
 * combines those axes with three factors to place a particle. Whatever changes the size or
 * direction must rebuild the axes, which the setters here do; the text parameters go through the
 * same setters.
 */
#include "particles/emitters/AreaEmitter.h"

#include "particles/params/StringConverter.h"

AreaEmitter::CmdWidth AreaEmitter::msWidthCmd;
AreaEmitter::CmdHeight AreaEmitter::msHeightCmd;
AreaEmitter::CmdDepth AreaEmitter::msDepthCmd;

AreaEmitter::AreaEmitter(ParticleSystem* psys)
    : ParticleEmitter(psys, 0.0f, 0.0f), mSize(0, 0, 0), mXRange(0, 0, 0), mYRange(0, 0, 0), mZRange(0, 0, 0) {}

void AreaEmitter::copyParametersTo(StringInterface* dest) const {
    ParticleEmitter::copyParametersTo(dest);
    // The cast is unchecked, so the destination must be an AreaEmitter. The setters run after the
    // base copy and rebuild the destination's axes from its own direction and up vector.
    AreaEmitter* e = static_cast<AreaEmitter*>(dest);
    e->setWidth(mSize.x);
    e->setHeight(mSize.y);
    e->setDepth(mSize.z);
}

void AreaEmitter::setDirection(const Vector3& direction) {
    ParticleEmitter::setDirection(direction);
    genAreaAxes();
}

void AreaEmitter::setWidth(float width) {
    mSize.x = width;
    genAreaAxes();
}

void AreaEmitter::setHeight(float height) {
    mSize.y = height;
    genAreaAxes();
}

void AreaEmitter::setDepth(float depth) {
    mSize.z = depth;
    genAreaAxes();
}

void AreaEmitter::setSize(float width, float height, float depth) {
    mSize = Vector3(width, height, depth);
    genAreaAxes();
}

void AreaEmitter::emitAt(Particle* p, float a, float b, float c) {
    p->position = mPosition + mXRange * a + mYRange * b + mZRange * c;
    genEmissionColour(p->colour);
    genEmissionDirection(p->direction);
    // Needs the direction written just above, as it works on that same vector.
    genEmissionVelocity(p->direction);
    p->timeToLive = p->totalTimeToLive = genEmissionTTL();
}

// Each axis is half the size long, so factors from -1 to 1 span the full box. With up (0,1,0),
// direction (0,0,1) and width 100, the cross product is (1,0,0) and mXRange becomes (50,0,0).
void AreaEmitter::genAreaAxes() {
    mXRange = mUp.cross(mDirection) * (mSize.x * 0.5f);
    mYRange = mUp * (mSize.y * 0.5f);
    mZRange = mDirection * (mSize.z * 0.5f);
}

bool AreaEmitter::initDefaults(const std::string& typeName) {
    // Both vectors are assigned directly, without rebuilding the axes, so setSize has to come
    // after them.
    mDirection = Vector3::UNIT_Z;
    mUp = Vector3::UNIT_Y;
    setSize(100.0f, 100.0f, 100.0f);
    mType = typeName;
    // Built in a kept buffer: recycled emitters come through here on every
    // effect start.
    static std::string dictName;
    dictName.assign(typeName);
    dictName.append("Emitter");
    if (!createParamDictionary(dictName))
        return false;
    addBaseParameters();
    ParamDictionary* dict = getParamDictionary();
    dict->addParameter(ParameterDef("width", "Width of the shape in world coordinates.", PT_REAL), &msWidthCmd);
    dict->addParameter(ParameterDef("height", "Height of the shape in world coordinates.", PT_REAL), &msHeightCmd);
    dict->addParameter(ParameterDef("depth", "Depth of the shape in world coordinates.", PT_REAL), &msDepthCmd);
    return true;
}

namespace {
// A void pointer carries no type to adjust from, so it must have been made from a StringInterface
// pointer and is cast back to that first.
AreaEmitter* areaOf(void* t) { return static_cast<AreaEmitter*>(static_cast<StringInterface*>(t)); }
const AreaEmitter* areaOf(const void* t) { return static_cast<const AreaEmitter*>(static_cast<const StringInterface*>(t)); }
std::string real(float v) { return StringConverter::toString(v, 6, 0, ' '); }
}  // namespace

std::string AreaEmitter::CmdWidth::doGet(const void* t) const { return real(areaOf(t)->getWidth()); }
void AreaEmitter::CmdWidth::doSet(void* t, const std::string& v) { areaOf(t)->setWidth(StringConverter::parseReal(v)); }
std::string AreaEmitter::CmdHeight::doGet(const void* t) const { return real(areaOf(t)->getHeight()); }
void AreaEmitter::CmdHeight::doSet(void* t, const std::string& v) { areaOf(t)->setHeight(StringConverter::parseReal(v)); }
std::string AreaEmitter::CmdDepth::doGet(const void* t) const { return real(areaOf(t)->getDepth()); }
void AreaEmitter::CmdDepth::doSet(void* t, const std::string& v) { areaOf(t)->setDepth(StringConverter::parseReal(v)); }
