// ParticleSystem: one emitting unit of an effect: emitters and affectors, the
// particles they produce, the size, images and blending they are drawn with,
// and a time window. A template system is built once per template name and
// only copied; a live system is copied from its template, attached to a
// scene node and stepped once per frame while the node's window allows.
//
// Particle storage: the system borrows particle objects from the shared pool
// up to its quota and moves them between an active and a free list; the
// particles of emitted emitters join the active list while they fly.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "particles/core/ParticleList.h"
#include "particles/core/ParticlePool.h"
#include "particles/params/StringInterface.h"
#include "particles/maths/Vector3.h"

struct _object;
class CGLGraphics;
class Effect;
class Node;
class Particle;
class ParticleAffector;
class ParticleEmitter;

enum BillboardType {
    BBT_POINT = 0,
    BBT_ORIENTED_COMMON = 1,
    BBT_ORIENTED_SELF = 2,
    BBT_PERPENDICULAR_COMMON = 3,
    BBT_PERPENDICULAR_SELF = 4
};

enum BillboardOrigin {
    BBO_TOP_LEFT = 0,
    BBO_TOP_CENTER,
    BBO_TOP_RIGHT,
    BBO_CENTER_LEFT,
    BBO_CENTER,
    BBO_CENTER_RIGHT,
    BBO_BOTTOM_LEFT,
    BBO_BOTTOM_CENTER,
    BBO_BOTTOM_RIGHT
};

class ParticleSystem : public StringInterface {
public:
    // Bounds on what any system may hold, whatever a template asks for: the
    // particles held by all live systems together, the clones of emitted
    // emitters per system, and how deep child systems may nest below a top
    // system.
    static constexpr uint32_t kMaxLiveParticles = 1u << 20;
    static constexpr uint32_t kMaxEmittedEmitters = 4096;
    static constexpr int32_t kMaxChildDepth = 4;

    // Drawing of a system goes through this hook once the renderer is there.
    typedef void (*RenderHook)(ParticleSystem* ps, CGLGraphics* canvas, int x, int y, int rotation);
    static RenderHook msRenderHook;

    ParticleSystem();
    ~ParticleSystem() override;
    ParticleSystem(const ParticleSystem&) = delete;

    virtual void setDefaultDimensions(float width, float height);
    virtual void setDefaultWidth(float width) { mDefaultWidth = width; }
    virtual float getDefaultWidth() const { return mDefaultWidth; }
    virtual void setDefaultHeight(float height) { mDefaultHeight = height; }
    virtual float getDefaultHeight() const { return mDefaultHeight; }
    virtual const std::string& getMaterialName() const { return mMaterialName; }
    virtual void setMaterialName(const std::string& name) { mMaterialName = name; }
    virtual bool getAdditive() const { return mAdditive; }
    virtual void setAdditive(bool v) { mAdditive = v; }
    virtual bool isTexFlipH() const { return mTexFlipH; }
    virtual void setTexFlipH(bool v) { mTexFlipH = v; }
    virtual BillboardType getBillboardType() const { return mBillboardType; }
    virtual void setBillboardType(BillboardType t) { mBillboardType = t; }
    virtual void setCommonDirection(const Vector3& v) { mCommonDirection = v; }
    virtual const Vector3& getCommonDirection() const { return mCommonDirection; }
    virtual void setCommonUpVector(const Vector3& v) { mCommonUpVector = v; }
    virtual const Vector3& getCommonUpVector() const { return mCommonUpVector; }
    virtual bool getCullIndividually() const { return mCullIndividually; }
    virtual void setCullIndividually(bool v) { mCullIndividually = v; }

