/*
 * Steps emitters and affectors through time and moves their particles between the active and free
 * lists. An _update first fills the pool towards the quota and prepares the clones of emitted
 * emitters, then ages, affects and moves what is flying, and emits after that, so a new particle
 * is first aged in the next step. An emitter named by another one's getEmittedEmitter serves as
 * the pattern for clones; a flying clone is both an active particle and an entry of
 * mActiveEmittedEmitters. Pool particles count in msLiveParticles until releaseContents gives them
 * back.
 */
#include "particles/core/ParticleSystem.h"

#include <cmath>

#include "lib/object.h"
#include "particles/core/Effect.h"
#include "particles/core/Node.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/core/SceneManager.h"
#include "particles/params/StringUtil.h"

ParticleSystem::RenderHook ParticleSystem::msRenderHook = nullptr;
uint32_t ParticleSystem::msLiveParticles = 0;

namespace {
// Requested counts of the emission step, shared by every system and reused
// between calls (the loop thread updates one system at a time).
std::vector<unsigned>& requestScratch() {
    static std::vector<unsigned> scratch;
    return scratch;
}
}  // namespace

// The lists start with 20 nodes because that covers the default quotas without growth: 10
// particles and 3 clones make at most 13 active entries. mImageSet starts null here since
// setDefaults leaves it alone.
ParticleSystem::ParticleSystem()
    : mActiveParticles(20), mFreeParticles(20), mParticlePool(20), mImageSet(nullptr) {
    setDefaults();
}

ParticleSystem::~ParticleSystem() { releaseContents(); }

void ParticleSystem::setDefaults() {
    mBillboardType = BBT_POINT;
    mCommonDirection = Vector3::UNIT_Z;
    mCommonUpVector = Vector3::UNIT_Y;
    mParentNode = nullptr;
    mMoNames.clear();
    mName = "unknown";
    mStartTime = 0.0f;
    mEndTime = 0.0f;
    mSpeedFactor = 1.0f;
    mEmittedEmitterPoolInitialised = false;
    mIsEmitting = true;
    mParticleQuota = 0;
    mEmittedEmitterQuota = 0;
    mBillboardOrigin = BBO_CENTER;
    mAdditive = false;
    mTexFlipH = false;
    mCarriesChildSystems = false;
    mEffect = nullptr;
    mCullIndividually = false;
    mFileFlag = false;
    mMaterialName.clear();
    mCarrier = nullptr;
    mChildDepth = 0;
    setDefaultDimensions(100.0f, 100.0f);
    // The quota setters ignore a request that is not above what is already held. These two take
    // effect because the pool and the clones are empty whenever the defaults are set: 0 is below
    // 10 and below 3.
    setParticleQuota(10);
    setEmittedEmitterQuota(3);
    // setRenderer can turn mCarriesChildSystems on but not off, which is why the flag is cleared
    // before this call.
    setRenderer("billboard");
}

// Shared by the destructor and _recycle. Flying clones are given back early on, while the active
// list still points at them, so that list must not be walked before unlinkAll has emptied it.
void ParticleSystem::releaseContents() {
    removeAllEmitters();
    removeAllEmittedEmitters();
    removeAllAffectors();
    Particle** buffer = mParticlePool.getBuffer();
    int32_t n = mParticlePool.size();
    // Visual data never travels back to the shared pool with its particle.
    for (int32_t i = 0; i < n; ++i)
        buffer[i]->_destroyVisualData();
    // With no manager left there is no shared pool to return to, so the particles are deleted
    // here. The process-wide count drops by n either way, which makes room for other systems.
    if (n > 0) {
        if (ParticleSystemManager* mgr = ParticleSystemManager::peekInstance()) {
            mgr->getParticlePool().put(buffer, n);
        } else {
            for (int32_t i = 0; i < n; ++i)
                delete buffer[i];
        }
        msLiveParticles -= static_cast<uint32_t>(n);
    }
    mParticlePool.resize(0);
    mActiveParticles.unlinkAll();
    mFreeParticles.unlinkAll();
    setImageSet(nullptr);
}

void ParticleSystem::_recycle() {
    releaseContents();
    setDefaults();
}

