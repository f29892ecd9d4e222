// The compiler manager singleton: construction order, translator lookup and
// compiling a stream's text.
#include "particles/compiler/ScriptCompilerManager.h"

#include <algorithm>

#include "particles/compiler/BuiltinScriptTranslatorManager.h"
#include "particles/compiler/ScriptCompiler.h"

// Holds the single manager, its compiler and the ordered list of translator managers. Text enters
// through parseScript, which hands it to the compiler, and ScriptTranslator::processNode comes
// back to getTranslator to find who handles an object. The constructor sets the instance pointer
// and the destructor clears it, so a new manager can be made after freeInstance.
template <>
ScriptCompilerManager* Singleton<ScriptCompilerManager>::ms_Singleton = nullptr;

ScriptCompilerManager::ScriptCompilerManager()
    : mListener(nullptr), mBuiltinTranslatorManager(nullptr), mScriptCompiler(nullptr) {
    ms_Singleton = this;
    mScriptPatterns.push_back("*.program");
    mScriptPatterns.push_back("*.material");
    mScriptPatterns.push_back("*.particle");
    mScriptPatterns.push_back("*.compositor");
    mScriptPatterns.push_back("*.os");
    mScriptCompiler = new ScriptCompiler();
    mBuiltinTranslatorManager = new BuiltinScriptTranslatorManager();
    // Added first, so the reverse search in getTranslator reaches the built-in translators last
    // and later managers can override them.
    mManagers.push_back(mBuiltinTranslatorManager);
}

ScriptCompilerManager::~ScriptCompilerManager() {
    // Only the compiler and the built-in manager are owned; managers passed to
    // addTranslatorManager stay with their caller.
    delete mScriptCompiler;
    delete mBuiltinTranslatorManager;
    ms_Singleton = nullptr;
}

ScriptCompilerManager& ScriptCompilerManager::getSingleton() {
    // The result of new is not kept here because the constructor stores itself in ms_Singleton.
    if (!ms_Singleton) new ScriptCompilerManager();
    return *ms_Singleton;
}

ScriptCompilerManager* ScriptCompilerManager::getSingletonPtr() { return ms_Singleton; }

void ScriptCompilerManager::freeInstance() { delete ms_Singleton; }

void ScriptCompilerManager::addTranslatorManager(ScriptTranslatorManager* manager) { mManagers.push_back(manager); }

void ScriptCompilerManager::removeTranslatorManager(ScriptTranslatorManager* manager) {
    std::vector<ScriptTranslatorManager*>::iterator i = std::find(mManagers.begin(), mManagers.end(), manager);
    if (i != mManagers.end()) mManagers.erase(i);
}

// This also takes the built-in manager out of the search, though the destructor still deletes it.
void ScriptCompilerManager::clearTranslatorManagers() { mManagers.clear(); }

ScriptTranslator* ScriptCompilerManager::getTranslator(const AbstractNodePtr& node) {
    for (std::vector<ScriptTranslatorManager*>::reverse_iterator i = mManagers.rbegin(); i != mManagers.rend(); ++i) {
        ScriptTranslator* translator = (*i)->getTranslator(node);
        if (translator) return translator;
    }
    return nullptr;
}

void ScriptCompilerManager::parseScript(DataStreamPtr& stream, const std::string& groupName) {
    // setListener only stores the pointer in the manager, so it is passed on before each compile.
    mScriptCompiler->setListener(mListener);
    if (stream.isNull()) return;
    std::string text = stream->getAsString();
    mScriptCompiler->compile(text, stream->getName(), groupName);
}
