// StringInterface: the base of every object with named parameters (emitters,
// affectors, particle systems). Each class builds one ParamDictionary under
// its class name, once for the whole program, and its objects set, get and
// copy parameters by name as text through it.
#pragma once

#include <map>
#include <string>

#include "particles/params/ParamDictionary.h"

typedef std::map<std::string, std::string> NameValuePairList;
// Node-based, so that the dictionaries objects point at never move.
typedef std::map<std::string, ParamDictionary> ParamDictionaryMap;

class StringInterface {
public:
    StringInterface() : mParamDict(nullptr), mDictGeneration(0) {}
    virtual ~StringInterface() {}

    // Through the command of the object's dictionary; false (nothing
    // changed) when there is none for the name.
    virtual bool setParameter(const std::string& name, const std::string& value);
    // setParameter for each pair in key order; results ignored.
    virtual void setParameterList(const NameValuePairList& paramList);
    // The parameter's text, or empty when the name is not known.
    virtual std::string getParameter(const std::string& name) const;
    // Every parameter of this object's dictionary, in definition order, set on
    // the destination by name from its text form; names the destination does
    // not know are skipped.
    virtual void copyParametersTo(StringInterface* dest) const;

    // The object's dictionary, null when it has none.
    ParamDictionary* getParamDictionary();
    const ParamDictionary* getParamDictionary() const;
    // The definitions of the object's dictionary, or an empty list.
    const ParameterList& getParameters() const;

    // Destroys every class dictionary. Objects made earlier then behave as if
    // they had none; objects made later build their class's dictionary again.
    static void cleanupDictionary();

protected:
    // Points the object at the dictionary of the class name, creating it when
    // the program has none yet. True when it was created, in which case the
    // caller fills it with its parameters.
    bool createParamDictionary(const std::string& className);

private:
    std::string mParamDictName;
    ParamDictionary* mParamDict;
    // cleanupDictionary bumps msGeneration; a pointer taken in an earlier
    // generation points into a dictionary that no longer exists.
    unsigned int mDictGeneration;

    static ParamDictionaryMap msDictionary;
    static unsigned int msGeneration;
};
