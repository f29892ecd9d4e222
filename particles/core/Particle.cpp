/*
 * Implements the particle's reset, size and birth placement, and the nodes that let child systems
 * travel with it. A particle taken for reuse goes through init, then _notifyOwner, then
 * resetDimensions, which needs the owner to find the effect. When it carries systems,
 * _createVisualData gives it a node and _udpateVisualData copies its state there. The memory of
 * visual data is recycled through a list shared without locking, so it belongs to one thread.
 */
#include "particles/core/Particle.h"

#include <vector>

#include "particles/core/Effect.h"
#include "particles/core/Node.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/maths/Quaternion.h"
#include "particles/core/SceneManager.h"

namespace {
std::vector<void*>& spareVisualData() {
    static std::vector<void*> spare;
    return spare;
}
}  // namespace

void* ParticleVisualData::operator new(size_t size) {
    std::vector<void*>& spare = spareVisualData();
    // Kept blocks have exactly this class's size, so a request for another size must go to the
    // heap.
    if (size == sizeof(ParticleVisualData) && !spare.empty()) {
        void* block = spare.back();
        spare.pop_back();
        return block;
    }
    return ::operator new(size);
}

void ParticleVisualData::operator delete(void* block) {
    if (!block)
        return;
    spareVisualData().push_back(block);
}

// Call this after the last visual data is deleted, since a later delete would fill the list again.
void ParticleVisualData::releaseSpare() {
    std::vector<void*>& spare = spareVisualData();
    for (void* block : spare)
        ::operator delete(block);
    spare.clear();
    spare.shrink_to_fit();
}

// Reads the node's children, so visual data must be destroyed while the effect's node tree still
// exists.
ParticleVisualData::~ParticleVisualData() {
    if (mNode) {
        for (Node* child : mNode->getChildren()) {
            ParticleSystem* ps = child->getAttachedParticleSystem();
            // Detached first: the node lives on in the effect's tree and must
            // not point at a system that has gone.
            child->detachAllParticleSystem();
            ParticleSystemManager::destroySystemImpl(ps);
        }
    }
    mNode = nullptr;
}

Node* ParticleVisualData::_create(Node* parent) {
    mNode = SceneManager::s_instance->createNode(parent);
    if (parent) {
        mNode->setStartTime(parent->getStartTime());
        mNode->setEndTime(parent->getEndTime());
    }
    return mNode;
}

Particle::~Particle() { _destroyVisualData(); }

// Overwrites mVisualData without deleting it, because the constructor calls this while the fields
// are still unset. On reuse, _destroyVisualData must therefore have run before.
void Particle::init(float width, float height) {
    mVisualData = nullptr;
    mOwner = nullptr;
    mOwnDimensions = true;
    mWidth = width;
    mHeight = height;
    rotation = Radian(0.0f);
    position = Vector3::ZERO;
    mBirthPosition = Vector2(0.0f, 0.0f);
    direction = Vector3::ZERO;
    colour = ColourValue(1.0f, 1.0f, 1.0f, 1.0f);
    timeToLive = 10.0f;
    totalTimeToLive = 10.0f;
    rotationSpeed = 0.0f;
    mParticleType = Visual;
    mBirthRotation = 0;
}

void Particle::setDimensions(float width, float height) {
    mOwnDimensions = true;
    mWidth = width;
    mHeight = height;
}

void Particle::resetDimensions() {
    mOwnDimensions = false;
    Effect* effect = mOwner ? mOwner->getEffect() : nullptr;
    // A dynamic effect adds its current position when drawn, so its particles store a zero birth
    // position; otherwise each keeps where the effect stood.
    if (!effect || effect->getDynamicPosition()) {
        mBirthPosition = Vector2(0.0f, 0.0f);
    } else {
        mBirthPosition = effect->getPosition();
        mBirthRotation = effect->getRotation2D();
    }
}

Node* Particle::_createVisualData(Node* parent) {
    mVisualData = new ParticleVisualData();
    return mVisualData->_create(parent);
}

void Particle::_destroyVisualData() {
    if (mVisualData) {
        delete mVisualData;
        mVisualData = nullptr;
    }
}

void Particle::_udpateVisualData(float) {
    if (!mVisualData || !mVisualData->getNode())
        return;
    Node* node = mVisualData->getNode();
    Quaternion q;
    q.FromAngleAxis(rotation, Vector3::UNIT_Z);
    // Rotation and position go to the children, while the size goes to the parent node and reaches
    // them through the derived scale. The tree is updated last because these setters change
    // relative values only.
    for (Node* child : node->getChildren()) {
        child->setOrientation(q);
        child->setPosition(position);
    }
    if (mOwnDimensions || !mOwner)
        node->setScale(Vector3(mWidth, mHeight, 1.0f));
    else
        node->setScale(Vector3(mOwner->getDefaultWidth(), mOwner->getDefaultHeight(), 1.0f));
    SceneManager::s_instance->updateNodeTree(node);
}
