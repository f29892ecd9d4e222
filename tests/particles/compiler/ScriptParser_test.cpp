// test-links: particles/compiler
// The parser's concrete forests: objects with braces on the same or the next
// line, properties, "import" and "set" statements (also cut short by the end
// of the script), colons with base names, and the flat chunks of variable
// values.
#include "particles/compiler/ScriptParser.h"

#include <gtest/gtest.h>

#include <string>

#include "particles/compiler/ScriptLexer.h"

namespace {

// A forest as nested text: each node is kind:token, children in parentheses.
const char* kindName(ConcreteNodeType t) {
    switch (t) {
    case CNT_VARIABLE: return "var";
    case CNT_VARIABLE_ASSIGN: return "set";
    case CNT_WORD: return "w";
    case CNT_IMPORT: return "import";
    case CNT_QUOTE: return "q";
    case CNT_LBRACE: return "{";
    case CNT_RBRACE: return "}";
    case CNT_COLON: return ":";
    }
    return "?";
}

std::string render(const ConcreteNodeList& nodes, const ConcreteNode* parent) {
    std::string out;
    for (const ConcreteNodePtr& n : nodes) {
        EXPECT_EQ(parent, n->parent);
        if (!out.empty()) out += ' ';
        out += kindName(n->type);
        if (n->type != CNT_LBRACE && n->type != CNT_RBRACE && n->type != CNT_COLON) out += ":" + n->token;
        if (!n->children.empty()) out += "(" + render(n->children, n.get()) + ")";
    }
    return out;
}

std::string parse(const std::string& text) {
    ScriptParser parser;
    ConcreteNodeListPtr nodes = parser.parse(ScriptLexer().tokenize(text, "p"));
    return render(*nodes, nullptr);
}

TEST(ScriptParser, Forests) {
    struct Case {
        const char* text;
        const char* forest;
    } cases[] = {
        {"", ""},
        {"emitter Box\n{\n angle 10\n}\n", "w:emitter(w:Box {(w:angle(w:10)) })"},
        {"emitter Box { angle 10 }", "w:emitter(w:Box {(w:angle(w:10)) })"},
        {"emitter Box\n\n{\n}\n", "w:emitter(w:Box { })"},
        {"Set $x 5", "w:Set(var:$x w:5)"},
        {"set $x 5", "set:set(var:$x w:5)"},
        {"set $x \"a b\"", "set:set(var:$x q:a b)"},
        {"set word 5", "set:set(var:word w:5)"},
        {"import A B C", "import:import(w:A w:C)"},
        {"import \"A\" from \"C D\"", "import:import(q:A q:C D)"},
        {"emitter Box : base1 \"base2\"\n{\n}", "w:emitter(w:Box :(w:base1 q:\"base2\") { })"},
        {"emitter Box :\n base1\n{\n}", "w:emitter(w:Box :(w:base1) { })"},
        {"a {\nangle 10 // c\nrate 5\n}", "w:a({(w:angle(w:10 w:rate w:5)) })"},
        {"a {\n\"q\" b c\n$v d\n}", "w:a({(w:b(w:c) w:d) })"},
        {"a { }\n{ b }", "w:a({ }) w:b }"},  // the second left brace is passed over
        {"}", "}"},
        {"a { b {", "w:a({(w:b({)))"},
        {"a \"q r\" $v", "w:a(q:q r var:$v)"},
        {"particle_system p { emitter Point { rate 5 } affector Scaler { rate 1 } }",
         "w:particle_system(w:p {(w:emitter(w:Point {(w:rate(w:5)) }) w:affector(w:Scaler {(w:rate(w:1)) })) })"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.forest, parse(c.text)) << "text: " << c.text;
}

// Statements cut short by the end of the script take only the tokens that
// exist; the walk never runs past the list.
TEST(ScriptParser, StatementsCutShortByTheEnd) {
    struct Case {
        const char* text;
        const char* forest;
    } cases[] = {
        {"import", "import:import"},
        {"import a", "import:import(w:a)"},
        {"import a from", "import:import(w:a)"},
        {"set", "set:set"},
        {"set $x", "set:set(var:$x)"},
        {"a :", "w:a(:)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.forest, parse(c.text)) << "text: " << c.text;
}

TEST(ScriptParser, NodesCarryFileAndLine) {
    ConcreteNodeListPtr nodes = ScriptParser().parse(ScriptLexer().tokenize("a\n{\n b 1\n}", "f.particle"));
    ASSERT_EQ(1u, nodes->size());
    const ConcreteNode& a = *nodes->front();
    EXPECT_EQ("f.particle", a.file);
    EXPECT_EQ(1u, a.line);
    const ConcreteNode& brace = *a.children.front();
    EXPECT_EQ(2u, brace.line);
    EXPECT_EQ(3u, brace.children.front()->line);
}

TEST(ScriptParser, NullTokenListGivesEmptyForest) {
    ConcreteNodeListPtr nodes = ScriptParser().parse(ScriptTokenListPtr());
    ASSERT_FALSE(nodes.isNull());
    EXPECT_TRUE(nodes->empty());
}

TEST(ScriptParser, ChunkIsFlat) {
    ConcreteNodeListPtr nodes = ScriptParser().parseChunk(ScriptLexer().tokenize("a b\n$c \"d\" { : }", "v"));
    EXPECT_EQ("w:a w:b var:$c q:d", render(*nodes, nullptr));
}

// Ten thousand open braces parse (the walk is iterative) and the forest is
// freed without one recursion per level.
TEST(ScriptParser, DeepNestingParsesAndFrees) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "a {\n";
    ConcreteNodeListPtr nodes = ScriptParser().parse(ScriptLexer().tokenize(text, "deep"));
    size_t depth = 0;
    const ConcreteNode* n = nodes->front().get();
    while (!n->children.empty()) {
        n = n->children.back().get();
        ++depth;
    }
    EXPECT_EQ(10000u * 2 - 1, depth);
}

}  // namespace
