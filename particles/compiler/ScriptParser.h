// ScriptParser: builds the concrete syntax tree of a token list (parse), or a
// flat list of its words, quotes and variables (parseChunk, for variable
// values). Reports nothing: every token sequence gives a forest.
#pragma once

#include "particles/compiler/ConcreteNode.h"
#include "particles/compiler/ScriptToken.h"

class ScriptParser {
public:
    ScriptParser() {}
    virtual ~ScriptParser() {}

    // A null token list gives an empty forest.
    ConcreteNodeListPtr parse(const ScriptTokenListPtr& tokens);
    ConcreteNodeListPtr parseChunk(const ScriptTokenListPtr& tokens);

private:
    typedef ScriptTokenList::const_iterator TokenIter;
    static TokenIter skipNewlines(TokenIter i, TokenIter end);
    // The token at i, or null when i + offset is at or past the end.
    static ScriptToken* getToken(TokenIter i, TokenIter end, int offset);
};
