/*
 * Starts, advances and ends effects, and pools the particle systems they run on. startEffect names
 * an effect from a counter and builds its system from a template under a new scene node; update
 * then refreshes the node transforms, advances the effects, and restarts or releases those past
 * their end time. Emitters and affectors are both made and destroyed through factories found by
 * type name. The static instance pointer must stay set while effects are torn down, because
 * destroySystemImpl pools systems only while it is set.
 */
#include "particles/core/ParticleSystemManager.h"

#include "particles/core/Effect.h"
#include "particles/maths/Math.h"
#include "particles/core/Node.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleAffectorFactory.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleEmitterFactory.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemFactory.h"
#include "particles/core/SceneManager.h"
#include "particles/core/services.h"

ParticleSystemManager* ParticleSystemManager::ms_Singleton = nullptr;

// The constructor sets ms_Singleton itself, so a call made while the manager is still being built
// returns that same object instead of building a second one.
ParticleSystemManager* ParticleSystemManager::getSingletonPtr() {
    if (!ms_Singleton)
        ms_Singleton = new ParticleSystemManager();
    return ms_Singleton;
}

void ParticleSystemManager::freeInstance() {
    if (!ms_Singleton)
        return;
    delete ms_Singleton;
    ms_Singleton = nullptr;
}

ParticleSystemManager::ParticleSystemManager()
    : mSystemFactory(nullptr), mEffectCounter(0), mSceneManager(nullptr) {
    // Set at once: the plug-ins and the systems below find the manager by it.
    ms_Singleton = this;
    mSystemFactory = new ParticleSystemFactory();
    mSceneManager = new SceneManager();
    installPlugins();
    Math::init(4096);
    mEffectCounter = 0;
}

ParticleSystemManager::~ParticleSystemManager() {
    // Live effects end with the manager: their systems and trees go now,
    // while the factories, the pool and the scene exist, and each is marked
    // finished; a handle that still holds one only releases it later.
    for (Effect* e = Effect::firstAlive(); e; e = e->nextAlive()) {
        e->destroyPs();
        e->setFinished(true);
    }
    EffectMap effects;
    effects.swap(mEffects);
    for (auto& kv : effects)
        kv.second->free();

    for (auto& kv : mTemplates)
        delete kv.second;
    mTemplates.clear();
    // Runs after the effects are torn down, since a system handed to destroySystemImpl up to then
    // is pushed onto this list, the manager pointer still being set.
    for (ParticleSystem* ps : mSpareSystems)
        delete ps;
    mSpareSystems.clear();
    uninstallPlugins();
    Math::free_table();
    delete mSystemFactory;
    mSystemFactory = nullptr;
    delete mSceneManager;
    mSceneManager = nullptr;
    ParticleVisualData::releaseSpare();
    // Freeing the manager also frees the script compiler's manager.
    KAVRO_SERVICE_DO(particle, releaseCompiler);
    if (ms_Singleton == this)
        ms_Singleton = nullptr;
}

void ParticleSystemManager::installPlugins() {
    KAVRO_SERVICE_DO(particle, installPlugins, this);
}

void ParticleSystemManager::uninstallPlugins() {
    for (auto& kv : mEmitterFactories)
        delete kv.second;
    mEmitterFactories.clear();
    for (auto& kv : mAffectorFactories)
        delete kv.second;
    mAffectorFactories.clear();
}

// The manager owns a registered factory and deletes it in uninstallPlugins, or here when a
// different factory takes its name.
void ParticleSystemManager::addEmitterFactory(ParticleEmitterFactory* factory) {
    if (!factory)
        return;
    ParticleEmitterFactory*& slot = mEmitterFactories[factory->getName()];
    // A replaced factory would otherwise be lost with its free list.
    if (slot && slot != factory)
        delete slot;
    slot = factory;
}

void ParticleSystemManager::addAffectorFactory(ParticleAffectorFactory* factory) {
    if (!factory)
        return;
    ParticleAffectorFactory*& slot = mAffectorFactories[factory->getName()];
    if (slot && slot != factory)
        delete slot;
    slot = factory;
}

