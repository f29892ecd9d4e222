/*
 * The factory owns only the emitters waiting in its list and deletes them with itself; one that is
 * handed out belongs to its holder until destroyEmitter takes it back.
 */
#include "particles/core/ParticleEmitterFactory.h"

#include "particles/core/ParticleEmitter.h"

ParticleEmitterFactory::~ParticleEmitterFactory() {
    for (ParticleEmitter* e : mFreeList)
        delete e;
    mFreeList.clear();
}

ParticleEmitter* ParticleEmitterFactory::createEmitter(ParticleSystem* psys) {
    if (mFreeList.empty())
        return newEmitter(psys);
    ParticleEmitter* e = mFreeList.back();
    mFreeList.pop_back();
    e->init(psys);
    return e;
}

void ParticleEmitterFactory::destroyEmitter(ParticleEmitter* emitter) {
    if (!emitter)
        return;
    // A full list doubles its storage: 1, 2, 4.
    if (mFreeList.size() == mFreeList.capacity())
        mFreeList.reserve(mFreeList.empty() ? 1 : mFreeList.size() * 2);
    mFreeList.push_back(emitter);
}
