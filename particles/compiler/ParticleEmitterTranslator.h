// ParticleEmitterTranslator: turns an "emitter" object into an emitter of the
// particle system its enclosing object stands for, setting one parameter per
// property line.
#pragma once

#include "particles/compiler/ScriptTranslator.h"

class ParticleEmitter;

class ParticleEmitterTranslator : public ScriptTranslator {
public:
    ParticleEmitterTranslator() : mEmitter(nullptr) {}
    void translate(ScriptCompiler* compiler, const AbstractNodePtr& node) override;

    // The emitter of the last translation (owned by its system), or null.
    ParticleEmitter* getEmitter() const { return mEmitter; }

private:
    ParticleEmitter* mEmitter;
};
