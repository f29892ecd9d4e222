// ParticlePool: a particle system's own array of the particle objects it has
// borrowed from the shared pool. It does not own the particles.
#pragma once

#include <cstdint>
#include <cstring>

class Particle;

class ParticlePool {
public:
    explicit ParticlePool(int32_t capacity)
        : mBuffer(new Particle*[capacity > 0 ? capacity : 1]), mCapacity(capacity > 0 ? capacity : 1), mSize(0) {}
    ~ParticlePool() { delete[] mBuffer; }
    ParticlePool(const ParticlePool&) = delete;
    ParticlePool& operator=(const ParticlePool&) = delete;

    void reserve(int32_t n) {
        if (mCapacity >= n)
            return;
        Particle** buffer = new Particle*[n];
        if (mSize > 0)
            std::memcpy(buffer, mBuffer, sizeof(Particle*) * mSize);
        delete[] mBuffer;
        mBuffer = buffer;
        mCapacity = n;
    }
    void resize(int32_t n) { mSize = n; }
    int32_t size() const { return mSize; }
    int32_t capacity() const { return mCapacity; }
    Particle** getBuffer() const { return mBuffer; }

private:
    Particle** mBuffer;
    int32_t mCapacity;
    int32_t mSize;
};
