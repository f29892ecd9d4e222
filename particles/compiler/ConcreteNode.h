// ConcreteNode: one node of the concrete syntax tree the parser builds; it
// mirrors the script's lines and braces without interpreting them.
#pragma once

#include <list>
#include <string>

#include "particles/compiler/SharedPtr.h"

enum ConcreteNodeType {
    CNT_VARIABLE = 0,
    CNT_VARIABLE_ASSIGN = 1,
    CNT_WORD = 2,
    CNT_IMPORT = 3,
    CNT_QUOTE = 4,
    CNT_LBRACE = 5,
    CNT_RBRACE = 6,
    CNT_COLON = 7
};

struct ConcreteNode;
typedef SharedPtr<ConcreteNode> ConcreteNodePtr;
typedef std::list<ConcreteNodePtr> ConcreteNodeList;
typedef SharedPtr<ConcreteNodeList> ConcreteNodeListPtr;

struct ConcreteNode {
    ConcreteNode() {}
    ConcreteNode(const ConcreteNode&) = delete;
    ConcreteNode& operator=(const ConcreteNode&) = delete;
    // Takes the subtree apart with an explicit stack: a deeply nested script
    // must not be freed by one recursion per level.
    ~ConcreteNode() {
        ConcreteNodeList pending;
        pending.splice(pending.end(), children);
        while (!pending.empty()) {
            ConcreteNodePtr node = pending.front();
            pending.pop_front();
            if (node.unique()) pending.splice(pending.end(), node->children);
        }
    }

    std::string token;
    std::string file;
    unsigned int line = 0;
    ConcreteNodeType type = CNT_VARIABLE;
    ConcreteNodeList children;
    ConcreteNode* parent = nullptr;  // not owned; null at top level
};
