// ParticleSystemManager: the one owner of the particle runtime: templates by
// name, emitter and affector factories by type name, live effects by name,
// the scene manager with its node tree and the particle pool every system
// shares. Created on first use; the tick calls update once per frame.
//
// Every map orders its names byte by byte (a shorter name before its
// extensions), so effects are visited as "0", "1", "10", "11", ..., "2".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "particles/core/FastParticlePool.h"

class Effect;
class ParticleAffector;
class ParticleAffectorFactory;
class ParticleEmitter;
class ParticleEmitterFactory;
class ParticleSystem;
class ParticleSystemFactory;
class SceneManager;

class ParticleSystemManager {
public:
    typedef std::map<std::string, ParticleSystem*> TemplateMap;
    typedef std::map<std::string, Effect*> EffectMap;

    ParticleSystemManager();
    virtual ~ParticleSystemManager();
    ParticleSystemManager(const ParticleSystemManager&) = delete;
    ParticleSystemManager& operator=(const ParticleSystemManager&) = delete;

    static ParticleSystemManager& getSingleton() { return *getSingletonPtr(); }
    static ParticleSystemManager* getSingletonPtr();
    // The manager when one exists; never creates one.
    static ParticleSystemManager* peekInstance() { return ms_Singleton; }
    static void freeInstance();
    void _initialise() {}

    void installPlugins();
    void uninstallPlugins();
    void addEmitterFactory(ParticleEmitterFactory* factory);
    void addAffectorFactory(ParticleAffectorFactory* factory);
    ParticleEmitter* _createEmitter(const std::string& emitterType, ParticleSystem* psys);
    ParticleAffector* _createAffector(const std::string& affectorType, ParticleSystem* psys);
    void _destroyEmitter(ParticleEmitter* emitter);
    void _destroyAffector(ParticleAffector* affector);
    ParticleEmitterFactory* getEmitterFactory(const std::string& name) const;
    ParticleAffectorFactory* getAffectorFactory(const std::string& name) const;

    ParticleSystem* createTemplate(const std::string& name);
    void addTemplate(const std::string& name, ParticleSystem* sysTemplate);
    ParticleSystem* getTemplate(const std::string& name) const;
    void removeTemplate(const std::string& name, bool deleteTemplate = true);
    void removeAllTemplates(bool deleteTemplates = true);

    ParticleSystem* createSystemImpl(Effect* effect, int64_t quota);
    ParticleSystem* createSystemImpl(Effect* effect, const std::string& templateName);
    // Hands the system back; systems are kept for reuse while the manager
    // lives, and deleted when there is none.
    static void destroySystemImpl(ParticleSystem* sys);
    // A node below the scene root carrying a system made from the template;
    // null (and no node) when the template is not registered.
    ParticleSystem* createSystem(Effect* effect, const std::string& templateName);

    Effect* createEffect(const std::string& templateName);
    void startEffect(Effect* effect);
    void stopEffect(Effect* effect);
    void update(float dt);

    SceneManager* getSceneManager() const { return mSceneManager; }
    FastParticlePool& getParticlePool() { return mParticlePool; }
    const EffectMap& getEffects() const { return mEffects; }
    const TemplateMap& getTemplates() const { return mTemplates; }
    int32_t getEffectCounter() const { return mEffectCounter; }
    size_t spareSystems() const { return mSpareSystems.size(); }


private:
    TemplateMap mTemplates;
    std::map<std::string, ParticleEmitterFactory*> mEmitterFactories;
    std::map<std::string, ParticleAffectorFactory*> mAffectorFactories;
    ParticleSystemFactory* mSystemFactory;
    int32_t mEffectCounter;
    EffectMap mEffects;
    SceneManager* mSceneManager;
    FastParticlePool mParticlePool;
    std::vector<ParticleSystem*> mSpareSystems;

    static ParticleSystemManager* ms_Singleton;
};
