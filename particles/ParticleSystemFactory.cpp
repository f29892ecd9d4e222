/*
 * Passes a particle system given back to the factory on to ParticleSystemManager for destruction.
 */
#include "particles/ParticleSystemFactory.h"

#include "particles/ParticleSystemManager.h"

const std::string ParticleSystemFactory::FACTORY_TYPE_NAME = "ParticleSystem";

void ParticleSystemFactory::destroyInstance(ParticleSystem* ps) { ParticleSystemManager::destroySystemImpl(ps); }