    ParticleEmitter* addEmitter(const std::string& emitterType);
    ParticleAffector* addAffector(const std::string& affectorType);
    uint16_t getNumEmitters() const { return static_cast<uint16_t>(mEmitters.size()); }
    ParticleEmitter* getEmitter(uint16_t index) const;
    uint16_t getNumAffectors() const { return static_cast<uint16_t>(mAffectors.size()); }
    ParticleAffector* getAffector(uint16_t index) const;
    void removeEmitter(uint16_t index);
    void removeAffector(uint16_t index);
    void removeAllEmitters();
    void removeAllAffectors();

    uint32_t getParticleQuota() const { return mParticleQuota; }
    // Quotas only grow; a negative request counts as 0 and a request above
    // the live-particle bound is held to it.
    void setParticleQuota(int64_t quota);
    uint32_t getEmittedEmitterQuota() const { return mEmittedEmitterQuota; }
    void setEmittedEmitterQuota(int64_t quota);

    void setEmitting(bool v) { mIsEmitting = v; }
    bool getEmitting() const { return mIsEmitting; }
    int32_t getNumParticles() const { return mActiveParticles.size(); }
    int32_t getNumFreeParticles() const { return mFreeParticles.size(); }
    int32_t getPoolSize() const { return mParticlePool.size(); }
    Particle* getPoolParticle(int32_t index) const;
    ParticleListIterator _getIterator() { return ParticleListIterator(&mActiveParticles); }

    void setRenderer(const std::string& name);
    std::string getRenderer() const { return mRendererName; }
    bool getCarriesChildSystems() const { return mCarriesChildSystems; }

    void setMoNamesString(const std::string& text);
    std::string getMoNamesString() const;
    const std::vector<std::string>& getMoNames() const { return mMoNames; }

    ParticleSystem& operator=(const ParticleSystem& rhs);
    void clear();
    void configureRenderer();
    void increasePool(int32_t size);

    void _update(float timeElapsed);
    // Runs the update in steps of interval until time is covered; an interval
    // that is not above 0 (or not a number) does nothing.
    void fastForward(float time, float interval = 0.1f);
    Particle* createParticle();
    Particle* createEmitterParticle(const std::string& emitterName);
    void _render(CGLGraphics* canvas, int x, int y, int rotation);

    void _executeTriggerEmitters(ParticleEmitter* emitter, unsigned requested, float timeElapsed);
    void _triggerEmitters(float timeElapsed);
    // Returns an expired particle to its free list: visual particles to the
    // particle pool, emitted emitters to the free clones of their name.
    void _recycle(Particle* p);
    // Moves a particle along its direction; an emitted emitter follows it.
    void _move(Particle* p, float timeElapsed);
    // Recycles the particles whose life is over and ages the others, moving
    // them too when move is set.
    void _expirePass(float timeElapsed, bool move);
    void _expire(float timeElapsed);
    void _triggerAffectors(float timeElapsed);
    void _applyMotion(float timeElapsed);
    // _expire and _applyMotion in one pass, for systems without affectors.
    void _expireAndMove(float timeElapsed);
    void _updateVisualData(float timeElapsed);

    void initialiseEmittedEmitters();
    void initialiseEmittedEmitterPool();
    void increaseEmittedEmitterPool(uint32_t size);
    void addFreeEmittedEmitters();
    // The free clones of the name, or null when the name has no free list.
    std::vector<ParticleEmitter*>* findFreeEmittedEmitter(const std::string& name);
    void removeFromActiveEmittedEmitters(ParticleEmitter* emitter);
    void addActiveEmittedEmittersToFreeList();
    void removeAllEmittedEmitters();
    // Clones made for the name (0 when the pool has no such name).
    size_t getEmittedEmitterCount(const std::string& name) const;
    size_t getEmittedEmitterPoolNames() const;
    size_t getActiveEmittedEmitterCount() const { return mActiveEmittedEmitters.size(); }

    void createVisualData(Particle* p);
    void createVisualParticles(int32_t from, int32_t to);
    void destroyVisualParticles(int32_t from, int32_t to);