ParticleEmitterFactory* ParticleSystemManager::getEmitterFactory(const std::string& name) const {
    auto it = mEmitterFactories.find(name);
    return it == mEmitterFactories.end() ? nullptr : it->second;
}

ParticleAffectorFactory* ParticleSystemManager::getAffectorFactory(const std::string& name) const {
    auto it = mAffectorFactories.find(name);
    return it == mAffectorFactories.end() ? nullptr : it->second;
}

ParticleEmitter* ParticleSystemManager::_createEmitter(const std::string& emitterType, ParticleSystem* psys) {
    ParticleEmitterFactory* f = getEmitterFactory(emitterType);
    return f ? f->createEmitter(psys) : nullptr;
}

ParticleAffector* ParticleSystemManager::_createAffector(const std::string& affectorType, ParticleSystem* psys) {
    ParticleAffectorFactory* f = getAffectorFactory(affectorType);
    return f ? f->createAffector(psys) : nullptr;
}

void ParticleSystemManager::_destroyEmitter(ParticleEmitter* emitter) {
    if (!emitter)
        return;
    // The factory is looked up by the emitter's own type name, so that name must equal the one the
    // factory was registered under.
    if (ParticleEmitterFactory* f = getEmitterFactory(emitter->getType()))
        f->destroyEmitter(emitter);
}

void ParticleSystemManager::_destroyAffector(ParticleAffector* affector) {
    if (!affector)
        return;
    if (ParticleAffectorFactory* f = getAffectorFactory(affector->getType()))
        f->destroyAffector(affector);
}

ParticleSystem* ParticleSystemManager::createTemplate(const std::string& name) {
    // Checked here because addTemplate ignores a taken name, which would leave the new system
    // without an owner.
    if (mTemplates.count(name))
        return nullptr;
    ParticleSystem* ps = new ParticleSystem();
    ps->setName(name);
    addTemplate(name, ps);
    return ps;
}

// A stored template belongs to the manager and is deleted with it; when the name is taken nothing
// is stored and the caller keeps ownership.
void ParticleSystemManager::addTemplate(const std::string& name, ParticleSystem* sysTemplate) {
    if (mTemplates.count(name))
        return;
    mTemplates[name] = sysTemplate;
}

ParticleSystem* ParticleSystemManager::getTemplate(const std::string& name) const {
    auto it = mTemplates.find(name);
    return it == mTemplates.end() ? nullptr : it->second;
}

void ParticleSystemManager::removeTemplate(const std::string& name, bool deleteTemplate) {
    auto it = mTemplates.find(name);
    if (it == mTemplates.end())
        return;
    if (deleteTemplate)
        delete it->second;
    mTemplates.erase(it);
}

void ParticleSystemManager::removeAllTemplates(bool deleteTemplates) {
    if (deleteTemplates)
        for (auto& kv : mTemplates)
            delete kv.second;
    mTemplates.clear();
}

ParticleSystem* ParticleSystemManager::createSystemImpl(Effect* effect, int64_t quota) {
    ParticleSystem* ps;
    if (mSpareSystems.empty()) {
        ps = new ParticleSystem();
    } else {
        ps = mSpareSystems.back();
        mSpareSystems.pop_back();
    }
    ps->setParticleQuota(quota);
    ps->setEffect(effect);
    return ps;
}

ParticleSystem* ParticleSystemManager::createSystemImpl(Effect* effect, const std::string& templateName) {
    ParticleSystem* t = getTemplate(templateName);
    if (!t)
        return nullptr;
    ParticleSystem* ps = createSystemImpl(effect, static_cast<int64_t>(t->getParticleQuota()));
    *ps = *t;
    return ps;
}

void ParticleSystemManager::destroySystemImpl(ParticleSystem* sys) {
    if (!sys)
        return;
    if (ms_Singleton) {
        sys->_recycle();
        ms_Singleton->mSpareSystems.push_back(sys);
    } else {
        delete sys;
    }
}

