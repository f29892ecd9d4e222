// Node: a scene node with a position, scale and orientation relative to its
// parent, the values derived relative to the scene root, children, at most
// one attached particle system and a time window. Updating a node runs its
// system only while the effect's elapsed time lies inside the system's
// window.
#pragma once

#include <vector>

#include "particles/maths/Matrix3.h"
#include "particles/maths/Quaternion.h"
#include "particles/maths/Vector3.h"

class ParticleSystem;

class Node {
public:
    Node();
    ~Node() {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    void setPosition(const Vector3& pos) { mPosition = pos; }
    void setScale(const Vector3& scale) { mScale = scale; }
    void setOrientation(const Quaternion& q);
    const Vector3& getPosition() const { return mPosition; }
    const Vector3& getScale() const { return mScale; }
    const Quaternion& getOrientation() const { return mOrientation; }
    const Quaternion& getDerivedOrientation() const { return mDerivedOrientation; }
    const Vector3& getDerivedPosition() const { return mDerivedPosition; }
    const Vector3& getDerivedScale() const { return mDerivedScale; }
    const Matrix3& getDerivedTransformMatrix() const { return mTransform; }

    bool attachParticleSystem(ParticleSystem* ps);
    bool detachParticleSystem(ParticleSystem*) {
        mAttached = nullptr;
        return true;
    }
    void detachAllParticleSystem() { mAttached = nullptr; }
    ParticleSystem* getAttachedParticleSystem() const { return mAttached; }

    // The first node from this one up whose effect-node flag is set.
    static Node* getEffectNode(Node* node);
    Node* getEffectNode() { return getEffectNode(this); }
    void setEffectNode(bool v) { mEffectNode = v; }
    bool isEffectNode() const { return mEffectNode; }

    void initTimeInterval();
    void update(float totalTime, float dt);
    void makeDerivedTransformMatrix();
    void reset();

    float getStartTime() const { return mStartTime; }
    float getEndTime() const { return mEndTime; }
    void setStartTime(float t) { mStartTime = t; }
    void setEndTime(float t) { mEndTime = t; }
    bool isActive() const { return mActive; }
    void setInheritOrientation(bool v) { mInheritOrientation = v; }

    Node* getParent() const { return mParent; }
    void setParent(Node* parent) { mParent = parent; }
    const std::vector<Node*>& getChildren() const { return mChildren; }
    std::vector<Node*>& children() { return mChildren; }

private:
    bool mActive;
    bool mEffectNode;
    float mStartTime;
    float mEndTime;
    Matrix3 mTransform;
    Node* mParent;
    std::vector<Node*> mChildren;
    Quaternion mOrientation;
    Vector3 mPosition;
    Vector3 mScale;
    Quaternion mDerivedOrientation;
    Vector3 mDerivedPosition;
    Vector3 mDerivedScale;
    ParticleSystem* mAttached;
    bool mInheritOrientation;
};
