// Value conversions of the translators and the hand-over of nested objects.
#include "particles/compiler/ScriptTranslator.h"

#include <cstdio>

#include "particles/compiler/ScriptCompiler.h"
#include "particles/compiler/ScriptCompilerManager.h"

// Sends object nodes to their translators and reads typed values from atom nodes. processNode
// looks up the translator through the manager singleton, and the getters turn an atom's text or id
// into a value. The getters return false for null nodes and for nodes that are not atoms, and that
// type check must come before the cast to AtomAbstractNode. The single-value getters write their
// result only on success, so a caller's default survives a failure.
void ScriptTranslator::processNode(ScriptCompiler* compiler, const AbstractNodePtr& node) {
    if (node->type != ANT_OBJECT) return;
    ObjectAbstractNode* obj = static_cast<ObjectAbstractNode*>(node.get());
    // Abstract objects are passed over without an error and are never translated.
    if (obj->abstract) return;
    ScriptTranslator* translator = ScriptCompilerManager::getSingleton().getTranslator(node);
    if (translator)
        translator->translate(compiler, node);
    else
        compiler->addError(ScriptCompiler::CE_UNEXPECTEDTOKEN, obj->file, static_cast<int>(obj->line),
                           "token \"" + obj->keyword + "\" is not recognized");
}

// Steps one node at a time and stops at the end, so a negative index or one past the last node
// gives end(), which callers must test before dereferencing.
AbstractNodeList::const_iterator ScriptTranslator::getNodeAt(const AbstractNodeList& nodes, int index) {
    if (index < 0) return nodes.end();
    AbstractNodeList::const_iterator i = nodes.begin();
    for (int n = 0; n < index && i != nodes.end(); ++n) ++i;
    return i;
}

bool ScriptTranslator::getBoolean(const AbstractNodePtr& node, bool* result) {
    if (node.isNull() || node->type != ANT_ATOM) return false;
    const AtomAbstractNode* atom = static_cast<const AtomAbstractNode*>(node.get());
    // The decision rests on the atom's id, not its text: 1 is true, 2 is false, and any other id
    // is not a boolean.
    if (atom->id != 1 && atom->id != 2) return false;
    *result = atom->id == 1;
    return true;
}

bool ScriptTranslator::getUInt(const AbstractNodePtr& node, unsigned int* result) {
    if (node.isNull() || node->type != ANT_ATOM) return false;
    unsigned int v;
    if (std::sscanf(static_cast<const AtomAbstractNode*>(node.get())->value.c_str(), "%u", &v) < 1) return false;
    *result = v;
    return true;
}

bool ScriptTranslator::getInt(const AbstractNodePtr& node, int* result) {
    if (node.isNull() || node->type != ANT_ATOM) return false;
    int v;
    // Only the leading number is read: "3.7" gives 3, and text that does not start with a number
    // fails.
    if (std::sscanf(static_cast<const AtomAbstractNode*>(node.get())->value.c_str(), "%d", &v) < 1) return false;
    *result = v;
    return true;
}

bool ScriptTranslator::getFloat(const AbstractNodePtr& node, float* result) {
    if (node.isNull() || node->type != ANT_ATOM) return false;
    float v;
    if (std::sscanf(static_cast<const AtomAbstractNode*>(node.get())->value.c_str(), "%f", &v) < 1) return false;
    *result = v;
    return true;
}

bool ScriptTranslator::getReal(const AbstractNodePtr& node, float* result) { return getFloat(node, result); }

bool ScriptTranslator::getString(const AbstractNodePtr& node, std::string* result) {
    if (node.isNull() || node->type != ANT_ATOM) return false;
    *result = static_cast<const AtomAbstractNode*>(node.get())->value;
    return true;
}

// Reads count values from i onwards. Missing entries become 0 and still count as success, so "4 5"
// with a count of 3 gives 4, 5, 0. An entry that is not a number fails the call, with the earlier
// entries already written.
bool ScriptTranslator::getInts(AbstractNodeList::const_iterator i, AbstractNodeList::const_iterator end, int* vals,
                               int count) {
    for (int n = 0; n < count; ++n) {
        if (i == end) {
            vals[n] = 0;
            continue;
        }
        int v = 0;
        if (!getInt(*i, &v)) return false;
        vals[n] = v;
        ++i;
    }
    return true;
}

bool ScriptTranslator::getFloats(AbstractNodeList::const_iterator i, AbstractNodeList::const_iterator end,
                                 float* vals, int count) {
    for (int n = 0; n < count; ++n) {
        if (i == end) {
            vals[n] = 0.0f;
            continue;
        }
        float v = 0.0f;
        if (!getFloat(*i, &v)) return false;
        vals[n] = v;
        ++i;
    }
    return true;
}

// Unlike getFloats, this leaves components without a value as they were. With maxEntries 4, three
// numbers set r, g and b, keep the caller's alpha and succeed.
bool ScriptTranslator::getColour(AbstractNodeList::const_iterator i, AbstractNodeList::const_iterator end,
                                 ColourValue* result, int maxEntries) {
    // An empty range succeeds only when no entries were asked for.
    if (i == end || maxEntries < 1) return maxEntries == 0;
    int n = 0;
    while (i != end && n < maxEntries) {
        float v = 0.0f;
        if (!getFloat(*i, &v)) return false;
        switch (n) {
        case 0: result->r = v; break;
        case 1: result->g = v; break;
        case 2: result->b = v; break;
        case 3: result->a = v; break;
        default: break;
        }
        ++n;
        ++i;
    }
    // Three components are enough even when more were allowed. Two numbers with maxEntries 4
    // return false, although r and g have already been changed.
    return n == maxEntries || n >= 3;
}
