/*
 * Keeps a pool of returned affectors for each factory and registers the built-in affector
 * factories with a manager. createAffector takes a pooled object and calls init on it, or calls
 * newAffector when the pool is empty; destroyAffector puts the object back instead of deleting it.
 * The factory's destructor deletes just what lies in the pool at that moment, so an affector still
 * in use is not covered by it.
 */
#include "particles/ParticleAffectorFactory.h"

#include "particles/ColourFaderAffector.h"
#include "particles/ColourFaderAffector2.h"
#include "particles/ColourFadingAffector.h"
#include "particles/ColourImageAffector.h"
#include "particles/ColourInterpolatorAffector.h"
#include "particles/DeflectorPlaneAffector.h"
#include "particles/DirectionRandomiserAffector.h"
#include "particles/LinearForceAffector.h"
#include "particles/MovementAffector.h"
#include "particles/ParticleAffector.h"
#include "particles/ParticleSystemManager.h"
#include "particles/RevolutionAffector.h"
#include "particles/RotationAffector.h"
#include "particles/ScaleAffector.h"
#include "particles/ScaleInterpolatorAffector.h"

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
    // A pooled affector still carries the settings of its last use, so init has to run before it
    // is handed out again.
    a->init(psys);
    return a;
}

void ParticleAffectorFactory::destroyAffector(ParticleAffector* affector) {
    if (!affector)
        return;
    // Doubles the room when the pool is full, so pushes seldom reallocate: capacities go 1, 2, 4,
    // 8.
    if (mFreeList.size() == mFreeList.capacity())
        mFreeList.reserve(mFreeList.empty() ? 1 : mFreeList.size() * 2);
    mFreeList.push_back(affector);
}

void installAffectorFactories(ParticleSystemManager* manager) {
    manager->addAffectorFactory(new LinearForceAffectorFactory());
    manager->addAffectorFactory(new ColourFaderAffectorFactory());
    manager->addAffectorFactory(new ColourFaderAffectorFactory2());
    manager->addAffectorFactory(new ColourImageAffectorFactory());
    manager->addAffectorFactory(new ColourInterpolatorAffectorFactory());
    manager->addAffectorFactory(new ScaleAffectorFactory());
    manager->addAffectorFactory(new RotationAffectorFactory());
    manager->addAffectorFactory(new DirectionRandomiserAffectorFactory());
    manager->addAffectorFactory(new DeflectorPlaneAffectorFactory());
    manager->addAffectorFactory(new ColourFadingAffectorFactory());
    manager->addAffectorFactory(new MovementAffectorFactory());
    manager->addAffectorFactory(new RevolutionAffectorFactory());
    manager->addAffectorFactory(new ScaleInterpolatorAffectorFactory());
}
