#include "particles/core/ParticleAffectorFactory.h"

#include "particles/affectors/ColourFaderAffector.h"
#include "particles/affectors/ColourFaderAffector2.h"
#include "particles/affectors/ColourFadingAffector.h"
#include "particles/affectors/ColourImageAffector.h"
#include "particles/affectors/ColourInterpolatorAffector.h"
#include "particles/affectors/DeflectorPlaneAffector.h"
#include "particles/affectors/DirectionRandomiserAffector.h"
#include "particles/affectors/LinearForceAffector.h"
#include "particles/affectors/MovementAffector.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/affectors/RevolutionAffector.h"
#include "particles/affectors/RotationAffector.h"
#include "particles/affectors/ScaleAffector.h"
#include "particles/affectors/ScaleInterpolatorAffector.h"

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
