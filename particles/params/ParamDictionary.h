// Parameter reflection records: ParameterDef (name, description, type),
// ParamCommand (reads or writes one parameter of any object of its class as
// text) and ParamDictionary, the per-class list of definitions and map of
// commands that StringInterface routes named parameters through.
#pragma once

#include <map>
#include <string>
#include <vector>

// The kind of value a parameter holds, for listing; the text form is decided
// by the parameter's command, not by this code.
enum ParameterType {
    PT_BOOL = 0,
    PT_REAL = 1,
    PT_INT = 2,
    PT_STRING = 8,
    PT_VECTOR3 = 9,
    PT_COLOURVALUE = 13
};

// Listing metadata of one parameter; only the name takes part in lookups.
class ParameterDef {
public:
    std::string name;
    std::string description;
    ParameterType paramType;

    ParameterDef(const std::string& newName, const std::string& newDescription, ParameterType newType)
        : name(newName), description(newDescription), paramType(newType) {}
};

typedef std::vector<ParameterDef> ParameterList;

// One subclass per parameter, with one static instance. The target is the
// StringInterface of the object whose parameter it reads or writes; a command
// casts it back through StringInterface to its own class.
class ParamCommand {
public:
    virtual std::string doGet(const void* target) const = 0;
    virtual void doSet(void* target, const std::string& val) = 0;
    virtual ~ParamCommand() {}
};

typedef std::map<std::string, ParamCommand*> ParamCommandMap;

class ParamDictionary {
public:
    // Appends the definition and sets the command for its name (replacing
    // one already there); the command is not owned. Returns the command.
    ParamCommand* addParameter(const ParameterDef& paramDef, ParamCommand* paramCmd);

    // Exact, case-sensitive lookup; null when the name is not held.
    ParamCommand* getParamCommand(const std::string& name);
    const ParamCommand* getParamCommand(const std::string& name) const;

    const ParameterList& getParameters() const { return mParamDefs; }

private:
    ParameterList mParamDefs;
    ParamCommandMap mParamCommands;
};
