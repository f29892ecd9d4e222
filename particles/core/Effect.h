// Effect: one playing effect. It owns the top particle system made from a
// template and the scene node that carries it, holds the screen position,
// draw offset, 2D rotation, orientation and flags, counts its references and
// its loops, and draws its node tree.
#pragma once

#include <cstdint>
#include <string>

#include "particles/maths/Quaternion.h"
#include "particles/maths/Vector2.h"

class CGLGraphics;
class Node;
class ParticleSystem;

class Effect {
public:
    Effect();
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    void addref() { ++mRefCount; }
    // Drops one reference; the effect is deleted when none is left. Returns
    // the references left.
    int32_t free();
    int32_t getRefCount() const { return mRefCount; }

    void destroyPs();
    void update(float dt);
    void setPosition(const Vector2& p);
    Vector2 getPosition() const { return Vector2(mPosition.x, -mPosition.y); }
    void setOffset(const Vector2& p) { mOffset = Vector2(p.x, -p.y); }
    const Vector2& getOffset() const { return mOffset; }
    void setRotation2D(int32_t degrees) { mRotation2D = degrees; }
    int32_t getRotation2D() const { return mRotation2D; }
    void setRotation(int x, int y, int z);
    const Quaternion& getOrientation() const { return mOrientation; }
    void updateRotation();
    // Draws the tree at the effect's place (the current position in a
    // dynamic effect, the offset alone otherwise: each particle then keeps
    // where it was born), in a batch of its own.
    void render(CGLGraphics* canvas);
    // The place and rotation render passes to the tree.
    void renderPlacement(int& x, int& y, int& rotation) const;

    ParticleSystem* getSystem() const { return mSystem; }
    void setSystem(ParticleSystem* ps) { mSystem = ps; }
    Node* getRootNode() const { return mRootNode; }
    void setRootNode(Node* node) { mRootNode = node; }
    bool isFinished() const { return mFinished; }
    void setFinished(bool v) { mFinished = v; }
    bool getDynamicPosition() const { return mDynamicPosition; }
    void setDynamicPosition(bool v) { mDynamicPosition = v; }
    float getElapsedTime() const { return mElapsed; }
    void setElapsedTime(float t) { mElapsed = t; }
    int32_t getPlayCount() const { return mPlayCount; }
    void setPlayCount(int32_t n) { mPlayCount = n; }
    bool getHorizontalFlip() const { return mFlipH; }
    void setHorizontalFlip(bool v) { mFlipH = v; }
    const std::string& getName() const { return mName; }
    void setName(const std::string& name) { mName = name; }
    const std::string& getTemplateName() const { return mTemplateName; }
    void setTemplateName(const std::string& name) { mTemplateName = name; }
    bool getLoop() const { return mLoop; }
    void setLoop(bool v) { mLoop = v; }

    // Every effect alive, so that freeing the manager can end them all.
    Effect* nextAlive() const { return mNextAlive; }
    static Effect* firstAlive() { return msFirstAlive; }

private:
    ParticleSystem* mSystem;
    Node* mRootNode;
    bool mFinished;
    bool mDynamicPosition;
    int32_t mRotation2D;
    float mElapsed;
    Quaternion mOrientation;
    int32_t mPlayCount;
    bool mFlipH;
    Vector2 mPosition;
    Vector2 mOffset;
    std::string mName;
    std::string mTemplateName;
    int32_t mRefCount;
    bool mLoop;

    Effect* mPrevAlive;
    Effect* mNextAlive;
    static Effect* msFirstAlive;
};
