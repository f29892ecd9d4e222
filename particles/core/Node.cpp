/*
 * Implements the scene node that passes time and transforms down the effect's tree. update visits
 * a node before its children, and makeDerivedTransformMatrix combines a node's relative values
 * with its parent's derived ones, so parents must be computed first. Nodes don't own their
 * children or system: reset merely forgets them.
 */
#include "particles/core/Node.h"

#include "particles/core/ParticleSystem.h"

Node::Node()
    : mActive(true),
      mEffectNode(false),
      mStartTime(0.0f),
      mEndTime(0.0f),
      mTransform(),
      mParent(nullptr),
      mOrientation(Quaternion::IDENTITY),
      mPosition(Vector3::ZERO),
      mScale(Vector3::UNIT_SCALE),
      mDerivedOrientation(Quaternion::IDENTITY),
      mDerivedPosition(Vector3::ZERO),
      mDerivedScale(Vector3::UNIT_SCALE),
      mAttached(nullptr),
      mInheritOrientation(true) {
    // Room for a few children up front: nodes are reused in other places of
    // the tree, and most carry no more than this.
    mChildren.reserve(4);
}

void Node::setOrientation(const Quaternion& q) {
    mOrientation = q;
    mOrientation.normalise();
}

bool Node::attachParticleSystem(ParticleSystem* ps) {
    mAttached = ps;
    if (ps)
        ps->setParentNode(this);
    return true;
}

Node* Node::getEffectNode(Node* node) {
    for (; node; node = node->mParent)
        if (node->mEffectNode)
            return node;
    return nullptr;
}

// Clips this node's window to its parent's: 1 to 4 under a parent of 2 to 5 becomes 2 to 4.
// Windows that don't overlap collapse to 0, 0. A parent that is itself a root, or has a negative
// bound, imposes no limit.
void Node::initTimeInterval() {
    Node* p = mParent;
    if (!p || !p->mParent)
        return;
    if (p->mStartTime < 0.0f || p->mEndTime < 0.0f)
        return;
    if (mStartTime > p->mEndTime || p->mStartTime > mEndTime) {
        mStartTime = 0.0f;
        mEndTime = 0.0f;
        return;
    }
    if (p->mStartTime > mStartTime)
        mStartTime = p->mStartTime;
    if (p->mEndTime < mEndTime)
        mEndTime = p->mEndTime;
}

void Node::update(float totalTime, float dt) {
    if (mAttached) {
        float s = mAttached->getStartTime();
        float e = mAttached->getEndTime();
        // Both ends are exclusive, so a system doesn't run at exactly its start or end time.
        // Children are still updated when this one is inactive, since each system is tested
        // against its own window.
        if (s >= 0.0f && s < e && s < totalTime && totalTime < e) {
            mActive = true;
            mAttached->_update(dt);
        } else {
            mActive = false;
        }
    }
    // By index: a system's update may add visual nodes below this one.
    for (size_t i = 0; i < mChildren.size(); ++i)
        mChildren[i]->update(totalTime, dt);
}

void Node::makeDerivedTransformMatrix() {
    Node* p = mParent;
    if (!p) {
        mDerivedOrientation = mOrientation;
        mDerivedPosition = mPosition;
        mDerivedScale = mScale;
        return;
    }
    mDerivedOrientation = mInheritOrientation ? p->mDerivedOrientation * mOrientation : mOrientation;
    mDerivedScale = p->mDerivedScale * mScale;
    // A node carrying a system is offset from its parent without the parent's rotation or scale;
    // other nodes have their position scaled, then rotated, then moved.
    if (mAttached)
        mDerivedPosition = mPosition + p->mDerivedPosition;
    else
        mDerivedPosition = p->mDerivedOrientation * (p->mDerivedScale * mPosition) + p->mDerivedPosition;
}

void Node::reset() {
    mParent = nullptr;
    // clear keeps the vector's capacity, so a reused node needs no new allocation for its first
    // children.
    mChildren.clear();
    mAttached = nullptr;
    mActive = true;
    mEffectNode = false;
    mOrientation = Quaternion::IDENTITY;
    mPosition = Vector3::ZERO;
    mScale = Vector3::UNIT_SCALE;
    mInheritOrientation = true;
    mDerivedOrientation = Quaternion::IDENTITY;
    mDerivedPosition = Vector3::ZERO;
    mDerivedScale = Vector3::UNIT_SCALE;
    mTransform = Matrix3();
}
