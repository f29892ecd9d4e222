/*
 * Keeps the type name and passes destroyed systems to the manager's static destroySystemImpl.
 */
#include "particles/core/ParticleSystemFactory.h"

#include "particles/core/ParticleSystemManager.h"

const std::string ParticleSystemFactory::FACTORY_TYPE_NAME = "ParticleSystem";

void ParticleSystemFactory::destroyInstance(ParticleSystem* ps) { ParticleSystemManager::destroySystemImpl(ps); }