// The new reference is taken before the old one is dropped. Setting the same object again at a
// count of 1 goes 1, 2, 1 and never touches 0. Null just releases the current set.
void ParticleSystem::setImageSet(_object* imageSet) {
    if (imageSet)
        object_addref(imageSet);
    if (mImageSet)
        object_free(mImageSet);
    mImageSet = imageSet;
}

void ParticleSystem::setDefaultDimensions(float width, float height) {
    mDefaultWidth = width;
    mDefaultHeight = height;
}

// The result is stored even when it is null, so loops over mEmitters test each entry before using
// it. addAffector does the same for mAffectors.
ParticleEmitter* ParticleSystem::addEmitter(const std::string& emitterType) {
    ParticleEmitter* e = ParticleSystemManager::getSingletonPtr()->_createEmitter(emitterType, this);
    mEmitters.push_back(e);
    return e;
}

ParticleAffector* ParticleSystem::addAffector(const std::string& affectorType) {
    ParticleAffector* a = ParticleSystemManager::getSingletonPtr()->_createAffector(affectorType, this);
    mAffectors.push_back(a);
    return a;
}

ParticleEmitter* ParticleSystem::getEmitter(uint16_t index) const {
    return index < mEmitters.size() ? mEmitters[index] : nullptr;
}

ParticleAffector* ParticleSystem::getAffector(uint16_t index) const {
    return index < mAffectors.size() ? mAffectors[index] : nullptr;
}

namespace {
// Goes through the manager while there is one and deletes directly otherwise, so emitters can
// still be released after the manager is gone.
void giveBack(ParticleEmitter* e) {
    if (!e)
        return;
    if (ParticleSystemManager* mgr = ParticleSystemManager::peekInstance())
        mgr->_destroyEmitter(e);
    else
        delete e;
}
void giveBack(ParticleAffector* a) {
    if (!a)
        return;
    if (ParticleSystemManager* mgr = ParticleSystemManager::peekInstance())
        mgr->_destroyAffector(a);
    else
        delete a;
}
}  // namespace

// Later emitters move down by one: after removing index 1, the former index 2 is index 1. Clones
// already made from the removed emitter stay in their slot.
void ParticleSystem::removeEmitter(uint16_t index) {
    if (index >= mEmitters.size())
        return;
    giveBack(mEmitters[index]);
    mEmitters.erase(mEmitters.begin() + index);
}

void ParticleSystem::removeAffector(uint16_t index) {
    if (index >= mAffectors.size())
        return;
    giveBack(mAffectors[index]);
    mAffectors.erase(mAffectors.begin() + index);
}

void ParticleSystem::removeAllEmitters() {
    for (ParticleEmitter* e : mEmitters)
        giveBack(e);
    mEmitters.clear();
}

void ParticleSystem::removeAllAffectors() {
    for (ParticleAffector* a : mAffectors)
        giveBack(a);
    mAffectors.clear();
}

// The request is clamped first, then taken only if it is above the present pool size. With 10
// particles in the pool a request for 5 is ignored; with an empty pool it replaces the default of
// 10. No particle is borrowed until configureRenderer runs.
void ParticleSystem::setParticleQuota(int64_t quota) {
    if (quota < 0)
        quota = 0;
    if (quota > static_cast<int64_t>(kMaxLiveParticles))
        quota = kMaxLiveParticles;
    if (mParticlePool.size() < quota)
        mParticleQuota = static_cast<uint32_t>(quota);
}

// Follows the same rule as the particle quota, measured against the clones of all names together:
// with 3 clones made, a request for 3 changes nothing and one for 4 is taken.
void ParticleSystem::setEmittedEmitterQuota(int64_t quota) {
    if (quota < 0)
        quota = 0;
    if (quota > static_cast<int64_t>(kMaxEmittedEmitters))
        quota = kMaxEmittedEmitters;
    size_t clones = 0;
    for (const auto& kv : mEmitted)
        clones += kv.second.clones.size();
    if (static_cast<int64_t>(clones) < quota)
        mEmittedEmitterQuota = static_cast<uint32_t>(quota);
}

