// ScriptLexer: turns the text of one particle script into a flat token list
// (words, quotes, variables, braces, colons, newlines), dropping comments.
#pragma once

#include <string>

#include "particles/compiler/ScriptToken.h"

class ScriptLexer {
public:
    ScriptLexer() {}
    virtual ~ScriptLexer() {}

    // Null when the text ends inside a quoted string: such a script was cut
    // off, and what follows the opening quote cannot be trusted. A block
    // comment still open at the end gives the tokens before it (and a
    // warning in the log).
    ScriptTokenListPtr tokenize(const std::string& str, const std::string& source);

private:
    void setToken(const std::string& lexeme, unsigned int line, const std::string& source, ScriptTokenList* tokens);
    static bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
    static bool isNewline(char c) { return c == '\n'; }
};
