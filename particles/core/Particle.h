// Particle: the unit every emitter initialises, every affector changes and
// the renderer draws. Particles are never freed while the runtime runs: they
// move between the shared FastParticlePool and the lists of the systems.
// ParticleVisualData: the scene node of a particle that carries child
// systems, so that a whole sub-effect travels with the particle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "particles/maths/ColourValue.h"
#include "particles/maths/Radian.h"
#include "particles/maths/Vector2.h"
#include "particles/maths/Vector3.h"

class Node;
class ParticleSystem;

class ParticleVisualData {
public:
    ParticleVisualData() : mNode(nullptr) {}
    // Deletes the systems attached to the children of the node; the nodes go
    // with the effect's node tree.
    virtual ~ParticleVisualData();

    // A new node under the parent, with the parent's time window.
    Node* _create(Node* parent);
    Node* getNode() const { return mNode; }

    // Visual data comes and goes with every start of an effect whose
    // particles carry systems: released blocks are kept and handed out
    // again instead of going back to the heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);
    // Gives the kept blocks back to the heap (when the runtime is freed).
    static void releaseSpare();

private:
    Node* mNode;
};

class Particle {
public:
    enum ParticleType { Visual = 0, Emitter = 1 };

    Particle() { Particle::init(0.0f, 0.0f); }
    virtual ~Particle();

    // Every field back to its start value, with the given size.
    virtual void init(float width, float height);

    void setDimensions(float width, float height);
    // Falls back to the owner's default size and records where (and how
    // turned) the effect was when the particle was born.
    void resetDimensions();
    bool hasOwnDimensions() const { return mOwnDimensions; }
    float getOwnWidth() const { return mWidth; }
    float getOwnHeight() const { return mHeight; }

    void setRotation(const Radian& rad) { rotation = rad; }
    const Radian& getRotation() const { return rotation; }

    void _notifyOwner(ParticleSystem* owner) { mOwner = owner; }
    ParticleSystem* getOwner() const { return mOwner; }

    Node* _createVisualData(Node* parent);
    void _destroyVisualData();
    // Places the child systems at the particle's position, rotation and size.
    void _udpateVisualData(float elapsed);
    ParticleVisualData* getVisualData() const { return mVisualData; }

    ParticleVisualData* mVisualData;
    ParticleSystem* mOwner;
    bool mOwnDimensions;
    float mWidth;
    float mHeight;
    Radian rotation;
    Vector3 position;
    Vector2 mBirthPosition;
    Vector3 direction;
    ColourValue colour;
    float timeToLive;
    float totalTimeToLive;
    float rotationSpeed;
    int32_t mParticleType;
    int32_t mBirthRotation;
};
