// ScriptTranslator: the base of the translators that turn object nodes of the
// abstract tree into run-time objects, with the conversions of atom values
// they share and processNode, which hands a nested object to its own
// translator.
#pragma once

#include <string>

#include "particles/maths/ColourValue.h"
#include "particles/compiler/AbstractNode.h"

class ScriptCompiler;

class ScriptTranslator {
public:
    virtual void translate(ScriptCompiler* compiler, const AbstractNodePtr& node) = 0;
    virtual ~ScriptTranslator() {}

    // Translates a non-abstract object node with the translator the compiler
    // manager finds for it; error 9 when there is none.
    static void processNode(ScriptCompiler* compiler, const AbstractNodePtr& node);

    // The element at index (0 = first), or the list's end.
    static AbstractNodeList::const_iterator getNodeAt(const AbstractNodeList& nodes, int index);

    // Each conversion reads an atom node and leaves the output unchanged when
    // it fails (any other node type fails).
    static bool getBoolean(const AbstractNodePtr& node, bool* result);
    static bool getUInt(const AbstractNodePtr& node, unsigned int* result);
    static bool getInt(const AbstractNodePtr& node, int* result);
    static bool getFloat(const AbstractNodePtr& node, float* result);
    static bool getReal(const AbstractNodePtr& node, float* result);
    static bool getString(const AbstractNodePtr& node, std::string* result);
    static bool getInts(AbstractNodeList::const_iterator i, AbstractNodeList::const_iterator end, int* vals,
                        int count);
    static bool getFloats(AbstractNodeList::const_iterator i, AbstractNodeList::const_iterator end, float* vals,
                          int count);
    // Red, green, blue and alpha from up to four values; three suffice (the
    // alpha then keeps its value).
    static bool getColour(AbstractNodeList::const_iterator i, AbstractNodeList::const_iterator end,
                          ColourValue* result, int maxEntries = 4);
};
