/*
 * Recycles affectors through mFreeList: destroyAffector parks an object there, createAffector
 * hands parked ones out again before making new ones, and the destructor deletes whatever is still
 * parked.
 */
#include "particles/core/ParticleAffectorFactory.h"

#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleSystemManager.h"

ParticleAffectorFactory::~ParticleAffectorFactory() {
    for (ParticleAffector* a : mFreeList)
        delete a;
    mFreeList.clear();
}

ParticleAffector* ParticleAffectorFactory::createAffector(ParticleSystem* psys) {
    if (mFreeList.empty())
        return newAffector(psys);
    ParticleAffector* a = mFreeList.back();
    mFreeList.pop_back();
    // A recycled affector still holds its previous system until init rebinds it.
    a->init(psys);
    return a;
}

void ParticleAffectorFactory::destroyAffector(ParticleAffector* affector) {
    if (!affector)
        return;
    if (mFreeList.size() == mFreeList.capacity())
        mFreeList.reserve(mFreeList.empty() ? 1 : mFreeList.size() * 2);
    mFreeList.push_back(affector);
}
