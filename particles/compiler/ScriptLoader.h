// ScriptLoader: an object that parses scripts of certain file patterns, in a
// fixed loading order among loaders.
#pragma once

#include <string>

#include "particles/params/StringUtil.h"
#include "particles/compiler/DataStream.h"

class ScriptLoader {
public:
    virtual ~ScriptLoader() {}
    virtual const StringVector& getScriptPatterns() const = 0;
    virtual void parseScript(DataStreamPtr& stream, const std::string& groupName) = 0;
    virtual float getLoadingOrder() const = 0;
};
