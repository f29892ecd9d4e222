// ScriptTranslatorManager: a source of translators for abstract nodes,
// consulted by the script compiler manager.
#pragma once

#include <cstddef>

#include "particles/compiler/AbstractNode.h"

class ScriptTranslator;

class ScriptTranslatorManager {
public:
    virtual ~ScriptTranslatorManager() {}
    virtual size_t getNumTranslators() const = 0;
    // The translator for the node, or null.
    virtual ScriptTranslator* getTranslator(const AbstractNodePtr& node) = 0;
};
