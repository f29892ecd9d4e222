// ParticleAffectorFactory: makes and recycles the affectors of one type, the
// same way the emitter factories do for emitters.
#pragma once

#include <string>
#include <vector>

class ParticleAffector;
class ParticleSystem;
class ParticleSystemManager;

class ParticleAffectorFactory {
public:
    ParticleAffectorFactory() {}
    virtual ~ParticleAffectorFactory();
    ParticleAffectorFactory(const ParticleAffectorFactory&) = delete;
    ParticleAffectorFactory& operator=(const ParticleAffectorFactory&) = delete;

    virtual std::string getName() const = 0;
    virtual ParticleAffector* createAffector(ParticleSystem* psys);
    virtual ParticleAffector* newAffector(ParticleSystem* psys) = 0;
    virtual void destroyAffector(ParticleAffector* affector);

    size_t freeCount() const { return mFreeList.size(); }

protected:
    std::vector<ParticleAffector*> mFreeList;
};

