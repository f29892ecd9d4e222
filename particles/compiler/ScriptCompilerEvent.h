// Events the script compiler offers its listener, each with a type name the
// listener tells them apart by.
#pragma once

#include <string>

class AbstractNode;

class ScriptCompilerEvent {
public:
    explicit ScriptCompilerEvent(const std::string& typeName) : type(typeName) {}
    virtual ~ScriptCompilerEvent() {}

    std::string type;
};

// Asks whether the word after a keyword is a value rather than the object's
// name; the result is a bool.
class ProcessNameExclusionScriptCompilerEvent : public ScriptCompilerEvent {
public:
    static const std::string eventType;

    ProcessNameExclusionScriptCompilerEvent(const std::string& cls, AbstractNode* parentNode)
        : ScriptCompilerEvent(eventType), keyword(cls), parent(parentNode) {}

    std::string keyword;
    AbstractNode* parent;  // not owned
};

// Only the type name exists: nothing in the compiler fires this event.
class CreateParticleSystemScriptCompilerEvent {
public:
    static const std::string eventType;
};