Particle* ParticleSystem::getPoolParticle(int32_t index) const {
    return (index >= 0 && index < mParticlePool.size()) ? mParticlePool.getBuffer()[index] : nullptr;
}

// An unknown name is kept as "invalid", and copying such a system gives "invalid" again. Choosing
// "ps" makes visual particles carry child systems, and a later switch to another renderer leaves
// that on.
void ParticleSystem::setRenderer(const std::string& name) {
    if (name == "billboard" || name == "ps" || name == "texcoord_billboard") {
        mRendererName = name;
        if (name == "ps")
            mCarriesChildSystems = true;
    } else {
        mRendererName = "invalid";
    }
}

// Adds to the names already present rather than replacing them, and drops empty pieces: "a,,b"
// adds a and b.
void ParticleSystem::setMoNamesString(const std::string& text) {
    StringVector names = StringUtil::split(text, ",", 0);
    for (const std::string& n : names)
        if (!n.empty())
            mMoNames.push_back(n);
}

std::string ParticleSystem::getMoNamesString() const {
    std::string out;
    for (size_t i = 0; i < mMoNames.size(); ++i) {
        if (i)
            out += ',';
        out += mMoNames[i];
    }
    return out;
}

// Copies the description, not the running state: no particle is taken over, and the parent node,
// effect, carrier and child depth stay this system's own. Emitters and affectors are created anew
// by type name and then given the source's parameters, so two systems never share one.
ParticleSystem& ParticleSystem::operator=(const ParticleSystem& rhs) {
    if (this == &rhs)
        return *this;
    removeAllEmitters();
    removeAllEmittedEmitters();
    removeAllAffectors();
    for (ParticleEmitter* src : rhs.mEmitters) {
        if (!src)
            continue;
        ParticleEmitter* e = addEmitter(src->getType());
        if (e)
            src->copyParametersTo(e);
    }
    for (ParticleAffector* src : rhs.mAffectors) {
        if (!src)
            continue;
        ParticleAffector* a = addAffector(src->getType());
        if (a)
            src->copyParametersTo(a);
    }
    setParticleQuota(rhs.getParticleQuota());
    setEmittedEmitterQuota(rhs.getEmittedEmitterQuota());
    setMaterialName(rhs.mMaterialName);
    setImageSet(rhs.mImageSet);
    setDefaultDimensions(rhs.mDefaultWidth, rhs.mDefaultHeight);
    mCullIndividually = rhs.mCullIndividually;
    mFileFlag = rhs.mFileFlag;
    setRenderer(rhs.mRendererName);
    // The names never hold a comma or an empty piece, so appending them is
    // what splitting their joined text would give.
    mMoNames.insert(mMoNames.end(), rhs.mMoNames.begin(), rhs.mMoNames.end());
    mBillboardOrigin = rhs.mBillboardOrigin;
    setBillboardType(rhs.getBillboardType());
    setCommonDirection(rhs.getCommonDirection());
    mName = rhs.mName;
    mAdditive = rhs.mAdditive;
    mTexFlipH = rhs.mTexFlipH;
    mStartTime = rhs.mStartTime;
    mEndTime = rhs.mEndTime;
    setCommonUpVector(rhs.getCommonUpVector());
    return *this;
}

// Ends all flight but keeps the pool and the quotas. Visual particles return to the free list
// here, while a flying clone only loses its active node and goes back to the free clones of its
// name below.
void ParticleSystem::clear() {
    ParticleListIterator it(&mActiveParticles);
    while (!it.end()) {
        Particle* p = it.getNext();
        if (!p)
            break;
        if (p->mParticleType == Particle::Visual)
            mFreeParticles.push_back(p);
        it.erase();
    }
    // This reads mActiveEmittedEmitters, so it has to run before that list is cleared, or the
    // flying clones would be lost to their free lists.
    addActiveEmittedEmittersToFreeList();
    mActiveEmittedEmitters.clear();
}

