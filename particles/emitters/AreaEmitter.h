// AreaEmitter: the base of the emitters that place particles inside a shape
// of width x height x depth. The size becomes three half-axes that follow the
// emitter's direction (depth) and up (height); width runs along up x
// direction.
#pragma once

#include "particles/core/ParticleEmitter.h"

class AreaEmitter : public ParticleEmitter {
public:
    KAVRO_EMITTER_COMMAND(CmdWidth)
    KAVRO_EMITTER_COMMAND(CmdHeight)
    KAVRO_EMITTER_COMMAND(CmdDepth)

    explicit AreaEmitter(ParticleSystem* psys);
    ~AreaEmitter() override {}
    using Particle::init;

    void copyParametersTo(StringInterface* dest) const override;
    void setDirection(const Vector3& direction) override;
    uint16_t _getEmissionCount(float timeElapsed) override { return genConstantEmissionCount(timeElapsed); }

    float getWidth() const { return mSize.x; }
    float getHeight() const { return mSize.y; }
    float getDepth() const { return mSize.z; }
    void setWidth(float width);
    void setHeight(float height);
    void setDepth(float depth);
    void setSize(float width, float height, float depth);
    void setSize(const Vector3& size) { setSize(size.x, size.y, size.z); }
    const Vector3& getXRange() const { return mXRange; }
    const Vector3& getYRange() const { return mYRange; }
    const Vector3& getZRange() const { return mZRange; }

    void genAreaAxes();
    // Direction (0, 0, 1), up (0, 1, 0), size 100 cubed and the type name;
    // true when the type's dictionary was created by this call.
    bool initDefaults(const std::string& typeName);

    static CmdWidth msWidthCmd;
    static CmdHeight msHeightCmd;
    static CmdDepth msDepthCmd;

protected:
    // Starts a particle at a, b, c times the three half-axes from the
    // emitter's position, with the emitter's colour, direction, speed and
    // life.
    void emitAt(Particle* p, float a, float b, float c);

    Vector3 mSize;
    Vector3 mXRange;
    Vector3 mYRange;
    Vector3 mZRange;
};
