// FastParticlePool: the ring of free particles that every particle system
// borrows from and returns to. It owns the particles it holds and keeps one
// slot free, so it holds at most capacity - 1; it only grows, by doubling.
#pragma once

#include <cstdint>

class Particle;

class FastParticlePool {
public:
    FastParticlePool();
    ~FastParticlePool();
    FastParticlePool(const FastParticlePool&) = delete;
    FastParticlePool& operator=(const FastParticlePool&) = delete;

    int32_t size() const { return mHead <= mTail ? mTail - mHead : mTail + mCapacity - mHead; }
    // Null when empty.
    Particle* get();
    void put(Particle* particle);
    void put(Particle** particles, int32_t count);
    // Grows so that n particles fit with one slot to spare.
    void ensureSize(int32_t n);

    int32_t capacity() const { return mCapacity; }
    int32_t head() const { return mHead; }
    int32_t tail() const { return mTail; }

private:
    Particle** mItems;
    int32_t mCapacity;
    int32_t mHead;
    int32_t mTail;
};
