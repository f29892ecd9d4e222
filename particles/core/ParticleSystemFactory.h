// ParticleSystemFactory: the manager's factory record for particle systems.
// Systems are made by the manager itself; this only names the kind and hands
// systems back to the manager.
#pragma once

#include <string>

class ParticleSystem;

class ParticleSystemFactory {
public:
    ParticleSystemFactory() {}
    virtual ~ParticleSystemFactory() {}
    virtual ParticleSystem* createInstance(const std::string&) { return nullptr; }
    const std::string& getType() const { return FACTORY_TYPE_NAME; }
    void destroyInstance(ParticleSystem* ps);

    static const std::string FACTORY_TYPE_NAME;
};
