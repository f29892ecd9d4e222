// test-links: particles/compiler
// Building the abstract tree from parsed scripts: atoms with keyword ids,
// objects with names, values, bases and the abstract flag, properties,
// imports, variable assignments and their error codes; name exclusion inside
// particle systems; cloning and variable lookup.
#include "particles/compiler/AbstractNode.h"

#include <gtest/gtest.h>

#include <string>

#include "particles/compiler/ScriptCompiler.h"
#include "particles/compiler/ScriptCompilerEvent.h"
#include "particles/compiler/ScriptCompilerListener.h"

namespace {

// Declared ahead because renderNode and render call each other to walk nested nodes.
std::string render(const AbstractNodeList& nodes, const AbstractNode* parent);

// Turns a node into one line of text so that whole trees can be compared as strings. Ids appear
// after # for atoms and properties, for example ambient#38(1, 0.5), but objects show only their
// keyword.
std::string renderNode(const AbstractNode& n) {
    switch (n.type) {
    case ANT_ATOM: {
        const AtomAbstractNode& a = static_cast<const AtomAbstractNode&>(n);
        // An id of 0 means that the word is no known keyword, and then the text stands alone.
        return a.id ? a.value + "#" + std::to_string(a.id) : a.value;
    }
    case ANT_VARIABLE_ACCESS: return "var " + static_cast<const VariableAccessAbstractNode&>(n).name;
    case ANT_IMPORT: {
        const ImportAbstractNode& i = static_cast<const ImportAbstractNode&>(n);
        return "import " + i.target + " from " + i.source;
    }
    case ANT_PROPERTY: {
        const PropertyAbstractNode& p = static_cast<const PropertyAbstractNode&>(n);
        return p.name + (p.id ? "#" + std::to_string(p.id) : "") + "(" + render(p.values, &p) + ")";
    }
    case ANT_OBJECT: {
        const ObjectAbstractNode& o = static_cast<const ObjectAbstractNode&>(n);
        std::string s = (o.abstract ? "abstract " : "") + o.keyword;
        // The name is shown in quotes and the values in brackets, which makes visible whether a
        // word such as Point became the object's name or one of its values.
        if (!o.name.empty()) s += " '" + o.name + "'";
        if (!o.values.empty()) s += " [" + render(o.values, &o) + "]";
        for (const std::string& b : o.bases) s += " :" + b;
        return s + " {" + render(o.children, &o) + "}";
    }
    // A question mark in a result points to a node kind that no expected tree contains.
    default: return "?";
    }
}

std::string render(const AbstractNodeList& nodes, const AbstractNode* parent) {
    std::string out;
    for (const AbstractNodePtr& n : nodes) {
        // Each rendering also checks the links upward: every node must name the node that holds it
        // as its parent, and top-level nodes must have none.
        EXPECT_EQ(parent, n->parent) << renderNode(*n);
        if (!out.empty()) out += ", ";
        out += renderNode(*n);
    }
    return out;
}

struct Built {
    std::string tree;
    std::string errors;  // "code@line" joined by blanks
};

// A new compiler for each text keeps errors and variables of one case out of the next.
Built build(const std::string& text, ScriptCompilerListener* listener = nullptr) {
    ScriptCompiler compiler;
    compiler.setListener(listener);
    // With the default flags variables are not replaced, which is why a case below can expect "var
    // $v" in the tree.
    AbstractNodeListPtr ast = compiler._generateAST(text, "t.particle");
    Built b;
    b.tree = render(*ast, nullptr);
    for (const ScriptCompiler::ErrorPtr& e : compiler.getErrors()) {
        if (!b.errors.empty()) b.errors += ' ';
        b.errors += std::to_string(e->code) + "@" + std::to_string(e->line);
    }
    return b;
}

// The same word lands in different places: "emitter Point" at the top level gives the object a
// name, inside a particle system it gives a value. A statement with missing operands reports 0 and
// leaves no node, while an object of an unknown class reports 9 but stays in the tree. Keywords
// are case sensitive, so "Emitter" gets no id.
TEST(AbstractTree, Statements) {
    struct Case {
        const char* text;
        const char* tree;
        const char* errors;
    } cases[] = {
        {"emitter", "emitter#204", ""},
        {"on\nEmitter", "on#1, Emitter", ""},
        {"set $x 1 2", "2", ""},  // "set" takes two operands; the third is a statement of its own
        {"set $x", "", "0@1"},
        {"import * from x", "import * from x", ""},
        {"import a", "", "0@1"},
        {"a {\nimport * from x\n}", "a {import(*, x)}", "9@1"},
        {"abstract emitter Base {\n}", "abstract emitter 'Base' {}", ""},
        {"particle_system p {\nemitter Point {\n}\n}", "particle_system 'p' {emitter [Point] {}}", ""},
        {"particle_system p {\naffector Scaler {\nrate 2\n}\n}",
         "particle_system 'p' {affector [Scaler] {rate(2)}}", ""},
        {"emitter Point {\n}", "emitter 'Point' {}", ""},
        {"material m extra \"quoted\" $v : b1 b2 {\n}", "material 'm' [extra, quoted, var $v] :b1 :b2 {}", ""},
        {"material \"q m\" {\n}", "material 'q m' {}", ""},
        {"material m {\nambient 1 0.5\n lighting on\n}", "material 'm' {ambient#38(1, 0.5), lighting#88(on#1)}",
         ""},
        {"thing t {\n}", "thing 't' {}", "9@1"},
        {"a {\n$v d\n}", "a {d}", "9@1"},
    };
    for (const Case& c : cases) {
        Built b = build(c.text);
        EXPECT_EQ(c.tree, b.tree) << "text: " << c.text;
        EXPECT_EQ(c.errors, b.errors) << "text: " << c.text;
    }
}

// Statements the parser never makes, as a listener's import may deliver
// them: too many operands, and a "set" whose name is not a variable.
ConcreteNodePtr node(ConcreteNodeType type, const std::string& token, unsigned int line) {
    ConcreteNodePtr n(new ConcreteNode());
    n->type = type;
    n->token = token;
    n->file = "hand";
    // The caller chooses the line, which lets the expected error text tell the statements apart.
    n->line = line;
    return n;
}

// Each malformed statement has its own line and gives one error. All four are reported, so a bad
// statement doesn't stop the ones after it.
TEST(AbstractTree, MalformedStatementsFromOutsideTheParser) {
    ConcreteNodeListPtr list(new ConcreteNodeList());
    ConcreteNodePtr tooMany = node(CNT_VARIABLE_ASSIGN, "set", 1);
    tooMany->children.push_back(node(CNT_VARIABLE, "$x", 1));
    tooMany->children.push_back(node(CNT_WORD, "1", 1));
    tooMany->children.push_back(node(CNT_WORD, "2", 1));
    list->push_back(tooMany);
    ConcreteNodePtr notVar = node(CNT_VARIABLE_ASSIGN, "set", 2);
    notVar->children.push_back(node(CNT_WORD, "plain", 3));
    notVar->children.push_back(node(CNT_WORD, "5", 3));
    list->push_back(notVar);
    ConcreteNodePtr importMany = node(CNT_IMPORT, "import", 4);
    for (const char* t : {"a", "b", "c"}) importMany->children.push_back(node(CNT_WORD, t, 4));
    list->push_back(importMany);
    // A variable takes no operands, so a single child is already too many.
    ConcreteNodePtr varWithChild = node(CNT_VARIABLE, "$v", 5);
    varWithChild->children.push_back(node(CNT_WORD, "x", 5));
    list->push_back(varWithChild);

    ScriptCompiler compiler;
    EXPECT_FALSE(compiler.compile(list, "g"));
    std::string codes;
    for (const ScriptCompiler::ErrorPtr& e : compiler.getErrors())
        codes += std::to_string(e->code) + "@" + std::to_string(e->line) + " ";
    EXPECT_EQ("2@1 3@3 2@4 2@5 ", codes);
}

TEST(AbstractTree, UnrecognisedKeywordMessage) {
    ScriptCompiler compiler;
    compiler._generateAST("widget w {\n}", "t");
    ASSERT_EQ(1u, compiler.getErrors().size());
    EXPECT_EQ("token class, widget, unrecognized.", compiler.getErrors().front()->message);
}

// Inside an object the last assignment wins, at the top level the first one does.
TEST(AbstractTree, AssignmentScopes) {
    ScriptCompiler compiler;
    AbstractNodeListPtr ast = compiler._generateAST(
        "set $g first\nset $g second\nmaterial m {\nset $o one\nset $o two\n}", "t");
    // Assignments leave no node behind, so the material is the only entry, and the cast below
    // relies on that.
    ASSERT_EQ(1u, ast->size());
    const ObjectAbstractNode& m = static_cast<const ObjectAbstractNode&>(*ast->front());
    EXPECT_EQ("two", m.getVariable("$o").second);
    // The first top-level assignment wins: seen through a compile that uses it.
    AbstractNodeListPtr used = compiler._generateAST("set $g first\nset $g second\nmaterial m {\np $g\n}", "t",
                                                     false, false, true);
    // "p(first)" in place of "p(var $g)" shows that the last flag of the call has the variables
    // replaced.
    EXPECT_EQ("material 'm' {p(first)}", render(*used, nullptr));
}

// A listener may answer name exclusion itself.
class ExcludeEverything : public ScriptCompilerListener {
public:
    bool handleEvent(ScriptCompiler*, ScriptCompilerEvent* evt, void* retval) override {
        // Returning false leaves other events to the compiler. The cast below and the use of
        // retval as a bool are valid only for this event type.
        if (evt->type != ProcessNameExclusionScriptCompilerEvent::eventType) return false;
        keywords += static_cast<ProcessNameExclusionScriptCompilerEvent*>(evt)->keyword + " ";
        *static_cast<bool*>(retval) = true;
        return true;
    }
    // The keywords asked about, each followed by a blank, so the test can also tell how often the
    // listener was asked.
    std::string keywords;
};

// An excluded name is not taken as the object's name and remains among its values: [m] where the
// compiler alone gives 'm'.
TEST(AbstractTree, ListenerDecidesNameExclusion) {
    ExcludeEverything listener;
    Built b = build("material m {\n}", &listener);
    EXPECT_EQ("material [m] {}", b.tree);
    EXPECT_EQ("material ", listener.keywords);
}

TEST(AbstractTree, CloneAndLookup) {
    ScriptCompiler compiler;
    AbstractNodeListPtr ast = compiler._generateAST(
        "material m : base {\nset $v outer\nambient 1 2 {\n}\ntechnique t {\np 1\n}\n}", "t");
    ObjectAbstractNode& m = static_cast<ObjectAbstractNode&>(*ast->front());
    EXPECT_EQ("material", m.getValue());
    ASSERT_EQ(1u, m.bases.size());

    // clone returns a raw pointer, which the smart pointer takes over at once.
    AbstractNodePtr copy(m.clone());
    ObjectAbstractNode& c = static_cast<ObjectAbstractNode&>(*copy);
    // The bases are not carried over to the clone, while its variables and children are.
    EXPECT_TRUE(c.bases.empty());
    EXPECT_EQ("outer", c.getVariable("$v").second);
    EXPECT_EQ(render(m.children, &m), render(c.children, &c));  // children point at the clone

    // A variable lookup from an object inside a property goes past the
    // property to the enclosing object.
    AbstractNodeListPtr nested = compiler._generateAST("material m {\nset $v x\nprop a {\n}\n}", "t");
    ObjectAbstractNode& outer = static_cast<ObjectAbstractNode&>(*nested->front());
    ObjectAbstractNode inner(outer.children.front().get());
    ASSERT_EQ(ANT_OBJECT, outer.children.front()->type);
    // prop and underProp are linked only upward, through the constructor argument. outer doesn't
    // list them as children, so these stack objects are not freed by it.
    PropertyAbstractNode prop(&outer);
    ObjectAbstractNode underProp(&prop);
    EXPECT_EQ(std::make_pair(true, std::string("x")), underProp.getVariable("$v"));
    // A name that no enclosing object knows gives false and an empty text.
    EXPECT_EQ(std::make_pair(false, std::string()), underProp.getVariable("$w"));
    outer.addVariable("$v");  // an existing value stays
    EXPECT_EQ("x", outer.getVariable("$v").second);
}

}  // namespace
