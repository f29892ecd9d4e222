// Named parameters: class dictionaries in one static map, and the lookups
// and copies that route through them.
#include "particles/params/StringInterface.h"

ParamDictionaryMap StringInterface::msDictionary;
// New objects also start at generation 0, so before the first cleanup it is the null pointer that
// marks an object without a dictionary.
unsigned int StringInterface::msGeneration = 0;

ParamCommand* ParamDictionary::addParameter(const ParameterDef& paramDef, ParamCommand* paramCmd) {
    // Duplicates are not checked: adding a name twice lists it twice, with both entries served by
    // the later command.
    mParamDefs.push_back(paramDef);
    mParamCommands[paramDef.name] = paramCmd;
    return paramCmd;
}

ParamCommand* ParamDictionary::getParamCommand(const std::string& name) {
    // Uses find because operator[] would insert a null command for each unknown name.
    ParamCommandMap::iterator i = mParamCommands.find(name);
    return i == mParamCommands.end() ? nullptr : i->second;
}

const ParamCommand* ParamDictionary::getParamCommand(const std::string& name) const {
    ParamCommandMap::const_iterator i = mParamCommands.find(name);
    return i == mParamCommands.end() ? nullptr : i->second;
}

bool StringInterface::createParamDictionary(const std::string& className) {
    mParamDictName = className;
    mDictGeneration = msGeneration;
    ParamDictionaryMap::iterator it = msDictionary.find(className);
    if (it != msDictionary.end()) {
        mParamDict = &it->second;
        return false;
    }
    // The address of the map's own element is kept, not that of the temporary; later insertions do
    // not move it.
    mParamDict = &msDictionary.insert(std::make_pair(className, ParamDictionary())).first->second;
    return true;
}

ParamDictionary* StringInterface::getParamDictionary() {
    // The generation is compared before the pointer is handed out, so a pointer from before a
    // cleanup is never followed.
    return (mParamDict && mDictGeneration == msGeneration) ? mParamDict : nullptr;
}

const ParamDictionary* StringInterface::getParamDictionary() const {
    return (mParamDict && mDictGeneration == msGeneration) ? mParamDict : nullptr;
}

const ParameterList& StringInterface::getParameters() const {
    // Static, because the function returns a reference that must outlive the call.
    static const ParameterList emptyList;
    const ParamDictionary* dict = getParamDictionary();
    return dict ? dict->getParameters() : emptyList;
}

bool StringInterface::setParameter(const std::string& name, const std::string& value) {
    ParamDictionary* dict = getParamDictionary();
    if (!dict) return false;
    ParamCommand* cmd = dict->getParamCommand(name);
    if (!cmd) return false;
    // Passes this as a StringInterface pointer; the command must cast back to that type first,
    // since a derived object's address may differ.
    cmd->doSet(this, value);
    return true;
}

void StringInterface::setParameterList(const NameValuePairList& paramList) {
    for (NameValuePairList::const_iterator i = paramList.begin(); i != paramList.end(); ++i)
        setParameter(i->first, i->second);
}

std::string StringInterface::getParameter(const std::string& name) const {
    const ParamDictionary* dict = getParamDictionary();
    if (!dict) return "";
    const ParamCommand* cmd = dict->getParamCommand(name);
    // An unknown name and a parameter with empty text look the same to the caller.
    if (!cmd) return "";
    return cmd->doGet(this);
}

void StringInterface::copyParametersTo(StringInterface* dest) const {
    const ParamDictionary* dict = getParamDictionary();
    if (!dict || !dest) return;
    // Both calls are virtual, so overrides in the source and in the destination take part in the
    // copy.
    for (const ParameterDef& def : dict->getParameters()) dest->setParameter(def.name, getParameter(def.name));
}

void StringInterface::cleanupDictionary() {
    if (!msDictionary.empty()) msDictionary.clear();
    // Raised even when the map was empty; this is what makes earlier pointers stale for
    // getParamDictionary.
    ++msGeneration;
}
