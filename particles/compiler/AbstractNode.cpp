// Construction, cloning and variable lookup of the abstract nodes.
#include "particles/compiler/AbstractNode.h"

namespace {
// Leaves out parent, which comes from the constructor, and context, which stays empty in the copy.
void copyBase(const AbstractNode& from, AbstractNode& to) {
    to.file = from.file;
    to.line = from.line;
    to.type = from.type;
}
}  // namespace

// Frees the nodes of the given lists that nobody else holds without one
// recursion per nesting level: their own lists join the stack first, so each
// node dies childless.
static void dismantle(AbstractNodeList& pending) {
    while (!pending.empty()) {
        // This handle keeps the node alive past pop_front. With no other holder the count is then
        // 1, so unique() tells whether this is the last owner.
        AbstractNodePtr node = pending.front();
        pending.pop_front();
        // A node held elsewhere keeps its lists; only this reference is dropped.
        if (!node.unique()) continue;
        if (node->type == ANT_OBJECT) {
            ObjectAbstractNode* obj = static_cast<ObjectAbstractNode*>(node.get());
            // splice moves the handles without copying them, so their counts stay unchanged and
            // the node's own lists are empty before its destructor runs at the end of this pass.
            pending.splice(pending.end(), obj->children);
            pending.splice(pending.end(), obj->values);
            pending.splice(pending.end(), obj->overrides);
        } else if (node->type == ANT_PROPERTY) {
            pending.splice(pending.end(), static_cast<PropertyAbstractNode*>(node.get())->values);
        }
    }
}

AtomAbstractNode::AtomAbstractNode(AbstractNode* ptr) : AbstractNode(ptr), id(0) { type = ANT_ATOM; }

AbstractNode* AtomAbstractNode::clone() const {
    // The copy names the same parent but is not entered in that parent's lists; the caller has to
    // link it.
    AtomAbstractNode* node = new AtomAbstractNode(parent);
    copyBase(*this, *node);
    node->value = value;
    node->id = id;
    return node;
}

ObjectAbstractNode::ObjectAbstractNode(AbstractNode* ptr) : AbstractNode(ptr), id(0), abstract(false) {
    type = ANT_OBJECT;
}

ObjectAbstractNode::~ObjectAbstractNode() {
    // The lists are emptied in the body because member destruction, which follows it, would free
    // nested nodes recursively.
    AbstractNodeList pending;
    pending.splice(pending.end(), children);
    pending.splice(pending.end(), values);
    pending.splice(pending.end(), overrides);
    dismantle(pending);
}

AbstractNode* ObjectAbstractNode::clone() const {
    ObjectAbstractNode* node = new ObjectAbstractNode(parent);
    copyBase(*this, *node);
    node->name = name;
    node->keyword = keyword;
    node->id = id;
    node->abstract = abstract;
    node->mEnv = mEnv;
    for (AbstractNodeList::const_iterator i = children.begin(); i != children.end(); ++i) {
        AbstractNodePtr child((*i)->clone());
        // The clone carries its source's parent pointer. Without this line, getVariable called
        // inside the copy would climb into the original tree.
        child->parent = node;
        node->children.push_back(child);
    }
    for (AbstractNodeList::const_iterator i = values.begin(); i != values.end(); ++i) {
        AbstractNodePtr value((*i)->clone());
        value->parent = node;
        node->values.push_back(value);
    }
    return node;
}

// insert keeps an existing entry: after setVariable("a", "5"), adding "a" again leaves "5". A new
// name starts as an empty string.
void ObjectAbstractNode::addVariable(const std::string& inName) { mEnv.insert(std::make_pair(inName, std::string())); }

void ObjectAbstractNode::setVariable(const std::string& inName, const std::string& value) { mEnv[inName] = value; }

std::pair<bool, std::string> ObjectAbstractNode::getVariable(const std::string& inName) const {
    // The nearest scope wins: with x set to 1 here and to 2 in the enclosing object, the result is
    // 1.
    for (const AbstractNode* node = this; node; node = node->parent) {
        // This tag check is what makes the static_cast below valid.
        if (node->type != ANT_OBJECT) continue;
        const ObjectAbstractNode* obj = static_cast<const ObjectAbstractNode*>(node);
        std::map<std::string, std::string>::const_iterator i = obj->mEnv.find(inName);
        // The flag separates a variable declared without a value, (true, ""), from an unknown one.
        if (i != obj->mEnv.end()) return std::make_pair(true, i->second);
    }
    return std::make_pair(false, std::string());
}

PropertyAbstractNode::PropertyAbstractNode(AbstractNode* ptr) : AbstractNode(ptr), id(0) { type = ANT_PROPERTY; }

PropertyAbstractNode::~PropertyAbstractNode() {
    AbstractNodeList pending;
    pending.splice(pending.end(), values);
    dismantle(pending);
}

AbstractNode* PropertyAbstractNode::clone() const {
    PropertyAbstractNode* node = new PropertyAbstractNode(parent);
    copyBase(*this, *node);
    node->name = name;
    node->id = id;
    for (AbstractNodeList::const_iterator i = values.begin(); i != values.end(); ++i) {
        AbstractNodePtr value((*i)->clone());
        value->parent = node;
        node->values.push_back(value);
    }
    return node;
}

ImportAbstractNode::ImportAbstractNode() : AbstractNode(nullptr) { type = ANT_IMPORT; }

AbstractNode* ImportAbstractNode::clone() const {
    // The constructor takes no parent, so the copy's parent is null until the caller sets it.
    ImportAbstractNode* node = new ImportAbstractNode();
    copyBase(*this, *node);
    node->target = target;
    node->source = source;
    return node;
}

VariableAccessAbstractNode::VariableAccessAbstractNode(AbstractNode* ptr) : AbstractNode(ptr) {
    type = ANT_VARIABLE_ACCESS;
}

AbstractNode* VariableAccessAbstractNode::clone() const {
    VariableAccessAbstractNode* node = new VariableAccessAbstractNode(parent);
    copyBase(*this, *node);
    node->name = name;
    return node;
}
