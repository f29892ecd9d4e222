// Affector objects: the type name from the first header value, the system
// from the enclosing object's context, then each property as one parameter.
#include "particles/compiler/ParticleAffectorTranslator.h"

#include "particles/core/ParticleAffector.h"
#include "particles/core/ParticleSystem.h"
#include "particles/compiler/ParticleSystemTranslation.h"
#include "particles/compiler/ScriptCompiler.h"

void ParticleAffectorTranslator::translate(ScriptCompiler* compiler, const AbstractNodePtr& node) {
    mAffector = nullptr;
    std::string type;
    ParticleSystem* system = ParticleSystemTranslation::prepare(compiler, node, "affector", &type);
    if (!system) return;
    mAffector = system->addAffector(type);
    if (!mAffector) {
        ParticleSystemTranslation::reportUnknownType(compiler, node, "affector", type);
        return;
    }
    ParticleSystemTranslation::applyChildren(compiler, node, mAffector);
}