ParticleSystem* ParticleSystemManager::createSystem(Effect* effect, const std::string& templateName) {
    // Checked before createNode so that an unknown name leaves no empty node under the root; it
    // also means createSystemImpl below finds its template.
    if (!getTemplate(templateName))
        return nullptr;
    Node* node = mSceneManager->createNode(nullptr);
    ParticleSystem* ps = createSystemImpl(effect, templateName);
    node->setStartTime(ps->getStartTime());
    node->setEndTime(ps->getEndTime());
    node->attachParticleSystem(ps);
    return ps;
}

Effect* ParticleSystemManager::createEffect(const std::string& templateName) {
    Effect* e = new Effect();
    e->setTemplateName(templateName);
    startEffect(e);
    mEffects.emplace(e->getName(), e);
    return e;
}

void ParticleSystemManager::startEffect(Effect* effect) {
    if (!effect)
        return;
    // Restarting an effect that still has a system resets its play count. The loop restart in
    // update drops the system first, so its count carries on.
    if (effect->getSystem()) {
        effect->destroyPs();
        effect->setPlayCount(0);
    }
    // A root node without a system cannot be left over, but make sure.
    effect->destroyPs();
    effect->setName(std::to_string(mEffectCounter));
    // The increment is unsigned because signed overflow is undefined. After 2147483647 the sum
    // 2147483648 converts to a negative value, which the check below turns into 0, so names never
    // carry a minus sign.
    mEffectCounter = static_cast<int32_t>(static_cast<uint32_t>(mEffectCounter) + 1u);
    if (mEffectCounter < 0)
        mEffectCounter = 0;
    ParticleSystem* ps = createSystem(effect, effect->getTemplateName());
    effect->setSystem(ps);
    effect->setElapsedTime(0.0f);
    // An unregistered template leaves the effect with neither system nor root node; update does
    // not end such an effect, so its map entry waits for stopEffect or the destructor.
    if (!ps) {
        effect->setRootNode(nullptr);
        return;
    }
    ps->setEmitting(true);
    effect->setRootNode(ps->getParentNode());
    ps->getParentNode()->setEffectNode(true);
    effect->updateRotation();
}

void ParticleSystemManager::stopEffect(Effect* effect) {
    if (!effect || effect->isFinished())
        return;
    effect->destroyPs();
    effect->setPlayCount(0);
    // Searched by pointer because a loop restart renames the effect but leaves its entry under the
    // old key. An effect created as "0" and restarted when the counter is 5 is named "5" yet stays
    // under "0".
    for (auto it = mEffects.begin(); it != mEffects.end(); ++it) {
        if (it->second == effect) {
            mEffects.erase(it);
            effect->free();
            return;
        }
    }
}

void ParticleSystemManager::update(float dt) {
    mSceneManager->updateNodeTree();
    for (auto& kv : mEffects)
        kv.second->update(dt);
    for (auto it = mEffects.begin(); it != mEffects.end();) {
        Effect* e = it->second;
        ParticleSystem* s = e->getSystem();
        // An effect stays while it has no system, while its elapsed time has not passed the end
        // time, or when its start time is -1, which exempts it from ending here. With an end time
        // of 2.0, an elapsed 2.0 stays and 2.1 ends.
        if (!s || !(e->getElapsedTime() > s->getEndTime()) || s->getStartTime() == -1.0f) {
            ++it;
            continue;
        }
        if (e->getLoop()) {
            e->destroyPs();
            e->setPlayCount(e->getPlayCount() + 1);
            // startEffect does not touch mEffects, so the iterator stays valid. The new node
            // missed this call's updateNodeTree and is first visited by the next one.
            startEffect(e);
            ++it;
        } else {
            e->setFinished(true);
            e->destroyPs();
            it = mEffects.erase(it);
            e->free();
        }
    }
}
