// Emitter objects: the type name from the first header value, the system from
// the enclosing object's context, then each property as one parameter.
#include "particles/compiler/ParticleEmitterTranslator.h"

#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleSystem.h"
#include "particles/compiler/ParticleSystemTranslation.h"
#include "particles/compiler/ScriptCompiler.h"

void ParticleEmitterTranslator::translate(ScriptCompiler* compiler, const AbstractNodePtr& node) {
    mEmitter = nullptr;
    std::string type;
    ParticleSystem* system = ParticleSystemTranslation::prepare(compiler, node, "emitter", &type);
    if (!system) return;
    mEmitter = system->addEmitter(type);
    if (!mEmitter) {
        ParticleSystemTranslation::reportUnknownType(compiler, node, "emitter", type);
        return;
    }
    ParticleSystemTranslation::applyChildren(compiler, node, mEmitter);
}
