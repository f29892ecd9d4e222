// SceneManager: owns the root node of every effect, creates and destroys
// nodes, recomputes the derived transforms of a tree and draws a tree.
// Destroyed nodes are kept for reuse, so starting and restarting effects
// does not allocate once enough nodes exist.
#pragma once

#include <cstddef>
#include <vector>

class CGLGraphics;
class Node;

class SceneManager {
public:
    SceneManager();
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    Node* getRootNode() const { return mRoot; }
    // A new child of the parent, or of the root when the parent is null.
    Node* createNode(Node* parent = nullptr);
    // Removes the node and its subtree; the root is only reset.
    void destroyNode(Node* node);
    void updateNodeTree(Node* node);
    void updateNodeTree() { updateNodeTree(mRoot); }
    // Children first, then the node's own system when it ran in the last
    // update. Drawing goes through the renderer hook of the systems.
    void render(CGLGraphics* canvas, Node* node, int x, int y, int rotation);

    size_t spareNodes() const { return mSpare.size(); }

    static SceneManager* s_instance;

private:
    Node* mRoot;
    std::vector<Node*> mSpare;
};
