// ParticleList: a singly linked list of particles over a node array, so that
// moving a particle between a system's active and free lists relinks a node
// and allocates nothing. The newest particle is at the head.
// ParticleListIterator walks it and can erase the current particle.
#pragma once

#include <cstdint>

class Particle;

struct ParticleListNode {
    Particle* particle;
    int32_t next;  // index of the next node, -1 for none
};

class ParticleList {
public:
    explicit ParticleList(int32_t capacity);
    ~ParticleList();
    ParticleList(const ParticleList&) = delete;
    ParticleList& operator=(const ParticleList&) = delete;

    void push_back(Particle* particle);
    // Grows the node array to n; node indexes stay valid.
    void reserve(int32_t n);
    // Unlinks every particle; the capacity stays.
    void unlinkAll();

    bool empty() const { return mSize == 0; }
    int32_t size() const { return mSize; }
    int32_t capacity() const { return mCapacity; }
    ParticleListNode* getHead() const { return mHead; }
    ParticleListNode* getBuffer() const { return mNodes; }
    // The head particle, or null.
    Particle* front() const { return mHead ? mHead->particle : nullptr; }
    // Removes the head node; nothing when empty.
    void pop_front();

private:
    friend class ParticleListIterator;
    int32_t indexOf(const ParticleListNode* node) const { return node ? int32_t(node - mNodes) : -1; }
    ParticleListNode* at(int32_t index) const { return index < 0 ? nullptr : mNodes + index; }

    ParticleListNode* mNodes;
    ParticleListNode* mHead;
    ParticleListNode* mFirstFree;
    int32_t mSize;
    int32_t mCapacity;
};

class ParticleListIterator {
public:
    explicit ParticleListIterator(ParticleList* list) : mList(list), mPrev(nullptr), mCur(nullptr) {}

    // Asked before each getNext.
    bool end() const { return mCur ? mCur->next == -1 : mList->mHead == nullptr; }
    Particle* getNext() {
        mPrev = mCur;
        if (mCur) {
            if (mCur->next == -1) {
                mCur = nullptr;
                return nullptr;
            }
            mCur = mList->mNodes + mCur->next;
        } else {
            mCur = mList->mHead;
            if (!mCur)
                return nullptr;
        }
        return mCur->particle;
    }
    // Unlinks the current particle; iteration goes on with its successor.
    void erase() {
        if (!mCur)
            return;
        if (mPrev)
            mPrev->next = mCur->next;
        else
            mList->mHead = mList->at(mCur->next);
        mCur->next = mList->indexOf(mList->mFirstFree);
        mCur->particle = nullptr;
        mList->mFirstFree = mCur;
        --mList->mSize;
        mCur = mPrev;
    }

private:
    ParticleList* mList;
    ParticleListNode* mPrev;
    ParticleListNode* mCur;
};
