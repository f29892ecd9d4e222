// ParticleEmitterFactory: makes and recycles the emitters of one type. A
// released emitter waits in the free list (a stack) and is handed out again,
// re-initialised for its new system, before a new one is made.
#pragma once

#include <string>
#include <vector>

class ParticleEmitter;
class ParticleSystem;

class ParticleEmitterFactory {
public:
    ParticleEmitterFactory() {}
    virtual ~ParticleEmitterFactory();
    ParticleEmitterFactory(const ParticleEmitterFactory&) = delete;
    ParticleEmitterFactory& operator=(const ParticleEmitterFactory&) = delete;

    virtual std::string getName() const = 0;
    virtual ParticleEmitter* createEmitter(ParticleSystem* psys);
    virtual ParticleEmitter* newEmitter(ParticleSystem* psys) = 0;
    virtual void destroyEmitter(ParticleEmitter* emitter);

    size_t freeCount() const { return mFreeList.size(); }

protected:
    std::vector<ParticleEmitter*> mFreeList;
};

// One factory per emitter type, named by the type name.
#define KAVRO_EMITTER_FACTORY(FactoryClass, EmitterClass, TypeName)                      \
    class FactoryClass : public ParticleEmitterFactory {                                 \
    public:                                                                              \
        std::string getName() const override { return TypeName; }                        \
        ParticleEmitter* newEmitter(ParticleSystem* psys) override {                     \
            return new EmitterClass(psys);                                               \
        }                                                                                \
    };