    const std::string& getName() const { return mName; }
    void setName(const std::string& name) { mName = name; }
    float getStartTime() const { return mStartTime; }
    void setStartTime(float t) { mStartTime = t; }
    float getEndTime() const { return mEndTime; }
    void setEndTime(float t) { mEndTime = t; }
    float getSpeedFactor() const { return mSpeedFactor; }
    void setSpeedFactor(float f) { mSpeedFactor = f; }
    BillboardOrigin getBillboardOrigin() const { return mBillboardOrigin; }
    void setBillboardOrigin(BillboardOrigin o) { mBillboardOrigin = o; }
    bool getFileFlag() const { return mFileFlag; }
    void setFileFlag(bool v) { mFileFlag = v; }
    Node* getParentNode() const { return mParentNode; }
    void setParentNode(Node* node) { mParentNode = node; }
    Effect* getEffect() const { return mEffect; }
    void setEffect(Effect* e) { mEffect = e; }
    // The image set: a counted runtime object; the system holds one reference.
    _object* getImageSet() const { return mImageSet; }
    void setImageSet(_object* imageSet);
    // The frame grid the template's picture was cut with, kept so that the
    // template file writer can write it back.
    void setImageGrid(int32_t rows, int32_t columns, int32_t repeat) {
        mImageRows = rows;
        mImageColumns = columns;
        mImageRepeat = repeat;
    }
    int32_t getImageRows() const { return mImageRows; }
    int32_t getImageColumns() const { return mImageColumns; }
    int32_t getImageRepeat() const { return mImageRepeat; }

    // The system whose particle carries this one, for child systems.
    ParticleSystem* getCarrierSystem() const { return mCarrier; }
    int32_t getChildDepth() const { return mChildDepth; }

    // Gives everything back (emitters, clones, affectors, particles, image
    // set) and returns to the state of a new system, keeping the storage.
    void _recycle();

    // Particles held by all live systems together.
    static uint32_t liveParticles() { return msLiveParticles; }

private:
    struct EmittedSlot {
        bool inPool = false;
        bool hasFreeList = false;
        size_t freed = 0;  // clones already put on the free list
        std::vector<ParticleEmitter*> clones;
        std::vector<ParticleEmitter*> freeList;
    };

    void releaseContents();
    void setDefaults();
    bool ancestorNamed(const std::string& name) const;
    ParticleEmitter* emitterOf(Particle* p) const;

    BillboardType mBillboardType;
    Vector3 mCommonDirection;
    Vector3 mCommonUpVector;
    Node* mParentNode;
    std::vector<std::string> mMoNames;
    std::string mName;
    float mStartTime;
    float mEndTime;
    float mDefaultWidth;
    float mDefaultHeight;
    float mSpeedFactor;
    bool mEmittedEmitterPoolInitialised;
    bool mIsEmitting;
    ParticleList mActiveParticles;
    ParticleList mFreeParticles;
    ParticlePool mParticlePool;
    // By emitter name: the clones, and which of them are free. Entries stay
    // once made, marked out of the pool when emptied, so that a system that
    // is reused does not allocate them again.
    std::map<std::string, EmittedSlot> mEmitted;
    std::vector<ParticleEmitter*> mActiveEmittedEmitters;
    std::vector<ParticleEmitter*> mEmitters;
    std::vector<ParticleAffector*> mAffectors;
    uint32_t mParticleQuota;
    uint32_t mEmittedEmitterQuota;
    BillboardOrigin mBillboardOrigin;
    bool mAdditive;
    bool mTexFlipH;
    bool mCarriesChildSystems;
    std::string mRendererName;
    _object* mImageSet;
    Effect* mEffect;
    bool mCullIndividually;
    bool mFileFlag;
    std::string mMaterialName;
    ParticleSystem* mCarrier;
    int32_t mChildDepth;
    int32_t mImageRows = 1;
    int32_t mImageColumns = 1;
    int32_t mImageRepeat = 1;

    static uint32_t msLiveParticles;
};