// Runs in every update and does work only while the pool is below the quota. Only the entries
// added now join the free list, since the older ones are already free or flying. If the
// process-wide bound cut the growth short, the next update tries again.
void ParticleSystem::configureRenderer() {
    int32_t current = mParticlePool.size();
    if (static_cast<uint32_t>(current) >= mParticleQuota)
        return;
    increasePool(static_cast<int32_t>(mParticleQuota));
    for (int32_t i = current; i < mParticlePool.size(); ++i)
        mFreeParticles.push_back(mParticlePool.getBuffer()[i]);
}

void ParticleSystem::increasePool(int32_t size) {
    int32_t old = mParticlePool.size();
    if (size <= old)
        return;
    // Held to what the process-wide bound leaves.
    int64_t room = static_cast<int64_t>(kMaxLiveParticles) - msLiveParticles;
    // Room is signed and 64 bits wide, so a used-up bound gives zero or less instead of wrapping.
    // With 1048570 live particles 6 are left, and a request to grow from 0 to 10 ends at 6.
    if (size - old > room)
        size = old + static_cast<int32_t>(room > 0 ? room : 0);
    if (size <= old)
        return;
    mParticlePool.reserve(size);
    mParticlePool.resize(size);
    // Both lists get a node for each pool particle, so moving visual particles back and forth need
    // not allocate. Clones of emitters come on top and may still make the active list grow.
    mActiveParticles.reserve(size);
    mFreeParticles.reserve(size);
    ParticleSystemManager* mgr = ParticleSystemManager::peekInstance();
    Particle** buffer = mParticlePool.getBuffer();
    for (int32_t i = old; i < size; ++i) {
        Particle* p = mgr ? mgr->getParticlePool().get() : nullptr;
        if (!p)
            p = new Particle();
        // The qualified call runs Particle's own init without virtual dispatch. The new entries
        // are in the pool but on neither list yet; configureRenderer puts them on the free list.
        p->Particle::init(mDefaultWidth, mDefaultHeight);
        buffer[i] = p;
    }
    msLiveParticles += static_cast<uint32_t>(size - old);
}

void ParticleSystem::_update(float timeElapsed) {
    float e = timeElapsed * mSpeedFactor;
    // Needed before emission: with an empty free list every request for a visual particle would
    // fail.
    configureRenderer();
    initialiseEmittedEmitters();
    bool anyAffector = false;
    for (ParticleAffector* a : mAffectors)
        anyAffector = anyAffector || a;
    // Affectors run between expiry and motion, so they do not meet particles that ended in this
    // step, and a direction they change already counts in this step's motion. A list of nothing
    // but null entries counts as having no affectors.
    if (anyAffector) {
        _expire(e);
        _triggerAffectors(e);
        _applyMotion(e);
    } else {
        // Nothing acts between expiry and motion: one pass does both.
        _expireAndMove(e);
    }
    // Switching emission off stops new particles only; those in flight are aged and moved until
    // they end.
    if (mIsEmitting)
        _triggerEmitters(e);
    _updateVisualData(e);
}

// Takes whole steps, so it may run past time: 0.25 at an interval of 0.1 makes three updates and
// covers 0.3. The speed factor applies to each of them inside _update.
void ParticleSystem::fastForward(float time, float interval) {
    if (!(interval > 0.0f))
        return;
    for (float t = 0.0f; t < time; t += interval)
        _update(interval);
}

// The cast is unchecked and holds only for a particle whose mParticleType is Emitter, so callers
// test the type first.
ParticleEmitter* ParticleSystem::emitterOf(Particle* p) const { return static_cast<ParticleEmitter*>(p); }

// Does not touch the active list; the caller erases the node itself. A clone also leaves
// mActiveEmittedEmitters, which stops it from emitting while it waits to be used again.
void ParticleSystem::_recycle(Particle* p) {
    if (p->mParticleType == Particle::Visual) {
        mFreeParticles.push_back(p);
        return;
    }
    ParticleEmitter* e = emitterOf(p);
    EmittedSlot& slot = mEmitted[e->getName()];
    slot.hasFreeList = true;
    slot.freeList.push_back(e);
    removeFromActiveEmittedEmitters(e);
}

void ParticleSystem::_move(Particle* p, float timeElapsed) {
    p->position += p->direction * timeElapsed;
    if (p->mParticleType == Particle::Emitter)
        emitterOf(p)->setPosition(p->position);
}

