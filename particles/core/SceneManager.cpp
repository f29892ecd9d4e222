/*
 * Keeps a tree of nodes under one root and walks it to update transforms and to draw. createNode
 * takes a node from the spare list when it can, and destroyNode strips a node of parent, children
 * and systems before putting it there, so a spare node is ready to be linked again.
 */
#include "particles/core/SceneManager.h"

#include "particles/core/Node.h"
#include "particles/core/ParticleSystem.h"

SceneManager* SceneManager::s_instance = nullptr;

SceneManager::SceneManager() : mRoot(new Node()) { s_instance = this; }

SceneManager::~SceneManager() {
    for (Node* n : mSpare)
        delete n;
    delete mRoot;
    if (s_instance == this)
        s_instance = nullptr;
}

Node* SceneManager::createNode(Node* parent) {
    Node* node;
    if (mSpare.empty()) {
        node = new Node();
    } else {
        node = mSpare.back();
        mSpare.pop_back();
    }
    if (!parent)
        parent = mRoot;
    node->setParent(parent);
    parent->children().push_back(node);
    return node;
}

void SceneManager::destroyNode(Node* node) {
    if (!node)
        return;
    if (Node* parent = node->getParent()) {
        std::vector<Node*>& siblings = parent->children();
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (*it == node) {
                siblings.erase(it);
                break;
            }
        }
    }
    node->setParent(nullptr);
    // Each recursive call removes the child from this node's list through its parent pointer, so
    // the loop takes the front until none is left.
    while (!node->getChildren().empty())
        destroyNode(node->getChildren().front());
    node->detachAllParticleSystem();
    node->reset();
    // The root stays out of the spare list; otherwise createNode could hand it out and the
    // destructor would delete it twice.
    if (node != mRoot) {
        node->setStartTime(0.0f);
        node->setEndTime(0.0f);
        mSpare.push_back(node);
    }
}

void SceneManager::updateNodeTree(Node* node) {
    if (!node)
        return;
    node->makeDerivedTransformMatrix();
    for (Node* child : node->getChildren())
        updateNodeTree(child);
}

void SceneManager::render(CGLGraphics* canvas, Node* node, int x, int y, int rotation) {
    if (!node)
        return;
    for (Node* child : node->getChildren())
        render(canvas, child, x, y, rotation);
    if (node->isActive() && node->getAttachedParticleSystem())
        node->getAttachedParticleSystem()->_render(canvas, x, y, rotation);
}
