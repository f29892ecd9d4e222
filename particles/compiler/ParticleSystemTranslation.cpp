// Shared steps of the particle translators.
#include "particles/compiler/ParticleSystemTranslation.h"

#include "particles/params/StringInterface.h"
#include "particles/compiler/ScriptCompiler.h"
#include "particles/compiler/ScriptTranslator.h"

// Does the work the emitter and affector translators have in common, before and after they create
// their object. First the node is checked, its first header value becomes the type name, and the
// particle system is taken from the parent object's context. The translator then asks that system
// for an object of the type, and either reports an unknown type or has the property lines applied
// to the new object. A null result tells the translator to stop.
ParticleSystem* ParticleSystemTranslation::prepare(ScriptCompiler* compiler, const AbstractNodePtr& node,
                                                   const char* what, std::string* type) {
    if (node.isNull() || node->type != ANT_OBJECT) return nullptr;
    ObjectAbstractNode* obj = static_cast<ObjectAbstractNode*>(node.get());
    int line = static_cast<int>(obj->line);
    if (obj->values.empty()) {
        compiler->addError(ScriptCompiler::CE_STRINGEXPECTED, obj->file, line);
        return nullptr;
    }
    if (!ScriptTranslator::getString(obj->values.front(), type)) {
        compiler->addError(ScriptCompiler::CE_INVALIDPARAMETERS, obj->file, line);
        return nullptr;
    }
    // Only an enclosing object whose context holds a particle system can
    // receive the object; anything else is reported and the object skipped.
    ParticleSystem** held = obj->parent ? obj->parent->context.get<ParticleSystem*>() : nullptr;
    // Two cases count as no system: the context holds no such pointer, or it holds one that is
    // null.
    if (!held || !*held) {
        compiler->addError(ScriptCompiler::CE_REFERENCETOANONEXISTINGOBJECT, obj->file, line,
                           std::string(what) + " \"" + *type + "\" is not inside a particle system");
        return nullptr;
    }
    return *held;
}

void ParticleSystemTranslation::reportUnknownType(ScriptCompiler* compiler, const AbstractNodePtr& node,
                                                  const char* what, const std::string& type) {
    compiler->addError(ScriptCompiler::CE_OBJECTALLOCATIONERROR, node->file, static_cast<int>(node->line),
                       std::string("no ") + what + " of type \"" + type + "\"");
}

void ParticleSystemTranslation::applyChildren(ScriptCompiler* compiler, const AbstractNodePtr& node,
                                              StringInterface* target) {
    // The cast is unchecked, so the node must already have passed prepare, which rejects anything
    // but objects.
    ObjectAbstractNode* obj = static_cast<ObjectAbstractNode*>(node.get());
    for (AbstractNodeList::iterator i = obj->children.begin(); i != obj->children.end(); ++i) {
        if ((*i)->type != ANT_PROPERTY) {
            // A nested object or other non-property child is not a parameter of target and is
            // dispatched by its own kind.
            ScriptTranslator::processNode(compiler, *i);
            continue;
        }
        PropertyAbstractNode* prop = static_cast<PropertyAbstractNode*>(i->get());
        int line = static_cast<int>(prop->line);
        std::string value;
        for (AbstractNodeList::iterator v = prop->values.begin(); v != prop->values.end(); ++v) {
            if ((*v)->type != ANT_ATOM) {
                compiler->addError(ScriptCompiler::CE_INVALIDPARAMETERS, prop->file, line);
                // Stops at the first value that is not an atom: for atoms "1" and "2" followed by
                // something else, "1 2" is still passed to setParameter.
                break;
            }
            const std::string& text = static_cast<AtomAbstractNode*>(v->get())->value;
            if (value.empty())
                value = text;
            else
                value += " " + text;
        }
        // What was collected is applied even after an error above.
        if (!target->setParameter(prop->name, value))
            compiler->addError(ScriptCompiler::CE_INVALIDPARAMETERS, prop->file, line);
    }
}
