// test-links: particles/compiler
// Whole compiles: translation of top-level nodes, the listener's hooks and
// veto, variables and their scopes, error codes and texts, imports through a
// listener, inheritance with nested objects and "*" patterns, and hostile
// scripts (cut-off quotes, unbalanced braces, cycles, deep nesting, blow-ups)
// that must end with an error.
#include "particles/compiler/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "particles/compiler/ScriptCompilerListener.h"
#include "particles/compiler/ScriptCompilerManager.h"
#include "particles/compiler/ScriptLexer.h"
#include "particles/compiler/ScriptParser.h"
#include "particles/compiler/ScriptTranslator.h"
#include "particles/compiler/ScriptTranslatorManager.h"

namespace {

std::string render(const AbstractNodeList& nodes);

std::string renderNode(const AbstractNode& n) {
    switch (n.type) {
    case ANT_ATOM: return static_cast<const AtomAbstractNode&>(n).value;
    case ANT_VARIABLE_ACCESS: return "var " + static_cast<const VariableAccessAbstractNode&>(n).name;
    case ANT_IMPORT: return "import " + static_cast<const ImportAbstractNode&>(n).target;
    case ANT_PROPERTY: {
        const PropertyAbstractNode& p = static_cast<const PropertyAbstractNode&>(n);
        return p.name + "(" + render(p.values) + ")";
    }
    case ANT_OBJECT: {
        const ObjectAbstractNode& o = static_cast<const ObjectAbstractNode&>(n);
        std::string s = o.keyword;
        if (!o.name.empty()) s += " '" + o.name + "'";
        if (!o.values.empty()) s += " [" + render(o.values) + "]";
        return s + " {" + render(o.children) + "}";
    }
    default: return "?";
    }
}

std::string render(const AbstractNodeList& nodes) {
    std::string out;
    for (const AbstractNodePtr& n : nodes) {
        if (!out.empty()) out += ", ";
        out += renderNode(*n);
    }
    return out;
}

std::string codes(const ScriptCompiler& c) {
    std::string out;
    for (const ScriptCompiler::ErrorPtr& e : c.getErrors()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(e->code);
    }
    return out;
}

// Records every node it is asked to translate, as rendered text.
class Recorder : public ScriptTranslator, public ScriptTranslatorManager {
public:
    void translate(ScriptCompiler*, const AbstractNodePtr& node) override { seen.push_back(renderNode(*node)); }
    size_t getNumTranslators() const override { return 1; }
    ScriptTranslator* getTranslator(const AbstractNodePtr&) override { return this; }
    std::vector<std::string> seen;
};

// Serves scripts by name from a table, counting loads, and records errors.
class Library : public ScriptCompilerListener {
public:
    ConcreteNodeListPtr importFile(ScriptCompiler*, const std::string& name) override {
        ++loads[name];
        std::map<std::string, std::string>::const_iterator i = scripts.find(name);
        if (i == scripts.end()) return ConcreteNodeListPtr();
        return ScriptParser().parse(ScriptLexer().tokenize(i->second, name));
    }
    bool postConversion(ScriptCompiler*, const AbstractNodeListPtr& nodes) override {
        tree = render(*nodes);
        return allowTranslation;
    }
    void handleError(ScriptCompiler*, unsigned int code, const std::string& file, int line,
                     const std::string& msg) override {
        lines.push_back(ScriptCompiler::formatDiagnostic(code, file, line, msg));
    }
    std::map<std::string, std::string> scripts;
    std::map<std::string, int> loads;
    std::vector<std::string> lines;
    std::string tree;
    bool allowTranslation = true;
};

class ScriptCompilerTest : public ::testing::Test {
protected:
    void SetUp() override { ScriptCompilerManager::getSingleton().addTranslatorManager(&recorder); }
    void TearDown() override { ScriptCompilerManager::freeInstance(); }

    // The processed tree of a script (imports, inheritance and variables),
    // by a fresh compiler: global variables outlive _generateAST.
    std::string tree(const std::string& text) {
        fresh.reset(new ScriptCompiler());
        fresh->setListener(&library);
        return render(*fresh->_generateAST(text, "main", true, true, true));
    }
    std::string treeCodes() { return codes(*fresh); }
    std::unique_ptr<ScriptCompiler> fresh;

