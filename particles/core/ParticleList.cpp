/*
 * Keeps two chains in one node array, the used nodes from mHead and the free ones from mFirstFree,
 * and relinks nodes between them. Links are indexes, so they survive a move of the array, while
 * the two chain starts are pointers and must be rebuilt.
 */
#include "particles/core/ParticleList.h"

#include <cstring>

ParticleList::ParticleList(int32_t capacity)
    : mNodes(nullptr), mHead(nullptr), mFirstFree(nullptr), mSize(0), mCapacity(capacity > 0 ? capacity : 1) {
    mNodes = new ParticleListNode[mCapacity];
    for (int32_t i = 0; i < mCapacity; ++i) {
        mNodes[i].particle = nullptr;
        mNodes[i].next = (i + 1 < mCapacity) ? i + 1 : -1;
    }
    mFirstFree = mNodes;
}

ParticleList::~ParticleList() { delete[] mNodes; }

void ParticleList::push_back(Particle* particle) {
    // Capacity is at least 1, so doubling a full array yields a free node.
    if (!mFirstFree)
        reserve(mCapacity * 2);
    ParticleListNode* node = mFirstFree;
    mFirstFree = at(node->next);
    node->next = indexOf(mHead);
    node->particle = particle;
    mHead = node;
    ++mSize;
}

void ParticleList::reserve(int32_t n) {
    if (mCapacity >= n)
        return;
    ParticleListNode* nodes = new ParticleListNode[n];
    std::memcpy(nodes, mNodes, sizeof(ParticleListNode) * mCapacity);
    // Indexes are distances from mNodes, so both starts are converted before the old array goes.
    // Growing 2 to 4 links node 2 to 3, and 3 to the old free chain.
    int32_t oldFree = indexOf(mFirstFree);
    for (int32_t i = mCapacity; i < n; ++i) {
        nodes[i].particle = nullptr;
        nodes[i].next = (i + 1 < n) ? i + 1 : oldFree;
    }
    int32_t head = indexOf(mHead);
    mFirstFree = nodes + mCapacity;
    delete[] mNodes;
    mNodes = nodes;
    mHead = at(head);
    mCapacity = n;
}

void ParticleList::unlinkAll() {
    for (int32_t i = 0; i < mCapacity; ++i) {
        mNodes[i].particle = nullptr;
        mNodes[i].next = (i + 1 < mCapacity) ? i + 1 : -1;
    }
    mFirstFree = mNodes;
    mHead = nullptr;
    mSize = 0;
}

void ParticleList::pop_front() {
    if (!mHead)
        return;
    ParticleListNode* node = mHead;
    mHead = at(node->next);
    node->next = indexOf(mFirstFree);
    node->particle = nullptr;
    mFirstFree = node;
    --mSize;
}
