/*
 * Keeps one effect's clock, placement and orientation and passes them to its particle system and
 * node tree. update advances the clock and sends it down the tree; render draws that tree at the
 * place renderPlacement computes. Live effects are linked through msFirstAlive, a list changed
 * without locking, so creating and destroying them belongs on one thread.
 */
#include "particles/core/Effect.h"

#include "particles/maths/Math.h"
#include "particles/maths/Matrix3.h"
#include "particles/core/Node.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/core/SceneManager.h"
#include "render/GLGraphics.h"

Effect* Effect::msFirstAlive = nullptr;

Effect::Effect()
    : mSystem(nullptr),
      mRootNode(nullptr),
      mFinished(false),
      mDynamicPosition(false),
      mRotation2D(0),
      mElapsed(0.0f),
      mPlayCount(0),
      mFlipH(false),
      mPosition(0.0f, 0.0f),
      mOffset(0.0f, 0.0f),
      mRefCount(1),
      mLoop(false),
      mPrevAlive(nullptr),
      mNextAlive(msFirstAlive) {
    // mNextAlive already holds the old head, so only the back link and the head remain to be set;
    // the newest effect comes first.
    if (msFirstAlive)
        msFirstAlive->mPrevAlive = this;
    msFirstAlive = this;
    setRotation(-30, 0, 0);
}

Effect::~Effect() {
    destroyPs();
    if (mPrevAlive)
        mPrevAlive->mNextAlive = mNextAlive;
    else
        msFirstAlive = mNextAlive;
    if (mNextAlive)
        mNextAlive->mPrevAlive = mPrevAlive;
}

// The count starts at 1 for the creator. After a return of 0 the object is gone and the pointer
// must not be used.
int32_t Effect::free() {
    int32_t left = --mRefCount;
    if (left <= 0) {
        delete this;
        return 0;
    }
    return left;
}

void Effect::destroyPs() {
    // Both belong to the manager's runtime; once it is gone they are already
    // null (freeing the manager ends every effect first).
    if (mSystem) {
        ParticleSystemManager::destroySystemImpl(mSystem);
        mSystem = nullptr;
    }
    if (mRootNode) {
        if (SceneManager::s_instance)
            SceneManager::s_instance->destroyNode(mRootNode);
        mRootNode = nullptr;
    }
}

void Effect::update(float dt) {
    if (!mSystem)
        return;
    mElapsed += dt;
    if (mRootNode)
        mRootNode->update(mElapsed, dt);
}

// Ignored without a system. The y axis is flipped for storage and flipped back by getPosition:
// (100, 50) is kept as (100, -50). The root node stays at the origin, so the position lives only
// here.
void Effect::setPosition(const Vector2& p) {
    if (!mSystem)
        return;
    if (mRootNode)
        mRootNode->setPosition(Vector3::ZERO);
    mPosition = Vector2(p.x, -p.y);
}

// Angles are in degrees and negated: the constructor's -30 becomes +30 about x. The product Rx *
// Ry * Rz turns a column vector about z first. Only mOrientation changes; updateRotation must
// follow to reach the nodes.
void Effect::setRotation(int x, int y, int z) {
    Matrix3 m = Matrix3::IDENTITY;
    const int angles[3] = {x, y, z};
    const Vector3 axes[3] = {Vector3::UNIT_X, Vector3::UNIT_Y, Vector3::UNIT_Z};
    for (int i = 0; i < 3; ++i) {
        if (angles[i] == 0)
            continue;
        Quaternion q;
        q.FromAngleAxis(Radian(-angles[i] * Math::fDeg2Rad), axes[i]);
        Matrix3 r;
        q.ToRotationMatrix(r);
        m = m * r;
    }
    mOrientation.FromRotationMatrix(m);
}

void Effect::updateRotation() {
    if (!mSystem || !mRootNode)
        return;
    mRootNode->setOrientation(mOrientation);
    if (SceneManager::s_instance)
        SceneManager::s_instance->updateNodeTree(mRootNode);
}

void Effect::renderPlacement(int& x, int& y, int& rotation) const {
    if (mDynamicPosition) {
        // The cast drops the fraction after the sum: 1.6 + 1.6 gives 3, not 2.
        x = static_cast<int>(mPosition.x + mOffset.x);
        y = static_cast<int>(mPosition.y + mOffset.y);
        rotation = mRotation2D;
    } else {
        x = static_cast<int>(mOffset.x);
        y = static_cast<int>(mOffset.y);
        rotation = 0;
    }
}

void Effect::render(CGLGraphics* canvas) {
    if (!mSystem || !canvas || !SceneManager::s_instance)
        return;
    ParticleSystem* top = mRootNode ? mRootNode->getAttachedParticleSystem() : nullptr;
    bool additive = top && top->getAdditive();
    // The effect draws in a batch of its own, without alpha test, additive
    // when its top system is.
    uint8_t alphaTest = canvas->getAlphaTest();
    canvas->setAlphaTest(0);
    canvas->newBatch(additive ? 1 : 0);
    int x, y, rotation;
    renderPlacement(x, y, rotation);
    SceneManager::s_instance->render(canvas, mRootNode, x, y, rotation);
    canvas->setAlphaTest(alphaTest);
    canvas->newBatch(0);
}
