// The listener's defaults: no imports, no veto, errors composed and dropped,
// no events answered.
#include "particles/compiler/ScriptCompilerListener.h"

#include "particles/compiler/ScriptCompiler.h"
#include "particles/compiler/ScriptCompilerEvent.h"

const std::string ProcessNameExclusionScriptCompilerEvent::eventType = "processNameExclusion";
const std::string CreateParticleSystemScriptCompilerEvent::eventType = "createParticleSystem";

ConcreteNodeListPtr ScriptCompilerListener::importFile(ScriptCompiler*, const std::string&) {
    return ConcreteNodeListPtr();
}

void ScriptCompilerListener::preConversion(ScriptCompiler*, ConcreteNodeListPtr) {}

bool ScriptCompilerListener::postConversion(ScriptCompiler*, const AbstractNodeListPtr&) { return true; }

void ScriptCompilerListener::handleError(ScriptCompiler*, unsigned int code, const std::string& file, int line,
                                         const std::string& msg) {
    // Composed as the compiler's diagnostic line; a subclass decides where
    // such lines go.
    std::string text = ScriptCompiler::formatDiagnostic(code, file, line, msg);
    (void)text;
}

bool ScriptCompilerListener::handleEvent(ScriptCompiler*, ScriptCompilerEvent*, void*) { return false; }
