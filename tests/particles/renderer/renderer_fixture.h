// Shared set-up of the renderer tests: a live system with hand-placed
// particles, a fake image set (a runtime object carrying a texture wrapper
// and a frame count) served through the renderer's image source, and a
// canvas to record into.
#pragma once

#include <gtest/gtest.h>

#include "lib/memory.h"
#include "lib/object.h"
#include "lib/tags.h"
#include "particles/core/Particle.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/renderer/ParticleSystemRenderer.h"

class CGLTextureWrapper;

namespace renderer_test {

struct FakeImageSet {
    _object head;
    CGLTextureWrapper* wrapper;
    int32_t frames;
};

inline int32_t fakeFrameCount(_object* set) { return reinterpret_cast<FakeImageSet*>(set)->frames; }
inline CGLTextureWrapper* fakeTexture(_object* set) { return reinterpret_cast<FakeImageSet*>(set)->wrapper; }
inline void fakeFree(_object* set) { Memory_Free(set); }

// Installs the fake image sets for the life of the object.
class FakeImageSets {
public:
    FakeImageSets()
        : previousSource(ParticleSystemRenderer::getImageSource()),
          previousDestructor(object_set_destructor(TAG_IMAGESET, &fakeFree)) {
        ParticleSystemRenderer::setImageSource({&fakeFrameCount, &fakeTexture});
    }
    ~FakeImageSets() {
        ParticleSystemRenderer::setImageSource(previousSource);
        object_set_destructor(TAG_IMAGESET, previousDestructor);
    }
    // A new set with one reference (the caller's).
    static _object* make(CGLTextureWrapper* wrapper, int32_t frames) {
        auto* set = reinterpret_cast<FakeImageSet*>(object_create(TAG_IMAGESET, sizeof(FakeImageSet)));
        set->wrapper = wrapper;
        set->frames = frames;
        return &set->head;
    }

private:
    ParticleSystemRenderer::ImageSource previousSource;
    ObjectDestructor previousDestructor;
};

}  // namespace renderer_test
