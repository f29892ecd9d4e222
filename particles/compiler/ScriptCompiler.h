// ScriptCompiler: turns particle script text into run-time objects. It lexes
// and parses, builds the abstract tree, resolves imports, inheritance and
// variables, and hands each top-level object to the translator the compiler
// manager finds for it; errors are collected with numbered codes and shown to
// an optional listener.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "particles/compiler/AbstractNode.h"
#include "particles/compiler/ConcreteNode.h"
#include "particles/compiler/SharedPtr.h"

class ScriptCompilerEvent;
class ScriptCompilerListener;

class ScriptCompiler {
public:
    enum {
        CE_STRINGEXPECTED = 0,
        CE_NUMBEREXPECTED = 1,
        CE_FEWERPARAMETERSEXPECTED = 2,
        CE_VARIABLEEXPECTED = 3,
        CE_UNDEFINEDVARIABLE = 4,
        CE_OBJECTNAMEEXPECTED = 5,
        CE_OBJECTALLOCATIONERROR = 6,
        CE_INVALIDPARAMETERS = 7,
        CE_DUPLICATEOVERRIDE = 8,
        CE_UNEXPECTEDTOKEN = 9,
        CE_OBJECTBASENOTFOUND = 10,
        CE_UNSUPPORTEDBYRENDERSYSTEM = 11,
        CE_REFERENCETOANONEXISTINGOBJECT = 12
    };

    struct Error {
        std::string file, message;
        int line;
        unsigned int code;
    };
    typedef SharedPtr<Error> ErrorPtr;
    typedef std::list<ErrorPtr> ErrorList;

    // Limits that keep hostile scripts finite. Brace nesting deeper than
    // kMaxNesting is refused before the tree is built (the builders recurse
    // once per level); inheritance may not grow a tree deeper than
    // kMaxTreeDepth; one compile clones, substitutes or compares at most
    // about kNodeBudget nodes (a base listed twice per level doubles per
    // level); imports nest at most kMaxImportDepth scripts deep, and a
    // variable's value may lead through at most kMaxVariableDepth others.
    static const unsigned int kMaxNesting = 128;
    static const unsigned int kMaxTreeDepth = 512;
    static const size_t kNodeBudget = 200000;
    static const unsigned int kMaxImportDepth = 32;
    static const size_t kMaxVariableDepth = 64;

    ScriptCompiler();
    virtual ~ScriptCompiler();

    // True when no error was reported.
    bool compile(const std::string& str, const std::string& source, const std::string& group);
    bool compile(const ConcreteNodeListPtr& nodes, const std::string& group);
    bool _compile(AbstractNodeListPtr nodes, const std::string& group, bool doImports, bool doObjects,
                  bool doVariables);
    // The processed tree, untranslated.
    AbstractNodeListPtr _generateAST(const std::string& str, const std::string& source, bool doImports = false,
                                     bool doObjects = false, bool doVariables = false);

    void addError(unsigned int code, const std::string& file, int line, const std::string& msg = "");
    static std::string formatErrorCode(unsigned int code);
    // "Compiler error: <text> in <file>(<line>)" and ": <message>" when there is one.
    static std::string formatDiagnostic(unsigned int code, const std::string& file, int line,
                                        const std::string& msg);
    const ErrorList& getErrors() const { return mErrors; }

    void setListener(ScriptCompilerListener* listener) { mListener = listener; }
    ScriptCompilerListener* getListener() { return mListener; }
    const std::string& getResourceGroup() const { return mGroup; }

    bool _fireEvent(ScriptCompilerEvent* evt, void* retval);

private:
    class AbstractTreeBuilder {
    public:
        explicit AbstractTreeBuilder(ScriptCompiler* compiler);
        const AbstractNodeListPtr& getResult() const { return mNodes; }
        void visit(ConcreteNode* node);
        static void visit(AbstractTreeBuilder* visitor, const ConcreteNodeList& nodes);

    private:
        void append(const AbstractNodePtr& node);
        void makeObject(ConcreteNode* node);

        AbstractNodeListPtr mNodes;
        AbstractNode* mCurrent;
        ScriptCompiler* mCompiler;
    };
    friend class AbstractTreeBuilder;

    void initWordMap();
    bool lookupWord(const std::string& word, unsigned int* id) const;
    AbstractNodeListPtr convertToAST(const ConcreteNodeListPtr& nodes);
    bool isNameExcluded(const std::string& cls, AbstractNode* parent);
    // Refuses (with an error) a concrete forest nested deeper than kMaxNesting.
    bool checkNesting(const ConcreteNodeList& nodes, const std::string& source);
    void resetForCompile(const std::string& group);
    void translate(AbstractNodeList& nodes);

    void processImports(AbstractNodeList& nodes);
    AbstractNodeListPtr loadImportPath(const std::string& name);
    AbstractNodeListPtr locateTarget(AbstractNodeList& nodes, const std::string& target);
    void processObjects(AbstractNodeList& nodes, const AbstractNodeList& top);
    // The last object of each name in a list, as locateTarget finds it.
    typedef std::unordered_map<std::string, AbstractNodePtr> NameIndex;
    static void indexByName(const AbstractNodeList& nodes, NameIndex* index);
    void processObjects(AbstractNodeList& nodes, const NameIndex& script, const NameIndex& imported,
                        unsigned int depth);
    void overlayObject(const AbstractNodePtr& source, ObjectAbstractNode* dest, unsigned int depth = 0);
    void processVariables(AbstractNodeList& nodes);
    // Charges n node copies to this compile's budget; false (with one error
    // per compile) once it is spent.
    bool chargeNodes(size_t n, const AbstractNode& at);

    std::string mGroup;
    std::unordered_map<std::string, unsigned int> mIds;
    std::map<std::string, std::string> mEnv;
    std::map<std::string, AbstractNodeListPtr> mImports;
    std::multimap<std::string, std::string> mImportRequests;
    AbstractNodeList mImportTable;
    ErrorList mErrors;
    ScriptCompilerListener* mListener;

    // Guards of one compile: scripts whose import is under way, variables
    // whose value is being substituted, nodes copied so far.
    std::set<std::string> mImportsUnderWay;
    std::vector<std::string> mVariablesUnderWay;
    size_t mNodesCopied;
    bool mBudgetReported;
};
