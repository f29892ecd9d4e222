// Translator lookup by object keyword id.
#include "particles/compiler/BuiltinScriptTranslatorManager.h"

namespace {
const unsigned int kEmitterId = 204;
const unsigned int kAffectorId = 205;
}  // namespace

// The null test must come before the type test, which in turn guards the cast.
ScriptTranslator* BuiltinScriptTranslatorManager::getTranslator(const AbstractNodePtr& node) {
    if (node.isNull() || node->type != ANT_OBJECT) return nullptr;
    unsigned int id = static_cast<ObjectAbstractNode*>(node.get())->id;
    // Points to a member, so it is valid only while this manager lives and must not be deleted.
    if (id == kEmitterId) return &mParticleEmitterTranslator;
    if (id == kAffectorId) return &mParticleAffectorTranslator;
    return nullptr;
}