void ParticleSystem::_expire(float timeElapsed) { _expirePass(timeElapsed, false); }

void ParticleSystem::_expireAndMove(float timeElapsed) { _expirePass(timeElapsed, true); }

void ParticleSystem::_expirePass(float timeElapsed, bool move) {
    ParticleListIterator it(&mActiveParticles);
    while (!it.end()) {
        Particle* p = it.getNext();
        if (!p)
            break;
        // The comparison is strict. With 0.3 left and steps of 0.2, the first step leaves 0.1 and
        // the second ends the particle; one whose remaining life equals the step survives with 0
        // until the next positive step.
        if (timeElapsed > p->timeToLive) {
            _recycle(p);
            // The particle already has a node in its free list if it is a visual one, so only the
            // active node is released here. Nothing is added to the active list during this walk,
            // so its node array cannot move under the iterator.
            it.erase();
            continue;
        }
        p->timeToLive -= timeElapsed;
        if (move)
            _move(p, timeElapsed);
    }
}

void ParticleSystem::_triggerAffectors(float timeElapsed) {
    // Affectors act in the order they were added, each seeing the changes of those before it.
    for (ParticleAffector* a : mAffectors)
        if (a)
            a->_affectParticles(this, timeElapsed);
}

void ParticleSystem::_applyMotion(float timeElapsed) {
    ParticleListIterator it(&mActiveParticles);
    while (!it.end()) {
        Particle* p = it.getNext();
        if (!p)
            break;
        _move(p, timeElapsed);
    }
}

// Collects all requests first and scales them down together when they exceed the free particles,
// so that early emitters do not starve later ones. Emitters marked as emitted are skipped because
// only their clones emit.
void ParticleSystem::_triggerEmitters(float timeElapsed) {
    std::vector<unsigned>& requested = requestScratch();
    // Resizing keeps old values, possibly from another system. That has no effect because the
    // emitting loop skips the same entries as the counting loop, and those left over are never
    // used.
    requested.resize(mEmitters.size(), 0);
    uint64_t total = 0;
    for (size_t i = 0; i < mEmitters.size(); ++i) {
        ParticleEmitter* e = mEmitters[i];
        if (!e || e->isEmitted())
            continue;
        requested[i] = e->_getEmissionCount(timeElapsed);
        total += requested[i];
    }
    for (size_t i = 0; i < mActiveEmittedEmitters.size(); ++i)
        total += mActiveEmittedEmitters[i]->_getEmissionCount(timeElapsed);

    float ratio = 1.0f;
    // With 30 free particles and requests of 40 and 20 the ratio is 0.5, giving 20 and 10.
    // Rounding down keeps the sum within the free count, and total is above 0 whenever this branch
    // runs.
    if (static_cast<uint64_t>(mFreeParticles.size()) < total) {
        ratio = static_cast<float>(mFreeParticles.size()) / static_cast<float>(total);
        for (unsigned& r : requested)
            r = static_cast<unsigned>(std::floor(r * ratio));
    }
    for (size_t i = 0; i < mEmitters.size(); ++i) {
        ParticleEmitter* e = mEmitters[i];
        if (!e || e->isEmitted() || requested[i] == 0)
            continue;
        _executeTriggerEmitters(e, requested[i], timeElapsed);
    }
    // By index: emitting may add clones to the active list.
    for (size_t i = 0; i < mActiveEmittedEmitters.size(); ++i) {
        // A clone released earlier in this same step is reached too, though its request was not
        // part of total. If the free list runs dry because of that, creation returns null and
        // emission ends early.
        ParticleEmitter* e = mActiveEmittedEmitters[i];
        unsigned n = static_cast<unsigned>(std::floor(e->_getEmissionCount(timeElapsed) * ratio));
        _executeTriggerEmitters(e, n, timeElapsed);
    }
}

