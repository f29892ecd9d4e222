// BuiltinScriptTranslatorManager: the translators the engine itself offers,
// for particle emitter and affector objects.
#pragma once

#include "particles/compiler/ScriptTranslatorManager.h"

class BuiltinScriptTranslatorManager : public ScriptTranslatorManager {
public:
    BuiltinScriptTranslatorManager();
    // A fixed figure, not the number of translators held.
    size_t getNumTranslators() const override { return 12; }
    ScriptTranslator* getTranslator(const AbstractNodePtr& node) override;
};
