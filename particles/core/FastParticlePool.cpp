/*
 * Lends particles first in, first out from a circular array of pointers. get passes ownership to
 * the caller and put takes it back, so the destructor deletes just those still held. Equal head
 * and tail mean empty, which is why ensureSize always leaves a slot unused.
 */
#include "particles/core/FastParticlePool.h"

#include <cstring>

#include "particles/core/Particle.h"

FastParticlePool::FastParticlePool() : mItems(new Particle*[1000]), mCapacity(1000), mHead(0), mTail(0) {}

FastParticlePool::~FastParticlePool() {
    for (int32_t i = mHead; i != mTail; i = (i + 1 == mCapacity) ? 0 : i + 1)
        delete mItems[i];
    delete[] mItems;
}

Particle* FastParticlePool::get() {
    if (mHead == mTail)
        return nullptr;
    Particle* p = mItems[mHead];
    if (++mHead == mCapacity)
        mHead = 0;
    return p;
}

void FastParticlePool::put(Particle* particle) {
    ensureSize(size() + 1);
    mItems[mTail] = particle;
    if (++mTail == mCapacity)
        mTail = 0;
}

void FastParticlePool::put(Particle** particles, int32_t count) {
    if (count <= 0)
        return;
    ensureSize(size() + count);
    if (mTail + count > mCapacity) {
        int32_t first = mCapacity - mTail;
        std::memcpy(mItems + mTail, particles, sizeof(Particle*) * first);
        std::memcpy(mItems, particles + first, sizeof(Particle*) * (count - first));
        mTail = mTail + count - mCapacity;
    } else {
        std::memcpy(mItems + mTail, particles, sizeof(Particle*) * count);
        mTail += count;
        if (mTail == mCapacity)
            mTail = 0;
    }
}

// At capacity 1000, n = 999 still fits but n = 1000 doubles the array.
void FastParticlePool::ensureSize(int32_t n) {
    if (n < mCapacity)
        return;
    int32_t newCapacity = mCapacity * 2;
    while (n >= newCapacity)
        newCapacity *= 2;
    Particle** items = new Particle*[newCapacity];
    if (mHead < mTail) {
        std::memcpy(items + mHead, mItems + mHead, sizeof(Particle*) * (mTail - mHead));
    } else if (mHead > mTail) {
        // A wrapped ring is unrolled to start at 0. With capacity 1000, head 900 and tail 100, the
        // 100 entries at the top go first, the 100 from the front follow, and tail becomes 200.
        int32_t upper = mCapacity - mHead;
        std::memcpy(items, mItems + mHead, sizeof(Particle*) * upper);
        std::memcpy(items + upper, mItems, sizeof(Particle*) * mTail);
        mTail = mTail + mCapacity - mHead;
        mHead = 0;
    }
    delete[] mItems;
    mItems = items;
    mCapacity = newCapacity;
}