void ParticleSystem::_executeTriggerEmitters(ParticleEmitter* emitter, unsigned requested, float timeElapsed) {
    if (requested == 0)
        return;
    // Spreads the particles over the step so they do not start in one clump: 4 particles in 0.2
    // are given a lead of 0, 0.05, 0.1 and 0.15 along their direction. The early return above
    // keeps requested from being 0 here.
    float timeInc = timeElapsed / requested;
    float timePoint = 0.0f;
    for (unsigned j = 0; j < requested; ++j) {
        Particle* p;
        if (emitter->getEmittedEmitter().empty())
            p = createParticle();
        else
            p = createEmitterParticle(emitter->getEmittedEmitter());
        // No free particle or clone is left, so the rest of the request is dropped, not carried
        // over.
        if (!p)
            return;
        if (p->mParticleType == Particle::Visual && mCarriesChildSystems)
            createVisualData(p);
        emitter->_initParticle(p);
        // Takes the particle from the node's space to that of the scene: scale, then rotate, then
        // shift. Without rotation, a position of 1 on an axis with scale 2 and a node at 10
        // becomes 12. The direction is only rotated, so the node's scale does not change the
        // speed.
        if (mParentNode) {
            p->position = mParentNode->getDerivedOrientation() * (mParentNode->getDerivedScale() * p->position) +
                          mParentNode->getDerivedPosition();
            p->direction = mParentNode->getDerivedOrientation() * p->direction;
        }
        p->position += p->direction * timePoint;
        for (ParticleAffector* a : mAffectors)
            if (a)
                a->_initParticle(p);
        // Comes after the affectors because they may have changed the position, and the clone must
        // emit from where its particle finally is.
        if (p->mParticleType == Particle::Emitter)
            emitterOf(p)->setPosition(p->position);
        timePoint += timeInc;
    }
}

// Reuses the particle freed last. Type, size and owner are set again because the object may carry
// values from an earlier flight; a null result means the free list is empty.
Particle* ParticleSystem::createParticle() {
    Particle* p = mFreeParticles.front();
    if (!p)
        return nullptr;
    mFreeParticles.pop_front();
    mActiveParticles.push_back(p);
    p->mParticleType = Particle::Visual;
    p->mWidth = mDefaultWidth;
    p->mHeight = mDefaultHeight;
    p->_notifyOwner(this);
    return p;
}

// Draws on the clones of the name and not on the particle pool, so a flying emitter uses up no
// free particle. The clone free longest goes first, since returned ones are added at the back.
Particle* ParticleSystem::createEmitterParticle(const std::string& emitterName) {
    std::vector<ParticleEmitter*>* list = findFreeEmittedEmitter(emitterName);
    if (!list || list->empty())
        return nullptr;
    ParticleEmitter* e = list->front();
    list->erase(list->begin());
    Particle* p = e;
    p->mParticleType = Particle::Emitter;
    mActiveParticles.push_back(p);
    mActiveEmittedEmitters.push_back(e);
    p->_notifyOwner(this);
    return p;
}

void ParticleSystem::_updateVisualData(float timeElapsed) {
    if (!mCarriesChildSystems)
        return;
    ParticleListIterator it(&mActiveParticles);
    while (!it.end()) {
        Particle* p = it.getNext();
        if (!p)
            break;
        if (p->mParticleType == Particle::Visual)
            p->_udpateVisualData(timeElapsed);
    }
}

void ParticleSystem::_render(CGLGraphics* canvas, int x, int y, int rotation) {
    if (msRenderHook)
        msRenderHook(this, canvas, x, y, rotation);
}

size_t ParticleSystem::getEmittedEmitterPoolNames() const {
    size_t n = 0;
    for (const auto& kv : mEmitted)
        if (kv.second.inPool)
            ++n;
    return n;
}

size_t ParticleSystem::getEmittedEmitterCount(const std::string& name) const {
    auto it = mEmitted.find(name);
    return (it != mEmitted.end() && it->second.inPool) ? it->second.clones.size() : 0;
}

