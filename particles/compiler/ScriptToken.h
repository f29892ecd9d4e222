// ScriptToken: one token of a particle script as the lexer delivers it, and
// the shared token list the parser consumes.
#pragma once

#include <string>
#include <vector>

#include "particles/compiler/SharedPtr.h"

enum ScriptTokenKind {
    TID_LBRACE = 0,
    TID_RBRACE = 1,
    TID_COLON = 2,
    TID_VARIABLE = 3,
    TID_WORD = 4,
    TID_QUOTE = 5,
    TID_NEWLINE = 6
};

struct ScriptToken {
    std::string lexeme;  // as collected; a quote keeps its double quotes
    std::string file;
    ScriptTokenKind type;
    unsigned int line;  // the line the token ends on, from 1
};

typedef SharedPtr<ScriptToken> ScriptTokenPtr;
typedef std::vector<ScriptTokenPtr> ScriptTokenList;
typedef SharedPtr<ScriptTokenList> ScriptTokenListPtr;
