// Translator lookup by object keyword id.
#include "particles/compiler/BuiltinScriptTranslatorManager.h"

BuiltinScriptTranslatorManager::BuiltinScriptTranslatorManager() {}

ScriptTranslator* BuiltinScriptTranslatorManager::getTranslator(const AbstractNodePtr&) { return nullptr; }