// The first run finds which names are emitted and fills their slots; later runs only top the
// clones up after the quota was raised. A system without emitted emitters is scanned once and then
// left alone.
void ParticleSystem::initialiseEmittedEmitters() {
    if (getEmittedEmitterPoolNames() > 0) {
        size_t count = 0;
        for (const auto& kv : mEmitted)
            count += kv.second.clones.size();
        // This may stay true for good: a quota of 3 over 2 names gives one clone each, 2 in all.
        // The calls then repeat without adding a clone.
        if (count < mEmittedEmitterQuota) {
            increaseEmittedEmitterPool(mEmittedEmitterQuota);
            for (auto& kv : mEmitted) {
                EmittedSlot& slot = kv.second;
                if (!slot.inPool || slot.freed >= slot.clones.size())
                    continue;
                slot.hasFreeList = true;
                // Clones before index freed were put on the list earlier and may be flying, so
                // only the newer ones are added. Growing from 2 to 4 adds entries 2 and 3; adding
                // all would list some clones twice.
                slot.freeList.insert(slot.freeList.end(), slot.clones.begin() + slot.freed, slot.clones.end());
                slot.freed = slot.clones.size();
            }
        }
    } else if (!mEmittedEmitterPoolInitialised) {
        initialiseEmittedEmitterPool();
        if (mEmittedEmitterQuota > 0 && getEmittedEmitterPoolNames() > 0) {
            increaseEmittedEmitterPool(mEmittedEmitterQuota);
            addFreeEmittedEmitters();
        }
    }
}

// If one emitter emits "spark", the name "spark" enters the pool and the emitter of that name
// stops emitting by itself. The scan runs once, so emitters added afterwards are not considered
// until _recycle resets the flag.
void ParticleSystem::initialiseEmittedEmitterPool() {
    if (mEmittedEmitterPoolInitialised)
        return;
    for (ParticleEmitter* e : mEmitters) {
        if (!e)
            continue;
        if (!e->getEmittedEmitter().empty())
            mEmitted[e->getEmittedEmitter()].inPool = true;
        bool named = false;
        // Without this test an unnamed emitter would match each one that emits no emitter, as both
        // names are empty, and would wrongly be marked as emitted.
        if (!e->getName().empty()) {
            for (ParticleEmitter* other : mEmitters)
                if (other && other->getEmittedEmitter() == e->getName())
                    named = true;
        }
        e->setEmitted(named);
    }
    mEmittedEmitterPoolInitialised = true;
}

void ParticleSystem::increaseEmittedEmitterPool(uint32_t size) {
    size_t names = getEmittedEmitterPoolNames();
    if (names == 0)
        return;
    if (size > kMaxEmittedEmitters)
        size = kMaxEmittedEmitters;
    // The division drops the remainder: 10 clones over 3 names are 3 each, and 1 over 2 names is
    // none.
    size_t perName = size / names;
    ParticleSystemManager* mgr = ParticleSystemManager::getSingletonPtr();
    for (auto& kv : mEmitted) {
        if (!kv.second.inPool || kv.first.empty())
            continue;
        std::vector<ParticleEmitter*>& clones = kv.second.clones;
        for (ParticleEmitter* e : mEmitters) {
            if (!e || e->getName() != kv.first)
                continue;
            while (clones.size() < perName) {
                ParticleEmitter* clone = mgr->_createEmitter(e->getType(), this);
                // Leaves the loop when no clone can be made, as the slot would otherwise never
                // fill. If several emitters share the name, the first fills the slot and the
                // others add only what is still missing.
                if (!clone)
                    break;
                e->copyParametersTo(clone);
                clone->setEmitted(e->isEmitted());
                if (clone->getDuration() > 0.0f &&
                    (clone->getRepeatDelay() > 0.0f || clone->getMinRepeatDelay() > 0.0f))
                    clone->setEnabled(false);
                clones.push_back(clone);
            }
        }
    }
}

// Only for the first fill: it appends all clones whatever the list already holds, so a second call
// would enter them twice.
void ParticleSystem::addFreeEmittedEmitters() {
    for (auto& kv : mEmitted) {
        if (!kv.second.inPool)
            continue;
        kv.second.hasFreeList = true;
        kv.second.freeList.insert(kv.second.freeList.end(), kv.second.clones.begin(), kv.second.clones.end());
        kv.second.freed = kv.second.clones.size();
    }
}

