// ScriptCompilerManager: the process-wide entry point of the script compiler.
// It owns the one compiler and the built-in translators, names the script
// file patterns it parses and compiles scripts delivered as data streams.
// Nothing creates it at start-up; the particle system manager frees it.
#pragma once

#include <vector>

#include "particles/compiler/AbstractNode.h"
#include "particles/compiler/DataStream.h"
#include "particles/compiler/ScriptLoader.h"
#include "particles/compiler/Singleton.h"

class BuiltinScriptTranslatorManager;
class ScriptCompiler;
class ScriptCompilerListener;
class ScriptTranslator;
class ScriptTranslatorManager;

class ScriptCompilerManager : public Singleton<ScriptCompilerManager>, public ScriptLoader {
public:
    ScriptCompilerManager();
    ~ScriptCompilerManager() override;

    // The manager, made when there is none.
    static ScriptCompilerManager& getSingleton();
    static ScriptCompilerManager* getSingletonPtr();
    // Deletes the manager when there is one.
    static void freeInstance();

    void setListener(ScriptCompilerListener* listener) { mListener = listener; }
    ScriptCompilerListener* getListener() { return mListener; }

    void addTranslatorManager(ScriptTranslatorManager* manager);
    void removeTranslatorManager(ScriptTranslatorManager* manager);
    void clearTranslatorManagers();
    // Asks the managers from the last added to the first.
    ScriptTranslator* getTranslator(const AbstractNodePtr& node);

    void addScriptPattern(const std::string& pattern) { mScriptPatterns.push_back(pattern); }
    const StringVector& getScriptPatterns() const override { return mScriptPatterns; }
    void parseScript(DataStreamPtr& stream, const std::string& groupName) override;
    float getLoadingOrder() const override { return 90.0f; }

    ScriptCompiler* getCompiler() { return mScriptCompiler; }

private:
    StringVector mScriptPatterns;
    ScriptCompilerListener* mListener;
    std::vector<ScriptTranslatorManager*> mManagers;
    BuiltinScriptTranslatorManager* mBuiltinTranslatorManager;
    ScriptCompiler* mScriptCompiler;
};

template <>
ScriptCompilerManager* Singleton<ScriptCompilerManager>::ms_Singleton;
