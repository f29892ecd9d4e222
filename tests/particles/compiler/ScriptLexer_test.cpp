// test-links: particles/compiler
// The lexer's token cases: words and punctuation, where comments may begin,
// variables, quotes with their escapes, lines, the failure value of a
// script cut off inside a quote, and the tokens kept before an open comment.
#include "particles/compiler/ScriptLexer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tokens as "kind:lexeme" joined by blanks; W word, V variable, Q quote,
// { } : and NL for the punctuation.
std::string render(const ScriptTokenListPtr& tokens) {
    if (tokens.isNull()) return "<null>";
    std::string out;
    for (const ScriptTokenPtr& t : *tokens) {
        if (!out.empty()) out += ' ';
        switch (t->type) {
        case TID_WORD: out += "W:" + t->lexeme; break;
        case TID_VARIABLE: out += "V:" + t->lexeme; break;
        case TID_QUOTE: out += "Q:" + t->lexeme; break;
        case TID_LBRACE: out += "{"; break;
        case TID_RBRACE: out += "}"; break;
        case TID_COLON: out += ":"; break;
        case TID_NEWLINE: out += "NL"; break;
        }
    }
    return out;
}

std::string lex(const std::string& text) { return render(ScriptLexer().tokenize(text, "t.particle")); }

TEST(ScriptLexer, TokenCases) {
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"emitter Point\n{\n", "W:emitter W:Point NL { NL"},
        {"{a", "W:{a"},
        {"a{b", "W:a { W:b"},
        {"x:y", "W:x : W:y"},
        {":x", "W::x"},
        {"a // note\nb", "W:a W:b"},
        {"a /* c */ b", "W:a W:b"},
        {"/* c *///x\nb", "W:b"},
        {"/* c */*x*/ b", "W:b"},
        {"/*/ b", "W:b"},  // the opening star is the byte before the slash
        {"a /*/ b */ c", "W:a W:b W:*/ W:c"},
        {"a/b a//b", "W:a/b W:a//b"},
        {"/ x", "W:/ W:x"},
        {"$x{", "V:$x {"},
        {"$ y", "V:$ W:y"},
        {"abc\"def\"", "W:abc\"def\""},
        {"\"q\"w", "Q:\"q\" W:w"},
        {"\"a\\\"b\"", "Q:\"a\"b\""},
        {"\"a\\nb\"", "Q:\"a\\nb\""},
        {"\"a\\\\nb\"", "Q:\"a\\nb\""},
        {"\"two\nlines\"", "Q:\"two\nlines\""},
        {"\"open", "<null>"},
        {"\"escaped\\\"", "<null>"},
        {"/* never closed", ""},
        {"a { b\n/* never closed }", "W:a { W:b NL"},
        {"a // trailing comment", "W:a"},
        {"", ""},
        {" \t\r ", ""},
        {"\n\n", "NL"},
        {"a\xc3\xa9 b", "W:a\xc3\xa9 W:b"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.tokens, lex(c.text)) << "text: " << c.text;
}

TEST(ScriptLexer, LinesAndFile) {
    ScriptTokenListPtr t = ScriptLexer().tokenize("a\n\n\nb \"x\ny\"", "src");
    ASSERT_FALSE(t.isNull());
    ASSERT_EQ(4u, t->size());
    unsigned int lines[] = {1, 1, 4, 5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i], (*t)[i]->line) << i;
        EXPECT_EQ("src", (*t)[i]->file);
    }
}

}  // namespace