std::vector<ParticleEmitter*>* ParticleSystem::findFreeEmittedEmitter(const std::string& name) {
    auto it = mEmitted.find(name);
    if (it == mEmitted.end() || !it->second.hasFreeList)
        return nullptr;
    // Points into the map entry, so what createEmitterParticle removes is gone from the slot
    // itself.
    return &it->second.freeList;
}

void ParticleSystem::removeFromActiveEmittedEmitters(ParticleEmitter* emitter) {
    for (auto it = mActiveEmittedEmitters.begin(); it != mActiveEmittedEmitters.end(); ++it) {
        if (*it == emitter) {
            mActiveEmittedEmitters.erase(it);
            return;
        }
    }
}

void ParticleSystem::addActiveEmittedEmittersToFreeList() {
    for (ParticleEmitter* e : mActiveEmittedEmitters) {
        auto it = mEmitted.find(e->getName());
        if (it != mEmitted.end() && it->second.hasFreeList)
            it->second.freeList.push_back(e);
    }
}

// The clones vector holds every clone, free or flying, so each is given back once from there. The
// free and active lists hold the same pointers and are merely emptied.
void ParticleSystem::removeAllEmittedEmitters() {
    for (auto& kv : mEmitted) {
        for (ParticleEmitter* clone : kv.second.clones)
            giveBack(clone);
        kv.second.clones.clear();
        kv.second.freeList.clear();
        kv.second.inPool = false;
        kv.second.hasFreeList = false;
        kv.second.freed = 0;
    }
    mActiveEmittedEmitters.clear();
}

// The search starts with this system and follows the carriers upwards. If "fire" carries "smoke"
// and "smoke" lists "fire", the inner "fire" is found here and not built.
bool ParticleSystem::ancestorNamed(const std::string& name) const {
    for (const ParticleSystem* s = this; s; s = s->mCarrier)
        if (s->mName == name)
            return true;
    return false;
}

// A particle that already has visual data keeps it, so child systems are built once and stay with
// the particle through later flights until the data is destroyed.
void ParticleSystem::createVisualData(Particle* p) {
    if (!p || p->mVisualData || !mParentNode || !SceneManager::s_instance)
        return;
    Node* visual = p->_createVisualData(mParentNode);
    ParticleSystemManager* mgr = ParticleSystemManager::getSingletonPtr();
    for (const std::string& name : mMoNames) {
        // A template that lists itself (or an ancestor) would grow without
        // end, one system per particle per level: such a child is left out,
        // and so is any level past the nesting bound.
        if (ancestorNamed(name) || mChildDepth + 1 > kMaxChildDepth)
            continue;
        ParticleSystem* ps = mgr->createSystemImpl(mEffect, name);
        if (!ps)
            continue;
        // Set before the child makes particles of its own, because its name and depth checks rely
        // on both. A child at depth 4 is still built, but its own children would be at 5 and are
        // left out.
        ps->mCarrier = this;
        ps->mChildDepth = mChildDepth + 1;
        Node* node = SceneManager::s_instance->createNode(visual);
        node->setStartTime(ps->getStartTime());
        node->setEndTime(ps->getEndTime());
        node->attachParticleSystem(ps);
        node->initTimeInterval();
    }
}

// The range covers from up to but not including to, cut to the pool: -3 to 50 on a pool of 20
// handles entries 0 to 19.
void ParticleSystem::createVisualParticles(int32_t from, int32_t to) {
    if (!mCarriesChildSystems)
        return;
    if (from < 0)
        from = 0;
    if (to > mParticlePool.size())
        to = mParticlePool.size();
    for (int32_t i = from; i < to; ++i) {
        Particle* p = mParticlePool.getBuffer()[i];
        // Old data must go first, as createVisualData leaves a particle that still has some
        // unchanged.
        p->_destroyVisualData();
        createVisualData(p);
    }
}

// Works on pool entries, so particles waiting in the free list lose their visual data as well as
// flying ones.
void ParticleSystem::destroyVisualParticles(int32_t from, int32_t to) {
    if (!mCarriesChildSystems)
        return;
    if (from < 0)
        from = 0;
    if (to > mParticlePool.size())
        to = mParticlePool.size();
    for (int32_t i = from; i < to; ++i)
        mParticlePool.getBuffer()[i]->_destroyVisualData();
}
