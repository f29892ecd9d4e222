// BuiltinScriptTranslatorManager: the translators the engine itself offers,
// for particle emitter and affector objects.
#pragma once

#include "particles/compiler/ParticleAffectorTranslator.h"
#include "particles/compiler/ParticleEmitterTranslator.h"
#include "particles/compiler/ScriptTranslatorManager.h"

class BuiltinScriptTranslatorManager : public ScriptTranslatorManager {
public:
    BuiltinScriptTranslatorManager() {}
    // A fixed figure, not the number of translators held.
    size_t getNumTranslators() const override { return 12; }
    // Object nodes only: "emitter" (204) and "affector" (205).
    ScriptTranslator* getTranslator(const AbstractNodePtr& node) override;

private:
    ParticleEmitterTranslator mParticleEmitterTranslator;
    ParticleAffectorTranslator mParticleAffectorTranslator;
};
