// AbstractNode and its five node classes: the compiler's working form of a
// script (atoms, objects, properties, imports, variable uses), built from the
// concrete tree, resolved by the compiler and read by the translators.
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "particles/compiler/Any.h"
#include "particles/compiler/SharedPtr.h"

enum AbstractNodeType {
    ANT_UNKNOWN = 0,
    ANT_ATOM = 1,
    ANT_OBJECT = 2,
    ANT_PROPERTY = 3,
    ANT_IMPORT = 4,
    ANT_VARIABLE_ACCESS = 6
};

class AbstractNode;
typedef SharedPtr<AbstractNode> AbstractNodePtr;
typedef std::list<AbstractNodePtr> AbstractNodeList;
typedef SharedPtr<AbstractNodeList> AbstractNodeListPtr;

class AbstractNode {
public:
    explicit AbstractNode(AbstractNode* ptr) : line(0), type(ANT_UNKNOWN), parent(ptr) {}
    virtual ~AbstractNode() {}
    // A new node of the same class with the same fields (context excepted),
    // owned by the caller.
    virtual AbstractNode* clone() const = 0;
    virtual std::string getValue() const = 0;

    std::string file;
    unsigned int line;
    AbstractNodeType type;
    AbstractNode* parent;  // not owned
    Any context;
};

class AtomAbstractNode : public AbstractNode {
public:
    explicit AtomAbstractNode(AbstractNode* ptr);
    AbstractNode* clone() const override;
    std::string getValue() const override { return value; }

    std::string value;
    unsigned int id;
};

class ObjectAbstractNode : public AbstractNode {
public:
    explicit ObjectAbstractNode(AbstractNode* ptr);
    ~ObjectAbstractNode() override;
    AbstractNode* clone() const override;
    std::string getValue() const override { return keyword; }

    void addVariable(const std::string& name);
    void setVariable(const std::string& name, const std::string& value);
    // Searches this object, then every enclosing object (enclosing nodes that
    // are not objects are passed over); (false, "") when none holds it.
    std::pair<bool, std::string> getVariable(const std::string& name) const;
    const std::map<std::string, std::string>& getVariables() const { return mEnv; }

    std::string name;
    std::string keyword;  // the word that opens the object
    std::vector<std::string> bases;
    unsigned int id;
    bool abstract;
    AbstractNodeList children;
    AbstractNodeList values;
    AbstractNodeList overrides;

private:
    std::map<std::string, std::string> mEnv;
};

class PropertyAbstractNode : public AbstractNode {
public:
    explicit PropertyAbstractNode(AbstractNode* ptr);
    ~PropertyAbstractNode() override;
    AbstractNode* clone() const override;
    std::string getValue() const override { return name; }

    std::string name;
    unsigned int id;
    AbstractNodeList values;
};

class ImportAbstractNode : public AbstractNode {
public:
    ImportAbstractNode();
    AbstractNode* clone() const override;
    std::string getValue() const override { return target; }

    std::string target;  // an object name, or "*" for everything
    std::string source;
};

class VariableAccessAbstractNode : public AbstractNode {
public:
    explicit VariableAccessAbstractNode(AbstractNode* ptr);
    AbstractNode* clone() const override;
    std::string getValue() const override { return name; }

    std::string name;  // as the lexer delivered it, "$" included
};
