// ParticleSystemTranslation: the steps the emitter and affector translators
// share: finding the type name and the enclosing particle system, and
// applying property lines as parameters.
#pragma once

#include <string>

#include "particles/compiler/AbstractNode.h"

class ParticleSystem;
class ScriptCompiler;
class StringInterface;

class ParticleSystemTranslation {
public:
    // The system held in the context of the object's parent, with the type
    // name in *type; null after reporting why the object cannot be
    // translated (no type name, a type name that is not an atom, no system).
    static ParticleSystem* prepare(ScriptCompiler* compiler, const AbstractNodePtr& node, const char* what,
                                   std::string* type);
    // A type name no factory serves.
    static void reportUnknownType(ScriptCompiler* compiler, const AbstractNodePtr& node, const char* what,
                                  const std::string& type);
    // Each property child becomes one setParameter call with its values
    // joined by single spaces; other children go to their own translators.
    static void applyChildren(ScriptCompiler* compiler, const AbstractNodePtr& node, StringInterface* target);
};