    Recorder recorder;
    Library library;
    ScriptCompiler compiler;
};

TEST_F(ScriptCompilerTest, TranslatesTopLevelNodesExceptAbstractObjects) {
    EXPECT_TRUE(compiler.compile("", "empty", "g"));
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_TRUE(compiler.compile("abstract material base {\n}\nmaterial m {\n}\nword\nprop 1\n", "s", "group1"));
    EXPECT_EQ((std::vector<std::string>{"material 'm' {}", "word", "prop(1)"}), recorder.seen);
    EXPECT_EQ("group1", compiler.getResourceGroup());
}

TEST_F(ScriptCompilerTest, ListenerVetoStopsTranslationButNotTheResult) {
    library.allowTranslation = false;
    compiler.setListener(&library);
    EXPECT_TRUE(compiler.compile("material m {\n}", "s", "g"));
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ("material 'm' {}", library.tree);
    EXPECT_FALSE(compiler.compile("material m {\np $undefined\n}", "s", "g"));
    EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(ScriptCompilerTest, ErrorsReachTheListenerAndTheResult) {
    EXPECT_FALSE(compiler.compile("material m {\np $u\n}", "s", "g"));  // no listener
    EXPECT_EQ("4", codes(compiler));
    compiler.setListener(&library);
    EXPECT_FALSE(compiler.compile("\nthing t {\n}", "f.particle", "g"));
    ASSERT_EQ(1u, library.lines.size());
    EXPECT_EQ("Compiler error: unknown error in f.particle(2): token class, thing, unrecognized.", library.lines[0]);
    EXPECT_EQ("Compiler error: string expected in x(3)", ScriptCompiler::formatDiagnostic(0, "x", 3, ""));
}

TEST_F(ScriptCompilerTest, ErrorTexts) {
    struct Case {
        unsigned int code;
        const char* text;
    } cases[] = {{0, "string expected"},    {1, "number expected"},
                 {2, "fewer parameters expected"}, {3, "variable expected"},
                 {4, "undefined variable"}, {5, "object name expected"},
                 {6, "object allocation error"}, {7, "invalid parameters"},
                 {8, "duplicate object override"}, {9, "unknown error"},
                 {10, "unknown error"},     {11, "object unsupported by render system"},
                 {12, "reference to a non existing object"}, {13, "unknown error"},
                 {0xFFFFFFFFu, "unknown error"}};
    for (const Case& c : cases) EXPECT_EQ(c.text, ScriptCompiler::formatErrorCode(c.code)) << c.code;
}

TEST_F(ScriptCompilerTest, Variables) {
    struct Case {
        const char* text;
        const char* tree;
        const char* errors;
    } cases[] = {
        {"set $a \"$b\"\nset $b deep\nm {\np $a\n}", "m {p(deep)}", "9"},
        {"set $two \"x y\"\nm {\np $two z\n}", "m {p(x, y, z)}", "9"},
        {"set $v global\nm {\nset $v local\np $v\nn {\nq $v\n}\n}\no {\nr $v\n}",
         "m {p(local), n {q(local)}}, o {r(global)}", "9 9 9"},
        {"m {\np $u 1 $u\n}\nn {\n}", "m {p(1)}, n {}", "9 9 4 4"},
        {"set $v \"\\\"open\"\nm {\np $v\n}", "m {p()}", "9 0"},
        {"set $a \"$a\"\nm {\np $a\n}", "m {p()}", "9 4"},
        {"set $a \"$b\"\nset $b \"x $a\"\nm {\np $a\n}", "m {p(x)}", "9 4"},
        {"m {\nset $v \"1 2\"\nn $v {\n}\n}", "m {n [1, 2] {}}", "9 9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tree, tree(c.text)) << c.text;
        EXPECT_EQ(c.errors, treeCodes()) << c.text;
    }
}

TEST_F(ScriptCompilerTest, UndefinedVariableStillTranslates) {
    EXPECT_FALSE(compiler.compile("material m {\np $u\n}\nmaterial n {\n}", "s", "g"));
    EXPECT_EQ((std::vector<std::string>{"material 'm' {p()}", "material 'n' {}"}), recorder.seen);
}

TEST_F(ScriptCompilerTest, WordMapIsExact) {
    EXPECT_EQ("Emitter {}", tree("Emitter {\n}"));
    EXPECT_EQ("9", treeCodes());
    EXPECT_EQ("material 'm' {}", tree("material m {\n}"));
    EXPECT_EQ("", treeCodes());
}

TEST_F(ScriptCompilerTest, Imports) {
    library.scripts["lib"] = "material a {\npa 1\n}\nmaterial b {\npb 2\n}";
    library.scripts["one"] = "material t {\nsrc one\n}";
    library.scripts["two"] = "material t {\nsrc two\n}";
    struct Case {
        const char* text;
        const char* tree;
        const char* errors;
    } cases[] = {
        {"import * from missing\nmaterial d : x {\n}", "material 'd' {}", "10"},
        {"import a from lib\nimport b from lib\nmaterial d : a b {\n}", "material 'd' {pa(1), pb(2)}", ""},
        {"import a from lib\nimport * from lib\nmaterial d : b {\n}", "material 'd' {pb(2)}", ""},
        {"import * from lib\nimport a from lib\nmaterial d : b {\n}", "material 'd' {pb(2)}", ""},
        {"import a from lib\nmaterial d : b {\n}", "material 'd' {}", "10"},
        // The table holds the batch of "two" before that of "one"; the last
        // match wins.
        {"import t from one\nimport t from two\nmaterial d : t {\n}", "material 'd' {src(one)}", ""},
    };
    for (const Case& c : cases) {
        library.loads.clear();
        ScriptCompiler fresh;  // the import state lives for one compile
        fresh.setListener(&library);
        EXPECT_EQ(c.tree, render(*fresh._generateAST(c.text, "main", true, true, true))) << c.text;
        EXPECT_EQ(c.errors, codes(fresh)) << c.text;
        for (const auto& l : library.loads) {
            if (library.scripts.count(l.first)) {
                EXPECT_EQ(1, l.second) << c.text << " " << l.first;
            }
        }
    }
}

TEST_F(ScriptCompilerTest, ImportCyclesEnd) {
    library.scripts["x"] = "import * from y\nmaterial fromx {\np x\n}";
    library.scripts["y"] = "import * from x\nmaterial fromy {\np y\n}";
    library.scripts["self"] = "import * from self\nmaterial s {\n}";
    compiler.setListener(&library);
    EXPECT_TRUE(compiler.compile("import * from x\nmaterial d : fromx fromy {\n}", "main", "g"));
    EXPECT_EQ("material 'd' {p(x), p(y)}", library.tree);
    EXPECT_TRUE(compiler.compile("import * from self\nmaterial d : s {\n}", "main", "g"));
    EXPECT_LE(library.loads["self"], 2);
}

TEST_F(ScriptCompilerTest, Inheritance) {
    struct Case {
        const char* text;
        const char* tree;
        const char* errors;
    } cases[] = {
        // Inherited properties come first; a later definition of a base wins.
        {"material b {\np old\n}\nmaterial b {\np 1\n}\nmaterial d : b {\nq 2\n}",
         "material 'b' {p(old)}, material 'b' {p(1)}, material 'd' {p(1), q(2)}", ""},
        {"material b {\np 1\n}\nmaterial d : b b {\n}", "material 'b' {p(1)}, material 'd' {p(1), p(1)}", ""},
        {"material d : nowhere {\n}", "material 'd' {}", "10"},
        // Variables: own kept, base's taken over, an enclosing object's not.
        {"material b {\nset $own base\nset $new base\n}\nmaterial d : b {\nset $own mine\np $own $new\n}",
         "material 'b' {}, material 'd' {p(mine, base)}", ""},
        {"material b {\nset $v base\n}\nmaterial o {\nset $v outer\ntechnique t : b {\np $v\n}\n}",
         "material 'b' {}, material 'o' {technique 't' {p(outer)}}", ""},
        // "*" stands for every base object of its keyword and is dropped itself.
        {"material b {\ntechnique a {\np a\n}\ntechnique c {\np c\n}\n}\n"
         "material d : b {\ntechnique * {\nw 1\n}\n}",
         "material 'b' {technique 'a' {p(a)}, technique 'c' {p(c)}}, "
         "material 'd' {technique 'a' {p(a), w(1)}, technique 'c' {p(c), w(1)}}",
         ""},
        {"material b {\ntechnique a {\n}\n}\nmaterial d : b {\ntechnique a {\n}\ntechnique a {\n}\n}",
         "material 'b' {technique 'a' {}}, material 'd' {technique 'a' {}, technique 'a' {}}", "8"},
        // Unnamed base objects go to the first unmatched derived object of
        // their keyword, or are cloned in.
        {"material b {\ntechnique {\np 1\n}\n}\nmaterial d : b {\ntechnique {\nq 2\n}\n}",
         "material 'b' {technique {p(1)}}, material 'd' {technique {p(1), q(2)}}", ""},
        {"material b {\ntechnique {\np 1\n}\n}\nmaterial d : b {\n}",
         "material 'b' {technique {p(1)}}, material 'd' {technique {p(1)}}", ""},
        // Base objects not overridden land after the override of the nearest
        // earlier overridden one, in base order.
        {"material b {\ntechnique x {\n}\ntechnique y {\n}\ntechnique z {\n}\n}\n"
         "material d : b {\ntechnique x {\nmine 1\n}\npass p {\n}\n}",
         "material 'b' {technique 'x' {}, technique 'y' {}, technique 'z' {}}, "
         "material 'd' {technique 'x' {mine(1)}, technique 'y' {}, technique 'z' {}, pass 'p' {}}",
         ""},
        // An object that inherits itself or its enclosing object gets nothing.
        {"material a : a {\np 1\n}", "material 'a' {p(1)}", ""},
        {"material a {\ntechnique t : a {\n}\n}", "material 'a' {technique 't' {}}", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tree, tree(c.text)) << c.text;
        EXPECT_EQ(c.errors, treeCodes()) << c.text;
    }
}

// Scripts that would never end, or end only after exhausting memory or the
// stack, end with an error instead.
TEST_F(ScriptCompilerTest, HostileScriptsEndWithAnError) {
    std::string doubling = "set $v0 x\n";
    for (int i = 1; i <= 40; ++i)
        doubling += "set $v" + std::to_string(i) + " \"$v" + std::to_string(i - 1) + " $v" +
                    std::to_string(i - 1) + "\"\n";
    doubling += "material m {\np $v40\n}";

    std::string bases = "material b0 {\np 1\n}\n";
    for (int i = 1; i <= 40; ++i)
        bases += "material b" + std::to_string(i) + " : b" + std::to_string(i - 1) + " b" + std::to_string(i - 1) +
                 " {\n}\n";

    // A value of braces yields no nodes, yet costs its lexing at every use.
    std::string braces = "set $b \"" + std::string(2000, '{') + "\"\nm {\np";
    for (int i = 0; i < 2000; ++i) braces += " $b";
    braces += "\n}";

    // Each link of a variable chain is substituted one level deeper.
    std::string chain;
    for (int i = 0; i < 5000; ++i) chain += "set $c" + std::to_string(i) + " \"$c" + std::to_string(i + 1) + "\"\n";
    chain += "set $c5000 end\nmaterial m {\np $c0\n}";

    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "material m {\n";
    std::string deepClosed = deep;
    for (int i = 0; i < 10000; ++i) deepClosed += "}\n";

    struct Case {
        std::string text;
        const char* firstError;
    } cases[] = {
        {"material m {\np \"cut off", "0"},
        {doubling, "6"},
        {bases, "6"},
        {deep, "6"},
        {deepClosed, "6"},
        {chain, "4"},
        {braces, "9"},  // the keyword "m" first, then the budget
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(compiler.compile(c.text, "hostile", "g")) << c.text.substr(0, 40);
        ASSERT_FALSE(compiler.getErrors().empty());
        EXPECT_EQ(c.firstError, std::to_string(compiler.getErrors().front()->code)) << c.text.substr(0, 40);
    }
    EXPECT_EQ("9 6", codes(compiler));  // the braces case: one budget error, not one per use
    EXPECT_EQ("script ends inside a quoted string", [&] {
        compiler.compile("p \"x", "h", "g");
        return compiler.getErrors().front()->message;
    }());
}

TEST_F(ScriptCompilerTest, UnbalancedBracesCompile) {
    const char* texts[] = {"}}}}", "{{{{", "material m {\n{\n{\n", "material m }\n}\n} x {\n", ": : {", "a : {"};
    for (const char* t : texts) {
        compiler.compile(t, "braces", "g");  // any result, but an end
        tree(t);
    }
    // A block comment left open hides only the rest of the script.
    EXPECT_TRUE(compiler.compile("material m {\n}\n/* never closed\nmaterial n {\n}", "open", "g"));
    EXPECT_EQ("material 'm' {}", tree("material m {\n}\n/* never closed\nmaterial n {\n}"));
    // Right braces without an open object stand at the top level as atoms.
    EXPECT_EQ("material 'm' {}, }, }", tree("material m {\n}\n}\n}"));
}

}  // namespace
