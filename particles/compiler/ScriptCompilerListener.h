// ScriptCompilerListener: the hooks a host of the script compiler can fill:
// loading imported scripts, seeing the trees before and after conversion
// (with a veto on translation), seeing each error and answering events.
#pragma once

#include <string>

#include "particles/compiler/AbstractNode.h"
#include "particles/compiler/ConcreteNode.h"

class ScriptCompiler;
class ScriptCompilerEvent;

class ScriptCompilerListener {
public:
    ScriptCompilerListener() {}
    virtual ~ScriptCompilerListener() {}

    // The parsed nodes of an imported script, or null when it cannot be had.
    virtual ConcreteNodeListPtr importFile(ScriptCompiler* compiler, const std::string& name);
    virtual void preConversion(ScriptCompiler* compiler, ConcreteNodeListPtr nodes);
    // False stops the compile before anything is translated.
    virtual bool postConversion(ScriptCompiler* compiler, const AbstractNodeListPtr& nodes);
    virtual void handleError(ScriptCompiler* compiler, unsigned int code, const std::string& file, int line,
                             const std::string& msg);
    // True when the event was handled and its result written.
    virtual bool handleEvent(ScriptCompiler* compiler, ScriptCompilerEvent* evt, void* retval);
};
